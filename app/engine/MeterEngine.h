#pragma once
// The meter engine: the application's single engine object. It holds every user setting
// (each stored the moment it is set), the main channel and the holders of the extra
// channels, the capture groups, the two serial queues, the display timer and the counters
// the start, tick and publish steps use. The application creates one at launch and hands
// it to every window; it lives as long as the process.
//
// Main thread only. Every setter sends changed() once before its value changes (views
// redraw on it), assigns the value and then runs the setting's observer: storing the value
// in the settings store and whatever else the setting affects. The observers live in
// MeterEngineObservers.cpp; the engine's other roles are split by file:
//   MeterEngine.cpp             state, construction, setters
//   MeterEngineObservers.cpp    what each setter does after the assignment
//   MeterEngineCalibration.cpp  the main input's stored calibration and its repair
//   MeterEngineDevices.cpp      the device list
//   MeterEngineCapture.cpp      capture start, stop, pause and resume
//   MeterEngineGain.cpp         input gain and volume tracking, digital-source guess
//   MeterEngineChannels.cpp     the channel registry, module channel choices, demand
//   MeterEngineDisplay.cpp      per-channel display settings, channel-window layouts
//   MeterEnginePlacements.cpp   module placements and the Quick Layouts presets
//   MeterEngineSnapshot.cpp     settings capture and apply (settings profiles)

#include "engine/pipeline/CaptureGroup.h"
#include "engine/settings/ChannelConfig.h"
#include "engine/settings/ChannelDisplaySettings.h"
#include "engine/ChannelInfo.h"
#include "engine/settings/ChannelWindowLayout.h"
#include "engine/devices/DeviceProvider.h"
#include "engine/settings/EngineEnums.h"
#include "engine/Identifiers.h"
#include "engine/settings/LayoutPreset.h"
#include "engine/settings/LoudnessColors.h"
#include "engine/settings/LoudnessTarget.h"
#include "engine/live/MeterChannel.h"
#include "engine/settings/Persistence.h"
#include "engine/pipeline/SerialQueue.h"
#include "engine/settings/SettingsSnapshot.h"
#include "engine/settings/SpectrogramColorPreset.h"
#include "engine/settings/SpectrogramColorStop.h"
#include "engine/settings/SpectrogramRange.h"
#include "engine/settings/SpectrogramRanges.h"

#include "sonacore/AudioIO/AudioIOError.h"
#include "sonacore/AudioIO/AudioInputDevice.h"
#include "sonacore/AudioIO/MicrophoneAuthorization.h"
#include "sonacore/AudioIO/MultiChannelAudioSource.h"
#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/Calibration/InputGainState.h"
#include "sonacore/DSP/OctaveBand.h"
#include "sonacore/DSP/OctaveFraction.h"
#include "sonacore/DSP/RingOutDetector.h"
#include "sonacore/DSP/TimeWeighting.h"
#include "sonacore/DSP/Weighting.h"
#include "sonacore/Metrics/LoudnessMetric.h"
#include "sonacore/Metrics/RGBAColor.h"
#include "sonacore/Metrics/SPLMetric.h"
#include "sonacore/Metrics/TrafficLightConfig.h"

#include <QObject>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonvista {

struct ChannelFrame;

class MeterEngine final : public QObject {
    Q_OBJECT

public:
    // The System Output source's device UID: what this computer plays, measured before the
    // output volume. It has two input channels and no input gain, and is always digital.
    static constexpr std::string_view systemOutputUID = "tonvista.system-output";

    // The constants of the measuring pipeline.
    static constexpr double ringAlertHoldSeconds = 3.0; // a ring alert stays shown this long after it ends

    // The calibration every digital channel measures with: dBFS, no correction.
    static const sonacore::CalibrationProfile& uncalibrated();
    // A stored profile made safe to use: a reference offset that is not finite or beyond
    // ±300 dB is dropped, a file reference SPL that is not finite or outside 0...200 dB
    // becomes 94 dB.
    static sonacore::CalibrationProfile sanitizedCalibration(sonacore::CalibrationProfile profile);

    // The application's engine: the settings store in the XDG config folder and the sound
    // server's devices.
    explicit MeterEngine(QObject* parent = nullptr);
    // An engine over the given store and devices (tests, tools).
    MeterEngine(std::unique_ptr<Persistence> store, std::unique_ptr<DeviceProvider> devices,
                QObject* parent = nullptr);
    ~MeterEngine() override;
    MeterEngine(const MeterEngine&) = delete;
    MeterEngine& operator=(const MeterEngine&) = delete;

    Persistence& store() noexcept { return *store_; }
    DeviceProvider& devices() noexcept { return *devices_; }

    // ---- Main input (the input UUID::main stands for)

