/*
 * Turns a colour ramp into a JSON object and back, leaving the stop list to the vector coder of
 * StoredCoding.h, which calls each stop's own toJson or fromJson in turn and so keeps their order.
 */
#include "engine/settings/SpectrogramColorPreset.h"

#include "engine/settings/StoredCoding.h"

namespace tonvista {

using sonacore::Json;
namespace json = sonacore::json;

Json SpectrogramColorPreset::toJson() const
{
    Json object = Json::object();
    object["name"] = name;
    object["stops"] = JsonCoder<std::vector<SpectrogramColorStop>>::encode(stops);
    return object;
}

SpectrogramColorPreset SpectrogramColorPreset::fromJson(const Json& object)
{
    SpectrogramColorPreset preset;
    preset.name = json::requireString(object, "name");
    preset.stops = JsonCoder<std::vector<SpectrogramColorStop>>::decode(json::require(object, "stops"));
    return preset;
}

} // namespace tonvista
