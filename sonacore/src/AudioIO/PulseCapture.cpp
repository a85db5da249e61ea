#include "PulseCapture.h"

#include "PulseServer.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace sonacore::detail {

namespace {

// How long start() waits for the server before it gives up.
constexpr pa_usec_t startTimeoutUsec = 5 * PA_USEC_PER_SEC;
// Held-back audio goes out after this long without new audio.
constexpr pa_usec_t flushDelayUsec = 60 * PA_USEC_PER_MSEC;
// Room for audio held back while a volume notice waits for its answer; when the answer
// takes longer, the oldest goes out as it is.
constexpr double heldSecondsMax = 1.0;
// Unsettled stretches waiting to go out; a further one joins the last.
constexpr std::size_t unsettledStretchesMax = 8;
// After a mute or unmute, how long the audio is searched for the edge where it turns to
// zeros or back from them, and how many zero frames in a row make the muted stretch's start.
constexpr double muteEdgeSearchSeconds = 0.3;
constexpr std::size_t muteEdgeZeroFrames = 32;

} // namespace

struct PulseCapture::State {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* timeout = nullptr;
    Client* client = nullptr;

    bool running = false;         // start() has returned: failures go to the client
    bool failureReported = false; // at most one failure per start
    bool ended = false;           // stopped from the capture thread
    bool timedOut = false;

    double sampleRate = 0;
    int channels = 0;

    // System Output: the sink whose software volume is compensated.
    bool systemOutput = false;
    std::uint32_t sinkIndex = PA_INVALID_INDEX;
    pa_channel_map streamMap{};
    bool compensate = false;
    std::array<float, PA_CHANNELS_MAX> gain{};
    // The recorded source (input capture) or sink (System Output) as last read: a notice
    // whose answer differs is a volume change.
    std::uint32_t sourceIndex = PA_INVALID_INDEX;
    pa_cvolume volume{};
    bool mute = false;

    // Held-back audio: a ring of interleaved frames as the server sent them, from stream
    // position `heldStart` to `received` (positions count the frames received since start).
    std::vector<float> held;
    std::size_t heldCapacity = 0; // frames
    std::uint64_t heldStart = 0;
    std::uint64_t received = 0;
    std::size_t holdBackFrames = 0;
    std::size_t settleFrames = 0;
    // The position of the earliest volume notice whose answer has not come yet, and how many
    // answers are awaited: audio from holdBackFrames before it waits for them.
    std::optional<std::uint64_t> notice;
    int answersAwaited = 0;
    // Unsettled stretches [from, to) of stream positions, in order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> unsettled;
    // After a mute change: the edge awaited in the audio (zeros when muted, sound when
    // unmuted), searched for from `edgeSearched` up to `edgeSearchEnd`.
    std::optional<bool> edgeToZeros;
    std::uint64_t edgeSearched = 0;
    std::uint64_t edgeSearchEnd = 0;
    std::size_t zeroRun = 0;
    std::size_t edgeSearchFrames = 0;
    pa_time_event* flushTimer = nullptr;

    // Deinterleave buffers: one per channel, grow-only, sized at start for the largest
    // block the server hands out, so that deliveries do not allocate.
    std::vector<std::vector<float>> scratch;
    std::size_t scratchFrames = 0;
    std::array<const float*, PA_CHANNELS_MAX> pointers{};

    void resetRun()
    {
        running = failureReported = ended = timedOut = false;
        sampleRate = 0;
        channels = 0;
        systemOutput = false;
        sinkIndex = PA_INVALID_INDEX;
        compensate = false;
        gain.fill(1.0f);
        sourceIndex = PA_INVALID_INDEX;
        volume = pa_cvolume{};
        mute = false;
        heldStart = received = 0;
        notice.reset();
        answersAwaited = 0;
        unsettled.clear();
        edgeToZeros.reset();
        edgeSearched = edgeSearchEnd = 0;
        zeroRun = 0;
        client = nullptr;
    }
};

