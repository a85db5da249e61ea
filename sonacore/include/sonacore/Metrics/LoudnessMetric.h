#pragma once
// One of the seven readings of a loudness meter (ITU-R BS.1770 / EBU R128).

#include "sonacore/Enum.h"

namespace sonacore {

enum class LoudnessMetric {
    momentary,    // loudness of the last 400 ms, LUFS
    shortTerm,    // loudness of the last 3 s, LUFS
    integrated,   // gated loudness since the last reset, LUFS
    range,        // loudness range since the last reset, LU
    truePeakMax,  // largest true peak since the last reset, dBTP
    momentaryMax, // largest momentary loudness since the last reset, LUFS
    shortTermMax, // largest short-term loudness since the last reset, LUFS
};

template <>
struct EnumTraits<LoudnessMetric> {
    static constexpr std::array cases{LoudnessMetric::momentary, LoudnessMetric::shortTerm, LoudnessMetric::integrated,
        LoudnessMetric::range, LoudnessMetric::truePeakMax, LoudnessMetric::momentaryMax, LoudnessMetric::shortTermMax};
    static constexpr std::array<std::string_view, 7> raw{
        "momentary", "shortTerm", "integrated", "range", "truePeakMax", "momentaryMax", "shortTermMax"};
};

} // namespace sonacore
