#pragma once
// The measurement: start, stop, pause and resume of capture, the capture groups and the two
// serial queues, and the display pipeline (the 60 Hz tick, one analysis pass per tick on
// the analysis queue, and the publish step that writes each channel's frame and readings
// into its live data).
//
// A start groups the active channels by device and opens one capture source per device in
// parallel on the start queue, with one processor per channel; the main thread then installs
// what opened, begins the run and starts the display tick. A start carries a generation
// number: a start abandoned by stop() or superseded by a later one stops the sources it
// opened when its answer arrives, and installs nothing.
//
// A source lost while measuring does not end the run: its input is waited for
// (InputReconnection) through restarts until Stop, and when it opens again its channels go
// on with the session.
//
// Main thread only, but for the analysis pass itself. changed() comes after each change of
// the run state (running, starting, paused).

#include "engine/ChannelInfo.h"
#include "engine/MeasuredInputNames.h"

#include "sonacore/AudioIO/AudioInputDevice.h"
#include "sonacore/AudioIO/MicrophoneAuthorization.h"
#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/DSP/Weighting.h"
#include "sonacore/Metrics/LoudnessReadings.h"

#include <QObject>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QTimer;

namespace sonacore {
class LoudnessMeter;
class SPLMetricEngine;
struct SPLMetric;
} // namespace sonacore

namespace tonvista {

class CaptureGroup;
class ChannelDemands;
class ChannelDisplays;
class ChannelHolders;
class ChannelProcessor;
class ChannelRegistry;
class EngineSettings;
class InputDevices;
class InputGainTracker;
class MeterChannel;
class EngineStatus;
class InputReconnection;
class SerialQueue;
struct ChannelFrame;
struct LostInput;

class Measurement final : public QObject {
    Q_OBJECT

public:
    // The monotonic clock behind every interval of the display pipeline (tick batches,
    // clip, input-meter and ring-alert holds, level-history times). Tests and tools may
    // substitute their own; it is read on the main thread only.
    using Clock = std::chrono::steady_clock;
    using NowFunction = std::function<Clock::time_point()>;

    // A ring alert stays shown this long after it ends, seconds.
    static constexpr double ringAlertHoldSeconds = 3.0;

    // Reads the settings, channels, their displays, the views' demand and the gains, and
    // writes the channels' holders; tells `devices` which device each channel measures;
    // failures and the restart notice go to `status`.
    Measurement(EngineSettings& settings, ChannelRegistry& channels, const ChannelDisplays& displays,
        ChannelHolders& holders, const ChannelDemands& demands, InputGainTracker& gains, InputDevices& devices,
        EngineStatus& status);
    ~Measurement() override;

    // ---- Run state

    bool isRunning() const noexcept { return isRunning_; }
    bool isStarting() const noexcept { return isStarting_; }
    bool isPaused() const noexcept { return isPaused_; }
    // The main channel's sample rate, set at each start.
    double sampleRate() const noexcept { return sampleRate_; }

    // Asks for microphone access unless every active channel reads System Output, then opens
    // every device of the active channels on the start queue. Nothing while starting or
    // running. Failures go to the status's error message.
    void start();
    // Ends capture (or abandons a start under way), and the wait for lost inputs; the
    // readings and level histories stay for review (every reading taken until then
    // recorded), live ring alerts clear. The next start begins a new session.
    void stop();
    // "Restart Now" (and a settings profile that changes the audio set-up): while running,
    // every channel reads what its settings name from then on, and the session goes on. Only
    // the captures of channels whose source changed (or that were added or removed) are
    // opened again; a capture whose channels read what they read runs on untouched, so
    // those channels measure on without a gap, a settle or a mark. A reopened channel's level
    // history keeps what it holds, with the time until its new capture as a gap and, when
    // its input changed, a mark of the input measured from then (inputChanges()); its
    // calibration records stay, and its new meters go on with every figure of the session
    // (Leq, Infinite averages, integrated loudness and range, the maxima and true peak)
    // whatever the new input's rate and channels. A channel whose input changed starts its
    // minimum, maximum and clip indication again; the others keep theirs. A restart while
    // paused stays paused: the new captures drop their audio until resume(). The status
    // then tells that the session goes on, naming the inputs that changed. A lost input
    // goes on being waited for while its channels read it still (a channel whose input
    // changed or that was removed leaves the wait), and a channel that measured in this
    // session on the input it reads now waits for it when its device is missing at the
    // restart (the main input's among them) rather than failing. While the reopened devices
    // open, isStarting() and isRunning() are both true; Stop then ends both. Nothing while
    // not running.
    void restart();
    // Every processor drops its audio and the display stands still; capture goes on.
    void pause();
    // Takes audio again from empty sample buffers; no reading is reset.
    void resume();
    // What a start does once its sources are open, over the processors installed in the
    // holders: a new run that began at `startTime`, every active channel's readings and level
    // history cleared, nothing in flight. (The display timer is started by the start.)
    void beginRun(Clock::time_point startTime);

