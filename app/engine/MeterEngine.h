#pragma once
// The meter engine: the application's single engine object, created at launch and handed
// to every window; it lives as long as the process. It is a hub of parts, each with one job:
//
//   settings()     every stored setting, described once in a table (EngineSettings)
//   inputDevices() the devices the server has, followed live, and the device each channel
//                  measures (InputDevices)
//   gains()        input gains and volume, and what the device list says (InputGainTracker)
//   holders()      the holders of the channels' live data and their resets
//                  (ChannelHolders)
//   displays()     how each channel is shown: display settings, channel window layouts,
//                  band tables (ChannelDisplays)
//   channels()     the channels, their descriptions and analysis set-ups, adding,
//                  removing and editing them (ChannelRegistry)
//   demands()      how many views want RTA or spectrogram work from each channel
//                  (ChannelDemands)
//   measurement()  start, stop, pause, resume, capture groups, queues, tick and publish
//                  (Measurement)
//   channelView(id)  what the panels ask about one channel (ChannelView)
//   status()       the main window's alert and restart notice (EngineStatus)
//   profiles()     the settings profiles on disk (ProfileStore)
//   windowGeometries()  where each window was left (WindowGeometryStore)
//
// The parts form a chain the hub wires, each given only what it uses: settings <- gains,
// settings <- holders <- displays <- channels (which also reads the gains) <- measurement,
// with the status handed to those that raise an alert. The hub
// itself holds what spans the parts: what a change of a setting does to the rest
// (MeterEngineObservers.cpp), the calibration flows (MeterEngineCalibrationFlows.cpp),
// settings snapshots for profiles (MeterEngineSnapshot.cpp) and layout presets
// (MeterEnginePlacements.cpp). Main thread only.

#include "engine/ChannelDemands.h"
#include "engine/ChannelDisplays.h"
#include "engine/ChannelHolders.h"
#include "engine/ChannelRegistry.h"
#include "engine/ChannelView.h"
#include "engine/EngineStatus.h"
#include "engine/Identifiers.h"
#include "engine/InputDevices.h"
#include "engine/InputGainTracker.h"
#include "engine/Measurement.h"
#include "engine/profiles/ProfileStore.h"
#include "engine/profiles/ProfileTarget.h"
#include "engine/settings/EngineSettings.h"
#include "engine/settings/LayoutPreset.h"
#include "engine/settings/SettingKey.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/DSP/Weighting.h"

#include <QObject>
#include <QUuid>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonvista {

class DeviceProvider;
class Persistence;
class WindowGeometryStore;
struct SettingsSnapshot;
struct SpectrogramColorPreset;

class MeterEngine final : public QObject, public ProfileTarget {
    Q_OBJECT

public:
    // The application's engine: the settings store in the XDG config folder and the sound
    // server's devices.
    explicit MeterEngine(QObject* parent = nullptr);
    // An engine over the given store and devices (tests, tools).
    MeterEngine(std::unique_ptr<Persistence> store, std::unique_ptr<DeviceProvider> devices, QObject* parent = nullptr);
    ~MeterEngine() override;
    MeterEngine(const MeterEngine&) = delete;
    MeterEngine& operator=(const MeterEngine&) = delete;

    // ---- The parts

    EngineSettings& settings() noexcept { return *settings_; }
    const EngineSettings& settings() const noexcept { return *settings_; }
    InputDevices& inputDevices() noexcept { return *inputDevices_; }
    const InputDevices& inputDevices() const noexcept { return *inputDevices_; }
    InputGainTracker& gains() noexcept { return *gains_; }
    const InputGainTracker& gains() const noexcept { return *gains_; }
    ChannelHolders& holders() noexcept { return *holders_; }
    const ChannelHolders& holders() const noexcept { return *holders_; }
    ChannelDisplays& displays() noexcept { return *displays_; }
    const ChannelDisplays& displays() const noexcept { return *displays_; }
    ChannelRegistry& channels() noexcept { return *channels_; }
    const ChannelRegistry& channels() const noexcept { return *channels_; }
    Measurement& measurement() noexcept { return *measurement_; }
    const Measurement& measurement() const noexcept { return *measurement_; }
    // How many views want RTA or spectrogram work from each channel (ChannelDemands).
    ChannelDemands& demands() noexcept { return *demands_; }
    const ChannelDemands& demands() const noexcept { return *demands_; }
    ChannelView channelView(const QUuid& id) const
    {
        return ChannelView(*settings_, *channels_, *displays_, *holders_, id);
    }
    // The main window's alert and restart notice.
    EngineStatus& status() noexcept { return *status_; }
    const EngineStatus& status() const noexcept { return *status_; }
    // The settings profiles on disk and the active one, over the default folder and the
    // engine's settings store.
    ProfileStore& profiles();
    // Where each window was left, in the settings store beside the settings.
    WindowGeometryStore& windowGeometries() noexcept { return *windowGeometries_; }
    // The channels of the last level-history export the user accepted in this run, ticked
    // again by the next export (they name this engine's channels).
    std::vector<QUuid>& lastExportChannels() noexcept { return lastExportChannels_; }
    const std::vector<QUuid>& lastExportChannels() const noexcept { return lastExportChannels_; }

    // ---- Operations on settings as a whole