namespace {

using State = PulseCapture::State;
using Stage = PulseFailure::Stage;

void signal(State& s)
{
    pa_threaded_mainloop_signal(s.loop, 0);
}

void reportFailure(State& s, int code)
{
    if (!s.running || s.failureReported || s.ended)
        return;
    s.failureReported = true;
    s.client->failed(code != PA_OK ? code : PA_ERR_UNKNOWN);
}

void onContextState(pa_context* c, void* userdata)
{
    auto& s = *static_cast<State*>(userdata);
    signal(s);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
        reportFailure(s, pa_context_errno(c));
}

void onStreamState(pa_stream* p, void* userdata)
{
    auto& s = *static_cast<State*>(userdata);
    signal(s);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(p)))
        reportFailure(s, pa_context_errno(s.context));
}

void onSuccess(pa_context*, int, void* userdata)
{
    signal(*static_cast<State*>(userdata));
}

void onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    auto& s = *static_cast<State*>(userdata);
    s.timedOut = true;
    signal(s);
}

void ensureScratch(State& s, std::size_t frames)
{
    if (s.scratchFrames < frames) {
        s.scratch.clear();
        s.scratchFrames = frames;
    }
    while (s.scratch.size() < static_cast<std::size_t>(s.channels))
        s.scratch.emplace_back(s.scratchFrames);
}

// Deinterleaves one block of float32 frames from the server into the scratch buffers at
// frame `offset`, applying the compensation gain.
void deinterleave(State& s, const unsigned char* data, std::size_t frames, std::size_t offset)
{
    const auto channels = static_cast<std::size_t>(s.channels);
    for (std::size_t c = 0; c < channels; ++c) {
        float* out = s.scratch[c].data() + offset;
        const float g = s.compensate ? s.gain[c] : 1.0f;
        for (std::size_t f = 0; f < frames; ++f) {
            float v; // the server's blocks carry no alignment promise
            std::memcpy(&v, data + (f * channels + c) * sizeof(float), sizeof v);
            out[f] = v * g;
        }
    }
}

// Delivers the held frames up to stream position `upTo` (at most what was received), in
// pieces that are either settled or unsettled and fit the scratch buffers.
void release(State& s, std::uint64_t upTo)
{
    upTo = std::min(upTo, s.received);
    const auto channels = static_cast<std::size_t>(s.channels);
    while (s.heldStart < upTo && !s.ended) {
        while (!s.unsettled.empty() && s.unsettled.front().second <= s.heldStart)
            s.unsettled.erase(s.unsettled.begin());
        std::uint64_t end = upTo;
        bool unsettled = false;
        if (!s.unsettled.empty()) {
            const auto [from, to] = s.unsettled.front();
            unsettled = s.heldStart >= from;
            end = std::min(end, unsettled ? to : from);
        }
        const std::size_t offset = static_cast<std::size_t>(s.heldStart % s.heldCapacity);
        const std::size_t frames
            = std::min({static_cast<std::size_t>(end - s.heldStart), s.heldCapacity - offset, s.scratchFrames});
        deinterleave(s, reinterpret_cast<const unsigned char*>(s.held.data() + offset * channels), frames, 0);
        s.heldStart += frames;
        for (std::size_t c = 0; c < channels; ++c)
            s.pointers[c] = s.scratch[c].data();
        if (unsettled)
            s.client->deliverUnsettled(s.pointers.data(), s.channels, static_cast<std::ptrdiff_t>(frames));
        else
            s.client->deliver(s.pointers.data(), s.channels, static_cast<std::ptrdiff_t>(frames));
    }
}

// Where held audio may go out to now: all but the newest holdBackFrames, and nothing from
// holdBackFrames before a notice whose answer is awaited.
std::uint64_t releasable(const State& s)
{
    const auto before
        = [&s](std::uint64_t position) { return position > s.holdBackFrames ? position - s.holdBackFrames : 0; };
    std::uint64_t limit = before(s.received);
    if (s.notice)
        limit = std::min(limit, before(*s.notice));
    return std::max(limit, s.heldStart);
}

