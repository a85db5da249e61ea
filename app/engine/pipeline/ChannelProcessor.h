#pragma once
// One measured channel while capture runs (one input channel, or both channels of a stereo
// pair).
//
// Capture thread: ingest() keeps the newest samples for the analysis pass, tracks the sample
// peak since the last pass, and feeds one SPL metric engine per input channel and, once the
// channel has measured loudness, a loudness meter. Main thread: the meter readings (value(),
// values(), sideValues()), the loudness switch, pause and resume. Analysis queue: analyze(),
// one pass at a time, which turns the newest analysis::blockSamples samples into a
// ChannelFrame through the RTA stage and the spectrogram stage (AnalysisStages.h).
//
// bufferLock_ guards the sample buffers, the peak, the pause flag and the references to the
// metric engines and the loudness meter, and is held only to copy, append or swap: the
// engines and the meter are called after it is released (they guard themselves). They are
// held by shared_ptr, so an engine or meter replaced on the main thread stays alive until a
// capture callback that took it has finished with it.
//
// prepare() sets the processor up once from its ChannelSpec, on the start path before the
// first analysis pass (capture may already deliver: buffers are dropped until the metric
// engines are installed, which prepare() does last, under the lock). The analysis fields
// (the stages, the block buffers, the generations seen) are afterwards touched only by
// analyze(). Neither ingest() nor analyze() allocates once prepared (the sample buffers are
// reserved to their bound when the engines are installed, the analysis scratch by the
// stages' prepare), apart from the first pass's state lists and a calibration that changed;
// neither throws.

#include "engine/pipeline/AnalysisSettings.h"
#include "engine/pipeline/AnalysisStages.h"
#include "engine/pipeline/ChannelAnalysisRequest.h"
#include "engine/pipeline/ChannelFrame.h"
#include "engine/pipeline/ChannelSpec.h"
#include "engine/pipeline/LevelHistoryFeed.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/DSP/RingOutDetector.h"
#include "sonacore/Metrics/LoudnessMeter.h"
#include "sonacore/Metrics/SPLMetric.h"
#include "sonacore/Metrics/SPLMetricEngine.h"

#include <QUuid>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace tonvista {

class ChannelProcessor final {
public:
    using Clock = ChannelSpec::Clock;
    using NowFunction = ChannelSpec::NowFunction;

    // A sample buffer that grows past this many samples is cut back at once to the newest
    // bufferKeepSamples, so a buffer that no pass drains stays bounded.
    static constexpr std::size_t bufferLimitSamples = 65536;
    static constexpr std::size_t bufferKeepSamples = 16384;
    // Where the peak holds start (the readings a cleared channel shows).
    static constexpr double peakHoldFloorDB = RtaStage::peakHoldFloorDB;
    // A source that has delivered nothing for longer than this is without signal: its
    // channels read no value until samples come again, and then their time-weighted
    // detectors start from the new samples. Seconds; short against a reading's time
    // weighting, long against the gaps between a sound server's deliveries.
    static constexpr double noSignalSeconds = 0.5;
    // Readings of the level-history metrics per second of audio, and how many seconds of
    // them wait for the main thread before the oldest make room.
    static constexpr double levelHistoryReadingsPerSecond = 60.0;
    static constexpr double levelHistoryBacklogSeconds = 60.0;

    // A source whose samples fall further behind their arrival than this has lost audio
    // (a clock slower than the monotonic one, or samples the server dropped): the audio
    // clock moves on so that it trails the arrivals by this much at most, leaving the
    // missing time as a gap. Seconds.
    static constexpr double maxAudioLagSeconds = noSignalSeconds;

    // What the capture thread last received, on the monotonic clock: when the last block
    // arrived and the audio time its last sample belongs to. Audio time runs with the
    // samples' count from the first block on, and never ahead of the wall clock: a sample
    // belongs at the latest to the moment its block arrived. A block that would end later
    // (audio that waited in a queue before it came in a burst, such as what a source held
    // before Start, or a source whose clock runs fast) moves the clock back so that it ends
    // at its arrival, and the readings still waiting for the main thread with it: the
    // oldest of a burst so fall before the moment the source was opened. After a stretch
    // without samples longer than noSignalSeconds the clock starts again from the arrival
    // of the block that ends it; a source that falls behind by more than
    // maxAudioLagSeconds is moved on.
    struct Delivery {
        Clock::time_point arrival;
        Clock::time_point audioEnd;
    };

