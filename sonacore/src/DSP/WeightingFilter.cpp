#include "sonacore/DSP/WeightingFilter.h"

#include "BesselI0.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace sonacore {

double FirstOrderSection::magnitude(double omega) const
{
    const double c = std::cos(omega);
    const double s = std::sin(omega);
    const double numRe = b0 + b1 * c;
    const double numIm = -b1 * s;
    const double denRe = 1.0 + a1 * c;
    const double denIm = -a1 * s;
    const double den2 = denRe * denRe + denIm * denIm;
    if (!(den2 > 0.0))
        return 0.0;
    return std::sqrt((numRe * numRe + numIm * numIm) / den2);
}

namespace {

// Angular frequency of an analog pole at `frequency`, pre-warped so that the bilinear
// transform places the digital pole exactly at `frequency`. Pre-warping is possible only
// below the Nyquist frequency (tan changes sign beyond it, which would put the pole outside
// the unit circle and make the filter diverge); a pole at or above it, as f4 at sample rates
// below 24.4 kHz, is transformed without pre-warping, which keeps the filter stable.
double warpedPole(double frequency, double sampleRate)
{
    if (frequency < sampleRate / 2.0)
        return 2.0 * sampleRate * std::tan(std::numbers::pi * frequency / sampleRate);
    return 2.0 * std::numbers::pi * frequency;
}

// Bilinear transform of s / (s + w).
FirstOrderSection highPass(double frequency, double sampleRate)
{
    const double k = 2.0 * sampleRate;
    const double w = warpedPole(frequency, sampleRate);
    return {k / (k + w), -k / (k + w), (w - k) / (w + k)};
}

// Bilinear transform of 1 / (s + w) (no factor w in the numerator: the overall scale is set
// by the normalisation at 1 kHz).
FirstOrderSection lowPass(double frequency, double sampleRate)
{
    const double k = 2.0 * sampleRate;
    const double w = warpedPole(frequency, sampleRate);
    return {1.0 / (k + w), 1.0 / (k + w), (w - k) / (w + k)};
}

double sectionProduct(const std::vector<FirstOrderSection>& sections, double omega)
{
    double product = 1.0;
    for (const auto& section : sections)
        product *= section.magnitude(omega);
    return product;
}

// The complex response of one section at `omega` (radians per sample).
std::complex<double> sectionResponse(const FirstOrderSection& s, double omega)
{
    const std::complex<double> z1 = std::polar(1.0, -omega);
    return (s.b0 + s.b1 * z1) / (1.0 + s.a1 * z1);
}

// The factor that brings `sampleRate` to at least 44.1 kHz (at most 23); 1 from there on, up
// to 2 kHz and for a rate that is not a number.
std::size_t oversamplingFor(double sampleRate)
{
    if (!(sampleRate > WeightingFilter::oversampledAboveRate && sampleRate < WeightingFilter::oversampledBelowRate))
        return 1;
    return static_cast<std::size_t>(std::ceil(WeightingFilter::oversampledBelowRate / sampleRate));
}

// Phases 1 to factor - 1 of a sinc interpolator by `factor`, cut at the input's Nyquist
// frequency, under a Kaiser window over factor × taps + 1 interpolated samples centred on
// an input sample: phase p weighs the inputs n - taps + 1 … n (oldest first) for the sample
// p / factor of an input period after input n - taps / 2. The window's ends and every other
// tap of phase 0 fall on zeros of the sinc, so phase 0 is the centre input alone. Each phase
// is scaled to a sum of 1 (to within rounding): the images of a constant vanish.
std::vector<double> interpolatorPhases(std::size_t factor, std::size_t taps, double beta)
{
    const auto length = static_cast<double>(factor * taps);
    const double centre = length / 2.0;
    const double windowNorm = besselI0(beta);
    std::vector<double> phases((factor - 1) * taps);
    for (std::size_t p = 1; p < factor; ++p) {
        const auto row = std::span(phases).subspan((p - 1) * taps, taps);
        double sum = 0.0;
        for (std::size_t j = 0; j < taps; ++j) {
            // The prototype's tap p + factor × k with k = taps - 1 - j inputs back.
            const auto m = static_cast<double>(p + factor * (taps - 1 - j));
            const double t = (m - centre) / static_cast<double>(factor);
            const double sinc = std::sin(std::numbers::pi * t) / (std::numbers::pi * t); // t is never 0 here
            const double r = (m - centre) / centre;
            row[j] = sinc * besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / windowNorm;
            sum += row[j];
        }
        for (double& tap : row)
            tap /= sum;
    }
    return phases;
}

// States below this are set to 0 at the end of every block. During digital silence the
// states of a recursive filter decay into the subnormal range, where round-to-nearest can hold
// them at a fixed subnormal value for ever and every operation costs some hundred times more.
// A state this small contributes nothing measurable (4000 dB below the -240 dB floor), and a
// state of 1e-200 needs over 300000 samples to decay to a subnormal, so no block of a capture
// run reaches one.
constexpr double negligibleState = 1e-200;

void flushNegligible(FirstOrderSection& s)
{
    if (std::fabs(s.x1) < negligibleState)
        s.x1 = 0.0;
    if (std::fabs(s.y1) < negligibleState)
        s.y1 = 0.0;
}

// The cascade with its state held in locals for the length of a block; N known at compile
// time and the unrolled section loop let the compiler keep every section in registers and
// overlap the recurrences of successive sections.
template <std::size_t N>
void runCascade(
    std::vector<FirstOrderSection>& sections, double gain, std::span<const double> in, std::span<double> out)
{
    std::array<FirstOrderSection, N> s;
    std::copy_n(sections.begin(), N, s.begin());
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        double y = in[i];
#pragma GCC unroll 8
        for (std::size_t k = 0; k < N; ++k)
            y = s[k].process(y);
        out[i] = y * gain;
    }
    for (auto& section : s)
        flushNegligible(section);
    std::copy_n(s.begin(), N, sections.begin());
}

