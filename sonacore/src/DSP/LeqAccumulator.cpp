/*
 * Averages squared samples over an integration time and gives the mean as a level in decibels.
 * Samples or ready-made sums of squares feed one running sum and an elapsed time, which the
 * queries read. Adding goes on after completion, so the caller watches isComplete and calls reset
 * to start a new measurement.
 */
#include "sonacore/DSP/LeqAccumulator.h"

#include "SumOfSquares.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sonacore {

LeqAccumulator::LeqAccumulator(double integrationSeconds, double sampleRate)
    : integrationSeconds_(integrationSeconds), sampleRate_(sampleRate)
{
}

void LeqAccumulator::setIntegrationSeconds(double seconds)
{
    integrationSeconds_ = seconds;
    reset();
}

void LeqAccumulator::processBlock(std::span<const double> samples)
{
    processSumOfSquares(detail::sumOfSquares(samples), samples.size());
}

void LeqAccumulator::processSumOfSquares(double sumOfSquares, std::size_t count)
{
    if (count == 0)
        return;
    sumOfSquares_ += sumOfSquares;
    elapsedSeconds_ += static_cast<double>(count) / sampleRate_;
}

bool LeqAccumulator::isComplete() const
{
    return integrationSeconds_ <= elapsedSeconds_;
}

double LeqAccumulator::elapsedFraction() const
{
    if (!(integrationSeconds_ > 0.0))
        return 0.0;
    return std::min(elapsedSeconds_ / integrationSeconds_, 1.0);
}

double LeqAccumulator::currentLeqDB() const
{
    if (!(elapsedSeconds_ > 0.0))
        return -std::numeric_limits<double>::infinity();
    // Time multiplied by rate gives back the sample count; the 1e-24 floor makes silence read -240
    // dB.
    return 10.0 * std::log10(std::max(sumOfSquares_ / (elapsedSeconds_ * sampleRate_), 1e-24));
}

void LeqAccumulator::reset()
{
    sumOfSquares_ = 0.0;
    elapsedSeconds_ = 0.0;
}

} // namespace sonacore
