/*
 * Calls a handler when the volume of chosen elements of one source changes. observeInputVolume()
 * finds which elements the source has, then an Impl connects, subscribes and reads the volumes
 * once while the caller waits. From then on, change events on the loop thread ask for the source
 * again, and compare() posts the handler when a volume differs.
 */
#include "sonacore/AudioIO/InputVolumeObservation.h"

#include "sonacore/AudioIO/PulseInputEngine.h"

#include "PulseServer.h"

#include <algorithm>

namespace sonacore {

namespace {

// How long setting up the listening waits for the server.
constexpr pa_usec_t setupTimeoutUsec = 5 * PA_USEC_PER_SEC;

} // namespace

// Listens on its own connection and main loop; the loop thread posts the handler.
struct InputVolumeObservation::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_time_event* timeout = nullptr;
    bool timedOut = false;

    std::uint32_t deviceID = PA_INVALID_INDEX;
    std::vector<std::uint32_t> elements;
    // The volumes of `elements` last seen; absent until the first answer.
    std::optional<std::vector<pa_volume_t>> last;

    // Posted calls hold this weakly: one still queued when the Impl is destroyed finds nothing to
    // lock and does nothing.
    std::shared_ptr<std::function<void()>> handler;
    MainThreadPoster poster;

    ~Impl()
    {
        if (!loop)
            return;
        pa_threaded_mainloop_stop(loop); // joins: nothing is posted after this
        if (timeout)
            pa_threaded_mainloop_get_api(loop)->time_free(timeout);
        // The context works through the loop's API, so it is released before the loop is freed.
        detail::releaseClientContext(context);
        pa_threaded_mainloop_free(loop);
    }

    static void onState(pa_context*, void* userdata)
    {
        // Only wakes waitFor(), which reads the context's state itself.
        pa_threaded_mainloop_signal(static_cast<Impl*>(userdata)->loop, 0);
    }

    static void onSubscribed(pa_context*, int, void* userdata)
    {
        pa_threaded_mainloop_signal(static_cast<Impl*>(userdata)->loop, 0);
    }

    static void onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
    {
        auto& impl = *static_cast<Impl*>(userdata);
        impl.timedOut = true;
        pa_threaded_mainloop_signal(impl.loop, 0);
    }

