/*
 * Turns a setting, given as a SettingKey or as its stored name, into the English words shown to
 * the user. The text form first resolves the name to a key through the enum's name table and then
 * hands over to the key form, so the wording lives in one switch. Both are pure functions without
 * shared state; an unknown name comes back unchanged instead of failing.
 */
#include "engine/settings/SettingLabels.h"

namespace tonvista {

// The labels are fixed literals that do not pass through tr(), so they stay English whatever the
// locale. QStringLiteral builds the string data at compile time, which keeps a call free of
// conversions and allocations.
QString settingLabel(SettingKey key)
{
    using K = SettingKey;
    // There is no default branch on purpose to keep: without one, compilers that check switches
    // over enums can warn when a new SettingKey has no label here.
    switch (key) {
    case K::deviceUID:
        return QStringLiteral("Main Input device");
    case K::channelIndex:
        return QStringLiteral("Main Input channel");
    case K::octaveFraction:
        return QStringLiteral("Main Input band resolution");
    case K::viewMode:
        return QStringLiteral("Main Input RTA view");
    case K::rtaColor:
        return QStringLiteral("Main Input color");
    case K::rtaPeakColor:
        return QStringLiteral("Main Input peak hold color");
    case K::showPeakHold:
        return QStringLiteral("Main Input peak hold");
    // Named after the module, without "Main Input", unlike splTimeWeighting below, whose label
    // does name the input; the prefix keeps such neighbouring settings apart in a notice.
    case K::rtaTimeWeighting:
        return QStringLiteral("RTA averaging");
    case K::targetCurveName:
        return QStringLiteral("Main Input target curve");
    // The reference level exists once per scale, so the unit in brackets is the sole difference
    // between this label and the next; the traffic light thresholds follow the same pattern.
    case K::targetCurveReferenceDB:
        return QStringLiteral("Main Input target curve reference level (dB SPL)");
    case K::targetCurveReferenceDBFS:
        return QStringLiteral("Main Input target curve reference level (dBFS)");
    case K::octaveNormalizedSpectrumDisplay:
        return QStringLiteral("Main Input octave-normalized display");
    case K::metricMode:
        return QStringLiteral("Main Input SPL meter reading");
    case K::splWeighting:
        return QStringLiteral("Main Input SPL weighting");
    case K::splTimeWeighting:
        return QStringLiteral("Main Input SPL time weighting");
    case K::peakWeighting:
        return QStringLiteral("Main Input peak weighting");
    case K::leqWeighting:
        return QStringLiteral("Leq weighting");
    case K::leqIntegrationSeconds:
        return QStringLiteral("Leq integration time");
    case K::trafficLightConfig:
        return QStringLiteral("Traffic Light thresholds (dB SPL)");
    case K::trafficLightConfigDBFS:
        return QStringLiteral("Traffic Light thresholds (dBFS)");
    case K::calibration:
        return QStringLiteral("Main Input calibration");
    // Names both limits because the value holds both; the two cases after it each name a single
    // limit.
    case K::spectrogramRanges:
        return QStringLiteral("Spectrogram floor and ceiling");
    case K::spectrogramFloorDB:
        return QStringLiteral("Spectrogram floor");
    case K::spectrogramCeilingDB:
        return QStringLiteral("Spectrogram ceiling");
    // The stored value is a time span in seconds, but the user meets it as a speed, so the label
    // does not follow the key's name.
    case K::spectrogramTimeSpanSeconds:
        return QStringLiteral("Spectrogram speed");
    case K::spectrogramColorStops:
        return QStringLiteral("Spectrogram colors");
    case K::spectrogramSliceHeightMultiplier:
        return QStringLiteral("Spectrogram slice height");
    case K::spectrogramColorPresets:
        return QStringLiteral("Spectrogram color presets");
    case K::panelLayout:
        return QStringLiteral("Graph area layout");
    case K::panelSplitFraction:
        return QStringLiteral("Split between RTA and spectrogram");
    case K::ringOutEnabled:
        return QStringLiteral("Main Input ring-out alerts");
    case K::ringOutSensitivity:
        return QStringLiteral("Main Input ring-out sensitivity");
    case K::splMeterPlacement:
        return QStringLiteral("SPL Meter placement");
    case K::rtaPlacement:
        return QStringLiteral("RTA placement");
    case K::spectrogramPlacement:
        return QStringLiteral("Spectrogram placement");
    case K::graphOrientation:
        return QStringLiteral("Graph orientation");
    // Phrased as the choice made when the value is true, so it reads as a switch and not as a
    // quantity.
    case K::splReadoutShowsClock:
        return QStringLiteral("Show clock instead of SPL meter");
    case K::splReadoutShowsDBFS:
        return QStringLiteral("Main Input reads in dBFS");
    case K::levelHistoryPlacement:
        return QStringLiteral("Level History placement");
    case K::levelHistoryZoom:
        return QStringLiteral("Level History zoom");
    case K::graphOrder:
        return QStringLiteral("Graph order");
    case K::levelHistoryPosition:
        return QStringLiteral("Level History position");
    case K::levelHistoryShowsMomentary:
        return QStringLiteral("Level History momentary line");
    case K::splMeterShowsLevelBar:
        return QStringLiteral("Show level bar in SPL meter");
    case K::activeProfileName:
        return QStringLiteral("Current profile");
    case K::profilesIncludeAudioAndCalibration:
        return QStringLiteral("Profiles include audio and calibration");
    case K::mainInputIsDigital:
        return QStringLiteral("Main Input digital feed");
    case K::extraChannels:
        return QStringLiteral("Extra channels");
    case K::splMeterChannelID:
        return QStringLiteral("SPL Meter channel");
    case K::rtaChannelID:
        return QStringLiteral("RTA channel");
    case K::spectrogramChannelID:
        return QStringLiteral("Spectrogram channel");
    case K::rtaOverlayChannelIDs:
        return QStringLiteral("RTA overlays");
    case K::mainInputIsStereo:
        return QStringLiteral("Main Input stereo pair");
    case K::mainInputRightChannelIndex:
        return QStringLiteral("Main Input right channel");
    case K::levelHistoryChannelID:
        return QStringLiteral("Level History channel");
    case K::levelHistoryOverlayChannelIDs:
        return QStringLiteral("Level History overlays");
    case K::channelWindowLayouts:
        return QStringLiteral("Channel window layouts");
    case K::mainInputMeasuresLoudness:
        return QStringLiteral("Main input measures loudness");
    case K::loudnessReadout:
        return QStringLiteral("Loudness headline value");
    case K::loudnessTarget:
        return QStringLiteral("Loudness target");
    case K::loudnessColors:
        return QStringLiteral("Loudness colors");
    case K::mainInputDisplay:
        return QStringLiteral("Main Input display");
    case K::windowGeometries:
        return QStringLiteral("Window positions");
    }
    // Reached when the value matches no case, such as an integer cast to SettingKey or a new key
    // without a label. The result is a null QString, so a caller would print an empty name.
    return QString();
}

// Takes the bare name as the enum's table spells it: "leqIntegrationSeconds" gives "Leq
// integration time". The table's names do not include the "Tonvista." prefix.
QString settingLabel(const QString& storedName)
{
    // The UTF-8 copy made by toStdString lives until the end of this initialisation, which is
    // enough because the result holds an enum value and not a view of the text. Passing *key
    // selects the SettingKey overload, so this is no recursion.
    if (const auto key = sonacore::fromRaw<SettingKey>(storedName.toStdString()))
        return settingLabel(*key);
    // Falling back to the name keeps a notice meaningful for a setting that this enum does not
    // know.
    return storedName;
}

} // namespace tonvista
