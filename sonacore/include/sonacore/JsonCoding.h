#pragma once
// Strict JSON coding helpers shared by every stored record.
//
// Decoders throw DecodeError when a required key is missing, a value has the wrong
// type (a Boolean where a number is due, 4.7 where an integer is due) or an enumeration
// text is unknown. Callers that must not fail (the settings store) catch it and fall
// back to their defaults. Encoders refuse NaN and infinity with EncodeError: JSON
// cannot hold them and nlohmann::json would silently write null.

#include "sonacore/Enum.h"
#include "sonacore/JsonFwd.h"

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace sonacore {

namespace json {

// The value of a key that must be present (and not null).
const Json& require(const Json& object, std::string_view key);
// The value of a key that may be absent; nullptr when absent or null.
const Json* find(const Json& object, std::string_view key);

double toDouble(const Json& value, std::string_view what);
// An integral number; 4.0 is accepted, 4.7 and Booleans are not.
std::int64_t toInt(const Json& value, std::string_view what);
int toInt32(const Json& value, std::string_view what);
bool toBool(const Json& value, std::string_view what);
std::string toString(const Json& value, std::string_view what);

template <RawValueEnum E>
E toEnum(const Json& value, std::string_view what)
{
    if (!value.is_string())
        throw DecodeError(std::string(what) + ": expected a string");
    const auto result = fromRaw<E>(value.get_ref<const std::string&>());
    if (!result)
        throw DecodeError(std::string(what) + ": unknown value \"" + value.get<std::string>() + "\"");
    return *result;
}

inline double requireDouble(const Json& o, std::string_view key)
{
    return toDouble(require(o, key), key);
}
inline std::int64_t requireInt(const Json& o, std::string_view key)
{
    return toInt(require(o, key), key);
}
inline int requireInt32(const Json& o, std::string_view key)
{
    return toInt32(require(o, key), key);
}
inline bool requireBool(const Json& o, std::string_view key)
{
    return toBool(require(o, key), key);
}
inline std::string requireString(const Json& o, std::string_view key)
{
    return toString(require(o, key), key);
}
template <RawValueEnum E>
E requireEnum(const Json& o, std::string_view key)
{
    return toEnum<E>(require(o, key), key);
}

// Optional keys: absent or null gives std::nullopt; a present value of the wrong type throws.
inline std::optional<double> optionalDouble(const Json& o, std::string_view key)
{
    const Json* v = find(o, key);
    return v ? std::optional<double>(toDouble(*v, key)) : std::nullopt;
}
inline std::optional<std::int64_t> optionalInt(const Json& o, std::string_view key)
{
    const Json* v = find(o, key);
    return v ? std::optional<std::int64_t>(toInt(*v, key)) : std::nullopt;
}
inline std::optional<bool> optionalBool(const Json& o, std::string_view key)
{
    const Json* v = find(o, key);
    return v ? std::optional<bool>(toBool(*v, key)) : std::nullopt;
}
inline std::optional<std::string> optionalString(const Json& o, std::string_view key)
{
    const Json* v = find(o, key);
    return v ? std::optional<std::string>(toString(*v, key)) : std::nullopt;
}
template <RawValueEnum E>
std::optional<E> optionalEnum(const Json& o, std::string_view key)
{
    const Json* v = find(o, key);
    return v ? std::optional<E>(toEnum<E>(*v, key)) : std::nullopt;
}

// A finite double as JSON; throws EncodeError naming `what` for NaN or infinity.
Json finite(double value, std::string_view what);

template <RawValueEnum E>
Json enumValue(E value)
{
    return Json(std::string(rawValue(value)));
}

// Dates in either stored form. Decoding accepts exactly the form asked for.
Json encodeDate(std::chrono::system_clock::time_point date, DateCoding coding);
std::chrono::system_clock::time_point decodeDate(const Json& value, DateCoding coding, std::string_view what);

// ISO 8601 in UTC without fractional seconds ("2026-12-14T14:34:49Z").
std::string formatISO8601(std::chrono::system_clock::time_point date);
// Accepts "YYYY-MM-DDTHH:MM:SS" with optional fractional seconds and "Z" or a ±HH:MM offset.
std::optional<std::chrono::system_clock::time_point> parseISO8601(std::string_view text);

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
inline constexpr double referenceDateOffsetSeconds = 978307200.0;

} // namespace json
} // namespace sonacore
