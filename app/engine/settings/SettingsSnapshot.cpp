/*
 * Converts a settings snapshot to and from the JSON of a profile. Two walks cover the record: the
 * local forEachField visits the optional members, and ChannelDisplaySettings::forEachField visits
 * the main input's display fields, named by their SettingKey. Writing and reading share both
 * walks, so the keys cannot drift apart, and encodeValue and decodeValue pick the JSON form from
 * each field's C++ type. Absent fields are skipped in both directions, and the first bad value
 * ends the conversion with an exception that names its key.
 */
#include "engine/settings/SettingsSnapshot.h"

#include "engine/Identifiers.h"
#include "engine/settings/StoredCoding.h"

#include <concepts>
#include <string_view>
#include <type_traits>

namespace tonvista {

using sonacore::DecodeError;
using sonacore::EncodeError;
using sonacore::Json;
namespace json = sonacore::json;

namespace {

// Tells lists from single values at compile time, so that the coders below can recurse into the
// elements.
template <class T>
struct IsVector : std::false_type {
};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
};

// Every field with its JSON key, in the record's order. `Snapshot` is SettingsSnapshot or
// const SettingsSnapshot.
template <class Snapshot, class Visit>
void forEachField(Snapshot& snapshot, Visit&& visit)
{
    // Being a template over the constness of the record lets one list serve both toJson and
    // fromJson. A member added to SettingsSnapshot but not here compiles, yet is neither written
    // nor read. mainDisplay is left out because it has its own walk.
    visit("audioInput", snapshot.audioInput);
    visit("calibration", snapshot.calibration);
    visit("mainInputIsDigital", snapshot.mainInputIsDigital);
    visit("mainInputIsStereo", snapshot.mainInputIsStereo);
    visit("mainInputRightChannelIndex", snapshot.mainInputRightChannelIndex);
    visit("mainInputMeasuresLoudness", snapshot.mainInputMeasuresLoudness);
    visit("channels", snapshot.channels);
    visit("rtaColor", snapshot.rtaColor);
    visit("rtaTimeWeighting", snapshot.rtaTimeWeighting);
    visit("leqWeighting", snapshot.leqWeighting);
    visit("leqIntegrationSeconds", snapshot.leqIntegrationSeconds);
    visit("trafficLightConfig", snapshot.trafficLightConfig);
    visit("trafficLightConfigDBFS", snapshot.trafficLightConfigDBFS);
    visit("loudnessReadout", snapshot.loudnessReadout);
    visit("loudnessTarget", snapshot.loudnessTarget);
    visit("loudnessColors", snapshot.loudnessColors);
    visit("spectrogramRanges", snapshot.spectrogramRanges);
    visit("spectrogramFloorDB", snapshot.spectrogramFloorDB);
    visit("spectrogramCeilingDB", snapshot.spectrogramCeilingDB);
    visit("spectrogramTimeSpanSeconds", snapshot.spectrogramTimeSpanSeconds);
    visit("spectrogramSliceHeightMultiplier", snapshot.spectrogramSliceHeightMultiplier);
    visit("spectrogramColorStops", snapshot.spectrogramColorStops);
    visit("spectrogramColorPresets", snapshot.spectrogramColorPresets);
    visit("panelLayout", snapshot.panelLayout);
    visit("panelSplitFraction", snapshot.panelSplitFraction);
    visit("ringOutEnabled", snapshot.ringOutEnabled);
    visit("splMeterPlacement", snapshot.splMeterPlacement);
    visit("rtaPlacement", snapshot.rtaPlacement);
    visit("spectrogramPlacement", snapshot.spectrogramPlacement);
    visit("levelHistoryPlacement", snapshot.levelHistoryPlacement);
    visit("graphOrientation", snapshot.graphOrientation);
    visit("graphOrder", snapshot.graphOrder);
    visit("levelHistoryPosition", snapshot.levelHistoryPosition);
    visit("splReadoutShowsClock", snapshot.splReadoutShowsClock);
    visit("splMeterShowsLevelBar", snapshot.splMeterShowsLevelBar);
    visit("levelHistoryZoom", snapshot.levelHistoryZoom);
    visit("levelHistoryShowsMomentary", snapshot.levelHistoryShowsMomentary);
    visit("splMeterChannelID", snapshot.splMeterChannelID);
    visit("rtaChannelID", snapshot.rtaChannelID);
    visit("spectrogramChannelID", snapshot.spectrogramChannelID);
    visit("rtaOverlayChannelIDs", snapshot.rtaOverlayChannelIDs);
    visit("levelHistoryChannelID", snapshot.levelHistoryChannelID);
    visit("levelHistoryOverlayChannelIDs", snapshot.levelHistoryOverlayChannelIDs);
    visit("channelWindowLayouts", snapshot.channelWindowLayouts);
}

// Puts the field in front of a nested coder's message: "calibration" and "bad date" become
// "calibration: bad date".
std::string prefixed(std::string_view key, const char* message)
{
    return std::string(key) + ": " + message;
}

// One value of a field, in profile form. Plain numbers are refused when not finite; records
// and maps use the coders of the settings store, with ISO 8601 dates where they hold any.
template <class T>
Json encodeValue(const T& value, std::string_view key)
{
    // The type tests are exact, so a bool or an int never slips into the branch for double through
    // a conversion.
    if constexpr (std::same_as<T, double>) {
        return json::finite(value, key);
    } else if constexpr (std::same_as<T, bool> || std::same_as<T, int> || std::same_as<T, std::string>) {
        return Json(value);
    } else if constexpr (IsVector<T>::value) {
        // Starting from an array writes an empty list as [], which reads back as present and
        // empty, not as absent. Elements get the list's key, so an error names the list but not
        // the position.
        Json array = Json::array();
        for (const auto& element : value)
            array.push_back(encodeValue(element, key));
        return array;
    } else {
        // Identifiers and enumerations take this branch too. The coder that accepts a date form is
        // used where one exists; otherwise the plain one is called. Such a coder is not given the
        // key, so its error is caught to add it, once even for a list's element, since the list
        // branch catches nothing.
        try {
            if constexpr (requires { JsonCoder<T>::encode(value, SettingsSnapshot::dates); })
                return JsonCoder<T>::encode(value, SettingsSnapshot::dates);
            else
                return JsonCoder<T>::encode(value);
        } catch (const EncodeError& error) {
            throw EncodeError(prefixed(key, error.what()));
        }
    }
}

// One value of a field. A list decodes all or nothing: a damaged element fails the snapshot
// (unlike the settings store's list of extra channels, which drops the element alone).
template <class T>
T decodeValue(const Json& value, std::string_view key)
{
    if constexpr (std::same_as<T, double>) {
        return finiteDouble(value, key);
    } else if constexpr (std::same_as<T, bool>) {
        return json::toBool(value, key);
    } else if constexpr (std::same_as<T, int>) {
        return json::toInt32(value, key);
    } else if constexpr (std::same_as<T, std::string>) {
        return json::toString(value, key);
    } else if constexpr (std::same_as<T, QUuid>) {
        // The types named one by one from here on have readers that take the key and put it into
        // their own errors, so they need no try block.
        return uuidFromJson(value, key);
    } else if constexpr (std::same_as<T, sonacore::OctaveFraction>) {
        return sonacore::json::toOctaveFraction(value, key);
    } else if constexpr (sonacore::RawValueEnum<T>) {
        return json::toEnum<T>(value, key);
    } else if constexpr (IsVector<T>::value) {
        // Checked first because the loop below would otherwise run over something that is not a
        // list; [] passes and gives an empty vector.
        if (!value.is_array())
            throw DecodeError(std::string(key) + ": expected an array");
        T values;
        values.reserve(value.size());
        // The element type has to be spelled out, since it appears only in the return type. The
        // first exception leaves the function and discards the elements read so far.
        for (const Json& element : value)
            values.push_back(decodeValue<typename T::value_type>(element, key));
        return values;
    } else {
        // Mirrors encodeValue's last branch, with the same choice of date form, so that what one
        // writes the other can read.
        try {
            if constexpr (requires { JsonCoder<T>::decode(value, SettingsSnapshot::dates); })
                return JsonCoder<T>::decode(value, SettingsSnapshot::dates);
            else
                return JsonCoder<T>::decode(value);
        } catch (const DecodeError& error) {
            throw DecodeError(prefixed(key, error.what()));
        }
    }
}

void requireObject(const Json& json, std::string_view what)
{
    if (!json.is_object())
        throw DecodeError(std::string(what) + ": expected an object");
}

// The target curve is carried as {"name": …}: an object without a name is the choice of no
// target curve (where an absent member keeps the current one).
Json targetCurveChoiceJson(const std::optional<std::string>& name)
{
    // Three states stay distinct: a field that is not set writes no member, no target curve writes
    // {}, and a curve called "House" writes {"name": "House"}.
    Json object = Json::object();
    if (name)
        object["name"] = *name;
    return object;
}

std::optional<std::string> targetCurveChoice(const Json& json, std::string_view key)
{
    // The key is added around both steps. A bare string in place of the object gives
    // "targetCurveName: target curve choice: expected an object".
    try {
        requireObject(json, "target curve choice");
        return json::optionalString(json, "name");
    } catch (const DecodeError& error) {
        throw DecodeError(prefixed(key, error.what()));
    }
}

} // namespace

