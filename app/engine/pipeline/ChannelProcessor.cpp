#include "engine/pipeline/ChannelProcessor.h"

#include "engine/pipeline/RingOutPeakPicker.h"
#include "engine/SpectrumMath.h"

#include "sonacore/DSP/FastLog.h"
#include "sonacore/DSP/OctaveBands.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonvista {

namespace {

constexpr double negativeInfinity = -std::numeric_limits<double>::infinity();

// Line levels are 20 * log10(max(magnitude, 1e-9)): the floor is -180 dB.
constexpr double magnitudeFloor = 1e-9;

// Silence for the right side of a stereo pair that delivered no right buffer.
constexpr std::size_t zeroChunkFrames = 1024;
const std::array<float, zeroChunkFrames> zeroChunk{};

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

// out[i] = a[i] + b[i] and outPower[i] = power[i] * gain[i]: the octave normalisation of
// a line, its levels and powers in one sweep (plain pointers, so the compiler may use
// vector instructions).
void normalizeLine(const double* __restrict levels, const double* __restrict offsets, const double* __restrict power,
                   const double* __restrict gains, double* __restrict outLevels, double* __restrict outPower,
                   std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        outLevels[i] = levels[i] + offsets[i];
        outPower[i] = power[i] * gains[i];
    }
}

// Peak holds: a level at or below its hold lowers the hold by `fall`, a higher one
// replaces it. Selected without branching, two bins at a time where SSE2 is available: in
// noise about half the bins go either way, and each mispredicted branch costs more than
// the whole bin's work.
void updateHolds(const double* __restrict levels, double* __restrict holds, std::size_t n, double fall)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128d fall2 = _mm_set1_pd(fall);
    for (; i + 2 <= n; i += 2) {
        const __m128d level = _mm_loadu_pd(levels + i);
        const __m128d held = _mm_loadu_pd(holds + i);
        const __m128d keeps = _mm_cmple_pd(level, held); // false for a NaN level, as below
        _mm_storeu_pd(holds + i, _mm_or_pd(_mm_and_pd(keeps, _mm_sub_pd(held, fall2)), _mm_andnot_pd(keeps, level)));
    }
#endif
    for (; i < n; ++i) {
        const double held = holds[i];
        holds[i] = levels[i] <= held ? held - fall : levels[i];
    }
}

template <class T>
std::size_t bytesOf(const std::vector<T>& v)
{
    return v.capacity() * sizeof(T);
}

} // namespace

ChannelProcessor::ChannelProcessor(QUuid id, bool isStereo, NowFunction now)
    : id_(id), isStereo_(isStereo), now_(std::move(now))
{
}

// ---------------------------------------------------------------------------------------
// Set-up

void ChannelProcessor::setAnalyzers(std::unique_ptr<sonacore::FFTAnalyzer> rta,
                                    std::unique_ptr<sonacore::FFTAnalyzer> spectrogram)
{
    fftAnalyzer_ = std::move(rta);
    spectrogramFFTAnalyzer_ = std::move(spectrogram);
    const std::size_t rtaBins = rtaFFTSize / 2;
    const std::size_t spectrogramBins = spectrogramFFTSize / 2;
    leftBlock_.assign(analysisBlockSamples, 0.0f);
    rightBlock_.assign(analysisBlockSamples, 0.0f);
    magnitudes_.assign(spectrogramBins, 0.0f);
    magnitudesRight_.assign(spectrogramBins, 0.0f);
    lineLevels_.assign(rtaBins, 0.0);
    linePower_.assign(rtaBins, 0.0);
    shownLine_.assign(rtaBins, 0.0);
    shownLinePower_.assign(rtaBins, 0.0);
    rtaNormalizationDB_.assign(rtaBins, 0.0);
    rtaNormalizationGain_.assign(rtaBins, 1.0);
    spectrogramNormalizationDB_.assign(spectrogramBins, 0.0);
    rateTablesRate_ = 0.0;
    SpectrumMath::spectrogramRowInterpolation(SpectrumMath::spectrogramFrequencies(), sampleRate_,
                                              spectrogramFFTSize, spectrogramBins, rowInterpolation_);
    spectrogramLevels_.assign(spectrogramBins, 0.0);
    row_.assign(SpectrumMath::spectrogramFrequencies().size(), 0.0f);
    correctionGains_.reserve(rtaBins);
    spectrogramCorrectionGains_.reserve(spectrogramBins);
    lineSmoothedPower_.reserve(rtaBins);
    linePeakHoldValues_.reserve(rtaBins);
    spectrogramSmoothedPower_.reserve(spectrogramBins);
    previousSpectrogramRow_.reserve(row_.size());
}

