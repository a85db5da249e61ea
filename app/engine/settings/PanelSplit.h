#pragma once
// The RTA panel's share of a graph area that also shows the spectrogram. Every assignment is
// brought into 0.15...0.85 so that neither graph can be dragged out of sight.

#include <cmath>
#include <optional>

namespace tonvista {

inline constexpr double minPanelSplitFraction = 0.15;
inline constexpr double maxPanelSplitFraction = 0.85;

// The value to assign for a proposed split: at or below 0.15 gives 0.15, above 0.85 gives
// 0.85. A value that is not finite gives none: the assignment is ignored (clamping an
// infinity, or passing NaN on, would store a split no drag asked for).
inline std::optional<double> clampedPanelSplitFraction(double proposed)
{
    if (!std::isfinite(proposed))
        return std::nullopt;
    if (proposed <= minPanelSplitFraction)
        return minPanelSplitFraction;
    if (proposed > maxPanelSplitFraction)
        return maxPanelSplitFraction;
    return proposed;
}

} // namespace tonvista
