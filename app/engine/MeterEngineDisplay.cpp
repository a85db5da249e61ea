// Per-channel display settings and channel-window layouts. The main input's settings are a
// group of engine settings, each stored under its own key; an extra channel's are its
// ChannelConfig's display record, or none while it follows the main input. Main thread only.

#include "engine/MeterEngine.h"

#include "sonacore/DSP/OctaveBands.h"

namespace tonvista {

using Key = Persistence::Key;

ChannelDisplaySettings MeterEngine::display(const QUuid& id) const
{
    if (id != UUID::main) {
        for (const ChannelConfig& config : settings_->extraChannels()) {
            if (config.id == id) {
                if (config.display)
                    return *config.display;
                break; // follows the main input
            }
        }
    }
    ChannelDisplaySettings settings;
    settings.showsDBFS = settings_->splReadoutShowsDBFS();
    settings.viewMode = settings_->viewMode();
    settings.octaveFraction = settings_->octaveFraction();
    settings.octaveNormalized = settings_->octaveNormalizedSpectrumDisplay();
    settings.showsPeakHold = settings_->showPeakHold();
    settings.peakHoldColor = settings_->rtaPeakColor();
    settings.ringOutSensitivity = settings_->ringOutSensitivity();
    settings.targetCurveName = settings_->selectedTargetCurveName();
    settings.targetCurveReferenceDB = settings_->targetCurveReferenceDB();
    settings.targetCurveReferenceDBFS = settings_->targetCurveReferenceDBFS();
    settings.metricMode = settings_->metricMode();
    settings.splWeighting = settings_->splWeighting();
    settings.splTimeWeighting = settings_->splTimeWeighting();
    settings.peakWeighting = settings_->peakWeighting();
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
        auto channels = settings_->extraChannels();
        const auto it = std::find_if(channels.begin(), channels.end(), [&id](const ChannelConfig& c) { return c.id == id; });
        if (it != channels.end()) {
            it->display = updated; // a following channel owns its record from now on
            settings_->extraChannels.set(std::move(channels));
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
        settings_->splReadoutShowsDBFS.set(updated.showsDBFS);
    if (updated.viewMode != old.viewMode)
        settings_->viewMode.set(updated.viewMode);
    if (updated.octaveFraction != old.octaveFraction)
        settings_->octaveFraction.set(updated.octaveFraction);
    if (updated.octaveNormalized != old.octaveNormalized)
        settings_->octaveNormalizedSpectrumDisplay.set(updated.octaveNormalized);
    if (updated.showsPeakHold != old.showsPeakHold)
        settings_->showPeakHold.set(updated.showsPeakHold);
    if (updated.peakHoldColor != old.peakHoldColor)
        settings_->rtaPeakColor.set(updated.peakHoldColor);
    if (updated.ringOutSensitivity != old.ringOutSensitivity)
        settings_->ringOutSensitivity.set(updated.ringOutSensitivity);
    if (updated.targetCurveName != old.targetCurveName)
        settings_->selectedTargetCurveName.set(updated.targetCurveName);
    if (updated.targetCurveReferenceDB != old.targetCurveReferenceDB)
        settings_->targetCurveReferenceDB.set(updated.targetCurveReferenceDB);
    if (updated.targetCurveReferenceDBFS != old.targetCurveReferenceDBFS)
        settings_->targetCurveReferenceDBFS.set(updated.targetCurveReferenceDBFS);
    if (updated.metricMode != old.metricMode)
        settings_->metricMode.set(updated.metricMode);
    if (updated.splWeighting != old.splWeighting)
        settings_->splWeighting.set(updated.splWeighting);
    if (updated.splTimeWeighting != old.splTimeWeighting)
        settings_->splTimeWeighting.set(updated.splTimeWeighting);
    if (updated.peakWeighting != old.peakWeighting)
        settings_->peakWeighting.set(updated.peakWeighting);
}

void MeterEngine::pinChannelsFollowingMain(const ChannelDisplaySettings& settings)
{
    const bool anyFollows = std::any_of(settings_->extraChannels().begin(), settings_->extraChannels().end(),
                                        [](const ChannelConfig& c) { return !c.display; });
    if (!anyFollows)
        return;
    auto channels = settings_->extraChannels();
    for (ChannelConfig& config : channels) {
        if (!config.display)
            config.display = settings; // disabled channels too
    }
    settings_->extraChannels.set(std::move(channels));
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
    const auto it = settings_->channelWindowLayouts().find(id);
    return it != settings_->channelWindowLayouts().end() ? it->second : ChannelWindowLayout();
}

void MeterEngine::resetWindowLayout(const QUuid& id)
{
    auto layouts = settings_->channelWindowLayouts();
    layouts.erase(id);
    settings_->channelWindowLayouts.set(std::move(layouts));
}

} // namespace tonvista
