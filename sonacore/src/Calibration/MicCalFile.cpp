#include "sonacore/Calibration/MicCalFile.h"

#include "UTF8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace sonacore {

namespace {

constexpr const char* noValidDataPointsText
    = "The calibration file contained no valid frequency/magnitude data points.";

bool bytesAre(std::string_view text, std::size_t pos, std::string_view bytes)
{
    return text.size() - pos >= bytes.size() && text.compare(pos, bytes.size(), bytes) == 0;
}

// Length of the line break starting at `pos`, 0 when there is none: LF, VT, FF, CR and
// the UTF-8 forms of NEL (U+0085), LINE SEPARATOR (U+2028) and PARAGRAPH SEPARATOR (U+2029).
std::size_t lineBreakLength(std::string_view text, std::size_t pos)
{
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x0A && c <= 0x0D)
        return 1;
    if (c == 0xC2 && bytesAre(text, pos, "\xC2\x85"))
        return 2;
    if (c == 0xE2 && (bytesAre(text, pos, "\xE2\x80\xA8") || bytesAre(text, pos, "\xE2\x80\xA9")))
        return 3;
    return 0;
}

// The UTF-8 forms of tab and the Unicode space separators (general category Zs).
constexpr std::string_view whitespace[] = {
    "\t",
    " ",
    "\xC2\xA0",
    "\xE1\x9A\x80",
    "\xE2\x80\x80",
    "\xE2\x80\x81",
    "\xE2\x80\x82",
    "\xE2\x80\x83",
    "\xE2\x80\x84",
    "\xE2\x80\x85",
    "\xE2\x80\x86",
    "\xE2\x80\x87",
    "\xE2\x80\x88",
    "\xE2\x80\x89",
    "\xE2\x80\x8A",
    "\xE2\x80\xAF",
    "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

std::string_view trimWhitespace(std::string_view line)
{
    bool trimmed = true;
    while (!line.empty() && trimmed) {
        trimmed = false;
        for (std::string_view ws : whitespace) {
            if (line.starts_with(ws)) {
                line.remove_prefix(ws.size());
                trimmed = true;
                break;
            }
        }
    }
    trimmed = true;
    while (!line.empty() && trimmed) {
        trimmed = false;
        for (std::string_view ws : whitespace) {
            if (line.ends_with(ws)) {
                line.remove_suffix(ws.size());
                trimmed = true;
                break;
            }
        }
    }
    return line;
}

// For a decimal number that from_chars found out of range: whether it is too small for a
// double (rather than too large), from the power of ten of its first significant digit.
bool isUnderflow(std::string_view text)
{
    if (text.starts_with('-'))
        text.remove_prefix(1);
    const std::size_t e = std::min(text.find_first_of("eE"), text.size());
    const std::string_view mantissa = text.substr(0, e);
    const std::size_t dot = std::min(mantissa.find('.'), mantissa.size());
    const std::string_view integerPart = mantissa.substr(0, dot);
    const std::string_view fractionPart = mantissa.substr(std::min(dot + 1, mantissa.size()));

    long long power = 0;
    if (const auto k = integerPart.find_first_not_of('0'); k != std::string_view::npos) {
        power = static_cast<long long>(integerPart.size() - 1 - k);
    } else if (const auto j = fractionPart.find_first_not_of('0'); j != std::string_view::npos) {
        power = -static_cast<long long>(j + 1);
    } else {
        return true; // zero
    }

    long long exponent = 0;
    if (e < text.size()) {
        std::string_view digits = text.substr(e + 1);
        bool negative = false;
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        for (const char c : digits)
            exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000'000LL);
        if (negative)
            exponent = -exponent;
    }
    return power + exponent < 0;
}

// The whole text as a decimal number in C-locale notation (full stop, optional sign,
// optional exponent), whatever the process locale; std::nullopt unless every character
// belongs to the number. Out-of-range values come back as ±infinity or ±0, and "inf" and
// "nan" as themselves: callers decide about non-finite values.
std::optional<double> parseNumber(std::string_view text)
{
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('+') || text.starts_with('-'))
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (ptr != end)
        return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        const double magnitude = isUnderflow(text) ? 0.0 : std::numeric_limits<double>::infinity();
        return text.starts_with('-') ? -magnitude : magnitude;
    }
    if (ec != std::errc())
        return std::nullopt;
    return value;
}

