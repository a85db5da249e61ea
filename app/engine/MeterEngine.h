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
#include "engine/ChannelRegistry.h"
#include "engine/ChannelView.h"
#include "engine/InputGainTracker.h"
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
#include "engine/settings/CalibrationRepair.h"
#include "engine/settings/EngineSettings.h"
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
    // The constants of the measuring pipeline.
    static constexpr double ringAlertHoldSeconds = 3.0; // a ring alert stays shown this long after it ends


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

    // Every stored setting (each stored the moment it is set).
    EngineSettings& settings() noexcept { return *settings_; }
    const EngineSettings& settings() const noexcept { return *settings_; }
    // The device list and the input gains.
    InputGainTracker& gains() noexcept { return *gains_; }
    const InputGainTracker& gains() const noexcept { return *gains_; }
    // The channels, their descriptions, display settings and holders.
    ChannelRegistry& channels() noexcept { return *channels_; }
    const ChannelRegistry& channels() const noexcept { return *channels_; }

    // ---- Main channel and run state (never stored)

    bool isRunning() const noexcept { return isRunning_; }
    bool isStarting() const noexcept { return isStarting_; }
    bool isPaused() const noexcept { return isPaused_; }
    // The main window's error alert; none = no alert. A later success does not clear it.
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> value);
    bool microphonePermissionDenied() const noexcept { return microphonePermissionDenied_; }
    void setMicrophonePermissionDenied(bool value);
    // A running channel's source changed: capture must restart to use it.
    bool channelSourcesChangedWhileRunning() const noexcept { return channelSourcesChangedWhileRunning_; }
    void setChannelSourcesChangedWhileRunning(bool value);

    // ---- Capture and analysis bookkeeping (read-only outside the engine)

    // The main channel's sample rate, set at each start.
    double sampleRate() const noexcept { return sampleRate_; }
    SerialQueue& startQueue() noexcept { return startQueue_; }
    SerialQueue& analysisQueue() noexcept { return analysisQueue_; }
    int smoothingGeneration() const noexcept { return smoothingGeneration_; }
    int calibrationGeneration() const noexcept { return calibrationGeneration_; }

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

    // Every channel's band and line peak holds emptied (bands back to -120 dB).
    void resetPeakHold();

    // ---- Per-channel answers for the panels (unit, offset, scale, grading)

    ChannelView channelView(const QUuid& id) const { return ChannelView(*this, id); }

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
    // The engine's parts call back into the hub for what spans them (the error alert, the
    // restart flag, pushing calibrations to the running meters).
    friend class ChannelRegistry;
    friend class InputGainTracker;

    void announce() { emit changed(); }
    // Wires each setting to what its change does (MeterEngineObservers.cpp).
    void observeSettings();
    bool anyModuleInMainWindow() const;

    // Observers: run after each assignment, with the previous value where they need it.
    void selectedDeviceUIDDidChange(const std::optional<std::string>& old);
    void selectedChannelIndexDidChange(int old);
    void mainInputIsStereoDidChange(bool old);
    void mainInputRightChannelIndexDidChange(int old);
    void mainInputIsDigitalDidChange(bool old);
    void mainInputMeasuresLoudnessDidChange(bool old);
    void calibrationDidChange();
    void placementDidChange(Persistence::Key key);
    void ringOutEnabledDidChange();

    // Calibration, gain, registry and display helpers.
    void calibrationChanged();
    void extraChannelsChanged(const std::vector<ChannelConfig>& old);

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
    std::unique_ptr<Persistence> store_;
    std::unique_ptr<DeviceProvider> devices_;

    std::unique_ptr<EngineSettings> settings_;
    std::unique_ptr<InputGainTracker> gains_;
    std::unique_ptr<ChannelRegistry> channels_;
    // True while several placements are set together (a layout preset or a snapshot): the
    // placement observer then does nothing.
    bool isApplyingLayoutPreset_ = false;

    // Main channel and run state.
    bool isRunning_ = false;
    bool isStarting_ = false;
    // Number of the latest start request; a start whose number is no longer current is undone.
    int startGeneration_ = 0;
    SerialQueue startQueue_{"tonvista.start", QThread::HighPriority};
    bool isPaused_ = false;
    std::optional<std::string> errorMessage_;
    bool microphonePermissionDenied_ = false;
    bool channelSourcesChangedWhileRunning_ = false;

    // Capture and analysis bookkeeping.
    double sampleRate_ = 48000.0;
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
