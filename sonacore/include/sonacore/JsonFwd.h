#pragma once
// What a value type's header needs to declare its JSON coders: the Json name (nlohmann's
// forward header, not the library), the two coding errors and the date forms. The coders'
// bodies, and every caller that builds or reads a Json, include sonacore/JsonCoding.h.

#include <nlohmann/json_fwd.hpp>

#include <stdexcept>

namespace sonacore {

using Json = nlohmann::json;

class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a date inside a record is written: the settings store keeps seconds since
// 2001-01-01 00:00:00 UTC as a number; profile files keep ISO 8601 text in UTC.
enum class DateCoding { referenceSeconds, iso8601 };

} // namespace sonacore
