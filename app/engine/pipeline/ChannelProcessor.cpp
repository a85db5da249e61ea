#include "engine/pipeline/ChannelProcessor.h"

#include "sonacore/Metrics/MeasuringRange.h"

#include "engine/pipeline/RingOutPeakPicker.h"

#include "sonacore/Metrics/SPLHistoryRecorder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonvista {

namespace {

constexpr double negativeInfinity = -std::numeric_limits<double>::infinity();

// Silence for the right side of a stereo pair that delivered no right buffer.
constexpr std::size_t zeroChunkFrames = 1024;
const std::array<float, zeroChunkFrames> zeroChunk{};

// Hands `take` the loudness meter's channels of `n` frames: the one side of a mono input, or
// both of a pair, whose missing right buffer is silence (in chunks of the zeros above).
template <typename Take>
void forLoudnessChannels(bool stereo, const float* left, const float* right, std::size_t n, Take&& take)
{
    if (!stereo) {
        const std::span<const float> channels[1] = {std::span<const float>(left, n)};
        take(channels);
        return;
    }
    for (std::size_t done = 0; done < n;) {
        const std::size_t m = right ? n - done : std::min(zeroChunkFrames, n - done);
        const std::span<const float> channels[2] = {std::span<const float>(left + done, m),
            right ? std::span<const float>(right + done, m) : std::span<const float>(zeroChunk.data(), m)};
        take(channels);
        done += m;
    }
}

// Appends n samples (or n zeros when data is null) and, when the buffer then holds more than
// the limit, keeps the newest `keep` of them, without ever storing more than the limit (so
// a buffer reserved to the limit never reallocates). Samples before the buffer's start go
// first when the storage would pass the limit.
template <class Buffer>
void appendBounded(Buffer& b, const float* data, std::size_t n)
{
    constexpr std::size_t limit = ChannelProcessor::bufferLimitSamples;
    constexpr std::size_t keep = ChannelProcessor::bufferKeepSamples;
    std::vector<float>& buffer = b.storage;
    if (buffer.size() + n > limit && b.start > 0) {
        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(b.start), buffer.end(), buffer.begin());
        buffer.resize(buffer.size() - b.start);
        b.start = 0;
    }
    if (buffer.size() + n <= limit) {
        if (data) {
            buffer.insert(buffer.end(), data, data + n);
        } else {
            buffer.resize(buffer.size() + n, 0.0f);
        }
        return;
    }
    if (n >= keep) {
        if (data) {
            buffer.assign(data + (n - keep), data + n);
        } else {
            buffer.assign(keep, 0.0f);
        }
        return;
    }
    const std::size_t fromOld = keep - n;
    std::copy(buffer.end() - static_cast<std::ptrdiff_t>(fromOld), buffer.end(), buffer.begin());
    buffer.resize(fromOld);
    if (data) {
        buffer.insert(buffer.end(), data, data + n);
    } else {
        buffer.resize(keep, 0.0f);
    }
}

float absolutePeak(const float* samples, std::size_t n)
{
    float peak = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
    }
    return peak;
}

// Keeps the newest `count` samples of a buffer that holds at least that many.
template <class Buffer>
void trimToNewest(Buffer& b, std::size_t count)
{
    if (b.size() > count) {
        b.start = b.storage.size() - count;
    }
}

template <class T>
std::size_t bytesOf(const std::vector<T>& v)
{
    return v.capacity() * sizeof(T);
}

// Whether two calibrations put the levels on the same scale: equal but for their names and
// their run-time input gains.
bool sameScale(const sonacore::CalibrationProfile& a, const sonacore::CalibrationProfile& b)
{
    sonacore::CalibrationProfile plainA = a;
    sonacore::CalibrationProfile plainB = b;
    for (auto* plain : {&plainA, &plainB}) {
        plain->inputGain.reset();
        plain->name.clear();
    }
    return plainA == plainB;
}

} // namespace

ChannelProcessor::ChannelProcessor(QUuid id, bool isStereo) : id_(id), isStereo_(isStereo) { }

// ---------------------------------------------------------------------------------------
// Set-up

void ChannelProcessor::prepare(const ChannelSpec& spec)
{
    sampleRate_ = spec.sampleRate;
    now_ = spec.now;
    prepareAnalysis(spec);
    prepareLevelHistory(spec);
    std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> engines = makeMetricEngines(spec);
    prepareOpening(spec);
    prepared_.store(true, std::memory_order_release);
    installMeters(spec, std::move(engines));
}

void ChannelProcessor::prepareAnalysis(const ChannelSpec& spec)
{
    blockSamples_ = spec.analysisBlockSamples;
    leftBlock_.assign(blockSamples_, 0.0f);
    rightBlock_.assign(blockSamples_, 0.0f);
    rta_.prepare(spec.sampleRate, spec.rtaFFTSize, spec.window, spec.ringOut, spec.ringOutSensitivity);
    spectrogram_.prepare(spec.sampleRate, spec.spectrogramFFTSize, spec.window);
}

void ChannelProcessor::prepareLevelHistory(const ChannelSpec& spec)
{
    // The level history's own metrics (the user Leq under "user"), read every
    // 1/levelHistoryReadingsPerSecond s of audio.
    historyMetrics_ = sonacore::SPLHistoryRecorder::standardMetrics("user");
    const double framesPerReading = std::round(spec.sampleRate / levelHistoryReadingsPerSecond);
    framesPerReading_ = framesPerReading >= 1.0 && framesPerReading < 1e9 ? static_cast<std::size_t>(framesPerReading)
                                                                          : std::size_t{800};
    framesToReading_ = framesPerReading_;
    readingLeft_.assign(historyMetrics_.size(), negativeInfinity);
    settleFrames_.clear();
    for (const sonacore::SPLMetric& metric : historyMetrics_)
        settleFrames_.push_back(
            static_cast<std::uint64_t>(std::ceil(sonacore::restartSettleSeconds(metric) * spec.sampleRate)));
    framesSinceStart_ = 0;
    framesSinceTimeWeightedStart_ = 0;
    framesSinceLoudnessStart_ = 0;
    readingRight_.assign(historyMetrics_.size(), negativeInfinity);
    historyFeed_ = std::make_unique<LevelHistoryFeed>(
        historyMetrics_.size(), static_cast<std::size_t>(levelHistoryBacklogSeconds * levelHistoryReadingsPerSecond));
}