// Marks [from, to) unsettled (from no earlier than the oldest held frame), after the
// stretches marked so far.
void addUnsettled(State& s, std::uint64_t from, std::uint64_t to)
{
    from = std::max(from, s.heldStart);
    if (!s.unsettled.empty() && (s.unsettled.back().second >= from || s.unsettled.size() >= unsettledStretchesMax))
        s.unsettled.back().second = std::max(s.unsettled.back().second, to);
    else
        s.unsettled.emplace_back(from, to);
}

// Looks through the held frames not yet searched for the edge a mute change makes: the
// first of muteEdgeZeroFrames zero frames after a mute, the first frame of sound after an
// unmute. The server's notice can come before the edge reaches the stream by more than the
// stretch it marks (audio the sink had mixed before the change, on a busy machine), so the
// edge itself is held like the audio around a volume change.
void searchMuteEdge(State& s)
{
    if (!s.edgeToZeros)
        return;
    const auto channels = static_cast<std::size_t>(s.channels);
    const std::uint64_t end = std::min(s.received, s.edgeSearchEnd);
    for (std::uint64_t position = std::max(s.edgeSearched, s.heldStart); position < end; ++position) {
        const float* frame = s.held.data() + static_cast<std::size_t>(position % s.heldCapacity) * channels;
        const bool zero = std::all_of(frame, frame + channels, [](float v) { return v == 0.0f; });
        s.zeroRun = zero ? s.zeroRun + 1 : 0;
        std::optional<std::uint64_t> edge;
        if (*s.edgeToZeros && s.zeroRun >= muteEdgeZeroFrames)
            edge = position + 1 - muteEdgeZeroFrames;
        else if (!*s.edgeToZeros && !zero)
            edge = position;
        if (edge) {
            addUnsettled(s, *edge > s.holdBackFrames ? *edge - s.holdBackFrames : 0, *edge + s.settleFrames);
            s.edgeToZeros.reset();
            return;
        }
    }
    s.edgeSearched = end;
    if (end >= s.edgeSearchEnd)
        s.edgeToZeros.reset();
}

// Appends frames from the server to the held audio; the oldest go out when it is full.
void hold(State& s, const unsigned char* data, std::size_t frames)
{
    const auto channels = static_cast<std::size_t>(s.channels);
    while (frames > 0 && !s.ended) {
        if (s.received - s.heldStart >= s.heldCapacity)
            release(s, s.heldStart + std::max<std::size_t>(s.heldCapacity / 4, 1));
        const std::size_t room = s.heldCapacity - static_cast<std::size_t>(s.received - s.heldStart);
        const std::size_t offset = static_cast<std::size_t>(s.received % s.heldCapacity);
        const std::size_t n = std::min({frames, room, s.heldCapacity - offset});
        std::memcpy(s.held.data() + offset * channels, data, n * channels * sizeof(float));
        s.received += n;
        data += n * channels * sizeof(float);
        frames -= n;
        searchMuteEdge(s);
    }
}

void armFlush(State& s)
{
    if (s.flushTimer)
        pa_context_rttime_restart(s.context, s.flushTimer, pa_rtclock_now() + flushDelayUsec);
}

// No audio for a while: what was held back goes out, unless an answer is awaited.
void onFlush(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    auto& s = *static_cast<State*>(userdata);
    if (!s.running || s.ended)
        return;
    if (s.notice) {
        armFlush(s);
        return;
    }
    release(s, s.received);
}

