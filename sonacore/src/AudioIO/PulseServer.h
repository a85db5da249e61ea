#pragma once
// Short synchronous conversations with the sound server (device list, volumes), and the
// mapping of a source's volume onto the volume elements of the input-gain interface:
// element 0 is the whole volume, element c + 1 is channel c.

#include "sonacore/AudioIO/SystemOutputReading.h"

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sonacore::detail {

// Everything we use of one server source.
struct SourceSnapshot {
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::string description;
    int channels = 0;
    pa_cvolume volume{};
    pa_source_flags_t flags{};
    std::uint32_t monitorOfSink = PA_INVALID_INDEX;
    std::string monitorOfSinkName; // empty for a source that monitors no sink
    std::string bus;               // device.bus
    std::string formFactor;        // device.form_factor
};

SourceSnapshot snapshotOf(const pa_source_info& info);

// A new, unconnected context of this application on `api` (named "Tonvista" to the
// server); null when the library could not make one.
pa_context* newClientContext(pa_mainloop_api* api);
// Lets go of a context made by newClientContext: its callbacks are cleared first, so that
// the disconnect reaches none of them; `context` is null afterwards (null is left alone).
void releaseClientContext(pa_context*& context);

// A connection on a threaded main loop of its own that listens to the server: `onState`
// (on the loop's thread, with `userdata`) sees each state of the context and subscribes
// once it is ready, and tell() hands the owner's `handler` to `poster`. A connection the
// server ends (it went away, or restarts) is made again every half second until the
// server answers, and `onState` then sees the new one become ready. Destroying it joins
// the loop's thread: no callback runs afterwards, and a handler already posted does nothing.
class ServerListener {
public:
    ServerListener(std::function<void()> handler, MainThreadPoster poster);
    ~ServerListener();
    ServerListener(const ServerListener&) = delete;
    ServerListener& operator=(const ServerListener&) = delete;

    // False when the listening could not be set up (what was made is undone at
    // destruction); a server that does not answer yet is looked for until it does.
    bool listen(const char* threadName, pa_context_notify_cb_t onState, void* userdata);
    // From the loop's thread: the handler runs through the poster.
    void tell();
    // From the loop's thread: `callback` runs there once, `usec` from now; a call while one
    // is waiting adds nothing, so that a burst of events is answered once.
    void defer(pa_usec_t usec, void (*callback)(void* userdata), void* userdata);
    // The connection now (another one after the server came back); loop's thread only.
    pa_context* context() const noexcept { return context_; }

private:
    static void onContextState(pa_context* c, void* self);
    static void onReconnect(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    static void onDeferred(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    bool connect();
    void reconnectLater();

    std::shared_ptr<std::function<void()>> handler_;
    MainThreadPoster poster_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_context_notify_cb_t onState_ = nullptr;
    void* userdata_ = nullptr;
    pa_time_event* reconnect_ = nullptr;
    pa_time_event* deferred_ = nullptr;
    void (*deferredCallback_)(void*) = nullptr;
    void* deferredUserdata_ = nullptr;
};

// One connection on a private main loop in the calling thread; every call waits for the
// server's answer (at most a few seconds in all).
class PulseQuery {
public:
    PulseQuery();
    ~PulseQuery();
    PulseQuery(const PulseQuery&) = delete;
    PulseQuery& operator=(const PulseQuery&) = delete;

    // 0 when connected, else the server's error code.
    int error() const noexcept { return error_; }

    // All sources in the server's order; returns the error code (0 on success).
    int sources(std::vector<SourceSnapshot>& out);
    std::optional<SourceSnapshot> source(std::uint32_t index);
    std::optional<SourceSnapshot> source(const std::string& name);
    // The default source's name; absent when there is none or the query failed.
    std::optional<std::string> defaultSourceName();
    // The default sink's name; absent when there is none or the query failed.
    std::optional<std::string> defaultSinkName();
    // What System Output reads of the sink `name`; absent when there is no such sink.
    std::optional<SystemOutputReading> sinkReading(const std::string& name);
    // True when the server accepted the new volume.
    bool setSourceVolume(std::uint32_t index, const pa_cvolume& volume);

private:
    bool run(pa_operation* op);

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_time_event* timeout_ = nullptr;
    bool timedOut_ = false;
    int error_ = PA_OK;
};

// Whether System Output's reading of this sink follows its mute or volume now.
SystemOutputReading readingOf(const pa_sink_info& info);

// The volume of an element, absent when the source has no such element.
std::optional<pa_volume_t> elementVolume(const pa_cvolume& volume, std::uint32_t element);

// The element that addresses an application channel (a negative channel counts as 0).
std::uint32_t elementOf(int channel);
// The elements of `channels`, ascending, each once.
std::vector<std::uint32_t> elementsOf(const std::vector<int>& channels);

} // namespace sonacore::detail
