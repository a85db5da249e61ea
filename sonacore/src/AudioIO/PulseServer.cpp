/*
 * Holds the two ways of talking to the sound server, together with the copying of source data and
 * the volume element arithmetic they need. PulseQuery drives a private main loop in the calling
 * thread: its constructor connects, each question goes through run(), and the first failure is
 * kept in error_ so that later questions return at once. ServerListener runs a loop on its own
 * thread, where a lost or failed connection leads to a timer that builds a new context. Server
 * data is valid only during a callback, so callbacks copy what they need into storage owned by the
 * waiting caller.
 */
#include "PulseServer.h"

#include <algorithm>

namespace sonacore::detail {

namespace {

// One allowance for the whole life of a PulseQuery, not for each question: if connecting takes 3
// s, 2 s remain for everything after it.
constexpr pa_usec_t queryTimeoutUsec = 5 * PA_USEC_PER_SEC;

std::string property(const pa_proplist* list, const char* key)
{
    // pa_proplist_gets returns null for a key that isn't set, and a std::string must not be built
    // from null.
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? value : "";
}

// Lives on the stack of the query that waits in run(), which must not return while the operation
// could still call onSource().
struct SourceCollector {
    std::vector<SourceSnapshot>* out;
    int error = PA_OK;
};

// Called once per source with `eol` 0, then once with a positive `eol` and no info to end the
// list. A negative `eol` means failure, such as an index that doesn't exist.
void onSource(pa_context* c, const pa_source_info* info, int eol, void* userdata)
{
    auto& collector = *static_cast<SourceCollector*>(userdata);
    if (eol < 0)
        collector.error = pa_context_errno(c);
    else if (info)
        collector.out->push_back(snapshotOf(*info));
}

void onQueryTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    *static_cast<bool*>(userdata) = true;
}

} // namespace

pa_context* newClientContext(pa_mainloop_api* api)
{
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tonvista");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "tonvista");
    pa_context* context = pa_context_new_with_proplist(api, "Tonvista", props);
    // The context keeps its own copy of the properties, so the list is freed here even if no
    // context was made.
    pa_proplist_free(props);
    return context;
}

