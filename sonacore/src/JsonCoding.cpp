/*
 * Converts between JSON values and plain C++ types, throwing DecodeError or EncodeError with the
 * caller's label in the message when a value does not fit. Decoding usually starts with find or
 * require to fetch a member, then passes it to one of the to… functions, which check the JSON type
 * before reading it. Dates take one of two forms chosen by DateCoding: ISO 8601 text, or a number
 * of seconds from a reference date. No state is kept between calls.
 */
#include "sonacore/JsonCoding.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace sonacore::json {

namespace {

std::string describe(std::string_view what, const char* expected)
{
    return std::string(what) + ": expected " + expected;
}

// Reads exactly `width` decimal digits at `pos`.
bool readDigits(std::string_view text, std::size_t& pos, std::size_t width, int& out)
{
    if (pos + width > text.size())
        return false;
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    pos += width;
    out = value;
    return true;
}

// Consumes `c` if it is next and otherwise leaves `pos` alone, so it serves for both mandatory and
// optional characters.
bool expect(std::string_view text, std::size_t& pos, char c)
{
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

} // namespace

// A key holding null counts as missing, because find returns nullptr for both.
const Json& require(const Json& object, std::string_view key)
{
    const Json* value = find(object, key);
    if (!value)
        throw DecodeError(std::string("missing key \"") + std::string(key) + "\"");
    return *value;
}

// Returns nullptr for an absent or null member, but throws if `object` is not an object at all.
// The pointer refers into `object`, so it must not outlive it.
const Json* find(const Json& object, std::string_view key)
{
    if (!object.is_object())
        throw DecodeError(std::string("expected an object holding \"") + std::string(key) + "\"");
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Integers are accepted too and converted to double.
double toDouble(const Json& value, std::string_view what)
{
    if (!value.is_number())
        throw DecodeError(describe(what, "a number"));
    return value.get<double>();
}

// Accepts a float with no fractional part, so 3.0 gives 3 while 3.5 throws.
std::int64_t toInt(const Json& value, std::string_view what)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Only exactly integral values in the exactly representable range.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0)
            return static_cast<std::int64_t>(d);
    }
    throw DecodeError(describe(what, "an integer"));
}

// Narrows the result of toInt, so 3.0 is accepted here as well.
int toInt32(const Json& value, std::string_view what)
{
    const std::int64_t v = toInt(value, what);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw DecodeError(describe(what, "an integer in range"));
    return static_cast<int>(v);
}

bool toBool(const Json& value, std::string_view what)
{
    if (!value.is_boolean())
        throw DecodeError(describe(what, "a Boolean"));
    return value.get<bool>();
}

std::string toString(const Json& value, std::string_view what)
{
    if (!value.is_string())
        throw DecodeError(describe(what, "a string"));
    return value.get<std::string>();
}

// JSON has no notation for NaN or infinity, so they are refused here.
Json finite(double value, std::string_view what)
{
    if (!std::isfinite(value))
        throw EncodeError(std::string(what) + " is not a finite number");
    return Json(value);
}

std::string formatISO8601(std::chrono::system_clock::time_point date)
{
    using namespace std::chrono;
    // Rounds towards the past, also before 1970: half a second before the epoch gives
    // 1969-12-31T23:59:59Z. The fraction of a second is dropped.
    const auto secs = floor<std::chrono::seconds>(date);
    const auto days = floor<std::chrono::days>(secs);
    const year_month_day ymd{days};
    const hh_mm_ss hms{secs - days};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
        static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
    return buffer;
}

// Returns nullopt for malformed text, including anything left over after the zone. A zone is
// required: `Z` or a signed offset.
std::optional<std::chrono::system_clock::time_point> parseISO8601(std::string_view text)
{
    using namespace std::chrono;
    std::size_t pos = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!readDigits(text, pos, 4, y) || !expect(text, pos, '-') || !readDigits(text, pos, 2, mo)
        || !expect(text, pos, '-') || !readDigits(text, pos, 2, d) || !expect(text, pos, 'T')
        || !readDigits(text, pos, 2, h) || !expect(text, pos, ':') || !readDigits(text, pos, 2, mi)
        || !expect(text, pos, ':') || !readDigits(text, pos, 2, s))
        return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Second 60 is let through for leap seconds; the sum below carries it into the next minute.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60)
        return std::nullopt;

    double fraction = 0.0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        double scale = 0.1;
        std::size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Each digit weighs a tenth of the one before: ".25" adds 0.2, then 0.05.
            fraction += (text[pos] - '0') * scale;
            scale *= 0.1;
            ++pos;
            ++digits;
        }
        if (digits == 0)
            return std::nullopt;
    }

    int offsetMinutes = 0;
    if (expect(text, pos, 'Z')) {
        // UTC
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int oh = 0, om = 0;
        if (!readDigits(text, pos, 2, oh))
            return std::nullopt;
        // The colon is optional, so +0200 and +02:00 read alike; the result is ignored on purpose.
        expect(text, pos, ':');
        if (!readDigits(text, pos, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offsetMinutes = sign * (oh * 60 + om);
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    // The offset is subtracted to reach UTC: 12:00+02:00 becomes 10:00Z.
    const sys_seconds whole = sys_days{ymd} + hours{h} + minutes{mi} + std::chrono::seconds{s} - minutes{offsetMinutes};
    // A system_clock time point counts nanoseconds in 64 bits (about ±292 years around
    // 1970); years such as 9999 are well-formed text but would overflow it.
    if (whole.time_since_epoch().count() < -9'000'000'000LL || whole.time_since_epoch().count() > 9'000'000'000LL)
        return std::nullopt;
    // The whole seconds are converted as integers and only the fraction passes through a double,
    // which keeps large dates exact.
    return time_point_cast<system_clock::duration>(whole)
        + duration_cast<system_clock::duration>(duration<double>(fraction));
}

Json encodeDate(std::chrono::system_clock::time_point date, DateCoding coding)
{
    if (coding == DateCoding::iso8601)
        return Json(formatISO8601(date));
    // The clock counts from 1970, so the offset moves the value to the reference date; decodeDate
    // adds it back. This form keeps fractions of a second, unlike the text form.
    const double unixSeconds = std::chrono::duration<double>(date.time_since_epoch()).count();
    return Json(unixSeconds - referenceDateOffsetSeconds);
}

std::chrono::system_clock::time_point decodeDate(const Json& value, DateCoding coding, std::string_view what)
{
    using namespace std::chrono;
    if (coding == DateCoding::iso8601) {
        const auto parsed = parseISO8601(toString(value, what));
        if (!parsed)
            throw DecodeError(std::string(what) + ": expected an ISO 8601 date");
        return *parsed;
    }
    const double referenceSeconds = toDouble(value, what);
    const double unixSeconds = referenceSeconds + referenceDateOffsetSeconds;
    // Keep the conversion inside what a system_clock duration can hold (about ±292 years in ns).
    if (!std::isfinite(unixSeconds) || std::fabs(unixSeconds) > 9.0e9)
        throw DecodeError(std::string(what) + ": date out of range");
    return system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(unixSeconds)));
}

} // namespace sonacore::json