std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> ChannelProcessor::makeMetricEngines(
    const ChannelSpec& spec) const
{
    // One SPL engine per input channel: left (or only), then right. A session that goes on
    // takes up what the last processor's meters held, whatever its rate and shape; only the
    // filters and the detectors that forget start from the new input's samples.
    const std::vector<sonacore::SPLMetricEngine::SessionState> states = continuedStates(spec);
    std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> engines;
    for (int side = 0; side < (isStereo_ ? 2 : 1); ++side) {
        auto engine = std::make_shared<sonacore::SPLMetricEngine>(spec.sampleRate, spec.calibration);
        engine->configureLeq("user", spec.leq.weighting, spec.leq.integrationSeconds);
        if (!states.empty()) {
            engine->continueSession(states[static_cast<std::size_t>(side)]);
        } else if (spec.continuedScaleShiftDB != 0.0) {
            engine->continueScaleShift(spec.continuedScaleShiftDB);
        }
        engines.push_back(std::move(engine));
    }
    return engines;
}

void ChannelProcessor::prepareOpening(const ChannelSpec& spec)
{
    // The opening's state, seen by the capture thread before the engines it measures with.
    openedAt_ = spec.openedAt;
    deliveryDelaySeconds_ = spec.deliveryDelaySeconds;
    opening_ = spec.openedAt.has_value();
    firstArrival_.reset();
    admittedFrames_ = 0;
    openingWindowStart_.reset();
    openingWindowFrames_ = 0;
    openingSuspectFrames_ = 0;
    openingSuspectTail_ = 0;
    openingPreviousArrival_.reset();
    openingPreviousBeyondPace_ = false;
    openingUnsettled_ = false;
    openingKeepFrames_ = 0;
    openingLeft_.clear();
    openingRight_.clear();
    if (opening_) {
        // All that can have played until the opening ends at the latest, and a block more.
        openingKeepFrames_
            = static_cast<std::size_t>(std::ceil((openingSecondsMax + openingSeconds) * spec.sampleRate));
        openingLeft_.reserve(openingKeepFrames_);
        if (isStereo_) {
            openingRight_.reserve(openingKeepFrames_);
        }
    }
}

void ChannelProcessor::installMeters(
    const ChannelSpec& spec, std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> engines)
{
    // Empties and reserves the sample buffers and installs the engines under the lock;
    // buffers that arrived before were dropped (no engines yet).
    if (spec.continuedLoudnessMeter) {
        // The session's loudness goes on in a meter made for this input, installed with the
        // engines so that both measure from the same first block. Its gating blocks and
        // maxima keep the loudness they were measured at, whatever the channels: BS.1770
        // sums the channels' powers, so a mono signal fed to both sides of a pair would have
        // read 3.01 dB louder than the mono input did, and a pair's one side alone lower.
        // Read so, every figure shown and reported of the part before the restart would
        // move by that much; the session stays as it was measured instead, and goes on with
        // what the new input measures. It goes on also while the readout shows another
        // unit (see setMeasuresLoudness).
        auto meter = std::make_shared<sonacore::LoudnessMeter>(
            sampleRate_, isStereo_ ? std::vector<double>{1.0, 1.0} : std::vector<double>{1.0});
        meter->continueSession(spec.continuedLoudnessMeter->sessionState());
        std::lock_guard lock(bufferLock_);
        configuredLoudnessMeter_ = std::move(meter);
    }
    installMetricEngines(std::move(engines));
    setMeasuresLoudness(spec.measuresLoudness);
}

std::vector<sonacore::SPLMetricEngine::SessionState> ChannelProcessor::continuedStates(const ChannelSpec& spec) const
{
    const auto& engines = spec.continuedEngines;
    if (engines.empty() || engines.size() > 2
        || std::any_of(engines.begin(), engines.end(), [](const auto& engine) { return engine == nullptr; })) {
        return {};
    }
    // The SPL engines measure each side on its own, and a pair reads the power mean of its
    // sides. A mono input that becomes a pair goes on as if the mono signal had fed both
    // sides before: each side takes the mono engine's Leqs and averages, and the pair reads
    // on as the mono input read (an energy mean over the whole session). A pair that becomes
    // mono goes on with the power mean of its sides, which is what the pair read. (The
    // loudness meter's gating blocks and maxima keep the loudness they were measured at;
    // see prepare.)
    std::vector<sonacore::SPLMetricEngine::SessionState> states;
    for (const auto& engine : engines) {
        states.push_back(engine->sessionState());
    }
    if (!isStereo_ && states.size() == 2) {
        return {sonacore::SPLMetricEngine::SessionState::merged(states[0], states[1])};
    }
    if (isStereo_ && states.size() == 1) {
        states.push_back(states.front());
    }
    return states;
}

// ---------------------------------------------------------------------------------------
// Under the lock

void ChannelProcessor::installMetricEngines(std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> engines)
{
    // The buffers are reserved to their bound here, outside the lock, so that the capture
    // thread never waits for an allocation and never reallocates; the old buffers and
    // engines are released after the lock.
    std::vector<float> left;
    left.reserve(bufferLimitSamples);
    std::vector<float> right;
    if (isStereo_) {
        right.reserve(bufferLimitSamples);
    }
    {
        std::lock_guard lock(bufferLock_);
        accumulated_.storage.swap(left);
        accumulated_.start = 0;
        accumulatedRight_.storage.swap(right);
        accumulatedRight_.start = 0;
        configuredMetricEngines_.swap(engines);
    }
}

std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> ChannelProcessor::metricEngines() const
{
    std::lock_guard lock(bufferLock_);
    return configuredMetricEngines_;
}

std::shared_ptr<sonacore::LoudnessMeter> ChannelProcessor::loudnessMeter() const
{
    std::lock_guard lock(bufferLock_);
    return configuredLoudnessMeter_;
}

