#pragma once
// The calibrations every part of the engine agrees on.

#include "sonacore/Calibration/CalibrationProfile.h"

namespace tonvista {

// The calibration every digital channel measures with: dBFS, no correction.
const sonacore::CalibrationProfile& uncalibrated();

// A stored or imported profile made safe to use: a reference offset that is not finite or
// beyond ±300 dB is dropped, a file reference SPL that is not finite or outside 0...200 dB
// becomes 94 dB.
sonacore::CalibrationProfile sanitizedCalibration(sonacore::CalibrationProfile profile);

} // namespace tonvista
