/*
 * Picks a colour for a sound level from a list of threshold bands. The constructor sorts the bands
 * from the highest threshold down, and color() leans on that order by taking the first band the
 * level reaches. The JSON path restores bands in stored order without sorting, so lookups on a
 * decoded configuration follow the order of its JSON.
 */
#include "sonacore/Metrics/TrafficLightConfig.h"

#include "sonacore/JsonCoding.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sonacore {

TrafficLightConfig::TrafficLightConfig(std::string name, std::vector<TrafficLightBand> bands, RGBAColor belowAllColor)
    : name(std::move(name)), bands(std::move(bands)), belowAllColor(belowAllColor)
{
    // Highest threshold first. A NaN threshold can never match a level; it is ordered
    // last so that the comparison stays a strict weak ordering.
    std::stable_sort(this->bands.begin(), this->bands.end(), [](const TrafficLightBand& a, const TrafficLightBand& b) {
        if (std::isnan(a.thresholdDB))
            return false;
        if (std::isnan(b.thresholdDB))
            return true;
        return a.thresholdDB > b.thresholdDB;
    });
}

RGBAColor TrafficLightConfig::color(double levelDB) const
{
    // The first match wins and a threshold is inclusive. With bands at 100 and 85, a level of 90
    // fails 100 and matches 85, as does 85 itself, while 84.9 falls through to belowAllColor. A
    // NaN level matches no band.
    for (const TrafficLightBand& band : bands) {
        if (band.thresholdDB <= levelDB)
            return band.color;
    }
    return belowAllColor;
}

const TrafficLightConfig& TrafficLightConfig::defaultConfig()
{
    static const TrafficLightConfig config(
        "Default", {{100.0, RGBAColor::redColor()}, {85.0, RGBAColor::yellowColor()}}, RGBAColor::greenColor());
    return config;
}

const TrafficLightConfig& TrafficLightConfig::defaultDBFS()
{
    static const TrafficLightConfig config(
        "Default dBFS", {{-3.0, RGBAColor::redColor()}, {-12.0, RGBAColor::yellowColor()}}, RGBAColor::greenColor());
    return config;
}

Json TrafficLightConfig::toJson() const
{
    // Starts as an explicit array so that a configuration without bands still encodes as a list,
    // which fromJson insists on.
    Json encodedBands = Json::array();
    for (const TrafficLightBand& band : bands)
        encodedBands.push_back(band.toJson());
    return Json{{"name", name}, {"bands", std::move(encodedBands)}, {"belowAllColor", belowAllColor.toJson()}};
}

TrafficLightConfig TrafficLightConfig::fromJson(const Json& json)
{
    std::string name = json::requireString(json, "name");
    const Json& encodedBands = json::require(json, "bands");
    if (!encodedBands.is_array())
        throw DecodeError("bands: expected an array");
    RGBAColor belowAll = RGBAColor::fromJson(json::require(json, "belowAllColor"));

    // Built through the constructor with no bands, then given the bands as stored:
    // a decoded configuration keeps its order.
    TrafficLightConfig config(std::move(name), {}, belowAll);
    config.bands.reserve(encodedBands.size());
    for (const Json& band : encodedBands)
        config.bands.push_back(TrafficLightBand::fromJson(band));
    return config;
}

} // namespace sonacore