void ChannelProcessor::setMeasuresLoudness(bool on)
{
    // A readout that leaves LUFS for a glance at dB must find the session's loudness when it
    // comes back: integrated loudness, range and maxima cannot be measured again afterwards.
    // So a meter, once made, measures on for the processor's life (a little work per block,
    // only for a channel that measured loudness in this session).
    if (!on) {
        return;
    }
    {
        std::lock_guard lock(bufferLock_);
        if (configuredLoudnessMeter_ != nullptr || configuredMetricEngines_.empty()) {
            return;
        }
    }
    // The meter is built outside the lock so that the capture thread never waits for its
    // allocation; only the main thread changes the meter, so the state checked above holds.
    auto meter = std::make_shared<sonacore::LoudnessMeter>(
        sampleRate_, isStereo_ ? std::vector<double>{1.0, 1.0} : std::vector<double>{1.0});
    std::lock_guard lock(bufferLock_);
    configuredLoudnessMeter_ = std::move(meter);
}

void ChannelProcessor::setDropsIncomingAudio(bool drops)
{
    std::lock_guard lock(bufferLock_);
    dropsIncomingAudio_ = drops;
}

bool ChannelProcessor::dropsIncomingAudio() const
{
    std::lock_guard lock(bufferLock_);
    return dropsIncomingAudio_;
}

void ChannelProcessor::resumeIngest()
{
    std::lock_guard lock(bufferLock_);
    dropsIncomingAudio_ = false;
    accumulated_.clear();
    accumulatedRight_.clear();
    peakSinceLastTick_ = 0.0f;
}

std::optional<ChannelProcessor::Delivery> ChannelProcessor::lastDelivery() const
{
    std::lock_guard lock(bufferLock_);
    if (!lastDelivery_ && openingArrival_) {
        return Delivery{*openingArrival_, *openingArrival_};
    }
    return lastDelivery_;
}

std::size_t ChannelProcessor::accumulatedCount() const
{
    std::lock_guard lock(bufferLock_);
    return accumulated_.size();
}

std::size_t ChannelProcessor::accumulatedRightCount() const
{
    std::lock_guard lock(bufferLock_);
    return accumulatedRight_.size();
}

float ChannelProcessor::peakSinceLastTick() const
{
    std::lock_guard lock(bufferLock_);
    return peakSinceLastTick_;
}

// ---------------------------------------------------------------------------------------
// Capture

void ChannelProcessor::ingest(const float* left, const float* right, std::ptrdiff_t frames)
{
    if (frames <= 0 || !admit(left, right, static_cast<std::size_t>(frames), false)) {
        ingest(left, right, frames, false);
    }
}

void ChannelProcessor::ingestUnsettled(const float* left, const float* right, std::ptrdiff_t frames)
{
    if (frames <= 0 || !admit(left, right, static_cast<std::size_t>(frames), true)) {
        ingest(left, right, frames, true);
    }
}

bool ChannelProcessor::admit(const float* left, const float* right, std::size_t n, bool unsettled)
{
    if (!prepared_.load(std::memory_order_acquire)) {
        // Dropped (no meters yet), but delivered since the opening all the same: the
        // opening's pace counts it, so that a burst that began before the set-up is seen
        // as one and its end, which comes after, is left out with it.
        unpreparedFrames_.fetch_add(n, std::memory_order_relaxed);
        return false;
    }
    if (!openedAt_ || !left) {
        return false;
    }
    if (!isStereo_) {
        right = nullptr;
    }
    const Clock::time_point arrival = now_();
    const std::size_t due = framesPlayedSinceOpening(arrival);
    if (!opening_) {
        return cutExcess(left, right, n, unsettled, due);
    }

    const double watched = noteOpeningArrival(arrival);
    const OpeningPace pace = watchOpeningPace(arrival, n);
    const OpeningDrop dropped = keepOpeningNewest(left, right, n, due);
    markOpeningSuspect(pace.beyondPace, n, dropped);
    openingUnsettled_ = openingUnsettled_ || unsettled;
    if (!pace.keptPace && watched < openingSecondsMax) {
        return true;
    }
    endOpening();
    return true;
}

std::size_t ChannelProcessor::framesPlayedSinceOpening(Clock::time_point arrival) const
{
    // Of what came since the opening, no more than has played since can be after it (the
    // newest sample at least the delivery delay old): the newest samples, as the source
    // delivers in order. The others were there before and are left out.
    const double played
        = (std::chrono::duration<double>(arrival - *openedAt_).count() - deliveryDelaySeconds_) * sampleRate_;
    return played > 0.0 ? static_cast<std::size_t>(std::llround(played)) : 0;
}

bool ChannelProcessor::cutExcess(const float* left, const float* right, std::size_t n, bool unsettled, std::size_t due)
{
    // A burst that outlasts the opening (or a source whose clock runs fast): the oldest
    // samples beyond what has played are left out, once they are more than a delivery's
    // jitter (a cut in a stream that keeps pace would be a seam in what is measured).
    const auto allowed = due + static_cast<std::size_t>(openingPaceToleranceSeconds * sampleRate_);
    const std::size_t excess = admittedFrames_ + n > allowed ? std::min(n, admittedFrames_ + n - allowed) : 0;
    admittedFrames_ += n - excess;
    if (excess == 0) {
        return false;
    }
    // Not measured, but followed: what is measured after it continues the filters.
    followLeftOut(left, right, excess);
    if (excess < n) {
        ingest(left + excess, right ? right + excess : nullptr, static_cast<std::ptrdiff_t>(n - excess), unsettled);
    }
    return true;
}

double ChannelProcessor::noteOpeningArrival(Clock::time_point arrival)
{
    if (!firstArrival_) {
        firstArrival_ = arrival;
    }
    {
        // The channel hears from its source meanwhile (no "no signal" while a burst is
        // being left out).
        std::lock_guard lock(bufferLock_);
        openingArrival_ = arrival;
    }
    return std::chrono::duration<double>(arrival - *firstArrival_).count();
}

