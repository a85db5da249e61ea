#pragma once
// The bodies of the settings store's JSON templates (Persistence::save, load and
// jsonReading), with every coder they use. Included by the source files that save or load
// a JSON-stored value; headers include Persistence.h alone.

#include "engine/settings/Persistence.h"
#include "engine/settings/StoredCoding.h"

#include "sonacore/JsonCoding.h"

#include <exception>

namespace tonvista {

template <JsonCodable T>
bool Persistence::save(Key key, const T& value)
{
    std::string text;
    try {
        text = JsonCoder<T>::encode(value).dump();
    } catch (const std::exception&) {
        flush();
        return false;
    }
    storeData(key, QByteArray::fromStdString(text));
    return true;
}

template <JsonCodable T>
bool Persistence::save(Key key, const std::optional<T>& value)
{
    if (!value) {
        remove(key);
        return true;
    }
    return save(key, *value);
}

template <JsonCodable T>
std::optional<T> Persistence::load(Key key) const
{
    return jsonReading<T>(entry(key));
}

template <JsonCodable T>
std::optional<T> Persistence::jsonReading(const QVariant& entry)
{
    const auto json = parseJson(entry);
    if (!json)
        return std::nullopt;
    try {
        return JsonCoder<T>::decode(*json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace tonvista
