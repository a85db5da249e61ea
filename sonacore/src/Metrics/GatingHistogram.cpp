#include "sonacore/Metrics/GatingHistogram.h"

#include <cmath>

namespace sonacore {

void GatingHistogram::add(double loudness, double energy)
{
    const auto b = static_cast<std::size_t>(bin(loudness));
    counts[b] += 1;
    energies[b] += energy;
}

void GatingHistogram::add(const GatingHistogram& other)
{
    for (std::size_t b = 0; b < counts.size(); ++b) {
        counts[b] += other.counts[b];
        energies[b] += other.energies[b];
    }
}

int GatingHistogram::bin(double loudness)
{
    if (std::isnan(loudness))
        return 0;
    // A division by 0.1 rather than a multiplication by 10: −69.9 must fall just below 1.
    const double index = std::floor((loudness - lowestLoudness) / binWidth);
    if (!(index > 0.0))
        return 0;
    if (index >= binCount - 1)
        return binCount - 1;
    return static_cast<int>(index);
}

std::optional<double> GatingHistogram::meanEnergy(int fromBin) const
{
    if (fromBin < 0 || fromBin >= binCount)
        return std::nullopt;
    std::int64_t total = 0;
    double energy = 0.0;
    for (int b = fromBin; b < binCount; ++b) {
        total += counts[static_cast<std::size_t>(b)];
        energy += energies[static_cast<std::size_t>(b)];
    }
    if (total < 1)
        return std::nullopt;
    return energy / static_cast<double>(total);
}

std::optional<double> GatingHistogram::percentileLoudness(double percent, int fromBin) const
{
    if (fromBin < 0 || fromBin >= binCount)
        return std::nullopt;
    std::int64_t total = 0;
    for (int b = fromBin; b < binCount; ++b)
        total += counts[static_cast<std::size_t>(b)];
    if (total < 1)
        return std::nullopt;

    // Nearest rank, half away from zero, clamped to the blocks present (a percentage
    // outside 0 … 100 or NaN cannot index past them).
    const double rank = std::round(percent * static_cast<double>(total - 1) / 100.0);
    std::int64_t target = 0;
    if (rank >= static_cast<double>(total - 1))
        target = total - 1;
    else if (rank > 0.0)
        target = static_cast<std::int64_t>(rank);

    std::int64_t running = 0;
    for (int b = fromBin; b < binCount; ++b) {
        running += counts[static_cast<std::size_t>(b)];
        if (running > target)
            return (b + 0.5) * binWidth + lowestLoudness;
    }
    return std::nullopt; // not reached: the running count ends at total > target
}

} // namespace sonacore
