/*
 * Gives each setting a compile-time identity and ties it to the text it is stored under. The enum
 * is what the code passes around; the EnumTraits specialisation lists the same cases again with
 * their names, so that sonacore's rawValue can turn a case into text and fromRaw can turn text
 * back into a case. SettingsSnapshot takes the JSON names of the main input's display fields from
 * here, and settingLabel looks stored names up through it. The enum, the case list and the name
 * list have to change together and keep one order.
 */
#pragma once
// The names of the stored settings: one per entry of the settings store, under
// "Tonvista." followed by the name's raw value, and the name a settings change carries.

#include "sonacore/Enum.h"

#include <array>
#include <string_view>

namespace tonvista {

// Declared order is the stored table's order; the raw value of each case is its name.
// mainInputDisplay is the one name not stored itself: the main input's display record
// (EngineSettings::mainDisplay), whose fields are stored under their own names. The profile
// store's two settings and the windows' places (windowGeometries, WindowGeometryStore) are
// stored beside the table.
enum class SettingKey {
    // Without explicit values the cases count up from 0: deviceUID is 0, calibration 20,
    // windowGeometries 62. A case inserted in the middle shifts the numbers of those after it, so
    // keep the name, not the number, in anything that is stored.
    deviceUID,
    channelIndex,
    octaveFraction,
    viewMode,
    rtaColor,
    rtaPeakColor,
    showPeakHold,
    rtaTimeWeighting,
    targetCurveName,
    targetCurveReferenceDB,
    targetCurveReferenceDBFS,
    octaveNormalizedSpectrumDisplay,
    metricMode,
    splWeighting,
    splTimeWeighting,
    peakWeighting,
    leqWeighting,
    leqIntegrationSeconds,
    trafficLightConfig,
    trafficLightConfigDBFS,
    calibration,
    spectrogramRanges,
    // Together with spectrogramCeilingDB the older single pair; SettingsSnapshot still reads both
    // from a profile, beside spectrogramRanges.
    spectrogramFloorDB,
    spectrogramCeilingDB,
    spectrogramTimeSpanSeconds,
    spectrogramColorStops,
    spectrogramSliceHeightMultiplier,
    spectrogramColorPresets,
    panelLayout,
    panelSplitFraction,
    ringOutEnabled,
    ringOutSensitivity,
    splMeterPlacement,
    rtaPlacement,
    spectrogramPlacement,
    graphOrientation,
    splReadoutShowsClock,
    splReadoutShowsDBFS,
    levelHistoryPlacement,
    levelHistoryZoom,
    graphOrder,
    levelHistoryPosition,
    levelHistoryShowsMomentary,
    splMeterShowsLevelBar,
    activeProfileName,
    profilesIncludeAudioAndCalibration,
    mainInputIsDigital,
    // A profile carries this list as "channels", so this raw value is not the key to look for
    // there.
    extraChannels,
    splMeterChannelID,
    rtaChannelID,
    spectrogramChannelID,
    rtaOverlayChannelIDs,
    mainInputIsStereo,
    mainInputRightChannelIndex,
    // In a profile this is an object, {"id": …}, so that {} can say that the level history follows
    // the SPL meter; the other modules' channels are plain identifiers there.
    levelHistoryChannelID,
    levelHistoryOverlayChannelIDs,
    channelWindowLayouts,
    mainInputMeasuresLoudness,
    loudnessReadout,
    loudnessTarget,
    loudnessColors,
    mainInputDisplay,
    windowGeometries
};

} // namespace tonvista