void releaseClientContext(pa_context*& context)
{
    if (!context)
        return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

ServerListener::ServerListener(std::function<void()> handler, MainThreadPoster poster)
    : handler_(std::make_shared<std::function<void()>>(std::move(handler))), poster_(std::move(poster))
{
}

void ServerListener::tell()
{
    if (!poster_)
        return;
    // The posted closure holds only a weak reference. Once the listener is gone the lock fails and
    // the handler is skipped, while a lock that succeeds keeps the handler alive through its call.
    std::weak_ptr<std::function<void()>> weak = handler_;
    poster_([weak] {
        if (auto h = weak.lock(); h && *h)
            (*h)();
    });
}

ServerListener::~ServerListener()
{
    if (!loop_)
        return;
    // Must not be called on the loop's own thread, which would then wait for itself. With the
    // thread ended, the timers and the context can be released without the loop's lock.
    pa_threaded_mainloop_stop(loop_); // joins: nothing runs after this
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    // The timers and the context belong to the loop's API, so they go before the loop is freed.
    if (reconnect_)
        api->time_free(reconnect_);
    if (deferred_)
        api->time_free(deferred_);
    releaseClientContext(context_);
    pa_threaded_mainloop_free(loop_);
}

bool ServerListener::listen(const char* threadName, pa_context_notify_cb_t onState, void* userdata)
{
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return false;
    pa_threaded_mainloop_set_name(loop_, threadName);
    // Set before connect(), because the context can report a state from within pa_context_connect,
    // and onContextState() calls onState_ without a null check.
    onState_ = onState;
    userdata_ = userdata;
    // The first attempt and its retry timer are set up before the thread starts, so they need no
    // lock.
    if (!connect())
        reconnectLater(); // no server yet: it is looked for until one answers
    return pa_threaded_mainloop_start(loop_) >= 0;
}

bool ServerListener::connect()
{
    context_ = newClientContext(pa_threaded_mainloop_get_api(loop_));
    if (!context_)
        return false;
    pa_context_set_state_callback(context_, onContextState, this);
    // PA_CONTEXT_NOAUTOSPAWN keeps the attempt from starting a server. On failure context_ stays
    // set, and onReconnect() or the destructor releases it.
    return pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

void ServerListener::onContextState(pa_context* c, void* self)
{
    auto& listener = *static_cast<ServerListener*>(self);
    // The owner sees each state first, including the final one, while context_ is still the
    // context that ended.
    listener.onState_(c, listener.userdata_);
    const pa_context_state_t state = pa_context_get_state(c);
    if (state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED)
        return;
    // The context is done for; a new one is made from the loop, outside its own callback.
    listener.reconnectLater();
}

void ServerListener::reconnectLater()
{
    // One failed attempt can ask twice, once from onContextState() and once from the caller of
    // connect(). The pending timer answers both.
    if (reconnect_)
        return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    struct timeval when;
    pa_timeval_add(pa_gettimeofday(&when), 500 * PA_USEC_PER_MSEC);
    reconnect_ = api->time_new(api, &when, onReconnect, this);
}

void ServerListener::onReconnect(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self)
{
    auto& listener = *static_cast<ServerListener*>(self);
    api->time_free(event);
    // Cleared before connect() is tried, since reconnectLater() does nothing while reconnect_ is
    // set and the retries would end here.
    listener.reconnect_ = nullptr;
    // Clears the state callback before disconnecting, so the old context's termination doesn't
    // schedule another reconnect.
    releaseClientContext(listener.context_);
    if (!listener.connect())
        listener.reconnectLater(); // failed at once: tried again later
}

void ServerListener::defer(pa_usec_t usec, void (*callback)(void* userdata), void* userdata)
{
    // The latest callback and userdata replace the earlier ones even while a timer waits, but the
    // deadline stays that of the first call. Calls at 0, 10 and 30 ms with a 50 ms delay lead to
    // one run at about 50 ms, with the arguments of the last.
    deferredCallback_ = callback;
    deferredUserdata_ = userdata;
    if (deferred_)
        return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    struct timeval when;
    pa_timeval_add(pa_gettimeofday(&when), usec);
    deferred_ = api->time_new(api, &when, onDeferred, this);
}

void ServerListener::onDeferred(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self)
{
    auto& listener = *static_cast<ServerListener*>(self);
    api->time_free(event);
    // Cleared before the callback runs, so that the callback may call defer() again and get a new
    // timer.
    listener.deferred_ = nullptr;
    if (listener.deferredCallback_)
        listener.deferredCallback_(listener.deferredUserdata_);
}

// A deep copy, as the strings and property list in `info` belong to the library and are gone after
// the callback. Null strings become empty ones.
SourceSnapshot snapshotOf(const pa_source_info& info)
{
    SourceSnapshot s;
    s.index = info.index;
    s.name = info.name ? info.name : "";
    s.description = info.description ? info.description : "";
    s.channels = info.sample_spec.channels;
    s.volume = info.volume;
    s.flags = info.flags;
    s.monitorOfSink = info.monitor_of_sink;
    s.monitorOfSinkName = info.monitor_of_sink_name ? info.monitor_of_sink_name : "";
    s.bus = property(info.proplist, PA_PROP_DEVICE_BUS);
    s.formFactor = property(info.proplist, PA_PROP_DEVICE_FORM_FACTOR);
    return s;
}

PulseQuery::PulseQuery()
{
    loop_ = pa_mainloop_new();
    if (!loop_) {
        error_ = PA_ERR_INTERNAL;
        return;
    }
    context_ = newClientContext(pa_mainloop_get_api(loop_));
    if (!context_) {
        error_ = PA_ERR_INTERNAL;
        return;
    }
    // Started before connecting so that it also wakes the blocking iterations below when the
    // server never answers.
    timeout_ = pa_context_rttime_new(context_, pa_rtclock_now() + queryTimeoutUsec, onQueryTimeout, &timedOut_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error_ = pa_context_errno(context_);
        return;
    }
    for (;;) {
        // The state is looked at before the timeout, so a connection that becomes ready in the
        // same iteration as the timer still counts.
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY)
            return;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            // Keeps the server's reason, which microphoneAuthorizationStatus() compares with
            // PA_ERR_ACCESS.
            error_ = pa_context_errno(context_);
            return;
        }
        if (timedOut_) {
            error_ = PA_ERR_TIMEOUT;
            return;
        }
        if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) {
            error_ = PA_ERR_INTERNAL;
            return;
        }
    }
}

