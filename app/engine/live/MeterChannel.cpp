/*
 * Sets up a channel with an empty history, and on each start replaces the history together with
 * its marks, so none outlives its readings.
 */
#include "engine/live/MeterChannel.h"

namespace tonvista {

MeterChannel::MeterChannel(QUuid id)
    : id_(id)
    , live_(std::make_shared<LiveMeterData>())
    , levelHistory_(std::make_unique<sonacore::SPLHistoryRecorder>(
          sonacore::SPLHistoryRecorder::standardMetrics("user"), 0.1, 144000, 3.0))
{
}

void MeterChannel::startLevelHistory(TimePoint startTime, std::chrono::system_clock::time_point startDate,
    const sonacore::CalibrationProfile& calibration, double scaleShiftDB)
{
    levelHistory().reset(startDate);
    levelHistoryStartTime_ = startTime;
    // Leaves exactly one stretch, at 0 s, which LevelHistorySource::scaleShiftDB() then builds on.
    levelHistoryCalibrations_.assign(1, {0.0, calibration, scaleShiftDB});
    levelHistoryPausedSeconds_ = 0.0;
    levelHistoryInputChanges_.clear();
    levelHistoryEvents_.clear();
}

} // namespace tonvista
