/*
 * Maps one threshold and colour pair to JSON and back under the same two keys, so fromJson can
 * read what toJson writes.
 */
#include "sonacore/Metrics/TrafficLightBand.h"

#include "sonacore/JsonCoding.h"

namespace sonacore {

Json TrafficLightBand::toJson() const
{
    return Json{{"thresholdDB", json::finite(thresholdDB, "thresholdDB")}, {"color", color.toJson()}};
}

TrafficLightBand TrafficLightBand::fromJson(const Json& json)
{
    return {json::requireDouble(json, "thresholdDB"), RGBAColor::fromJson(json::require(json, "color"))};
}

} // namespace sonacore