    // None = the system's default input; systemOutputUID = this computer's output.
    const std::optional<std::string>& selectedDeviceUID() const noexcept { return selectedDeviceUID_; }
    void setSelectedDeviceUID(std::optional<std::string> value);
    // The main input's (left) input channel, from 0.
    int selectedChannelIndex() const noexcept { return selectedChannelIndex_; }
    void setSelectedChannelIndex(int value);
    bool mainInputIsStereo() const noexcept { return mainInputIsStereo_; }
    void setMainInputIsStereo(bool value);
    int mainInputRightChannelIndex() const noexcept { return mainInputRightChannelIndex_; }
    void setMainInputRightChannelIndex(int value);
    // A digital feed: read in dBFS, no microphone calibration.
    bool mainInputIsDigital() const noexcept { return mainInputIsDigital_; }
    void setMainInputIsDigital(bool value);
    // Runs the loudness meter and reads in LUFS.
    bool mainInputMeasuresLoudness() const noexcept { return mainInputMeasuresLoudness_; }
    void setMainInputMeasuresLoudness(bool value);

    // ---- Loudness (engine-wide)

    sonacore::LoudnessMetric loudnessReadout() const noexcept { return loudnessReadout_; }
    void setLoudnessReadout(sonacore::LoudnessMetric value);
    const LoudnessTarget& loudnessTarget() const noexcept { return loudnessTarget_; }
    void setLoudnessTarget(LoudnessTarget value);
    const LoudnessColors& loudnessColors() const noexcept { return loudnessColors_; }
    void setLoudnessColors(LoudnessColors value);

    // ---- Channels and module channel choices

    // The extra channels in the user's order. Every assignment is stored and then brings
    // gains, calibrations, loudness meters and the restart flag in line.
    const std::vector<ChannelConfig>& extraChannels() const noexcept { return extraChannels_; }
    void setExtraChannels(std::vector<ChannelConfig> value);
    const QUuid& splMeterChannelID() const noexcept { return splMeterChannelID_; }
    void setSplMeterChannelID(QUuid value);
    const QUuid& rtaChannelID() const noexcept { return rtaChannelID_; }
    void setRtaChannelID(QUuid value);
    const QUuid& spectrogramChannelID() const noexcept { return spectrogramChannelID_; }
    void setSpectrogramChannelID(QUuid value);
    // None = the level history follows the SPL meter's channel.
    const std::optional<QUuid>& levelHistoryChannelID() const noexcept { return levelHistoryChannelID_; }
    void setLevelHistoryChannelID(std::optional<QUuid> value);
    const std::vector<QUuid>& levelHistoryOverlayChannelIDs() const noexcept { return levelHistoryOverlayChannelIDs_; }
    void setLevelHistoryOverlayChannelIDs(std::vector<QUuid> value);
    // The channel window of each extra channel.
    const std::map<QUuid, ChannelWindowLayout>& channelWindowLayouts() const noexcept { return channelWindowLayouts_; }
    void setChannelWindowLayouts(std::map<QUuid, ChannelWindowLayout> value);
    const std::vector<QUuid>& rtaOverlayChannelIDs() const noexcept { return rtaOverlayChannelIDs_; }
    void setRtaOverlayChannelIDs(std::vector<QUuid> value);

    // ---- Display settings of the main input (display(for:) assembles them)

    sonacore::OctaveFraction octaveFraction() const noexcept { return octaveFraction_; }
    void setOctaveFraction(sonacore::OctaveFraction value);
    SpectrumViewMode viewMode() const noexcept { return viewMode_; }
    void setViewMode(SpectrumViewMode value);
    bool octaveNormalizedSpectrumDisplay() const noexcept { return octaveNormalizedSpectrumDisplay_; }
    void setOctaveNormalizedSpectrumDisplay(bool value);
    // The main input's colour in every graph.
    const sonacore::RGBAColor& rtaColor() const noexcept { return rtaColor_; }
    void setRtaColor(sonacore::RGBAColor value);
    const sonacore::RGBAColor& rtaPeakColor() const noexcept { return rtaPeakColor_; }
    void setRtaPeakColor(sonacore::RGBAColor value);
    bool showPeakHold() const noexcept { return showPeakHold_; }
    void setShowPeakHold(bool value);
    // RTA averaging of every channel.
    sonacore::TimeWeighting rtaTimeWeighting() const noexcept { return rtaTimeWeighting_; }
    void setRtaTimeWeighting(sonacore::TimeWeighting value);
    // None = no target curve.
    const std::optional<std::string>& selectedTargetCurveName() const noexcept { return selectedTargetCurveName_; }
    void setSelectedTargetCurveName(std::optional<std::string> value);
    double targetCurveReferenceDB() const noexcept { return targetCurveReferenceDB_; }
    void setTargetCurveReferenceDB(double value);
    double targetCurveReferenceDBFS() const noexcept { return targetCurveReferenceDBFS_; }
    void setTargetCurveReferenceDBFS(double value);
    MetricMode metricMode() const noexcept { return metricMode_; }
    void setMetricMode(MetricMode value);
    sonacore::Weighting splWeighting() const noexcept { return splWeighting_; }
    void setSplWeighting(sonacore::Weighting value);
    sonacore::TimeWeighting splTimeWeighting() const noexcept { return splTimeWeighting_; }
    void setSplTimeWeighting(sonacore::TimeWeighting value);
    sonacore::Weighting peakWeighting() const noexcept { return peakWeighting_; }
    void setPeakWeighting(sonacore::Weighting value);