    // The sound server's microphone access (tests replace both).
    void setMicrophoneAccess(std::function<sonacore::MicrophoneAuthorization()> status,
        std::function<void(std::function<void(bool granted)>)> request);

    // One line per input whose channels are without signal while measuring ("No audio from
    // “USB Mic” since 14:02:11."), in the order of the active channels; none while every
    // input delivers. changed() follows each change of it.
    const std::optional<std::string>& noAudioNotice() const noexcept { return noAudioNotice_; }

    // ---- Display pipeline

    void setClock(NowFunction now) { now_ = std::move(now); }
    Clock::time_point steadyNow() const { return now_(); }
    // One display tick: hands the active channels' analysis to the analysis queue, unless a
    // pass is still in flight (then the tick is skipped, not queued).
    void tick();
    // Writes one analysed frame into its channel's live data and level history.
    void publish(const ChannelFrame& frame, MeterChannel& channel, Clock::time_point now);
    // The 60 Hz display timer (start and resume start it; stop and pause end it).
    void startDisplayTimer();
    // The pause in force, ending now, counted as paused time of every level history of the
    // run (with a mark where it ends); the processors are left as they are.
    void countPausedTime();
    void stopDisplayTimer();

    // ---- What the processors follow

    // Smoothed spectra start again (a change of what they show).
    void restartSmoothing() { ++smoothingGeneration_; }
    // Every channel's band and line peak holds emptied (bands back to -120 dB).
    void resetPeakHold();
    // "Reset Integration" of a channel (`id` resolved as the holders resolve it): for a
    // channel that measures loudness, its loudness reset (ChannelHolders::resetLoudness) and
    // a mark in its level history where the figures count from now on; for another, whose
    // meter may measure on unseen, its minimum and maximum only.
    void resetLoudness(const QUuid& id);
    // The channels' calibrations or digital flags changed: every processor rebuilds its
    // correction gains and the SPL meters of the channels with a processor take their
    // channel's calibration at once, moving their readings (and the channel's minimum and
    // maximum) to the new scale without a restart. A capturing channel that now measures
    // differently keeps its level history and marks there, from now on, the calibration in
    // effect. The one place that decides whether what a channel measures changed: every path
    // that edits a calibration or a digital flag (the settings' observers, whoever sets them:
    // a picker, a device change, a profile, a calibration flow) ends here.
    void calibrationChanged();
    // The user Leq of every channel with a processor restarts with these settings.
    void configureLeq(sonacore::Weighting weighting, double integrationSeconds);

signals:
    void changed();

private:
    // Tests and benchmarks read the pipeline's bookkeeping (never write it).
    friend struct MeasurementProbe;

    struct AnalysisBatch;
    struct StartedEntry;
    struct StartJob;
    struct StartAnswer;
    struct Publication;

    // The start's checks and work; `start()` and `restart()` differ in whether the session
    // goes on (continueNextStart_).
    void requestStart();
    void startAuthorized();
    // Opens the devices of the job's channels that do not measure on (all of a start's) on
    // the start queue.
    void launchStart(StartJob job);