void ChannelProcessor::setRingOutDetector(std::unique_ptr<sonacore::RingOutDetector> detector,
                                          sonacore::RingOutDetector::Sensitivity sensitivity)
{
    ringOutDetector_ = std::move(detector);
    ringOutSensitivity_ = sensitivity;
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
    {
        std::lock_guard lock(bufferLock_);
        if ((configuredLoudnessMeter_ != nullptr) == on || configuredMetricEngines_.empty()) {
            return;
        }
    }
    // The meter is built outside the lock so that the capture thread never waits for its
    // allocation; only the main thread changes the meter, so the state checked above holds.
    std::shared_ptr<sonacore::LoudnessMeter> meter;
    if (on) {
        meter = std::make_shared<sonacore::LoudnessMeter>(
            sampleRate_, isStereo_ ? std::vector<double>{1.0, 1.0} : std::vector<double>{1.0});
    }
    {
        std::lock_guard lock(bufferLock_);
        meter.swap(configuredLoudnessMeter_);
    }
    // The dropped meter (if any) is released here, or by a capture callback still using it.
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

    std::shared_ptr<sonacore::SPLMetricEngine> leftEngine;
    std::shared_ptr<sonacore::SPLMetricEngine> rightEngine;
    std::shared_ptr<sonacore::LoudnessMeter> meter;
    {
        std::lock_guard lock(bufferLock_);
        if (dropsIncomingAudio_ || configuredMetricEngines_.empty()) {
            return;
        }
        leftEngine = configuredMetricEngines_[0];
        if (configuredMetricEngines_.size() >= 2) {
            rightEngine = configuredMetricEngines_[1];
        }
        meter = configuredLoudnessMeter_;
        appendBounded(accumulated_, left, n);
        if (isStereo_) {
            appendBounded(accumulatedRight_, right, n);
        }
        peakSinceLastTick_ = std::max(peakSinceLastTick_, peak);
    }

    leftEngine->processBlock(std::span<const float>(left, n));
    if (right && rightEngine) {
        rightEngine->processBlock(std::span<const float>(right, n));
    }
    if (meter) {
        if (!isStereo_) {
            const std::span<const float> channels[1] = {std::span<const float>(left, n)};
            meter->process(channels);
        } else if (right) {
            const std::span<const float> channels[2] = {std::span<const float>(left, n),
                                                        std::span<const float>(right, n)};
            meter->process(channels);
        } else {
            for (std::size_t done = 0; done < n;) {
                const std::size_t m = std::min(zeroChunkFrames, n - done);
                const std::span<const float> channels[2] = {std::span<const float>(left + done, m),
                                                            std::span<const float>(zeroChunk.data(), m)};
                meter->process(channels);
                done += m;
            }
        }
    }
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
    const double pL = std::isfinite(left) ? std::pow(10.0, left / 10.0) : 0.0;
    const double pR = std::isfinite(right) ? std::pow(10.0, right / 10.0) : 0.0;
    return 10.0 * std::log10((pL + pR) * 0.5);
}

double ChannelProcessor::value(const sonacore::SPLMetric& metric) const
{
    if (metric.kind == sonacore::SPLMetric::Kind::loudness) {
        const auto meter = loudnessMeter();
        return meter ? meter->readings()[metric.loudnessMetric] : negativeInfinity;
    }
    const auto engines = metricEngines();
    if (engines.empty()) {
        return negativeInfinity;
    }
    if (engines.size() != 2) {
        return engines[0]->value(metric);
    }
    return combine(metric, engines[0]->value(metric), engines[1]->value(metric));
}