PulseQuery::~PulseQuery()
{
    // The timer and context are released while the loop they belong to still exists. A constructor
    // that returned early leaves null members, which are skipped.
    if (timeout_)
        pa_mainloop_get_api(loop_)->time_free(timeout_);
    releaseClientContext(context_);
    if (loop_)
        pa_mainloop_free(loop_);
}

// Takes over the caller's reference to `op` and iterates the loop until the operation ends. True
// says only that it is no longer running, not that the server agreed, so callers also check what
// their callback stored.
bool PulseQuery::run(pa_operation* op)
{
    if (!op) {
        error_ = pa_context_errno(context_);
        return false;
    }
    bool ok = true;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            error_ = pa_context_errno(context_);
            ok = false;
            break;
        }
        if (timedOut_) {
            error_ = PA_ERR_TIMEOUT;
            ok = false;
            break;
        }
        if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) {
            error_ = PA_ERR_INTERNAL;
            ok = false;
            break;
        }
    }
    // Reached still running only after a failure. Cancelling keeps the callback from writing later
    // into the caller's stack variables.
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    return ok;
}

// Appends to `out` without clearing it, so after an error it may hold part of the list. A failure
// reported by the callback is returned but not kept in error_.
int PulseQuery::sources(std::vector<SourceSnapshot>& out)
{
    if (error_ != PA_OK)
        return error_;
    SourceCollector collector{&out};
    if (!run(pa_context_get_source_info_list(context_, onSource, &collector)))
        return error_;
    return collector.error;
}

std::optional<SourceSnapshot> PulseQuery::source(std::uint32_t index)
{
    // PA_INVALID_INDEX is refused without asking and, like an index the server doesn't know,
    // leaves error_ at PA_OK.
    if (error_ != PA_OK || index == PA_INVALID_INDEX)
        return std::nullopt;
    std::vector<SourceSnapshot> found;
    SourceCollector collector{&found};
    if (!run(pa_context_get_source_info_by_index(context_, index, onSource, &collector)) || found.empty())
        return std::nullopt;
    return found.front();
}

std::optional<SourceSnapshot> PulseQuery::source(const std::string& name)
{
    if (error_ != PA_OK)
        return std::nullopt;
    std::vector<SourceSnapshot> found;
    SourceCollector collector{&found};
    if (!run(pa_context_get_source_info_by_name(context_, name.c_str(), onSource, &collector)) || found.empty())
        return std::nullopt;
    return found.front();
}

std::optional<std::string> PulseQuery::defaultSourceName()
{
    if (error_ != PA_OK)
        return std::nullopt;
    std::optional<std::string> name;
    auto onInfo = [](pa_context*, const pa_server_info* info, void* userdata) {
        if (info && info->default_source_name && *info->default_source_name)
            *static_cast<std::optional<std::string>*>(userdata) = info->default_source_name;
    };
    if (!run(pa_context_get_server_info(context_, onInfo, &name)))
        return std::nullopt;
    return name;
}

std::optional<std::string> PulseQuery::defaultSinkName()
{
    if (error_ != PA_OK)
        return std::nullopt;
    std::optional<std::string> name;
    auto onInfo = [](pa_context*, const pa_server_info* info, void* userdata) {
        if (info && info->default_sink_name && *info->default_sink_name)
            *static_cast<std::optional<std::string>*>(userdata) = info->default_sink_name;
    };
    if (!run(pa_context_get_server_info(context_, onInfo, &name)))
        return std::nullopt;
    return name;
}

