#pragma once
// The meter engine: the application's single engine object, created at launch and handed
// to every window; it lives as long as the process. It is a hub of parts, each with one job:
//
//   settings()     every stored setting, described once in a table (EngineSettings)
//   gains()        the device list, input gains and volume (InputGainTracker)
//   channels()     the channels, their descriptions, display settings, demand and the
//                  holders of their live data (ChannelRegistry)
//   measurement()  start, stop, pause, resume, capture groups, queues, tick and publish
//                  (Measurement)
//   channelView(id)  what the panels ask about one channel (ChannelView)
//
// The hub itself wires the parts together: what a change of a setting does to the rest
// (MeterEngineObservers.cpp), the calibration flows (MeterEngineCalibrationFlows.cpp),
// settings snapshots for profiles (MeterEngineSnapshot.cpp), layout presets
// (MeterEnginePlacements.cpp) and the main window's error alert. Main thread only;
// changed() comes after each change of the hub's own state.

#include "engine/ChannelRegistry.h"
#include "engine/ChannelView.h"
#include "engine/Identifiers.h"
#include "engine/InputGainTracker.h"
#include "engine/Measurement.h"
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
struct SettingsSnapshot;
struct SpectrogramColorPreset;

class MeterEngine final : public QObject {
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
    InputGainTracker& gains() noexcept { return *gains_; }
    const InputGainTracker& gains() const noexcept { return *gains_; }
    ChannelRegistry& channels() noexcept { return *channels_; }
    const ChannelRegistry& channels() const noexcept { return *channels_; }
    Measurement& measurement() noexcept { return *measurement_; }
    const Measurement& measurement() const noexcept { return *measurement_; }
    ChannelView channelView(const QUuid& id) const { return ChannelView(*this, id); }

    // ---- The main window's alert and restart notice (never stored)

    // The error alert; none = no alert. A later success does not clear it.
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> value);
    bool microphonePermissionDenied() const noexcept { return microphonePermissionDenied_; }
    void setMicrophonePermissionDenied(bool value);
    // A running channel's source changed: capture must restart to use it.
    bool channelSourcesChangedWhileRunning() const noexcept { return channelSourcesChangedWhileRunning_; }
    void setChannelSourcesChangedWhileRunning(bool value);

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
    std::optional<SettingsSnapshot> captureSettings(std::string* failure = nullptr);
    // Writes the snapshot's present fields through the setters, so each is stored and takes
    // effect as a user's change would. Without `includeAudioAndCalibration` the main input's
    // device, switches and calibration stay, and the snapshot's channels only lend their
    // display settings to the existing channels of the same identifier or name. Unusable
    // values (listed in MeterEngineSnapshot.cpp) are skipped; calibrations are repaired.
    // Restarts capture when a running channel's source changed and has not been reopened.
    void applySettings(const SettingsSnapshot& snapshot, bool includeAudioAndCalibration);

    // ---- Calibration flows
    //
    // A channel is named by its identifier: UUID::main selects the main input, any other
    // the extra channel with that id; an id that names no channel changes nothing. Failures
    // go to errorMessage. An edit that changes what a capturing channel measures (a new or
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

signals:
    // After each change of the alert, the permission flag or the restart notice.
    void changed();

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
    void placementDidChange(SettingKey key);
    void ringOutEnabledDidChange();
    void extraChannelsChanged(const std::vector<ChannelConfig>& old);

    // All four placements, in the order they are assigned, whether or not they changed.
    void storePlacements();
    std::vector<ChannelConfig> channelsWithDisplaySettings(
        const std::vector<ChannelConfig>& sources, std::map<QUuid, QUuid>& matches) const;

    std::unique_ptr<Persistence> store_;
    std::unique_ptr<DeviceProvider> devices_;
    std::unique_ptr<EngineSettings> settings_;
    std::unique_ptr<InputGainTracker> gains_;
    std::unique_ptr<ChannelRegistry> channels_;
    std::unique_ptr<Measurement> measurement_;

    // True while several placements are set together (a layout preset or a snapshot): the
    // placement observer then does nothing.
    bool isApplyingLayoutPreset_ = false;
    std::optional<std::string> errorMessage_;
    bool microphonePermissionDenied_ = false;
    bool channelSourcesChangedWhileRunning_ = false;
};

} // namespace tonvista
