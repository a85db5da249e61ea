#pragma once
// The loudness a mix should reach (ITU-R BS.1770 / EBU R128 units), the tolerance around it
// and the true-peak ceiling.

#include "sonacore/JsonFwd.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tonvista {

struct LoudnessTarget {
    std::string name;                 // shown in the target picker
    double targetLUFS = 0.0;          // target loudness, LUFS
    double toleranceLU = 0.0;         // allowed deviation from the target, LU
    double truePeakCeilingDBTP = 0.0; // highest allowed true peak, dBTP

    bool operator==(const LoudnessTarget&) const = default;

    // The built-in targets, in the order the target picker lists them; the first is the
    // default target.
    static const std::vector<LoudnessTarget>& presets();

    // The four keys in field order; throws sonacore::EncodeError for a number that is not finite.
    sonacore::Json toJson() const;
    // All four keys are required.
    static LoudnessTarget fromJson(const sonacore::Json& json);
};

} // namespace tonvista

template <>
struct std::hash<tonvista::LoudnessTarget> {
    std::size_t operator()(const tonvista::LoudnessTarget& target) const noexcept;
};
