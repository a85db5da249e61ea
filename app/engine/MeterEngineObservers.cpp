// What assigning a setting does besides holding and storing the new value: keeping the rest
// of the engine consistent. Each runs after the assignment and its store, with the previous
// value where it needs one.

#include "engine/MeterEngine.h"
#include "engine/live/MeterChannel.h"
#include "engine/settings/PersistenceCoding.h"

#include <QString>

#include <algorithm>
#include <map>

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
    // The loudness channels' readout quantity changed; the others read what they read.
    s.loudnessReadout.observe([this](auto) { channels_->resetMinMaxOfLoudnessChannels(); });
    s.mainDisplay.observe([this](const auto& old) { mainDisplayDidChange(old); });
    // Smoothed spectra of the old kind must not blend into the new.
    s.rtaTimeWeighting.observe([this](auto) { measurement_->restartSmoothing(); });
    for (Setting<ModulePlacement>* placement :
        {&s.splMeterPlacement, &s.rtaPlacement, &s.spectrogramPlacement, &s.levelHistoryPlacement})
        placement->observe([this, key = placement->key()](auto) { placementDidChange(key); });
    s.ringOutEnabled.observe([this](bool) { ringOutEnabledDidChange(); });
}

// ---- Main input source. Changing it while capturing does not reopen the device; the
// restart notice stands until a restart, or a change back to the running source.

void MeterEngine::selectedDeviceUIDDidChange(const std::optional<std::string>& old)
{
    // Back on the device that the measurement reads: measured as it is measured there, set
    // first, so that the running channel takes no other calibration on the way.
    const std::optional<bool> runningDigital = settings_->selectedDeviceUID() == old
        ? std::nullopt
        : channels_->runningDigitalFlag(UUID::main, settings_->selectedDeviceUID());
    if (runningDigital)
        settings_->mainInputIsDigital.set(*runningDigital);
    gains_->refreshInputVolume();
    if (settings_->selectedChannelIndex() >= gains_->channelCount(settings_->selectedDeviceUID()))
        settings_->selectedChannelIndex.set(0);
    if (settings_->selectedDeviceUID() == old)
        return;
    if (!runningDigital)
        settings_->mainInputIsDigital.set(gains_->isLikelyDigitalSource(settings_->selectedDeviceUID()));
    if (settings_->selectedDeviceUID() == systemOutputUID) {
        settings_->selectedChannelIndex.set(0);
        settings_->mainInputRightChannelIndex.set(1);
        settings_->mainInputIsStereo.set(true);
    } else if (settings_->mainInputRightChannelIndex() >= gains_->channelCount(settings_->selectedDeviceUID())) {
        settings_->mainInputIsStereo.set(false); // the right index itself stays
    }
    followRestartNotice();
}

void MeterEngine::selectedChannelIndexDidChange(int old)
{
    if (settings_->selectedChannelIndex() == old)
        return;
    followRestartNotice();
    gains_->refreshInputVolume();
}

void MeterEngine::mainInputIsStereoDidChange(bool old)
{
    if (settings_->mainInputIsStereo() == old)
        return;
    followRestartNotice();
    gains_->refreshInputVolume();
}

void MeterEngine::mainInputRightChannelIndexDidChange(int old)
{
    if (settings_->mainInputRightChannelIndex() == old)
        return;
    followRestartNotice(); // the right input of a mono main input is no source
    gains_->refreshInputVolume();
}

// An unchanged value (not stored either) triggers nothing.
void MeterEngine::mainInputIsDigitalDidChange(bool old)
{
    if (settings_->mainInputIsDigital() == old)
        return;
    measurement_->calibrationChanged();
}

void MeterEngine::mainInputMeasuresLoudnessDidChange(bool old)
{
    if (settings_->mainInputMeasuresLoudness() == old)
        return;
    channels_->loudnessChannelsChanged({UUID::main});
}

// ---- The main input's calibration

// After every assignment of the main input's calibration: the profile always carries the
// device's current input gain, so that a gain change after calibrating is compensated.
void MeterEngine::calibrationDidChange()
{
    measurement_->calibrationChanged();
}

// ---- The main input's display

void MeterEngine::mainDisplayDidChange(const ChannelDisplaySettings& old)
{
    const ChannelDisplaySettings& now = settings_->mainDisplay();
    if (now.octaveFraction != old.octaveFraction)
        displays_->resetBandLevels({UUID::main});
    // Smoothed spectra of the old kind must not blend into the new.
    if (now.octaveNormalized != old.octaveNormalized)
        measurement_->restartSmoothing();
    // The SPL metric: the readout measures something else now, so its minimum and maximum
    // start again (also on channels that follow the main input's settings).
    if (now.metricDiffers(old))
        holders_->resetMinMaxFollowingMain();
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
    if (!settings_->ringOutEnabled() && holders_->mainChannel())
        holders_->clearRingAlerts(*holders_->mainChannel()); // no alert stays on screen
}

// ---- Leq: the engine-wide user Leq, applied to every capturing channel at once.

void MeterEngine::configureLeq(sonacore::Weighting weighting, double integrationSeconds)
{
    settings_->leqWeighting.set(weighting);
    settings_->leqIntegrationSeconds.set(integrationSeconds);
    measurement_->configureLeq(weighting, integrationSeconds);
}

// ---- Spectrogram colour presets, identified by their exact (case-sensitive) names.

void MeterEngine::saveSpectrogramColorPreset(const std::string& name)
{
    const std::string trimmed = QString::fromStdString(name).trimmed().toStdString();
    if (trimmed.empty())
        return;
    auto presets = settings_->spectrogramColorPresets();
    const auto it = std::find_if(
        presets.begin(), presets.end(), [&trimmed](const SpectrogramColorPreset& p) { return p.name == trimmed; });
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

// ---- Changes of the extra-channel list

void MeterEngine::extraChannelsChanged(const std::vector<ChannelConfig>& old)
{
    gains_->refreshDeviceGains();
    measurement_->calibrationChanged();

    // Adding, removing or reordering channels, or switching one's loudness, brings the
    // running loudness meters in line. Only a channel whose readout now measures another
    // quantity (its loudness switched) starts its minimum and maximum again: the others,
    // wherever they moved in the list, measure what they measured.
    std::map<QUuid, bool> loudnessBefore;
    for (const ChannelConfig& c : old)
        loudnessBefore.emplace(c.id, c.measuresLoudness);
    std::vector<QUuid> switched;
    bool listChanged = old.size() != settings_->extraChannels().size();
    for (std::size_t i = 0; i < settings_->extraChannels().size(); ++i) {
        const ChannelConfig& c = settings_->extraChannels()[i];
        listChanged = listChanged || i >= old.size() || old[i].id != c.id;
        const auto before = loudnessBefore.find(c.id);
        if (before != loudnessBefore.end() && before->second != c.measuresLoudness)
            switched.push_back(c.id);
    }
    if (listChanged || !switched.empty())
        channels_->loudnessChannelsChanged(switched);

    followRestartNotice();
}

// While measuring, the restart notice stands exactly while a restart would read other sources
// than the running ones: a change back to them takes it away.
void MeterEngine::followRestartNotice()
{
    if (!measurement_->isRunning())
        return;
    const bool differs = channels_->sourcesDifferFromRunning();
    if (differs != status_->channelSourcesChangedWhileRunning())
        status_->setChannelSourcesChangedWhileRunning(differs);
}

} // namespace tonvista