// Everything readable is held back, then what may go out goes out (a fragment the server
// hands over in pieces where it crosses its memory blocks goes out together).
void onRead(pa_stream* p, std::size_t, void* userdata)
{
    auto& s = *static_cast<State*>(userdata);
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(std::max(s.channels, 1));
    while (!s.ended) {
        const std::size_t readable = pa_stream_readable_size(p);
        if (readable == 0 || readable == static_cast<std::size_t>(-1))
            break;
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(p, &data, &bytes) < 0 || bytes == 0)
            break;
        // Audio that arrives while start() still waits (it releases the loop's lock) is
        // dropped: the receiver learns the format first. A hole (no data) is audio the
        // server never had: the audio before it goes out on its own.
        if (!s.running) {
        } else if (!data) {
            release(s, s.received);
        } else {
            hold(s, static_cast<const unsigned char*>(data), bytes / frameBytes);
        }
        pa_stream_drop(p);
    }
    if (!s.ended && s.running) {
        release(s, releasable(s));
        armFlush(s);
    }
}

// The answer to a notice shows a new volume or mute: the audio around the notice is
// unsettled.
void markUnsettled(State& s)
{
    if (!s.running)
        return;
    const std::uint64_t at = s.notice.value_or(s.received);
    const std::uint64_t from = std::max(s.heldStart, at > s.holdBackFrames ? at - s.holdBackFrames : 0);
    const std::uint64_t to = at + s.settleFrames;
    addUnsettled(s, from, to);
    searchMuteEdge(s);
}

// Follows the volume and mute read in an answer; true when they changed. A mute change
// has its edge searched for from the notice on (once its stretch is marked).
bool followVolume(State& s, const pa_cvolume& volume, int mute)
{
    const bool muteChanged = (mute != 0) != s.mute;
    const bool changed = !pa_cvolume_equal(&volume, &s.volume) || muteChanged;
    s.volume = volume;
    s.mute = mute != 0;
    if (muteChanged && s.running) {
        s.edgeToZeros = s.mute;
        s.edgeSearched = s.notice.value_or(s.received);
        s.edgeSearchEnd = s.edgeSearched + s.edgeSearchFrames;
        s.zeroRun = 0;
    }
    return changed;
}

// An answer has come: when none is awaited any more, the held audio may go out again.
void answered(State& s)
{
    if (s.answersAwaited > 0 && --s.answersAwaited > 0)
        return;
    s.notice.reset();
    if (s.running && !s.ended)
        release(s, releasable(s));
}

// The gain that undoes the sink's software volume on the monitor, per stream channel.
void updateCompensation(State& s, const pa_sink_info& info)
{
    s.compensate = false;
    s.gain.fill(1.0f);
    // With hardware volume the monitor sees only an unknown software part of it; muted,
    // the monitor is silent and nothing can be undone.
    if ((info.flags & PA_SINK_HW_VOLUME_CTRL) || info.mute)
        return;
    if (!pa_cvolume_valid(&info.volume) || !pa_channel_map_valid(&info.channel_map)
        || info.volume.channels != info.channel_map.channels)
        return;
    pa_cvolume volume = info.volume;
    if (!pa_cvolume_remap(&volume, &info.channel_map, &s.streamMap) || volume.channels != s.channels)
        return;
    for (int c = 0; c < s.channels; ++c) {
        const double linear = pa_sw_volume_to_linear(volume.values[c]);
        if (linear > 0.0 && linear != 1.0) {
            s.gain[static_cast<std::size_t>(c)] = static_cast<float>(1.0 / linear);
            s.compensate = true;
        }
    }
}

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata)
{
    auto& s = *static_cast<State*>(userdata);
    if (eol != 0) {
        answered(s);
        return;
    }
    if (!info || info->index != s.sinkIndex)
        return;
    if (followVolume(s, info->volume, info->mute))
        markUnsettled(s);
    // Every frame still held lies in the unsettled stretch: the new gain applies from it.
    updateCompensation(s, *info);
}

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto& s = *static_cast<State*>(userdata);
    if (eol != 0) {
        answered(s);
        return;
    }
    if (info && info->index == s.sourceIndex && followVolume(s, info->volume, info->mute))
        markUnsettled(s);
}

