#pragma once
// One line of a microphone calibration file: the microphone's deviation from a flat
// response at one frequency.

#include "sonacore/JsonFwd.h"

namespace sonacore {

struct MicCalibrationPoint {
    double frequencyHz = 0.0;
    double magnitudeDB = 0.0; // deviation at that frequency, as the file states it

    bool operator==(const MicCalibrationPoint&) const = default;

    // {"frequencyHz": …, "magnitudeDB": …}; EncodeError for a non-finite value.
    Json toJSON() const;
    // Both keys required; DecodeError otherwise.
    static MicCalibrationPoint fromJSON(const Json& json);
};

} // namespace sonacore