// Two lanes of double precision: the same IEEE operations as the scalar code, one per lane.
using Lanes = double __attribute__((vector_size(16)));

// Two cascades over the same input, the first M sections of both side by side in two lanes,
// the remaining sections of the longer one alone. Per lane the arithmetic is exactly that of
// runCascade, so the results are identical; the pair needs fewer instructions and the two
// recurrences overlap.
template <std::size_t M, std::size_t Extra>
void runCascadePair(std::vector<FirstOrderSection>& first, double firstGain, std::vector<FirstOrderSection>& second,
    double secondGain, std::span<const double> in, std::span<double> firstOut, std::span<double> secondOut)
{
    Lanes b0[M], b1[M], a1[M], x1[M], y1[M];
    for (std::size_t k = 0; k < M; ++k) {
        b0[k] = Lanes{first[k].b0, second[k].b0};
        b1[k] = Lanes{first[k].b1, second[k].b1};
        a1[k] = Lanes{first[k].a1, second[k].a1};
        x1[k] = Lanes{first[k].x1, second[k].x1};
        y1[k] = Lanes{first[k].y1, second[k].y1};
    }
    std::array<FirstOrderSection, Extra> rest;
    std::copy_n(first.begin() + M, Extra, rest.begin());

    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        Lanes y = Lanes{in[i], in[i]};
#pragma GCC unroll 8
        for (std::size_t k = 0; k < M; ++k) {
            const Lanes x = y;
            y = b0[k] * x + b1[k] * x1[k] - a1[k] * y1[k];
            x1[k] = x;
            y1[k] = y;
        }
        double yFirst = y[0];
#pragma GCC unroll 8
        for (std::size_t k = 0; k < Extra; ++k)
            yFirst = rest[k].process(yFirst);
        firstOut[i] = yFirst * firstGain;
        secondOut[i] = y[1] * secondGain;
    }

    for (std::size_t k = 0; k < M; ++k) {
        first[k].x1 = x1[k][0];
        first[k].y1 = y1[k][0];
        second[k].x1 = x1[k][1];
        second[k].y1 = y1[k][1];
        flushNegligible(first[k]);
        flushNegligible(second[k]);
    }
    for (auto& section : rest)
        flushNegligible(section);
    std::copy_n(rest.begin(), Extra, first.begin() + M);
}

} // namespace

