#pragma once
// The engine's long-lived holder of one channel: its live data (the same object for the
// channel's whole life, so views may keep it), its current processor, its level history and
// the timing of clip indication, input-meter hold and ring-alert hold. Main thread only;
// the processor it holds is shared with the capture and analysis threads.

#include "engine/live/LevelHistorySource.h"
#include "engine/live/LiveMeterData.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/Metrics/SPLHistoryRecorder.h"
#include "sonacore/Metrics/SPLMetric.h"

#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tonvista {

class ChannelProcessor;

class MeterChannel final {
public:
    // Times of the display pipeline's intervals (clip, input-meter and alert holds) come
    // from the monotonic clock.
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit MeterChannel(QUuid id);
    MeterChannel(const MeterChannel&) = delete;
    MeterChannel& operator=(const MeterChannel&) = delete;

    const QUuid& id() const { return id_; }
    // Views read the live data; the engine writes it through LiveMeterData::update().
    const LiveMeterData& live() const { return *live_; }
    LiveMeterData& live() { return *live_; }
    // The same object, for views that keep it.
    std::shared_ptr<const LiveMeterData> sharedLive() const { return live_; }

    // The 19 standard metrics with the Leq "user", buckets of 0.1 s, at most 144000 of them
    // (four hours before the first compaction), 3 s to settle; empty until the first start.
    const sonacore::SPLHistoryRecorder& levelHistory() const { return *levelHistory_; }
    sonacore::SPLHistoryRecorder& levelHistory() { return *levelHistory_; }

    // The calibrations the level history was recorded with (LevelHistorySource.h), the first
    // copied when the history started; empty before the first start.
    const std::vector<LevelHistoryCalibration>& levelHistoryCalibrations() const { return levelHistoryCalibrations_; }
    // When the level history started, on the monotonic clock: its elapsed times count from here.
    const std::optional<TimePoint>& levelHistoryStartTime() const { return levelHistoryStartTime_; }
    // A new, empty history from `startTime` (wall clock `startDate`), read with `calibration`
    // on the scale of meters that `scaleShiftDB` has moved since they were made.
    void startLevelHistory(TimePoint startTime, std::chrono::system_clock::time_point startDate,
        const sonacore::CalibrationProfile& calibration, double scaleShiftDB = 0.0);
    // From `elapsed` seconds of the session on, the readings are taken with `calibration` and
    // moved by `scaleShiftDB` from the session's first scale.
    void addLevelHistoryCalibration(
        double elapsed, const sonacore::CalibrationProfile& calibration, double scaleShiftDB)
    {
        levelHistoryCalibrations_.push_back({elapsed, calibration, scaleShiftDB});
    }

    // Seconds of the level history spent paused: the sum of the Pause→Resume intervals since
    // the history started (a pause that Stop ends adds nothing). Reports state it.
    double levelHistoryPausedSeconds() const { return levelHistoryPausedSeconds_; }
    void addLevelHistoryPause(double seconds) { levelHistoryPausedSeconds_ += seconds; }

    // Description of the source at the session's start, for level-history reports.
    const std::optional<std::string>& levelHistoryInputDescription() const { return levelHistoryInputDescription_; }
    void setLevelHistoryInputDescription(std::optional<std::string> v) { levelHistoryInputDescription_ = std::move(v); }
    // The restarts of the session on another input (LevelHistorySource.h), in time order;
    // emptied when the history starts.
    const std::vector<LevelHistoryInput>& levelHistoryInputChanges() const { return levelHistoryInputChanges_; }
    void addLevelHistoryInputChange(double elapsed, std::string description, bool back = false)
    {
        levelHistoryInputChanges_.push_back({elapsed, std::move(description), back});
    }

    // The other moments the level history marks (LevelHistorySource.h), in time order;
    // emptied when the history starts.
    const std::vector<LevelHistoryEvent>& levelHistoryEvents() const { return levelHistoryEvents_; }
    void addLevelHistoryEvent(LevelHistoryEvent event) { levelHistoryEvents_.push_back(event); }

    // The processor of the running (or last) measurement.
    const std::shared_ptr<ChannelProcessor>& processor() const { return processor_; }
    void setProcessor(std::shared_ptr<ChannelProcessor> p) { processor_ = std::move(p); }

    // Copied from the processor at start, Hz.
    double sampleRate() const { return sampleRate_; }
    void setSampleRate(double v) { sampleRate_ = v; }