// Trims every double quote, space, comma and tab from both ends.
std::string_view trimSerialNumber(std::string_view text)
{
    constexpr std::string_view junk = "\" ,\t";
    const auto first = text.find_first_not_of(junk);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(junk);
    return text.substr(first, last - first + 1);
}

// A number for a message: the shortest text that reads back as the value ("1e+308", "0.5").
std::string numberText(double value)
{
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// 10000 as "10,000".
std::string groupedCount(std::size_t count)
{
    std::string digits = std::to_string(count);
    for (std::size_t i = digits.size(); i > 3; i -= 3)
        digits.insert(i - 3, 1, ',');
    return digits;
}

// "48.6 MB" and the like: a size in the user's terms.
std::string sizeText(std::uintmax_t bytes)
{
    char buffer[32];
    if (bytes >= 1'000'000)
        std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(bytes) / 1e6);
    else
        std::snprintf(buffer, sizeof buffer, "%.0f kB", std::ceil(static_cast<double>(bytes) / 1e3));
    return buffer;
}

std::string lineText(std::size_t line)
{
    return "Line " + std::to_string(line) + " of the calibration file";
}

using ParseError = MicCalFile::ParseError;

[[noreturn]] void refuseNotFinite(std::size_t line)
{
    throw ParseError(ParseError::Kind::notFinite, line,
        lineText(line)
            + " holds a number that isn\u2019t finite. A calibration file gives frequencies in Hz and "
              "corrections in dB as plain numbers.");
}

bool isCorrection(double value)
{
    return std::abs(value) <= MicCalFile::maxCorrectionDB;
}

bool isFrequency(double value)
{
    return value >= MicCalFile::minFrequencyHz && value <= MicCalFile::maxFrequencyHz;
}

// The limits every point of a file keeps; "" when it keeps them.
std::string pointProblem(const MicCalibrationPoint& point)
{
    if (!std::isfinite(point.frequencyHz) || !std::isfinite(point.magnitudeDB))
        return "a value that isn\u2019t finite";
    if (!isFrequency(point.frequencyHz))
        return "a frequency of " + numberText(point.frequencyHz) + " Hz (1 Hz to 100 kHz)";
    if (!isCorrection(point.magnitudeDB))
        return "a correction of " + numberText(point.magnitudeDB) + " dB (\u00b160 dB at most)";
    return {};
}

struct HeaderState {
    std::optional<double> sensFactorDB;
    std::optional<std::string> serialNumber;
};

void readHeaderLine(std::string_view line, std::size_t lineNumber, HeaderState& state)
{
    if (!state.sensFactorDB) {
        constexpr std::string_view key = "Sens Factor =";
        if (const auto at = line.find(key); at != std::string_view::npos) {
            const std::string_view rest = line.substr(at + key.size());
            const std::string_view run = rest.substr(0, std::min(rest.find_first_not_of("0123456789.-+"), rest.size()));
            // A factor that does not convert is not taken; a later header line may still
            // state one. One that converts is the microphone's, and must be one.
            state.sensFactorDB = parseNumber(run);
            if (state.sensFactorDB && !std::isfinite(*state.sensFactorDB))
                refuseNotFinite(lineNumber);
            if (state.sensFactorDB && !isCorrection(*state.sensFactorDB))
                throw ParseError(ParseError::Kind::sensitivityOutOfRange, lineNumber,
                    lineText(lineNumber) + " gives a sensitivity factor of " + numberText(*state.sensFactorDB)
                        + " dB; a microphone\u2019s lies within \u00b160 dB.");
        }
    }
    constexpr std::string_view serialKey = "SERNO:";
    if (const auto at = line.find(serialKey); at != std::string_view::npos) {
        const std::string_view serial = trimSerialNumber(line.substr(at + serialKey.size()));
        if (serial.empty())
            state.serialNumber.reset();
        else
            state.serialNumber = std::string(serial);
    }
}

