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

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sonacore {

struct MicCalFile {
    // The only way parsing fails: no line of the text held a usable frequency and magnitude.
    class ParseError : public std::runtime_error {
    public:
        enum class Kind { noValidDataPoints };

        explicit ParseError(Kind kind);
        Kind kind() const noexcept { return kind_; }
        bool operator==(const ParseError& other) const noexcept { return kind_ == other.kind_; }

    private:
        Kind kind_;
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
    // every other line whose first two fields (split at spaces and tabs) are finite
    // numbers in C-locale notation becomes a point; anything else is skipped. Lines
    // break at LF, VT, FF, CR, NEL, U+2028 and U+2029. Throws ParseError when no point
    // was found. Linear in the length of the text.
    static MicCalFile parse(std::string_view contents);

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
        return std::hash<int>{}(static_cast<int>(e.kind()));
    }
};
