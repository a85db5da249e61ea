/*
 * Converts a colour to and from a JSON object with the number keys red, green, blue and alpha,
 * without clamping the channels.
 */
#include "sonacore/Metrics/RGBAColor.h"

#include "sonacore/JsonCoding.h"

namespace sonacore {

Json RGBAColor::toJson() const
{
    // A NaN or infinite channel throws EncodeError.
    return Json{{"red", json::finite(red, "red")}, {"green", json::finite(green, "green")},
        {"blue", json::finite(blue, "blue")}, {"alpha", json::finite(alpha, "alpha")}};
}

RGBAColor RGBAColor::fromJson(const Json& json)
{
    return {json::requireDouble(json, "red"), json::requireDouble(json, "green"), json::requireDouble(json, "blue"),
        json::requireDouble(json, "alpha")};
}

} // namespace sonacore
