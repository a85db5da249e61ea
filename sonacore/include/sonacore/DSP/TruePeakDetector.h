#pragma once
// True-peak (inter-sample peak) estimate after ITU-R BS.1770 Annex 2: the signal is
// oversampled by a windowed-sinc polyphase interpolator (Kaiser window, β = 6) and the
// largest absolute value of the oversampled signal is kept. Oversampling is 4× below
// 96 kHz, 2× below 192 kHz and none above (then the detector reports the sample peak).
//
// The interpolation runs in single precision (the coefficients rounded to float, each
// output a float multiply-add chain in tap order), with SSE2 or, where the processor
// has them, AVX2 and FMA. The estimate differs from a double-precision one by a few
// parts in 10⁷, far below the ±0.2 dB of EBU Tech 3341.
//
// Works on raw samples (full scale = 1.0). Never allocates after construction, never
// throws. Results do not depend on how the stream is cut into blocks.
//
// A stream starts mid-signal (a capture opens while the source plays): the T − 1 samples
// before its first one are unknown, not silence, and interpolating across them would meet
// the first sample as a step (a sine cut near its crest rings up to 1.1 dB over its true
// peak); and a sound server's resampler, starting from silence as well, leaves its own
// ring on the first few samples of a recording. So the stream's first T − 1 samples (a
// quarter to half a millisecond) only fill the interpolator's history: the maximum starts
// with the first output whose taps all lie within the stream.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace sonacore {

class TruePeakDetector {
public:
    // The vector instructions the interpolator runs on: the best this processor has
    // (AVX2 with FMA when present), or the SSE2 baseline every x86-64 processor has.
    enum class InstructionSet { best, sse2 };

    // tapsPerPhase: interpolator length per phase (the loudness meter uses 24); values
    // below 1 are taken as 1.
    TruePeakDetector(double sampleRate, int tapsPerPhase, InstructionSet instructions = InstructionSet::best);

    // Returns the largest estimated absolute value within the block (linear; 0 for an
    // empty block) and raises maxLinear() to it when larger. Cost: (L − 1) × T
    // multiply-adds per sample (72 at 48 kHz with 24 taps).
    double processBlock(std::span<const float> samples);

    // One sample, converted to single precision first (as captured audio is).
    void process(double sample);
    // Takes the samples into the interpolator's history without estimating their peak:
    // the samples after them are interpolated as they continue them, and the maximum is
    // left alone (audio that is not measured but must not leave a seam).
    void follow(std::span<const float> samples);

    // Largest estimated absolute peak since creation or the last reset, linear.
    double maxLinear() const { return maxAbs_; }
    // The same in dB true peak; negative infinity when nothing above 0 was seen.
    double maxDBTP() const;

    // Clears the interpolator history and the maximum; a new stream starts.
    void reset();
    // A new stream starts (samples that do not continue the ones before): the history is
    // forgotten, the maximum kept.
    void restart();
    // Clears the maximum only.
    void resetMax() { maxAbs_ = 0.0; }

    int oversamplingFactor() const { return factor_; }
    int tapsPerPhase() const { return taps_; }
    // L × T coefficients as designed, phase after phase (phase p's taps at p·T …
    // p·T + T − 1); the interpolator uses them rounded to float. Phase 0 is a pure delay
    // of T/2 samples.
    std::span<const double> coefficients() const { return coefficients_; }

private:
    // Samples converted per pass; the working buffer holds T − 1 samples of history
    // in front of them so that every phase runs as a plain FIR over contiguous input.
    static constexpr std::size_t chunkFrames = 512;
    // The kernel computes whole groups of outputs (at most 16) and may read this far
    // past a chunk's last sample; those outputs are discarded.
    static constexpr std::size_t kernelOverrun = 16;

    double processChunk(std::span<const float> samples);

    // Peak of the interpolating phases over a chunk, in the variant this processor runs
    // fastest; none without oversampling.
    using Kernel = float (*)(const float* phaseCoefficients, std::size_t taps, const float* x, std::size_t n);

    int factor_ = 1;
    int taps_ = 1;
    std::vector<double> coefficients_;
    std::vector<float> phaseCoefficients_; // phases 1 … L − 1 in single precision
    std::vector<float> buffer_;            // (T − 1) history samples, up to chunkFrames new ones, overrun
    double maxAbs_ = 0.0;
    // Samples of the current stream in the history, up to T − 1: until it is full, the
    // interpolated values would take in samples from before the stream's start.
    std::size_t streamSamples_ = 0;
    Kernel kernel_ = nullptr;
};

} // namespace sonacore
