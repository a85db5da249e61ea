// The main input's calibration: restored and repaired at launch, kept in step with the
// device's input gain, stored on every change and handed to the running meters.

#include "engine/live/MeterChannel.h"
#include "engine/MeterEngine.h"
#include "engine/settings/PersistenceCoding.h"

#include <cmath>

namespace tonvista {

using Key = Persistence::Key;

const sonacore::CalibrationProfile& MeterEngine::uncalibrated()
{
    static const sonacore::CalibrationProfile profile("Uncalibrated", 94.0);
    return profile;
}

sonacore::CalibrationProfile MeterEngine::sanitizedCalibration(sonacore::CalibrationProfile profile)
{
    // Offsets beyond ±300 dB cannot come from a real calibration: a damaged store.
    if (profile.reference && !(std::isfinite(profile.reference->offsetDB) && std::abs(profile.reference->offsetDB) <= 300.0))
        profile.reference.reset();
    const double spl = profile.micCalFileReferenceSPL;
    if (!(std::isfinite(spl) && spl >= 0.0 && spl <= 200.0))
        profile.micCalFileReferenceSPL = 94.0;
    else if (spl == 0.0)
        profile.micCalFileReferenceSPL = 0.0; // -0 counts as 0
    return profile;
}

sonacore::CalibrationProfile MeterEngine::loadSanitizedCalibration(const Persistence& store)
{
    auto stored = store.load<sonacore::CalibrationProfile>(Key::calibration);
    return sanitizedCalibration(stored ? std::move(*stored) : sonacore::CalibrationProfile("Default", 94.0));
}

// After every assignment of the main input's calibration: the profile always carries the
// device's current input gain, so that a gain change after calibrating is compensated.
void MeterEngine::calibrationDidChange()
{
    if (calibration_.inputGain != currentInputGain_) {
        auto withGain = calibration_;
        withGain.inputGain = currentInputGain_;
        setCalibration(std::move(withGain)); // its own run applies and stores it
    }
    calibrationChanged();
    store_->save(Key::calibration, calibration_);
}

void MeterEngine::calibrationChanged()
{
    // Each processor's next analysis pass rebuilds its correction gains.
    ++calibrationGeneration_;
    // Running channels (and those stopped with their processor kept): their SPL metric
    // engines take the channel's calibration at once; digital channels measure uncalibrated.
    // A change of what a capturing channel measures (not a compensated gain change)
    // restarts its readings, so that none mixes the old scale and the new.
    for (const ChannelInfo& info : channelInfos()) {
        const auto it = meterChannels_.find(info.id);
        if (it == meterChannels_.end() || !it->second->processor())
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
