#pragma once
// The K-weighting pre-filter of ITU-R BS.1770: a high-frequency shelf (+4 dB above about
// 2 kHz, modelling the head) followed by a second-order high-pass at about 38 Hz.
// Coefficients are recomputed for any sample rate from the analog prototype, so they
// match the standard's 48 kHz table at 48 kHz and stay correct at 44.1 or 96 kHz.
//
// Works on raw samples (full scale = 1.0). Never allocates, never throws.

#include <span>

namespace sonacore {

class KWeightingFilter {
public:
    explicit KWeightingFilter(double sampleRate);

    // One sample through both stages.
    double process(double x);

    // Runs the block through both stages (each sample converted to double) and returns
    // the sum of the squared outputs. The filter state carries over to the next block;
    // an empty block returns 0 and leaves the state alone.
    double sumOfSquares(std::span<const float> samples);

    // Like sumOfSquares, but adds each squared output to `sum` one sample at a time, so
    // that a sum running over several blocks does not depend on where the blocks are cut.
    void accumulateSquares(std::span<const float> samples, double& sum);

    // Clears both stages' state.
    void reset();

    struct Biquad {
        double b0 = 0, b1 = 0, b2 = 0; // feed-forward coefficients (a0 normalised to 1)
        double a1 = 0, a2 = 0;         // feedback coefficients
        double z1 = 0, z2 = 0;         // transposed direct form II state

        double process(double x)
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    const Biquad& shelf() const { return shelf_; }
    const Biquad& highPass() const { return highPass_; }

private:
    Biquad shelf_;
    Biquad highPass_;
};

} // namespace sonacore