void onSubscription(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index, void* userdata)
{
    auto& s = *static_cast<State*>(userdata);
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE)
        return;
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    pa_operation* op = nullptr;
    if (s.systemOutput && facility == PA_SUBSCRIPTION_EVENT_SINK && index == s.sinkIndex)
        op = pa_context_get_sink_info_by_index(c, index, onSinkInfo, &s);
    else if (!s.systemOutput && facility == PA_SUBSCRIPTION_EVENT_SOURCE && index == s.sourceIndex)
        op = pa_context_get_source_info_by_index(c, index, onSourceInfo, &s);
    if (!op)
        return;
    pa_operation_unref(op);
    // Audio from here on (and holdBackFrames before) waits for the answer.
    if (!s.notice)
        s.notice = s.received;
    ++s.answersAwaited;
}

// Waits (the loop locked) until `done`; throws when the connection fails or time is up.
template <class Done>
void waitFor(State& s, Stage stage, Done done)
{
    while (!done()) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(s.context))) {
            const int code = pa_context_errno(s.context);
            throw PulseFailure{code == PA_ERR_ACCESS ? Stage::access : stage, code};
        }
        if (s.timedOut)
            throw PulseFailure{stage, PA_ERR_TIMEOUT};
        pa_threaded_mainloop_wait(s.loop);
    }
}

