#pragma once
// The name of the settings store's coders and what makes a type codable, without the JSON
// library: value headers declare their JsonCoder specialisations against this; the coders
// of the plain types and lists, and every body, are in StoredCoding.h and the .cpp files.

#include "sonacore/JsonFwd.h"

#include <concepts>

namespace tonvista {

template <class T>
struct JsonCoder;

template <class T>
concept JsonRecord = requires(const T& value, const sonacore::Json& json)
{
    {
        value.toJson()
        } -> std::convertible_to<sonacore::Json>;
    {
        T::fromJson(json)
        } -> std::convertible_to<T>;
};

template <class T>
concept JsonCodable = requires(const T& value, const sonacore::Json& json)
{
    {
        JsonCoder<T>::encode(value)
        } -> std::convertible_to<sonacore::Json>;
    {
        JsonCoder<T>::decode(json)
        } -> std::convertible_to<T>;
};

} // namespace tonvista
