#include "engine/settings/ChannelDisplaySettings.h"

#include "engine/settings/StoredCoding.h"

namespace tonvista {

using sonacore::Json;
namespace json = sonacore::json;

namespace {

template <class T>
void read(const Json& object, const char* key, T& field)
{
    if (const Json* value = json::find(object, key)) {
        if constexpr (std::is_same_v<T, double>)
            field = finiteDouble(*value, key);
        else
            field = JsonCoder<T>::decode(*value);
    }
}

} // namespace

const sonacore::TargetCurve* ChannelDisplaySettings::targetCurve() const
{
    if (!targetCurveName)
        return nullptr;
    for (const sonacore::TargetCurve& curve : sonacore::BuiltInCurves::all()) {
        if (curve.name == *targetCurveName)
            return &curve;
    }
    return nullptr;
}

bool ChannelDisplaySettings::metricDiffers(const ChannelDisplaySettings& other) const
{
    return metricMode != other.metricMode || splWeighting != other.splWeighting
        || splTimeWeighting != other.splTimeWeighting || peakWeighting != other.peakWeighting;
}

Json ChannelDisplaySettings::toJson() const
{
    Json object = Json::object();
    object["showsDBFS"] = showsDBFS;
    object["viewMode"] = json::enumValue(viewMode);
    object["octaveFraction"] = JsonCoder<sonacore::OctaveFraction>::encode(octaveFraction);
    object["octaveNormalized"] = octaveNormalized;
    object["showsPeakHold"] = showsPeakHold;
    object["peakHoldColor"] = peakHoldColor.toJson();
    object["ringOutSensitivity"] = json::enumValue(ringOutSensitivity);
    if (targetCurveName)
        object["targetCurveName"] = *targetCurveName;
    object["targetCurveReferenceDB"] = json::finite(targetCurveReferenceDB, "targetCurveReferenceDB");
    object["targetCurveReferenceDBFS"] = json::finite(targetCurveReferenceDBFS, "targetCurveReferenceDBFS");
    object["metricMode"] = json::enumValue(metricMode);
    object["splWeighting"] = json::enumValue(splWeighting);
    object["splTimeWeighting"] = json::enumValue(splTimeWeighting);
    object["peakWeighting"] = json::enumValue(peakWeighting);
    return object;
}

ChannelDisplaySettings ChannelDisplaySettings::fromJson(const Json& object)
{
    ChannelDisplaySettings settings;
    read(object, "showsDBFS", settings.showsDBFS);
    read(object, "viewMode", settings.viewMode);
    read(object, "octaveFraction", settings.octaveFraction);
    read(object, "octaveNormalized", settings.octaveNormalized);
    read(object, "showsPeakHold", settings.showsPeakHold);
    read(object, "peakHoldColor", settings.peakHoldColor);
    read(object, "ringOutSensitivity", settings.ringOutSensitivity);
    // A missing name is the stored choice of no target curve.
    settings.targetCurveName = json::optionalString(object, "targetCurveName");
    read(object, "targetCurveReferenceDB", settings.targetCurveReferenceDB);
    read(object, "targetCurveReferenceDBFS", settings.targetCurveReferenceDBFS);
    read(object, "metricMode", settings.metricMode);
    read(object, "splWeighting", settings.splWeighting);
    read(object, "splTimeWeighting", settings.splTimeWeighting);
    read(object, "peakWeighting", settings.peakWeighting);
    return settings;
}

sonacore::SPLMetric ChannelDisplaySettings::levelMetric() const
{
    switch (metricMode) {
    case MetricMode::spl:
        return sonacore::SPLMetric::spl(splWeighting, splTimeWeighting);
    case MetricMode::peak:
        return sonacore::SPLMetric::peak(peakWeighting);
    case MetricMode::leq:
        break;
    }
    return sonacore::SPLMetric::leq("user"); // the engine's one configured Leq
}

} // namespace tonvista