WeightingFilter::WeightingFilter(Weighting weighting, double sampleRate)
    : weighting_(weighting), factor_(weighting == Weighting::z ? 1 : oversamplingFor(sampleRate))
{
    const double designRate = sampleRate * static_cast<double>(factor_);
    switch (weighting) {
    case Weighting::a:
        sections_ = {highPass(f1, designRate), highPass(f1, designRate), highPass(f4, designRate),
            highPass(f4, designRate), lowPass(f2, designRate), lowPass(f3, designRate)};
        break;
    case Weighting::c:
        sections_
            = {highPass(f1, designRate), highPass(f1, designRate), lowPass(f4, designRate), lowPass(f4, designRate)};
        break;
    case Weighting::z:
        break;
    }
    if (factor_ > 1) {
        phaseTaps_ = interpolatorPhases(factor_, interpolationTaps, interpolationKaiserBeta);
        history_.assign(interpolationTaps + pieceFrames, 0.0);
        upsampled_.assign(factor_ * pieceFrames, 0.0);
    }
    if (!sections_.empty()) {
        const double omega = 2.0 * std::numbers::pi * 1000.0 / sampleRate;
        const double p = factor_ > 1 ? oversampledMagnitude(omega) : sectionProduct(sections_, omega);
        gain_ = p > 0.0 ? 1.0 / p : 1.0;
    }
}

void WeightingFilter::interpolate(std::span<const double> piece)
{
    constexpr std::size_t taps = interpolationTaps;
    const std::size_t n = piece.size();
    std::copy(piece.begin(), piece.end(), history_.begin() + taps);
    const double* history = history_.data();
    for (std::size_t i = 0; i < n; ++i) {
        double* out = upsampled_.data() + i * factor_;
        out[0] = history[taps + i - taps / 2];
        const double* window = history + i + 1; // inputs n - taps + 1 … n
        for (std::size_t p = 1; p < factor_; ++p) {
            const double* tap = phaseTaps_.data() + (p - 1) * taps;
            // Four partial sums: independent chains the processor overlaps.
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (std::size_t j = 0; j < taps; j += 4) {
                s0 += tap[j] * window[j];
                s1 += tap[j + 1] * window[j + 1];
                s2 += tap[j + 2] * window[j + 2];
                s3 += tap[j + 3] * window[j + 3];
            }
            out[p] = (s0 + s1) + (s2 + s3);
        }
    }
    std::copy(history_.begin() + static_cast<std::ptrdiff_t>(n),
        history_.begin() + static_cast<std::ptrdiff_t>(n + taps), history_.begin());
}

void WeightingFilter::advanceHistory(std::span<const double> piece)
{
    constexpr std::size_t taps = interpolationTaps;
    std::copy(piece.begin(), piece.end(), history_.begin() + taps);
    std::copy(history_.begin() + static_cast<std::ptrdiff_t>(piece.size()),
        history_.begin() + static_cast<std::ptrdiff_t>(piece.size() + taps), history_.begin());
}

template <std::size_t N>
void WeightingFilter::processOversampled(std::span<const double> in, std::span<double> out)
{
    for (std::size_t start = 0; start < in.size(); start += pieceFrames) {
        const std::size_t n = std::min(pieceFrames, in.size() - start);
        interpolate(in.subspan(start, n));
        const auto upsampled = std::span(upsampled_).first(n * factor_);
        runCascade<N>(sections_, gain_, upsampled, upsampled);
        for (std::size_t i = 0; i < n; ++i)
            out[start + i] = upsampled[i * factor_];
    }
}

double WeightingFilter::process(double x)
{
    if (factor_ > 1) {
        double out = 0.0;
        const std::span<const double> one(&x, 1);
        interpolate(one);
        for (std::size_t p = 0; p < factor_; ++p) {
            double y = upsampled_[p];
            for (auto& section : sections_)
                y = section.process(y);
            if (p == 0)
                out = y * gain_;
        }
        return out;
    }
    double y = x;
    for (auto& section : sections_)
        y = section.process(y);
    return y * gain_;
}