    // ---- A restart's steps
    struct RestartScope;
    // What a restart leaves alone: the captures that run on, with the channels they go on
    // feeding (those whose every remaining channel reads what it read, none lost), and the
    // channels whose lost input is still waited for.
    RestartScope restartScope() const;
    // The channels whose input the restart changes (its source differs from the run's).
    std::set<QUuid> changedInputs() const;
    // Every capture stops and opens again (nothing runs on).
    void restartEveryCapture();
    // The captures in `scope` run on; the others' channels are opened again.
    void reopenChangedCaptures(const RestartScope& scope);
    // The channels that no kept capture feeds any more: their readings until now recorded,
    // their capture stopped or left, their processor let go after `job` took their meters.
    void letGoOfChangedChannels(const RestartScope& scope);
    // The meters each channel of a restart goes on with (none for a new session); those
    // become the held meters.
    void takeContinuedMeters(StartJob& job);
    // Main thread: a start's devices answered. A start abandoned or superseded stops what it
    // opened; one whose main input failed shows the error; otherwise finishStart.
    static void startAnswered(const StartAnswer& answer);
    // Installs the processors that opened, begins the run and starts the display tick (or
    // stays paused); the extra channels that failed go to the error message.
    void finishStart(const StartAnswer& answer);
    // A new session (no `captureFrom`), or the one begun before going on.
    void beginRun(Clock::time_point startTime, const std::vector<ChannelInfo>& infos,
        std::optional<Clock::time_point> captureFrom = std::nullopt, const std::set<QUuid>& changedInputs = {});
    // A restart whose untouched captures ran on: the reopened channels (of `infos`, those
    // not in `measuringOn`) join the run, which goes on as it was.
    void continueRun(Clock::time_point now, const std::vector<ChannelInfo>& infos, const std::set<QUuid>& measuringOn,
        Clock::time_point captureFrom, const std::set<QUuid>& changedInputs);
    // The calibration each channel of `infos` last recorded in this session's history (those
    // whose history a restart continues).
    std::map<QUuid, sonacore::CalibrationProfile> continuingHistories(const std::vector<ChannelInfo>& infos) const;
    // One channel's readings at a start: a new history and clean readings, or (in
    // `continuing`) its history going on from `captureFrom`.
    void startChannelReadings(const ChannelInfo& info, Clock::time_point startTime,
        std::chrono::system_clock::time_point startDate, std::optional<Clock::time_point> captureFrom,
        const std::map<QUuid, sonacore::CalibrationProfile>& continuing, const std::set<QUuid>& changedInputs);
    // What every start ends with, after the readings of the channels it `started`: the
    // restart notice and flag, the loudness switches.
    void followStartedRun(const std::vector<ChannelInfo>& started,
        const std::map<QUuid, sonacore::CalibrationProfile>& continuing, const std::set<QUuid>& changedInputs,
        std::optional<Clock::time_point> captureFrom);
    // A channel whose history goes on across a restart or a lost input's return: the gap, the
    // input mark when its input changed (or "back" when `inputBack`), the calibration now in
    // effect.
    void continueLevelHistory(MeterChannel& channel, const ChannelInfo& info, Clock::time_point captureFrom,
        const std::optional<sonacore::CalibrationProfile>& recordedWith, bool inputChanged, bool inputBack = false);
    // The status's line after a restart that went on with the session, naming the inputs of
    // `changed` (the channels whose input changed).
    void tellSessionContinued(const std::vector<QUuid>& changed, Clock::time_point captureFrom);
    // Whether the capture of start `generation` feeds channel `id` now.
    bool capturesFor(int generation, const QUuid& id) const;
    // Main thread: the source of `input`'s channels, opened by start number `generation`,
    // failed while measuring. Those channels stop reading and their input is waited for
    // (reconnection_); the others measure on.
    void captureSourceLost(int generation, const LostInput& input);
    // A channel whose input is lost: what it measured until now recorded, then it reads
    // nothing; it keeps its processor, whose meters measure on when the input is back.
    void silenceLostChannel(MeterChannel& channel);
    // A lost input's return: its wait's attempt number `attempt` opens it again on the start
    // queue, as a restart of its channels alone; lostInputAnswered installs what opened,
    // and the channels measure on in the session with every figure they held.
    void reopenLostInput(const LostInput& input, int attempt);
    void lostInputAnswered(const StartAnswer& answer);
    // Stops every capture source and forgets the groups (stop, and the engine's end).
    void stopCaptureGroups();

