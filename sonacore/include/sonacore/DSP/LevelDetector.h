#pragma once
// Time-weighted mean-square level of a stream of samples (the sound level of an SPL meter).

#include "sonacore/DSP/TimeWeighting.h"

#include <cstddef>
#include <span>

namespace sonacore {

// Folds blocks of frequency-weighted, calibrated samples into a mean square. Fast and Slow
// are exponential averages (IEC 61672-1 time constants 0.125 s and 1 s) applied once per
// block with the block's length, so the reading does not depend on how a stream of steady
// power is cut into blocks. Infinite is the arithmetic mean since the last reset; None is
// the mean square of the latest block alone. No locks, no allocation: the owner serialises
// calls. Cost per block: one multiply-add pass and, for Fast and Slow, one exponential.
class LevelDetector {
public:
    LevelDetector(TimeWeighting timeWeighting, double sampleRate);

    // A change takes effect with the next block and keeps the state.
    TimeWeighting timeWeighting() const { return timeWeighting_; }
    void setTimeWeighting(TimeWeighting timeWeighting) { timeWeighting_ = timeWeighting; }

    double meanSquare() const { return meanSquare_; }
    // Samples averaged so far; only the Infinite averaging reads and writes it.
    double sampleCount() const { return sampleCount_; }
    double sampleRate() const { return sampleRate_; }

    // An empty block changes nothing.
    void processBlock(std::span<const double> samples);
    // The same fold for a block already summed: its sum of squares and its length. Lets an
    // owner that feeds one block to several detectors sum it once.
    void processSumOfSquares(double sumOfSquares, std::size_t count);

    // 20·log10 of the RMS value, floored at an amplitude of 1e-12 (-240 dB).
    double levelDB() const;

    // meanSquare and sampleCount to 0.
    void reset();
    // The mean square times `factor`: the same history of samples on another amplitude
    // scale (a factor of r² for samples r times larger); the averaging goes on.
    void scaleMeanSquare(double factor) { meanSquare_ *= factor; }
    // Takes up an average begun elsewhere: `meanSquare` over `sampleCount` samples (of this
    // detector's rate). The Infinite averaging goes on from it.
    void continueAverage(double meanSquare, double sampleCount)
    {
        meanSquare_ = meanSquare;
        sampleCount_ = sampleCount;
    }

private:
    TimeWeighting timeWeighting_;
    double meanSquare_ = 0.0;
    double sampleCount_ = 0.0;
    double sampleRate_;
};

} // namespace sonacore
