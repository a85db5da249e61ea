// What assigning a setting does besides holding the new value: storing it, and keeping the
// rest of the engine consistent. Each runs after the assignment, with the previous value
// where it needs one. Settings whose only effect is storing store from their setter.

#include "engine/live/MeterChannel.h"
#include "engine/MeterEngine.h"
#include "engine/settings/PersistenceCoding.h"

#include <QString>

#include <algorithm>

namespace tonvista {

using Key = Persistence::Key;

// ---- Main input source. Changing it while capturing does not reopen the device; it
// raises the restart flag.

void MeterEngine::selectedDeviceUIDDidChange(const std::optional<std::string>& old)
{
    store_->saveString(Key::deviceUID, selectedDeviceUID_);
    refreshInputVolume();
    if (selectedChannelIndex_ >= channelCount(selectedDeviceUID_))
        setSelectedChannelIndex(0);
    if (selectedDeviceUID_ == old)
        return;
    setMainInputIsDigital(isLikelyDigitalSource(selectedDeviceUID_));
    if (selectedDeviceUID_ == systemOutputUID) {
        setSelectedChannelIndex(0);
        setMainInputRightChannelIndex(1);
        setMainInputIsStereo(true);
    } else if (mainInputRightChannelIndex_ >= channelCount(selectedDeviceUID_)) {
        setMainInputIsStereo(false); // the right index itself stays
    }
    if (isRunning_)
        setChannelSourcesChangedWhileRunning(true);
}

void MeterEngine::selectedChannelIndexDidChange(int old)
{
    store_->save(Key::channelIndex, selectedChannelIndex_);
    if (selectedChannelIndex_ == old)
        return;
    if (isRunning_)
        setChannelSourcesChangedWhileRunning(true);
    refreshInputVolume();
}

void MeterEngine::mainInputIsStereoDidChange(bool old)
{
    store_->save(Key::mainInputIsStereo, mainInputIsStereo_);
    if (mainInputIsStereo_ == old)
        return;
    if (isRunning_)
        setChannelSourcesChangedWhileRunning(true);
    refreshInputVolume();
}

void MeterEngine::mainInputRightChannelIndexDidChange(int old)
{
    store_->save(Key::mainInputRightChannelIndex, mainInputRightChannelIndex_);
    if (mainInputRightChannelIndex_ == old)
        return;
    if (isRunning_ && mainInputIsStereo_)
        setChannelSourcesChangedWhileRunning(true);
    refreshInputVolume();
}

// An unchanged value writes nothing and triggers nothing.
void MeterEngine::mainInputIsDigitalDidChange(bool old)
{
    if (mainInputIsDigital_ == old)
        return;
    store_->save(Key::mainInputIsDigital, mainInputIsDigital_);
    calibrationChanged();
}

void MeterEngine::mainInputMeasuresLoudnessDidChange(bool old)
{
    if (mainInputMeasuresLoudness_ == old)
        return;
    store_->save(Key::mainInputMeasuresLoudness, mainInputMeasuresLoudness_);
    loudnessChannelsChanged();
}

// ---- Loudness

void MeterEngine::loudnessReadoutDidChange()
{
    store_->save(Key::loudnessReadout, loudnessReadout_);
    resetMinMax(); // the readout's quantity changed
}

// ---- Main input's RTA display

void MeterEngine::octaveFractionDidChange()
{
    resetBandLevels({UUID::main});
    store_->save(Key::octaveFraction, octaveFraction_);
}

void MeterEngine::octaveNormalizedSpectrumDisplayDidChange()
{
    store_->save(Key::octaveNormalizedSpectrumDisplay, octaveNormalizedSpectrumDisplay_);
    ++smoothingGeneration_; // smoothed spectra of the old kind must not blend into the new
}

void MeterEngine::rtaTimeWeightingDidChange()
{
    store_->save(Key::rtaTimeWeighting, rtaTimeWeighting_);
    ++smoothingGeneration_;
}

// ---- Main input's SPL metric: the readout measures something else now, so its minimum
// and maximum start again (also on channels that follow the main input's settings).

void MeterEngine::metricDidChange(Key)
{
    resetMinMaxFollowingMain();
}

// ---- Module placements: at least one module stays in the main window.

void MeterEngine::placementDidChange(Key key)
{
    if (isApplyingLayoutPreset_)
        return;
    if (!anyModuleInMainWindow()) {
        // Puts the module back; the inner run of this observer stores it.
        switch (key) {
        case Key::rtaPlacement:
            setRtaPlacement(ModulePlacement::mainWindow);
            return;
        case Key::spectrogramPlacement:
            setSpectrogramPlacement(ModulePlacement::mainWindow);
            return;
        case Key::levelHistoryPlacement:
            setLevelHistoryPlacement(ModulePlacement::mainWindow);
            return;
        default:
            setSplMeterPlacement(ModulePlacement::mainWindow);
            return;
        }
    }
    switch (key) {
    case Key::rtaPlacement:
        store_->save(key, rtaPlacement_);
        break;
    case Key::spectrogramPlacement:
        store_->save(key, spectrogramPlacement_);
        break;
    case Key::levelHistoryPlacement:
        store_->save(key, levelHistoryPlacement_);
        break;
    default:
        store_->save(Key::splMeterPlacement, splMeterPlacement_);
        break;
    }
}

// ---- Ring-out

void MeterEngine::ringOutEnabledDidChange()
{
    store_->save(Key::ringOutEnabled, ringOutEnabled_);
    if (!ringOutEnabled_ && mainChannel_)
        clearRingAlerts(*mainChannel_); // no alert stays on screen
}

// ---- Leq: the engine-wide user Leq, applied to every capturing channel at once.

void MeterEngine::configureLeq(sonacore::Weighting weighting, double integrationSeconds)
{
    setLeqWeighting(weighting);
    setLeqIntegrationSeconds(integrationSeconds);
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
    auto presets = spectrogramColorPresets_;
    const auto it = std::find_if(presets.begin(), presets.end(),
                                 [&trimmed](const SpectrogramColorPreset& p) { return p.name == trimmed; });
    SpectrogramColorPreset preset{trimmed, spectrogramColorStops_};
    if (it != presets.end())
        *it = std::move(preset); // keeps its place in the list
    else
        presets.push_back(std::move(preset));
    setSpectrogramColorPresets(std::move(presets)); // stores "spectrogramColorPresets"
}

void MeterEngine::deleteSpectrogramColorPreset(const SpectrogramColorPreset& preset)
{
    auto presets = spectrogramColorPresets_;
    std::erase_if(presets, [&preset](const SpectrogramColorPreset& p) { return p.name == preset.name; });
    setSpectrogramColorPresets(std::move(presets)); // stored also when nothing was removed
}

} // namespace tonvista
