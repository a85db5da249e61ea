/*
 * Turns blocks of samples into sound level readings in dB under A, C and Z weighting. Each block
 * is scaled by the calibration, then filtered; the weighted samples go to the peak detectors,
 * their sums of squares to the level detectors and Leq accumulators. As scaling comes first, all
 * running state is held in calibrated units, so a calibration change must rescale it too. A single
 * lock guards that state between the thread that feeds samples and those that read or configure.
 * Session state can be taken out, merged and continued in another engine.
 */
#include "sonacore/Metrics/SPLMetricEngine.h"

#include "../DSP/SumOfSquares.h"
#include "sonacore/Metrics/MeasuringRange.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace sonacore {

namespace {

constexpr double negativeInfinity = -std::numeric_limits<double>::infinity();

// The floor of the measuring range on a scale `offsetDB` above full scale: never below
// -200 dB, where the detectors' silent floor (-240 dB) lies on every scale (an offset far
// below 0 dB would otherwise leave silence above its floor).
double rangeFloorDB(double offsetDB)
{
    return std::max(measuringRange::floorDBFS + offsetDB, -200.0);
}

// For amplitudes: 20 dB gives 10. Mean squares and sums of squares need the factor squared, here
// 100.
double amplitudeFactor(double db)
{
    return std::pow(10.0, db / 20.0);
}

// Must agree with the order of allCases<Weighting>(), by which the constructor fills the filters
// and detectors, and with filterChunk, which uses 0, 1 and 2 directly.
std::size_t indexOf(Weighting w)
{
    switch (w) {
    case Weighting::a:
        return 0;
    case Weighting::c:
        return 1;
    case Weighting::z:
        return 2;
    }
    return 0;
}

// Column in a row of detectors_; must agree with the order in which the constructor lists the four
// detectors.
std::size_t indexOf(TimeWeighting tw)
{
    switch (tw) {
    case TimeWeighting::fast:
        return 0;
    case TimeWeighting::slow:
        return 1;
    case TimeWeighting::infinite:
        return 2;
    case TimeWeighting::none:
        return 3;
    }
    return 0;
}

} // namespace

// The parameter is moved from, so scale_ reads the member; calibration_ must therefore stay
// declared before scale_.
SPLMetricEngine::SPLMetricEngine(double sampleRate, CalibrationProfile calibration)
    : calibration_(std::move(calibration))
    , sampleRate_(sampleRate)
    , scale_(amplitudeFactor(calibration_.broadbandOffsetDB()))
{
    constexpr double filterStartSeconds = 0.1;
    // Rounded up to whole frames: 4800 at 48000 Hz, 1103 at 11025 Hz.
    const double frames = std::ceil(filterStartSeconds * sampleRate);
    // The range is tested before the cast, since converting a NaN, negative or too large double to
    // an integer is undefined.
    filterStartFrames_ = frames >= 0.0 && frames < 1e9 ? static_cast<std::size_t>(frames) : 0; // also a NaN rate
    filterStartFramesLeft_ = filterStartFrames_;
    for (auto w : allCases<Weighting>()) {
        weightingFilters_.emplace_back(w, sampleRate);
        peakDetectors_.emplace_back(sampleRate, PeakDetector::defaultWindowSeconds);
        detectors_.push_back(
            {LevelDetector(TimeWeighting::fast, sampleRate), LevelDetector(TimeWeighting::slow, sampleRate),
                LevelDetector(TimeWeighting::infinite, sampleRate), LevelDetector(TimeWeighting::none, sampleRate)});
    }
}

std::string SPLMetricEngine::detectorKey(Weighting weighting, TimeWeighting timeWeighting)
{
    std::string key(rawValue(weighting));
    key += '-';
    key += rawValue(timeWeighting);
    return key;
}

CalibrationProfile SPLMetricEngine::calibration() const
{
    std::lock_guard guard(lock_);
    return calibration_;
}