void WeightingFilter::processBlock(std::span<const double> in, std::span<double> out)
{
    const std::size_t n = std::min(in.size(), out.size());
    in = in.first(n);
    out = out.first(n);
    if (factor_ > 1 && sections_.size() == 6) {
        processOversampled<6>(in, out);
        return;
    }
    if (factor_ > 1 && sections_.size() == 4) {
        processOversampled<4>(in, out);
        return;
    }
    switch (sections_.size()) {
    case 6:
        runCascade<6>(sections_, gain_, in, out);
        break;
    case 4:
        runCascade<4>(sections_, gain_, in, out);
        break;
    case 0:
        for (std::size_t i = 0; i < n; ++i)
            out[i] = in[i] * gain_;
        break;
    default:
        for (std::size_t i = 0; i < n; ++i)
            out[i] = process(in[i]);
        for (auto& section : sections_)
            flushNegligible(section);
        break;
    }
}

void WeightingFilter::processBlockPair(WeightingFilter& first, WeightingFilter& second, std::span<const double> in,
    std::span<double> firstOut, std::span<double> secondOut)
{
    const std::size_t n = std::min({in.size(), firstOut.size(), secondOut.size()});
    in = in.first(n);
    firstOut = firstOut.first(n);
    secondOut = secondOut.first(n);
    const bool pairs = &first != &second && first.sections_.size() == 6 && second.sections_.size() == 4
        && first.factor_ == second.factor_;
    if (pairs && first.factor_ == 1) {
        runCascadePair<4, 2>(first.sections_, first.gain_, second.sections_, second.gain_, in, firstOut, secondOut);
        return;
    }
    if (pairs) {
        // One interpolation for both: the second filter's history only moves on.
        const std::size_t factor = first.factor_;
        for (std::size_t start = 0; start < n; start += pieceFrames) {
            const std::size_t length = std::min(pieceFrames, n - start);
            const auto piece = in.subspan(start, length);
            first.interpolate(piece);
            second.advanceHistory(piece);
            const auto firstUp = std::span(first.upsampled_).first(length * factor);
            const auto secondUp = std::span(second.upsampled_).first(length * factor);
            runCascadePair<4, 2>(
                first.sections_, first.gain_, second.sections_, second.gain_, firstUp, firstUp, secondUp);
            for (std::size_t i = 0; i < length; ++i) {
                firstOut[start + i] = firstUp[i * factor];
                secondOut[start + i] = secondUp[i * factor];
            }
        }
        return;
    }
    first.processBlock(in, firstOut);
    second.processBlock(in, secondOut);
}

void WeightingFilter::reset()
{
    for (auto& section : sections_) {
        section.x1 = 0.0;
        section.y1 = 0.0;
    }
    std::fill(history_.begin(), history_.end(), 0.0);
}

void WeightingFilter::scaleState(double factor)
{
    for (auto& section : sections_) {
        section.x1 *= factor;
        section.y1 *= factor;
    }
    for (double& x : history_)
        x *= factor;
}

double WeightingFilter::oversampledMagnitude(double omega) const
{
    // Zero-stuffing by L, the interpolator h and the sections W at L times the rate, then
    // every L-th sample: an input at omega comes out times (1/L) Σ_k h·W at (omega - 2πk) / L.
    constexpr std::size_t taps = interpolationTaps;
    const auto factor = static_cast<double>(factor_);
    const double centre = factor * static_cast<double>(taps) / 2.0;
    std::complex<double> sum = 0.0;
    for (std::size_t k = 0; k < factor_; ++k) {
        const double theta = (omega - 2.0 * std::numbers::pi * static_cast<double>(k)) / factor;
        std::complex<double> h = std::polar(1.0, -theta * centre);
        for (std::size_t p = 1; p < factor_; ++p)
            for (std::size_t j = 0; j < taps; ++j) {
                const auto m = static_cast<double>(p + factor_ * (taps - 1 - j));
                h += phaseTaps_[(p - 1) * taps + j] * std::polar(1.0, -theta * m);
            }
        std::complex<double> w = 1.0;
        for (const auto& section : sections_)
            w *= sectionResponse(section, theta);
        sum += h * w;
    }
    return std::abs(sum) / factor;
}

double WeightingFilter::responseDB(double frequency, double sampleRate) const
{
    if (sections_.empty())
        return 0.0;
    const double omega = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double product = (factor_ > 1 ? oversampledMagnitude(omega) : sectionProduct(sections_, omega)) * gain_;
    return 20.0 * std::log10(std::max(product, 1e-12));
}

} // namespace sonacore