    // ---- Leq, traffic lights and calibration

    // The user Leq ("user"), engine-wide.
    sonacore::Weighting leqWeighting() const noexcept { return leqWeighting_; }
    void setLeqWeighting(sonacore::Weighting value);
    double leqIntegrationSeconds() const noexcept { return leqIntegrationSeconds_; }
    void setLeqIntegrationSeconds(double value);
    const sonacore::TrafficLightConfig& trafficLightConfig() const noexcept { return trafficLightConfig_; }
    void setTrafficLightConfig(sonacore::TrafficLightConfig value);
    const sonacore::TrafficLightConfig& trafficLightConfigDBFS() const noexcept { return trafficLightConfigDBFS_; }
    void setTrafficLightConfigDBFS(sonacore::TrafficLightConfig value);
    // The main input's calibration, with the device's current input gain.
    const sonacore::CalibrationProfile& calibration() const noexcept { return calibration_; }
    void setCalibration(sonacore::CalibrationProfile value);

    // ---- Spectrogram

    const SpectrogramRanges& spectrogramRanges() const noexcept { return spectrogramRanges_; }
    void setSpectrogramRanges(SpectrogramRanges value);
    double spectrogramTimeSpanSeconds() const noexcept { return spectrogramTimeSpanSeconds_; }
    void setSpectrogramTimeSpanSeconds(double value);
    double spectrogramSliceHeightMultiplier() const noexcept { return spectrogramSliceHeightMultiplier_; }
    void setSpectrogramSliceHeightMultiplier(double value);
    const std::vector<SpectrogramColorStop>& spectrogramColorStops() const noexcept { return spectrogramColorStops_; }
    void setSpectrogramColorStops(std::vector<SpectrogramColorStop> value);
    const std::vector<SpectrogramColorPreset>& spectrogramColorPresets() const noexcept
    {
        return spectrogramColorPresets_;
    }
    void setSpectrogramColorPresets(std::vector<SpectrogramColorPreset> value);

    // ---- Layout and module display

    PanelLayout panelLayout() const noexcept { return panelLayout_; }
    void setPanelLayout(PanelLayout value);
    double panelSplitFraction() const noexcept { return panelSplitFraction_; }
    void setPanelSplitFraction(double value);
    ModulePlacement splMeterPlacement() const noexcept { return splMeterPlacement_; }
    void setSplMeterPlacement(ModulePlacement value);
    ModulePlacement rtaPlacement() const noexcept { return rtaPlacement_; }
    void setRtaPlacement(ModulePlacement value);
    ModulePlacement spectrogramPlacement() const noexcept { return spectrogramPlacement_; }
    void setSpectrogramPlacement(ModulePlacement value);
    ModulePlacement levelHistoryPlacement() const noexcept { return levelHistoryPlacement_; }
    void setLevelHistoryPlacement(ModulePlacement value);
    GraphOrientation graphOrientation() const noexcept { return graphOrientation_; }
    void setGraphOrientation(GraphOrientation value);
    GraphOrder graphOrder() const noexcept { return graphOrder_; }
    void setGraphOrder(GraphOrder value);
    LevelHistoryPosition levelHistoryPosition() const noexcept { return levelHistoryPosition_; }
    void setLevelHistoryPosition(LevelHistoryPosition value);
    bool splReadoutShowsDBFS() const noexcept { return splReadoutShowsDBFS_; }
    void setSplReadoutShowsDBFS(bool value);
    bool splReadoutShowsClock() const noexcept { return splReadoutShowsClock_; }
    void setSplReadoutShowsClock(bool value);
    LevelHistoryZoom levelHistoryZoom() const noexcept { return levelHistoryZoom_; }
    void setLevelHistoryZoom(LevelHistoryZoom value);
    bool levelHistoryShowsMomentary() const noexcept { return levelHistoryShowsMomentary_; }
    void setLevelHistoryShowsMomentary(bool value);
    bool splMeterShowsLevelBar() const noexcept { return splMeterShowsLevelBar_; }
    void setSplMeterShowsLevelBar(bool value);

    // ---- Main channel and run state (never stored)

