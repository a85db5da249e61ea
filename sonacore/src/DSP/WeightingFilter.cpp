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

// The cascade with its state held in locals for the length of a block; N known at compile
// time lets the compiler keep every section in registers and overlap their recurrences.
template <std::size_t N>
void runCascade(std::vector<FirstOrderSection>& sections, double gain, std::span<const double> in,
                std::span<double> out)
{
    std::array<FirstOrderSection, N> s;
    std::copy_n(sections.begin(), N, s.begin());
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        double y = in[i];
        for (std::size_t k = 0; k < N; ++k)
            y = s[k].process(y);
        out[i] = y * gain;
    }
    std::copy_n(s.begin(), N, sections.begin());
}

} // namespace

WeightingFilter::WeightingFilter(Weighting weighting, double sampleRate) : weighting_(weighting)
{
    switch (weighting) {
    case Weighting::a:
        sections_ = {highPass(f1, sampleRate), highPass(f1, sampleRate), highPass(f4, sampleRate),
                     highPass(f4, sampleRate), lowPass(f2, sampleRate),  lowPass(f3, sampleRate)};
        break;
    case Weighting::c:
        sections_ = {highPass(f1, sampleRate), highPass(f1, sampleRate), lowPass(f4, sampleRate),
                     lowPass(f4, sampleRate)};
        break;
    case Weighting::z: break;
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
    case 6: runCascade<6>(sections_, gain_, in, out); break;
    case 4: runCascade<4>(sections_, gain_, in, out); break;
    default:
        for (std::size_t i = 0; i < n; ++i)
            out[i] = process(in[i]);
        break;
    }
}

void WeightingFilter::reset()
{
    for (auto& section : sections_) {
        section.x1 = 0.0;
        section.y1 = 0.0;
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
