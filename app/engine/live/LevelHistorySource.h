#pragma once
// What a view reads of one channel's level history: the recorder, the calibration it was
// recorded with (its unit, dBFS offset and grading follow from it), when it started, the time
// it spent paused and the input it recorded. A read-only look at the engine's holder of the
// channel, which lives as long as the engine; the engine alone records, starts and pauses a
// history. Main thread only.

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/Metrics/SPLHistoryRecorder.h"

#include <QUuid>

#include <chrono>
#include <optional>
#include <string>

namespace tonvista {

class MeterChannel;

class LevelHistorySource final {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit LevelHistorySource(const MeterChannel& channel) : channel_(&channel) { }

    const QUuid& channelID() const;
    const sonacore::SPLHistoryRecorder& recorder() const;
    // None before the history's first start.
    const std::optional<sonacore::CalibrationProfile>& calibration() const;
    // On the monotonic clock: the history's elapsed times count from here.
    const std::optional<TimePoint>& startTime() const;
    // The sum of the Pause→Resume intervals since the history started, seconds.
    double pausedSeconds() const;
    // The source at the last start ("USB Mic, input 1").
    const std::optional<std::string>& inputDescription() const;

private:
    const MeterChannel* channel_;
};

} // namespace tonvista
