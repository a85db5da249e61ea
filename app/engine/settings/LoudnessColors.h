#pragma once
// The colours of loudness readings graded against the loudness target: above, on and below
// the target range, and the true peak over or within its ceiling.

#include "sonacore/JsonFwd.h"
#include "sonacore/Metrics/RGBAColor.h"

namespace tonvista {

struct LoudnessColors {
    sonacore::RGBAColor aboveTarget;
    sonacore::RGBAColor onTarget;
    sonacore::RGBAColor belowTarget;
    sonacore::RGBAColor truePeakOver;
    sonacore::RGBAColor truePeakWithin;

    // Red above, green on, yellow below the target; red over, green within the ceiling.
    // ("default" is a C++ keyword, hence the name.)
    static constexpr LoudnessColors defaultColors()
    {
        using sonacore::RGBAColor;
        return {RGBAColor::redColor(), RGBAColor::greenColor(), RGBAColor::yellowColor(), RGBAColor::redColor(),
            RGBAColor::greenColor()};
    }

    bool operator==(const LoudnessColors&) const = default;

    // All five keys; throws sonacore::EncodeError for a component that is not finite.
    sonacore::Json toJson() const;
    // Each key is optional (a missing one takes the default colour); a present key that is
    // not a colour throws sonacore::DecodeError.
    static LoudnessColors fromJson(const sonacore::Json& json);
};

} // namespace tonvista
