#pragma once
// How each value type of the settings store becomes JSON and back.
//
// JsonCoder<T>::encode throws sonacore::EncodeError (a number that is not finite),
// JsonCoder<T>::decode throws sonacore::DecodeError (a missing key, a wrong type, an unknown
// enumeration text). Records opt in with a member `sonacore::Json toJson() const` and a static
// `T fromJson(const sonacore::Json&)`; Booleans, integers, raw-value enumerations, identifiers
// and lists are handled here, and the library types whose coding has another shape: the
// octave fraction (a JSON number) and the calibration profile (dates as seconds since
// 2001-01-01 00:00 UTC in the settings store; coders of records that hold dates take the date
// form as an optional second argument, so profile files use the same coders). A list decodes all or nothing unless its element type says
// otherwise (the stored extra channels drop a damaged element alone).

#include "engine/Identifiers.h"
#include "engine/settings/JsonCoder.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/DSP/OctaveFraction.h"
#include "sonacore/JsonCoding.h"

#include <QUuid>

#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tonvista {

// A finite number. The JSON parser turns an overflowing literal such as 1e999 into infinity;
// no stored setting may hold one.
inline double finiteDouble(const sonacore::Json& value, std::string_view what)
{
    const double d = sonacore::json::toDouble(value, what);
    if (!std::isfinite(d))
        throw sonacore::DecodeError(std::string(what) + ": expected a finite number");
    return d;
}

inline double requireFiniteDouble(const sonacore::Json& object, std::string_view key)
{
    return finiteDouble(sonacore::json::require(object, key), key);
}

inline std::optional<double> optionalFiniteDouble(const sonacore::Json& object, std::string_view key)
{
    const sonacore::Json* value = sonacore::json::find(object, key);
    return value ? std::optional<double>(finiteDouble(*value, key)) : std::nullopt;
}

template <>
struct JsonCoder<bool> {
    static sonacore::Json encode(bool value) { return sonacore::Json(value); }
    static bool decode(const sonacore::Json& json) { return sonacore::json::toBool(json, "value"); }
};

template <>
struct JsonCoder<int> {
    static sonacore::Json encode(int value) { return sonacore::Json(value); }
    static int decode(const sonacore::Json& json) { return sonacore::json::toInt32(json, "value"); }
};

template <>
struct JsonCoder<QUuid> {
    static sonacore::Json encode(const QUuid& value) { return uuidToJson(value); }
    static QUuid decode(const sonacore::Json& json) { return uuidFromJson(json, "identifier"); }
};

template <sonacore::RawValueEnum E>
struct JsonCoder<E> {
    static sonacore::Json encode(E value) { return sonacore::json::enumValue(value); }
    static E decode(const sonacore::Json& json) { return sonacore::json::toEnum<E>(json, "value"); }
};

template <>
struct JsonCoder<sonacore::OctaveFraction> {
    static sonacore::Json encode(sonacore::OctaveFraction value) { return sonacore::Json(sonacore::rawValue(value)); }
    static sonacore::OctaveFraction decode(const sonacore::Json& json)
    {
        return sonacore::json::toOctaveFraction(json, "octave fraction");
    }
};

// Dates as seconds since 2001 unless asked otherwise (profile files write ISO 8601).
template <>
struct JsonCoder<sonacore::CalibrationProfile> {
    static sonacore::Json encode(
        const sonacore::CalibrationProfile& value, sonacore::DateCoding dates = sonacore::DateCoding::referenceSeconds)
    {
        return value.toJSON(dates);
    }
    static sonacore::CalibrationProfile decode(
        const sonacore::Json& json, sonacore::DateCoding dates = sonacore::DateCoding::referenceSeconds)
    {
        return sonacore::CalibrationProfile::fromJSON(json, dates);
    }
};

template <JsonRecord T>
struct JsonCoder<T> {
    static sonacore::Json encode(const T& value) { return value.toJson(); }
    static T decode(const sonacore::Json& json) { return T::fromJson(json); }
};

template <JsonCodable T>
struct JsonCoder<std::vector<T>> {
    static sonacore::Json encode(const std::vector<T>& values)
    {
        sonacore::Json array = sonacore::Json::array();
        for (const T& value : values)
            array.push_back(JsonCoder<T>::encode(value));
        return array;
    }
    static std::vector<T> decode(const sonacore::Json& json)
    {
        if (!json.is_array())
            throw sonacore::DecodeError("expected an array");
        std::vector<T> values;
        values.reserve(json.size());
        for (const sonacore::Json& element : json)
            values.push_back(JsonCoder<T>::decode(element));
        return values;
    }
};

// A map keyed by identifier: a JSON object keyed by the identifiers' upper-case text. One key
// that is no identifier, or one value that does not decode, fails the whole map.
template <JsonCodable T>
struct JsonCoder<std::map<QUuid, T>> {
    static sonacore::Json encode(const std::map<QUuid, T>& values)
    {
        sonacore::Json object = sonacore::Json::object();
        for (const auto& [id, value] : values)
            object[uuidText(id)] = JsonCoder<T>::encode(value);
        return object;
    }
    static std::map<QUuid, T> decode(const sonacore::Json& json)
    {
        if (!json.is_object())
            throw sonacore::DecodeError("expected an object keyed by identifiers");
        std::map<QUuid, T> values;
        for (const auto& [key, value] : json.items()) {
            const auto id = parseUUID(key);
            if (!id)
                throw sonacore::DecodeError("\"" + key + "\" is not an identifier");
            values.insert_or_assign(*id, JsonCoder<T>::decode(value));
        }
        return values;
    }
};

// Whether a value can be written as JSON (no NaN or infinity anywhere inside): the settings
// store could not keep it, and a settings profile could not save it.
template <class T>
bool writable(const T& value)
{
    try {
        (void)JsonCoder<T>::encode(value);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace tonvista
