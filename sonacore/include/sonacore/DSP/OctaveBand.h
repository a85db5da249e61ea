#pragma once
// One band of a fractional-octave table: its centre and edges in hertz and the short
// text shown under it ("31", "1k", "5.0k").

#include <string>

namespace sonacore {

struct OctaveBand {
    double centerFrequencyHz = 0.0;
    double lowerEdgeHz = 0.0;
    double upperEdgeHz = 0.0;
    std::string label;

    bool operator==(const OctaveBand&) const = default;
};

} // namespace sonacore
