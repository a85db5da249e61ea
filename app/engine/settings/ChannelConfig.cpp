/*
 * Converts an extra channel's configuration to and from JSON, alone or as a list, and resolves a
 * channel identifier against the current channels. The JsonCoder specialisations only forward to
 * the ChannelConfig members and settle the date form. Decoding one record throws on bad data,
 * while decoding a list catches that per element and goes on. Encoding has no such tolerance: one
 * channel that cannot be written fails the whole list.
 */
#include "engine/settings/ChannelConfig.h"

#include "engine/Identifiers.h"
#include "engine/settings/StoredCoding.h"

#include "sonacore/JsonCoding.h"

#include <algorithm>
#include <limits>

namespace tonvista {

using sonacore::DateCoding;
using sonacore::Json;
namespace json = sonacore::json;

Json ChannelConfig::toJson(DateCoding dates) const
{
    Json object = Json::object();
    object["id"] = uuidToJson(id);
    object["name"] = name;
    if (deviceUID)
        object["deviceUID"] = *deviceUID;
    object["channelIndex"] = channelIndex;
    object["color"] = color.toJson();
    object["isEnabled"] = isEnabled;
    object["isDigital"] = isDigital;
    if (calibration)
        object["calibration"] = calibration->toJSON(dates);
    object["spectrogramRanges"] = spectrogramRanges.toJson();
    object["ringOutEnabled"] = ringOutEnabled;
    object["isStereo"] = isStereo;
    object["rightChannelIndex"] = rightChannelIndex; // also when mono
    object["measuresLoudness"] = measuresLoudness;
    if (display)
        object["display"] = display->toJson();
    return object;
}

// The literal fallbacks below repeat the member initialisers in the header, so a changed default
// has to be changed in both places.
ChannelConfig ChannelConfig::fromJson(const Json& object, DateCoding dates)
{
    ChannelConfig config;
    config.id = uuidFromJson(json::require(object, "id"), "id");
    config.name = json::optionalString(object, "name").value_or("Channel");
    config.deviceUID = json::optionalString(object, "deviceUID");
    if (const Json* value = json::find(object, "channelIndex"))
        config.channelIndex = json::toInt32(*value, "channelIndex");
    if (const Json* value = json::find(object, "color"))
        config.color = sonacore::RGBAColor::fromJson(*value);
    config.isEnabled = json::optionalBool(object, "isEnabled").value_or(true);
    // Has to be read before ringOutEnabled, whose fallback is its opposite: isDigital false
    // without a ringOutEnabled key gives ringOutEnabled true.
    config.isDigital = json::optionalBool(object, "isDigital").value_or(true);
    if (const Json* value = json::find(object, "calibration"))
        config.calibration = sonacore::CalibrationProfile::fromJSON(*value, dates);

    if (const Json* value = json::find(object, "spectrogramRanges")) {
        config.spectrogramRanges = SpectrogramRanges::fromJson(*value);
    } else {
        // The older flat form: one range, moved to the scale its levels belong to.
        config.spectrogramRanges = SpectrogramRanges::migratedFromLegacy(
            json::optionalDouble(object, SpectrogramRanges::LegacyKeys::floorDB),
            json::optionalDouble(object, SpectrogramRanges::LegacyKeys::ceilingDB));
    }

    // Acoustic channels watch for feedback by default; digital feeds do not.
    config.ringOutEnabled = json::optionalBool(object, "ringOutEnabled").value_or(!config.isDigital);
    config.isStereo = json::optionalBool(object, "isStereo").value_or(false);
    if (const Json* value = json::find(object, "rightChannelIndex")) {
        config.rightChannelIndex = json::toInt32(*value, "rightChannelIndex");
    } else {
        // The pair defaults to neighbouring inputs, so channelIndex 4 gives 5. At the largest int
        // the addition would overflow, which is undefined behaviour, so the record is refused;
        // this applies to mono records without the key too.
        if (config.channelIndex == std::numeric_limits<int>::max())
            throw sonacore::DecodeError("channelIndex: no channel follows it");
        config.rightChannelIndex = config.channelIndex + 1;
    }
    config.measuresLoudness = json::optionalBool(object, "measuresLoudness").value_or(false);
    if (const Json* value = json::find(object, "display"))
        config.display = ChannelDisplaySettings::fromJson(*value);
    return config;
}

std::vector<ChannelConfig> ChannelConfig::decodeList(const Json& array, DateCoding dates)
{
    if (!array.is_array())
        throw sonacore::DecodeError("channels: expected an array");
    std::vector<ChannelConfig> channels;
    channels.reserve(array.size());
    for (const Json& element : array) {
        // The try sits inside the loop so that a failure skips one element and the others keep
        // their order. Exceptions of other types, such as running out of memory, still leave the
        // function.
        try {
            channels.push_back(fromJson(element, dates));
        } catch (const sonacore::DecodeError&) {
            // dropped alone
        } catch (const Json::exception&) {
        }
    }
    return channels;
}

Json JsonCoder<ChannelConfig>::encode(const ChannelConfig& value, DateCoding dates)
{
    return value.toJson(dates);
}

ChannelConfig JsonCoder<ChannelConfig>::decode(const Json& json, DateCoding dates)
{
    return ChannelConfig::fromJson(json, dates);
}

Json JsonCoder<std::vector<ChannelConfig>>::encode(const std::vector<ChannelConfig>& values)
{
    Json array = Json::array();
    // Relies on the coder's default date form, referenceSeconds, which decode names explicitly;
    // the two have to agree or calibration dates would not read back.
    for (const ChannelConfig& value : values)
        array.push_back(JsonCoder<ChannelConfig>::encode(value));
    return array;
}

std::vector<ChannelConfig> JsonCoder<std::vector<ChannelConfig>>::decode(const Json& json)
{
    return ChannelConfig::decodeList(json, DateCoding::referenceSeconds);
}

QUuid resolvedChannelID(const std::vector<ChannelConfig>& extraChannels, const QUuid& id)
{
    if (id == UUID::main)
        return id;
    // Only the id is compared, so a disabled channel still resolves to itself. An empty list finds
    // nothing and gives the main input.
    const bool known
        = std::any_of(extraChannels.begin(), extraChannels.end(), [&id](const ChannelConfig& c) { return c.id == id; });
    return known ? id : UUID::main;
}

} // namespace tonvista