    ChannelProcessor(QUuid id, bool isStereo);
    ChannelProcessor(const ChannelProcessor&) = delete;
    ChannelProcessor& operator=(const ChannelProcessor&) = delete;

    const QUuid& id() const { return id_; }
    bool isStereo() const { return isStereo_; }
    // Capture rate in Hz (from the channel set-up; 48000 until prepared).
    double sampleRate() const { return sampleRate_; }

    // --- Set-up by the start path, once, before the first analysis pass ---
    // The analysis stages, the clock and the block buffers from `spec`; then, under the
    // lock, one SPL metric engine per input channel (installMetricEngines) and the loudness
    // meter when the set-up asks for one or goes on with the session's.
    void prepare(const ChannelSpec& spec);
    const sonacore::RingOutDetector* ringOutDetector() const { return rta_.ringOutDetector(); }

    // --- Under the lock, any thread ---
    // Empties both sample buffers (storage kept and reserved to their bound) and installs
    // the metric engines: one for mono, two (left, right) for a stereo pair.
    void installMetricEngines(std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> engines);
    std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> metricEngines() const;
    std::shared_ptr<sonacore::LoudnessMeter> loudnessMeter() const;
    // On: creates the loudness meter when there is none; nothing before the engines are
    // installed (a processor that has not been prepared gets no meter). Off: a meter the
    // processor has measures on unseen, every sample of the session in its figures and in
    // the level history's loudness readings, so that a readout back in LUFS shows the whole
    // session; only a new processor (the next Start) goes without it.
    void setMeasuresLoudness(bool on);
    // Pause: nothing of an incoming buffer is kept or measured while set (the meters'
    // filters follow it, so that measuring resumes without a seam).
    void setDropsIncomingAudio(bool drops);
    bool dropsIncomingAudio() const;
    // Resume: takes buffers again, from empty sample buffers and a zero peak.
    void resumeIngest();
    // None before the first block since prepare; while a just opened source's audio is held
    // back (see openingSeconds), its latest block's arrival as both times.
    std::optional<Delivery> lastDelivery() const;
    // The readings of levelHistoryMetrics() at their audio times (fed from the first block
    // after prepare; none before).
    LevelHistoryFeed* levelHistoryFeed() const { return historyFeed_.get(); }
    const std::vector<sonacore::SPLMetric>& levelHistoryMetrics() const { return historyMetrics_; }
    std::size_t accumulatedCount() const;
    std::size_t accumulatedRightCount() const;
    float peakSinceLastTick() const;

    // Capture thread: `frames` samples of the left (or only) channel and, for a stereo
    // pair, of the right channel (right may be null). A mono processor ignores `right`.
    // Every 1/levelHistoryReadingsPerSecond s of audio the level-history metrics are read
    // into the feed, at the audio time of that sample, on the scale the channel's meters
    // started with (SPLMetricEngine::startScaleValues: a change of calibration leaves them
    // continuous);
    // a metric whose detector has not settled since it started again from silence
    // (sonacore::restartSettleSeconds) reads no value there. A block that ends a stretch
    // without samples first restarts the time-weighted detectors and empties the sample
    // buffers.
    void ingest(const float* left, const float* right, std::ptrdiff_t frames);
    // Capture thread: samples whose level is not settled (a volume change was on its way,
    // see MultiChannelAudioSource::setOnUnsettledBuffer). They hold the readings: nothing of
    // them is measured, kept for analysis or recorded, and the audio clock runs on. While
    // the channel's calibration compensates its input gain, the hold lasts until the main
    // thread has applied the new gain (applyCalibration), at most gainHoldSeconds of audio
    // more. The first samples after the hold are measured on from the meters' state before
    // it; the analysis starts again from them alone.
    void ingestUnsettled(const float* left, const float* right, std::ptrdiff_t frames);
    static constexpr double gainHoldSeconds = 1.0;
    // How long a new compensated gain waits for the hold of its change, seconds of audio;
    // past it the meters take it anyway (a change the capture did not see).
    static constexpr double gainWaitSeconds = 0.3;

