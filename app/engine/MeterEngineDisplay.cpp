// Per-channel display settings and channel-window layouts. The main input's settings are a
// group of engine settings, each stored under its own key; an extra channel's are its
// ChannelConfig's display record, or none while it follows the main input. Main thread only.

#include "engine/MeterEngine.h"
#include "engine/settings/PersistenceCoding.h"

#include "sonacore/DSP/OctaveBands.h"

namespace tonvista {

using Key = Persistence::Key;

ChannelDisplaySettings MeterEngine::display(const QUuid& id) const
{
    if (id != UUID::main) {
        for (const ChannelConfig& config : extraChannels_) {
            if (config.id == id) {
                if (config.display)
                    return *config.display;
                break; // follows the main input
            }
        }
    }
    ChannelDisplaySettings settings;
    settings.showsDBFS = splReadoutShowsDBFS_;
    settings.viewMode = viewMode_;
    settings.octaveFraction = octaveFraction_;
    settings.octaveNormalized = octaveNormalizedSpectrumDisplay_;
    settings.showsPeakHold = showPeakHold_;
    settings.peakHoldColor = rtaPeakColor_;
    settings.ringOutSensitivity = ringOutSensitivity_;
    settings.targetCurveName = selectedTargetCurveName_;
    settings.targetCurveReferenceDB = targetCurveReferenceDB_;
    settings.targetCurveReferenceDBFS = targetCurveReferenceDBFS_;
    settings.metricMode = metricMode_;
    settings.splWeighting = splWeighting_;
    settings.splTimeWeighting = splTimeWeighting_;
    settings.peakWeighting = peakWeighting_;
    return settings;
}

void MeterEngine::updateDisplay(const QUuid& id, const std::function<void(ChannelDisplaySettings&)>& edit)
{
    const ChannelDisplaySettings old = display(id);
    ChannelDisplaySettings updated = old;
    edit(updated);
    if (updated == old)
        return; // nothing stored, reset or announced

    if (id != UUID::main) {
        auto channels = extraChannels_;
        const auto it = std::find_if(channels.begin(), channels.end(), [&id](const ChannelConfig& c) { return c.id == id; });
        if (it != channels.end()) {
            it->display = updated; // a following channel owns its record from now on
            setExtraChannels(std::move(channels));
        }
        if (updated.octaveFraction != old.octaveFraction)
            resetBandLevels({id});
        if (updated.metricDiffers(old)) {
            if (auto holder = meterChannels_.find(id); holder != meterChannels_.end() && holder->second)
                resetMinMax(*holder->second);
        }
        return;
    }

    // The main input. Channels that follow it keep what they showed until now when the
    // measured quantity changes.
    if (updated.metricDiffers(old))
        pinChannelsFollowingMain(old);
    // Each changed field through its own setter, in field order: each is stored under its own
    // key and has its setter's further effect.
    if (updated.showsDBFS != old.showsDBFS)
        setSplReadoutShowsDBFS(updated.showsDBFS);
    if (updated.viewMode != old.viewMode)
        setViewMode(updated.viewMode);
    if (updated.octaveFraction != old.octaveFraction)
        setOctaveFraction(updated.octaveFraction);
    if (updated.octaveNormalized != old.octaveNormalized)
        setOctaveNormalizedSpectrumDisplay(updated.octaveNormalized);
    if (updated.showsPeakHold != old.showsPeakHold)
        setShowPeakHold(updated.showsPeakHold);
    if (updated.peakHoldColor != old.peakHoldColor)
        setRtaPeakColor(updated.peakHoldColor);
    if (updated.ringOutSensitivity != old.ringOutSensitivity)
        setRingOutSensitivity(updated.ringOutSensitivity);
    if (updated.targetCurveName != old.targetCurveName)
        setSelectedTargetCurveName(updated.targetCurveName);
    if (updated.targetCurveReferenceDB != old.targetCurveReferenceDB)
        setTargetCurveReferenceDB(updated.targetCurveReferenceDB);
    if (updated.targetCurveReferenceDBFS != old.targetCurveReferenceDBFS)
        setTargetCurveReferenceDBFS(updated.targetCurveReferenceDBFS);
    if (updated.metricMode != old.metricMode)
        setMetricMode(updated.metricMode);
    if (updated.splWeighting != old.splWeighting)
        setSplWeighting(updated.splWeighting);
    if (updated.splTimeWeighting != old.splTimeWeighting)
        setSplTimeWeighting(updated.splTimeWeighting);
    if (updated.peakWeighting != old.peakWeighting)
        setPeakWeighting(updated.peakWeighting);
}

void MeterEngine::pinChannelsFollowingMain(const ChannelDisplaySettings& settings)
{
    const bool anyFollows = std::any_of(extraChannels_.begin(), extraChannels_.end(),
                                        [](const ChannelConfig& c) { return !c.display; });
    if (!anyFollows)
        return;
    auto channels = extraChannels_;
    for (ChannelConfig& config : channels) {
        if (!config.display)
            config.display = settings; // disabled channels too
    }
    setExtraChannels(std::move(channels));
}

const std::vector<sonacore::OctaveBand>& MeterEngine::bandsForFraction(sonacore::OctaveFraction fraction)
{
    auto it = bandCache_.find(fraction);
    if (it == bandCache_.end())
        it = bandCache_.emplace(fraction, sonacore::OctaveBands::standardBands(fraction, 20.0, 20000.0)).first;
    return it->second;
}

const std::vector<sonacore::OctaveBand>& MeterEngine::bands(const QUuid& id)
{
    return bandsForFraction(display(id).octaveFraction);
}

ChannelWindowLayout MeterEngine::windowLayout(const QUuid& id) const
{
    const auto it = channelWindowLayouts_.find(id);
    return it != channelWindowLayouts_.end() ? it->second : ChannelWindowLayout();
}

void MeterEngine::resetWindowLayout(const QUuid& id)
{
    announce();
    channelWindowLayouts_.erase(id);
    storeChannelWindowLayouts();
}

void MeterEngine::storeChannelWindowLayouts()
{
    store_->save(Key::channelWindowLayouts, channelWindowLayouts_);
}

} // namespace tonvista
