#pragma once
// The result of calibrating a channel against a known sound pressure level (an acoustic
// calibrator, typically 94 dB SPL at 1 kHz): the offset from dBFS to dB SPL, the device
// and input gain it was taken with, and when.

#include "sonacore/JsonFwd.h"

#include <chrono>
#include <optional>
#include <string>

namespace sonacore {

struct ReferenceCalibration {
    double offsetDB = 0.0;                          // dB SPL = dBFS + offsetDB, at the gain of calibration
    std::optional<std::string> referenceDeviceUID;  // the device calibrated
    std::optional<std::string> referenceDeviceName; // its name, for display
    std::chrono::system_clock::time_point calibratedAt;
    std::optional<double> inputGainDB; // absent when the device reported no gain

    ReferenceCalibration(double offsetDB, std::optional<std::string> referenceDeviceUID,
        std::optional<std::string> referenceDeviceName, std::chrono::system_clock::time_point calibratedAt,
        std::optional<double> inputGainDB = std::nullopt)
        : offsetDB(offsetDB)
        , referenceDeviceUID(std::move(referenceDeviceUID))
        , referenceDeviceName(std::move(referenceDeviceName))
        , calibratedAt(calibratedAt)
        , inputGainDB(inputGainDB)
    {
    }

    // A calibration taken now: the channel read measuredDBFS while the calibrator played
    // knownSPL, so offsetDB = knownSPL − measuredDBFS.
    static ReferenceCalibration fromReference(double measuredDBFS, double knownSPL,
        std::optional<std::string> deviceUID, std::optional<std::string> deviceName, std::optional<double> inputGainDB);

    bool operator==(const ReferenceCalibration&) const = default;

    // Keys equal to the field names; the optional ones only when present. The date is
    // written in `dates` form. EncodeError for a non-finite number.
    Json toJSON(DateCoding dates) const;
    // "offsetDB" and "calibratedAt" (in `dates` form) required, the others optional,
    // unknown keys ignored. DecodeError otherwise.
    static ReferenceCalibration fromJSON(const Json& json, DateCoding dates);
};

} // namespace sonacore
