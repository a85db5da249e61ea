// What assigning a setting does besides holding and storing the new value: keeping the rest
// of the engine consistent. Each runs after the assignment and its store, with the previous
// value where it needs one.

#include "engine/live/MeterChannel.h"
#include "engine/MeterEngine.h"

#include <QString>

#include <algorithm>

namespace tonvista {

using Key = Persistence::Key;

void MeterEngine::observeSettings()
{
    EngineSettings& s = *settings_;
    s.selectedDeviceUID.observe([this](const auto& old) { selectedDeviceUIDDidChange(old); });
    s.selectedChannelIndex.observe([this](int old) { selectedChannelIndexDidChange(old); });
    s.mainInputIsStereo.observe([this](bool old) { mainInputIsStereoDidChange(old); });
    s.mainInputRightChannelIndex.observe([this](int old) { mainInputRightChannelIndexDidChange(old); });
    s.mainInputIsDigital.observe([this](bool old) { mainInputIsDigitalDidChange(old); });
    s.mainInputMeasuresLoudness.observe([this](bool old) { mainInputMeasuresLoudnessDidChange(old); });
    s.calibration.observe([this](const auto&) { calibrationDidChange(); });
    s.extraChannels.observe([this](const auto& old) { extraChannelsChanged(old); });
    s.loudnessReadout.observe([this](auto) { resetMinMax(); }); // the readout's quantity changed
    s.octaveFraction.observe([this](auto) { resetBandLevels({UUID::main}); });
    // Smoothed spectra of the old kind must not blend into the new.
    s.octaveNormalizedSpectrumDisplay.observe([this](bool) { ++smoothingGeneration_; });
    s.rtaTimeWeighting.observe([this](auto) { ++smoothingGeneration_; });
    // The main input's SPL metric: the readout measures something else now, so its minimum
    // and maximum start again (also on channels that follow the main input's settings).
    for (Setting<sonacore::Weighting>* weighting : {&s.splWeighting, &s.peakWeighting})
        weighting->observe([this](auto) { resetMinMaxFollowingMain(); });
    s.metricMode.observe([this](auto) { resetMinMaxFollowingMain(); });
    s.splTimeWeighting.observe([this](auto) { resetMinMaxFollowingMain(); });
    for (Setting<ModulePlacement>* placement :
         {&s.splMeterPlacement, &s.rtaPlacement, &s.spectrogramPlacement, &s.levelHistoryPlacement})
        placement->observe([this, key = placement->key()](auto) { placementDidChange(key); });
    s.ringOutEnabled.observe([this](bool) { ringOutEnabledDidChange(); });
}

// ---- Main input source. Changing it while capturing does not reopen the device; it
// raises the restart flag.

void MeterEngine::selectedDeviceUIDDidChange(const std::optional<std::string>& old)
{
    refreshInputVolume();
    if (settings_->selectedChannelIndex() >= channelCount(settings_->selectedDeviceUID()))
        settings_->selectedChannelIndex.set(0);
    if (settings_->selectedDeviceUID() == old)
        return;
    settings_->mainInputIsDigital.set(isLikelyDigitalSource(settings_->selectedDeviceUID()));
    if (settings_->selectedDeviceUID() == systemOutputUID) {
        settings_->selectedChannelIndex.set(0);
        settings_->mainInputRightChannelIndex.set(1);
        settings_->mainInputIsStereo.set(true);
    } else if (settings_->mainInputRightChannelIndex() >= channelCount(settings_->selectedDeviceUID())) {
        settings_->mainInputIsStereo.set(false); // the right index itself stays
    }
    if (isRunning_)
        setChannelSourcesChangedWhileRunning(true);
}

void MeterEngine::selectedChannelIndexDidChange(int old)
{
    if (settings_->selectedChannelIndex() == old)
        return;
    if (isRunning_)
        setChannelSourcesChangedWhileRunning(true);
    refreshInputVolume();
}

void MeterEngine::mainInputIsStereoDidChange(bool old)
{
    if (settings_->mainInputIsStereo() == old)
        return;
    if (isRunning_)
        setChannelSourcesChangedWhileRunning(true);
    refreshInputVolume();
}

void MeterEngine::mainInputRightChannelIndexDidChange(int old)
{
    if (settings_->mainInputRightChannelIndex() == old)
        return;
    if (isRunning_ && settings_->mainInputIsStereo())
        setChannelSourcesChangedWhileRunning(true);
    refreshInputVolume();
}

// An unchanged value (not stored either) triggers nothing.
void MeterEngine::mainInputIsDigitalDidChange(bool old)
{
    if (settings_->mainInputIsDigital() == old)
        return;
    calibrationChanged();
}

void MeterEngine::mainInputMeasuresLoudnessDidChange(bool old)
{
    if (settings_->mainInputMeasuresLoudness() == old)
        return;
    loudnessChannelsChanged();
}

// ---- Module placements: at least one module stays in the main window.

void MeterEngine::placementDidChange(Key key)
{
    if (isApplyingLayoutPreset_)
        return;
    if (!anyModuleInMainWindow()) {
        // Puts the module back (stored by that assignment).
        switch (key) {
        case Key::rtaPlacement:
            settings_->rtaPlacement.set(ModulePlacement::mainWindow);
            return;
        case Key::spectrogramPlacement:
            settings_->spectrogramPlacement.set(ModulePlacement::mainWindow);
            return;
        case Key::levelHistoryPlacement:
            settings_->levelHistoryPlacement.set(ModulePlacement::mainWindow);
            return;
        default:
            settings_->splMeterPlacement.set(ModulePlacement::mainWindow);
            return;
        }
    }
}

// ---- Ring-out

void MeterEngine::ringOutEnabledDidChange()
{
    if (!settings_->ringOutEnabled() && mainChannel_)
        clearRingAlerts(*mainChannel_); // no alert stays on screen
}

// ---- Leq: the engine-wide user Leq, applied to every capturing channel at once.

void MeterEngine::configureLeq(sonacore::Weighting weighting, double integrationSeconds)
{
    settings_->leqWeighting.set(weighting);
    settings_->leqIntegrationSeconds.set(integrationSeconds);
    // Channels without a processor take the settings at their next start.
    for (const auto& [id, channel] : meterChannels_) {
        if (!channel || !channel->processor())
            continue;
        // Copied under the processor's lock; each engine guards itself, so the capture
        // thread may keep feeding it while its Leq restarts.
        for (const auto& engine : channel->processor()->metricEngines())
            engine->configureLeq("user", weighting, integrationSeconds);
    }
}

// ---- Spectrogram colour presets, identified by their exact (case-sensitive) names.

void MeterEngine::saveSpectrogramColorPreset(const std::string& name)
{
    const std::string trimmed = QString::fromStdString(name).trimmed().toStdString();
    if (trimmed.empty())
        return;
    auto presets = settings_->spectrogramColorPresets();
    const auto it = std::find_if(presets.begin(), presets.end(),
                                 [&trimmed](const SpectrogramColorPreset& p) { return p.name == trimmed; });
    SpectrogramColorPreset preset{trimmed, settings_->spectrogramColorStops()};
    if (it != presets.end())
        *it = std::move(preset); // keeps its place in the list
    else
        presets.push_back(std::move(preset));
    settings_->spectrogramColorPresets.set(std::move(presets)); // stores "spectrogramColorPresets"
}

void MeterEngine::deleteSpectrogramColorPreset(const SpectrogramColorPreset& preset)
{
    auto presets = settings_->spectrogramColorPresets();
    std::erase_if(presets, [&preset](const SpectrogramColorPreset& p) { return p.name == preset.name; });
    settings_->spectrogramColorPresets.set(std::move(presets)); // stored also when nothing was removed
}

} // namespace tonvista
