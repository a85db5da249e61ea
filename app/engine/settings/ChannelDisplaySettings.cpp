/*
 * Codes a channel's display settings to and from JSON and derives the target curve and level
 * metric from them. Both coders walk forEachField and choose the coding by each member's type at
 * compile time, so they cover the same fields under the same names. ChannelDisplayFields walks the
 * same list to fill and compare its partial sets.
 */
#include "engine/settings/ChannelDisplaySettings.h"

#include "engine/settings/StoredCoding.h"

namespace tonvista {

using sonacore::Json;
namespace json = sonacore::json;

namespace {

// An absent key leaves the field untouched, so the caller's default survives.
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

// Compares the weightings whatever the mode: with both in peak mode, a different splWeighting
// still counts, although levelMetric gives the same result.
bool ChannelDisplaySettings::metricDiffers(const ChannelDisplaySettings& other) const
{
    return metricMode != other.metricMode || splWeighting != other.splWeighting
        || splTimeWeighting != other.splTimeWeighting || peakWeighting != other.peakWeighting;
}

Json ChannelDisplaySettings::toJson() const
{
    Json object = Json::object();
    forEachField([this, &object](const char* name, SettingKey, auto member) {
        using T = std::remove_cvref_t<decltype(this->*member)>;
        const T& value = this->*member;
        if constexpr (std::is_same_v<T, double>) {
            object[name] = json::finite(value, name);
        } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
            if (value)
                object[name] = *value;
        } else {
            object[name] = JsonCoder<T>::encode(value);
        }
    });
    return object;
}

ChannelDisplaySettings ChannelDisplaySettings::fromJson(const Json& object)
{
    ChannelDisplaySettings settings;
    forEachField([&settings, &object](const char* name, SettingKey, auto member) {
        using T = std::remove_cvref_t<decltype(settings.*member)>;
        // Assigned even when the key is missing, because the default here is a named curve. Going
        // through read would turn a stored "none" back into that curve.
        if constexpr (std::is_same_v<T, std::optional<std::string>>)
            settings.*member = json::optionalString(object, name); // missing: none
        else
            read(object, name, settings.*member);
    });
    return settings;
}

ChannelDisplayFields ChannelDisplayFields::all(const ChannelDisplaySettings& settings)
{
    // Each assign sets one bit; with fourteen fields present_ ends as 16383, bits 0 to 13.
    ChannelDisplayFields fields;
    ChannelDisplaySettings::forEachField(
        [&](const char*, SettingKey, auto member) { fields.assign(member, settings.*member); });
    return fields;
}

bool ChannelDisplayFields::operator==(const ChannelDisplayFields& other) const
{
    // Values are compared only for present fields, since reset clears the bit but leaves the old
    // value behind. A field set and then reset therefore equals one never set.
    bool equal = present_ == other.present_;
    ChannelDisplaySettings::forEachField([&](const char*, SettingKey, auto member) {
        if (equal && has(member))
            equal = values_.*member == other.values_.*member;
    });
    return equal;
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
