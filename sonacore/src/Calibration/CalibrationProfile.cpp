/*
 * Works out the decibel offset and microphone correction for a measurement, from a reference
 * calibration or a microphone calibration file, and loads and stores the data behind them. Where
 * both are present, the reference takes precedence over the file's sensitivity factor; with
 * neither, the offset is 0. The offset depends on the input gain, so offsetAtGainDB takes the gain
 * as an argument and serves both the current offset and the comparison of two profiles. Loading
 * passes the file's text through a guarded read and MicCalFile::parse before the profile changes.
 * The JSON form leaves out inputGain.
 */
#include "sonacore/Calibration/CalibrationProfile.h"

#include "UTF8.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace sonacore {

namespace {

[[noreturn]] void throwReadError(const std::filesystem::path& path, int error)
{
    throw std::filesystem::filesystem_error(
        "cannot read the calibration file", path, std::error_code(error, std::generic_category()));
}

// The whole file as UTF-8 text. Only a regular file is read, opened without waiting (a
// pipe or device put in its place between the check and the open never holds the caller),
// and only up to MicCalFile::maxBytes: a larger one is refused before it is read whole.
std::string readUTF8File(const std::filesystem::path& path)
{
    // stat follows symbolic links, so a link to a regular file is accepted.
    struct stat before { };
    if (::stat(path.c_str(), &before) != 0)
        throwReadError(path, errno);
    // A directory is reported as a filesystem_error, while other non-regular files give a
    // ParseError, so callers have to expect both types.
    if (S_ISDIR(before.st_mode))
        throwReadError(path, EISDIR);
    if (!S_ISREG(before.st_mode))
        throw MicCalFile::ParseError(MicCalFile::ParseError::Kind::notAFile);

    // O_NONBLOCK keeps a pipe without a writer from blocking the open, O_NOCTTY keeps a terminal
    // from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs
    // started by exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throwReadError(path, errno);
    // Closes the descriptor on every way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    // Asks the open descriptor, because the path may by now name a different file from the one
    // checked above.
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        throwReadError(path, errno);
    if (S_ISDIR(info.st_mode))
        throwReadError(path, EISDIR);
    // A file the kernel makes up as it is read (/proc) says it is empty; one that is
    // empty holds no points either way.
    if (!S_ISREG(info.st_mode) || info.st_size == 0)
        throw MicCalFile::ParseError(S_ISREG(info.st_mode) ? MicCalFile::ParseError::Kind::noValidDataPoints
                                                           : MicCalFile::ParseError::Kind::notAFile);
    if (static_cast<std::uintmax_t>(info.st_size) > MicCalFile::maxBytes)
        throw MicCalFile::ParseError::tooLarge(static_cast<std::uintmax_t>(info.st_size)); // unread
    const std::size_t size = static_cast<std::size_t>(info.st_size);

    std::string text;
    text.reserve(size);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal before it got any data is repeated, not reported.
            if (errno == EINTR)
                continue;
            throwReadError(path, errno);
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked after each chunk, so the text exceeds the limit by at most one buffer before it
        // is refused.
        if (text.size() > MicCalFile::maxBytes)
            throw MicCalFile::ParseError::tooLarge(text.size()); // grew while being read
    }
    if (!detail::isValidUTF8(text))
        throw std::filesystem::filesystem_error(
            "the calibration file is not UTF-8 text", path, std::make_error_code(std::errc::illegal_byte_sequence));
    return text;
}

} // namespace

// The order of the tests is the precedence, and offsetAtGainDB tests in the same order; change
// them together or the reported source will not match the offset in use.
CalibrationSource CalibrationProfile::calibrationSource() const noexcept
{
    if (reference)
        return CalibrationSource::referenceTone;
    if (micCalFile && micCalFile->sensFactorDB)
        return CalibrationSource::micCalFileSensFactor;
    return CalibrationSource::none;
}

// The gain at which the offset needs no compensation. A reference without a recorded gain gives
// nullopt even if the file has a sensitivity factor, since the offset then comes from the
// reference.
std::optional<double> CalibrationProfile::calibratedInputGainDB() const noexcept
{
    if (reference)
        return reference->inputGainDB;
    if (micCalFile && micCalFile->sensFactorDB && inputGain)
        return inputGain->maxDB;
    return std::nullopt;
}