ChannelProcessor::OpeningPace ChannelProcessor::watchOpeningPace(Clock::time_point arrival, std::size_t n)
{
    // Whether the deliveries keep pace: over openingSeconds, about as much audio came as
    // played meanwhile. The first window starts at the opening (its first block may carry
    // no more than has played since); a block beyond the pace starts it again after itself,
    // and a window that saw a pause starts again at its end.
    OpeningPace pace;
    const Clock::time_point windowStart = openingWindowStart_.value_or(
        *openedAt_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(deliveryDelaySeconds_)));
    openingWindowFrames_ += n + unpreparedFrames_.exchange(0, std::memory_order_relaxed);
    const double span = std::chrono::duration<double>(arrival - windowStart).count();
    const double tolerance = openingPaceToleranceSeconds * sampleRate_;
    const auto came = static_cast<double>(openingWindowFrames_);
    // A block on the heels of one beyond the pace (sooner than a quarter of its own
    // duration) belongs to the same burst, whatever the window's tolerance lets through.
    const bool onTheHeels = openingPreviousBeyondPace_ && openingPreviousArrival_
        && std::chrono::duration<double>(arrival - *openingPreviousArrival_).count() * sampleRate_
            < static_cast<double>(n) / 4.0;
    openingPreviousArrival_ = arrival;
    if (came > span * sampleRate_ + tolerance || onTheHeels) {
        pace.beyondPace = true;
        openingWindowStart_ = arrival;
        openingWindowFrames_ = 0;
    } else if (span >= openingSeconds) {
        pace.keptPace = came >= span * sampleRate_ - tolerance;
        if (!pace.keptPace) {
            openingWindowStart_ = arrival;
            openingWindowFrames_ = 0;
        }
    }
    return pace;
}

ChannelProcessor::OpeningDrop ChannelProcessor::keepOpeningNewest(
    const float* left, const float* right, std::size_t n, std::size_t due)
{
    const std::size_t keep = std::min(due, openingKeepFrames_);
    const std::size_t total = openingLeft_.size() + n;
    const std::size_t drop = total > keep ? total - keep : 0;
    const std::size_t fromKept = std::min(drop, openingLeft_.size());
    const std::size_t fromBlock = drop - fromKept;
    const auto keepNewest = [&](std::vector<float>& kept, const float* block) {
        kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(fromKept));
        if (block) {
            kept.insert(kept.end(), block + fromBlock, block + n);
        } else {
            kept.insert(kept.end(), n - fromBlock, 0.0f);
        }
    };
    keepNewest(openingLeft_, left);
    if (isStereo_) {
        keepNewest(openingRight_, right);
    }
    return OpeningDrop{fromKept, fromBlock};
}

void ChannelProcessor::markOpeningSuspect(bool beyondPace, std::size_t n, const OpeningDrop& dropped)
{
    // What came up to a block beyond the pace is suspect all through: a queue delivered at
    // once carries its oldest audio first but ends with audio no newer (a pipe's content),
    // which the bound of what has played cannot tell from audio of after the opening.
    // The source's hold-back of the burst's newest audio comes with the next blocks: as
    // suspect as the rest.
    openingPreviousBeyondPace_ = beyondPace;
    if (beyondPace) {
        openingSuspectFrames_ = openingLeft_.size();
        openingSuspectTail_ = static_cast<std::size_t>(std::ceil(deliveryDelaySeconds_ * sampleRate_));
    } else {
        const std::size_t tail = std::min(openingSuspectTail_, n - dropped.fromBlock);
        openingSuspectTail_ -= tail;
        openingSuspectFrames_ = openingSuspectFrames_ - std::min(openingSuspectFrames_, dropped.fromKept) + tail;
    }
}

void ChannelProcessor::endOpening()
{
    opening_ = false;
    const std::size_t suspect = std::min(openingSuspectFrames_, openingLeft_.size());
    admittedFrames_ = openingLeft_.size() - suspect;
    if (openingLeft_.size() > suspect) {
        ingest(openingLeft_.data() + suspect, isStereo_ ? openingRight_.data() + suspect : nullptr,
            static_cast<std::ptrdiff_t>(openingLeft_.size() - suspect), openingUnsettled_);
    }
}

void ChannelProcessor::applyCalibration(const sonacore::CalibrationProfile& calibration)
{
    const auto engines = metricEngines();
    const std::optional<double> gain = calibration.calibratedInputGainDB() && calibration.inputGain
        ? std::optional(calibration.inputGain->currentDB)
        : std::nullopt;
    std::vector<sonacore::CalibrationProfile> pending;
    if (!engines.empty()) {
        pending.assign(engines.size(), calibration);
    }
    // Read before the lock: the capture thread never waits for the copy.
    const bool sameScaleAsBefore = !engines.empty() && sameScale(engines.front()->calibration(), calibration);
    std::unique_lock lock(bufferLock_);
    const bool newGainOnly = sameScaleAsBefore && gain && compensatedGainDB_ && *gain != *compensatedGainDB_;
    compensatedGainDB_ = gain;
    if (newGainOnly && !holding_) {
        pendingGainCalibration_.swap(pending);
        pendingGainFramesLeft_ = static_cast<std::uint64_t>(gainWaitSeconds * sampleRate_);
        return; // the replaced copies go after the lock
    }
    // Another calibration, or a new gain within the hold of its change: the meters take it
    // now, and a hold that waited for it ends with its settled stretch.
    holdAwaitsGain_ = false;
    pendingGainCalibration_.clear();
    lock.unlock();
    for (const auto& engine : engines) {
        engine->setCalibration(calibration);
    }
}

void ChannelProcessor::installCalibration(std::vector<sonacore::CalibrationProfile> profiles)
{
    const auto engines = metricEngines();
    for (std::size_t i = 0; i < profiles.size() && i < engines.size(); ++i) {
        engines[i]->setCalibration(std::move(profiles[i]));
    }
}

void ChannelProcessor::skipHistoryReadings(std::size_t n)
{
    while (n >= framesToReading_) {
        n -= framesToReading_;
        framesToReading_ = framesPerReading_;
    }
    framesToReading_ -= n;
}