    // Audio a source held before it was opened (a pipe's or a network source's queue) comes
    // in a burst as capture begins: more audio than has played since. When the set-up says
    // when the source was opened (ChannelSpec::openedAt), the processor measures nothing for
    // openingSeconds at least: it keeps the newest of what arrives, no more than has played
    // since the opening (less the source's delivery delay, which its newest sample is at
    // least old), and once the deliveries have kept pace for openingSeconds, about as much
    // audio coming as played meanwhile (give or take openingPaceToleranceSeconds), or
    // openingSecondsMax after the first delivery at the latest, it measures what it kept
    // since the last block that came beyond the pace (all before it may be held audio) as
    // one block and goes on as usual. From then on too it measures no more audio than
    // has played since the opening: what comes beyond (a burst that outlasts the opening, a
    // source whose clock runs fast), the oldest first, is left out. What is left out is not
    // measured, analysed or recorded. What the source delivered before prepare (dropped:
    // nothing measures yet) counts towards the pace as delivered with the first block after
    // it, so that the end of a burst that began before is left out with it.
    static constexpr double openingSeconds = 0.25;
    static constexpr double openingSecondsMax = 3.0;
    static constexpr double openingPaceToleranceSeconds = 0.05;

    // Main thread: the channel's calibration for its SPL meters, which take it with their
    // next block. When it only compensates a new input gain, it waits for the samples of
    // that gain: the meters take it within the hold of the change (ending a hold that waits
    // for it), or after gainWaitSeconds of audio when no hold comes. The analysis pass and
    // the input meter stand still meanwhile.
    void applyCalibration(const sonacore::CalibrationProfile& calibration);

    // The current value of one metric; negative infinity when there is none, under range
    // (sonacore::measuringRange::underRangeDB) when it was measured below the measuring
    // range's floor (the lowest of the channel's SPL metric engines' floorDB(); the
    // loudness meter's readings come ranged). A stereo channel merges its sides with
    // combine().
    double value(const sonacore::SPLMetric& metric) const;
    // One value per metric, same order.
    std::vector<double> values(std::span<const sonacore::SPLMetric> metrics) const;
    // Left and right values of a stereo channel; none for mono or a loudness metric.
    std::optional<std::vector<double>> sideValues(const sonacore::SPLMetric& metric) const;
    // A stereo pair's two values as one: the larger for a peak, otherwise the power mean
    // (a silent side lowers the reading by 3.01 dB; a side under range counts as silent,
    // both under range are under range).
    static double combine(const sonacore::SPLMetric& metric, double left, double right);

    // One analysis pass (analysis queue, one at a time).
    ChannelFrame analyze(const AnalysisSettings& settings, const ChannelAnalysisRequest& request);
    // The same into `frame`, reusing its storage: allocates nothing when the frame has
    // held a frame of the same shape before.
    void analyze(const AnalysisSettings& settings, const ChannelAnalysisRequest& request, ChannelFrame& frame);

    // Bytes held by the sample buffers, the analysis scratch and state, and the queue of
    // level-history readings.
    std::size_t memoryBytes() const;

private:
    friend class ChannelProcessorProbe; // white-box access for the unit tests

