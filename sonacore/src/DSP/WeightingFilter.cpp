#include "sonacore/DSP/WeightingFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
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

WeightingFilter::WeightingFilter(Weighting weighting, double sampleRate) : weighting_(weighting)
{
    switch (weighting) {
    case Weighting::a:
        sections_ = {highPass(f1, sampleRate), highPass(f1, sampleRate), highPass(f4, sampleRate),
            highPass(f4, sampleRate), lowPass(f2, sampleRate), lowPass(f3, sampleRate)};
        break;
    case Weighting::c:
        sections_
            = {highPass(f1, sampleRate), highPass(f1, sampleRate), lowPass(f4, sampleRate), lowPass(f4, sampleRate)};
        break;
    case Weighting::z:
        break;
    }
    if (!sections_.empty()) {
        const double p = sectionProduct(sections_, 2.0 * std::numbers::pi * 1000.0 / sampleRate);
        gain_ = p > 0.0 ? 1.0 / p : 1.0;
    }
}

double WeightingFilter::process(double x)
{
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
    if (&first != &second && first.sections_.size() == 6 && second.sections_.size() == 4) {
        runCascadePair<4, 2>(first.sections_, first.gain_, second.sections_, second.gain_, in, firstOut, secondOut);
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
}

void WeightingFilter::scaleState(double factor)
{
    for (auto& section : sections_) {
        section.x1 *= factor;
        section.y1 *= factor;
    }
}

double WeightingFilter::responseDB(double frequency, double sampleRate) const
{
    if (sections_.empty())
        return 0.0;
    const double product = sectionProduct(sections_, 2.0 * std::numbers::pi * frequency / sampleRate) * gain_;
    return 20.0 * std::log10(std::max(product, 1e-12));
}

} // namespace sonacore