    // The main input's holder; its live data is handed to every window.
    const std::shared_ptr<MeterChannel>& mainChannel() const noexcept { return mainChannel_; }
    bool isRunning() const noexcept { return isRunning_; }
    bool isStarting() const noexcept { return isStarting_; }
    bool isPaused() const noexcept { return isPaused_; }
    const std::vector<sonacore::AudioInputDevice>& availableDevices() const noexcept { return availableDevices_; }
    // The main window's error alert; none = no alert. A later success does not clear it.
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> value);
    bool microphonePermissionDenied() const noexcept { return microphonePermissionDenied_; }
    void setMicrophonePermissionDenied(bool value);
    // A running channel's source changed: capture must restart to use it.
    bool channelSourcesChangedWhileRunning() const noexcept { return channelSourcesChangedWhileRunning_; }
    void setChannelSourcesChangedWhileRunning(bool value);

    // ---- Ring-out of the main input

    bool ringOutEnabled() const noexcept { return ringOutEnabled_; }
    void setRingOutEnabled(bool value);
    sonacore::RingOutDetector::Sensitivity ringOutSensitivity() const noexcept { return ringOutSensitivity_; }
    void setRingOutSensitivity(sonacore::RingOutDetector::Sensitivity value);

    // ---- Capture and analysis bookkeeping (read-only outside the engine)

    // The main channel's sample rate, set at each start.
    double sampleRate() const noexcept { return sampleRate_; }
    const std::map<QUuid, std::shared_ptr<MeterChannel>>& meterChannels() const noexcept { return meterChannels_; }
    SerialQueue& startQueue() noexcept { return startQueue_; }
    SerialQueue& analysisQueue() noexcept { return analysisQueue_; }
    int smoothingGeneration() const noexcept { return smoothingGeneration_; }
    int calibrationGeneration() const noexcept { return calibrationGeneration_; }

    // ---- Input gain and volume

    // Gain of every extra-channel device channel that reports one, keyed by gainKey().
    const std::map<std::string, sonacore::InputGainState>& deviceGains() const noexcept { return deviceGains_; }
    // The main device's (left) channel volume, 0 to 1; none without a device.
    std::optional<float> currentInputVolumeScalar() const noexcept { return currentInputVolumeScalar_; }
    // The main device's (left) channel gain in dB.
    const std::optional<sonacore::InputGainState>& currentInputGain() const noexcept { return currentInputGain_; }

    // The key of a device channel in deviceGains: the device UID (empty for the default
    // input), "#" and the channel index in decimal.
    static std::string gainKey(const std::optional<std::string>& deviceUID, int channelIndex);

    bool isDigitalSource(const QUuid& id) const;
    void setDigitalSource(bool digital, const QUuid& id);
    // Whether a device is probably a digital feed: System Output, a virtual transport (a
    // monitor, null or virtual source), or a listed device whose name contains "dante",
    // "loopback", "virtual" or "monitor" in any letter case. The default input is judged by
    // its transport alone.
    bool isLikelyDigitalSource(const std::optional<std::string>& uid);
    std::optional<sonacore::InputGainState> inputGain(const ChannelConfig& config) const;
    void setInputGain(double dB, const ChannelConfig& config);
    void refreshInputVolume();
    void refreshDeviceGains();
    // The main input's gain channels: the left and, in stereo, the right input.
    std::vector<int> mainGainChannels() const;
    // The main input's device; none for System Output.
    std::optional<std::uint32_t> activeDeviceID();

    // ---- Devices

    // Reloads availableDevices, then the main input's volume and the extra channels' gains.
    void refreshDevices();

    // ---- Channel registry

    ChannelInfo mainChannelInfo() const;
    std::optional<ChannelInfo> channelInfo(const QUuid& id) const;
    // The main input, then every enabled extra channel.
    std::vector<ChannelInfo> activeChannelInfos() const;
    // The main input, then every extra channel.
    std::vector<ChannelInfo> channelInfos() const;
    // `id` when it names the main input or an extra channel, else UUID::main.
    QUuid resolvedChannelID(const QUuid& id) const;
    // The holder of `id`, made on first use for any identifier.
    std::shared_ptr<MeterChannel> meterChannel(const QUuid& id);
    void addChannel();
    void removeChannel(const QUuid& id);
    void setChannelDevice(const QUuid& id, const std::optional<std::string>& uid);
    int channelCount(const std::optional<std::string>& deviceUID);
    // The input count of a device that is present (System Output, a listed device, or the
    // default input when there is one); none for a device that is absent or reports no inputs.
    std::optional<int> presentChannelCount(const std::optional<std::string>& deviceUID);
    std::string deviceDisplayName(const std::optional<std::string>& uid) const;
    std::string inputDescription(const ChannelInfo& info);
    void setChannelColor(const sonacore::RGBAColor& color, const QUuid& id);
    void setMeasuresLoudness(bool on, const QUuid& id);
    void resetLoudness(const QUuid& id);
    void setRingOutEnabled(bool on, const QUuid& id);
    // Two-way bindings for the settings window: a getter and a setter that hold the engine
    // weakly.
    struct BoolBinding {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };
    BoolBinding measuresLoudnessBinding(const QUuid& id);
    BoolBinding ringOutBinding(const QUuid& id);
    void addDemand(ChannelDemand demand, const QUuid& id);
    void removeDemand(ChannelDemand demand, const QUuid& id);
    bool isDemanded(ChannelDemand demand, const QUuid& id) const;

    // ---- Per-channel display settings

    ChannelDisplaySettings display(const QUuid& id) const;
    void updateDisplay(const QUuid& id, const std::function<void(ChannelDisplaySettings&)>& edit);
    ChannelWindowLayout windowLayout(const QUuid& id) const;
    void resetWindowLayout(const QUuid& id);
    // The band table of a channel's octave fraction, 20 Hz to 20 kHz, built once per fraction.
    const std::vector<sonacore::OctaveBand>& bands(const QUuid& id);

    // ---- Module placements and layout presets

    // Sets the four placements from the preset's row and stores all four, even those that
    // did not change (the Quick Layouts menu).
    void applyLayoutPreset(LayoutPreset preset);
    // The RTA or the spectrogram is in the main window (the shell sizes the window by it).
    bool mainWindowShowsGraphArea() const noexcept;

    // ---- Settings capture and apply (settings profiles)

    // Every setting in one snapshot, all fields present but the legacy spectrogram pair. The
    // engine is not changed. A setting that cannot be written (a number that is not finite,
    // anywhere in the snapshot) makes the capture fail: std::nullopt, with the reason in
    // errorMessage, so that no profile is ever saved with a setting missing.
    std::optional<SettingsSnapshot> captureSettings();
    // Writes the snapshot's present fields through the setters, so each is stored and takes
    // effect as a user's change would. Without `includeAudioAndCalibration` the main input's
    // device, switches and calibration stay, and the snapshot's channels only lend their
    // display settings to the existing channels of the same identifier or name. Unusable
    // values (listed in MeterEngineSnapshot.cpp) are skipped; calibrations are repaired.
    // Restarts capture when a running channel's source changed and has not been reopened.
    void applySettings(const SettingsSnapshot& snapshot, bool includeAudioAndCalibration);

    // ---- Display tick and publish (MeterEngineTick.cpp)

    // The monotonic clock behind every interval of the display pipeline (tick batches,
    // clip, input-meter and ring-alert holds, level-history times). Tests and tools may
    // substitute their own; it is read on the main thread only.
    using Clock = std::chrono::steady_clock;
    using NowFunction = std::function<Clock::time_point()>;
    void setClock(NowFunction now) { now_ = std::move(now); }

    // The metric whose value a channel's SPL readout shows: the headline loudness metric
    // for a loudness channel, else the channel's metric mode with its weightings.
    sonacore::SPLMetric displayedMetric(const QUuid& id) const;
    // The grading colour of a level for a channel (none = the SPL meter module's channel).
    sonacore::RGBAColor trafficLightColor(double levelDB, const std::optional<QUuid>& id) const;
    // Minimum and maximum of every channel back to "no reading", peak detectors to
    // silence, clip indicators off.
    void resetMinMax();
    // Every channel's band and line peak holds emptied (bands back to -120 dB).
    void resetPeakHold();

    // ---- Per-channel scale and colour queries (MeterEngineQueries.cpp)

    // What a channel's readings are graded against: a traffic light and the dB to subtract
    // from a reading before grading it.
    struct ActiveTrafficLight {
        sonacore::TrafficLightConfig config;
        double offsetDB = 0.0;
    };
    // A closed range of levels, dB.
    struct LevelBounds {
        double lowerDB = 0.0;
        double upperDB = 0.0;
        bool operator==(const LevelBounds&) const = default;
    };

    // dB to subtract from a channel's readings before showing them: the calibration offset
    // of a calibrated channel shown in dBFS, else 0.
    double splReadoutDisplayOffsetDB(const QUuid& id) const;
    // "LUFS", "dBFS" or "dB".
    std::string levelUnitLabel(const QUuid& id) const;
    // The metric the level-history graph and report show for a channel.
    sonacore::SPLMetric historyMetric(const QUuid& id) const;
    ActiveTrafficLight activeTrafficLight(const QUuid& id) const;
    // The holder whose history the level history shows (its channel, else the SPL
    // meter's; a channel that is gone falls back to the main input's).
    std::shared_ptr<MeterChannel> levelHistoryChannel();
    // A channel's spectrogram ranges (the main input's for an identifier that names none).
    SpectrogramRanges spectrogramRanges(const QUuid& id) const;
    RTAScale rtaScale(const QUuid& id) const;
    // The colour-map range in the units of the channel's spectrogram rows (dB SPL for a
    // calibrated channel, whose stored dBFS range is moved up by its offset).
    SpectrogramRange spectrogramColorMapRange(const QUuid& id) const;
    // Bounds of the floor and ceiling sliders.
    LevelBounds spectrogramSliderBounds(const QUuid& id) const;
    // Change and store the floor or ceiling of the range the channel's scale shows,
    // keeping the floor at least 3 dB below the ceiling.
    void setSpectrogramFloorDB(double floorDB, const QUuid& id);
    void setSpectrogramCeilingDB(double ceilingDB, const QUuid& id);
    // ---- Calibration flows
    //
    // A channel is named by its identifier: UUID::main selects the main input, any other
    // the extra channel with that id; an id that names no channel changes nothing. Failures
    // go to errorMessage. An edit that changes what a capturing channel measures (a new or
    // cleared reference or file, a change of the digital flag; not a gain compensation)
    // restarts that channel's readings, so no reading mixes dBFS and dB SPL: minimum and
    // maximum, time-weighted levels and Leq, RTA smoothing and peak holds. The level
    // history keeps what it recorded.

    // Adds a microphone calibration file (UTF-8 text). The reference and its SPL stay.
    void loadMicCalFile(const std::filesystem::path& path, const QUuid& channel);
    // Calibrates against a calibrator or reference tone of knownSPL dB SPL (0...200): the
    // channel's settled level (its SPL weighting with Fast time weighting; for a stereo pair
    // the louder side, the one the calibrator is on) becomes knownSPL. Refused unless the
    // channel has a processor and measuring is not paused.
    void calibrateReference(double knownSPL, const QUuid& channel);
    void clearMicCalFile(const QUuid& channel);
    void clearReferenceCalibration(const QUuid& channel);

    // ---- Settings observers: operations on settings as a whole

    // The user Leq's weighting and integration time, stored and applied at once to every
    // capturing channel (main input included), which restarts their Leq.
    void configureLeq(sonacore::Weighting weighting, double integrationSeconds);
    // Stores the current colour ramp as a preset under the trimmed name, replacing a preset
    // of exactly that name in place; an empty name saves nothing.
    void saveSpectrogramColorPreset(const std::string& name);
    // Removes every preset with that preset's name, keeping the order of the others.
    void deleteSpectrogramColorPreset(const SpectrogramColorPreset& preset);


    // ---- Capture: start, stop, pause, resume

    // Asks for microphone access unless every active channel reads System Output, then opens
    // every device of the active channels on the start queue. Nothing while starting or
    // running. Failures go to errorMessage.
    void start();
    // Ends capture (or abandons a start under way); the readings stay for review.
    void stop();
    // Every processor drops its audio and the display stands still; capture goes on.
    void pause();
    // Takes audio again from empty sample buffers; no reading is reset.
    void resume();

