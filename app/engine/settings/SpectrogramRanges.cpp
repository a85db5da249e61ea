/*
 * Turns the colour-scale ranges into JSON and back, and sorts an older single pair of levels into
 * one of the two ranges. SpectrogramRanges hands each key to SpectrogramRange, which refuses NaN
 * and infinity both ways.
 */
#include "engine/settings/SpectrogramRanges.h"

#include "engine/settings/StoredCoding.h"

#include <cmath>

namespace tonvista {

using sonacore::Json;
namespace json = sonacore::json;

Json SpectrogramRange::toJson() const
{
    Json object = Json::object();
    object["floorDB"] = json::finite(floorDB, "floorDB");
    object["ceilingDB"] = json::finite(ceilingDB, "ceilingDB");
    return object;
}

SpectrogramRange SpectrogramRange::fromJson(const Json& object)
{
    return {requireFiniteDouble(object, "floorDB"), requireFiniteDouble(object, "ceilingDB")};
}

Json SpectrogramRanges::toJson() const
{
    Json object = Json::object();
    object["spl"] = spl.toJson();
    object["dbfs"] = dbfs.toJson();
    return object;
}

SpectrogramRanges SpectrogramRanges::fromJson(const Json& object)
{
    SpectrogramRanges ranges;
    // A key that is present but holds a damaged range throws out of the whole decode.
    if (const Json* value = json::find(object, "spl"))
        ranges.spl = SpectrogramRange::fromJson(*value);
    if (const Json* value = json::find(object, "dbfs"))
        ranges.dbfs = SpectrogramRange::fromJson(*value);
    return ranges;
}

SpectrogramRanges SpectrogramRanges::migratedFromLegacy(std::optional<double> floorDB, std::optional<double> ceilingDB)
{
    SpectrogramRanges ranges;
    if (!floorDB || !ceilingDB || !std::isfinite(*floorDB) || !std::isfinite(*ceilingDB))
        return ranges;
    // A gap of exactly 3 dB passes: -50 and -47 are taken, -50 and -48 are not.
    if (!(*floorDB + 3.0 <= *ceilingDB))
        return ranges;
    // 35 and 105 go to SPL; -90 and 20 go to dBFS, as 20 itself is not above the limit.
    if (*ceilingDB > 20.0)
        ranges.spl = {*floorDB, *ceilingDB};
    else
        ranges.dbfs = {*floorDB, *ceilingDB};
    return ranges;
}

} // namespace tonvista
