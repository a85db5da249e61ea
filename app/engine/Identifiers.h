#pragma once
// Channel and colour-stop identifiers: the main input's fixed identifier and the one text
// form every stored identifier takes (36 characters, 8-4-4-4-12 hexadecimal digits, upper
// case, no braces), in the settings store, inside JSON and in profile files.

#include "sonacore/JsonFwd.h"

#include <QUuid>

#include <optional>
#include <string>
#include <string_view>

namespace tonvista {

namespace UUID {
// The main input channel, "6A1D0000-0000-4000-8000-000000000001", everywhere a channel is
// shown or selected.
inline constexpr QUuid main{0x6A1D0000u, 0x0000u, 0x4000u, 0x80u, 0x00u, 0x00u, 0x00u, 0x00u, 0x00u, 0x00u, 0x01u};
} // namespace UUID

// The System Output source's device UID: what this computer plays, measured before the
// output volume. It has two input channels and no input gain, and is always digital.
inline constexpr std::string_view systemOutputUID = "tonvista.system-output";

// The canonical upper-case text without braces.
std::string uuidText(const QUuid& id);
QString uuidQString(const QUuid& id);

// Exactly the 36-character form (hexadecimal digits of either case); anything else,
// braces included, is std::nullopt.
std::optional<QUuid> parseUUID(std::string_view text);

// A JSON string holding the canonical text; decoding throws sonacore::DecodeError naming
// `what` for anything but a well-formed identifier text.
sonacore::Json uuidToJson(const QUuid& id);
QUuid uuidFromJson(const sonacore::Json& value, std::string_view what);

} // namespace tonvista
