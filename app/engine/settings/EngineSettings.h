#pragma once
// Every stored setting of the engine, each a Setting<T> described once in the table of
// EngineSettings.cpp (name, member, default, stored form, check, snapshot field, order of
// apply). The table drives the restore at launch, the setters, and the capture and apply of
// settings snapshots. changed(key) comes after each write, its store and its observer.
// Main thread only.

#include "engine/settings/ChannelConfig.h"
#include "engine/settings/ChannelDisplaySettings.h"
#include "engine/settings/ChannelWindowLayout.h"
#include "engine/settings/EngineEnums.h"
#include "engine/settings/LoudnessColors.h"
#include "engine/settings/LoudnessTarget.h"
#include "engine/settings/Setting.h"
#include "engine/settings/SpectrogramColorPreset.h"
#include "engine/settings/SpectrogramColorStop.h"
#include "engine/settings/SpectrogramRanges.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/DSP/OctaveFraction.h"
#include "sonacore/DSP/RingOutDetector.h"
#include "sonacore/DSP/TimeWeighting.h"
#include "sonacore/DSP/Weighting.h"
#include "sonacore/Metrics/LoudnessMetric.h"
#include "sonacore/Metrics/RGBAColor.h"
#include "sonacore/Metrics/TrafficLightConfig.h"

#include <QObject>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tonvista {

class Persistence;
struct SettingsSnapshot;

class EngineSettings final : public QObject {
    Q_OBJECT

public:
    // Settings over `store`, restored from it: a value that is absent, unreadable or refused
    // by its check keeps its default. Nothing is written, except that the store drops the
    // entries that cannot be read after keeping the file as it was aside
    // (Persistence::keepAsideUnreadable).
    explicit EngineSettings(Persistence& store, QObject* parent = nullptr);
    ~EngineSettings() override;

    // ---- Main input (the input UUID::main stands for)
    // None = the system's default input; "tonvista.system-output" = this computer's output.
    Setting<std::optional<std::string>> selectedDeviceUID;
    // The main input's (left) input channel, from 0.
    Setting<int> selectedChannelIndex;
    Setting<bool> mainInputIsStereo;
    Setting<int> mainInputRightChannelIndex;
    // A digital feed: read in dBFS, no microphone calibration.
    Setting<bool> mainInputIsDigital;
    // Runs the loudness meter and reads in LUFS.
    Setting<bool> mainInputMeasuresLoudness;
    // The main input's calibration, with the device's current input gain.
    Setting<sonacore::CalibrationProfile> calibration;

    // ---- Channels and module channel choices
    // The extra channels in the user's order.
    Setting<std::vector<ChannelConfig>> extraChannels;
    Setting<QUuid> splMeterChannelID;
    Setting<QUuid> rtaChannelID;
    Setting<QUuid> spectrogramChannelID;
    Setting<std::vector<QUuid>> rtaOverlayChannelIDs;
    // None = the level history follows the SPL meter's channel.
    Setting<std::optional<QUuid>> levelHistoryChannelID;
    Setting<std::vector<QUuid>> levelHistoryOverlayChannelIDs;
    // The channel window of each channel.
    Setting<std::map<QUuid, ChannelWindowLayout>> channelWindowLayouts;

    // ---- Display of the main input
    // Its display and metric choices (other channels may follow them), one record stored as
    // one entry per field under the field's own name (ChannelDisplaySettings::forEachField);
    // a write stores the entries of the fields it changed.
    Setting<ChannelDisplaySettings> mainDisplay;
    // The main input's colour in every graph.
    Setting<sonacore::RGBAColor> rtaColor;
    // RTA averaging of every channel.
    Setting<sonacore::TimeWeighting> rtaTimeWeighting;

    // ---- Leq, traffic lights and loudness (engine-wide)
    // The user Leq ("user").
    Setting<sonacore::Weighting> leqWeighting;
    Setting<double> leqIntegrationSeconds;
    Setting<sonacore::TrafficLightConfig> trafficLightConfig;
    Setting<sonacore::TrafficLightConfig> trafficLightConfigDBFS;
    Setting<sonacore::LoudnessMetric> loudnessReadout;
    Setting<LoudnessTarget> loudnessTarget;
    Setting<LoudnessColors> loudnessColors;

    // ---- Spectrogram
    Setting<SpectrogramRanges> spectrogramRanges;
    Setting<double> spectrogramTimeSpanSeconds;
    Setting<double> spectrogramSliceHeightMultiplier;
    Setting<std::vector<SpectrogramColorStop>> spectrogramColorStops;
    Setting<std::vector<SpectrogramColorPreset>> spectrogramColorPresets;

    // ---- Graph area and ring-out of the main input
    Setting<PanelLayout> panelLayout;
    // Kept within 0.15...0.85; a value that is not a number is ignored.
    Setting<double> panelSplitFraction;
    Setting<bool> ringOutEnabled;

    // ---- Module placements
    Setting<ModulePlacement> splMeterPlacement;
    Setting<ModulePlacement> rtaPlacement;
    Setting<ModulePlacement> spectrogramPlacement;
    Setting<ModulePlacement> levelHistoryPlacement;

    // ---- Module arrangement and readout options
    Setting<GraphOrientation> graphOrientation;
    Setting<GraphOrder> graphOrder;
    Setting<LevelHistoryPosition> levelHistoryPosition;
    Setting<bool> splReadoutShowsClock;
    Setting<bool> splMeterShowsLevelBar;
    Setting<LevelHistoryZoom> levelHistoryZoom;
    Setting<bool> levelHistoryShowsMomentary;

    // The restore's last step, once the devices are known: a main-input or extra-channel
    // input index the device does not have goes back to its initial value (not stored).
    void repairInputIndices(
        const std::function<std::optional<int>(const std::optional<std::string>&)>& presentChannelCount);

    // Counts the writes of any setting; raised before the setting's observer runs, so that
    // what is derived from the settings can tell it is out of date.
    std::uint64_t revision() const noexcept { return revision_; }

    // Every setting in the table's order (the order of apply).
    const std::vector<SettingBase*>& all() const noexcept { return table_; }
    Persistence& store() const noexcept { return store_; }

    // Writes every setting's value into the snapshot's field for it (those the engine
    // carries in another form are left to the engine).
    void capture(SettingsSnapshot& snapshot) const;
    // Applies the snapshot's fields in the table's order: plain settings through their
    // setters, audio ones only with `includeAudioAndCalibration`; for a setting the engine
    // applies itself, `applyOwn(key)` runs at its place.
    void apply(const SettingsSnapshot& snapshot, bool includeAudioAndCalibration,
        const std::function<void(SettingKey)>& applyOwn);

signals:
    // After a setting's write, its store and its observer.
    void changed(SettingKey key);

private:
    friend class SettingBase;
    // The table of the settings, in the order a snapshot is applied; then the restore of each
    // from the store (both run once, by the constructor).
    void describeTable();
    void restoreFromStore();
    template <class T, class... Options>
    void describe(Setting<T>& setting, SettingKey key, T defaultValue, SettingCoding<T> coding,
        SettingBase::Apply apply, Options... options);

    Persistence& store_;
    std::vector<SettingBase*> table_;
    std::uint64_t revision_ = 0;
};

} // namespace tonvista