// Positive when the gain is now lower than at calibration: calibrated at 20 dB and now at 12 dB
// gives 8 dB. An unknown gain on either side gives 0.
double CalibrationProfile::inputGainCompensationDB() const noexcept
{
    const std::optional<double> calibrated = calibratedInputGainDB();
    if (calibrated && inputGain)
        return *calibrated - inputGain->currentDB;
    return 0.0;
}

double CalibrationProfile::broadbandOffsetDB() const noexcept
{
    return offsetAtGainDB(inputGain);
}

double CalibrationProfile::offsetAtGainDB(const std::optional<InputGainState>& gain) const noexcept
{
    if (reference) {
        // Compensates only when both gains are known. An offset of 120 dB taken at 20 dB gain
        // becomes 128 dB at 12 dB gain.
        const double compensation = reference->inputGainDB && gain ? *reference->inputGainDB - gain->currentDB : 0.0;
        return reference->offsetDB + compensation;
    }
    if (micCalFile && micCalFile->sensFactorDB) {
        // The sensitivity factor holds at the device's full gain: 10 dB less gain reads
        // 10 dB more offset.
        const double compensation = gain ? gain->maxDB - gain->currentDB : 0.0;
        // With a reference level of 94, a factor of -12 and the gain 10 dB below its maximum, this
        // gives 94 + 12 + 10 = 116 dB, plus the AES17 term.
        return (micCalFileReferenceSPL - *micCalFile->sensFactorDB + aes17SineReferenceCorrectionDB) + compensation;
    }
    return 0.0;
}

double CalibrationProfile::scaleChangeDB(const CalibrationProfile& from) const noexcept
{
    // The other profile is evaluated at this profile's gain when that is known, so a mere
    // difference in gain between the two does not count as a change of scale.
    return broadbandOffsetDB() - from.offsetAtGainDB(inputGain ? inputGain : from.inputGain);
}

double CalibrationProfile::micCorrectionDB(double frequencyHz) const noexcept
{
    return micCalFile ? micCalFile->magnitudeCorrectionDB(frequencyHz) : 0.0;
}

// Stale only when both device UIDs are known and differ; a missing one counts as not stale. The
// calibration file's own device UID plays no part.
bool CalibrationProfile::isStale(const std::optional<std::string>& activeDeviceUID) const noexcept
{
    return reference && reference->referenceDeviceUID && activeDeviceUID
        && *reference->referenceDeviceUID != *activeDeviceUID;
}

void CalibrationProfile::loadMicCalFile(const std::filesystem::path& path)
{
    // Parsed into a local first, so a read or parse error leaves the previous micCalFile in place.
    MicCalFile parsed = MicCalFile::parse(readUTF8File(path));
    // Kept only as text it can be stored as.
    if (std::string name = path.filename().string(); !name.empty() && detail::isValidUTF8(name))
        parsed.fileName = std::move(name);
    micCalFile = std::move(parsed);
}

Json CalibrationProfile::toJSON(DateCoding dates) const
{
    Json result = Json::object();
    result["name"] = detail::utf8String(name, "name");
    if (micCalFile)
        result["micCalFile"] = micCalFile->toJSON();
    if (micCalFileDeviceUID)
        result["micCalFileDeviceUID"] = detail::utf8String(*micCalFileDeviceUID, "micCalFileDeviceUID");
    if (micCalFileDeviceName)
        result["micCalFileDeviceName"] = detail::utf8String(*micCalFileDeviceName, "micCalFileDeviceName");
    if (reference)
        result["reference"] = reference->toJSON(dates);
    result["micCalFileReferenceSPL"] = json::finite(micCalFileReferenceSPL, "micCalFileReferenceSPL");
    return result;
}

CalibrationProfile CalibrationProfile::fromJSON(const Json& json, DateCoding dates)
{
    // The name and micCalFileReferenceSPL are required, while the file, the reference and the
    // device fields may be absent, matching what toJSON leaves out.
    std::string name = json::requireString(json, "name");
    std::optional<MicCalFile> file;
    if (const Json* value = json::find(json, "micCalFile"))
        file = MicCalFile::fromJSON(*value);
    std::optional<ReferenceCalibration> reference;
    if (const Json* value = json::find(json, "reference"))
        reference = ReferenceCalibration::fromJSON(*value, dates);
    CalibrationProfile profile(
        std::move(name), std::move(file), std::move(reference), json::requireDouble(json, "micCalFileReferenceSPL"));
    profile.micCalFileDeviceUID = json::optionalString(json, "micCalFileDeviceUID");
    profile.micCalFileDeviceName = json::optionalString(json, "micCalFileDeviceName");
    return profile;
}

} // namespace sonacore