void ChannelProcessor::ingest(const float* left, const float* right, std::ptrdiff_t frames, bool unsettled)
{
    if (!left || frames <= 0) {
        return;
    }
    const auto n = static_cast<std::size_t>(frames);
    if (!isStereo_) {
        right = nullptr;
    }
    // The source's buffers stay valid for the whole callback: they are read in place.
    float peak = absolutePeak(left, n);
    if (right) {
        peak = std::max(peak, absolutePeak(right, n));
    }

    IngestBlock block;
    block.held = unsettled;
    {
        std::lock_guard lock(bufferLock_);
        if (configuredMetricEngines_.empty()) {
            return;
        }
        advanceAudioClock(n, block);
        followHold(n, unsettled, block);
        takeMetersInUse(block);
        if (!block.held && !block.paused) {
            keepForAnalysis(left, right, n, peak, block);
        }
    }
    if (!block.install.empty()) {
        installCalibration(std::move(block.install));
    }
    // After a stretch without samples the new ones do not continue the old.
    takeUpStream(block.meter.get(), block.afterSilence);
    if (block.held || block.paused) {
        passOverUnmeasured(left, right, n, block);
        return;
    }
    if (block.afterSilence) {
        restartAfterSilence(block);
    }
    followHistoryMeter(block);
    measure(left, right, n, block);
}

void ChannelProcessor::advanceAudioClock(std::size_t n, IngestBlock& block)
{
    // The source's clock: audio time follows the samples' count (kept as a count, so
    // that no rounding adds up), and starts again from the arrival of a block that ends
    // a stretch without samples (also while paused: a pause is no stall of the source).
    // It never runs ahead of the arrivals, and trails them by maxAudioLagSeconds at most.
    const Clock::time_point arrival = now_();
    const Clock::time_point arrivedBlockStart = arrival - audioDuration(n);
    if (!lastDelivery_) {
        audioAnchor_ = arrivedBlockStart;
        anchorFrames_ = 0;
    } else {
        block.afterSilence = std::chrono::duration<double>(arrival - lastDelivery_->arrival).count() > noSignalSeconds;
        if (block.afterSilence) {
            audioAnchor_ = std::max(lastDelivery_->audioEnd, arrivedBlockStart);
            anchorFrames_ = 0;
        } else {
            const Clock::time_point end = audioAnchor_ + audioDuration(anchorFrames_ + n);
            const auto maxLag
                = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(maxAudioLagSeconds));
            if (end > arrival) {
                // The readings taken from the samples before this block, still waiting
                // for the main thread, belong earlier too (the feed's own lock is never
                // held while taking this one).
                audioAnchor_ -= end - arrival;
                if (historyFeed_) {
                    historyFeed_->moveWaitingBack(end - arrival);
                }
            } else if (end < arrival - maxLag) {
                audioAnchor_ += (arrival - maxLag) - end;
            }
        }
    }
    block.anchor = audioAnchor_;
    block.framesBeforeBlock = anchorFrames_;
    anchorFrames_ += n;
    lastDelivery_ = Delivery{arrival, audioAnchor_ + audioDuration(anchorFrames_)};
}

void ChannelProcessor::followHold(std::size_t n, bool unsettled, IngestBlock& block)
{
    if (dropsIncomingAudio_) {
        // Not measured, but followed like held samples (no seam when measuring resumes).
        block.paused = true;
        block.held = false;
    } else if (unsettled) {
        if (!holding_) {
            holding_ = true;
            // A new gain the main thread applied first goes in now; otherwise, while
            // the calibration compensates the gain, its new value is waited for.
            holdAwaitsGain_ = pendingGainCalibration_.empty() && compensatedGainDB_.has_value();
            block.install.swap(pendingGainCalibration_);
        }
        holdAwaitFramesLeft_ = static_cast<std::uint64_t>(gainHoldSeconds * sampleRate_);
    } else if (holding_) {
        if (holdAwaitsGain_ && holdAwaitFramesLeft_ > n) {
            holdAwaitFramesLeft_ -= n;
            block.held = true;
        } else {
            holding_ = false;
            holdAwaitsGain_ = false;
            block.afterHold = true;
        }
    } else if (!pendingGainCalibration_.empty()) {
        // A new gain whose change the capture did not mark: taken after a while.
        if (pendingGainFramesLeft_ > n) {
            pendingGainFramesLeft_ -= n;
        } else {
            block.install.swap(pendingGainCalibration_);
        }
    }
    if (block.held) {
        heldSinceLastPass_ = true;
    }
}

void ChannelProcessor::takeMetersInUse(IngestBlock& block) const
{
    block.leftEngine = configuredMetricEngines_[0];
    if (configuredMetricEngines_.size() >= 2) {
        block.rightEngine = configuredMetricEngines_[1];
    }
    block.meter = configuredLoudnessMeter_;
}

void ChannelProcessor::keepForAnalysis(
    const float* left, const float* right, std::size_t n, float peak, const IngestBlock& block)
{
    if (block.afterSilence || block.afterHold) {
        // The next pass analyses these samples, not the ones before the silence or the
        // hold (a spectrum of both would show the seam).
        accumulated_.clear();
        accumulatedRight_.clear();
    }
    appendBounded(accumulated_, left, n);
    if (isStereo_) {
        appendBounded(accumulatedRight_, right, n);
    }
    peakSinceLastTick_ = std::max(peakSinceLastTick_, peak);
}

void ChannelProcessor::passOverUnmeasured(
    const float* left, const float* right, std::size_t n, const IngestBlock& block)
{
    // Nothing of held (or paused) samples is measured; the readings due within held
    // ones are skipped (the history's next reading stands for their time). The weighting
    // filters follow them, so that the samples after continue what the filters remember (the
    // loudness meter's true-peak interpolators too: a tone that stops or comes back
    // within the hold, as at a mute of the output, must not meet them as a hard edge).
    if (block.held) {
        skipHistoryReadings(n);
    }
    followMeters(left, right, n, block.leftEngine, block.rightEngine, block.meter);
}

