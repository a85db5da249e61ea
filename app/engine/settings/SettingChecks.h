#pragma once
// What a setting accepts when its value comes from outside the engine's own controls: a
// settings profile being applied, or the settings store read at launch. Both paths call these
// checks, so that neither takes a value the other would refuse. Each check gives the value to
// assign, or none for a value outside the setting's range or meaning: applying a profile then
// keeps the current value, the restore keeps the setting's initial one. (NaN, infinity and
// entries of the wrong type never get this far: the store reads them as absent.)
//
// The split between the RTA and the spectrogram is not refused but clamped, by every
// assignment: clampedPanelSplitFraction (PanelSplit.h).

#include "engine/settings/ChannelWindowLayout.h"
#include "engine/settings/SpectrogramColorStop.h"

#include "engine/settings/LoudnessTarget.h"

#include "sonacore/Metrics/LoudnessMetric.h"
#include "sonacore/Metrics/TrafficLightConfig.h"

#include <QUuid>

#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace tonvista {

namespace detail {
inline std::optional<double> finitePositive(double value)
{
    return std::isfinite(value) && value > 0.0 ? std::optional<double>(value) : std::nullopt;
}
} // namespace detail

// The user Leq's integration time in seconds: finite and above 0.
inline std::optional<double> acceptedLeqIntegrationSeconds(double seconds)
{
    return detail::finitePositive(seconds);
}

// The spectrogram's visible time span in seconds: finite and above 0.
inline std::optional<double> acceptedSpectrogramTimeSpanSeconds(double seconds)
{
    return detail::finitePositive(seconds);
}

// The height multiplier of one spectrogram row: finite and above 0.
inline std::optional<double> acceptedSpectrogramSliceHeightMultiplier(double multiplier)
{
    return detail::finitePositive(multiplier);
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
// reading far from the target "on target" or miss it altogether.
inline std::optional<LoudnessTarget> acceptedLoudnessTarget(const LoudnessTarget& target)
{
    if (std::isfinite(target.targetLUFS) && std::isfinite(target.toleranceLU) && target.toleranceLU > 0.0
        && std::isfinite(target.truePeakCeilingDBTP))
        return target;
    return std::nullopt;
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