// Moves the running state to the new scale under the same lock that replaces scale_, so no block
// is processed with one changed and the other not. For a change of 20 dB, filter memories and peak
// maxima grow by 10, mean squares and Leq sums by 100.
void SPLMetricEngine::setCalibration(CalibrationProfile calibration)
{
    {
        std::lock_guard guard(lock_);
        const double change = calibration.scaleChangeDB(calibration_);
        if (change != 0.0) {
            // The filters remember samples of the old scale: left so, a change from a
            // calibrated scale to full scale would ring out at the calibrated level (some
            // 100 dB too high); the averages would mix the two scales for as long as they
            // remember.
            const double factor = amplitudeFactor(change);
            // The square is tested too, as it can overflow alone: 3200 dB gives 1e160, whose
            // square is infinite. A factor that underflows to 0 also fails. The state is then
            // reset instead of being multiplied.
            const bool scalable = std::isfinite(factor) && factor > 0.0 && std::isfinite(factor * factor);
            for (auto& filter : weightingFilters_) {
                if (scalable)
                    filter.scaleState(factor);
                else
                    filter.reset();
            }
            for (auto& row : detectors_) {
                for (auto& detector : row) {
                    if (scalable)
                        detector.scaleMeanSquare(factor * factor);
                    else
                        detector.reset();
                }
            }
            for (auto& peak : peakDetectors_) {
                if (scalable)
                    peak.scaleMaxima(factor);
                else
                    peak.reset();
            }
            for (auto& [id, entry] : leqAccumulators_) {
                if (scalable)
                    entry.accumulator->scaleSumOfSquares(factor * factor);
                else
                    entry.accumulator->reset();
            }
            // Sums all changes, so +20 dB followed by -5 dB leaves 15; startScaleValues subtracts
            // this to return to the first scale.
            scaleShiftDB_ += change;
        }
        // Outside the test above, so the new profile is taken over even when the scale does not
        // change.
        scale_ = amplitudeFactor(calibration.broadbandOffsetDB());
        std::swap(calibration_, calibration);
    }
    // The previous profile is released here, outside the lock.
}

double SPLMetricEngine::scaleShiftDB() const
{
    std::lock_guard guard(lock_);
    return scaleShiftDB_;
}

// Replaces the running total only; no detector or filter is rescaled.
void SPLMetricEngine::continueScaleShift(double shiftDB)
{
    std::lock_guard guard(lock_);
    scaleShiftDB_ = shiftDB;
}

// Energies are mean square times seconds, which does not depend on the sample rate: 48000 samples
// of mean square 4 at 48000 Hz sum to 192000 and are stored as energy 4 over 1 s. Of the level
// detectors only the infinite ones are carried.
SPLMetricEngine::SessionState SPLMetricEngine::sessionState() const
{
    std::lock_guard guard(lock_);
    SessionState state{calibration_, scaleShiftDB_, {}, {}, {}};
    for (const auto& [id, entry] : leqAccumulators_) {
        const LeqAccumulator& leq = *entry.accumulator;
        state.leqs.push_back(
            {id, entry.weighting, leq.integrationSeconds(), leq.sumOfSquares() / sampleRate_, leq.elapsedSeconds()});
    }
    for (std::size_t w = 0; w < weightingCount; ++w) {
        const LevelDetector& infinite = detectors_[w][indexOf(TimeWeighting::infinite)];
        state.infiniteSeconds[w] = infinite.sampleCount() / sampleRate_;
        state.infiniteEnergy[w] = infinite.meanSquare() * state.infiniteSeconds[w];
    }
    return state;
}

