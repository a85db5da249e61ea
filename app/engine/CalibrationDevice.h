#pragma once
// A calibration belongs to the device it was made on: a reference calibration keeps the
// device it was measured with, a microphone calibration file the device it was loaded for.
// A channel that measures another device reads without that calibration (in dBFS, unless
// another part of its profile belongs to the device measured), and the channel's description
// says so, so that no reading is shown or recorded as calibrated for a device it was not
// made on.
//
// A part that names no device (stored before devices were kept) belongs to the device the
// channel's settings name; on the default input it is taken to hold for whatever device is
// measured.

#include "sonacore/Calibration/CalibrationProfile.h"

#include <optional>
#include <string>

namespace tonvista {

// Which device a channel measures, for its calibration: `chosenUID` is the device its settings
// name (none: the default input), `measuredUID` the device its capture opened last (none:
// nothing measured yet, or System Output).
struct CalibrationDevices {
    std::optional<std::string> chosenUID;
    std::optional<std::string> measuredUID;

    // The device the channel measures: the one opened last, else the one its settings name;
    // none when unknown (the default input, not measured yet).
    std::optional<std::string> measured() const { return measuredUID ? measuredUID : chosenUID; }
};

// A calibration left out because it was made on another device than the one measured.
struct CalibrationSetAside {
    std::string calibratedFor; // the name of the device it was made on
    std::string measured;      // the name of the device measured
    bool operator==(const CalibrationSetAside&) const = default;

    // "calibrated for “USB Mic”; measuring “Webcam”", or with a capital letter to start a
    // sentence: the words every notice, report and setting says it with.
    std::string words(bool sentenceStart = false) const;
};

// The device the reference calibration of `profile`, or its microphone file, belongs to:
// the one it names, else (stored before devices were kept) the channel's chosen device; none
// when it has none or neither is known.
std::optional<std::string> referenceDeviceUID(
    const sonacore::CalibrationProfile& profile, const std::optional<std::string>& chosenUID);
std::optional<std::string> micCalFileDeviceUID(
    const sonacore::CalibrationProfile& profile, const std::optional<std::string>& chosenUID);

// The part of `stored` that holds for the device measured: a reference or a microphone file
// that belongs to another device is left out. A part whose device, or the device measured,
// is unknown holds.
sonacore::CalibrationProfile calibrationInEffect(
    const sonacore::CalibrationProfile& stored, const CalibrationDevices& devices);

// The device whose calibration `stored` left out for `devices` (the reference's, else the
// file's); none when nothing was left out.
std::optional<std::string> setAsideDeviceUID(
    const sonacore::CalibrationProfile& stored, const CalibrationDevices& devices);

// The name a stored part records for its device; none when it records none.
std::optional<std::string> recordedDeviceName(
    const sonacore::CalibrationProfile& stored, const std::optional<std::string>& uid);

} // namespace tonvista
