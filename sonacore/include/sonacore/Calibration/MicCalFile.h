#pragma once
// A measurement microphone's calibration file: a few header lines (one states the
// sensitivity factor and the serial number) and one line per frequency with the
// microphone's deviation from flat response, e.g.
//
//   "Sens Factor =-1.25dB, SERNO: 1234567"
//   20.0   -0.52   12.7
//   25.0   -0.41   10.3
//
// parse() reads such text; magnitudeCorrectionDB() interpolates the correction that
// the spectrum path applies.

#include "sonacore/Calibration/MicCalibrationPoint.h"
#include "sonacore/JsonFwd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sonacore {

struct MicCalFile {
    // What no real microphone's calibration file goes beyond. A file outside them is refused
    // (ParseError), not read in part.
    static constexpr double minFrequencyHz = 1.0;
    static constexpr double maxFrequencyHz = 100'000.0;
    static constexpr double maxCorrectionDB = 60.0;    // a correction or sensitivity factor, either sign
    static constexpr std::size_t maxPoints = 10'000;   // frequency lines
    static constexpr std::size_t maxBytes = 1'000'000; // the whole file

    // Why a calibration file was refused; what() is the text the user sees, naming the line
    // (counted from 1, blank lines included) where there is one.
    class ParseError : public std::runtime_error {
    public:
        enum class Kind {
            noValidDataPoints,     // no line held a usable frequency and magnitude
            notFinite,             // a number that is NaN or infinite (or beyond a double's range)
            frequencyOutOfRange,   // outside minFrequencyHz...maxFrequencyHz
            correctionOutOfRange,  // beyond ±maxCorrectionDB
            sensitivityOutOfRange, // a header's sensitivity factor beyond ±maxCorrectionDB
            duplicateFrequency,    // a frequency given on two lines
            tooManyPoints,         // more than maxPoints frequency lines
            tooLarge,              // more than maxBytes
            notAFile,              // a device, pipe, socket or a system file that is no file
        };

        explicit ParseError(Kind kind);
        ParseError(Kind kind, std::optional<std::size_t> line, std::string message);
        // The refusal of a file of `bytes` bytes, more than maxBytes.
        static ParseError tooLarge(std::uintmax_t bytes);
        Kind kind() const noexcept { return kind_; }
        // The line named by the message; none for errors of the whole file.
        std::optional<std::size_t> line() const noexcept { return line_; }
        bool operator==(const ParseError& other) const noexcept { return kind_ == other.kind_ && line_ == other.line_; }

    private:
        Kind kind_;
        std::optional<std::size_t> line_;
    };

    std::optional<double> sensFactorDB;      // dB; absent when no header line states one
    std::optional<std::string> serialNumber; // absent when none or empty
    std::vector<MicCalibrationPoint> points; // ascending frequency; never empty in a parsed file
    // The name of the file it was read from ("umik-7012345.txt"), for the user; absent when
    // unknown (parsed from text, or stored before names were kept).
    std::optional<std::string> fileName;

    MicCalFile() = default;
    MicCalFile(std::optional<double> sensFactorDB, std::optional<std::string> serialNumber,
        std::vector<MicCalibrationPoint> points)
        : sensFactorDB(sensFactorDB), serialNumber(std::move(serialNumber)), points(std::move(points))
    {
    }

    bool operator==(const MicCalFile&) const = default;

    // Parses the UTF-8 text of a calibration file. Header lines start with ", * or #;
    // every other line whose first two fields (split at spaces and tabs) are numbers in
    // C-locale notation becomes a point; anything else is skipped. Lines break at LF, VT,
    // FF, CR, NEL, U+2028 and U+2029. The points come out sorted by frequency. Throws
    // ParseError for a text beyond maxBytes, a number that is not finite or beyond the
    // limits above, a frequency given twice, more than maxPoints points, or no point at
    // all. Linear in the length of the text.
    static MicCalFile parse(std::string_view contents);

    // Why a file held elsewhere (a stored setting, a profile) cannot be used as it is: more
    // than maxPoints points, none, a value that is not finite or beyond the limits above, or
    // frequencies not strictly ascending. None for a usable file.
    std::optional<std::string> unusableReason() const;

    // The correction in dB at a frequency in Hz: linear interpolation in hertz between
    // the bracketing points, the end points' values outside their range, 0 without
    // points. Never throws, never allocates.
    double magnitudeCorrectionDB(double frequencyHz) const noexcept;

    // Keys "fileName", "sensFactorDB" and "serialNumber" (only when present) and "points".
    // EncodeError for a non-finite value.
    Json toJSON() const;
    // "points" required, the other keys optional; the points are taken as stored (no
    // sorting, no checks). DecodeError otherwise.
    static MicCalFile fromJSON(const Json& json);
};

} // namespace sonacore

template <>
struct std::hash<sonacore::MicCalFile::ParseError> {
    std::size_t operator()(const sonacore::MicCalFile::ParseError& e) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(e.kind())) ^ std::hash<std::size_t>{}(e.line().value_or(0));
    }
};
