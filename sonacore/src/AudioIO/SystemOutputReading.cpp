#include "sonacore/AudioIO/SystemOutputReading.h"

#include "PulseServer.h"

namespace sonacore {

namespace detail {

// What the capture (PulseCapture's compensation) can and cannot undo of this sink's state.
SystemOutputReading readingOf(const pa_sink_info& info)
{
    SystemOutputReading reading;
    reading.mutedInSoftware = info.mute && !(info.flags & PA_SINK_HW_MUTE_CTRL);
    if (reading.mutedInSoftware)
        return reading;
    const bool valid = pa_cvolume_valid(&info.volume) != 0;
    if (valid && pa_cvolume_channels_equal_to(&info.volume, PA_VOLUME_NORM))
        return reading; // nothing to divide out
    // The capture divides a software volume out of the monitor only for a sink without
    // hardware volume, not muted, whose volume maps onto a stereo pair and is above 0 %.
    bool dividable = valid && !(info.flags & PA_SINK_HW_VOLUME_CTRL) && !info.mute
        && pa_channel_map_valid(&info.channel_map) && info.volume.channels == info.channel_map.channels;
    if (dividable) {
        pa_channel_map stereo;
        pa_channel_map_init_stereo(&stereo);
        pa_cvolume volume = info.volume;
        dividable = pa_cvolume_remap(&volume, &info.channel_map, &stereo) && volume.channels == 2
            && pa_sw_volume_to_linear(volume.values[0]) > 0.0 && pa_sw_volume_to_linear(volume.values[1]) > 0.0;
    }
    reading.volumeNotDividedOut = !dividable;
    return reading;
}

} // namespace detail

std::optional<SystemOutputReading> systemOutputReading()
{
    detail::PulseQuery query;
    const auto sink = query.defaultSinkName();
    if (!sink)
        return std::nullopt;
    return query.sinkReading(*sink);
}

// Listens on its own connection and threaded main loop; the loop thread posts the handler.
struct SystemOutputObservation::Impl {
    std::optional<SystemOutputReading> last;
    bool ready = false;
    // Last: destroyed first, so that no callback runs on the members above once they go.
    detail::ServerListener listener;

    Impl(std::function<void()> handler, MainThreadPoster poster) : listener(std::move(handler), std::move(poster)) { }

    static void onState(pa_context* c, void* userdata)
    {
        auto& impl = *static_cast<Impl*>(userdata);
        if (pa_context_get_state(c) == PA_CONTEXT_READY) {
            pa_context_set_subscribe_callback(c, onEvent, &impl);
            if (pa_operation* op = pa_context_subscribe(c,
                    static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
                    nullptr, nullptr))
                pa_operation_unref(op);
            impl.reread(c);
        }
    }

    static void onEvent(pa_context* c, pa_subscription_event_type_t type, std::uint32_t, void* userdata)
    {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SERVER)
            static_cast<Impl*>(userdata)->reread(c);
    }

    void reread(pa_context* c)
    {
        auto onServer = [](pa_context* c, const pa_server_info* info, void* userdata) {
            auto& impl = *static_cast<Impl*>(userdata);
            if (!info || !info->default_sink_name || !*info->default_sink_name) {
                impl.compare(std::nullopt);
                return;
            }
            auto onSink = [](pa_context*, const pa_sink_info* sink, int eol, void* userdata) {
                auto& impl = *static_cast<Impl*>(userdata);
                if (eol < 0)
                    impl.compare(std::nullopt);
                else if (eol == 0 && sink)
                    impl.compare(detail::readingOf(*sink));
            };
            if (pa_operation* op = pa_context_get_sink_info_by_name(c, info->default_sink_name, onSink, &impl))
                pa_operation_unref(op);
        };
        if (pa_operation* op = pa_context_get_server_info(c, onServer, this))
            pa_operation_unref(op);
    }

    void compare(const std::optional<SystemOutputReading>& now)
    {
        // The first answer is told too: it may differ from what the owner read before
        // listening began.
        if (ready && now == last)
            return;
        ready = true;
        last = now;
        listener.tell();
    }
};

SystemOutputObservation::SystemOutputObservation() = default;
SystemOutputObservation::~SystemOutputObservation() = default;

std::unique_ptr<SystemOutputObservation> observeSystemOutputReading(
    std::function<void()> handler, MainThreadPoster poster)
{
    auto observation = std::make_unique<SystemOutputObservation>();
    auto impl = std::make_unique<SystemOutputObservation::Impl>(std::move(handler), std::move(poster));
    if (impl->listener.listen("tonvista.output", &SystemOutputObservation::Impl::onState, impl.get()))
        observation->impl_ = std::move(impl);
    return observation;
}

} // namespace sonacore