    // The last tick whose peak reached full scale.
    const std::optional<TimePoint>& lastClipDate() const { return lastClipDate_; }
    void setLastClipDate(std::optional<TimePoint> v) { lastClipDate_ = v; }
    // A clip happened since the last reset of minimum and maximum.
    bool clippedSinceReset() const { return clippedSinceReset_; }
    void setClippedSinceReset(bool v) { clippedSinceReset_ = v; }
    // The last input-meter update (for its fall).
    const std::optional<TimePoint>& lastInputMeterUpdate() const { return lastInputMeterUpdate_; }
    void setLastInputMeterUpdate(std::optional<TimePoint> v) { lastInputMeterUpdate_ = v; }
    // The input meter's peaks were moved to a new compensated gain: a frame analysed before
    // (still of the old gain) does not update it.
    bool inputMeterMoved() const { return inputMeterMoved_; }
    void setInputMeterMoved(bool v) { inputMeterMoved_ = v; }
    // When the input-meter hold was last raised.
    const std::optional<TimePoint>& inputPeakHoldDate() const { return inputPeakHoldDate_; }
    void setInputPeakHoldDate(std::optional<TimePoint> v) { inputPeakHoldDate_ = v; }
    // When the held ring alert was last set.
    const std::optional<TimePoint>& heldRingAlertDate() const { return heldRingAlertDate_; }
    void setHeldRingAlertDate(std::optional<TimePoint> v) { heldRingAlertDate_ = v; }

    // The channel's capture source failed during the running measurement: until it is back
    // (or the next start) it publishes no reading and its level history records gaps.
    bool sourceLost() const { return sourceLost_; }
    void setSourceLost(bool v) { sourceLost_ = v; }

    // The channel's source has delivered nothing for longer than the no-signal limit: the
    // audio time of its last delivered sample (the run's start when it delivered none).
    // None while samples arrive. Its readings show no value and its level history records
    // gaps until samples come again.
    const std::optional<TimePoint>& withoutSignalSince() const { return withoutSignalSince_; }
    void setWithoutSignalSince(std::optional<TimePoint> v) { withoutSignalSince_ = v; }
    // When samples came again after the last time without signal: the detectors restart
    // there, so the minimum waits for them to settle from that moment too.
    const std::optional<TimePoint>& signalReturnedAt() const { return signalReturnedAt_; }
    void setSignalReturnedAt(std::optional<TimePoint> v) { signalReturnedAt_ = v; }

    // The meters' peak windows were emptied (a reset of minimum and maximum) and no reading
    // was published since: a Peak readout has nothing to show until samples come.
    bool peaksCleared() const { return peaksCleared_; }
    void setPeaksCleared(bool v) { peaksCleared_ = v; }
    // The metric whose reading the live data's current value holds (none before the first):
    // a readout switched while nothing is published is filled in again for its new metric.
    const std::optional<sonacore::SPLMetric>& shownMetric() const { return shownMetric_; }
    void setShownMetric(const sonacore::SPLMetric& v) { shownMetric_ = v; }

    // The name of the input the channel reads in the running (or last) measurement, for
    // the main window's notice of an input without signal.
    const std::string& inputName() const { return inputName_; }
    void setInputName(std::string v) { inputName_ = std::move(v); }

private:
    QUuid id_;
    std::shared_ptr<LiveMeterData> live_;
    std::unique_ptr<sonacore::SPLHistoryRecorder> levelHistory_;
    std::optional<std::string> levelHistoryInputDescription_;
    std::vector<LevelHistoryInput> levelHistoryInputChanges_;
    std::vector<LevelHistoryEvent> levelHistoryEvents_;
    std::vector<LevelHistoryCalibration> levelHistoryCalibrations_;
    std::optional<TimePoint> levelHistoryStartTime_;
    double levelHistoryPausedSeconds_ = 0.0;
    std::shared_ptr<ChannelProcessor> processor_;
    double sampleRate_ = 48000.0;
    std::optional<TimePoint> lastClipDate_;
    bool clippedSinceReset_ = false;
    std::optional<TimePoint> lastInputMeterUpdate_;
    bool inputMeterMoved_ = false;
    std::optional<TimePoint> inputPeakHoldDate_;
    std::optional<TimePoint> heldRingAlertDate_;
    bool sourceLost_ = false;
    std::optional<TimePoint> withoutSignalSince_;
    std::optional<TimePoint> signalReturnedAt_;
    std::optional<sonacore::SPLMetric> shownMetric_;
    bool peaksCleared_ = false;
    std::string inputName_;
};

} // namespace tonvista
