#include "sonacore/DSP/TruePeakDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sonacore {

namespace {

// Modified Bessel function of the first kind, order 0, by its power series (50 terms
// are far more than a Kaiser window with β = 6 needs).
double besselI0(double x)
{
    double sum = 0.0;
    double term = 1.0;
    for (int k = 0; k < 50; ++k) {
        if (k > 0) {
            const double r = x / (2.0 * k);
            term *= r * r;
        }
        sum += term;
    }
    return sum;
}

constexpr double kaiserBeta = 6.0;

// Outputs computed together by the FIR kernel: independent sums that the compiler keeps
// in vector registers, each summed in the same tap order as a one-at-a-time loop.
constexpr std::size_t lanes = 8;

inline double larger(double m, double v)
{
    // NaN never wins, whatever its position.
    return m < v ? v : m;
}

// The largest absolute value of phases 1 … L − 1 for outputs 0 … n − 1, x[i − k] being
// the input k samples before output i's newest. Several outputs are summed at a time so
// that the multiply-adds run across output samples in vector registers; each output is
// still summed in tap order, exactly as a one-at-a-time loop would.
inline __attribute__((always_inline)) double interpolatedPeakKernel(const double* coefficients, int factor,
                                                                    std::size_t t, const double* x, std::size_t n)
{
    double m = 0.0;
    std::array<double, lanes> peak{};
    const std::size_t whole = n - n % lanes;
    for (int p = 1; p < factor; ++p) {
        const double* const c = coefficients + static_cast<std::size_t>(p) * t;
        for (std::size_t i = 0; i < whole; i += lanes) {
            std::array<double, lanes> acc{};
            const double* const xi = x + i;
            for (std::size_t k = 0; k < t; ++k) {
                const double ck = c[k];
                const double* const src = xi - k;
                for (std::size_t j = 0; j < lanes; ++j)
                    acc[j] += ck * src[j];
            }
            for (std::size_t j = 0; j < lanes; ++j)
                peak[j] = larger(peak[j], std::abs(acc[j]));
        }
        for (std::size_t i = whole; i < n; ++i) {
            double acc = 0.0;
            const double* const xi = x + i;
            for (std::size_t k = 0; k < t; ++k)
                acc += c[k] * *(xi - k);
            m = larger(m, std::abs(acc));
        }
    }
    for (const double v : peak)
        m = larger(m, v);
    return m;
}

// The same kernel built for AVX2 (four doubles per register) and for the baseline; the
// operations are the same, so are the results. Chosen once per detector rather than by
// an ifunc, which the sanitizers' start-up cannot run.
__attribute__((target("avx2"))) double interpolatedPeakAVX2(const double* coefficients, int factor, std::size_t t,
                                                          const double* x, std::size_t n)
{
    return interpolatedPeakKernel(coefficients, factor, t, x, n);
}

double interpolatedPeakBaseline(const double* coefficients, int factor, std::size_t t, const double* x,
                                std::size_t n)
{
    return interpolatedPeakKernel(coefficients, factor, t, x, n);
}

} // namespace

TruePeakDetector::TruePeakDetector(double sampleRate, int tapsPerPhase)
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
    buffer_.assign(static_cast<std::size_t>(t - 1) + chunkFrames, 0.0);
    kernel_ = __builtin_cpu_supports("avx2") ? interpolatedPeakAVX2 : interpolatedPeakBaseline;
}

double TruePeakDetector::maxDBTP() const
{
    if (!(maxAbs_ > 0.0))
        return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(maxAbs_);
}

void TruePeakDetector::reset()
{
    std::fill(buffer_.begin(), buffer_.end(), 0.0);
    maxAbs_ = 0.0;
}

void TruePeakDetector::process(double sample)
{
    const float value = static_cast<float>(sample);
    processBlock(std::span<const float>(&value, 1));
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
    double* const buf = buffer_.data();
    // x[i] is the newest sample for output i; x[i − k] the sample k steps before it.
    double* const x = buf + historyLength;

    // Phase 0: the input samples themselves.
    double m = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = static_cast<double>(samples[i]);
        x[i] = v;
        m = larger(m, std::abs(v));
    }

    // Phases 1 … L − 1, each a T-tap FIR over the contiguous samples.
    m = larger(m, kernel_(coefficients_.data(), factor_, t, x, n));

    // Keep the newest T − 1 samples as the history of the next chunk.
    if (historyLength > 0)
        std::copy(buf + n, buf + n + historyLength, buf);
    return m;
}

} // namespace sonacore
