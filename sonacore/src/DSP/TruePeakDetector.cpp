#include "sonacore/DSP/TruePeakDetector.h"

#include "BesselI0.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <limits>
#include <numbers>

namespace sonacore {

namespace {

constexpr double kaiserBeta = 6.0;

inline double larger(double m, double v)
{
    // NaN never wins, whatever its position.
    return m < v ? v : m;
}

// The interpolating phases 1 … L − 1 (P of them) over a chunk, in single precision.
// x[i − k] is the input k samples before output i's newest; c holds P × T taps, phase
// after phase. Outputs are computed 2 vectors at a time with all phases sharing each
// input load; each output is summed in tap order by one multiply-add chain, so its value
// does not depend on where it falls in a chunk. The last group runs past n into the
// buffer's padding and only its first lanes count.
//
// Two builds of the same loop: SSE2 (the x86-64 baseline, 4 floats per register,
// multiply then add) and AVX2 with FMA (8 floats, fused). Chosen once per detector
// rather than by an ifunc, which the sanitizers' start-up cannot run.
template <int P>
float interpolatedPeakSSE2(const float* c, std::size_t t, const float* x, std::size_t n)
{
    static_assert(P == 1 || P == 3);
    constexpr std::size_t width = 4;
    constexpr std::size_t group = 2 * width;
    const __m128 signMask = _mm_set1_ps(-0.0f);
    __m128 peak = _mm_setzero_ps();
    float tail = 0.0f;
    const float* const c1 = c + (P == 3 ? t : 0);
    const float* const c2 = c + (P == 3 ? 2 * t : 0);
    for (std::size_t i = 0; i < n; i += group) {
        // Accumulators in registers: [phase][half of the group].
        const __m128 zero = _mm_setzero_ps();
        __m128 a00 = zero, a01 = zero, a10 = zero, a11 = zero, a20 = zero, a21 = zero;
        const float* const xi = x + i;
        for (std::size_t k = 0; k < t; ++k) {
            const __m128 x0 = _mm_loadu_ps(xi - k);
            const __m128 x1 = _mm_loadu_ps(xi - k + width);
            const __m128 k0 = _mm_load1_ps(c + k);
            a00 = _mm_add_ps(a00, _mm_mul_ps(k0, x0));
            a01 = _mm_add_ps(a01, _mm_mul_ps(k0, x1));
            if constexpr (P == 3) {
                const __m128 k1 = _mm_load1_ps(c1 + k);
                a10 = _mm_add_ps(a10, _mm_mul_ps(k1, x0));
                a11 = _mm_add_ps(a11, _mm_mul_ps(k1, x1));
                const __m128 k2 = _mm_load1_ps(c2 + k);
                a20 = _mm_add_ps(a20, _mm_mul_ps(k2, x0));
                a21 = _mm_add_ps(a21, _mm_mul_ps(k2, x1));
            }
        }
        // Per lane, the largest magnitude over the phases. maxps(a, b) returns b when
        // either is NaN, so a NaN output never wins.
        __m128 lo = _mm_andnot_ps(signMask, a00);
        __m128 hi = _mm_andnot_ps(signMask, a01);
        if constexpr (P == 3) {
            lo = _mm_max_ps(_mm_andnot_ps(signMask, a10), lo);
            lo = _mm_max_ps(_mm_andnot_ps(signMask, a20), lo);
            hi = _mm_max_ps(_mm_andnot_ps(signMask, a11), hi);
            hi = _mm_max_ps(_mm_andnot_ps(signMask, a21), hi);
        }
        if (i + group <= n) {
            peak = _mm_max_ps(lo, peak);
            peak = _mm_max_ps(hi, peak);
        } else {
            alignas(32) float lanes[group];
            _mm_store_ps(lanes, lo);
            _mm_store_ps(lanes + width, hi);
            for (std::size_t j = 0; j < n - i; ++j)
                tail = tail < lanes[j] ? lanes[j] : tail;
        }
    }
    alignas(32) float lanes[width];
    _mm_store_ps(lanes, peak);
    for (const float v : lanes)
        tail = tail < v ? v : tail;
    return tail;
}

template <int P>
__attribute__((target("avx2,fma"))) float interpolatedPeakAVX2(
    const float* c, std::size_t t, const float* x, std::size_t n)
{
    static_assert(P == 1 || P == 3);
    constexpr std::size_t width = 8;
    constexpr std::size_t group = 2 * width;
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    __m256 peak = _mm256_setzero_ps();
    float tail = 0.0f;
    const float* const c1 = c + (P == 3 ? t : 0);
    const float* const c2 = c + (P == 3 ? 2 * t : 0);
    for (std::size_t i = 0; i < n; i += group) {
        // Accumulators in registers: [phase][half of the group].
        const __m256 zero = _mm256_setzero_ps();
        __m256 a00 = zero, a01 = zero, a10 = zero, a11 = zero, a20 = zero, a21 = zero;
        const float* const xi = x + i;
        for (std::size_t k = 0; k < t; ++k) {
            const __m256 x0 = _mm256_loadu_ps(xi - k);
            const __m256 x1 = _mm256_loadu_ps(xi - k + width);
            const __m256 k0 = _mm256_broadcast_ss(c + k);
            a00 = _mm256_fmadd_ps(k0, x0, a00);
            a01 = _mm256_fmadd_ps(k0, x1, a01);
            if constexpr (P == 3) {
                const __m256 k1 = _mm256_broadcast_ss(c1 + k);
                a10 = _mm256_fmadd_ps(k1, x0, a10);
                a11 = _mm256_fmadd_ps(k1, x1, a11);
                const __m256 k2 = _mm256_broadcast_ss(c2 + k);
                a20 = _mm256_fmadd_ps(k2, x0, a20);
                a21 = _mm256_fmadd_ps(k2, x1, a21);
            }
        }
        // Per lane, the largest magnitude over the phases. maxps(a, b) returns b when
        // either is NaN, so a NaN output never wins.
        __m256 lo = _mm256_andnot_ps(signMask, a00);
        __m256 hi = _mm256_andnot_ps(signMask, a01);
        if constexpr (P == 3) {
            lo = _mm256_max_ps(_mm256_andnot_ps(signMask, a10), lo);
            lo = _mm256_max_ps(_mm256_andnot_ps(signMask, a20), lo);
            hi = _mm256_max_ps(_mm256_andnot_ps(signMask, a11), hi);
            hi = _mm256_max_ps(_mm256_andnot_ps(signMask, a21), hi);
        }
        if (i + group <= n) {
            peak = _mm256_max_ps(lo, peak);
            peak = _mm256_max_ps(hi, peak);
        } else {
            alignas(32) float lanes[group];
            _mm256_store_ps(lanes, lo);
            _mm256_store_ps(lanes + width, hi);
            for (std::size_t j = 0; j < n - i; ++j)
                tail = tail < lanes[j] ? lanes[j] : tail;
        }
    }
    alignas(32) float lanes[width];
    _mm256_store_ps(lanes, peak);
    for (const float v : lanes)
        tail = tail < v ? v : tail;
    return tail;
}

} // namespace

TruePeakDetector::TruePeakDetector(double sampleRate, int tapsPerPhase, InstructionSet instructions)
{
    if (sampleRate < 96000.0)
        factor_ = 4;
    else if (sampleRate < 192000.0)
        factor_ = 2;
    else
        factor_ = 1; // also a NaN rate: the sample peak is the safe answer
    taps_ = factor_ >= 2 ? std::max(tapsPerPhase, 1) : 1;

    const int l = factor_;
    const int t = taps_;
    coefficients_.assign(static_cast<std::size_t>(l) * static_cast<std::size_t>(t), 0.0);
    if (l == 1) {
        coefficients_[0] = 1.0;
    } else {
        const int centre = (t / 2) * l;
        const double half = static_cast<double>(l) * t / 2.0;
        const double norm = besselI0(kaiserBeta);
        for (int i = 0; i < l * t; ++i) {
            const double x = static_cast<double>(i - centre);
            const double arg = std::numbers::pi * x / l;
            const double sinc = std::abs(x) < 1e-9 ? 1.0 : std::sin(arg) / arg;
            const double r = x / half;
            const double window = std::abs(r) <= 1.0 ? besselI0(kaiserBeta * std::sqrt(1.0 - r * r)) / norm : 0.0;
            coefficients_[static_cast<std::size_t>((i % l) * t + i / l)] = sinc * window;
        }
        // Phase 0 lands on the original samples: a pure delay of T/2 input samples.
        for (int j = 0; j < t; ++j)
            coefficients_[static_cast<std::size_t>(j)] = j * l == centre ? 1.0 : 0.0;
    }
    // The interpolating phases in single precision, as the kernel reads them.
    for (int p = 1; p < l; ++p)
        for (int k = 0; k < t; ++k)
            phaseCoefficients_.push_back(static_cast<float>(coefficients_[static_cast<std::size_t>(p * t + k)]));
    buffer_.assign(static_cast<std::size_t>(t - 1) + chunkFrames + kernelOverrun, 0.0f);
    const bool avx2
        = instructions == InstructionSet::best && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (l == 4)
        kernel_ = avx2 ? interpolatedPeakAVX2<3> : interpolatedPeakSSE2<3>;
    else if (l == 2)
        kernel_ = avx2 ? interpolatedPeakAVX2<1> : interpolatedPeakSSE2<1>;
}

double TruePeakDetector::maxDBTP() const
{
    if (!(maxAbs_ > 0.0))
        return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(maxAbs_);
}

void TruePeakDetector::reset()
{
    restart();
    maxAbs_ = 0.0;
}

void TruePeakDetector::restart()
{
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    streamSamples_ = 0;
}

void TruePeakDetector::process(double sample)
{
    const float value = static_cast<float>(sample);
    processBlock(std::span<const float>(&value, 1));
}

void TruePeakDetector::follow(std::span<const float> samples)
{
    const std::size_t historyLength = static_cast<std::size_t>(taps_) - 1;
    const std::size_t n = std::min(samples.size(), historyLength);
    float* const buf = buffer_.data();
    std::copy(buf + n, buf + historyLength, buf);
    std::copy(samples.end() - static_cast<std::ptrdiff_t>(n), samples.end(), buf + (historyLength - n));
    streamSamples_ = std::min(historyLength, streamSamples_ + samples.size());
}

double TruePeakDetector::processBlock(std::span<const float> samples)
{
    double m = 0.0;
    for (std::size_t offset = 0; offset < samples.size(); offset += chunkFrames) {
        const std::size_t n = std::min(chunkFrames, samples.size() - offset);
        m = larger(m, processChunk(samples.subspan(offset, n)));
    }
    maxAbs_ = larger(maxAbs_, m);
    return m;
}

double TruePeakDetector::processChunk(std::span<const float> samples)
{
    const std::size_t n = samples.size();
    const std::size_t t = static_cast<std::size_t>(taps_);
    const std::size_t historyLength = t - 1;
    float* const buf = buffer_.data();
    // x[i] is the newest sample for output i; x[i − k] the sample k steps before it.
    float* const x = buf + historyLength;
    std::copy(samples.begin(), samples.end(), x);

    // The stream's first T − 1 samples only fill the history (see the header).
    const std::size_t beforeStart = std::min(n, historyLength - streamSamples_);

    // Phase 0: the input samples themselves.
    float m = 0.0f;
    for (std::size_t i = beforeStart; i < n; ++i) {
        const float v = std::abs(x[i]);
        m = m < v ? v : m;
    }

    // Phases 1 … L − 1, each a T-tap FIR over the contiguous samples.
    if (kernel_ != nullptr && beforeStart < n) {
        const float y = kernel_(phaseCoefficients_.data(), t, x + beforeStart, n - beforeStart);
        m = m < y ? y : m;
    }
    streamSamples_ = std::min(historyLength, streamSamples_ + n);

    // Keep the newest T − 1 samples as the history of the next chunk.
    if (historyLength > 0)
        std::copy(buf + n, buf + n + historyLength, buf);
    return static_cast<double>(m);
}

} // namespace sonacore