signals:
    // Sent once before each group of writes to the engine's published state.
    void changed();

private:
    friend struct MeterEngineTestAccess; // tests reach the run state without a sound server

    struct DeviceGainObservation {
        std::vector<int> channels; // ascending
        std::unique_ptr<VolumeObservation> observation;
    };
    struct ObservedVolumeInputs {
        std::uint32_t deviceID = 0;
        std::vector<int> channels;
        bool operator==(const ObservedVolumeInputs&) const = default;
    };

    void announce() { emit changed(); }
    void restoreSettings();
    void checkRestoredInputIndices();
    // Reloads availableDevices alone; false (and the error message set) when the list cannot be read.
    bool listDevices();
    bool anyModuleInMainWindow() const;
    static sonacore::CalibrationProfile loadSanitizedCalibration(const Persistence& store);

    // Observers: run after each assignment, with the previous value where they need it.
    void selectedDeviceUIDDidChange(const std::optional<std::string>& old);
    void selectedChannelIndexDidChange(int old);
    void mainInputIsStereoDidChange(bool old);
    void mainInputRightChannelIndexDidChange(int old);
    void mainInputIsDigitalDidChange(bool old);
    void mainInputMeasuresLoudnessDidChange(bool old);
    void loudnessReadoutDidChange();
    void extraChannelsDidChange(const std::vector<ChannelConfig>& old);
    void octaveFractionDidChange();
    void octaveNormalizedSpectrumDisplayDidChange();
    void rtaTimeWeightingDidChange();
    void metricDidChange(Persistence::Key key);
    void calibrationDidChange();
    void placementDidChange(Persistence::Key key);
    void ringOutEnabledDidChange();

    // Calibration, gain, registry and display helpers.
    std::shared_ptr<MeterChannel> makeMeterChannel(const QUuid& id);
    void calibrationChanged();
    void setCurrentInputGain(const std::optional<sonacore::InputGainState>& gain);
    std::optional<std::uint32_t> deviceID(const std::optional<std::string>& uid);
    ChannelInfo info(const ChannelConfig& config) const;
    void extraChannelsChanged(const std::vector<ChannelConfig>& old);
    void loudnessChannelsChanged();
    void pinChannelsFollowingMain(const ChannelDisplaySettings& settings);
    void resetBandLevels(const std::vector<QUuid>& ids);
    void resetMinMaxFollowingMain();
    void resetMinMax(MeterChannel& channel);
    void clearRingAlerts(MeterChannel& channel);
    const std::vector<sonacore::OctaveBand>& bandsForFraction(sonacore::OctaveFraction fraction);
    void storeChannelWindowLayouts();

    // ---- Module placements and layout presets
    void storePlacements();

    // ---- Settings capture and apply
    void applyChannelDisplaySettings(const std::vector<ChannelConfig>& sources);
    void applyLeqSettings(sonacore::Weighting weighting, double integrationSeconds);
    void restartCaptureWithAppliedSources();

    // ---- Calibration flows (private)

    // Whether two profiles measure differently: anything but the name and the run-time
    // input gain differs (a new or cleared reference or file, another reference SPL).
    static bool measuresDifferently(const sonacore::CalibrationProfile& a, const sonacore::CalibrationProfile& b);

    // Restarts what a channel has measured under its previous calibration: minimum and
    // maximum, its metric engines' detectors and Leq. (The processor restarts its RTA
    // smoothing and peak holds itself when its next pass sees the new calibration.)
    void restartCalibratedReadings(MeterChannel& channel);
    // Writes one extra channel's changed record back through setExtraChannels; false when no
    // extra channel has that id.
    bool updateExtraChannel(const QUuid& id, const std::function<void(ChannelConfig&)>& edit);

    std::unique_ptr<Persistence> store_;
    std::unique_ptr<DeviceProvider> devices_;

    // The stored state in declared order; the values here are what an empty store gives.

    // Main input.
    std::optional<std::string> selectedDeviceUID_;
    int selectedChannelIndex_ = 0;
    bool mainInputIsStereo_ = false;
    int mainInputRightChannelIndex_ = 1;
    bool mainInputIsDigital_ = false;
    bool mainInputMeasuresLoudness_ = false;

    // Loudness.
    sonacore::LoudnessMetric loudnessReadout_ = sonacore::LoudnessMetric::shortTerm;
    LoudnessTarget loudnessTarget_{"EBU R128 (\u221223 LUFS)", -23.0, 1.0, -1.0};
    LoudnessColors loudnessColors_ = LoudnessColors::defaultColors();

    // Channels and module channel choices.
    std::vector<ChannelConfig> extraChannels_;
    QUuid splMeterChannelID_ = UUID::main;
    QUuid rtaChannelID_ = UUID::main;
    QUuid spectrogramChannelID_ = UUID::main;
    std::optional<QUuid> levelHistoryChannelID_;
    std::vector<QUuid> levelHistoryOverlayChannelIDs_;
    std::map<QUuid, ChannelWindowLayout> channelWindowLayouts_;
    std::vector<QUuid> rtaOverlayChannelIDs_;

    // Display settings of the main input.
    sonacore::OctaveFraction octaveFraction_ = sonacore::OctaveFraction::thirdOctave;
    SpectrumViewMode viewMode_ = SpectrumViewMode::both;
    bool octaveNormalizedSpectrumDisplay_ = true;
    sonacore::RGBAColor rtaColor_{0.35, 0.95, 0.55, 1.0};
    sonacore::RGBAColor rtaPeakColor_{1.0, 0.6, 0.2, 1.0};
    bool showPeakHold_ = true;
    sonacore::TimeWeighting rtaTimeWeighting_ = sonacore::TimeWeighting::none;
    std::optional<std::string> selectedTargetCurveName_ = ChannelDisplaySettings().targetCurveName;
    double targetCurveReferenceDB_ = 85.0;
    double targetCurveReferenceDBFS_ = ChannelDisplaySettings().targetCurveReferenceDBFS;
    MetricMode metricMode_ = MetricMode::spl;
    sonacore::Weighting splWeighting_ = sonacore::Weighting::a;
    sonacore::TimeWeighting splTimeWeighting_ = sonacore::TimeWeighting::fast;
    sonacore::Weighting peakWeighting_ = sonacore::Weighting::c;

    // Leq, traffic lights and calibration.
    sonacore::Weighting leqWeighting_ = sonacore::Weighting::a;
    double leqIntegrationSeconds_ = 60.0;
    sonacore::TrafficLightConfig trafficLightConfig_ = sonacore::TrafficLightConfig::defaultConfig();
    sonacore::TrafficLightConfig trafficLightConfigDBFS_ = sonacore::TrafficLightConfig::defaultDBFS();
    sonacore::CalibrationProfile calibration_{"Default", 94.0};

    // Spectrogram.
    SpectrogramRanges spectrogramRanges_;
    double spectrogramTimeSpanSeconds_ = 2.0;
    double spectrogramSliceHeightMultiplier_ = 1.0;
    std::vector<SpectrogramColorStop> spectrogramColorStops_;
    std::vector<SpectrogramColorPreset> spectrogramColorPresets_;

    // Layout and module display.
    PanelLayout panelLayout_ = PanelLayout::both;
    double panelSplitFraction_ = 0.5;
    // True while several placements are set together (a layout preset or a snapshot): the
    // placement observer then does nothing.
    bool isApplyingLayoutPreset_ = false;
    ModulePlacement splMeterPlacement_ = ModulePlacement::mainWindow;
    ModulePlacement rtaPlacement_ = ModulePlacement::mainWindow;
    ModulePlacement spectrogramPlacement_ = ModulePlacement::mainWindow;
    ModulePlacement levelHistoryPlacement_ = ModulePlacement::mainWindow;
    GraphOrientation graphOrientation_ = GraphOrientation::stacked;
    GraphOrder graphOrder_ = GraphOrder::rtaFirst;
    LevelHistoryPosition levelHistoryPosition_ = LevelHistoryPosition::aboveGraphs;
    bool splReadoutShowsDBFS_ = false;
    bool splReadoutShowsClock_ = false;
    LevelHistoryZoom levelHistoryZoom_ = LevelHistoryZoom::session;
    bool levelHistoryShowsMomentary_ = false;
    bool splMeterShowsLevelBar_ = true;

    // Main channel and run state.
    std::shared_ptr<MeterChannel> mainChannel_;
    bool isRunning_ = false;
    bool isStarting_ = false;
    // Number of the latest start request; a start whose number is no longer current is undone.
    int startGeneration_ = 0;
    SerialQueue startQueue_{"tonvista.start", QThread::HighPriority};
    bool isPaused_ = false;
    std::vector<sonacore::AudioInputDevice> availableDevices_;
    std::optional<std::string> errorMessage_;
    bool microphonePermissionDenied_ = false;
    bool channelSourcesChangedWhileRunning_ = false;

    // Ring-out of the main input.
    bool ringOutEnabled_ = true;
    sonacore::RingOutDetector::Sensitivity ringOutSensitivity_ = sonacore::RingOutDetector::Sensitivity::normal;

    // Capture and analysis bookkeeping.
    double sampleRate_ = 48000.0;
    // Every channel holder, the main channel's included under UUID::main; never shrinks.
    std::map<QUuid, std::shared_ptr<MeterChannel>> meterChannels_;
    // One capture source per device with its subscribed channels, while running.
    std::vector<std::shared_ptr<CaptureGroup>> captureGroups_;
    SerialQueue analysisQueue_{"tonvista.analysis", QThread::TimeCriticalPriority};
    bool analysisInFlight_ = false;
    // Results and resets travel with these counters: each processor compares them with the
    // values it last saw.
    int runGeneration_ = 0;
    int smoothingGeneration_ = 0;
    int peakHoldGeneration_ = 0;
    int timingGeneration_ = 0;
    int calibrationGeneration_ = 0;
    // The 60 Hz display timer while running and not paused.
    std::unique_ptr<QTimer> displayTimer_;
    // How many views want RTA or spectrogram work from each channel.
    std::map<QUuid, std::map<ChannelDemand, int>> demandCounts_;

    // Input gain and volume.
    std::map<std::string, sonacore::InputGainState> deviceGains_;
    std::map<std::uint32_t, DeviceGainObservation> deviceGainObservations_;
    std::map<sonacore::OctaveFraction, std::vector<sonacore::OctaveBand>> bandCache_;
    std::optional<float> currentInputVolumeScalar_;
    std::optional<sonacore::InputGainState> currentInputGain_;
    std::unique_ptr<VolumeObservation> inputVolumeObservation_;
    std::optional<ObservedVolumeInputs> observedVolumeInputs_;

    // ---- Display tick and publish (MeterEngineTick.cpp)

    friend struct MeterEngineTickTestAccess; // tests and the benchmark drive ticks by hand

    // One tick's channels, requests and frames; reused from tick to tick while no pass
    // holds it, so a steady pass allocates nothing.
    struct AnalysisBatch;

    Clock::time_point steadyNow() const { return now_(); }
    // Starts the 60 Hz display timer (start path and resume).
    void startDisplayTimer();
    void tick();
    // Main thread: the frames of a finished pass.
    void analysisFinished(const std::shared_ptr<AnalysisBatch>& batch, int generation);
    void publish(const ChannelFrame& frame, MeterChannel& channel, Clock::time_point now);
    void updateInputMeter(MeterChannel& channel, float peak, Clock::time_point now);
    void updateClipState(MeterChannel& channel, bool clippedThisTick, Clock::time_point now);
    // A channel whose source was lost: its readings become "no value", its spectra and
    // alerts clear (once, when the loss arrives).
    void clearLostReadings(MeterChannel& channel);
    // A channel whose source was lost, on each tick: its level history records no value,
    // so the time goes on as a gap.
    void recordGap(MeterChannel& channel, Clock::time_point now);
    // The spectrogram range a floor or ceiling setter edits, after `edit`.
    void editSpectrogramRange(const QUuid& id, const std::function<void(SpectrogramRange&)>& edit);

    NowFunction now_ = &Clock::now;
    // When the running (or last) measurement started, on the monotonic clock: set by the
    // start path together with the level histories' reset. Level-history times count from
    // here, and the minimum waits for the level history's settle time after it.
    std::optional<Clock::time_point> runStartTime_;
    std::shared_ptr<AnalysisBatch> analysisBatch_;
    // One value per level-history metric, none of them a reading (recordGap).
    std::vector<double> noReadings_;
    // Where the display timer's next tick is due (keeps the rate at 60 Hz on average).
    Clock::time_point nextTickDue_{};

    // ---- Capture: start, stop, pause, resume
    friend struct MeterEngineCaptureAccess; // tests replace the microphone access
    struct StartPlan;
    struct StartedEntry;
    // Told by a source whose capture fails after it started (sound server's thread).
    using SourceFailureHandler = std::function<void(const sonacore::AudioIOError&)>;

    void startAuthorized();
    static std::shared_ptr<sonacore::MultiChannelAudioSource> makeSource(const StartPlan& plan, bool fallBackToDefault,
                                                                         const SourceFailureHandler& onFailure);
    // Main thread: the source of `channels`, opened by start number `generation`, failed
    // while measuring. Those channels stop reading; the others measure on.
    void captureSourceLost(int generation, const std::vector<QUuid>& channels, const std::string& message);
    void finishStart(const std::vector<ChannelInfo>& infos, const std::vector<StartedEntry>& started,
                     const std::vector<std::string>& failures);
    // Stops every capture source and forgets the groups (stop, and the engine's end).
    void stopCaptureGroups();

    // The sound server's microphone access; tests may replace both.
    std::function<sonacore::MicrophoneAuthorization()> microphoneAuthorizationStatus_;
    std::function<void(std::function<void(bool granted)>)> requestMicrophoneAccess_;
};

} // namespace tonvista