// The calibration, the scale shift and the list of Leqs come from the left side; a Leq that only
// the right side has is dropped.
SPLMetricEngine::SessionState SPLMetricEngine::SessionState::merged(const SessionState& left, const SessionState& right)
{
    // Power mean of the sides' mean squares; a side without time counts as silent, as the
    // pair's reading counts a side without a level.
    const auto mean = [](double energyL, double secondsL, double energyR, double secondsR) {
        // The result spans the longer side. Energy 40 over 10 s (mean square 4) and 10 over 5 s
        // (mean square 2) give mean square 3, so energy 30 over 10 s.
        const double seconds = std::max(secondsL, secondsR);
        const double msL = secondsL > 0.0 ? energyL / secondsL : 0.0;
        const double msR = secondsR > 0.0 ? energyR / secondsR : 0.0;
        return std::pair{0.5 * (msL + msR) * seconds, seconds};
    };
    SessionState state = left;
    for (SessionState::Leq& leq : state.leqs) {
        // Both id and weighting must match. Without a partner the left energy is halved, about 3
        // dB less, over the same time.
        const auto other = std::find_if(right.leqs.begin(), right.leqs.end(),
            [&leq](const SessionState::Leq& r) { return r.id == leq.id && r.weighting == leq.weighting; });
        const double energyR = other != right.leqs.end() ? other->energy : 0.0;
        const double secondsR = other != right.leqs.end() ? other->elapsedSeconds : 0.0;
        std::tie(leq.energy, leq.elapsedSeconds) = mean(leq.energy, leq.elapsedSeconds, energyR, secondsR);
    }
    for (std::size_t w = 0; w < state.infiniteEnergy.size(); ++w)
        std::tie(state.infiniteEnergy[w], state.infiniteSeconds[w])
            = mean(left.infiniteEnergy[w], left.infiniteSeconds[w], right.infiniteEnergy[w], right.infiniteSeconds[w]);
    return state;
}

// Replaces all Leqs, the calibration and the infinite averages with those of the state. Nothing is
// rescaled: filters, peak detectors and the other level detectors keep what they hold.
void SPLMetricEngine::continueSession(const SessionState& state)
{
    // The accumulators and the profile are built before taking the lock; the replaced ones
    // are released after it.
    std::map<std::string, LeqEntry, std::less<>> leqs;
    for (const SessionState::Leq& leq : state.leqs) {
        auto accumulator = std::make_unique<LeqAccumulator>(leq.integrationSeconds, sampleRate_);
        accumulator->continueIntegration(leq.energy, leq.elapsedSeconds);
        // If an id occurs twice, the last entry wins.
        leqs.insert_or_assign(leq.id, LeqEntry{leq.weighting, std::move(accumulator)});
    }
    CalibrationProfile calibration = state.calibration;
    // Declared after leqs and calibration, so it is destroyed before them: the lock is released
    // first, then the swapped-out objects are freed.
    std::lock_guard guard(lock_);
    leqAccumulators_.swap(leqs);
    scale_ = amplitudeFactor(calibration.broadbandOffsetDB());
    std::swap(calibration_, calibration);
    scaleShiftDB_ = state.scaleShiftDB;
    for (std::size_t w = 0; w < weightingCount; ++w) {
        const double seconds = state.infiniteSeconds[w];
        // Undoes the division in sessionState: energy 40 over 10 s becomes mean square 4 over
        // 480000 samples at 48000 Hz. No time gives a mean square of 0 instead of a division by
        // zero.
        detectors_[w][indexOf(TimeWeighting::infinite)].continueAverage(
            seconds > 0.0 ? state.infiniteEnergy[w] / seconds : 0.0, seconds * sampleRate_);
    }
}

// Configuring an existing id always starts a new integration, even with unchanged settings.
void SPLMetricEngine::configureLeq(const std::string& id, Weighting weighting, double integrationSeconds)
{
    // Built before taking the lock, so the capture thread never waits for an allocation; the
    // replaced accumulator is released after the lock.
    auto accumulator = std::make_unique<LeqAccumulator>(integrationSeconds, sampleRate_);
    std::lock_guard guard(lock_);
    auto it = leqAccumulators_.find(id);
    if (it == leqAccumulators_.end()) {
        leqAccumulators_.emplace(id, LeqEntry{weighting, std::move(accumulator)});
    } else {
        // Weighting and accumulator change under one lock, so the new accumulator is never fed
        // sums of the old weighting.
        it->second.weighting = weighting;
        std::swap(it->second.accumulator, accumulator);
    }
}

// An unknown id is ignored. The map's transparent comparison finds a string_view without building
// a string.
void SPLMetricEngine::resetLeq(std::string_view id)
{
    std::lock_guard guard(lock_);
    if (auto it = leqAccumulators_.find(id); it != leqAccumulators_.end())
        it->second.accumulator->reset();
}

void SPLMetricEngine::resetPeakDetectors()
{
    std::lock_guard guard(lock_);
    for (auto& peak : peakDetectors_)
        peak.reset();
}