std::vector<double> ChannelProcessor::values(std::span<const sonacore::SPLMetric> metrics) const
{
    const auto engines = metricEngines();
    if (engines.empty()) {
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
    const bool anyLoudness = std::any_of(metrics.begin(), metrics.end(), [](const sonacore::SPLMetric& m) {
        return m.kind == sonacore::SPLMetric::Kind::loudness;
    });
    if (anyLoudness) {
        const auto meter = loudnessMeter();
        const std::optional<sonacore::LoudnessReadings> readings =
            meter ? std::optional(meter->readings()) : std::nullopt;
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
    return std::vector<double>{engines[0]->value(metric), engines[1]->value(metric)};
}

std::size_t ChannelProcessor::memoryBytes() const
{
    std::size_t bytes = 0;
    {
        std::lock_guard lock(bufferLock_);
        bytes += bytesOf(accumulated_.storage) + bytesOf(accumulatedRight_.storage);
    }
    for (const auto* v : {&correctionGains_, &spectrogramCorrectionGains_, &leftBlock_, &rightBlock_, &magnitudes_,
                          &magnitudesRight_, &row_, &previousSpectrogramRow_}) {
        bytes += bytesOf(*v);
    }
    for (const auto* v : {&bandSmoothedPower_, &lineSmoothedPower_, &spectrogramSmoothedPower_, &peakHoldValues_,
                          &linePeakHoldValues_, &lineLevels_, &linePower_, &shownLine_, &shownLinePower_, &bands_,
                          &spectrogramLevels_, &rtaNormalizationDB_, &rtaNormalizationGain_,
                          &spectrogramNormalizationDB_, &rowInterpolation_.fraction}) {
        bytes += bytesOf(*v);
    }
    bytes += bytesOf(rowInterpolation_.lower) + bytesOf(rowInterpolation_.upper);
    return bytes;
}

// ---------------------------------------------------------------------------------------
// Analysis pass (analysis queue)

ChannelFrame ChannelProcessor::analyze(const AnalysisSettings& settings, const ChannelAnalysisRequest& request)
{
    ChannelFrame frame;
    analyze(settings, request, frame);
    return frame;
}

void ChannelProcessor::resetSmoothing()
{
    bandSmoothedPower_.clear();
    lineSmoothedPower_.clear();
    bandSmoothedWeight_ = 0.0;
    lineSmoothedWeight_ = 0.0;
    spectrogramSmoothedPower_.clear();
}

void ChannelProcessor::applying(std::span<const float> gains, std::span<float> spectrum)
{
    if (gains.size() != spectrum.size()) {
        return;
    }
    // Plain pointers: the spans could alias for all the compiler knows, which keeps the
    // loop scalar.
    const float* __restrict g = gains.data();
    float* __restrict out = spectrum.data();
    for (std::size_t i = 0; i < spectrum.size(); ++i) {
        out[i] *= g[i];
    }
}

void ChannelProcessor::combinedSpectrum(sonacore::FFTAnalyzer& analyzer, std::span<const float> left,
                                        std::span<const float> right, std::span<float> out,
                                        std::span<float> scratch)
{
    analyzer.magnitudeSpectrum(left, out);
    if (right.empty() || !analyzer.magnitudeSpectrum(right, scratch)) {
        return;
    }
    const std::size_t n = std::min(out.size(), scratch.size());
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = std::sqrt(out[i] * out[i] + scratch[i] * scratch[i]) * 0.70710677f;
    }
}

void ChannelProcessor::rebuildCorrectionGains(const sonacore::CalibrationProfile& calibration)
{
    // The analyzers read a sine's amplitude; the calibration offset is referred to RMS
    // levels (what the SPL meter reads), hence the factor 1/sqrt(2). A microphone file lists
    // the microphone's deviation from flat, which the correction takes away.
    const double offset = calibration.broadbandOffsetDB();
    const auto fill = [&](std::vector<float>& gains, std::size_t bins, int fftSize) {
        gains.resize(bins);
        for (std::size_t k = 0; k < bins; ++k) {
            const double f = sampleRate_ * static_cast<double>(k) / fftSize;
            const double deviation = calibration.micCalFile ? calibration.micCalFile->magnitudeCorrectionDB(f) : 0.0;
            gains[k] = static_cast<float>(std::pow(10.0, (offset - deviation) / 20.0) * rmsScale);
        }
    };
    fill(correctionGains_, rtaFFTSize / 2, rtaFFTSize);
    fill(spectrogramCorrectionGains_, spectrogramFFTSize / 2, spectrogramFFTSize);
}

void ChannelProcessor::rebuildRateTables()
{
    // Written into storage sized at set-up: a rate change allocates nothing.
    SpectrumMath::octaveNormalizationDB(rtaFFTSize, sampleRate_, rtaNormalizationDB_);
    for (std::size_t i = 0; i < rtaNormalizationDB_.size(); ++i) {
        rtaNormalizationGain_[i] = std::pow(10.0, rtaNormalizationDB_[i] / 10.0);
    }
    SpectrumMath::octaveNormalizationDB(spectrogramFFTSize, sampleRate_, spectrogramNormalizationDB_);
    SpectrumMath::spectrogramRowInterpolation(SpectrumMath::spectrogramFrequencies(), sampleRate_,
                                              spectrogramFFTSize, spectrogramFFTSize / 2, rowInterpolation_);
    rateTablesRate_ = sampleRate_;
}

void ChannelProcessor::followCalibration(const sonacore::CalibrationProfile& calibration)
{
    // A new or cleared reference or file, or a change to or from a digital channel, moves
    // every line level by the change of offset: the detector's tracks would read it as a
    // sudden rise (a false alert on a calibrator), and the peak threshold must follow the
    // scale (dB SPL or dBFS); the RTA's smoothing and peak holds start again. The profile
    // is compared without its name and its run-time input gain: a renamed profile, or a
    // gain change compensated in the offset, is no new calibration.
    sonacore::CalibrationProfile withoutGain = calibration;
    withoutGain.inputGain.reset();
    withoutGain.name.clear();
    const bool changed = appliedCalibration_.has_value() && *appliedCalibration_ != withoutGain;
    const bool first = !appliedCalibration_.has_value();
    if (changed) {
        // Smoothed levels and peak holds of the old scale must not blend into the new one.
        resetSmoothing();
        peakHoldValues_.clear();
        linePeakHoldValues_.clear();
    }
    if (first || changed) {
        appliedCalibration_ = std::move(withoutGain);
        if (ringOutDetector_) {
            auto configuration = ringOutDetector_->configuration();
            configuration.peakPicker.minPeakLevelDB = ringOutMinPeakLevelDB(isCalibratedForRingOut(calibration));
            ringOutDetector_->setConfiguration(configuration);
            if (changed) {
                ringOutDetector_->reset();
            }
        }
    }
}

void ChannelProcessor::analyze(const AnalysisSettings& settings, const ChannelAnalysisRequest& request,
                               ChannelFrame& frame)
{
    // The frame's lists are reused when it held a frame before (no allocation then).
    frame.peak = 0.0f;

    // 1. Samples.
    bool haveSamples = false;
    bool haveRight = false;
    // Only the samples that some transform reads are copied (to the end of the blocks):
    // the RTA's newest 4096, or all 8192 for the spectrogram.
    const std::size_t used = request.wantsSpectrogram ? analysisBlockSamples
        : request.wantsRTA                            ? static_cast<std::size_t>(rtaFFTSize)
                                                      : 0;
    const auto newest = [used](const SampleBuffer& from, std::vector<float>& to) {
        std::copy(from.storage.end() - static_cast<std::ptrdiff_t>(used), from.storage.end(),
                  to.end() - static_cast<std::ptrdiff_t>(used));
    };
    {
        std::lock_guard lock(bufferLock_);
        if (accumulated_.size() >= analysisBlockSamples && leftBlock_.size() == analysisBlockSamples) {
            haveSamples = true;
            newest(accumulated_, leftBlock_);
            if (isStereo_ && accumulatedRight_.size() >= analysisBlockSamples) {
                haveRight = true;
                newest(accumulatedRight_, rightBlock_);
                trimToNewest(accumulatedRight_, analysisBlockSamples);
            }
            trimToNewest(accumulated_, analysisBlockSamples);
        }
        frame.peak = peakSinceLastTick_;
        peakSinceLastTick_ = 0.0f;
    }

    // 2. Generations and settings.
    if (settings.timingGeneration != timingGeneration_) {
        timingGeneration_ = settings.timingGeneration;
        lastUpdate_.reset();
        spectrogramRowDebt_ = 0.0;
    }
    if (octaveFraction_ != request.octaveFraction) {
        octaveFraction_ = request.octaveFraction;
        octaveAnalyzer_ = std::make_unique<sonacore::OctaveBandAnalyzer>(
            sonacore::OctaveBands::standardBands(request.octaveFraction, 20.0, 20000.0), rtaFFTSize, sampleRate_);
        bands_.assign(octaveAnalyzer_->bands().size(), 0.0);
        peakHoldValues_.clear();
        resetSmoothing();
    }
    if (settings.smoothingGeneration != smoothingGeneration_) {
        smoothingGeneration_ = settings.smoothingGeneration;
        resetSmoothing();
    }
    if (octaveNormalized_ != request.octaveNormalized) {
        octaveNormalized_ = request.octaveNormalized;
        resetSmoothing();
    }
    if (settings.peakHoldGeneration != peakHoldGeneration_) {
        peakHoldGeneration_ = settings.peakHoldGeneration;
        peakHoldValues_.clear();
        linePeakHoldValues_.clear();
    }
    const bool ringOutRuns = request.ringOutEnabled && request.wantsRTA;
    if (ringOutDetector_) {
        if (ringOutSensitivity_ != request.ringOutSensitivity) {
            ringOutSensitivity_ = request.ringOutSensitivity;
            auto configuration = ringOutDetector_->configuration();
            configuration.apply(request.ringOutSensitivity);
            ringOutDetector_->setConfiguration(configuration);
            ringOutDetector_->reset();
        }
        if (ringOutWasEnabled_ && !ringOutRuns) {
            ringOutDetector_->reset();
        }
    }
    ringOutWasEnabled_ = ringOutRuns;
    if (request.wantsRTA && !rtaWasWanted_) {
        resetSmoothing();
        peakHoldValues_.clear();
        linePeakHoldValues_.clear();
    }
    rtaWasWanted_ = request.wantsRTA;

    // 3. Nothing more without samples or analyzers.
    if (!haveSamples || !fftAnalyzer_ || !spectrogramFFTAnalyzer_ || !octaveAnalyzer_ ||
        fftAnalyzer_->fftSize() != rtaFFTSize || spectrogramFFTAnalyzer_->fftSize() != spectrogramFFTSize) {
        frame.rta.reset();
        frame.spectrogramRows.clear();
        return;
    }

    // 4. Calibration gains.
    if (settings.calibrationGeneration != calibrationGeneration_ || correctionGains_.empty()) {
        calibrationGeneration_ = settings.calibrationGeneration;
        rebuildCorrectionGains(request.calibration);
        followCalibration(request.calibration);
    }

    if (sampleRate_ != rateTablesRate_) {
        rebuildRateTables();
    }

    // 5. Time step, from the monotonic clock.
    const Clock::time_point now = now_();
    const double dt = lastUpdate_ ? std::chrono::duration<double>(now - *lastUpdate_).count() : 1.0 / 60.0;
    lastUpdate_ = now;

    const std::span<const float> left(leftBlock_);
    const std::span<const float> right = haveRight ? std::span<const float>(rightBlock_) : std::span<const float>();

    // 6. RTA.
    if (request.wantsRTA) {
        constexpr std::size_t bins = rtaFFTSize / 2;
        const std::span<float> magnitudes = std::span(magnitudes_).first(bins);
        combinedSpectrum(*fftAnalyzer_, left.last(rtaFFTSize), right.empty() ? right : right.last(rtaFFTSize),
                         magnitudes, std::span(magnitudesRight_).first(bins));
        applying(correctionGains_, magnitudes);
        // Levels for display and the ring-out detector, and the same bins as power (the
        // detector's and the smoothing's domain).
        sonacore::FastLog::amplitudeToPowerAndDB(magnitudes, magnitudeFloor, linePower_, lineLevels_);
        octaveAnalyzer_->bandLevels(magnitudes, bands_);
        for (double& band : bands_) {
            band -= hannNoiseBandwidthDB;
        }
        std::span<const double> shownLine = lineLevels_;
        std::span<const double> shownLinePower = linePower_;
        if (request.octaveNormalized) {
            normalizeLine(lineLevels_.data(), rtaNormalizationDB_.data(), linePower_.data(),
                          rtaNormalizationGain_.data(), shownLine_.data(), shownLinePower_.data(), bins);
            shownLine = shownLine_;
            shownLinePower = shownLinePower_;
        }

        auto& rta = frame.rta ? *frame.rta : frame.rta.emplace();
        rta.ringAlert.reset();
        rta.bandLevelsDB.resize(bands_.size());
        rta.lineSpectrumDB.resize(bins);
        // Bands keep the exact path (they are compared to a hundredth of a dB); the line is
        // averaged from its powers.
        SpectrumMath::smoothedLevelsDB(bands_, bandSmoothedPower_, bandSmoothedWeight_, settings.rtaTimeWeighting, dt,
                                       rta.bandLevelsDB);
        SpectrumMath::smoothedLevelsDB(shownLine, shownLinePower, lineSmoothedPower_, lineSmoothedWeight_,
                                       settings.rtaTimeWeighting, dt, rta.lineSpectrumDB);

        const auto hold = [dt](std::span<const double> levels, std::vector<double>& holds) {
            if (holds.size() != levels.size()) {
                holds.assign(levels.size(), peakHoldFloorDB);
            }
            updateHolds(levels.data(), holds.data(), levels.size(), peakHoldDecayPerSecond * dt);
        };
        hold(bands_, peakHoldValues_);
        hold(shownLine, linePeakHoldValues_);

        if (request.ringOutEnabled && ringOutDetector_) {
            ringOutDetector_->update(lineLevels_, linePower_, now);
            rta.ringAlert.emplace(ringOutDetector_->currentLiveAlert());
        }
        rta.bandPeakHoldDB.assign(peakHoldValues_.begin(), peakHoldValues_.end());
        rta.linePeakHoldDB.assign(linePeakHoldValues_.begin(), linePeakHoldValues_.end());

    } else {
        frame.rta.reset();
    }

    // 7. Spectrogram.
    if (!request.wantsSpectrogram) {
        frame.spectrogramRows.clear();
        spectrogramSmoothedPower_.clear();
        spectrogramRowDebt_ = 0.0;
        return;
    }
    constexpr std::size_t bins = spectrogramFFTSize / 2;
    const std::span<float> magnitudes = std::span(magnitudes_).first(bins);
    combinedSpectrum(*spectrogramFFTAnalyzer_, left, right, magnitudes, std::span(magnitudesRight_).first(bins));
    applying(spectrogramCorrectionGains_, magnitudes);
    sonacore::FastLog::amplitudeToDB(magnitudes, magnitudeFloor, spectrogramLevels_);
    if (request.octaveNormalized) {
        for (std::size_t i = 0; i < bins; ++i) {
            spectrogramLevels_[i] += spectrogramNormalizationDB_[i];
        }
    }
    if (spectrogramSmoothedPower_.size() == bins) {
        const double attack = std::exp(-dt / 0.02);
        const double release = std::exp(-dt / 0.06);
        for (std::size_t i = 0; i < bins; ++i) {
            double& stored = spectrogramSmoothedPower_[i];
            const double level = spectrogramLevels_[i];
            const double c = level < stored ? release : attack;
            stored += (level - stored) * (1.0 - c);
        }
    } else {
        spectrogramSmoothedPower_.assign(spectrogramLevels_.begin(), spectrogramLevels_.end());
    }
    SpectrumMath::spectrogramRow(spectrogramSmoothedPower_, rowInterpolation_, row_);
    spectrogramRows(row_, dt, frame.spectrogramRows);
}

void ChannelProcessor::spectrogramRows(std::span<const float> row, double elapsedSeconds,
                                       std::vector<std::vector<float>>& out)
{
    std::size_t count = 0;
    // Rows are written into the frame's existing row storage where there is some.
    const auto next = [&out, &count]() -> std::vector<float>& {
        if (out.size() <= count) {
            out.emplace_back();
        }
        return out[count++];
    };
    spectrogramRowDebt_ = std::clamp(spectrogramRowDebt_ + std::max(elapsedSeconds, 0.0) * 60.0 - 1.0, -30.0, 30.0);
    const auto push = [&next](std::span<const float> r) { next().assign(r.begin(), r.end()); };
    if (spectrogramRowDebt_ <= -1.5) {
        // Ticks came too fast: this one adds no row.
        spectrogramRowDebt_ += 1.0;
    } else if (spectrogramRowDebt_ >= 1.5 && hasPreviousSpectrogramRow_ && previousSpectrogramRow_.size() == row.size()) {
        // Ticks came too slowly: a row between the previous one and this one goes first.
        spectrogramRowDebt_ -= 1.0;
        auto& mean = next();
        mean.resize(row.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            mean[i] = (previousSpectrogramRow_[i] + row[i]) * 0.5f;
        }
        push(row);
    } else {
        push(row);
    }
    out.resize(count);
    previousSpectrogramRow_.assign(row.begin(), row.end());
    hasPreviousSpectrogramRow_ = true;
}

} // namespace tonvista