    // `frames` of audio at the capture rate.
    Clock::duration audioDuration(std::uint64_t frames) const;
    // The session states this processor's engines go on with, one per side, from the
    // set-up's continued engines (a mono input's for both sides of a pair, a pair's merged
    // for a mono input); none for a new session.
    std::vector<sonacore::SPLMetricEngine::SessionState> continuedStates(const ChannelSpec& spec) const;
    // Capture thread: one block through its steps, in this order. Under the lock:
    // advanceAudioClock, followHold, takeMetersInUse and, for a block that is measured,
    // keepForAnalysis. After it: the waiting calibration (installCalibration), the loudness
    // meter's stream (takeUpStream), then either passOverUnmeasured for held or paused
    // samples, or restartAfterSilence (after a stretch without samples),
    // followHistoryMeter and measure.
    void ingest(const float* left, const float* right, std::ptrdiff_t frames, bool unsettled);
    // What one block's steps in ingest() pass on to the next: the meters in use, what the
    // block is (after a stretch without samples, paused, held, the first after a hold), a
    // waiting calibration to take now, and where on the audio clock the block begins.
    struct IngestBlock {
        std::shared_ptr<sonacore::SPLMetricEngine> leftEngine;
        std::shared_ptr<sonacore::SPLMetricEngine> rightEngine;
        std::shared_ptr<sonacore::LoudnessMeter> meter;
        bool afterSilence = false;
        bool paused = false;
        bool held = false;
        bool afterHold = false;
        std::vector<sonacore::CalibrationProfile> install; // a waiting calibration to take now
        Clock::time_point anchor;                          // where the audio clock's count started
        std::uint64_t framesBeforeBlock{};                 // frames counted from there up to this block
    };
    // Under the lock: the audio clock moved on by the block's `n` frames (see Delivery).
    void advanceAudioClock(std::size_t n, IngestBlock& block);
    // Under the lock: whether the block is paused, held or ends a hold, and which waiting
    // calibration the meters take with it.
    void followHold(std::size_t n, bool unsettled, IngestBlock& block);
    // Under the lock: the metric engines and the loudness meter the block goes to.
    void takeMetersInUse(IngestBlock& block) const;
    // Under the lock: the block appended to the sample buffers for the analysis pass, and its
    // peak to the peak since the last pass.
    void keepForAnalysis(const float* left, const float* right, std::size_t n, float peak, const IngestBlock& block);
    // Held or paused samples: not measured, but followed by the meters' filters.
    void passOverUnmeasured(const float* left, const float* right, std::size_t n, const IngestBlock& block);
    // The time-weighted detectors started again from the samples after a stretch without.
    void restartAfterSilence(const IngestBlock& block);
    // The level history's loudness meter follows the one in use.
    void followHistoryMeter(const IngestBlock& block);
    // The meters fed with the block, and the level-history readings due within it.
    void measure(const float* left, const float* right, std::size_t n, const IngestBlock& block);
    // Capture thread: leaves out what a source held before it was opened (see
    // openingSeconds); true where it took the block (and measured what it keeps of it),
    // false where the block goes to ingest() whole. Once the opening is over, cutExcess;
    // during it, noteOpeningArrival, watchOpeningPace, keepOpeningNewest,
    // markOpeningSuspect and, once the deliveries kept pace, endOpening.
    bool admit(const float* left, const float* right, std::size_t n, bool unsettled);
    // Whether the deliveries kept pace over the opening's window, or came beyond it.
    struct OpeningPace {
        bool keptPace = false;
        bool beyondPace = false;
    };
    // What keepOpeningNewest() dropped: the oldest kept frames, then the block's oldest.
    struct OpeningDrop {
        std::size_t fromKept = 0;
        std::size_t fromBlock = 0;
    };
    // The frames that can have played since the opening up to a block's `arrival`.
    std::size_t framesPlayedSinceOpening(Clock::time_point arrival) const;
    // After the opening: the oldest of the block beyond what has played left out, the rest
    // measured; false where nothing is left out (the block goes to ingest() whole).
    bool cutExcess(const float* left, const float* right, std::size_t n, bool unsettled, std::size_t due);
    // The block's arrival noted for the opening; seconds since its first delivery.
    double noteOpeningArrival(Clock::time_point arrival);
    // Whether the deliveries keep pace, with the block's `n` frames counted.
    OpeningPace watchOpeningPace(Clock::time_point arrival, std::size_t n);
    // The newest of what came since the opening kept, no more than `due` frames.
    OpeningDrop keepOpeningNewest(const float* left, const float* right, std::size_t n, std::size_t due);
    // How many of the kept frames may be audio held before the opening.
    void markOpeningSuspect(bool beyondPace, std::size_t n, const OpeningDrop& dropped);
    // The opening over: what it kept after the suspect frames measured as one block.
    void endOpening();
    // Capture thread: the waiting calibration, taken out under the lock, into the meters.
    void installCalibration(std::vector<sonacore::CalibrationProfile> profiles);
    // Capture thread: the level-history readings due within `n` held frames are skipped.
    void skipHistoryReadings(std::size_t n);
    // Capture thread: the meters fed with `n` frames from `left`/`right`.
    void feedMeters(const float* left, const float* right, std::size_t n,
        const std::shared_ptr<sonacore::SPLMetricEngine>& leftEngine,
        const std::shared_ptr<sonacore::SPLMetricEngine>& rightEngine,
        const std::shared_ptr<sonacore::LoudnessMeter>& meter);
    // Capture thread: every filter of the meters through `n` frames that are not measured
    // (held, paused, or cut as an excess after the opening), so that the samples measured
    // after them continue what the filters remember instead of meeting a seam.
    void followMeters(const float* left, const float* right, std::size_t n,
        const std::shared_ptr<sonacore::SPLMetricEngine>& leftEngine,
        const std::shared_ptr<sonacore::SPLMetricEngine>& rightEngine,
        const std::shared_ptr<sonacore::LoudnessMeter>& meter);
    // Capture thread: followMeters() with the meters in use, for what admit() cuts.
    void followLeftOut(const float* left, const float* right, std::size_t n);
    // Capture thread: the loudness meter's filters and true-peak interpolators take up the
    // samples from here as a new stream when they do not continue what the meter had (a
    // meter new to this processor, one a restart goes on with, or `newStream`).
    void takeUpStream(sonacore::LoudnessMeter* meter, bool newStream);
    // Capture thread: one reading of the level-history metrics into the feed.
    void pushHistoryReading(Clock::time_point at, const std::shared_ptr<sonacore::SPLMetricEngine>& leftEngine,
        const std::shared_ptr<sonacore::SPLMetricEngine>& rightEngine,
        const std::shared_ptr<sonacore::LoudnessMeter>& meter);

