/*
 * Calls a handler when the name of the server's default source changes. Once the context is ready,
 * it subscribes to server events and asks for the current name; each server event asks again, and
 * compare() tells the listener when the answer differs from the last one.
 */
#include "sonacore/AudioIO/DefaultInputObservation.h"

#include "PulseServer.h"

#include <optional>
#include <string>

namespace sonacore {

// Listens on its own connection and threaded main loop; the loop thread posts the handler.
struct DefaultInputObservation::Impl {
    std::optional<std::string> last;
    // Set by the first answer and not cleared again, so if the context becomes ready once more,
    // the name is compared with the last one known.
    bool ready = false;
    // Last: destroyed first, so that no callback runs on the members above once they go.
    detail::ServerListener listener;

    Impl(std::function<void()> handler, MainThreadPoster poster) : listener(std::move(handler), std::move(poster)) { }

    static void onState(pa_context* c, void* userdata)
    {
        auto& impl = *static_cast<Impl*>(userdata);
        if (pa_context_get_state(c) != PA_CONTEXT_READY)
            return;
        pa_context_set_subscribe_callback(c, onEvent, &impl);
        if (pa_operation* op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
            pa_operation_unref(op);
        // Asked after subscribing, so that a change in between brings an event and another read
        // instead of being missed.
        impl.reread(c);
    }

    static void onEvent(pa_context* c, pa_subscription_event_type_t type, std::uint32_t, void* userdata)
    {
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
            static_cast<Impl*>(userdata)->reread(c);
    }

    void reread(pa_context* c)
    {
        auto onServer = [](pa_context*, const pa_server_info* info, void* userdata) {
            auto& impl = *static_cast<Impl*>(userdata);
            // No answer or no default counts as an absent name, so losing the default and getting
            // one back are both changes.
            impl.compare(info && info->default_source_name ? std::optional<std::string>(info->default_source_name)
                                                           : std::nullopt);
        };
        if (pa_operation* op = pa_context_get_server_info(c, onServer, this))
            pa_operation_unref(op);
    }

    void compare(const std::optional<std::string>& now)
    {
        // The first answer only sets what a change is measured from.
        const bool first = !ready;
        ready = true;
        if (first || now == last) {
            last = now;
            return;
        }
        last = now;
        listener.tell();
    }
};

DefaultInputObservation::DefaultInputObservation() = default;
DefaultInputObservation::~DefaultInputObservation() = default;

std::unique_ptr<DefaultInputObservation> observeDefaultInput(std::function<void()> handler, MainThreadPoster poster)
{
    auto observation = std::make_unique<DefaultInputObservation>();
    auto impl = std::make_unique<DefaultInputObservation::Impl>(std::move(handler), std::move(poster));
    // The callbacks keep the Impl's address, which stays valid when the unique_ptr moves. If
    // listening cannot start, the caller still gets an observation, but one without an Impl.
    if (impl->listener.listen("tonvista.default", &DefaultInputObservation::Impl::onState, impl.get()))
        observation->impl_ = std::move(impl);
    return observation;
}

} // namespace sonacore