// Clears the infinite averages too, but leaves the Leq accumulators and the filters' memory alone.
void SPLMetricEngine::resetAllDetectors()
{
    std::lock_guard guard(lock_);
    for (auto& row : detectors_)
        for (auto& detector : row)
            detector.reset();
    for (auto& peak : peakDetectors_)
        peak.reset();
}

// For samples that resume after a gap: the infinite averages and the Leqs keep what they have
// gathered, everything with a short memory starts afresh.
void SPLMetricEngine::restartTimeWeightedDetectors()
{
    std::lock_guard guard(lock_);
    for (auto& row : detectors_) {
        row[indexOf(TimeWeighting::fast)].reset();
        row[indexOf(TimeWeighting::slow)].reset();
        row[indexOf(TimeWeighting::none)].reset();
    }
    for (auto& peak : peakDetectors_)
        peak.reset();
    // The new samples do not continue the old ones: the filters' memory of them would meet
    // the first as a seam (a tone's phase jump rings several dB over its peak).
    for (auto& filter : weightingFilters_)
        filter.reset();
    // The peak detectors are shielded from the filters' start once more, as after construction.
    filterStartFramesLeft_ = filterStartFrames_;
}

void SPLMetricEngine::processBlock(std::span<const float> samples)
{
    std::lock_guard guard(lock_);
    const std::size_t n = samples.size();
    if (n == 0)
        return;
    // A calibration change applies from the next block on.
    const double scale = scale_;

    // Filters and peak detectors run sample by sample and do not care where a block is cut;
    // the level detectors and Leq need only the whole block's sum of squares and length.
    std::array<detail::SquareSum, weightingCount> sums{};
    // Cut into chunks because the work buffers are reused for each; with chunks of 512, a block of
    // 1200 would run as 512, 512 and 176.
    for (std::size_t start = 0; start < n; start += chunkFrames) {
        const std::size_t length = std::min(chunkFrames, n - start);
        filterChunk(samples.subspan(start, length), scale);
        // With 100 start frames left and a chunk of 512, the A and C peak detectors get 100 zeros,
        // then 412 weighted samples.
        const std::size_t starting = std::min(length, filterStartFramesLeft_);
        filterStartFramesLeft_ -= starting;
        for (std::size_t w = 0; w < weightingCount; ++w) {
            const auto weighted = std::span<const double>(weighted_[w]).first(length);
            // Must come before the zeroing below: level detectors and Leqs count the start in
            // full, only the peaks leave it out.
            sums[w].add(weighted);
            if (starting > 0 && w != indexOf(Weighting::z))
                std::fill_n(weighted_[w].begin(), starting, 0.0); // the filters' start (Z has none)
            peakDetectors_[w].processBlock(weighted);
        }
    }

    for (std::size_t w = 0; w < weightingCount; ++w) {
        const double sumOfSquares = sums[w].total();
        for (auto& detector : detectors_[w])
            detector.processSumOfSquares(sumOfSquares, n);
    }
    // Each Leq takes the sum of its own weighting, whatever its id says.
    for (auto& [id, entry] : leqAccumulators_)
        entry.accumulator->processSumOfSquares(sums[indexOf(entry.weighting)].total(), n);
}

// Runs the filters and discards their output, so no reading changes but their memory follows the
// signal; the next processBlock then continues without a seam.
void SPLMetricEngine::followUnmeasured(std::span<const float> samples)
{
    std::lock_guard guard(lock_);
    const double scale = scale_;
    for (std::size_t start = 0; start < samples.size(); start += chunkFrames) {
        const std::size_t length = std::min(chunkFrames, samples.size() - start);
        filterChunk(samples.subspan(start, length), scale);
    }
    // These frames also use up the filters' start. The minimum keeps the unsigned counter from
    // wrapping below zero.
    filterStartFramesLeft_ -= std::min(samples.size(), filterStartFramesLeft_);
}