    static void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        auto& impl = *static_cast<Impl*>(userdata);
        if (eol == 0 && info && info->index == impl.deviceID)
            impl.compare(info->volume);
        // Runs for the entry and again at the end of the list; the extra wake-up is harmless
        // because waitFor() tests its condition again.
        pa_threaded_mainloop_signal(impl.loop, 0);
    }

    static void onEvent(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index, void* userdata)
    {
        auto& impl = *static_cast<Impl*>(userdata);
        // A source also reports state changes (a stream started, the source went idle):
        // the handler runs only when an observed element's volume differs.
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE
            || (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE || index != impl.deviceID)
            return;
        // The event carries no volume, so the source is read again and the answer reaches
        // compare() through onSource().
        if (pa_operation* op = pa_context_get_source_info_by_index(c, index, onSource, &impl))
            pa_operation_unref(op);
    }

    void compare(const pa_cvolume& volume)
    {
        std::vector<pa_volume_t> now;
        now.reserve(elements.size());
        for (std::uint32_t element : elements)
            now.push_back(detail::elementVolume(volume, element).value_or(PA_VOLUME_INVALID));
        const bool first = !last;
        // With two elements, going from {65536, 65536} to {65536, 32768} passes this test; an
        // event that leaves both as they were stops here.
        if (!first && *last == now)
            return;
        last = std::move(now);
        // The first answer is the one listen() asks for, and it only sets what later ones are
        // compared with.
        if (first || !poster)
            return;
        std::weak_ptr<std::function<void()>> weak = handler;
        poster([weak] {
            if (auto h = weak.lock(); h && *h)
                (*h)();
        });
    }

    // Waits (locked) for `done`; false when the connection failed or time ran out.
    template <class Done>
    bool waitFor(Done done)
    {
        // The condition is tested before the failure checks, so a result that has arrived counts
        // even if time has just run out. The wait releases the loop's lock, which lets the
        // callbacks run.
        while (!done()) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) || timedOut)
                return false;
            pa_threaded_mainloop_wait(loop);
        }
        return true;
    }

    // Takes over the reference to op and waits for it to finish. True means that it ended, not
    // that it found anything, which is why listen() also checks `last`.
    bool run(pa_operation* op)
    {
        if (!op)
            return false;
        const bool ok = waitFor([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        // After an abandoned wait, the operation is cancelled so that its callback does not run
        // later.
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_operation_cancel(op);
        pa_operation_unref(op);
        return ok;
    }

    // Connects, subscribes to source events and reads the volumes once.
    bool listen()
    {
        loop = pa_threaded_mainloop_new();
        if (!loop)
            return false;
        pa_threaded_mainloop_set_name(loop, "tonvista.volume");
        context = detail::newClientContext(pa_threaded_mainloop_get_api(loop));
        if (!context)
            return false;
        // Both callbacks are set before the loop thread starts, so no state change goes unseen and
        // no lock is needed yet.
        pa_context_set_state_callback(context, onState, this);
        pa_context_set_subscribe_callback(context, onEvent, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        if (pa_threaded_mainloop_start(loop) < 0)
            return false;
        pa_threaded_mainloop_lock(loop);
        // One timer covers connecting, subscribing and reading together, not five seconds for
        // each.
        timeout = pa_context_rttime_new(context, pa_rtclock_now() + setupTimeoutUsec, onTimeout, this);
        // Subscribing comes before reading, so a change between the two still brings an event. If
        // no entry for the source arrives, `last` stays absent and the setup fails.
        const bool ok = waitFor([this] { return pa_context_get_state(context) == PA_CONTEXT_READY; })
            && run(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, onSubscribed, this))
            && run(pa_context_get_source_info_by_index(context, deviceID, onSource, this)) && last.has_value();
        if (timeout) {
            pa_threaded_mainloop_get_api(loop)->time_free(timeout);
            // Cleared so that the destructor does not free the timer a second time.
            timeout = nullptr;
        }
        pa_threaded_mainloop_unlock(loop);
        return ok;
    }
};

InputVolumeObservation::InputVolumeObservation(std::uint32_t deviceID) : deviceID_(deviceID) { }

InputVolumeObservation::~InputVolumeObservation() = default;

std::unique_ptr<InputVolumeObservation> PulseInputEngine::observeInputVolume(
    std::uint32_t deviceID, const std::vector<int>& channels, std::function<void()> handler, MainThreadPoster poster)
{
    auto observation = std::make_unique<InputVolumeObservation>(deviceID);

    std::vector<std::uint32_t> elements = detail::elementsOf(channels);
    // Element 0 is tried ahead of the channels' own elements, whichever channels were asked for.
    elements.insert(elements.begin(), 0);

    std::optional<detail::SourceSnapshot> source;
    {
        detail::PulseQuery query;
        source = query.source(deviceID);
    }
    if (!source)
        return observation;
    // Keeps the elements that have a volume: if only 0 and 2 of {0, 1, 2} do, {0, 2} is observed.
    std::erase_if(elements, [&](std::uint32_t e) { return !detail::elementVolume(source->volume, e); });
    if (elements.empty())
        return observation;

    auto impl = std::make_unique<InputVolumeObservation::Impl>();
    impl->deviceID = deviceID;
    // Copied, because the list is moved into the observation once listening has succeeded.
    impl->elements = elements;
    impl->handler = std::make_shared<std::function<void()>>(std::move(handler));
    impl->poster = std::move(poster);
    if (!impl->listen())
        return observation; // impl's destructor closes what it opened
    // Set only now, so installed_ stays empty when nothing is being observed.
    observation->installed_ = std::move(elements);
    observation->impl_ = std::move(impl);
    return observation;
}

} // namespace sonacore