    // The steps of prepare(), in this order: the analysis stages and blocks, the level
    // history's readings, the SPL metric engines, the opening's state; then, once the
    // capture thread may see it prepared, the meters installed under the lock.
    void prepareAnalysis(const ChannelSpec& spec);
    void prepareLevelHistory(const ChannelSpec& spec);
    std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> makeMetricEngines(const ChannelSpec& spec) const;
    void prepareOpening(const ChannelSpec& spec);
    void installMeters(const ChannelSpec& spec, std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> engines);

    // The lowest floor of the measuring range among `engines` (+infinity for none).
    static double floorDB(const std::vector<std::shared_ptr<sonacore::SPLMetricEngine>>& engines);
    // The steps of an analysis pass. Which samples takeNewestSamples() copied into the
    // blocks: the left (or only) side's, and the right side's too.
    struct AnalysisBlock {
        bool haveSamples = false;
        bool haveRight = false;
    };
    // Under the lock: the newest samples into the blocks, and the peak and the hold since
    // the last pass into `frame`.
    AnalysisBlock takeNewestSamples(const ChannelAnalysisRequest& request, ChannelFrame& frame);
    // The stages follow changed settings (generations, smoothing, peak holds, ring-out).
    void followSettings(const AnalysisSettings& settings, const ChannelAnalysisRequest& request);
    // The stages' gains from the request's calibration, when it changed.
    void followCalibrationGains(
        const AnalysisSettings& settings, const ChannelAnalysisRequest& request, ChannelFrame& frame);
    // Follows a calibration whose gains were just rebuilt (see analyze()).
    void followCalibration(const std::shared_ptr<const sonacore::CalibrationProfile>& calibration);

    const QUuid id_;
    const bool isStereo_;
    double sampleRate_ = 48000.0;
    NowFunction now_ = &Clock::now;

    // A capture buffer: its samples are those of `storage` from `start` on. The analysis
    // pass drops older samples by moving `start` (no copy under the lock); an append that
    // would pass the reserved bound first moves the kept samples to the front, about once
    // in bufferLimitSamples / (samples per pass) appends.
    struct SampleBuffer {
        std::vector<float> storage;
        std::size_t start = 0;
        std::size_t size() const { return storage.size() - start; }
        void clear()
        {
            storage.clear();
            start = 0;
        }
    };

    mutable std::mutex bufferLock_;
    SampleBuffer accumulated_;                                                        // lock
    SampleBuffer accumulatedRight_;                                                   // lock
    float peakSinceLastTick_ = 0.0f;                                                  // lock
    bool dropsIncomingAudio_ = false;                                                 // lock
    std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> configuredMetricEngines_; // lock
    std::shared_ptr<sonacore::LoudnessMeter> configuredLoudnessMeter_;                // lock
    std::optional<Delivery> lastDelivery_;                                            // lock
    Clock::time_point audioAnchor_{};                                                 // lock
    std::uint64_t anchorFrames_ = 0;                                                  // lock
    // The hold of unsettled samples: whether it runs, whether it waits for the main thread
    // to apply a new compensated input gain (and for how many frames more at most), and
    // whether the next analysis pass reports held samples.
    bool holding_ = false;                  // lock
    bool holdAwaitsGain_ = false;           // lock
    std::uint64_t holdAwaitFramesLeft_ = 0; // lock
    bool heldSinceLastPass_ = false;        // lock
    // The input gain the meters' calibration compensates (none when it compensates none).
    std::optional<double> compensatedGainDB_; // lock
    // A calibration that only compensates a new input gain, one copy per metric engine,
    // waiting for the samples of that gain: the meters take it when the capture's hold of
    // the change begins, or after pendingGainFramesLeft_ frames when no hold comes.
    std::vector<sonacore::CalibrationProfile> pendingGainCalibration_; // lock
    std::uint64_t pendingGainFramesLeft_ = 0;                          // lock

