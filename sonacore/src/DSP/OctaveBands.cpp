#include "sonacore/DSP/OctaveBands.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sonacore::OctaveBands {

namespace {

// Fixed-point text with `decimals` digits, independent of the locale.
std::string fixed(double value, int decimals)
{
    char buffer[400]; // room for any finite double in fixed notation
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

// "31", "794" below 1 kHz (nearest hertz, halves away from zero); "1k", "16k" for whole
// kilohertz; otherwise kilohertz with one decimal ("1.3k", "5.0k", "12.7k").
std::string bandLabel(double centerHz)
{
    if (centerHz >= 1000.0) {
        const double kilohertz = centerHz / 1000.0;
        if (kilohertz == std::floor(kilohertz))
            return fixed(kilohertz, 0) + "k";
        return fixed(kilohertz, 1) + "k";
    }
    return fixed(std::round(centerHz), 0);
}

OctaveBand makeBand(double centerHz, double halfBandRatio)
{
    return {centerHz, centerHz / halfBandRatio, centerHz * halfBandRatio, bandLabel(centerHz)};
}

} // namespace

std::vector<OctaveBand> standardBands(OctaveFraction fraction, double minHz, double maxHz)
{
    std::vector<OctaveBand> bands;
    // Without a positive lower limit the downward walk would never end; without a finite
    // upper limit the upward walk would not either.
    if (!(minHz > 0.0) || !std::isfinite(minHz) || !std::isfinite(maxHz))
        return bands;
    const double lo = minHz / 1.05;
    const double hi = maxHz * 1.05;
    if (!(lo > 0.0) || !std::isfinite(hi))
        return bands;

    const double perOctave = rawValue(fraction);
    const double halfBandRatio = std::exp2(1.0 / (2.0 * perOctave));
    auto center = [perOctave](int k) { return 1000.0 * std::exp2(static_cast<double>(k) / perOctave); };

    // Upwards from 1 kHz; the centres grow without bound (at worst to infinity), so the
    // walk ends at the first one above the finite upper limit.
    for (int k = 0;; ++k) {
        const double fc = center(k);
        if (fc > hi)
            break;
        if (fc >= lo)
            bands.push_back(makeBand(fc, halfBandRatio));
    }
    // Downwards; the centres fall to zero, below the positive lower limit.
    for (int k = -1;; --k) {
        const double fc = center(k);
        if (fc < lo)
            break;
        if (fc <= hi)
            bands.push_back(makeBand(fc, halfBandRatio));
    }

    std::stable_sort(bands.begin(), bands.end(),
        [](const OctaveBand& a, const OctaveBand& b) { return a.centerFrequencyHz < b.centerFrequencyHz; });
    return bands;
}

} // namespace sonacore::OctaveBands
