/*
 * Turns gain and calibration values into the strings, row choices and slider limits that the
 * settings rows show. Nothing here keeps state, so the functions can be called again on each
 * refresh and in any order. A decibel number is first written as text, then cleared of a negative
 * zero, and only then given its plus sign and unit. The choices build on one another: mainGainCase
 * accepts a volume only if volumePercent can convert it, and compensationRow asks isCalibrated
 * before it lets an amount be shown.
 */
#include "preferences/audio/GainCalibrationText.h"

#include <algorithm>
#include <cmath>

namespace tonvista {

namespace {

// Works on the finished text, because whether a value rounds to zero depends on the decimals asked
// for: -0.04 with one decimal arrives as "-0.0" and leaves as "0.0", while with two decimals
// "-0.04" has a digit other than zero and keeps its sign.
QString withoutNegativeZero(QString text)
{
    // "-0.0", "+-0.0" never: a value that rounds to zero is written as zero.
    bool nonZeroDigit = false;
    for (QChar c : text) {
        if (c.isDigit() && c != QLatin1Char('0')) {
            nonZeroDigit = true;
            break;
        }
    }
    if (!nonZeroDigit && text.startsWith(QLatin1Char('-')))
        text.remove(0, 1);
    return text;
}

} // namespace

QString formatDecibels(double value, int decimals)
{
    // QString::number formats in the C locale whatever the process locale is.
    return withoutNegativeZero(QString::number(value, 'f', decimals)) + QStringLiteral(" dB");
}

QString formatSignedDecibels(double value)
{
    // The negative zero has to go before the plus sign is considered: -0.04 becomes "-0.0", then
    // "0.0", then "+0.0 dB". In the other order the minus would block the plus and zero would come
    // out without a sign.
    QString number = withoutNegativeZero(QString::number(value, 'f', 1));
    if (!number.startsWith(QLatin1Char('-')))
        number.prepend(QLatin1Char('+'));
    return number + QStringLiteral(" dB");
}

MainGainCase mainGainCase(const std::optional<sonacore::InputGainState>& gain, std::optional<float> volumeScalar)
{
    // A gain in dB wins over a volume that is known as well, since the compensation row is worked
    // out for this case alone.
    if (gain)
        return MainGainCase::reportedGain;
    // Trying the conversion here lets a caller that gets volumeOnly dereference both the volume
    // and the result of volumePercent, as refreshInputGain does. The optional is tested, not the
    // number in it, so a volume of 0 % still counts as adjustable.
    if (volumeScalar && volumePercent(*volumeScalar))
        return MainGainCase::volumeOnly;
    return MainGainCase::notAdjustable;
}

GainSliderRange gainSliderRange(const sonacore::InputGainState& gain)
{
    // Keeps the range at least one slider step wide: a device with both ends at 0 dB gets 0...1,
    // one with -12...30 keeps its own limits.
    return GainSliderRange{gain.minDB, std::max(gain.maxDB, gain.minDB + 1.0)};
}

bool maxGainButtonEnabled(const sonacore::InputGainState& gain)
{
    // With a top of 30 dB the button is on at 29.9 and off at 29.96. The negated comparison leaves
    // it on for a NaN gain.
    return !(gain.currentDB >= gain.maxDB - 0.05);
}

std::optional<int> volumePercent(float scalar)
{
    // Rounded before the range check, so that the check sees the value that will be cast: 0.984
    // gives 98 and 0.987 gives 99, which already counts as full.
    const double scaled = std::round(static_cast<double>(scalar) * 100.0);
    // Checked before the cast: the device layer reports 0...1, anything far outside is wrong.
    if (!std::isfinite(scaled) || scaled < -1000.0 || scaled > 1000.0)
        return std::nullopt;
    // Small excursions pass unclamped, so 1.2 gives 120. Converting NaN or a number beyond the
    // range of int would be undefined behaviour, which the check above rules out.
    return static_cast<int>(scaled);
}

QString volumeRowText(int percent)
{
    return QString::number(percent)
        + QStringLiteral("%  (gain not reported by the sound server \u2014 not compensated)");
}

QString notAdjustableText()
{
    return QStringLiteral("Not adjustable in software for this device");
}

bool isCalibrated(const sonacore::CalibrationProfile& profile)
{
    return profile.calibrationSource() != sonacore::CalibrationSource::none;
}

CompensationRow compensationRow(const sonacore::CalibrationProfile& inForce, const sonacore::CalibrationProfile& stored)
{
    // The amount comes from the stored profile, which must already carry the current gain, while
    // permission to show it comes from the profile in force. A stored calibration that is not
    // being applied therefore shows no amount.
    const double compensation = stored.inputGainCompensationDB();
    // The magnitude is compared, so raised and lowered gains are treated alike: 0.04 dB stays
    // hidden, -0.3 dB is shown.
    if (isCalibrated(inForce) && std::abs(compensation) >= compensationShownFromDB)
        return CompensationRow::compensation;
    // Tested second, so the note and an amount do not appear together. It looks at the stored
    // reference only, whichever profile is in force.
    if (stored.reference && !stored.reference->inputGainDB)
        return CompensationRow::recalibrateNote;
    return CompensationRow::none;
}

QString micCalFileStatusText(const sonacore::MicCalFile& file)
{
    QString text = QStringLiteral("Loaded");
    if (file.serialNumber)
        text += QStringLiteral(" \u2014 SN ") + QString::fromStdString(*file.serialNumber);
    return text;
}

double referenceSPLSliderValue(double storedReferenceSPL)
{
    // std::clamp would pass NaN through and put an infinity at one end of the slider, so both are
    // caught first. Finite values are limited: 45 gives 60 and 150 gives 130.
    if (!std::isfinite(storedReferenceSPL))
        return 94.0;
    return std::clamp(storedReferenceSPL, referenceSPLMinimum, referenceSPLMaximum);
}

CalibrationStatus mainReferenceStatus(const sonacore::CalibrationProfile& stored)
{
    // A profile can hold a tone and a file at once; the tone is tested first because it overrides
    // the file.
    if (stored.reference)
        return {QStringLiteral("Calibrated from reference tone"), true};
    // A file without a Sens Factor gives no absolute level, so it falls through to "Not
    // calibrated" although its own section shows it as loaded.
    if (stored.micCalFile && stored.micCalFile->sensFactorDB)
        return {QStringLiteral("Calibrated from mic cal file"), true};
    return {QStringLiteral("Not calibrated \u2014 showing raw dBFS, not real SPL"), false};
}

CalibrationStatus channelCalibrationStatus(const std::optional<sonacore::CalibrationProfile>& calibration)
{
    // The same order of precedence as in mainReferenceStatus. A missing profile and one with
    // neither source end in the same text.
    if (calibration && calibration->reference)
        return {
            QStringLiteral("Reference tone, offset ") + formatSignedDecibels(calibration->reference->offsetDB), true};
    if (calibration && calibration->micCalFile && calibration->micCalFile->sensFactorDB)
        return {QStringLiteral("Mic cal file"), true};
    return {QStringLiteral("None \u2014 showing dBFS"), false};
}

QString inputGainCaption()
{
    // The compiler joins the pieces with nothing in between, so each piece has to carry its own
    // space at the end.
    return QStringLiteral(
        "Lowering the input gain (with the slider above, or in your desktop's sound settings) gives the mic more "
        "headroom before it clips. When the sound server reports the input's gain, SPL readings are compensated "
        "automatically, so you don't need to recalibrate or change the Reference SPL \u2014 the cal file's Sens Factor "
        "is taken as measured at maximum gain (100 %, 0 dB), and a reference-tone calibration at whatever gain it was "
        "made at. Inputs whose gain isn't reported by the sound server aren't compensated.");
}

QString recalibrateNoteText()
{
    return QStringLiteral(
        "This reference calibration was made before gain was recorded, so gain changes aren't compensated. "
        "Recalibrate to enable it.");
}

QString micCalFileCaption()
{
    return QStringLiteral(
        "Loading a cal file with a Sens Factor applies SPL = Reference SPL + (measured dBFS \u2212 Sens Factor) + 6.02 "
        "dB: "
        "the standard formula most measurement software uses for a fixed-sensitivity USB mic, with the 6.02 dB sine "
        "reference correction (AES17) that Tonvista adds to every Sens Factor. It also corrects the spectrum/RTA "
        "display's frequency response. Leave Reference SPL at the mic's own value even after lowering the input gain "
        "\u2014 the gain change is compensated separately (see Input Gain above). If the other software you're "
        "comparing against was calibrated separately (e.g. against a real acoustic calibrator), or leaves out the "
        "sine reference correction, the two can still disagree by a systematic amount. If in doubt, use the "
        "reference-tone calibration below to match a trusted reading directly.");
}

QString referenceToneCaption()
{
    return QStringLiteral(
        "Only needed if you want to double-check accuracy, or the sound server doesn't report your input's gain. Play "
        "a steady reference tone at a known SPL (e.g. an acoustic calibrator at 94.0 dB @ 1 kHz), make sure Start is "
        "running, then click Calibrate \u2014 this always overrides the cal-file shortcut above. The tone's settled "
        "RMS level becomes the known SPL: measured in the SPL meter's frequency weighting with Fast time weighting "
        "(of a stereo pair, the louder side), whichever metric the SPL meter shows.");
}

QString channelCalibrationCaption()
{
    return QStringLiteral(
        "Play a calibrator (or a steady reference) into this channel's mic and click Calibrate: the tone's settled "
        "RMS level in this channel's SPL meter weighting, with Fast time weighting (of a stereo pair, the louder "
        "side), becomes the known SPL, whichever metric the SPL meter shows \u2014 the same as the main input's "
        "reference-tone calibration. Like the main input, gain changes are compensated automatically when the sound "
        "server reports this input's gain \u2014 or its single master gain, which is then shared by every channel on "
        "that device.");
}

QString calibrationSetAsideText(const CalibrationSetAside& aside, bool stillCalibrated)
{
    const QString made = QString::fromStdString(aside.calibratedFor);
    // The opening clause comes from the engine's value; both endings below start with a comma
    // because they continue it.
    const QString text = QString::fromStdString(aside.words(true));
    if (stillCalibrated)
        return text + QStringLiteral(", so only the calibration made on this device applies.");
    return text + QStringLiteral(", so this channel reads dBFS. Its calibration applies again when \u201C") + made
        + QStringLiteral("\u201D is measured; calibrate again to use this device.");
}

} // namespace tonvista