// The caller holds lock_ and passes at most chunkFrames samples, as the spans must fit the
// buffers. The result stays in weighted_ until the next call overwrites it.
void SPLMetricEngine::filterChunk(std::span<const float> in, double scale)
{
    const std::size_t length = in.size();
    const auto scaled = std::span(scaled_).first(length);
    for (std::size_t i = 0; i < length; ++i)
        scaled[i] = static_cast<double>(in[i]) * scale;
    // A and C in one pass (they share the input), then Z.
    WeightingFilter::processBlockPair(weightingFilters_[0], weightingFilters_[1], scaled,
        std::span(weighted_[0]).first(length), std::span(weighted_[1]).first(length));
    weightingFilters_[2].processBlock(scaled, std::span(weighted_[2]).first(length));
}

double SPLMetricEngine::value(const SPLMetric& metric) const
{
    std::lock_guard guard(lock_);
    return valueLocked(metric);
}

// One lock for all metrics, so no block falls between two readings. The memory is reserved before
// the lock is taken.
std::vector<double> SPLMetricEngine::values(std::span<const SPLMetric> metrics) const
{
    std::vector<double> result;
    result.reserve(metrics.size());
    std::lock_guard guard(lock_);
    for (const auto& metric : metrics)
        result.push_back(valueLocked(metric));
    return result;
}

// Writes into the caller's memory without allocating. Only the shorter of the two lengths is
// filled; further elements of out stay untouched.
void SPLMetricEngine::values(std::span<const SPLMetric> metrics, std::span<double> out) const
{
    const std::size_t n = std::min(metrics.size(), out.size());
    std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = valueLocked(metrics[i]);
}

// Readings on the scale in force before the summed calibration changes: with a shift of 20 dB, 94
// dB is returned as 74.
void SPLMetricEngine::startScaleValues(std::span<const SPLMetric> metrics, std::span<double> out) const
{
    const std::size_t n = std::min(metrics.size(), out.size());
    std::lock_guard guard(lock_);
    const double floor = rangeFloorDB(calibration_.broadbandOffsetDB());
    for (std::size_t i = 0; i < n; ++i) {
        const double value = valueLocked(metrics[i]);
        if (metrics[i].kind == SPLMetric::Kind::loudness) {
            out[i] = value;
            continue;
        }
        const double ranged = measuringRange::ranged(value, floor);
        // The range is judged on the present scale, before the shift is taken off. Under-range and
        // non-finite results are passed on unshifted, so they remain recognisable.
        out[i] = std::isfinite(ranged) && !measuringRange::isUnderRange(ranged) ? ranged - scaleShiftDB_ : ranged;
    }
}

double SPLMetricEngine::floorDB() const
{
    std::lock_guard guard(lock_);
    return rangeFloorDB(calibration_.broadbandOffsetDB());
}

// Empty for an unknown id; fraction and completion are read under one lock and so agree.
std::optional<SPLMetricEngine::LeqProgress> SPLMetricEngine::leqProgress(std::string_view id) const
{
    std::lock_guard guard(lock_);
    auto it = leqAccumulators_.find(id);
    if (it == leqAccumulators_.end())
        return std::nullopt;
    return LeqProgress{it->second.accumulator->elapsedFraction(), it->second.accumulator->isComplete()};
}

// The caller must already hold lock_; the public readers share this instead of calling each other,
// which would lock twice.
double SPLMetricEngine::valueLocked(const SPLMetric& metric) const
{
    switch (metric.kind) {
    case SPLMetric::Kind::spl:
        return detectors_[indexOf(metric.weighting)][indexOf(metric.timeWeighting)].levelDB();
    case SPLMetric::Kind::peak: {
        const double largest = peakDetectors_[indexOf(metric.weighting)].largestMaximum();
        // 1e-12 is exactly -240 dB, so the reading meets the floor without a step and the
        // logarithm never sees zero. A maximum of 2 reads about 6 dB.
        return largest > 1e-12 ? 20.0 * std::log10(largest) : -240.0;
    }
    case SPLMetric::Kind::leq: {
        // Found by id alone; the weighting is the one configured, not the metric's. An unknown id
        // reads negative infinity.
        auto it = leqAccumulators_.find(metric.id);
        return it == leqAccumulators_.end() ? negativeInfinity : it->second.accumulator->currentLeqDB();
    }
    case SPLMetric::Kind::loudness:
        // No loudness is computed here, so this kind always reads negative infinity.
        return negativeInfinity;
    }
    return negativeInfinity;
}

} // namespace sonacore
