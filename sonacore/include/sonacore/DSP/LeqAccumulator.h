#pragma once
// Equivalent continuous level (Leq): the energy average of every sample since the last reset.

#include <cstddef>
#include <span>

namespace sonacore {

// Accumulates the sum of squares and the elapsed time. The integration period only decides
// when the measurement counts as complete: accumulation goes on past it and the level keeps
// averaging everything since the last reset. No locks, no allocation.
class LeqAccumulator {
public:
    LeqAccumulator(double integrationSeconds, double sampleRate);

    double integrationSeconds() const { return integrationSeconds_; }
    // Stores the period and restarts the integration.
    void setIntegrationSeconds(double seconds);

    double sumOfSquares() const { return sumOfSquares_; }
    double elapsedSeconds() const { return elapsedSeconds_; }
    double sampleRate() const { return sampleRate_; }

    // An empty block changes nothing.
    void processBlock(std::span<const double> samples);
    // The same for a block already summed: its sum of squares and its length.
    void processSumOfSquares(double sumOfSquares, std::size_t count);

    // The period has elapsed (at once for a period of 0 or less).
    bool isComplete() const;
    // elapsed / period, at most 1; 0 when the period is not positive.
    double elapsedFraction() const;
    // 10·log10 of the mean square, floored at 1e-24 (-240 dB); negative infinity before any
    // sample.
    double currentLeqDB() const;

    // Sum and elapsed time to 0; the period stays.
    void reset();
    // The sum of squares times `factor` (r² for samples r times larger): the same
    // integration on another scale; the elapsed time stays.
    void scaleSumOfSquares(double factor) { sumOfSquares_ *= factor; }
    // Takes up an integration begun elsewhere (another accumulator, at any rate): `energy` is
    // its sum of squares divided by its sample rate (the integral of the squared signal over
    // time), `elapsedSeconds` the time it spans. The level reads on as that one's; the
    // period stays.
    void continueIntegration(double energy, double elapsedSeconds)
    {
        sumOfSquares_ = energy * sampleRate_;
        elapsedSeconds_ = elapsedSeconds;
    }

private:
    double integrationSeconds_;
    double sumOfSquares_ = 0.0;
    double elapsedSeconds_ = 0.0;
    double sampleRate_;
};

} // namespace sonacore
