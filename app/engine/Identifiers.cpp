/*
 * Converts identifiers between QUuid, their one text form and JSON strings. Reading goes through
 * parseUUID(), whose empty result uuidFromJson() turns into a decode error naming the value.
 */
#include "engine/Identifiers.h"

#include "sonacore/JsonCoding.h"

namespace tonvista {

std::string uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

QString uuidQString(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUUID(std::string_view text)
{
    // Checked before the loop, so a braced text of 38 characters already ends here.
    if (text.size() != 36)
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Offsets 8, 13, 18 and 23 hold the hyphens between the groups of 8, 4, 4, 4 and 12
        // digits.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return std::nullopt;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(QLatin1StringView(text.data(), static_cast<qsizetype>(text.size())));
}

sonacore::Json uuidToJson(const QUuid& id)
{
    return sonacore::Json(uuidText(id));
}

QUuid uuidFromJson(const sonacore::Json& value, std::string_view what)
{
    if (!value.is_string())
        throw sonacore::DecodeError(std::string(what) + ": expected an identifier text");
    const auto id = parseUUID(value.get_ref<const std::string&>());
    if (!id)
        throw sonacore::DecodeError(std::string(what) + ": malformed identifier");
    return *id;
}

} // namespace tonvista
