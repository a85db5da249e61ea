#include "engine/pipeline/AnalysisStages.h"

#include "engine/pipeline/RingOutPeakPicker.h"

#include "sonacore/DSP/FastLog.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>

namespace tonvista {

namespace {

// Line levels are 20 * log10(max(magnitude, 1e-9)): the floor is -180 dB.
constexpr double magnitudeFloor = 1e-9;

// The analyzers read a sine's amplitude, the SPL meter its RMS value, 3.01 dB lower.
constexpr double rmsScale = 0.70710678118654752;

// The correction of each of the fftSize / 2 bins. The calibration offset is referred to RMS
// levels (what the SPL meter reads), hence the factor 1/sqrt(2). A microphone file lists
// the microphone's deviation from flat, which the correction takes away.
void fillCorrectionGains(
    const sonacore::CalibrationProfile& calibration, double sampleRate, int fftSize, std::vector<float>& gains)
{
    const double offset = calibration.broadbandOffsetDB();
    const auto bins = static_cast<std::size_t>(fftSize / 2);
    gains.resize(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const double f = sampleRate * static_cast<double>(k) / fftSize;
        const double deviation = calibration.micCalFile ? calibration.micCalFile->magnitudeCorrectionDB(f) : 0.0;
        gains[k] = static_cast<float>(std::pow(10.0, (offset - deviation) / 20.0) * rmsScale);
    }
}

void applying(std::span<const float> gains, std::span<float> spectrum)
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

// Magnitudes of `left`, or per bin sqrt(L^2 + R^2) / sqrt(2) of both sides.
void combinedSpectrum(sonacore::FFTAnalyzer& analyzer, std::span<const float> left, std::span<const float> right,
    std::span<float> out, std::span<float> scratch)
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

// The newest `count` samples of `samples`, or none for none.
std::span<const float> newest(std::span<const float> samples, int count)
{
    return samples.empty() ? samples : samples.last(static_cast<std::size_t>(count));
}

// out[i] = a[i] + b[i] and outPower[i] = power[i] * gain[i]: the octave normalisation of
// a line, its levels and powers in one sweep (plain pointers, so the compiler may use
// vector instructions).
void normalizeLine(const double* __restrict levels, const double* __restrict offsets, const double* __restrict power,
    const double* __restrict gains, double* __restrict outLevels, double* __restrict outPower, std::size_t n)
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

// ---------------------------------------------------------------------------------------
// RTA

void RtaStage::prepare(double sampleRate, int fftSize, sonacore::FFTAnalyzer::WindowType window,
    const sonacore::RingOutDetector::Configuration& ringOut, sonacore::RingOutDetector::Sensitivity sensitivity)
{
    sampleRate_ = sampleRate;
    fftSize_ = fftSize;
    analyzer_ = sonacore::FFTAnalyzer::create(fftSize, window);
    detector_ = std::make_unique<sonacore::RingOutDetector>(sampleRate, fftSize, ringOut);
    sensitivity_ = sensitivity;
    const auto bins = static_cast<std::size_t>(fftSize / 2);
    magnitudes_.assign(bins, 0.0f);
    magnitudesRight_.assign(bins, 0.0f);
    lineLevels_.assign(bins, 0.0);
    linePower_.assign(bins, 0.0);
    shownLine_.assign(bins, 0.0);
    shownLinePower_.assign(bins, 0.0);
    normalizationDB_.assign(bins, 0.0);
    normalizationGain_.assign(bins, 1.0);
    SpectrumMath::octaveNormalizationDB(fftSize, sampleRate, normalizationDB_);
    for (std::size_t i = 0; i < bins; ++i) {
        normalizationGain_[i] = std::pow(10.0, normalizationDB_[i] / 10.0);
    }
    correctionGains_.reserve(bins);
    lineSmoothedPower_.reserve(bins);
    linePeakHolds_.reserve(bins);
}

void RtaStage::restartSmoothing()
{
    bandSmoothedPower_.clear();
    lineSmoothedPower_.clear();
    bandSmoothedWeight_ = 0.0;
    lineSmoothedWeight_ = 0.0;
}

void RtaStage::clearPeakHolds()
{
    bandPeakHolds_.clear();
    linePeakHolds_.clear();
}

void RtaStage::reset()
{
    restartSmoothing();
    clearPeakHolds();
}

bool RtaStage::setOctaveFraction(sonacore::OctaveFraction fraction)
{
    if (octaveFraction_ == fraction) {
        return false;
    }
    octaveFraction_ = fraction;
    bandTable_ = sharedBandTable(fraction);
    octaveAnalyzer_ = std::make_unique<sonacore::OctaveBandAnalyzer>(*bandTable_, fftSize_, sampleRate_);
    bands_.assign(octaveAnalyzer_->bands().size(), 0.0);
    bandPeakHolds_.clear();
    restartSmoothing();
    return true;
}

void RtaStage::followRingOut(bool runs, sonacore::RingOutDetector::Sensitivity sensitivity)
{
    if (detector_) {
        if (sensitivity_ != sensitivity) {
            sensitivity_ = sensitivity;
            auto configuration = detector_->configuration();
            configuration.apply(sensitivity);
            detector_->setConfiguration(configuration);
            detector_->reset();
        }
        if (ringOutWasRunning_ && !runs) {
            detector_->reset();
        }
    }
    ringOutWasRunning_ = runs;
}

void RtaStage::setCalibration(const sonacore::CalibrationProfile& calibration)
{
    fillCorrectionGains(calibration, sampleRate_, fftSize_, correctionGains_);
}

void RtaStage::setRingOutScale(bool calibrated, bool restart)
{
    if (!detector_) {
        return;
    }
    auto configuration = detector_->configuration();
    configuration.peakPicker.minPeakLevelDB = ringOutMinPeakLevelDB(calibrated);
    detector_->setConfiguration(configuration);
    if (restart) {
        detector_->reset();
    }
}

void RtaStage::process(
    std::span<const float> left, std::span<const float> right, const Pass& pass, ChannelFrame::RTA& rta)
{
    const std::size_t bins = magnitudes_.size();
    const std::span<float> magnitudes(magnitudes_);
    combinedSpectrum(*analyzer_, newest(left, fftSize_), newest(right, fftSize_), magnitudes, magnitudesRight_);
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
    if (pass.octaveNormalized) {
        const auto normalize = [this](std::size_t n) {
            normalizeLine(lineLevels_.data(), normalizationDB_.data(), linePower_.data(), normalizationGain_.data(),
                shownLine_.data(), shownLinePower_.data(), n);
        };
        // The engine's size as a constant: a loop of known length is vectorised at -O2.
        constexpr std::size_t engineBins = analysis::rtaFFTSize / 2;
        if (bins == engineBins) {
            normalize(engineBins);
        } else {
            normalize(bins);
        }
        shownLine = shownLine_;
        shownLinePower = shownLinePower_;
    }

    const double dt = pass.elapsedSeconds;
    rta.ringAlert.reset();
    rta.bands = bandTable_;
    rta.bandLevelsDB.resize(bands_.size());
    rta.lineSpectrumDB.resize(bins);
    // Bands keep the exact path (they are compared to a hundredth of a dB); the line is
    // averaged from its powers.
    SpectrumMath::smoothedLevelsDB(
        bands_, bandSmoothedPower_, bandSmoothedWeight_, pass.weighting, dt, rta.bandLevelsDB);
    SpectrumMath::smoothedLevelsDB(
        shownLine, shownLinePower, lineSmoothedPower_, lineSmoothedWeight_, pass.weighting, dt, rta.lineSpectrumDB);

    const auto hold = [dt](std::span<const double> levels, std::vector<double>& holds) {
        if (holds.size() != levels.size()) {
            holds.assign(levels.size(), peakHoldFloorDB);
        }
        updateHolds(levels.data(), holds.data(), levels.size(), peakHoldDecayPerSecond * dt);
    };
    hold(bands_, bandPeakHolds_);
    hold(shownLine, linePeakHolds_);

    if (pass.ringOutEnabled && detector_) {
        detector_->update(lineLevels_, linePower_, pass.now);
        rta.ringAlert.emplace(detector_->currentLiveAlert());
    }
    rta.bandPeakHoldDB.assign(bandPeakHolds_.begin(), bandPeakHolds_.end());
    rta.linePeakHoldDB.assign(linePeakHolds_.begin(), linePeakHolds_.end());
}

std::size_t RtaStage::memoryBytes() const
{
    std::size_t bytes = bytesOf(correctionGains_) + bytesOf(magnitudes_) + bytesOf(magnitudesRight_);
    for (const auto* v : {&bandSmoothedPower_, &lineSmoothedPower_, &bandPeakHolds_, &linePeakHolds_, &lineLevels_,
             &linePower_, &shownLine_, &shownLinePower_, &bands_, &normalizationDB_, &normalizationGain_}) {
        bytes += bytesOf(*v);
    }
    return bytes;
}

// ---------------------------------------------------------------------------------------
// Spectrogram

void SpectrogramStage::prepare(double sampleRate, int fftSize, sonacore::FFTAnalyzer::WindowType window)
{
    sampleRate_ = sampleRate;
    fftSize_ = fftSize;
    analyzer_ = sonacore::FFTAnalyzer::create(fftSize, window);
    const auto bins = static_cast<std::size_t>(fftSize / 2);
    magnitudes_.assign(bins, 0.0f);
    magnitudesRight_.assign(bins, 0.0f);
    levels_.assign(bins, 0.0);
    normalizationDB_.assign(bins, 0.0);
    SpectrumMath::octaveNormalizationDB(fftSize, sampleRate, normalizationDB_);
    SpectrumMath::spectrogramRowInterpolation(
        SpectrumMath::spectrogramFrequencies(), sampleRate, fftSize, bins, rowInterpolation_);
    row_.assign(SpectrumMath::spectrogramFrequencies().size(), 0.0f);
    correctionGains_.reserve(bins);
    smoothedLevels_.reserve(bins);
    previousRow_.reserve(row_.size());
}

void SpectrogramStage::restartSmoothing()
{
    smoothedLevels_.clear();
    // Nor does a row paid for a late pass mix the levels before the restart (on another
    // scale, after a change of calibration) with those after it.
    hasPreviousRow_ = false;
}

void SpectrogramStage::restartPacing()
{
    rowDebt_ = 0.0;
}

void SpectrogramStage::reset()
{
    restartSmoothing();
    restartPacing();
}

void SpectrogramStage::setCalibration(const sonacore::CalibrationProfile& calibration)
{
    fillCorrectionGains(calibration, sampleRate_, fftSize_, correctionGains_);
}

void SpectrogramStage::process(std::span<const float> left, std::span<const float> right, double elapsedSeconds,
    bool octaveNormalized, std::vector<std::vector<float>>& rows)
{
    const std::size_t bins = magnitudes_.size();
    const std::span<float> magnitudes(magnitudes_);
    combinedSpectrum(*analyzer_, newest(left, fftSize_), newest(right, fftSize_), magnitudes, magnitudesRight_);
    applying(correctionGains_, magnitudes);
    sonacore::FastLog::amplitudeToDB(magnitudes, magnitudeFloor, levels_);
    if (octaveNormalized) {
        for (std::size_t i = 0; i < bins; ++i) {
            levels_[i] += normalizationDB_[i];
        }
    }
    if (smoothedLevels_.size() == bins) {
        const double attack = std::exp(-elapsedSeconds / 0.02);
        const double release = std::exp(-elapsedSeconds / 0.06);
        for (std::size_t i = 0; i < bins; ++i) {
            double& stored = smoothedLevels_[i];
            const double level = levels_[i];
            const double c = level < stored ? release : attack;
            stored += (level - stored) * (1.0 - c);
        }
    } else {
        smoothedLevels_.assign(levels_.begin(), levels_.end());
    }
    SpectrumMath::spectrogramRow(smoothedLevels_, rowInterpolation_, row_);
    paceRows(row_, elapsedSeconds, rows);
}

void SpectrogramStage::paceRows(std::span<const float> row, double elapsedSeconds, std::vector<std::vector<float>>& out)
{
    std::size_t count = 0;
    // Rows are written into the existing row storage where there is some.
    const auto next = [&out, &count]() -> std::vector<float>& {
        if (out.size() <= count) {
            out.emplace_back();
        }
        return out[count++];
    };
    rowDebt_ = std::clamp(rowDebt_ + std::max(elapsedSeconds, 0.0) * 60.0 - 1.0, -30.0, 30.0);
    const auto push = [&next](std::span<const float> r) { next().assign(r.begin(), r.end()); };
    if (rowDebt_ <= -1.5) {
        // Passes came too fast: this one adds no row.
        rowDebt_ += 1.0;
    } else if (rowDebt_ >= 1.5 && hasPreviousRow_ && previousRow_.size() == row.size()) {
        // Passes came too slowly: a row between the previous one and this one goes first.
        rowDebt_ -= 1.0;
        auto& mean = next();
        mean.resize(row.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            mean[i] = (previousRow_[i] + row[i]) * 0.5f;
        }
        push(row);
    } else {
        push(row);
    }
    out.resize(count);
    previousRow_.assign(row.begin(), row.end());
    hasPreviousRow_ = true;
}

std::size_t SpectrogramStage::memoryBytes() const
{
    std::size_t bytes = bytesOf(correctionGains_) + bytesOf(magnitudes_) + bytesOf(magnitudesRight_) + bytesOf(row_)
        + bytesOf(previousRow_);
    for (const auto* v : {&smoothedLevels_, &levels_, &normalizationDB_, &rowInterpolation_.fraction}) {
        bytes += bytesOf(*v);
    }
    return bytes + bytesOf(rowInterpolation_.lower) + bytesOf(rowInterpolation_.upper)
        + bytesOf(rowInterpolation_.strongest);
}

} // namespace tonvista
