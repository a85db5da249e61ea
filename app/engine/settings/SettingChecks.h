#pragma once
// What a setting accepts when its value comes from outside the engine's own controls: a
// settings profile being applied, or the settings store read at launch. Both paths call these
// checks, so that neither takes a value the other would refuse. Each check gives the value to
// assign (a number beyond the range its control offers brought to the nearer end of it), or
// none for a value outside the setting's meaning: applying a profile then keeps the current
// value, the restore keeps the setting's initial one. The restore names every setting whose
// stored value a check changed or refused. (NaN, infinity and entries of the wrong type never
// get this far: the store reads them as absent.)
//
// The split between the RTA and the spectrogram is not refused but clamped, by every
// assignment: clampedPanelSplitFraction (PanelSplit.h).

#include "engine/settings/ChannelWindowLayout.h"
#include "engine/settings/SpectrogramColorStop.h"

#include "engine/settings/LoudnessTarget.h"

#include "sonacore/Metrics/LoudnessMetric.h"
#include "sonacore/Metrics/TrafficLightConfig.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace tonvista {

namespace detail {
inline std::optional<double> positiveWithin(double value, double lowest, double highest)
{
    if (!(std::isfinite(value) && value > 0.0))
        return std::nullopt;
    return std::clamp(value, lowest, highest);
}
} // namespace detail

// The ranges of the controls that set them.
inline constexpr double minLeqIntegrationSeconds = 1.0;      // the Leq tab's shortest choice
inline constexpr double maxLeqIntegrationSeconds = 86'400.0; // and its longest, 24 hours
inline constexpr double minSpectrogramTimeSpanSeconds = 0.5;
inline constexpr double maxSpectrogramTimeSpanSeconds = 6.0;
inline constexpr double minSpectrogramSliceHeightMultiplier = 0.5;
inline constexpr double maxSpectrogramSliceHeightMultiplier = 4.0;

// The user Leq's integration time in seconds: above 0, within 1 s...24 hours.
inline std::optional<double> acceptedLeqIntegrationSeconds(double seconds)
{
    return detail::positiveWithin(seconds, minLeqIntegrationSeconds, maxLeqIntegrationSeconds);
}

// The spectrogram's visible time span in seconds: above 0, within 0.5...6 s.
inline std::optional<double> acceptedSpectrogramTimeSpanSeconds(double seconds)
{
    return detail::positiveWithin(seconds, minSpectrogramTimeSpanSeconds, maxSpectrogramTimeSpanSeconds);
}

// The height multiplier of one spectrogram row: above 0, within 0.5...4.
inline std::optional<double> acceptedSpectrogramSliceHeightMultiplier(double multiplier)
{
    return detail::positiveWithin(multiplier, minSpectrogramSliceHeightMultiplier, maxSpectrogramSliceHeightMultiplier);
}

// A target curve's reference level, in dB SPL or dBFS: any finite value.
inline std::optional<double> acceptedTargetCurveReference(double level)
{
    return std::isfinite(level) ? std::optional<double>(level) : std::nullopt;
}

// The loudness readout's headline value is a loudness: momentary, short-term or integrated;
// never the range, the true-peak maximum or another maximum.
inline std::optional<sonacore::LoudnessMetric> acceptedLoudnessReadout(sonacore::LoudnessMetric metric)
{
    using sonacore::LoudnessMetric;
    if (metric == LoudnessMetric::momentary || metric == LoudnessMetric::shortTerm
        || metric == LoudnessMetric::integrated)
        return metric;
    return std::nullopt;
}

// Traffic-light bands are graded highest threshold first, whatever order a file lists them in.
inline std::optional<sonacore::TrafficLightConfig> orderedTrafficLightConfig(const sonacore::TrafficLightConfig& config)
{
    return sonacore::TrafficLightConfig(config.name, config.bands, config.belowAllColor); // sorts the bands
}

// A loudness target grades against a tolerance band: one of no width (or less) would call a
// reading far from the target "on target" or miss it altogether. Values beyond the Loudness
// tab's steppers (target -40...-5 LUFS, tolerance 0.5...5 LU, ceiling -10...0 dBTP) are brought
// to the nearer end.
inline std::optional<LoudnessTarget> acceptedLoudnessTarget(const LoudnessTarget& target)
{
    if (!(std::isfinite(target.targetLUFS) && std::isfinite(target.toleranceLU) && target.toleranceLU > 0.0
            && std::isfinite(target.truePeakCeilingDBTP)))
        return std::nullopt;
    LoudnessTarget within = target;
    within.targetLUFS = std::clamp(target.targetLUFS, -40.0, -5.0);
    within.toleranceLU = std::clamp(target.toleranceLU, 0.5, 5.0);
    within.truePeakCeilingDBTP = std::clamp(target.truePeakCeilingDBTP, -10.0, 0.0);
    return within;
}

// A colour ramp needs at least two stops.
inline bool acceptedSpectrogramColorStops(const std::vector<SpectrogramColorStop>& stops)
{
    return stops.size() >= 2;
}

// Channel-window layouts: a layout that shows no module is no layout; the others are kept,
// whatever channel they belong to.
inline std::map<QUuid, ChannelWindowLayout> shownChannelWindowLayouts(std::map<QUuid, ChannelWindowLayout> layouts)
{
    std::erase_if(layouts, [](const auto& entry) { return entry.second.visibleModuleCount() == 0; });
    return layouts;
}

// An input channel of a device, counted from 0: never negative, and below the device's
// channel count when that count is known. With no count (an absent device, or a right channel
// whose device may gain inputs) only the lower bound applies.
inline bool acceptedInputIndex(int index, std::optional<int> channelCount)
{
    return index >= 0 && (!channelCount || index < *channelCount);
}

} // namespace tonvista
