#include "sonacore/DSP/KWeightingFilter.h"

#include <cmath>

namespace sonacore {

namespace {

// Analog prototype of the BS.1770 pre-filter, fitted to the standard's 48 kHz table:
// a shelf at about 1681.97 Hz and a high-pass at about 38.14 Hz. Each stage is
// bilinear-transformed with K = tan(π·f0 / fs).
constexpr double shelfOmega = 5284.078578647628; // π·f0 of the shelf, rad/s
constexpr double shelfQ = 0.7071752369554196;
constexpr double shelfVh = 1.5848647011308556;      // high-frequency gain (+4.0 dB)
constexpr double shelfVb = 1.2587209302325617;      // band gain at the corner
constexpr double highPassOmega = 119.8061151453059; // π·f0 of the high-pass, rad/s
constexpr double highPassQ = 0.5003270373238773;

} // namespace

KWeightingFilter::KWeightingFilter(double sampleRate)
{
    {
        const double k = std::tan(shelfOmega / sampleRate);
        const double a0 = 1.0 + k / shelfQ + k * k;
        shelf_.b0 = (shelfVh + shelfVb * k / shelfQ + k * k) / a0;
        shelf_.b1 = 2.0 * (k * k - shelfVh) / a0;
        shelf_.b2 = (shelfVh - shelfVb * k / shelfQ + k * k) / a0;
        shelf_.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf_.a2 = (1.0 - k / shelfQ + k * k) / a0;
    }
    {
        const double k = std::tan(highPassOmega / sampleRate);
        const double a0 = 1.0 + k / highPassQ + k * k;
        highPass_.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass_.a2 = (1.0 - k / highPassQ + k * k) / a0;
        // The numerator is left unnormalised, as in the standard's table.
        highPass_.b0 = 1.0;
        highPass_.b1 = -2.0;
        highPass_.b2 = 1.0;
    }
}

double KWeightingFilter::process(double x)
{
    return highPass_.process(shelf_.process(x));
}

void KWeightingFilter::accumulateSquares(std::span<const float> samples, double& sum)
{
    // Local copies keep the state in registers across the loop.
    Biquad s = shelf_;
    Biquad h = highPass_;
    double acc = sum;
    for (const float sample : samples) {
        const double y = h.process(s.process(static_cast<double>(sample)));
        acc += y * y;
    }
    shelf_ = s;
    highPass_ = h;
    sum = acc;
}

double KWeightingFilter::sumOfSquares(std::span<const float> samples)
{
    double sum = 0.0;
    accumulateSquares(samples, sum);
    return sum;
}

void KWeightingFilter::reset()
{
    shelf_.z1 = shelf_.z2 = 0.0;
    highPass_.z1 = highPass_.z2 = 0.0;
}

} // namespace sonacore
