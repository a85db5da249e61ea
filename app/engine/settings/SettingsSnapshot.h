#pragma once
// Every user setting of the meter engine in one record, as a settings profile stores it.
//
// Every field is optional: a present field is a value to apply, an absent one leaves that
// setting as it is. The engine fills a snapshot field by field when a profile is saved (all
// fields but the legacy spectrogram pair) and applies the present fields when one is loaded;
// the record itself only knows its JSON form.
//
// JSON: one member per present field, the key being the field's name; never a null. Dates
// inside the calibrations are ISO 8601 in UTC (the profile files' form), identifiers upper-case
// text (read in either case), the channel-window layouts an object keyed by channel identifier
// (the settings store's shape). Nested records keep the JSON forms and decoding defaults they
// have in the settings store.

#include "engine/settings/ChannelConfig.h"
#include "engine/settings/ChannelDisplaySettings.h"
#include "engine/settings/ChannelWindowLayout.h"
#include "engine/settings/EngineEnums.h"
#include "engine/settings/LoudnessColors.h"
#include "engine/settings/LoudnessTarget.h"
#include "engine/settings/SpectrogramColorPreset.h"
#include "engine/settings/SpectrogramColorStop.h"
#include "engine/settings/SpectrogramRanges.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/DSP/OctaveFraction.h"
#include "sonacore/DSP/RingOutDetector.h"
#include "sonacore/DSP/TimeWeighting.h"
#include "sonacore/DSP/Weighting.h"
#include "sonacore/JsonFwd.h"
#include "sonacore/Metrics/LoudnessMetric.h"
#include "sonacore/Metrics/RGBAColor.h"
#include "sonacore/Metrics/TrafficLightConfig.h"

#include <QUuid>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tonvista {

struct SettingsSnapshot {
    // The main input's device and input channel.
    struct AudioInput {
        // None: the system's default input; "tonvista.system-output": the System Output.
        std::optional<std::string> deviceUID;
        int channelIndex = 0; // zero-based; the left one of a stereo pair

        bool operator==(const AudioInput&) const = default;

        // "deviceUID" only when present, "channelIndex" always.
        sonacore::Json toJson() const;
        // "channelIndex" is required; a missing or null "deviceUID" is the default input.
        static AudioInput fromJson(const sonacore::Json& json);
    };

    // The level history's channel; present without an identifier means that the level
    // history follows the SPL meter's channel.
    struct ChannelChoice {
        std::optional<QUuid> id;

        bool operator==(const ChannelChoice&) const = default;

        sonacore::Json toJson() const; // {} when there is no identifier
        static ChannelChoice fromJson(const sonacore::Json& json);
    };

    // Profile files write the reference calibration's date as ISO 8601 text.
    static constexpr sonacore::DateCoding dates = sonacore::DateCoding::iso8601;

    // Audio set-up and calibration (applied only when a profile load includes them; the
    // channels' display settings are merged without it).
    std::optional<AudioInput> audioInput;
    std::optional<sonacore::CalibrationProfile> calibration;
    std::optional<bool> mainInputIsDigital;
    std::optional<bool> mainInputIsStereo;
    std::optional<int> mainInputRightChannelIndex;
    std::optional<bool> mainInputMeasuresLoudness;
    std::optional<std::vector<ChannelConfig>> channels;
    // RTA
    // The main input's display, each field under the name it is stored under (a present
    // "targetCurveName" without a name is the choice of no target curve).
    ChannelDisplayFields mainDisplay;
    std::optional<sonacore::RGBAColor> rtaColor;
    std::optional<sonacore::TimeWeighting> rtaTimeWeighting;
    // SPL meter and Leq
    std::optional<sonacore::Weighting> leqWeighting;
    std::optional<double> leqIntegrationSeconds;
    std::optional<sonacore::TrafficLightConfig> trafficLightConfig;
    std::optional<sonacore::TrafficLightConfig> trafficLightConfigDBFS;
    // Loudness
    std::optional<sonacore::LoudnessMetric> loudnessReadout;
    std::optional<LoudnessTarget> loudnessTarget;
    std::optional<LoudnessColors> loudnessColors;
    // Spectrogram
    std::optional<SpectrogramRanges> spectrogramRanges;
    // The older single colour-scale floor and ceiling (dB), read from files written before the
    // ranges existed; never captured.
    std::optional<double> spectrogramFloorDB;
    std::optional<double> spectrogramCeilingDB;
    std::optional<double> spectrogramTimeSpanSeconds;
    std::optional<double> spectrogramSliceHeightMultiplier;
    std::optional<std::vector<SpectrogramColorStop>> spectrogramColorStops;
    std::optional<std::vector<SpectrogramColorPreset>> spectrogramColorPresets;
    // Layout and modules
    std::optional<PanelLayout> panelLayout;
    std::optional<double> panelSplitFraction;
    std::optional<bool> ringOutEnabled;
    std::optional<ModulePlacement> splMeterPlacement;
    std::optional<ModulePlacement> rtaPlacement;
    std::optional<ModulePlacement> spectrogramPlacement;
    std::optional<ModulePlacement> levelHistoryPlacement;
    std::optional<GraphOrientation> graphOrientation;
    std::optional<GraphOrder> graphOrder;
    std::optional<LevelHistoryPosition> levelHistoryPosition;
    std::optional<bool> splReadoutShowsClock;
    std::optional<bool> splMeterShowsLevelBar;
    std::optional<LevelHistoryZoom> levelHistoryZoom;
    std::optional<bool> levelHistoryShowsMomentary;
    // The channel each module shows
    std::optional<QUuid> splMeterChannelID;
    std::optional<QUuid> rtaChannelID;
    std::optional<QUuid> spectrogramChannelID;
    std::optional<std::vector<QUuid>> rtaOverlayChannelIDs;
    std::optional<ChannelChoice> levelHistoryChannelID;
    std::optional<std::vector<QUuid>> levelHistoryOverlayChannelIDs;
    std::optional<std::map<QUuid, ChannelWindowLayout>> channelWindowLayouts;

    bool operator==(const SettingsSnapshot&) const = default;

    // Throws sonacore::EncodeError, naming the field, when a number anywhere in the snapshot is
    // NaN or infinite: JSON cannot hold it, and a profile must not be saved without it.
    sonacore::Json toJson() const;
    // Reads each known member that is present and not null; other members are ignored. A member
    // of the wrong JSON type, an unknown enumeration value, a malformed identifier, a number
    // that is not finite or an "audioInput" without "channelIndex" fails the whole snapshot with
    // sonacore::DecodeError naming the member: there is no recovery field by field. So does
    // anything but a JSON object.
    static SettingsSnapshot fromJson(const sonacore::Json& json);
};

} // namespace tonvista