    // The opening (see openingSeconds): set by prepare before `prepared_`, then the capture
    // thread's. The newest audio since the opening, at most openingKeepFrames_ per side.
    std::atomic<bool> prepared_{false};
    // Frames the source delivered before prepare (dropped), not yet counted by the opening.
    std::atomic<std::uint64_t> unpreparedFrames_{0};
    // Whether the meters have measured a sample yet (until then every SPL metric reads no
    // value: a detector that saw nothing reads as silence).
    std::atomic<bool> measuredAny_{false};
    std::optional<Clock::time_point> openedAt_;
    double deliveryDelaySeconds_ = 0.0;
    std::optional<Clock::time_point> firstArrival_;
    std::uint64_t admittedFrames_ = 0;                    // measured or kept since the opening
    std::optional<Clock::time_point> openingWindowStart_; // where the deliveries' pace is watched from
    std::uint64_t openingWindowFrames_ = 0;               // delivered since, that block left out
    std::size_t openingSuspectFrames_ = 0;                // the oldest kept, up to a block beyond the pace
    std::size_t openingSuspectTail_ = 0;                  // suspect frames still to come after such a block
    std::optional<Clock::time_point> openingPreviousArrival_;
    bool openingPreviousBeyondPace_ = false;
    std::optional<Clock::time_point> openingArrival_; // lock: the opening's latest block
    bool opening_ = false;
    bool openingUnsettled_ = false;
    std::size_t openingKeepFrames_ = 0;
    std::vector<float> openingLeft_;
    std::vector<float> openingRight_;

    // Level-history readings: set by prepare before the engines are installed, then the
    // capture thread's (the feed itself is shared with the main thread).
    std::vector<sonacore::SPLMetric> historyMetrics_;
    std::unique_ptr<LevelHistoryFeed> historyFeed_;
    std::size_t framesPerReading_ = 800;
    std::size_t framesToReading_ = 800;
    std::vector<double> readingLeft_;
    std::vector<double> readingRight_;
    // The detectors started again from silence since the last reading.
    bool historyRestartPending_ = false;
    // Frames fed since the meters were made (every detector's start), since the
    // time-weighted detectors and peaks last started again, and since the loudness meter in
    // use came; per history metric, the frames its detector takes to settle.
    std::uint64_t framesSinceStart_ = 0;
    std::uint64_t framesSinceTimeWeightedStart_ = 0;
    std::uint64_t framesSinceLoudnessStart_ = 0;
    std::shared_ptr<sonacore::LoudnessMeter> historyMeter_;
    // The loudness meter whose filters follow this processor's stream (compared only).
    const sonacore::LoudnessMeter* meterOnStream_ = nullptr;
    std::vector<std::uint64_t> settleFrames_;

    // Analysis state.
    RtaStage rta_;
    SpectrogramStage spectrogram_;
    std::size_t blockSamples_ = analysis::blockSamples;
    std::optional<bool> octaveNormalized_;
    bool rtaWasWanted_ = false;
    int smoothingGeneration_ = -1;
    int peakHoldGeneration_ = -1;
    int timingGeneration_ = -1;
    int calibrationGeneration_ = -1;
    // The calibration the gains and the ring-out threshold were last set for. A request
    // holding the same profile (the same pointer) brings no change; another one is compared
    // without its name and its run-time input gain (a gain compensation is no change of
    // calibration there).
    std::shared_ptr<const sonacore::CalibrationProfile> appliedCalibration_;
    std::optional<Clock::time_point> lastUpdate_;

    // The newest samples of each side, sized at prepare.
    std::vector<float> leftBlock_;
    std::vector<float> rightBlock_;
};

} // namespace tonvista
