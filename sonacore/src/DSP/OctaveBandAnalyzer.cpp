#include "sonacore/DSP/OctaveBandAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace sonacore {

OctaveBandAnalyzer::OctaveBandAnalyzer(std::vector<OctaveBand> bands, int fftSize, double sampleRate)
    : bands_(std::move(bands))
    , fftSize_(fftSize)
    , sampleRate_(sampleRate)
{
}

std::vector<double> OctaveBandAnalyzer::bandLevels(std::span<const float> magnitudes) const
{
    std::vector<double> levels(bands_.size());
    bandLevels(magnitudes, levels);
    return levels;
}

bool OctaveBandAnalyzer::bandLevels(std::span<const float> magnitudes, std::span<double> levels) const
{
    if (levels.size() != bands_.size())
        return false;
    if (bands_.empty())
        return true;

    // The band powers accumulate in the result buffer and become levels at the end.
    std::fill(levels.begin(), levels.end(), 0.0);

    const double df = sampleRate_ / static_cast<double>(fftSize_);
    // Without a positive, finite bin width no bin lies above 0 Hz: every band is empty.
    if (df > 0.0 && std::isfinite(df)) {
        const double inverseDf = 1.0 / df;
        const OctaveBand* const band = bands_.data();
        const std::size_t bandCount = bands_.size();
        std::size_t start = 0;
        for (std::size_t i = 0; i < magnitudes.size(); ++i) {
            const double binLo = df * static_cast<double>(i) - df / 2.0;
            const double binHi = df * static_cast<double>(i) + df / 2.0;
            if (!(binHi > 0.0))
                continue;
            while (start < bandCount && band[start].upperEdgeHz <= binLo)
                ++start;
            if (start == bandCount)
                break; // every later bin lies above the last band too
            const double m = magnitudes[i];
            const double power = m * m * inverseDf;
            for (std::size_t b = start; b < bandCount && band[b].lowerEdgeHz < binHi; ++b) {
                const double overlap = std::min(band[b].upperEdgeHz, binHi) - std::max(binLo, band[b].lowerEdgeHz);
                if (overlap > 0.0)
                    levels[b] += power * overlap;
            }
        }
    }

    // 20 * log10(max(sqrt(P), 1e-12)) written without the square root.
    for (double& level : levels)
        level = 10.0 * std::log10(std::max(level, 1e-24));
    return true;
}

} // namespace sonacore
