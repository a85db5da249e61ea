/*
 * Tracks the mean square of a signal block by block and reports it as a level in decibels. Each
 * block is reduced to its own mean square, which the time weighting then merges into one stored
 * value or puts in its place.
 */
#include "sonacore/DSP/LevelDetector.h"

#include "SumOfSquares.h"

#include <algorithm>
#include <cmath>

namespace sonacore {

namespace {

// IEC 61672-1 exponential time constants, seconds.
constexpr double fastTimeConstant = 0.125;
constexpr double slowTimeConstant = 1.0;

} // namespace

LevelDetector::LevelDetector(TimeWeighting timeWeighting, double sampleRate)
    : timeWeighting_(timeWeighting), sampleRate_(sampleRate)
{
}

void LevelDetector::processBlock(std::span<const double> samples)
{
    processSumOfSquares(detail::sumOfSquares(samples), samples.size());
}

void LevelDetector::processSumOfSquares(double sumOfSquares, std::size_t count)
{
    if (count == 0)
        return;
    const double n = static_cast<double>(count);
    const double ms = sumOfSquares / n;
    switch (timeWeighting_) {
    case TimeWeighting::fast:
    case TimeWeighting::slow: {
        const double tau = timeWeighting_ == TimeWeighting::fast ? fastTimeConstant : slowTimeConstant;
        // One exponential step for the whole block: exact for a block of steady power.
        const double a = 1.0 - std::exp(-n / sampleRate_ / tau);
        // At 48000 Hz a block of 6000 samples lasts 0.125 s, so fast weighting moves 1 - 1/e,
        // about 63 %, of the way to the new mean square.
        meanSquare_ += a * (ms - meanSquare_);
        break;
    }
    case TimeWeighting::infinite: {
        const double total = sampleCount_ + n;
        // Weighting by sample counts makes this the plain mean over the samples so far, however
        // they were split into blocks.
        meanSquare_ = (ms * n + meanSquare_ * sampleCount_) / total;
        sampleCount_ = total;
        break;
    }
    case TimeWeighting::none:
        meanSquare_ = ms;
        break;
    }
}

double LevelDetector::levelDB() const
{
    // The 1e-12 floor keeps log10 away from zero: silence reads -240 dB.
    return 20.0 * std::log10(std::max(std::sqrt(meanSquare_), 1e-12));
}

void LevelDetector::reset()
{
    meanSquare_ = 0.0;
    sampleCount_ = 0.0;
}

} // namespace sonacore
