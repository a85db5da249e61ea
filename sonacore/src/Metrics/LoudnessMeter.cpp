#include "sonacore/Metrics/LoudnessMeter.h"

#include "sonacore/Metrics/MeasuringRange.h"

#include <algorithm>
#include <cmath>

namespace sonacore {

namespace {

constexpr int truePeakTapsPerPhase = 24;

// BS.1770: L = −0.691 + 10·log10(Σ weighted mean squares); the offset cancels the
// K-filter's +0.691 dB at 997 Hz, so a full-scale 997 Hz sine in one channel reads −3.01.
double loudnessOf(double energy)
{
    return 10.0 * std::log10(energy) - 0.691;
}

int stepLengthFor(double sampleRate)
{
    const double frames = std::round(sampleRate * 0.1);
    if (!(frames >= 1.0))
        return 1; // also a NaN or negative rate
    if (frames >= 1e9)
        return 1'000'000'000;
    return static_cast<int>(frames);
}

} // namespace

LoudnessMeter::LoudnessMeter(double sampleRate, std::vector<double> channelWeights)
    : sampleRate_(sampleRate), channelWeights_(std::move(channelWeights)), stepLength_(stepLengthFor(sampleRate))
{
    filters_.reserve(channelWeights_.size());
    truePeaks_.reserve(channelWeights_.size());
    for (std::size_t c = 0; c < channelWeights_.size(); ++c) {
        filters_.emplace_back(sampleRate);
        truePeaks_.emplace_back(sampleRate, truePeakTapsPerPhase);
    }
    stepSums_.assign(channelWeights_.size(), 0.0);
    sliceMarks_.assign(channelWeights_.size(), 0.0);
    // Ten slices as equal as whole frames allow (441 at 44.1 kHz, 480 at 48 kHz).
    for (int j = 0; j < slicesPerStep; ++j)
        sliceEnds_[static_cast<std::size_t>(j)]
            = static_cast<int>(static_cast<long long>(stepLength_) * (j + 1) / slicesPerStep);
}

void LoudnessMeter::process(std::span<const std::span<const float>> channels)
{
    const std::size_t measured = std::min(channels.size(), channelWeights_.size());
    if (measured == 0)
        return;
    std::size_t frames = channels[0].size();
    for (const auto& channel : channels)
        frames = std::min(frames, channel.size());
    if (frames == 0)
        return;

    double blockPeak = 0.0;
    std::size_t offset = 0;
    while (offset < frames) {
        const int sliceEnd = sliceEnds_[static_cast<std::size_t>(slice_)];
        const std::size_t n = std::min(frames - offset, static_cast<std::size_t>(sliceEnd - stepFrames_));
        for (std::size_t c = 0; c < measured; ++c) {
            const auto chunk = channels[c].subspan(offset, n);
            const double peak = truePeaks_[c].processBlock(chunk);
            if (blockPeak < peak)
                blockPeak = peak;
            filters_[c].accumulateSquares(chunk, stepSums_[c]);
        }
        stepFrames_ += static_cast<int>(n);
        offset += n;
        // A slice may be empty when a step has fewer than ten frames.
        while (slice_ < slicesPerStep && stepFrames_ == sliceEnds_[static_cast<std::size_t>(slice_)]) {
            // Each channel's sum runs sample by sample over the whole step, so the step's
            // energy is the same however the step arrived; a slice is the growth of the
            // sums over it (never negative: the sums only grow).
            double sliceSum = 0.0;
            for (std::size_t c = 0; c < stepSums_.size(); ++c) {
                sliceSum += channelWeights_[c] * (stepSums_[c] - sliceMarks_[c]);
                sliceMarks_[c] = stepSums_[c];
            }
            const int sliceStart = slice_ > 0 ? sliceEnds_[static_cast<std::size_t>(slice_ - 1)] : 0;
            const int sliceFrames = sliceEnds_[static_cast<std::size_t>(slice_)] - sliceStart;
            slice_ += 1;
            if (slice_ < slicesPerStep) {
                std::lock_guard guard(lock_);
                completeSlice(sliceSum, sliceFrames, nullptr);
                continue;
            }
            // Channels are weighted once per step.
            double energy = 0.0;
            for (std::size_t c = 0; c < stepSums_.size(); ++c) {
                energy += channelWeights_[c] * stepSums_[c];
                stepSums_[c] = 0.0;
                sliceMarks_[c] = 0.0;
            }
            energy /= static_cast<double>(stepLength_);
            stepFrames_ = 0;
            slice_ = 0;
            std::lock_guard guard(lock_);
            completeSlice(sliceSum, sliceFrames, &energy);
        }
    }

    std::lock_guard guard(lock_);
    if (truePeakMaxLinear_ < blockPeak)
        truePeakMaxLinear_ = blockPeak;
    measuredSinceReset_ = true;
}

void LoudnessMeter::followUnmeasured(std::span<const std::span<const float>> channels)
{
    const std::size_t measured = std::min(channels.size(), channelWeights_.size());
    for (std::size_t c = 0; c < measured; ++c) {
        double ignored = 0.0;
        filters_[c].accumulateSquares(channels[c], ignored);
        truePeaks_[c].follow(channels[c]);
    }
}

void LoudnessMeter::restartInput()
{
    for (auto& filter : filters_)
        filter.reset();
    for (auto& truePeak : truePeaks_)
        truePeak.restart();
}

void LoudnessMeter::completeSlice(double sum, int frames, const double* stepEnergy)
{
    sliceSums_[static_cast<std::size_t>(sliceWrite_)] = sum;
    sliceFrames_[static_cast<std::size_t>(sliceWrite_)] = frames;
    sliceWrite_ = (sliceWrite_ + 1) % momentarySlices;
    slicesFilled_ = std::min(momentarySlices, slicesFilled_ + 1);
    slicesSinceReset_ += 1;

    if (stepEnergy != nullptr) {
        // At a step's end the momentary window is the four newest steps, the same block
        // that integrated loudness gates.
        completeStep(*stepEnergy);
        return;
    }
    if (slicesFilled_ < momentarySlices)
        return;
    double total = 0.0;
    long long count = 0;
    for (int j = 0; j < momentarySlices; ++j) {
        total += sliceSums_[static_cast<std::size_t>(j)];
        count += sliceFrames_[static_cast<std::size_t>(j)];
    }
    const double m = count > 0 ? total / static_cast<double>(count) : 0.0;
    momentaryEnergy_ = m;
    if (m > 0.0 && slicesSinceReset_ >= momentarySlices)
        maxMomentary_ = std::max(maxMomentary_, loudnessOf(m));
}

void LoudnessMeter::completeStep(double energy)
{
    steps_[static_cast<std::size_t>(stepWrite_)] = energy;
    stepWrite_ = (stepWrite_ + 1) % ringSize;
    stepsFilled_ = std::min(ringSize, stepsFilled_ + 1);

    if (stepsFilled_ >= momentarySteps) {
        const double m = recentMean(momentarySteps);
        momentaryEnergy_ = m;
        if (m > 0.0) {
            // Maximum and histogram take the same windows: those that start after the
            // last reset (to the slice), so the maximum is never below a gated block.
            const double l = loudnessOf(m);
            if (slicesSinceReset_ >= momentarySlices) {
                maxMomentary_ = std::max(maxMomentary_, l);
                if (l >= absoluteGate) {
                    integratedHistogram_.add(l, m);
                    cachedIntegrated_.reset();
                }
            }
        }
    }

    if (stepsFilled_ >= ringSize) {
        const double s = recentMean(ringSize);
        shortTermEnergy_ = s;
        const double l = s > 0.0 ? loudnessOf(s) : LoudnessReadings::noValue;
        if (slicesSinceReset_ >= static_cast<long long>(ringSize) * slicesPerStep) {
            maxShortTerm_ = std::max(maxShortTerm_, l);
            if (l >= absoluteGate) {
                rangeHistogram_.add(l, s);
                cachedRange_.reset();
            }
        }
    }
}

double LoudnessMeter::recentMean(int k) const
{
    double sum = 0.0;
    for (int j = 1; j <= k; ++j)
        sum += steps_[static_cast<std::size_t>((stepWrite_ - j + ringSize) % ringSize)];
    return sum / k;
}

double LoudnessMeter::unlockedIntegrated() const
{
    if (cachedIntegrated_)
        return *cachedIntegrated_;
    double result = LoudnessReadings::noValue;
    if (const auto m0 = integratedHistogram_.meanEnergy(0)) {
        // Relative gate: 10 LU below the loudness of the blocks above the absolute gate.
        // It acts with the histogram's resolution: the whole bin holding it counts.
        const double gate = *m0 > 0.0 ? loudnessOf(*m0) - 10.0 : LoudnessReadings::noValue;
        const auto m1 = integratedHistogram_.meanEnergy(GatingHistogram::bin(gate));
        if (m1 && *m1 > 0.0)
            result = loudnessOf(*m1);
    }
    cachedIntegrated_ = result;
    return result;
}

double LoudnessMeter::unlockedRange() const
{
    if (cachedRange_)
        return *cachedRange_;
    double result = LoudnessReadings::noValue;
    if (const auto m0 = rangeHistogram_.meanEnergy(0)) {
        // EBU Tech 3342: short-term values gated 20 LU below their mean loudness, then
        // the spread between the 10th and the 95th percentile.
        const double gate = *m0 > 0.0 ? loudnessOf(*m0) - 20.0 : LoudnessReadings::noValue;
        const int b = GatingHistogram::bin(gate);
        const auto p10 = rangeHistogram_.percentileLoudness(10.0, b);
        const auto p95 = rangeHistogram_.percentileLoudness(95.0, b);
        if (p10 && p95)
            result = *p95 - *p10;
    }
    cachedRange_ = result;
    return result;
}

LoudnessReadings LoudnessMeter::readings() const
{
    using measuringRange::floorLUFS;
    using measuringRange::ranged;
    using measuringRange::underRangeDB;
    std::lock_guard guard(lock_);
    LoudnessReadings r;
    // A window that was measured reads its loudness, or under range below the floor
    // (silence included); only a window not yet filled reads no value.
    if (momentaryEnergy_)
        r.momentary = *momentaryEnergy_ > 0.0 ? ranged(loudnessOf(*momentaryEnergy_), floorLUFS) : underRangeDB;
    if (shortTermEnergy_)
        r.shortTerm = *shortTermEnergy_ > 0.0 ? ranged(loudnessOf(*shortTermEnergy_), floorLUFS) : underRangeDB;
    r.integrated = unlockedIntegrated();
    r.range = unlockedRange();
    if (truePeakMaxLinear_ > 0.0)
        r.truePeakMax = ranged(20.0 * std::log10(truePeakMaxLinear_), floorLUFS);
    else if (measuredSinceReset_)
        r.truePeakMax = underRangeDB;
    // The maxima take the windows that start after the reset: once one is complete, a
    // maximum below the floor (or of silence alone) is under range.
    const bool momentaryWindow = momentaryEnergy_ && slicesSinceReset_ >= momentarySlices;
    const bool shortTermWindow
        = shortTermEnergy_ && slicesSinceReset_ >= static_cast<long long>(ringSize) * slicesPerStep;
    r.momentaryMax = maxMomentary_ > LoudnessReadings::noValue ? ranged(maxMomentary_, floorLUFS)
        : momentaryWindow                                      ? underRangeDB
                                                               : LoudnessReadings::noValue;
    r.shortTermMax = maxShortTerm_ > LoudnessReadings::noValue ? ranged(maxShortTerm_, floorLUFS)
        : shortTermWindow                                      ? underRangeDB
                                                               : LoudnessReadings::noValue;
    return r;
}

LoudnessMeter::SessionState LoudnessMeter::sessionState() const
{
    std::lock_guard guard(lock_);
    return {
        integratedHistogram_, rangeHistogram_, maxMomentary_, maxShortTerm_, truePeakMaxLinear_, measuredSinceReset_};
}

void LoudnessMeter::continueSession(const SessionState& state)
{
    std::lock_guard guard(lock_);
    integratedHistogram_.add(state.integrated);
    rangeHistogram_.add(state.range);
    cachedIntegrated_.reset();
    cachedRange_.reset();
    maxMomentary_ = std::max(maxMomentary_, state.maxMomentary);
    maxShortTerm_ = std::max(maxShortTerm_, state.maxShortTerm);
    truePeakMaxLinear_ = std::max(truePeakMaxLinear_, state.truePeakMaxLinear);
    measuredSinceReset_ = measuredSinceReset_ || state.measured;
}

void LoudnessMeter::reset()
{
    std::lock_guard guard(lock_);
    integratedHistogram_ = GatingHistogram{};
    rangeHistogram_ = GatingHistogram{};
    cachedIntegrated_.reset();
    cachedRange_.reset();
    maxMomentary_ = LoudnessReadings::noValue;
    maxShortTerm_ = LoudnessReadings::noValue;
    slicesSinceReset_ = 0;
    truePeakMaxLinear_ = 0.0;
    measuredSinceReset_ = false;
}

} // namespace sonacore
