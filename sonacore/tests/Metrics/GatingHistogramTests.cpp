/*
 * Checks how a loudness maps to one of 800 bins, and how mean energy and percentiles are taken
 * over the blocks from a given bin upwards. Both queries give an empty result when no block lies
 * there.
 */
#include "sonacore/Metrics/GatingHistogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using sonacore::GatingHistogram;

TEST(GatingHistogram, BinsOfATenthOfALoudnessUnit)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Values beyond the ends clamp to bin 0 or 799, and NaN goes to 0. −69.9 falls in bin 0
    // because −69.9 + 70 in binary comes just under 0.1.
    const struct {
        double loudness;
        int bin;
    } cases[] = {{-70, 0}, {-69.9, 0}, {-69.85, 1}, {-60, 100}, {-23, 470}, {9.9, 799}, {10, 799}, {-80, 0}, {inf, 799},
        {-inf, 0}, {std::nan(""), 0}, {1e300, 799}};
    for (const auto& c : cases)
        EXPECT_EQ(GatingHistogram::bin(c.loudness), c.bin) << c.loudness;
}

TEST(GatingHistogram, MeanEnergyAndPercentiles)
{
    GatingHistogram h;
    EXPECT_FALSE(h.meanEnergy(0));
    EXPECT_FALSE(h.percentileLoudness(10, 0));

    for (int i = 0; i < 50; ++i) {
        h.add(-30, std::pow(10.0, (-30 + 0.691) / 10));
        h.add(-20, std::pow(10.0, (-20 + 0.691) / 10));
    }
    // Nearest rank over the bin centres (EBU Tech 3342): 10 LU between the two levels.
    EXPECT_NEAR(*h.percentileLoudness(10, 0), -29.95, 1e-9);
    // Rank 95 of 100 falls among the 50 loud blocks: bin 500, centre −70 + 50 + 0.05.
    EXPECT_NEAR(*h.percentileLoudness(95, 0), -19.95, 1e-9);
    EXPECT_NEAR(*h.percentileLoudness(95, 0) - *h.percentileLoudness(10, 0), 10.0, 1e-9);
    // Percentages outside 0 … 100 stay within the blocks present.
    EXPECT_NEAR(*h.percentileLoudness(-5, 0), -29.95, 1e-9);
    EXPECT_NEAR(*h.percentileLoudness(250, 0), -19.95, 1e-9);
    EXPECT_NEAR(*h.percentileLoudness(std::nan(""), 0), -29.95, 1e-9);

    // The mean comes from the energies as added; bin centres, 0.05 LU higher, would miss it by
    // about 1 %.
    const double mean = (std::pow(10.0, (-30 + 0.691) / 10) + std::pow(10.0, (-20 + 0.691) / 10)) / 2;
    EXPECT_NEAR(*h.meanEnergy(0), mean, 1e-12);
    // From the bin of −25 LUFS on, only the loud half counts.
    EXPECT_NEAR(*h.meanEnergy(GatingHistogram::bin(-25)), std::pow(10.0, (-20 + 0.691) / 10), 1e-12);
    EXPECT_FALSE(h.meanEnergy(GatingHistogram::bin(-10)));
    // A start one past the last bin is accepted and finds nothing.
    EXPECT_FALSE(h.meanEnergy(800));
    EXPECT_FALSE(h.percentileLoudness(50, 800));

    GatingHistogram single;
    single.add(-23, 0.005);
    EXPECT_EQ(*single.percentileLoudness(95, 0), *single.percentileLoudness(10, 0));
}
