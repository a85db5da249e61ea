#pragma once
// The stored configuration of one extra channel. The main input is not a ChannelConfig: its
// equivalents are engine settings.

#include "engine/settings/ChannelDisplaySettings.h"
#include "engine/settings/JsonCoder.h"
#include "engine/settings/SpectrogramRanges.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/JsonFwd.h"
#include "sonacore/Metrics/RGBAColor.h"

#include <QUuid>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tonvista {

struct ChannelConfig {
    QUuid id;
    std::string name = "Channel"; // shown in pickers, menus and reports
    // Input device UID; none = the default input; "tonvista.system-output" = the System Output.
    std::optional<std::string> deviceUID;
    int channelIndex = 0; // zero-based input channel (the left one of a stereo pair)
    sonacore::RGBAColor color{0.3, 0.7, 1.0, 1.0};
    bool isEnabled = true;
    bool isDigital = true; // a digital feed: measured uncalibrated, in dBFS
    std::optional<sonacore::CalibrationProfile> calibration;
    SpectrogramRanges spectrogramRanges;
    bool ringOutEnabled = false;
    bool isStereo = false; // measures the pair channelIndex / rightChannelIndex
    int rightChannelIndex = 1;
    bool measuresLoudness = false;
    // The channel's own display settings; none = it follows the main input's.
    std::optional<ChannelDisplaySettings> display;

    bool operator==(const ChannelConfig&) const = default;

    // The colours new channels take in turn.
    static constexpr std::array<sonacore::RGBAColor, 6> palette{{
        {0.3, 0.7, 1.0, 1.0},
        {1.0, 0.45, 0.75, 1.0},
        {1.0, 0.85, 0.25, 1.0},
        {0.7, 0.55, 1.0, 1.0},
        {0.3, 0.95, 0.95, 1.0},
        {1.0, 0.55, 0.3, 1.0},
    }};

    // All fourteen keys in declared order, deviceUID, calibration and display left out when
    // none; the calibration's dates in `dates` form. Throws sonacore::EncodeError for a number
    // that is not finite.
    sonacore::Json toJson(sonacore::DateCoding dates) const;
    // "id" is required; every other key has a default (see the .cpp). A present key of the
    // wrong type fails the record with sonacore::DecodeError. Without "spectrogramRanges" the
    // older flat keys "spectrogramFloorDB" / "spectrogramCeilingDB" are migrated.
    static ChannelConfig fromJson(const sonacore::Json& json, sonacore::DateCoding dates);

    // A stored list of channels, decoded element by element: an element that does not decode
    // is dropped alone, so one damaged channel does not take the others (and their
    // calibrations) with it. Throws sonacore::DecodeError only when `json` is no array.
    static std::vector<ChannelConfig> decodeList(const sonacore::Json& json, sonacore::DateCoding dates);
};

// `id` when it names the main input or one of these extra channels, else UUID::main.
QUuid resolvedChannelID(const std::vector<ChannelConfig>& extraChannels, const QUuid& id);

// In the settings store: dates as seconds since 2001, damaged elements dropped alone. Profile
// files pass their own date form.
template <>
struct JsonCoder<ChannelConfig> {
    static sonacore::Json encode(
        const ChannelConfig& value, sonacore::DateCoding dates = sonacore::DateCoding::referenceSeconds);
    static ChannelConfig decode(
        const sonacore::Json& json, sonacore::DateCoding dates = sonacore::DateCoding::referenceSeconds);
};

template <>
struct JsonCoder<std::vector<ChannelConfig>> {
    static sonacore::Json encode(const std::vector<ChannelConfig>& values);
    static std::vector<ChannelConfig> decode(const sonacore::Json& json);
};

} // namespace tonvista
