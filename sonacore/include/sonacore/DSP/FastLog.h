#pragma once
// Decibels of whole spectra at a fraction of the cost of std::log10 per bin: a polynomial
// log2 on the float's mantissa, four bins at a time where SSE2 is available. For levels
// that are shown (line spectra, spectrogram rows), not for figures compared to a hundredth
// of a dB (band levels, SPL), which keep std::log.
//
// Accuracy: |error| < 1e-4 dB against 20 * log10 in double precision for every normal
// float (the polynomial contributes about 1e-6 dB; the rest is float rounding of the
// input). The vector and scalar paths do the same arithmetic, so a bin's level does not
// depend on where it falls in the spectrum.
//
// Nothing allocates or throws; the cost is a few cycles per bin.

#include <cstddef>
#include <span>

namespace sonacore::FastLog {

// log2(x) for a positive normal float x (FLT_MIN <= x <= FLT_MAX), absolute error below
// 2e-7 plus float rounding of the result. Zero, negative, denormal and non-finite inputs
// are the caller's to handle (the spectrum functions below do).
float log2(float x) noexcept;

// levelsDB[i] = 20 * log10(max(magnitudes[i], floorMagnitude)): amplitude to dB with a
// floor. Bins at or below the floor (zero, denormal, negative) read exactly
// 20 * log10(floorMagnitude); an infinite bin reads +infinity and a NaN bin NaN, as
// std::log10 gives them. floorMagnitude below FLT_MIN counts as FLT_MIN. Writes
// min(magnitudes.size(), levelsDB.size()) levels.
void amplitudeToDB(std::span<const float> magnitudes, double floorMagnitude, std::span<double> levelsDB) noexcept;

// The same levels and, in the same pass, the powers the levels stand for:
// power[i] = max(magnitudes[i], floorMagnitude)^2 in double precision, so that the dB and
// power forms of one spectrum agree bin for bin (10^(levelsDB / 10) = power within the
// error above). Writes as many bins as the shortest of the three spans holds.
void amplitudeToPowerAndDB(std::span<const float> magnitudes, double floorMagnitude, std::span<double> power,
    std::span<double> levelsDB) noexcept;

// levelsDB[i] = 10 * log10(max(power[i], floorPower)): power to dB with a floor, within
// the same error (the power is rounded to float before its logarithm; 3e-7 dB). Powers at
// or below the floor read exactly 10 * log10(floorPower); a power beyond FLT_MAX reads
// std::log10's value, an infinite one +infinity and a NaN NaN. floorPower below FLT_MIN
// counts as FLT_MIN. Writes min(power.size(), levelsDB.size()) levels; `levelsDB` may be
// `power` itself.
void powerToDB(std::span<const double> power, double floorPower, std::span<double> levelsDB) noexcept;

} // namespace sonacore::FastLog
