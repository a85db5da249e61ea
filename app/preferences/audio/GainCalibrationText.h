#pragma once
// What the Audio tab's input-gain and calibration controls show, as pure functions of the
// engine's values: which gain control applies, the slider's range, the per-cent volume, the
// compensation row, the calibration status texts, and the captions. Numbers are written in
// the C locale and never read "-0.0".

#include "engine/CalibrationDevice.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/Calibration/InputGainState.h"

#include <QColor>
#include <QString>

#include <optional>

namespace tonvista {

// printf-style formats of one number ("%.1f dB", "%+.1f dB", "%.4f dB"), C locale, a
// negative zero written as zero.
QString formatDecibels(double value, int decimals = 1); // "-12.0 dB"
QString formatSignedDecibels(double value);             // "+3.0 dB"

// ---- The main input's gain control

enum class MainGainCase {
    reportedGain,  // the sound server reports the gain in dB: slider, "Max", compensation
    volumeOnly,    // a volume without a dB scale: per cent, "Set to Maximum"
    notAdjustable, // neither (System Output, a source without volume)
};
MainGainCase mainGainCase(const std::optional<sonacore::InputGainState>& gain, std::optional<float> volumeScalar);

struct GainSliderRange {
    double minimum = 0.0;
    double maximum = 1.0;
    bool operator==(const GainSliderRange&) const = default;
};
// From minDB to max(maxDB, minDB + 1) in 1 dB steps.
GainSliderRange gainSliderRange(const sonacore::InputGainState& gain);
inline constexpr double gainSliderStepDB = 1.0;
// "Max" is offered until the gain is within 0.05 dB of the top.
bool maxGainButtonEnabled(const sonacore::InputGainState& gain);

// The volume as whole per cent, halves away from zero; none for a value that is not finite
// or lies far outside 0...1.
std::optional<int> volumePercent(float scalar);
// Below 99 % the volume row is a warning; "Set to Maximum" is offered at 98 % and below.
inline bool volumePercentIsFull(int percent)
{
    return percent >= 99;
}
inline bool offersSetToMaximum(int percent)
{
    return percent <= 98;
}
QString volumeRowText(int percent);
QString notAdjustableText();

// The compensation row under a reported gain.
enum class CompensationRow { none, compensation, recalibrateNote };
// `inForce` is the calibration the main input uses (none while it is a digital feed),
// `stored` the stored calibration (with the current gain).
CompensationRow compensationRow(
    const sonacore::CalibrationProfile& inForce, const sonacore::CalibrationProfile& stored);
// A reference tone, or a file with a Sens Factor.
bool isCalibrated(const sonacore::CalibrationProfile& profile);
inline constexpr double compensationShownFromDB = 0.05;

// ---- The main input's calibration sections

// "Loaded", with " — SN " and the serial number when the file has one.
QString micCalFileStatusText(const sonacore::MicCalFile& file);
// The Reference SPL slider's position: 94 for a value that is not finite, else 60...130.
double referenceSPLSliderValue(double storedReferenceSPL);
inline constexpr double referenceSPLMinimum = 60.0;
inline constexpr double referenceSPLMaximum = 130.0;
inline constexpr double knownSPLMinimum = 40.0;
inline constexpr double knownSPLMaximum = 140.0;
inline constexpr double splSliderStepDB = 0.5;

// The reference-tone section's status and its colour.
struct CalibrationStatus {
    QString text;
    bool good = false; // green; orange otherwise
    bool operator==(const CalibrationStatus&) const = default;
};
CalibrationStatus mainReferenceStatus(const sonacore::CalibrationProfile& stored);
// An extra channel's "Calibration" row.
CalibrationStatus channelCalibrationStatus(const std::optional<sonacore::CalibrationProfile>& calibration);

// ---- Captions

QString inputGainCaption();
QString recalibrateNoteText();
QString micCalFileCaption();
QString referenceToneCaption();
QString channelCalibrationCaption();

// A channel whose calibration was made on another device than the one it measures:
// "Calibrated for “USB Mic”; measuring “Webcam”, so this channel reads dBFS. …"
// (`stillCalibrated`: another part of its calibration belongs to the device measured).
QString calibrationSetAsideText(const CalibrationSetAside& aside, bool stillCalibrated);

} // namespace tonvista