Json SettingsSnapshot::AudioInput::toJson() const
{
    Json object = Json::object();
    // Leaving the member out, instead of writing null, is how the default input is recorded.
    if (deviceUID)
        object["deviceUID"] = *deviceUID;
    object["channelIndex"] = channelIndex;
    return object;
}

SettingsSnapshot::AudioInput SettingsSnapshot::AudioInput::fromJson(const Json& json)
{
    requireObject(json, "audio input");
    AudioInput input;
    input.deviceUID = json::optionalString(json, "deviceUID");
    // Unlike the device, the channel has no fallback: AudioInput's initial 0 is not used for a
    // missing index.
    input.channelIndex = json::requireInt32(json, "channelIndex");
    return input;
}

Json SettingsSnapshot::ChannelChoice::toJson() const
{
    Json object = Json::object();
    if (id)
        object["id"] = uuidToJson(*id);
    return object;
}

SettingsSnapshot::ChannelChoice SettingsSnapshot::ChannelChoice::fromJson(const Json& json)
{
    requireObject(json, "channel choice");
    ChannelChoice choice;
    // An object without an identifier is a valid choice, so nothing is thrown and `id` stays
    // empty.
    if (const Json* value = json::find(json, "id"))
        choice.id = uuidFromJson(*value, "id");
    return choice;
}

