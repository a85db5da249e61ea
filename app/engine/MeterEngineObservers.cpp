// What assigning a setting does besides holding the new value: storing it, and keeping the
// rest of the engine consistent. Each runs after the assignment, with the previous value
// where it needs one. Settings whose only effect is storing store from their setter.

#include "engine/MeterEngine.h"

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

} // namespace tonvista