    // ---- The device each channel measures (MeasurementDefaultInput.cpp)
    // The device `entry` opened, for its channels (told to devices_).
    void noteMeasuredDevice(const StartedEntry& entry);
    // The device channel `info` measures where that is not the device its settings name (the
    // default input, or the default standing in for a missing device); none otherwise.
    std::optional<sonacore::AudioInputDevice> standIn(const ChannelInfo& info) const;
    // "Default Input (Built-in Microphone)".
    std::string standInName(const sonacore::AudioInputDevice& device) const;
    // The name and the description of the input channel `info` measures, for the records.
    std::string measuredInputName(const ChannelInfo& info) const;
    std::string measuredInputDescription(const ChannelInfo& info) const;
    // Channel `id` measures a device other than the one a restart opens now: it reads the
    // default input and the default is another device while the one it measures is still
    // there, or the default stands in for its chosen device and that device is listed again.
    bool restartMeasuresAnother(const QUuid& id) const;
    // The status's notice of what a restart would measure instead (a default input changed
    // while measuring, a chosen device back while the default stands in for it), with
    // "Restart Now"; none when every channel measures what a restart would.
    void followDefaultInput();
    // The status's notice of the channels whose missing device the default stands in for
    // (a device back is told by followDefaultInput instead).
    void tellFallBacks();
    // (MeasurementCalibration.cpp) The channels a start opened, described with the
    // calibration in effect for the devices they opened (`infos` were described before), and
    // their new processors measuring with it.
    std::vector<ChannelInfo> takeCalibrationsOfOpenedDevices(
        const std::vector<StartedEntry>& started, const std::vector<ChannelInfo>& infos);
    // The status's notice of the channels whose calibration was made on another device than
    // the one they measure.
    void tellCalibrationsSetAside();
    // A calibration stored before devices were kept, on a channel of `started` that measures
    // the device its settings name (or the default input's device): it belongs to that
    // device from now on, and is stored so.
    void adoptCalibrationsWithoutDevice(const std::vector<ChannelInfo>& started);
    // The tick's steps, in order: this tick's batch (a fresh one while the last is handed
    // out) with the analysis settings; one request per active channel with something to
    // analyse, written in place (count returned; a channel entering or leaving the no-signal
    // state sets `signalsChanged`); the batch handed to the analysis queue.
    AnalysisBatch& batchForTick();
    std::size_t writeRequests(AnalysisBatch& batch, Clock::time_point now, bool& signalsChanged);
    void handOutBatch(AnalysisBatch& batch);
    // Main thread: the frames of a finished pass.
    void analysisFinished(const std::shared_ptr<AnalysisBatch>& batch, int generation);
    // The publish step's parts, in order: the input meter and clip state, the spectra and
    // ring alerts, then (for a channel with meters) the readings, with the minimum and
    // maximum.
    void publishInputMeter(const Publication& publication);
    void publishSpectra(const Publication& publication);
    void publishReadings(const Publication& publication, const ChannelProcessor& processor,
        const sonacore::SPLMetricEngine& userLeqEngine);
    void followMinMax(const Publication& publication, const sonacore::SPLMetric& metric, double value);
    void updateInputMeter(MeterChannel& channel, float peak, Clock::time_point now);
    void updateClipState(MeterChannel& channel, bool clippedThisTick, Clock::time_point now);
    // A channel whose source was lost or is without signal: its readings become "no value",
    // its spectra and alerts clear (once, when that begins); minimum and maximum stay, and
    // so do the peak holds of a channel without signal (`keepPeakHolds`).
    void clearUnmeasuredReadings(MeterChannel& channel, bool keepPeakHolds);
    // The readout of a channel whose readings no pass publishes (stopped, paused, without
    // signal, its source lost), for the metric it displays now: a figure of a period (an
    // Leq, the Infinite average, integrated loudness, range, true peak, the maxima) as
    // measured up to the last sample; a reading of the moment as the meters ended it, or no
    // value when samples stopped coming before (never another metric's reading).
    void showStandingReadings(MeterChannel& channel);
    // After a change of the settings: each such channel whose displayed metric changed
    // shows its new metric's standing reading.
    void followSwitchedReadouts();
    // The channel's loudness as its meter holds it now (none without a meter): integrated,
    // range, true peak and the maxima, with momentary and short-term only when
    // `withCurrentReadings` (samples are arriving), otherwise without value.
    static std::optional<sonacore::LoudnessReadings> loudnessSessionFigures(
        const MeterChannel& channel, bool withCurrentReadings);
    // Tick: whether the channel's source has delivered within the no-signal limit; enters or
    // leaves the no-signal state on a change (true when it changed).
    bool followSignal(MeterChannel& channel, Clock::time_point now, bool& changed);
    // Records the readings the channel's processor took since the last call into its level
    // history, each at its audio time.
    void recordWaitingReadings(MeterChannel& channel);
    // Rebuilds noAudioNotice() from the channels; changed() when it differs.
    void updateNoAudioNotice();
    // A mark without any value at `now` in the channel's level history: the time since its
    // last record is a gap (each tick of a lost or stalled source, the end of a pause).
    void recordGap(MeterChannel& channel, Clock::time_point now);
    // A calibration change that only compensates a new input gain (`before` to `after`):
    // the input meter's held peaks move to the new offset.
    void followCompensatedGain(
        MeterChannel& channel, const sonacore::CalibrationProfile& before, const sonacore::CalibrationProfile& after);