void ChannelProcessor::restartAfterSilence(const IngestBlock& block)
{
    // Levels start from the new samples, not from the last one before the silence.
    block.leftEngine->restartTimeWeightedDetectors();
    if (block.rightEngine) {
        block.rightEngine->restartTimeWeightedDetectors();
    }
    // The level history lets them settle again before its statistics count them.
    historyRestartPending_ = true;
    framesSinceTimeWeightedStart_ = 0;
}

void ChannelProcessor::followHistoryMeter(const IngestBlock& block)
{
    if (block.meter != historyMeter_) {
        // A new loudness meter (switched on while measuring) starts from silence.
        historyMeter_ = block.meter;
        framesSinceLoudnessStart_ = 0;
    }
}

void ChannelProcessor::measure(const float* left, const float* right, std::size_t n, const IngestBlock& block)
{
    // The block in pieces that end where a level-history reading is due, so that each
    // reading holds exactly the audio up to its time.
    for (std::size_t done = 0; done < n;) {
        const std::size_t piece = std::min(n - done, framesToReading_);
        feedMeters(
            left + done, right ? right + done : nullptr, piece, block.leftEngine, block.rightEngine, block.meter);
        measuredAny_.store(true, std::memory_order_release);
        done += piece;
        framesSinceStart_ += piece;
        framesSinceTimeWeightedStart_ += piece;
        framesSinceLoudnessStart_ += piece;
        framesToReading_ -= piece;
        if (framesToReading_ == 0) {
            framesToReading_ = framesPerReading_;
            pushHistoryReading(block.anchor + audioDuration(block.framesBeforeBlock + done), block.leftEngine,
                block.rightEngine, block.meter);
        }
    }
}

ChannelProcessor::Clock::duration ChannelProcessor::audioDuration(std::uint64_t frames) const
{
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / sampleRate_));
}

void ChannelProcessor::feedMeters(const float* left, const float* right, std::size_t n,
    const std::shared_ptr<sonacore::SPLMetricEngine>& leftEngine,
    const std::shared_ptr<sonacore::SPLMetricEngine>& rightEngine,
    const std::shared_ptr<sonacore::LoudnessMeter>& meter)
{
    leftEngine->processBlock(std::span<const float>(left, n));
    if (right && rightEngine) {
        rightEngine->processBlock(std::span<const float>(right, n));
    }
    if (meter)
        forLoudnessChannels(isStereo_, left, right, n, [&](const auto& channels) { meter->process(channels); });
}

void ChannelProcessor::followMeters(const float* left, const float* right, std::size_t n,
    const std::shared_ptr<sonacore::SPLMetricEngine>& leftEngine,
    const std::shared_ptr<sonacore::SPLMetricEngine>& rightEngine,
    const std::shared_ptr<sonacore::LoudnessMeter>& meter)
{
    leftEngine->followUnmeasured(std::span<const float>(left, n));
    if (right && rightEngine) {
        rightEngine->followUnmeasured(std::span<const float>(right, n));
    }
    if (meter) {
        forLoudnessChannels(
            isStereo_, left, right, n, [&](const auto& channels) { meter->followUnmeasured(channels); });
    }
}

void ChannelProcessor::followLeftOut(const float* left, const float* right, std::size_t n)
{
    std::shared_ptr<sonacore::SPLMetricEngine> leftEngine;
    std::shared_ptr<sonacore::SPLMetricEngine> rightEngine;
    std::shared_ptr<sonacore::LoudnessMeter> meter;
    {
        std::lock_guard lock(bufferLock_);
        if (configuredMetricEngines_.empty()) {
            return;
        }
        leftEngine = configuredMetricEngines_[0];
        if (configuredMetricEngines_.size() >= 2) {
            rightEngine = configuredMetricEngines_[1];
        }
        meter = configuredLoudnessMeter_;
    }
    takeUpStream(meter.get(), false);
    followMeters(left, isStereo_ ? right : nullptr, n, leftEngine, rightEngine, meter);
}

void ChannelProcessor::takeUpStream(sonacore::LoudnessMeter* meter, bool newStream)
{
    if (meter && (newStream || meter != meterOnStream_)) {
        meter->restartInput();
    }
    meterOnStream_ = meter;
}

void ChannelProcessor::pushHistoryReading(Clock::time_point at,
    const std::shared_ptr<sonacore::SPLMetricEngine>& leftEngine,
    const std::shared_ptr<sonacore::SPLMetricEngine>& rightEngine,
    const std::shared_ptr<sonacore::LoudnessMeter>& meter)
{
    if (!historyFeed_) {
        return;
    }
    // The same values as values(historyMetrics_) on the scale the meters started with, without allocating.
    leftEngine->startScaleValues(historyMetrics_, readingLeft_);
    if (rightEngine) {
        rightEngine->startScaleValues(historyMetrics_, readingRight_);
        // The pair's floor on the scale the readings are on.
        const double floor = std::min(
            leftEngine->floorDB() - leftEngine->scaleShiftDB(), rightEngine->floorDB() - rightEngine->scaleShiftDB());
        for (std::size_t i = 0; i < historyMetrics_.size(); ++i) {
            readingLeft_[i] = sonacore::measuringRange::ranged(
                combine(historyMetrics_[i], readingLeft_[i], readingRight_[i]), floor);
        }
    }
    const std::optional<sonacore::LoudnessReadings> readings = meter ? std::optional(meter->readings()) : std::nullopt;
    for (std::size_t i = 0; i < historyMetrics_.size(); ++i) {
        const sonacore::SPLMetric& metric = historyMetrics_[i];
        if (metric.kind == sonacore::SPLMetric::Kind::loudness) {
            readingLeft_[i] = readings ? (*readings)[metric.loudnessMetric] : negativeInfinity;
        }
        // Still rising from silence: no level the signal had.
        const bool restartsWithTimeWeighting = metric.kind == sonacore::SPLMetric::Kind::peak
            || (metric.kind == sonacore::SPLMetric::Kind::spl
                && metric.timeWeighting != sonacore::TimeWeighting::infinite);
        const std::uint64_t settled = metric.kind == sonacore::SPLMetric::Kind::loudness ? framesSinceLoudnessStart_
            : restartsWithTimeWeighting                                                  ? framesSinceTimeWeightedStart_
                                                                                         : framesSinceStart_;
        if (settled < settleFrames_[i]) {
            readingLeft_[i] = negativeInfinity;
        }
    }
    historyFeed_->push(at, readingLeft_, historyRestartPending_);
    historyRestartPending_ = false;
}

