/*
 * Turns one colour stop into JSON and back; a position that is NaN or infinite is refused in both
 * directions.
 */
#include "engine/settings/SpectrogramColorStop.h"

#include "engine/Identifiers.h"
#include "engine/settings/StoredCoding.h"

namespace tonvista {

using sonacore::Json;
using sonacore::RGBAColor;
namespace json = sonacore::json;

Json SpectrogramColorStop::toJson() const
{
    Json object = Json::object();
    object["id"] = uuidToJson(id);
    object["position"] = json::finite(position, "position");
    object["color"] = color.toJson();
    return object;
}

SpectrogramColorStop SpectrogramColorStop::fromJson(const Json& object)
{
    SpectrogramColorStop stop;
    const Json* id = json::find(object, "id");
    // An entry without an id gets a different one on each decode, so two reads of the same text
    // compare unequal.
    stop.id = id ? uuidFromJson(*id, "id") : QUuid::createUuid();
    stop.position = requireFiniteDouble(object, "position");
    stop.color = RGBAColor::fromJson(json::require(object, "color"));
    return stop;
}

} // namespace tonvista
