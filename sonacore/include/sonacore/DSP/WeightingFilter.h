#pragma once
// A, C or Z frequency weighting (IEC 61672-1) as a cascade of first-order IIR sections.

#include "sonacore/DSP/FirstOrderSection.h"
#include "sonacore/DSP/Weighting.h"

#include <cstddef>
#include <span>
#include <vector>

namespace sonacore {

// The sections come from the analog pole frequencies of IEC 61672-1 Annex E by the bilinear
// transform with each pole pre-warped to its exact frequency, and the cascade is scaled to a
// gain of exactly 1 at 1 kHz. A: two high-pass sections at f1, two at f4, low-pass at f2 and
// f3; C: two high-pass at f1, two low-pass at f4; Z: no section, samples pass unchanged.
// From 44.1 kHz on, at most six sections and one multiplication per sample.
//
// Below 44.1 kHz the bilinear design strays from the standard's curve towards the Nyquist
// frequency (at 32 kHz A and C read 1.8 dB high at 8 kHz; below 24.4 kHz they fall away), so
// there, down to 2 kHz, A and C run at `oversampling()` times the rate, the lowest multiple
// of it that reaches 44.1 kHz: each sample is interpolated into that many (a Kaiser-windowed
// sinc of interpolationTaps taps per phase, cut at the input's Nyquist frequency, each phase
// summing to 1 so that a constant input stays constant), the sections are designed
// for the higher rate, and of their output only the samples at the input's own instants are
// kept: one weighted sample per input sample, as at any other rate, lagging the input by
// interpolationTaps / 2 samples. The gain at 1 kHz is still exactly 1, with the
// interpolator's own response and what it leaves of the images counted in.
//
// The sample rate is not kept. No locks; allocation only at construction.
class WeightingFilter {
public:
    // Pole frequencies of IEC 61672-1 (Annex E), hertz.
    static constexpr double f1 = 20.598997;
    static constexpr double f2 = 107.65265;
    static constexpr double f3 = 737.86223;
    static constexpr double f4 = 12194.217;

    // Rates below this run A and C oversampled (see above).
    static constexpr double oversampledBelowRate = 44100.0;
    // Interpolation taps per phase (even), and the Kaiser window's shape.
    static constexpr std::size_t interpolationTaps = 16;
    static constexpr double interpolationKaiserBeta = 5.0;
    // Rates up to this (where 1 kHz is not below the Nyquist frequency) keep the plain design.
    static constexpr double oversampledAboveRate = 2000.0;

    WeightingFilter(Weighting weighting, double sampleRate);

    Weighting weighting() const { return weighting_; }
    // How many samples the cascade runs per input sample: 1 (no interpolation) from 44.1 kHz
    // on, up to 2 kHz, for Z and for a rate that is not a number.
    std::size_t oversampling() const { return factor_; }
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
    // in dB (floored at -240 dB); 0 for Z. Oversampled, the sections run at oversampling()
    // times `sampleRate`, and the response is that of the whole path from input to output
    // samples: interpolator and sections at every alias of the frequency that folds back
    // onto it.
    double responseDB(double frequency, double sampleRate) const;

private:
    // Input frames interpolated and filtered at a time.
    static constexpr std::size_t pieceFrames = 128;

    // The interpolated samples of `piece` (oversampling() per input, the first one the input
    // itself interpolationTaps / 2 samples back) into upsampled_; history_ moves on.
    void interpolate(std::span<const double> piece);
    // history_ moves on by `piece` without interpolating (the second filter of a pair).
    void advanceHistory(std::span<const double> piece);
    template <std::size_t N>
    void processOversampled(std::span<const double> in, std::span<double> out);
    // Magnitude of the whole oversampled path at `omega` (radians per input sample), before
    // the gain.
    double oversampledMagnitude(double omega) const;

    Weighting weighting_;
    std::vector<FirstOrderSection> sections_;
    double gain_ = 1.0;
    std::size_t factor_ = 1;
    // Phases 1 to factor_ - 1 of the interpolator, interpolationTaps each, in the order of the
    // inputs they meet (oldest first); phase 0 is the input itself, delayed.
    std::vector<double> phaseTaps_;
    // The last interpolationTaps inputs, then room for one piece.
    std::vector<double> history_;
    // factor_ × pieceFrames interpolated samples, filtered in place.
    std::vector<double> upsampled_;
};

} // namespace sonacore
