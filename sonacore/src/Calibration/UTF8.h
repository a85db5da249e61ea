#pragma once
// Private to the calibration records: UTF-8 checks for text that comes from files and
// goes into JSON (nlohmann::json refuses to write ill-formed UTF-8).

#include "sonacore/JsonCoding.h"

#include <string>
#include <string_view>

namespace sonacore::detail {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool isValidUTF8(std::string_view text) noexcept;

// The text as a JSON string; EncodeError naming `what` when it is not UTF-8.
Json utf8String(const std::string& text, std::string_view what);

} // namespace sonacore::detail
