#pragma once
// A channel's calibration: how its level in dBFS becomes dB SPL (broadbandOffsetDB) and
// how its spectrum is corrected for the microphone's response (micCorrectionDB). A
// reference-tone calibration, when present, always sets the offset; otherwise a
// microphone calibration file's sensitivity factor does. The device's current input
// gain, filled in at run time, compensates gain changes made after calibrating.

#include "sonacore/Calibration/InputGainState.h"
#include "sonacore/Calibration/MicCalFile.h"
#include "sonacore/Calibration/ReferenceCalibration.h"
#include "sonacore/JsonFwd.h"

#include <filesystem>
#include <optional>
#include <string>

namespace sonacore {

// Where a profile's broadband offset comes from.
enum class CalibrationSource { none, micCalFileSensFactor, referenceTone };

struct CalibrationProfile {
    // 20·log10(2) dB (a factor of two in amplitude), added to every offset that comes from
    // a calibration file's sensitivity factor. Stored calibrations and users' readings
    // depend on this exact value: do not "correct" it to the 3.01 dB of a sine's RMS.
    static constexpr double aes17SineReferenceCorrectionDB = 6.020599913279624;

    std::string name;
    std::optional<MicCalFile> micCalFile;
    std::optional<ReferenceCalibration> reference;
    double micCalFileReferenceSPL; // dB SPL at which the file's sensitivity factor is stated
    // The device the microphone calibration file was loaded for (the one the channel measured,
    // or would measure, then) and its name; absent without a file, and in records stored
    // before the device was kept. (A reference calibration keeps its own device.)
    std::optional<std::string> micCalFileDeviceUID;
    std::optional<std::string> micCalFileDeviceName;
    std::optional<InputGainState> inputGain; // the device's gain now; run time only, never stored

    CalibrationProfile(std::string name, double micCalFileReferenceSPL)
        : name(std::move(name)), micCalFileReferenceSPL(micCalFileReferenceSPL)
    {
    }
    CalibrationProfile(std::string name, std::optional<MicCalFile> micCalFile,
        std::optional<ReferenceCalibration> reference, double micCalFileReferenceSPL)
        : name(std::move(name))
        , micCalFile(std::move(micCalFile))
        , reference(std::move(reference))
        , micCalFileReferenceSPL(micCalFileReferenceSPL)
    {
    }

    bool operator==(const CalibrationProfile&) const = default;

    CalibrationSource calibrationSource() const noexcept;
    // The input gain at which the calibration holds: the reference's gain, or with a
    // sensitivity factor the top of the device's gain range; absent when unknown.
    std::optional<double> calibratedInputGainDB() const noexcept;
    // calibratedInputGainDB − current gain when both are known, else 0.
    double inputGainCompensationDB() const noexcept;
    // The dB to add to a dBFS level to read dB SPL; 0 for an uncalibrated channel.
    double broadbandOffsetDB() const noexcept;
    // How far levels calibrated with `from` move when they are expressed with this profile
    // instead: the two offsets' difference at one input gain (this profile's, or `from`'s
    // own when this one knows none). 0 between two states of one calibration that differ
    // only in the gain (a compensated gain change moves the signal, not the scale) or the
    // name.
    double scaleChangeDB(const CalibrationProfile& from) const noexcept;
    // The microphone file's correction in dB at a frequency in Hz, 0 without a file.
    double micCorrectionDB(double frequencyHz) const noexcept;
    // True only when the reference names a device UID, a UID is given, and they differ.
    bool isStale(const std::optional<std::string>& activeDeviceUID) const noexcept;

    // Reads the file as UTF-8 text and parses it into micCalFile, with the file's name. Only a
    // regular file of at most MicCalFile::maxBytes is read, and reading never waits on it.
    // Throws std::filesystem::filesystem_error when the file cannot be read or is not UTF-8,
    // MicCalFile::ParseError when it is no regular file, too large, or its text is refused
    // (MicCalFile::parse); the profile is then unchanged.
    void loadMicCalFile(const std::filesystem::path& path);

    // Keys "name", "micCalFile", "micCalFileDeviceUID", "micCalFileDeviceName" and
    // "reference" (only when present) and "micCalFileReferenceSPL"; the input gain is not
    // written. Dates in `dates` form. EncodeError for a non-finite number.
    Json toJSON(DateCoding dates) const;
    // "name" and "micCalFileReferenceSPL" required; "micCalFile" and "reference" absent
    // or null mean none; the file's device keys may be missing (strings when present). The
    // result has no input gain. DecodeError otherwise.
    static CalibrationProfile fromJSON(const Json& json, DateCoding dates);

private:
    // broadbandOffsetDB() with the device's gain at `gain`.
    double offsetAtGainDB(const std::optional<InputGainState>& gain) const noexcept;
};

} // namespace sonacore