// ---------------------------------------------------------------------------------------
// Readings (main thread)

double ChannelProcessor::combine(const sonacore::SPLMetric& metric, double left, double right)
{
    if (metric.kind == sonacore::SPLMetric::Kind::peak) {
        return left > right ? left : right;
    }
    if (!std::isfinite(left) && !std::isfinite(right)) {
        return std::max(left, right);
    }
    const bool underLeft = sonacore::measuringRange::isUnderRange(left);
    const bool underRight = sonacore::measuringRange::isUnderRange(right);
    if (underLeft && underRight) {
        return sonacore::measuringRange::underRangeDB; // measured on both sides, below the range on both
    }
    const double pL = std::isfinite(left) && !underLeft ? std::pow(10.0, left / 10.0) : 0.0;
    const double pR = std::isfinite(right) && !underRight ? std::pow(10.0, right / 10.0) : 0.0;
    return 10.0 * std::log10((pL + pR) * 0.5);
}

double ChannelProcessor::floorDB(const std::vector<std::shared_ptr<sonacore::SPLMetricEngine>>& engines)
{
    double floor = std::numeric_limits<double>::infinity();
    for (const auto& engine : engines) {
        floor = std::min(floor, engine->floorDB());
    }
    return floor;
}

double ChannelProcessor::value(const sonacore::SPLMetric& metric) const
{
    if (metric.kind == sonacore::SPLMetric::Kind::loudness) {
        const auto meter = loudnessMeter();
        return meter ? meter->readings()[metric.loudnessMetric] : negativeInfinity;
    }
    const auto engines = metricEngines();
    if (engines.empty() || !measuredAny_.load(std::memory_order_acquire)) {
        return negativeInfinity; // a meter that has measured nothing reads no value, not silence
    }
    const double floor = floorDB(engines);
    if (engines.size() != 2) {
        return sonacore::measuringRange::ranged(engines[0]->value(metric), floor);
    }
    return sonacore::measuringRange::ranged(
        combine(metric, engines[0]->value(metric), engines[1]->value(metric)), floor);
}

std::vector<double> ChannelProcessor::values(std::span<const sonacore::SPLMetric> metrics) const
{
    const auto engines = metricEngines();
    if (engines.empty() || !measuredAny_.load(std::memory_order_acquire)) {
        return std::vector<double>(metrics.size(), negativeInfinity);
    }
    std::vector<double> result = engines[0]->values(metrics);
    if (engines.size() == 2) {
        const std::vector<double> right = engines[1]->values(metrics);
        const std::size_t n = std::min({metrics.size(), result.size(), right.size()});
        result.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            result[i] = combine(metrics[i], result[i], right[i]);
        }
    }
    const double floor = floorDB(engines);
    for (double& v : result) {
        v = sonacore::measuringRange::ranged(v, floor);
    }
    const bool anyLoudness = std::any_of(metrics.begin(), metrics.end(),
        [](const sonacore::SPLMetric& m) { return m.kind == sonacore::SPLMetric::Kind::loudness; });
    if (anyLoudness) {
        const auto meter = loudnessMeter();
        const std::optional<sonacore::LoudnessReadings> readings
            = meter ? std::optional(meter->readings()) : std::nullopt;
        for (std::size_t i = 0; i < result.size(); ++i) {
            if (metrics[i].kind == sonacore::SPLMetric::Kind::loudness) {
                result[i] = readings ? (*readings)[metrics[i].loudnessMetric] : negativeInfinity;
            }
        }
    }
    return result;
}

std::optional<std::vector<double>> ChannelProcessor::sideValues(const sonacore::SPLMetric& metric) const
{
    if (metric.kind == sonacore::SPLMetric::Kind::loudness) {
        return std::nullopt;
    }
    const auto engines = metricEngines();
    if (engines.size() != 2) {
        return std::nullopt;
    }
    if (!measuredAny_.load(std::memory_order_acquire)) {
        return std::vector<double>{negativeInfinity, negativeInfinity};
    }
    const double floor = floorDB(engines);
    return std::vector<double>{sonacore::measuringRange::ranged(engines[0]->value(metric), floor),
        sonacore::measuringRange::ranged(engines[1]->value(metric), floor)};
}

std::size_t ChannelProcessor::memoryBytes() const
{
    std::size_t bytes = 0;
    {
        std::lock_guard lock(bufferLock_);
        bytes += bytesOf(accumulated_.storage) + bytesOf(accumulatedRight_.storage);
    }
    return bytes + bytesOf(leftBlock_) + bytesOf(rightBlock_) + rta_.memoryBytes() + spectrogram_.memoryBytes()
        + (historyFeed_ ? historyFeed_->memoryBytes() : 0);
}

// ---------------------------------------------------------------------------------------
// Analysis pass (analysis queue)

ChannelFrame ChannelProcessor::analyze(const AnalysisSettings& settings, const ChannelAnalysisRequest& request)
{
    ChannelFrame frame;
    analyze(settings, request, frame);
    return frame;
}

void ChannelProcessor::followCalibration(const std::shared_ptr<const sonacore::CalibrationProfile>& calibration)
{
    // A new or cleared reference or file, or a change to or from a digital channel, moves
    // every line level by the change of offset: the detector's tracks would read it as a
    // sudden rise (a false alert on a calibrator), and the peak threshold must follow the
    // scale (dB SPL or dBFS); the RTA's smoothing and peak holds start again. The same
    // profile is no change; another is compared without its name and its run-time input
    // gain: a renamed profile, or a gain change compensated in the offset, is no new
    // calibration.
    const bool first = appliedCalibration_ == nullptr;
    const bool changed = !first && appliedCalibration_ != calibration && !sameScale(*appliedCalibration_, *calibration);
    if (changed) {
        // Smoothed levels and peak holds of the old scale must not blend into the new one.
        rta_.reset();
        spectrogram_.restartSmoothing();
    }
    if (first || changed) {
        rta_.setRingOutScale(isCalibratedForRingOut(*calibration), changed);
    }
    appliedCalibration_ = calibration;
}

