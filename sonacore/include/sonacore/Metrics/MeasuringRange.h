#pragma once
// The measuring range's lower limit, and how a reading below it is told.
//
// A reading below the floor was measured (the signal is there, or is digital silence) but
// says nothing about its level beyond "below the floor": the detectors' own floors (-240
// dB for silence) and the tails of the filters decaying towards zero are no levels. Such a
// reading is `underRangeDB`: finite, far below every level (so it orders below all of
// them and stays below any display offset added to it) and told apart from "no value"
// (negative infinity: nothing measured). The energy sums behind the readings (Leq,
// integrated loudness) are never clamped; only the readings handed out are.

#include <limits>

namespace sonacore::measuringRange {

// Levels in dB re full scale (SPL, peak and Leq of an uncalibrated channel, the input
// meter): below a 24-bit converter's own noise (about -144 dBFS for a full-scale sine's
// RMS over the whole band, higher in practice). A calibrated channel's floor in dB SPL is
// this plus its calibration offset.
inline constexpr double floorDBFS = -140.0;
// Loudness (momentary, short-term and their maxima, LUFS) and true peak (dBTP).
inline constexpr double floorLUFS = -140.0;

// A reading below the range.
inline constexpr double underRangeDB = -1.0e9;

// Whether a reading (in any unit, with any display offset applied) is under range: finite
// and at most a tenth of underRangeDB, far below any level and any offset.
constexpr bool isUnderRange(double valueDB) noexcept
{
    return valueDB <= underRangeDB * 0.1 && valueDB > -std::numeric_limits<double>::infinity();
}

// `valueDB` as a reading of a range whose floor is `floorDB`: under range below the floor
// (the silent detectors' -240 dB included), unchanged otherwise (negative infinity, no
// value, stays so; NaN stays NaN).
constexpr double ranged(double valueDB, double floorDB) noexcept
{
    return valueDB < floorDB && valueDB > -std::numeric_limits<double>::infinity() ? underRangeDB : valueDB;
}

} // namespace sonacore::measuringRange