Json SettingsSnapshot::toJson() const
{
    Json object = Json::object();
    // `field` is the optional itself, so the test asks whether it is present, not whether its
    // value is true: a present false is still written.
    forEachField(*this, [&object](std::string_view key, const auto& field) {
        if (field)
            object[std::string(key)] = encodeValue(*field, key);
    });
    // The callback's first argument is ignored; the key's raw name is used instead. Both walks
    // write into one object, so their names must not overlap, or the later value would replace the
    // earlier one.
    ChannelDisplaySettings::forEachField([this, &object](const char*, SettingKey key, auto member) {
        if (!mainDisplay.has(member))
            return;
        const std::string_view name = sonacore::rawValue(key);
        const auto& value = mainDisplay.value(member);
        // The target curve is the display field whose type is an optional text, and presence was
        // settled above, so an empty value here means that no curve was chosen. The test must be
        // made at compile time because each member pointer brings its own type.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::optional<std::string>>)
            object[std::string(name)] = targetCurveChoiceJson(value);
        else
            object[std::string(name)] = encodeValue(value, name);
    });
    return object;
}

SettingsSnapshot SettingsSnapshot::fromJson(const Json& json)
{
    requireObject(json, "settings");
    SettingsSnapshot snapshot;
    // T is the type inside the optional, so a found member is decoded to a plain value and then
    // stored, which marks the field as present. When nothing is found the field keeps its empty
    // state.
    forEachField(snapshot, [&json](std::string_view key, auto& field) {
        using T = typename std::remove_reference_t<decltype(field)>::value_type;
        if (const Json* value = json::find(json, key))
            field = decodeValue<T>(*value, key);
    });
    // The expression inside decltype is never evaluated; it just yields the member's type, from
    // which the reference is then removed. The test for an optional text has to match the one in
    // toJson, or a written target curve could not be read back.
    ChannelDisplaySettings::forEachField([&json, &snapshot](const char*, SettingKey key, auto member) {
        using T = std::remove_cvref_t<decltype(ChannelDisplaySettings{}.*member)>;
        const std::string_view name = sonacore::rawValue(key);
        if (const Json* value = json::find(json, name)) {
            if constexpr (std::is_same_v<T, std::optional<std::string>>)
                snapshot.mainDisplay.assign(member, targetCurveChoice(*value, name));
            else
                snapshot.mainDisplay.assign(member, decodeValue<T>(*value, name));
        }
    });
    // Reached only when each member found could be decoded; an exception before this gives the
    // caller no partly filled snapshot.
    return snapshot;
}

} // namespace tonvista
