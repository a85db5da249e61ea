#include "sonacore/AudioIO/DeviceListObservation.h"

#include "PulseServer.h"

#include <pulse/rtclock.h>

#include <optional>
#include <string>
#include <utility>

namespace sonacore {

namespace {

// How long the events of one change are gathered before the list is compared.
constexpr pa_usec_t gatherUsec = 50 * PA_USEC_PER_MSEC;
// How long after an unchanged comparison the list is compared once more.
constexpr pa_usec_t recheckUsec = 500 * PA_USEC_PER_MSEC;

void appendField(std::string& to, const char* text)
{
    to += text ? text : "";
    to += '\x1f';
}

} // namespace

// Listens on its own connection and threaded main loop; the loop thread compares the list
// and posts the handler.
struct DeviceListObservation::Impl {
    // What the list looked like at the last comparison: the default input and output, then
    // each source's index, name, description, channels and the output it monitors.
    std::optional<std::string> last;
    std::string reading;
    // The connection was lost since the last comparison: the next one tells, whatever it finds.
    bool reconnected = false;
    // A comparison after events that found no change is made once more a moment later: a
    // server may announce a change before its lists show it.
    bool checkAgain = false;
    // A device came or went, or the server changed (another default), since the last
    // comparison: the owner is told even when the list compares equal (a device that came and
    // went within one gathering may have been read by the owner in between), and told once
    // more a moment later (the owner reads on a connection of its own, whose answer may lag
    // behind this one's). Only changes of a device's state or volume are told by the
    // comparison alone.
    bool cameOrWent = false;
    bool tellAgain = false;
    pa_usec_t tellAgainAt = 0; // on the server's real-time clock

    // Last: destroyed first, so that no callback runs on the members above once they go.
    detail::ServerListener listener;

    Impl(std::function<void()> handler, MainThreadPoster poster) : listener(std::move(handler), std::move(poster)) { }

    static void onState(pa_context* c, void* userdata)
    {
        auto& impl = *static_cast<Impl*>(userdata);
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            impl.reconnected = true;
            return;
        }
        if (state != PA_CONTEXT_READY)
            return;
        pa_context_set_subscribe_callback(c, onEvent, &impl);
        const auto mask = static_cast<pa_subscription_mask_t>(
            PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr))
            pa_operation_unref(op);
        impl.read(&impl);
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* userdata)
    {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SINK
            || facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            auto& impl = *static_cast<Impl*>(userdata);
            if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE
                || facility == PA_SUBSCRIPTION_EVENT_SERVER)
                impl.cameOrWent = true;
            impl.checkAgain = true;
            impl.listener.defer(gatherUsec, &Impl::read, &impl);
        }
    }

    static void read(void* userdata)
    {
        auto& impl = *static_cast<Impl*>(userdata);
        pa_context* c = impl.listener.context();
        if (!c || pa_context_get_state(c) != PA_CONTEXT_READY)
            return;
        auto onServer = [](pa_context* c, const pa_server_info* info, void* userdata) {
            auto& impl = *static_cast<Impl*>(userdata);
            impl.reading.clear();
            appendField(impl.reading, info ? info->default_source_name : nullptr);
            appendField(impl.reading, info ? info->default_sink_name : nullptr);
            if (pa_operation* op = pa_context_get_source_info_list(c, onSource, &impl))
                pa_operation_unref(op);
        };
        if (pa_operation* op = pa_context_get_server_info(c, onServer, &impl))
            pa_operation_unref(op);
    }

    static void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        auto& impl = *static_cast<Impl*>(userdata);
        if (eol < 0)
            return; // the connection went: the next one compares
        if (eol == 0 && info) {
            impl.reading += std::to_string(info->index) + '\x1f';
            appendField(impl.reading, info->name);
            appendField(impl.reading, info->description);
            impl.reading += std::to_string(info->sample_spec.channels) + '\x1f';
            appendField(impl.reading, info->monitor_of_sink_name);
            impl.reading += '\x1e';
            return;
        }
        impl.compare();
    }

    void compare()
    {
        // The first answer is told too: the list may have changed between the owner's own
        // reading and the listening's start (or the server was not there yet).
        // A reading for a gathering that was due sooner comes before the one told once more:
        // that one stays due at its own time.
        const pa_usec_t now = pa_rtclock_now();
        const bool settling = std::exchange(cameOrWent, false);
        const bool toldAgain = tellAgain && now >= tellAgainAt;
        const bool tells = !last || *last != reading || reconnected || settling || toldAgain;
        last = reading;
        reconnected = false;
        if (toldAgain)
            tellAgain = false;
        if (settling) {
            tellAgain = true;
            tellAgainAt = now + recheckUsec;
        }
        if (tells) {
            checkAgain = false;
            listener.tell();
        }
        if (tellAgain)
            listener.defer(tellAgainAt - now, &Impl::read, this);
        else if (std::exchange(checkAgain, false))
            listener.defer(recheckUsec, &Impl::read, this);
    }
};

DeviceListObservation::DeviceListObservation() = default;
DeviceListObservation::~DeviceListObservation() = default;

std::unique_ptr<DeviceListObservation> observeDeviceList(std::function<void()> handler, MainThreadPoster poster)
{
    auto observation = std::make_unique<DeviceListObservation>();
    auto impl = std::make_unique<DeviceListObservation::Impl>(std::move(handler), std::move(poster));
    if (impl->listener.listen("tonvista.devices", &DeviceListObservation::Impl::onState, impl.get()))
        observation->impl_ = std::move(impl);
    return observation;
}

} // namespace sonacore
