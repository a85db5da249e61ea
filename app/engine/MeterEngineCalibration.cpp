// The main input's calibration: kept in step with the device's input gain and handed to the
// running meters.

#include "engine/live/MeterChannel.h"
#include "engine/MeterEngine.h"
#include "engine/settings/PersistenceCoding.h"


namespace tonvista {

using Key = Persistence::Key;

// After every assignment of the main input's calibration: the profile always carries the
// device's current input gain, so that a gain change after calibrating is compensated.
void MeterEngine::calibrationDidChange()
{
    if (settings_->calibration().inputGain != gains_->currentInputGain()) {
        auto withGain = settings_->calibration();
        withGain.inputGain = gains_->currentInputGain();
        settings_->calibration.set(std::move(withGain)); // its own run applies and stores it
    }
    calibrationChanged();
}

void MeterEngine::calibrationChanged()
{
    // Each processor's next analysis pass rebuilds its correction gains.
    ++calibrationGeneration_;
    // Running channels (and those stopped with their processor kept): their SPL metric
    // engines take the channel's calibration at once; digital channels measure uncalibrated.
    // A change of what a capturing channel measures (not a compensated gain change)
    // restarts its readings, so that none mixes the old scale and the new.
    for (const ChannelInfo& info : channels_->channelInfos()) {
        const auto it = channels_->meterChannels().find(info.id);
        if (it == channels_->meterChannels().end() || !it->second->processor())
            continue;
        const auto engines = it->second->processor()->metricEngines();
        const bool measuresOtherwise
            = isRunning_ && !engines.empty() && measuresDifferently(engines.front()->calibration(), info.calibration);
        for (const auto& engine : engines)
            engine->setCalibration(info.calibration);
        if (measuresOtherwise)
            restartCalibratedReadings(*it->second);
    }
}

} // namespace tonvista