std::optional<SystemOutputReading> PulseQuery::sinkReading(const std::string& name)
{
    if (error_ != PA_OK)
        return std::nullopt;
    std::optional<SystemOutputReading> reading;
    auto onSink = [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto& out = *static_cast<std::optional<SystemOutputReading>*>(userdata);
        // Only the first entry is taken; the end-of-list call and errors leave the reading absent.
        if (eol == 0 && info && !out)
            out = readingOf(*info);
    };
    if (!run(pa_context_get_sink_info_by_name(context_, name.c_str(), onSink, &reading)))
        return std::nullopt;
    return reading;
}

bool PulseQuery::setSourceVolume(std::uint32_t index, const pa_cvolume& volume)
{
    if (error_ != PA_OK || !pa_cvolume_valid(&volume))
        return false;
    bool accepted = false;
    auto onDone = [](pa_context*, int success, void* userdata) { *static_cast<bool*>(userdata) = success != 0; };
    // Both parts are needed: run() tells that the exchange ended, `accepted` that the server
    // applied the volume.
    return run(pa_context_set_source_volume_by_index(context_, index, &volume, onDone, &accepted)) && accepted;
}

std::optional<pa_volume_t> elementVolume(const pa_cvolume& volume, std::uint32_t element)
{
    if (!pa_cvolume_valid(&volume))
        return std::nullopt;
    // The whole volume is that of the loudest channel, which fits pa_cvolume_scale() in
    // writeVolume(): it brings that same channel to the value given.
    if (element == 0)
        return pa_cvolume_max(&volume);
    // Element 0 has been dealt with, so the unsigned subtraction can't wrap. For a stereo volume
    // element 2 reads values[1] and element 3 is absent.
    if (element - 1 < volume.channels)
        return volume.values[element - 1];
    return std::nullopt;
}

std::uint32_t elementOf(int channel)
{
    // Channels -1 and 0 both give 1, and channel 3 gives 4. The result is never 0, which is
    // reserved for the whole volume.
    return static_cast<std::uint32_t>(std::max(channel, 0)) + 1;
}

std::vector<std::uint32_t> elementsOf(const std::vector<int>& channels)
{
    std::vector<std::uint32_t> elements;
    for (int channel : channels)
        elements.push_back(elementOf(channel));
    // std::unique removes only neighbouring duplicates, so sorting comes first: channels {1, 0, 1}
    // give {2, 1, 2}, then {1, 2, 2}, then {1, 2}.
    std::sort(elements.begin(), elements.end());
    elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
    return elements;
}

} // namespace sonacore::detail

#if defined(__SANITIZE_THREAD__)
#define SONACORE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The test is nested because a compiler without __has_feature couldn't parse it in the same
// condition as the `defined` check.
#define SONACORE_TSAN 1
#endif
#endif

#ifdef SONACORE_TSAN
// ThreadSanitizer cannot see libpulse's own synchronisation: the library is not
// instrumented, and it hands memory between threads through lock-free free lists, mutexes
// created on first use with atomic compare-and-swap, and ring buffers shared with the
// server. Accesses made inside those leaf functions are therefore reported as races.
// Only these leaves are named: stacks through the library's dispatch (which call our
// callbacks) stay checked.
extern "C" const char* __tsan_default_suppressions()
{
    // The literals join into one string with one suppression per line, so a new entry needs its
    // own "\n".
    return "race:pa_mutex_*\n"
           "race:pa_cond_*\n"
           "race:pa_static_mutex_get\n"
           "race:pa_once_*\n"
           "race:pa_xmalloc*\n"
           "race:pa_xfree\n"
           "race:pa_xrealloc\n"
           "race:pa_flist_*\n"
           "race:pa_packet_*\n"
           "race:pa_srbchannel_*\n"
           "race:pa_fdsem_*\n"
           "race:pa_aupdate_*\n"
           "race:pa_memblock_*\n"
           "race:pa_mempool_*\n"
           "race:pa_memimport_*\n"
           "race:pa_memexport_*\n"
           "race:pa_shm_*\n"
           "race:pa_tls_*\n";
}
#endif