// The first two fields of a line split at spaces and tabs as numbers: none for a line that is
// no data line (fewer than two fields, or a field that is no number). A data line whose
// numbers are not finite or beyond any microphone's range is refused.
std::optional<MicCalibrationPoint> readDataLine(std::string_view line, std::size_t lineNumber)
{
    std::string_view fields[2];
    std::size_t count = 0;
    std::size_t pos = 0;
    while (count < 2) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string_view::npos)
            break;
        const std::size_t end = std::min(line.find_first_of(" \t", pos), line.size());
        fields[count++] = line.substr(pos, end - pos);
        pos = end;
    }
    if (count < 2)
        return std::nullopt;
    const auto frequency = parseNumber(fields[0]);
    const auto magnitude = parseNumber(fields[1]);
    if (!frequency || !magnitude)
        return std::nullopt;
    // A NaN frequency would make the sort order undefined, a huge magnitude would pin every
    // corrected spectrum: such a file is no microphone's.
    if (!std::isfinite(*frequency) || !std::isfinite(*magnitude))
        refuseNotFinite(lineNumber);
    if (!isFrequency(*frequency))
        throw ParseError(ParseError::Kind::frequencyOutOfRange, lineNumber,
            lineText(lineNumber) + " gives a frequency of " + numberText(*frequency)
                + " Hz; a microphone calibration covers 1 Hz to 100 kHz.");
    if (!isCorrection(*magnitude))
        throw ParseError(ParseError::Kind::correctionOutOfRange, lineNumber,
            lineText(lineNumber) + " gives a correction of " + numberText(*magnitude)
                + " dB; a microphone\u2019s correction lies within \u00b160 dB.");
    return MicCalibrationPoint{*frequency, *magnitude};
}

std::string wholeFileText(ParseError::Kind kind)
{
    switch (kind) {
    case ParseError::Kind::noValidDataPoints:
        return noValidDataPointsText;
    case ParseError::Kind::notAFile:
        return "That is not a calibration file: only a regular file can be loaded, not a device, pipe, socket or "
               "system file.";
    default:
        return "The calibration file can\u2019t be used.";
    }
}

} // namespace

MicCalFile::ParseError::ParseError(Kind kind) : std::runtime_error(wholeFileText(kind)), kind_(kind) { }

MicCalFile::ParseError::ParseError(Kind kind, std::optional<std::size_t> line, std::string message)
    : std::runtime_error(message), kind_(kind), line_(line)
{
}

MicCalFile::ParseError MicCalFile::ParseError::tooLarge(std::uintmax_t bytes)
{
    return ParseError(Kind::tooLarge, std::nullopt,
        "The calibration file is " + sizeText(bytes) + ", larger than any microphone calibration file (at most 1 MB).");
}

MicCalFile MicCalFile::parse(std::string_view contents)
{
    if (contents.size() > maxBytes)
        throw ParseError::tooLarge(contents.size());
    // A byte order mark at the start is an encoding marker, not text of the first line.
    if (contents.starts_with("\xEF\xBB\xBF"))
        contents.remove_prefix(3);

    struct NumberedPoint {
        MicCalibrationPoint point;
        std::size_t line;
    };
    HeaderState header;
    std::vector<NumberedPoint> points;
    std::size_t lineStart = 0;
    std::size_t pos = 0;
    std::size_t lineNumber = 0;
    while (lineStart < contents.size()) {
        std::size_t breakLength = 0;
        while (pos < contents.size() && (breakLength = lineBreakLength(contents, pos)) == 0)
            ++pos;
        const std::string_view line = trimWhitespace(contents.substr(lineStart, pos - lineStart));
        // A CR LF pair is one break: a CR followed by LF ends one line.
        if (breakLength == 1 && contents[pos] == '\r' && pos + 1 < contents.size() && contents[pos + 1] == '\n')
            breakLength = 2;
        pos += breakLength;
        lineStart = pos;
        ++lineNumber;
        if (line.empty())
            continue;
        const char first = line.front();
        if (first == '"' || first == '*' || first == '#') {
            readHeaderLine(line, lineNumber, header);
        } else if (auto point = readDataLine(line, lineNumber)) {
            if (points.size() == maxPoints)
                throw ParseError(ParseError::Kind::tooManyPoints, lineNumber,
                    "The calibration file has more than " + groupedCount(maxPoints) + " frequency lines (line "
                        + std::to_string(lineNumber)
                        + " is one too many); a microphone calibration file has far fewer.");
            points.push_back({*point, lineNumber});
        }
    }
    if (points.empty())
        throw ParseError(ParseError::Kind::noValidDataPoints);

    std::stable_sort(points.begin(), points.end(),
        [](const NumberedPoint& a, const NumberedPoint& b) { return a.point.frequencyHz < b.point.frequencyHz; });
    // Of the frequencies given twice, the one whose second line comes first in the file.
    const NumberedPoint* repeat = nullptr;
    const NumberedPoint* original = nullptr;
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i].point.frequencyHz == points[i - 1].point.frequencyHz
            && (!repeat || points[i].line < repeat->line)) {
            repeat = &points[i];
            original = &points[i - 1];
        }
    }
    if (repeat)
        throw ParseError(ParseError::Kind::duplicateFrequency, repeat->line,
            lineText(repeat->line) + " gives the frequency " + numberText(repeat->point.frequencyHz)
                + " Hz again (line " + std::to_string(original->line) + " gives it too).");

    std::vector<MicCalibrationPoint> sorted;
    sorted.reserve(points.size());
    for (const NumberedPoint& p : points)
        sorted.push_back(p.point);
    return MicCalFile(header.sensFactorDB, std::move(header.serialNumber), std::move(sorted));
}