    // Sets the four placements from the preset's row and stores all four, even those that
    // did not change (the Quick Layouts menu).
    void applyLayoutPreset(LayoutPreset preset);
    // The RTA or the spectrogram is in the main window (the shell sizes the window by it).
    bool mainWindowShowsGraphArea() const noexcept;
    // The user Leq's weighting and integration time, stored and applied at once to every
    // capturing channel (main input included), which restarts their Leq.
    void configureLeq(sonacore::Weighting weighting, double integrationSeconds);
    // Stores the current colour ramp as a preset under the trimmed name, replacing a preset
    // of exactly that name in place; an empty name saves nothing.
    void saveSpectrogramColorPreset(const std::string& name);
    // Removes every preset with that preset's name, keeping the order of the others.
    void deleteSpectrogramColorPreset(const SpectrogramColorPreset& preset);

    // ---- Settings capture and apply (settings profiles)

    // Every setting in one snapshot, all fields present but the legacy spectrogram pair. The
    // engine is not changed. A setting that cannot be written (a number that is not finite,
    // anywhere in the snapshot) makes the capture fail: std::nullopt, with the reason in
    // `failure` when given (the caller reports it), so that no profile is ever saved with a
    // setting missing.
    std::optional<SettingsSnapshot> captureSettings(std::string* failure = nullptr) override;
    // Writes the snapshot's present fields through the setters, so each is stored and takes
    // effect as a user's change would. Without `includeAudioAndCalibration` the main input's
    // device, switches and calibration stay, and the snapshot's channels only lend their
    // display settings to the existing channels of the same identifier or name. Unusable
    // values (listed in MeterEngineSnapshot.cpp) are skipped; calibrations are repaired.
    // Restarts capture when a running channel's source changed and has not been reopened.
    void applySettings(const SettingsSnapshot& snapshot, bool includeAudioAndCalibration) override;

    // ---- Calibration flows
    //
    // A channel is named by its identifier: UUID::main selects the main input, any other
    // the extra channel with that id; an id that names no channel changes nothing. Failures
    // go to the status's error message. An edit that changes what a capturing channel measures (a new or
    // cleared reference or file, a change of the digital flag; not a gain compensation)
    // restarts that channel's readings, so no reading mixes dBFS and dB SPL: minimum and
    // maximum, time-weighted levels and Leq, RTA smoothing and peak holds; and its level
    // history starts anew, read with the new calibration.

    // Adds a microphone calibration file (UTF-8 text). The reference and its SPL stay.
    void loadMicCalFile(const std::filesystem::path& path, const QUuid& channel);
    // Calibrates against a calibrator or reference tone of knownSPL dB SPL (0...200): the
    // channel's settled level (its SPL weighting with Fast time weighting; for a stereo pair
    // the louder side, the one the calibrator is on) becomes knownSPL. Refused unless the
    // channel has a processor and measuring is not paused.
    void calibrateReference(double knownSPL, const QUuid& channel);
    void clearMicCalFile(const QUuid& channel);
    void clearReferenceCalibration(const QUuid& channel);

private:
    // Wires each setting to what its change does (MeterEngineObservers.cpp).
    void observeSettings();
    bool anyModuleInMainWindow() const;

    // Observers: run after each assignment and its store, with the previous value where
    // they need it.
    void selectedDeviceUIDDidChange(const std::optional<std::string>& old);
    void selectedChannelIndexDidChange(int old);
    void mainInputIsStereoDidChange(bool old);
    void mainInputRightChannelIndexDidChange(int old);
    void mainInputIsDigitalDidChange(bool old);
    void mainInputMeasuresLoudnessDidChange(bool old);
    void calibrationDidChange();
    void mainDisplayDidChange(const ChannelDisplaySettings& old);
    void placementDidChange(SettingKey key);
    void ringOutEnabledDidChange();
    void extraChannelsChanged(const std::vector<ChannelConfig>& old);
    // While measuring: the restart notice stands while the sources differ from the running ones.
    void followRestartNotice();

    // All four placements, in the order they are assigned, whether or not they changed.
    void storePlacements();
    // A settings snapshot being applied (MeterEngineSnapshot.cpp), and the settings of it that
    // the engine applies itself rather than the settings table.
    struct SnapshotApplication;
    void applyEngineSetting(SettingKey key, SnapshotApplication& application);
    std::vector<ChannelConfig> channelsWithDisplaySettings(
        const std::vector<ChannelConfig>& sources, std::map<QUuid, QUuid>& matches) const;

    std::unique_ptr<Persistence> store_;
    std::unique_ptr<DeviceProvider> devices_;
    std::unique_ptr<EngineStatus> status_;
    std::unique_ptr<EngineSettings> settings_;
    std::unique_ptr<InputDevices> inputDevices_;
    std::unique_ptr<InputGainTracker> gains_;
    std::unique_ptr<ChannelHolders> holders_;
    std::unique_ptr<ChannelDisplays> displays_;
    std::unique_ptr<ChannelRegistry> channels_;
    std::unique_ptr<ChannelDemands> demands_;
    std::unique_ptr<Measurement> measurement_;
    std::unique_ptr<ProfileStore> profiles_;
    std::unique_ptr<WindowGeometryStore> windowGeometries_;
    std::vector<QUuid> lastExportChannels_;

    // True while several placements are set together (a layout preset or a snapshot): the
    // placement observer then does nothing.
    bool isApplyingLayoutPreset_ = false;
};

} // namespace tonvista
