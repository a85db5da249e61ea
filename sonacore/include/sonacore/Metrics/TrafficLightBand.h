#pragma once
// One threshold of a traffic-light configuration: levels at or above `thresholdDB`
// (up to the next higher band) are shown in `color`.
// Stored form: {"thresholdDB": number, "color": RGBAColor}, every key required.

#include "sonacore/JsonFwd.h"
#include "sonacore/Metrics/RGBAColor.h"

namespace sonacore {

struct TrafficLightBand {
    double thresholdDB = 0.0; // lowest level (inclusive) this band covers, dB
    RGBAColor color;

    bool operator==(const TrafficLightBand&) const = default;

    Json toJson() const;                                // throws EncodeError on non-finite numbers
    static TrafficLightBand fromJson(const Json& json); // throws DecodeError
};

} // namespace sonacore