    EngineSettings* settings_;
    ChannelRegistry* channels_;
    const ChannelDisplays* displays_;
    ChannelHolders* holders_;
    const ChannelDemands* demands_;
    InputGainTracker* gains_;
    // Which device each channel measures.
    InputDevices* devices_;
    EngineStatus& status_;

    bool isRunning_ = false;
    bool isStarting_ = false;
    bool isPaused_ = false;
    // Number of the latest start request; a start whose number is no longer current is undone.
    int startGeneration_ = 0;
    double sampleRate_ = 48000.0;
    std::unique_ptr<SerialQueue> startQueue_;
    std::unique_ptr<SerialQueue> analysisQueue_;
    // One capture source per device with its subscribed channels, while running, each with
    // the number of the start that opened it (a restart keeps those of unchanged channels).
    struct RunningCapture {
        std::shared_ptr<CaptureGroup> group;
        int generation = 0;
    };
    std::vector<RunningCapture> captureGroups_;
    bool analysisInFlight_ = false;
    // Results and resets travel with these counters.
    int runGeneration_ = 0;
    int smoothingGeneration_ = 0;
    int peakHoldGeneration_ = 0;
    int timingGeneration_ = 0;
    int calibrationGeneration_ = 0;
    // The 60 Hz display timer while running and not paused.
    std::unique_ptr<QTimer> displayTimer_;
    // Where the display timer's next tick is due (keeps the rate at 60 Hz on average).
    Clock::time_point nextTickDue_{};
    NowFunction now_ = &Clock::now;
    // When the running (or last) measurement started, on the monotonic clock: every level
    // history of the run counts from it. The minimum waits for the detectors to settle
    // after it.
    std::optional<Clock::time_point> runStartTime_;
    // When the session (from a Start to the next) began: a restart goes on with it.
    std::optional<Clock::time_point> sessionStartTime_;
    // The next start goes on with the session (a restart); a Start or Stop clears it.
    bool continueNextStart_ = false;
    // The channels whose input that start changes; cleared with it.
    std::set<QUuid> changedInputsOfNextStart_;
    // That start begins paused (a restart made while paused); cleared with it.
    bool pauseNextStart_ = false;
    // The meters each channel of a restart went on from, kept for the channels whose input
    // did not open: a later restart of the session goes on from them (nothing was measured
    // meanwhile). A new session forgets them.
    struct HeldMeters {
        std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> engines;
        std::shared_ptr<sonacore::LoudnessMeter> loudnessMeter;
    };
    std::map<QUuid, HeldMeters> heldMeters_;
    // The readable name each device was first measured under in the session.
    MeasuredInputNames inputNames_;
    // When the pause in force began; none while not paused.
    std::optional<Clock::time_point> pauseStartTime_;
    // One tick's channels, requests and frames; reused from tick to tick while no pass
    // holds it, so a steady pass allocates nothing.
    std::shared_ptr<AnalysisBatch> analysisBatch_;
    // One value per level-history metric, none of them a reading (recordGap).
    std::vector<double> noReadings_;
    std::optional<std::string> noAudioNotice_;

    // The inputs lost while measuring, waited for until they are back or Stop.
    std::unique_ptr<InputReconnection> reconnection_;

    std::function<sonacore::MicrophoneAuthorization()> microphoneAuthorizationStatus_;
    std::function<void(std::function<void(bool granted)>)> requestMicrophoneAccess_;
};

} // namespace tonvista
