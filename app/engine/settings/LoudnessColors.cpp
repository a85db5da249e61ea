/*
 * Converts the five loudness colours to a JSON object and back; both directions spell out the same
 * key strings, so a key renamed in only one of them would make a stored colour come back as its
 * default.
 */
#include "engine/settings/LoudnessColors.h"

#include "sonacore/JsonCoding.h"

namespace tonvista {

using sonacore::Json;
using sonacore::RGBAColor;
namespace json = sonacore::json;

namespace {

void read(const Json& object, const char* key, RGBAColor& color)
{
    // A missing key leaves the colour untouched, so fromJson has to start from the defaults.
    if (const Json* value = json::find(object, key))
        color = RGBAColor::fromJson(*value);
}

} // namespace

Json LoudnessColors::toJson() const
{
    Json object = Json::object();
    object["aboveTarget"] = aboveTarget.toJson();
    object["onTarget"] = onTarget.toJson();
    object["belowTarget"] = belowTarget.toJson();
    object["truePeakOver"] = truePeakOver.toJson();
    object["truePeakWithin"] = truePeakWithin.toJson();
    return object;
}

LoudnessColors LoudnessColors::fromJson(const Json& object)
{
    LoudnessColors colors = defaultColors();
    read(object, "aboveTarget", colors.aboveTarget);
    read(object, "onTarget", colors.onTarget);
    read(object, "belowTarget", colors.belowTarget);
    read(object, "truePeakOver", colors.truePeakOver);
    read(object, "truePeakWithin", colors.truePeakWithin);
    return colors;
}

} // namespace tonvista
