#pragma once
// Histogram of gating-block loudness values for integrated loudness (ITU-R BS.1770) and
// loudness range (EBU Tech 3342): 800 bins of 0.1 LU from −70 LUFS, each holding the
// number of blocks and the sum of their mean-square energies. Gating and percentiles
// then cost one fixed pass over the bins however long the measurement runs.

#include <array>
#include <cstdint>
#include <optional>

namespace sonacore {

struct GatingHistogram {
    static constexpr int binCount = 800;
    static constexpr double lowestLoudness = -70.0; // LUFS, lower edge of bin 0
    static constexpr double binWidth = 0.1;         // LU

    std::array<std::int64_t, binCount> counts{};
    std::array<double, binCount> energies{};

    // Adds one block of the given loudness (LUFS) and mean-square energy.
    void add(double loudness, double energy);

    // Adds every block of `other` (the blocks of two measurements as one).
    void add(const GatingHistogram& other);

    // The bin holding `loudness`: bin b covers −70 + 0.1·b up to −70 + 0.1·(b + 1) LUFS;
    // lower values (and negative infinity, NaN) go to bin 0, higher ones to bin 799.
    static int bin(double loudness);

    // Mean energy of the blocks in bins fromBin … 799; none when there are none
    // (or fromBin is outside 0 … 799).
    std::optional<double> meanEnergy(int fromBin) const;

    // The loudness (bin centre, LUFS) below which `percent` % of the blocks in bins
    // fromBin … 799 lie (nearest rank); none when those bins are empty.
    std::optional<double> percentileLoudness(double percent, int fromBin) const;

    bool operator==(const GatingHistogram&) const = default;
};

} // namespace sonacore
