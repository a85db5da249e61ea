/*
 * Pins a panel split fraction to 0.15 through 0.85, with finite input clamped to the nearer end
 * and non-finite input giving no value.
 */
#include "engine/settings/PanelSplit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tonvista;

TEST(PanelSplit, ClampsFiniteValuesAndIgnoresOthers)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(clampedPanelSplitFraction(0.5), 0.5);
    EXPECT_EQ(clampedPanelSplitFraction(0.15), 0.15);
    // Just inside the limit, so it must come back exactly, neither rounded nor snapped to 0.15.
    EXPECT_EQ(clampedPanelSplitFraction(0.1500001), 0.1500001);
    EXPECT_EQ(clampedPanelSplitFraction(-3.0), 0.15);
    EXPECT_EQ(clampedPanelSplitFraction(0.85), 0.85);
    EXPECT_EQ(clampedPanelSplitFraction(1.7), 0.85);
    EXPECT_EQ(clampedPanelSplitFraction(std::nan("")), std::nullopt);
    // Infinity gives nullopt, not the 0.85 that an overlarge finite value such as 1.7 gets.
    EXPECT_EQ(clampedPanelSplitFraction(inf), std::nullopt);
    EXPECT_EQ(clampedPanelSplitFraction(-inf), std::nullopt);
}