namespace sonacore {

// A specialisation must be declared in a namespace that encloses its primary template, hence the
// change from tonvista to sonacore, and before its first use.
template <>
struct EnumTraits<tonvista::SettingKey> {
    using E = tonvista::SettingKey;
    // The length is deduced from the list, so this line by itself does not notice a case that was
    // left out.
    static constexpr std::array cases{E::deviceUID, E::channelIndex, E::octaveFraction, E::viewMode, E::rtaColor,
        E::rtaPeakColor, E::showPeakHold, E::rtaTimeWeighting, E::targetCurveName, E::targetCurveReferenceDB,
        E::targetCurveReferenceDBFS, E::octaveNormalizedSpectrumDisplay, E::metricMode, E::splWeighting,
        E::splTimeWeighting, E::peakWeighting, E::leqWeighting, E::leqIntegrationSeconds, E::trafficLightConfig,
        E::trafficLightConfigDBFS, E::calibration, E::spectrogramRanges, E::spectrogramFloorDB, E::spectrogramCeilingDB,
        E::spectrogramTimeSpanSeconds, E::spectrogramColorStops, E::spectrogramSliceHeightMultiplier,
        E::spectrogramColorPresets, E::panelLayout, E::panelSplitFraction, E::ringOutEnabled, E::ringOutSensitivity,
        E::splMeterPlacement, E::rtaPlacement, E::spectrogramPlacement, E::graphOrientation, E::splReadoutShowsClock,
        E::splReadoutShowsDBFS, E::levelHistoryPlacement, E::levelHistoryZoom, E::graphOrder, E::levelHistoryPosition,
        E::levelHistoryShowsMomentary, E::splMeterShowsLevelBar, E::activeProfileName,
        E::profilesIncludeAudioAndCalibration, E::mainInputIsDigital, E::extraChannels, E::splMeterChannelID,
        E::rtaChannelID, E::spectrogramChannelID, E::rtaOverlayChannelIDs, E::mainInputIsStereo,
        E::mainInputRightChannelIndex, E::levelHistoryChannelID, E::levelHistoryOverlayChannelIDs,
        E::channelWindowLayouts, E::mainInputMeasuresLoudness, E::loudnessReadout, E::loudnessTarget, E::loudnessColors,
        E::mainInputDisplay, E::windowGeometries};
    // Paired with `cases` by position: index 0 is deviceUID in both, index 20 calibration, index
    // 62 windowGeometries. The length is written out: a 64th name does not compile, while 62 names
    // would leave an empty last entry, so raise the number with each new setting. Changing a text
    // here changes the name its value is stored under.
    static constexpr std::array<std::string_view, 63> raw{"deviceUID", "channelIndex", "octaveFraction", "viewMode",
        "rtaColor", "rtaPeakColor", "showPeakHold", "rtaTimeWeighting", "targetCurveName", "targetCurveReferenceDB",
        "targetCurveReferenceDBFS", "octaveNormalizedSpectrumDisplay", "metricMode", "splWeighting", "splTimeWeighting",
        "peakWeighting", "leqWeighting", "leqIntegrationSeconds", "trafficLightConfig", "trafficLightConfigDBFS",
        "calibration", "spectrogramRanges", "spectrogramFloorDB", "spectrogramCeilingDB", "spectrogramTimeSpanSeconds",
        "spectrogramColorStops", "spectrogramSliceHeightMultiplier", "spectrogramColorPresets", "panelLayout",
        "panelSplitFraction", "ringOutEnabled", "ringOutSensitivity", "splMeterPlacement", "rtaPlacement",
        "spectrogramPlacement", "graphOrientation", "splReadoutShowsClock", "splReadoutShowsDBFS",
        "levelHistoryPlacement", "levelHistoryZoom", "graphOrder", "levelHistoryPosition", "levelHistoryShowsMomentary",
        "splMeterShowsLevelBar", "activeProfileName", "profilesIncludeAudioAndCalibration", "mainInputIsDigital",
        "extraChannels", "splMeterChannelID", "rtaChannelID", "spectrogramChannelID", "rtaOverlayChannelIDs",
        "mainInputIsStereo", "mainInputRightChannelIndex", "levelHistoryChannelID", "levelHistoryOverlayChannelIDs",
        "channelWindowLayouts", "mainInputMeasuresLoudness", "loudnessReadout", "loudnessTarget", "loudnessColors",
        "mainInputDisplay", "windowGeometries"};
};

} // namespace sonacore
