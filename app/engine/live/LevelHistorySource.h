#pragma once
// What a view reads of one channel's level history: the recorder, the calibrations it was
// recorded with and from when, when it started, the time it spent paused and the input it
// recorded. A read-only look at the engine's holder of the channel, which lives as long as
// the engine; the engine alone records, starts and pauses a history. Main thread only.
//
// A history lives from one Start to the next: a change of calibration while measuring
// keeps it, and so does a restart that applies a device or input change (inputChanges()).
// Its readings are kept on one scale, the one the session started with (the meters move
// every reading with a change of scale, and the history takes them back,
// SPLMetricEngine::startScaleValues), so that no history mixes two scales; the views show
// the whole session in the calibration in effect (scaleShiftDB()) and mark where it
// changed.

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/Metrics/SPLHistoryRecorder.h"

#include <QUuid>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tonvista {

class MeterChannel;

// One stretch of a level history under one calibration: from `elapsed` seconds of the
// session on, readings were taken with `calibration`, and the history keeps them
// `scaleShiftDB` lower than they were read (its readings' shift from the session's first
// scale).
struct LevelHistoryCalibration {
    double elapsed = 0.0;
    sonacore::CalibrationProfile calibration;
    double scaleShiftDB = 0.0;
};

// A restart of the session while measuring (a device or input change applied), or an input
// lost while measuring that is back (`back`): from `elapsed` seconds of the session on, the
// history holds the readings of `description` ("USB Mic, input 1"); the time from the stop
// or the loss to the new capture holds none.
struct LevelHistoryInput {
    double elapsed = 0.0;
    std::string description;
    bool back = false;
};

// A stretch of the session without readings because its input was lost: from `from` to `to`
// seconds of the session. `back`: the input came back at `to` (its mark in inputChanges());
// otherwise it is still lost at the end of the history (`to` is its duration). `description`
// names the input as its marks do.
struct LevelHistoryInputLoss {
    double from = 0.0;
    double to = 0.0;
    std::string description;
    bool back = true;
};

// A moment the history marks besides its inputs and calibrations: at `elapsed` seconds of
// the session, `kind` happened.
struct LevelHistoryEvent {
    enum class Kind {
        // "Reset Integration": the loudness meter's integrated loudness, range, true peak and
        // maxima count from here; the history and its levels go on with the whole session.
        loudnessReset,
    };
    double elapsed = 0.0;
    Kind kind = Kind::loudnessReset;
};

class LevelHistorySource final {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit LevelHistorySource(const MeterChannel& channel) : channel_(&channel) { }

    const QUuid& channelID() const;
    const sonacore::SPLHistoryRecorder& recorder() const;
    // The calibrations the history was recorded with, the first from 0 s and each later one
    // from the moment of a change of scale while measuring; empty before the first start.
    const std::vector<LevelHistoryCalibration>& calibrations() const;
    // dB to add to the history's readings to read them calibrated with `inEffect` (the
    // channel's calibration now): the last stretch's shift, moved by the change of scale
    // from its calibration to `inEffect` (none for a compensated gain change). 0 before the
    // first start.
    double scaleShiftDB(const sonacore::CalibrationProfile& inEffect) const;
    // On the monotonic clock: the history's elapsed times count from here.
    const std::optional<TimePoint>& startTime() const;
    // The sum of the Pause→Resume intervals since the history started, seconds.
    double pausedSeconds() const;
    // The source at the session's start ("USB Mic, input 1").
    const std::optional<std::string>& inputDescription() const;
    // The restarts of the session on another input and the returns of a lost input, in time
    // order; empty when it measured one input throughout.
    const std::vector<LevelHistoryInput>& inputChanges() const;
    // The times the input was lost, in time order: one before each return of a lost input
    // (none when no history point before it went without readings), and one at the end
    // while the channel's input is lost still. A loss begins where the
    // history's stretch without readings before its end begins (within one history point),
    // so a time without signal right before the loss counts as part of it.
    std::vector<LevelHistoryInputLoss> inputLosses() const;
    // The other moments the history marks, in time order.
    const std::vector<LevelHistoryEvent>& events() const;
    // When the loudness figures last started again within the session (a "Reset
    // Integration"); none when they cover the whole session.
    std::optional<double> lastLoudnessReset() const;

private:
    const MeterChannel* channel_;
};

} // namespace tonvista
