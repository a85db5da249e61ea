#pragma once
// The peak-picker settings of every channel's ring-out detector, and the level threshold
// that follows the channel's calibration.
//
// The detector reads the RTA's line levels, which are on the SPL meter's RMS scale (a
// bin-centred sine reads its RMS level, 3.01 dB below its amplitude). The peak threshold is
// therefore 37 dB SPL on a calibrated channel and -63 dBFS on an uncalibrated one: the same
// sine amplitudes as 40 / -60 dB on an amplitude-scaled spectrum.

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/DSP/PeakPicker.h"

namespace tonvista {

inline constexpr double ringOutMinPeakLevelCalibratedDB = 37.0;
inline constexpr double ringOutMinPeakLevelUncalibratedDB = -63.0;

// A channel counts as calibrated here when its calibration has a reference, or a
// microphone file with a sensitivity factor (the cases in which it reads dB SPL).
inline bool isCalibratedForRingOut(const sonacore::CalibrationProfile& calibration)
{
    return calibration.calibrationSource() != sonacore::CalibrationSource::none;
}

inline double ringOutMinPeakLevelDB(bool calibrated)
{
    return calibrated ? ringOutMinPeakLevelCalibratedDB : ringOutMinPeakLevelUncalibratedDB;
}

// 80 Hz to 16 kHz, 6 dB above a local floor averaged over +-100 Hz outside a +-12 Hz guard,
// at most 24 peaks, above the calibration's threshold.
inline sonacore::PeakPicker::Configuration ringOutPeakPickerConfiguration(bool calibrated)
{
    return {80.0, 16000.0, 6.0, ringOutMinPeakLevelDB(calibrated), 100.0, 12.0, 24};
}

} // namespace tonvista