void ChannelProcessor::analyze(
    const AnalysisSettings& settings, const ChannelAnalysisRequest& request, ChannelFrame& frame)
{
    // The frame's lists are reused when it held a frame before (no allocation then).
    frame.peak = 0.0f;

    frame.sampleRate = sampleRate_;

    // 1. Samples.
    const AnalysisBlock block = takeNewestSamples(request, frame);

    // 2. Generations and settings.
    followSettings(settings, request);

    // 3. Nothing more without samples, stages or a calibration.
    if (!block.haveSamples || !rta_.prepared() || !spectrogram_.prepared() || !request.calibration) {
        frame.rta.reset();
        frame.spectrogramRows.clear();
        frame.calibration.reset();
        return;
    }

    // 4. Calibration gains.
    followCalibrationGains(settings, request, frame);

    // 5. Time step, from the monotonic clock.
    const Clock::time_point now = now_();
    const double dt = lastUpdate_ ? std::chrono::duration<double>(now - *lastUpdate_).count() : 1.0 / 60.0;
    lastUpdate_ = now;

    const std::span<const float> left(leftBlock_);
    const std::span<const float> right
        = block.haveRight ? std::span<const float>(rightBlock_) : std::span<const float>();

    // 6. RTA.
    if (request.wantsRTA) {
        const RtaStage::Pass pass{dt, now, settings.rtaTimeWeighting, request.octaveNormalized, request.ringOutEnabled};
        rta_.process(left, right, pass, frame.rta ? *frame.rta : frame.rta.emplace());
    } else {
        frame.rta.reset();
    }

    // 7. Spectrogram.
    if (!request.wantsSpectrogram) {
        frame.spectrogramRows.clear();
        spectrogram_.reset();
        return;
    }
    spectrogram_.process(left, right, dt, request.octaveNormalized, frame.spectrogramRows);
}

ChannelProcessor::AnalysisBlock ChannelProcessor::takeNewestSamples(
    const ChannelAnalysisRequest& request, ChannelFrame& frame)
{
    AnalysisBlock block;
    // Only the samples that some stage reads are copied (to the end of the blocks): the
    // RTA's newest fftSize, or the whole block for the spectrogram.
    const std::size_t used = request.wantsSpectrogram ? blockSamples_
        : request.wantsRTA                            ? static_cast<std::size_t>(rta_.fftSize())
                                                      : 0;
    const auto newest = [used](const SampleBuffer& from, std::vector<float>& to) {
        std::copy(from.storage.end() - static_cast<std::ptrdiff_t>(used), from.storage.end(),
            to.end() - static_cast<std::ptrdiff_t>(used));
    };
    std::lock_guard lock(bufferLock_);
    // Nothing is analysed while a volume change is held or a new gain waits for its
    // samples: the spectra would mix the scales.
    const bool settled = !holding_ && pendingGainCalibration_.empty();
    if (settled && accumulated_.size() >= blockSamples_ && leftBlock_.size() == blockSamples_) {
        block.haveSamples = true;
        newest(accumulated_, leftBlock_);
        if (isStereo_ && accumulatedRight_.size() >= blockSamples_) {
            block.haveRight = true;
            newest(accumulatedRight_, rightBlock_);
            trimToNewest(accumulatedRight_, blockSamples_);
        }
        trimToNewest(accumulated_, blockSamples_);
    }
    frame.peak = peakSinceLastTick_;
    peakSinceLastTick_ = 0.0f;
    frame.held = heldSinceLastPass_ || holding_ || !pendingGainCalibration_.empty();
    heldSinceLastPass_ = false;
    return block;
}

void ChannelProcessor::followSettings(const AnalysisSettings& settings, const ChannelAnalysisRequest& request)
{
    if (settings.timingGeneration != timingGeneration_) {
        timingGeneration_ = settings.timingGeneration;
        lastUpdate_.reset();
        spectrogram_.restartPacing();
    }
    bool restartSmoothing = rta_.setOctaveFraction(request.octaveFraction);
    if (settings.smoothingGeneration != smoothingGeneration_) {
        smoothingGeneration_ = settings.smoothingGeneration;
        restartSmoothing = true;
    }
    if (octaveNormalized_ != request.octaveNormalized) {
        octaveNormalized_ = request.octaveNormalized;
        restartSmoothing = true;
    }
    if (settings.peakHoldGeneration != peakHoldGeneration_) {
        peakHoldGeneration_ = settings.peakHoldGeneration;
        rta_.clearPeakHolds();
    }
    rta_.followRingOut(request.ringOutEnabled && request.wantsRTA, request.ringOutSensitivity);
    if (request.wantsRTA && !rtaWasWanted_) {
        restartSmoothing = true;
        rta_.clearPeakHolds();
    }
    rtaWasWanted_ = request.wantsRTA;
    if (restartSmoothing) {
        rta_.restartSmoothing();
        spectrogram_.restartSmoothing();
    }
}

void ChannelProcessor::followCalibrationGains(
    const AnalysisSettings& settings, const ChannelAnalysisRequest& request, ChannelFrame& frame)
{
    if (settings.calibrationGeneration != calibrationGeneration_ || !rta_.hasCalibration()) {
        calibrationGeneration_ = settings.calibrationGeneration;
        rta_.setCalibration(*request.calibration);
        spectrogram_.setCalibration(*request.calibration);
        followCalibration(request.calibration);
    }
    // The profile the stages' gains were made from (the same pointer from pass to pass: no
    // allocation).
    frame.calibration = appliedCalibration_;
}

} // namespace tonvista