std::optional<std::string> MicCalFile::unusableReason() const
{
    if (points.size() > maxPoints)
        return "it holds " + groupedCount(points.size()) + " points (at most " + groupedCount(maxPoints) + ")";
    if (points.empty())
        return std::string("it holds no points");
    if (sensFactorDB && !(std::isfinite(*sensFactorDB) && isCorrection(*sensFactorDB)))
        return "its sensitivity factor is " + numberText(*sensFactorDB) + " dB (\u00b160 dB at most)";
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (std::string problem = pointProblem(points[i]); !problem.empty())
            return "it holds " + problem;
        if (i > 0 && !(points[i].frequencyHz > points[i - 1].frequencyHz))
            return std::string("its frequencies are out of order or repeated");
    }
    return std::nullopt;
}

double MicCalFile::magnitudeCorrectionDB(double frequencyHz) const noexcept
{
    if (points.empty())
        return 0.0;
    const double f = frequencyHz;
    if (f <= points.front().frequencyHz)
        return points.front().magnitudeDB;
    if (f >= points.back().frequencyHz)
        return points.back().magnitudeDB;

    std::size_t lo = 0;
    std::size_t hi = points.size() - 1;
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (points[mid].frequencyHz <= f)
            lo = mid;
        else
            hi = mid;
    }
    const MicCalibrationPoint& a = points[lo];
    const MicCalibrationPoint& b = points[hi];
    if (!(b.frequencyHz > a.frequencyHz)) // a duplicated frequency
        return a.magnitudeDB;
    return a.magnitudeDB + (f - a.frequencyHz) / (b.frequencyHz - a.frequencyHz) * (b.magnitudeDB - a.magnitudeDB);
}

Json MicCalibrationPoint::toJSON() const
{
    return Json{{"frequencyHz", json::finite(frequencyHz, "frequencyHz")},
        {"magnitudeDB", json::finite(magnitudeDB, "magnitudeDB")}};
}

MicCalibrationPoint MicCalibrationPoint::fromJSON(const Json& json)
{
    return {json::requireDouble(json, "frequencyHz"), json::requireDouble(json, "magnitudeDB")};
}

Json MicCalFile::toJSON() const
{
    Json result = Json::object();
    if (fileName)
        result["fileName"] = detail::utf8String(*fileName, "fileName");
    if (sensFactorDB)
        result["sensFactorDB"] = json::finite(*sensFactorDB, "sensFactorDB");
    if (serialNumber)
        result["serialNumber"] = detail::utf8String(*serialNumber, "serialNumber");
    Json array = Json::array();
    for (const MicCalibrationPoint& point : points)
        array.push_back(point.toJSON());
    result["points"] = std::move(array);
    return result;
}

MicCalFile MicCalFile::fromJSON(const Json& json)
{
    const Json& array = json::require(json, "points");
    if (!array.is_array())
        throw DecodeError("points: expected an array");
    std::vector<MicCalibrationPoint> points;
    points.reserve(array.size());
    for (const Json& point : array)
        points.push_back(MicCalibrationPoint::fromJSON(point));
    MicCalFile file(
        json::optionalDouble(json, "sensFactorDB"), json::optionalString(json, "serialNumber"), std::move(points));
    file.fileName = json::optionalString(json, "fileName");
    return file;
}

} // namespace sonacore