// Runs one operation to its end; cancels it when the wait is abandoned, so that its
// callback never sees the caller's freed locals.
void runOperation(State& s, Stage stage, pa_operation* op)
{
    if (!op)
        throw PulseFailure{stage, pa_context_errno(s.context)};
    struct Release {
        pa_operation* op;
        ~Release()
        {
            if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
                pa_operation_cancel(op);
            pa_operation_unref(op);
        }
    } release{op};
    waitFor(s, stage, [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
}

struct Lookup {
    State* state = nullptr;
    bool found = false;
    int error = PA_OK;
    std::string name;        // source name to record (the monitor's, for a sink)
    std::string description; // the source's
    std::string other;       // server info: default source
    pa_sample_spec spec{};
    pa_channel_map map{};
    pa_sink_info sink{}; // without its strings
    std::uint32_t index = PA_INVALID_INDEX;
    pa_cvolume volume{};
    int mute = 0;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata)
{
    auto& l = *static_cast<Lookup*>(userdata);
    if (info) {
        l.found = true;
        l.name = info->default_sink_name ? info->default_sink_name : "";
        l.other = info->default_source_name ? info->default_source_name : "";
    }
    signal(*l.state);
}

void onSourceLookup(pa_context* c, const pa_source_info* info, int eol, void* userdata)
{
    auto& l = *static_cast<Lookup*>(userdata);
    if (eol < 0)
        l.error = pa_context_errno(c);
    if (info && !l.found) {
        l.found = true;
        l.name = info->name ? info->name : "";
        l.description = info->description ? info->description : "";
        l.spec = info->sample_spec;
        l.map = info->channel_map;
        l.index = info->index;
        l.volume = info->volume;
        l.mute = info->mute;
    }
    signal(*l.state);
}

void onSinkLookup(pa_context* c, const pa_sink_info* info, int eol, void* userdata)
{
    auto& l = *static_cast<Lookup*>(userdata);
    if (eol < 0)
        l.error = pa_context_errno(c);
    if (info && !l.found) {
        l.found = true;
        l.name = info->monitor_source_name ? info->monitor_source_name : "";
        l.spec = info->sample_spec;
        l.map = info->channel_map;
        l.sink = *info;
        l.sink.name = l.sink.description = l.sink.monitor_source_name = l.sink.driver = nullptr;
        l.sink.proplist = nullptr;
        l.sink.ports = nullptr;
        l.sink.active_port = nullptr;
        l.sink.formats = nullptr;
    }
    signal(*l.state);
}

// Silences the stream's callbacks and disconnects it; the stream object stays.
void detachStream(State& s) noexcept
{
    if (!s.stream)
        return;
    pa_stream_set_read_callback(s.stream, nullptr, nullptr);
    pa_stream_set_state_callback(s.stream, nullptr, nullptr);
    pa_stream_disconnect(s.stream);
}

void cancelTimeout(State& s) noexcept
{
    if (!s.timeout)
        return;
    pa_threaded_mainloop_get_api(s.loop)->time_free(s.timeout);
    s.timeout = nullptr;
}

void cancelFlush(State& s) noexcept
{
    if (!s.flushTimer)
        return;
    pa_threaded_mainloop_get_api(s.loop)->time_free(s.flushTimer);
    s.flushTimer = nullptr;
}

void teardown(State& s) noexcept
{
    if (!s.loop)
        return;
    // Joins the capture thread: no callback runs after this.
    pa_threaded_mainloop_stop(s.loop);
    if (s.stream) {
        detachStream(s);
        pa_stream_unref(s.stream);
        s.stream = nullptr;
    }
    cancelTimeout(s);
    cancelFlush(s);
    releaseClientContext(s.context);
    pa_threaded_mainloop_free(s.loop);
    s.loop = nullptr;
    s.resetRun();
}

// Ends the stream from the capture thread itself (the loop's lock is held there).
void endFromCaptureThread(State& s) noexcept
{
    s.ended = true;
    detachStream(s);
}

// System Output: the default sink's monitor, with the sink's volume and mute; its events
// are listened to. The stream records two channels. Returns the monitor's name.
std::string findOutputMonitor(State& s, Lookup& lookup)
{
    runOperation(s, Stage::noSource, pa_context_get_server_info(s.context, onServerInfo, &lookup));
    if (lookup.name.empty())
        throw PulseFailure{Stage::noSource, PA_ERR_NOENTITY};
    const std::string sinkName = lookup.name;
    lookup = Lookup{};
    lookup.state = &s;
    // Sink events first, so that no volume change falls between reading and listening.
    pa_context_set_subscribe_callback(s.context, onSubscription, &s);
    runOperation(s, Stage::noSource, pa_context_subscribe(s.context, PA_SUBSCRIPTION_MASK_SINK, onSuccess, &s));
    runOperation(
        s, Stage::noSource, pa_context_get_sink_info_by_name(s.context, sinkName.c_str(), onSinkLookup, &lookup));
    if (!lookup.found || lookup.name.empty())
        throw PulseFailure{Stage::noSource, lookup.error != PA_OK ? lookup.error : PA_ERR_NOENTITY};
    std::string sourceName = lookup.name;
    s.systemOutput = true;
    s.sinkIndex = lookup.sink.index;
    s.volume = lookup.sink.volume;
    s.mute = lookup.sink.mute != 0;
    lookup.spec.channels = 2;
    pa_channel_map_init_stereo(&s.streamMap);
    lookup.map = s.streamMap;
    return sourceName;
}

// An input: the named source (or the server's default), with its volume and mute; its
// events are listened to. Returns the source's name.
std::string findInput(State& s, const PulseCapture::Request& request, Lookup& lookup)
{
    std::string sourceName;
    if (request.sourceName) {
        sourceName = *request.sourceName;
    } else {
        runOperation(s, Stage::noSource, pa_context_get_server_info(s.context, onServerInfo, &lookup));
        if (lookup.other.empty())
            throw PulseFailure{Stage::noSource, PA_ERR_NOENTITY};
        sourceName = lookup.other;
        lookup = Lookup{};
        lookup.state = &s;
    }
    // Source events first, so that no volume change falls between reading and listening.
    pa_context_set_subscribe_callback(s.context, onSubscription, &s);
    runOperation(s, Stage::noSource, pa_context_subscribe(s.context, PA_SUBSCRIPTION_MASK_SOURCE, onSuccess, &s));
    runOperation(
        s, Stage::noSource, pa_context_get_source_info_by_name(s.context, sourceName.c_str(), onSourceLookup, &lookup));
    if (!lookup.found)
        throw PulseFailure{Stage::noSource, lookup.error != PA_OK ? lookup.error : PA_ERR_NOENTITY};
    s.sourceIndex = lookup.index;
    s.volume = lookup.volume;
    s.mute = lookup.mute != 0;
    return lookup.name.empty() ? sourceName : lookup.name;
}

// The record stream in 32-bit float at the source's rate and channels, its callbacks set.
// Returns its sample spec.
pa_sample_spec newStream(State& s, const PulseCapture::Request& request, const Lookup& lookup)
{
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = lookup.spec.rate;
    spec.channels = lookup.spec.channels;
    if (!pa_sample_spec_valid(&spec))
        throw PulseFailure{Stage::noSource, PA_ERR_NOTSUPPORTED};
    pa_channel_map map = lookup.map;
    if (!pa_channel_map_valid(&map) || map.channels != spec.channels)
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);

    s.stream = pa_stream_new(s.context, request.streamName, &spec, &map);
    if (!s.stream)
        throw PulseFailure{Stage::stream, pa_context_errno(s.context)};
    pa_stream_set_state_callback(s.stream, onStreamState, &s);
    pa_stream_set_read_callback(s.stream, onRead, &s);
    return spec;
}

// Connects the stream to `sourceName` and waits until it records.
void connectStream(
    State& s, const PulseCapture::Request& request, const pa_sample_spec& spec, const std::string& sourceName)
{
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(request.fragmentFrames * static_cast<int>(pa_frame_size(&spec)));
    // The stream stays on the source it opened (the default source too, as it was at the
    // opening): when that source goes away the capture fails visibly instead of the server
    // moving it to another device, which would be measured under the lost one's name.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(s.stream, sourceName.c_str(), &attr, flags) < 0)
        throw PulseFailure{Stage::stream, pa_context_errno(s.context)};
    waitFor(s, Stage::stream, [&s] {
        const pa_stream_state_t state = pa_stream_get_state(s.stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            throw PulseFailure{Stage::stream, pa_context_errno(s.context)};
        return state == PA_STREAM_READY;
    });
}

// From the granted rate and channels: the compensation of System Output, the deinterleave
// buffers, the hold-back ring and the flush timer, so that deliveries do not allocate.
void prepareDeliveries(State& s, const Lookup& lookup)
{
    const pa_sample_spec* granted = pa_stream_get_sample_spec(s.stream);
    s.sampleRate = granted->rate;
    s.channels = granted->channels;
    if (s.systemOutput)
        updateCompensation(s, lookup.sink);
    // The largest block one read hands out is one memory tile of the server (64 KiB).
    const std::size_t tileFrames = 65536 / (sizeof(float) * static_cast<std::size_t>(s.channels));
    ensureScratch(s, std::max<std::size_t>(tileFrames, 4096));
    const auto framesOf = [&s](double seconds) { return static_cast<std::size_t>(std::ceil(seconds * s.sampleRate)); };
    s.holdBackFrames = framesOf(PulseCapture::holdBackSeconds);
    s.settleFrames = framesOf(PulseCapture::settleSeconds);
    s.edgeSearchFrames = framesOf(muteEdgeSearchSeconds);
    s.heldCapacity = std::max(framesOf(heldSecondsMax), 2 * s.holdBackFrames + 1);
    s.held.assign(s.heldCapacity * static_cast<std::size_t>(s.channels), 0.0f);
    s.unsettled.reserve(unsettledStretchesMax);
    s.flushTimer = pa_context_rttime_new(s.context, PA_USEC_INVALID, onFlush, &s);
}

PulseCapture::OpenedSource open(State& s, const PulseCapture::Request& request)
{
    waitFor(s, Stage::connect, [&s] { return pa_context_get_state(s.context) == PA_CONTEXT_READY; });

    Lookup lookup;
    lookup.state = &s;
    const std::string sourceName = request.systemOutput ? findOutputMonitor(s, lookup) : findInput(s, request, lookup);
    const pa_sample_spec spec = newStream(s, request, lookup);
    connectStream(s, request, spec, sourceName);
    prepareDeliveries(s, lookup);
    return {lookup.index, sourceName, lookup.description};
}

} // namespace

PulseCapture::PulseCapture() : state_(std::make_unique<State>())
{
    state_->resetRun();
}

PulseCapture::~PulseCapture()
{
    if (!state_ || !state_->loop)
        return;
    if (!pa_threaded_mainloop_in_thread(state_->loop)) {
        teardown(*state_);
        return;
    }
    // Freed from its own delivery: the capture thread cannot join itself. End the stream
    // now and let a helper thread end the loop once the delivery has returned; the state
    // lives on with that thread, the receiver is never called again.
    endFromCaptureThread(*state_);
    try {
        std::thread([state = std::move(state_)] { teardown(*state); }).detach();
    } catch (...) {
        // No thread: leak the loop rather than free it under the running delivery.
        (void)state_.release();
    }
}

void PulseCapture::start(const Request& request, Client* client)
{
    State& s = *state_;
    if (s.loop && pa_threaded_mainloop_in_thread(s.loop))
        throw PulseFailure{Stage::stream, PA_ERR_BADSTATE};
    teardown(s);
    s.client = client;

    s.loop = pa_threaded_mainloop_new();
    if (!s.loop)
        throw PulseFailure{Stage::connect, PA_ERR_INTERNAL};
    pa_threaded_mainloop_set_name(s.loop, request.threadName);

    s.context = newClientContext(pa_threaded_mainloop_get_api(s.loop));
    if (!s.context) {
        teardown(s);
        throw PulseFailure{Stage::connect, PA_ERR_INTERNAL};
    }
    pa_context_set_state_callback(s.context, onContextState, &s);
    if (pa_context_connect(s.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const int code = pa_context_errno(s.context);
        teardown(s);
        throw PulseFailure{code == PA_ERR_ACCESS ? Stage::access : Stage::connect, code};
    }
    if (pa_threaded_mainloop_start(s.loop) < 0) {
        teardown(s);
        throw PulseFailure{Stage::connect, PA_ERR_INTERNAL};
    }

    pa_threaded_mainloop_lock(s.loop);
    try {
        s.timeout = pa_context_rttime_new(s.context, pa_rtclock_now() + startTimeoutUsec, onTimeout, &s);
        opened_ = open(s, request);
        cancelTimeout(s);
        client->ready(s.sampleRate, s.channels);
        s.running = true;
    } catch (const PulseFailure&) {
        pa_threaded_mainloop_unlock(s.loop);
        teardown(s);
        throw;
    }
    pa_threaded_mainloop_unlock(s.loop);
}

void PulseCapture::stop() noexcept
{
    State& s = *state_;
    if (!s.loop)
        return;
    if (pa_threaded_mainloop_in_thread(s.loop)) {
        endFromCaptureThread(s);
        return;
    }
    teardown(s);
}

const PulseCapture::OpenedSource& PulseCapture::openedSource() const noexcept
{
    return opened_;
}

double PulseCapture::sampleRate() const noexcept
{
    return state_->sampleRate;
}
int PulseCapture::channelCount() const noexcept
{
    return state_->channels;
}

bool PulseCapture::lock() noexcept
{
    State& s = *state_;
    if (!s.loop || pa_threaded_mainloop_in_thread(s.loop))
        return false;
    pa_threaded_mainloop_lock(s.loop);
    return true;
}

void PulseCapture::unlock() noexcept
{
    pa_threaded_mainloop_unlock(state_->loop);
}

} // namespace sonacore::detail
