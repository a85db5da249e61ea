#pragma once
// A, C or Z frequency weighting (IEC 61672-1) as a cascade of first-order IIR sections.

#include "sonacore/DSP/FirstOrderSection.h"
#include "sonacore/DSP/Weighting.h"

#include <span>
#include <vector>

namespace sonacore {

// The sections come from the analog pole frequencies of IEC 61672-1 Annex E by the bilinear
// transform with each pole pre-warped to its exact frequency, and the cascade is scaled to a
// gain of exactly 1 at 1 kHz. A: two high-pass sections at f1, two at f4, low-pass at f2 and
// f3; C: two high-pass at f1, two low-pass at f4; Z: no section, samples pass unchanged.
// At most six sections and one multiplication per sample; the sample rate is not kept.
// No locks; allocation only at construction.
class WeightingFilter {
public:
    // Pole frequencies of IEC 61672-1 (Annex E), hertz.
    static constexpr double f1 = 20.598997;
    static constexpr double f2 = 107.65265;
    static constexpr double f3 = 737.86223;
    static constexpr double f4 = 12194.217;

    WeightingFilter(Weighting weighting, double sampleRate);

    Weighting weighting() const { return weighting_; }
    const std::vector<FirstOrderSection>& sections() const { return sections_; }
    // Normalisation applied after the last section.
    double gain() const { return gain_; }

    // One sample in, one weighted sample out.
    double process(double x);
    // A block through the filter: the same arithmetic as process() sample by sample, so the
    // results are identical, except that section states that have decayed below 1e-200 are
    // set to 0 at the end of the block (keeps long silence out of slow subnormal arithmetic).
    // `in` and `out` have the same length (the shorter one counts) and may be the same memory.
    void processBlock(std::span<const double> in, std::span<double> out);
    // Two different filters fed the same block, as processBlock on each, in one pass (A and C
    // together take fewer instructions than one after the other).
    static void processBlockPair(WeightingFilter& first, WeightingFilter& second, std::span<const double> in,
        std::span<double> firstOut, std::span<double> secondOut);

    // Clears the state of every section; coefficients and gain stay.
    void reset();
    // Multiplies the state of every section by `factor`: the filter then goes on as if its
    // whole past input had been `factor` times as large (the filter is linear), so a change
    // of the input's scale leaves no transient of the old scale behind.
    void scaleState(double factor);

    // Magnitude response of the designed filter at `frequency` for a stream at `sampleRate`,
    // in dB (floored at -240 dB); 0 for Z.
    double responseDB(double frequency, double sampleRate) const;

private:
    Weighting weighting_;
    std::vector<FirstOrderSection> sections_;
    double gain_ = 1.0;
};

} // namespace sonacore
