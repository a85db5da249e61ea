#include "sonacore/Calibration/MicCalFile.h"

#include "UTF8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

std::optional<double> parseFiniteNumber(std::string_view text)
{
    const auto value = parseNumber(text);
    if (!value || !std::isfinite(*value))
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

struct HeaderState {
    std::optional<double> sensFactorDB;
    std::optional<std::string> serialNumber;
};

void readHeaderLine(std::string_view line, HeaderState& state)
{
    if (!state.sensFactorDB) {
        constexpr std::string_view key = "Sens Factor =";
        if (const auto at = line.find(key); at != std::string_view::npos) {
            const std::string_view rest = line.substr(at + key.size());
            const std::string_view run = rest.substr(0, std::min(rest.find_first_not_of("0123456789.-+"), rest.size()));
            // A factor that does not convert, or is not finite, is not taken; a later
            // header line may still state one.
            state.sensFactorDB = parseFiniteNumber(run);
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

// The first two fields of a line split at spaces and tabs as finite numbers.
std::optional<MicCalibrationPoint> readDataLine(std::string_view line)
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
    // A NaN frequency would make the sort order undefined, a non-finite magnitude would
    // poison every corrected spectrum: such lines are skipped like any other bad line.
    const auto frequency = parseFiniteNumber(fields[0]);
    const auto magnitude = parseFiniteNumber(fields[1]);
    if (!frequency || !magnitude)
        return std::nullopt;
    return MicCalibrationPoint{*frequency, *magnitude};
}

} // namespace

MicCalFile::ParseError::ParseError(Kind kind) : std::runtime_error(noValidDataPointsText), kind_(kind) { }

MicCalFile MicCalFile::parse(std::string_view contents)
{
    // A byte order mark at the start is an encoding marker, not text of the first line.
    if (contents.starts_with("\xEF\xBB\xBF"))
        contents.remove_prefix(3);

    HeaderState header;
    std::vector<MicCalibrationPoint> points;
    std::size_t lineStart = 0;
    std::size_t pos = 0;
    while (lineStart < contents.size()) {
        std::size_t breakLength = 0;
        while (pos < contents.size() && (breakLength = lineBreakLength(contents, pos)) == 0)
            ++pos;
        const std::string_view line = trimWhitespace(contents.substr(lineStart, pos - lineStart));
        pos += breakLength;
        lineStart = pos;
        if (line.empty())
            continue;
        const char first = line.front();
        if (first == '"' || first == '*' || first == '#') {
            readHeaderLine(line, header);
        } else if (auto point = readDataLine(line)) {
            points.push_back(*point);
        }
    }
    if (points.empty())
        throw ParseError(ParseError::Kind::noValidDataPoints);

    std::stable_sort(points.begin(), points.end(),
        [](const MicCalibrationPoint& a, const MicCalibrationPoint& b) { return a.frequencyHz < b.frequencyHz; });
    return MicCalFile(header.sensFactorDB, std::move(header.serialNumber), std::move(points));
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
