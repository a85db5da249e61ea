#pragma once
// The channel registry: which channels exist and what each reads, their descriptions and
// analysis set-ups, and adding, removing and editing channels. How each is shown is
// ChannelDisplays', the holders of their live data are ChannelHolders' and what the views
// want of each channel is counted in ChannelDemands. The main input is a channel like any
// other (under UUID::main); its settings stay the engine settings of the main input, an
// extra channel's are its ChannelConfig. Lookups fall back to the main input for an
// identifier that names no channel.
//
// The channel descriptions are built once after each change of a setting or of the device
// gains, and handed out by reference until the next change. Main thread only.

#include "engine/ChannelInfo.h"
#include "engine/settings/EngineEnums.h"
#include "engine/settings/SpectrogramRange.h"

#include "sonacore/AudioIO/AudioInputDevice.h"
#include "sonacore/DSP/OctaveFraction.h"
#include "sonacore/DSP/RingOutDetector.h"
#include "sonacore/Metrics/RGBAColor.h"

#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tonvista {

class ChannelDisplays;
class ChannelHolders;
class EngineSettings;
struct ChannelConfig;
class InputDevices;
class InputGainTracker;

// What the analysis pass needs of one active channel, built with the descriptions: the
// calibration in effect as one shared profile (replaced by a new one only when it changes,
// so that the processor tells a change by the pointer), the ring-out switch and the display
// settings the analysis follows.
struct ChannelAnalysisSetup {
    QUuid id;
    std::shared_ptr<const sonacore::CalibrationProfile> calibration;
    bool ringOutEnabled = false;
    sonacore::OctaveFraction octaveFraction = sonacore::OctaveFraction::thirdOctave;
    bool octaveNormalized = false;
    sonacore::RingOutDetector::Sensitivity ringOutSensitivity = sonacore::RingOutDetector::Sensitivity::normal;
};

class ChannelRegistry final {
public:
    // Reads the gains into the descriptions, the displays into the analysis set-ups, and
    // writes the holders where a channel's change ends what they show.
    ChannelRegistry(EngineSettings& settings, InputGainTracker& gains, const InputDevices& devices,
        ChannelDisplays& displays, ChannelHolders& holders);
    ~ChannelRegistry();
    ChannelRegistry(const ChannelRegistry&) = delete;
    ChannelRegistry& operator=(const ChannelRegistry&) = delete;

    // ---- Descriptions

    const ChannelInfo& mainChannelInfo() const;
    // None for an identifier that names no channel.
    const ChannelInfo* findChannelInfo(const QUuid& id) const;
    std::optional<ChannelInfo> channelInfo(const QUuid& id) const;
    // The main input, then every extra channel (a repeated identifier once).
    const std::vector<ChannelInfo>& channelInfos() const;
    // The main input, then every enabled extra channel.
    const std::vector<ChannelInfo>& activeChannelInfos() const;
    // One per active channel, in the order of activeChannelInfos.
    const std::vector<ChannelAnalysisSetup>& analysisSetups() const;
    // `id` when it names the main input or an extra channel, else UUID::main.
    QUuid resolvedChannelID(const QUuid& id) const;
    // The channel a module set to `id` shows: `id` when it names the main input or an
    // enabled extra channel, else UUID::main (a disabled channel measures nothing). The
    // stored choice stays, so the module comes back to the channel when it is enabled.
    QUuid shownChannelID(const QUuid& id) const;
    // The device's name and the inputs a channel reads ("USB Mic, input 1").
    std::string inputDescription(const ChannelInfo& info);
    // The same of the device `measured` that the channel's capture opened: where that is not
    // the device its settings name (the default input, or the default input standing in for
    // a missing device), "Default Input (Built-in Microphone, channel 1)"; the device named
    // by the name `measured` carries (the one it was measured under).
    std::string inputDescription(const ChannelInfo& info, const std::optional<sonacore::AudioInputDevice>& measured);

    // ---- What a running measurement reads
    //
    // From a run's start to its end, a running channel whose source (device, input or stereo
    // pairing) was changed in its settings is still described as what it reads: its device,
    // its inputs and the source kind that decides its calibration (digital or not, with the
    // input gain of its device) stay the run's until the restart, so that every label, its
    // unit and its calibration name what is measured. Its other settings (name, colour,
    // calibration profile, switches) apply at once. A change back to the run's source ends
    // that.

    // A run began with these channels, each read as its settings describe it now.
    void beginRunning(const std::vector<ChannelInfo>& started);
    // The run ended: every channel is described by its settings again.
    void endRunning();
    // A running channel that reads its run's source takes its present source kind and gain
    // as the run's (the measurement calls this wherever the channels take their
    // calibrations, so a change made while the source is unchanged is kept).
    void followRunningChannels();
    // Whether a restart would read something else: an enabled channel's source, or the set of
    // enabled channels, differs from the run's. False while not running.
    bool sourcesDifferFromRunning() const;
    // Whether channel `id` is enabled and reads in its settings what it reads in the running
    // measurement; none when it is no part of the run (added or enabled since its start) or
    // nothing runs.
    std::optional<bool> readsRunSource(const QUuid& id) const;
    // The digital flag channel `id` is measured with, when `deviceUID` is the device it reads
    // in the running measurement; none otherwise.
    std::optional<bool> runningDigitalFlag(const QUuid& id, const std::optional<std::string>& deviceUID) const;
    // Whether channel `id` is enabled and part of the running measurement, and its settings
    // read another source than it reads now: its description stays the run's until the
    // restart measures the new source.
    bool measuresNewSourceAfterRestart(const QUuid& id) const;
    // The device channel `id`'s settings read, what the next start opens (running or not);
    // none for the default input and for an identifier that names no channel.
    std::optional<std::string> configuredDeviceUID(const QUuid& id) const;

    // ---- The device each channel measured, for its calibration
    //
    // A calibration holds for the device it was made on (CalibrationDevice.h): the
    // descriptions leave out a calibration made on another device than the one each channel's
    // capture opened last (InputDevices::measured, kept after Stop for the readings and
    // records of the session).

    // The devices channel `id` is described with: its settings' (or its run's) device and
    // the device its capture opened last.
    CalibrationDevices calibrationDevices(const QUuid& id) const;
    // The device a calibration made on channel `id` now is made on (what it measures, else
    // what its settings name, else the default input's device) and its name (none for a
    // device that is not listed); none when unknown.
    std::optional<std::pair<std::string, std::optional<std::string>>> deviceToCalibrate(const QUuid& id) const;

    // ---- Adding, removing and editing channels

    void addChannel();
    void removeChannel(const QUuid& id);
    void setChannelDevice(const QUuid& id, const std::optional<std::string>& uid);
    void setChannelColor(const sonacore::RGBAColor& color, const QUuid& id);
    bool isDigitalSource(const QUuid& id) const;
    void setDigitalSource(bool digital, const QUuid& id);
    void setMeasuresLoudness(bool on, const QUuid& id);
    void setRingOutEnabled(bool on, const QUuid& id);
    // Two-way bindings for the settings window: a getter and a setter that hold the registry
    // weakly.
    struct BoolBinding {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };
    BoolBinding measuresLoudnessBinding(const QUuid& id);
    BoolBinding ringOutBinding(const QUuid& id);
    // Writes one extra channel's changed record back through the settings; false when no
    // extra channel has that id.
    bool updateExtraChannel(const QUuid& id, const std::function<void(ChannelConfig&)>& edit);

    // ---- Spectrogram ranges and the level history's channel

    // Change and store the floor or ceiling of the spectrogram range the channel's scale
    // shows, keeping the floor at least 3 dB below the ceiling.
    void setSpectrogramFloorDB(double floorDB, const QUuid& id);
    void setSpectrogramCeilingDB(double ceilingDB, const QUuid& id);
    // The channel whose history the level history shows (its channel, else the SPL
    // meter's; a channel that is gone falls back to the main input).
    QUuid levelHistoryChannelID() const;

    // ---- What the channels measure, applied to their holders

    // Loudness meters switched on as the channels ask (a meter switched off measures on
    // unseen until the next Start, see ChannelProcessor::setMeasuresLoudness); the minimum, maximum and
    // clip indication of the channels in `switched` (their readout changed between LUFS and
    // dB) start again, the other channels keep theirs.
    void loudnessChannelsChanged(const std::vector<QUuid>& switched);
    // Minimum, maximum and clip indication of the channels that measure loudness start again
    // (their headline loudness value changed).
    void resetMinMaxOfLoudnessChannels();

private:
    // What a channel reads.
    struct InputSource {
        std::optional<std::string> deviceUID;
        int channelIndex = 0;
        std::optional<int> rightChannelIndex;
        bool operator==(const InputSource&) const = default;
    };
    // What a running channel reads in its run, and how it is measured.
    struct RunningChannel {
        InputSource source;
        bool isDigital = false;
        std::optional<sonacore::InputGainState> inputGain;
    };
    // What each channel's settings read, with its source kind and gain, main input first.
    struct ConfiguredChannel {
        QUuid id;
        bool isEnabled = true;
        RunningChannel reads;
    };
    std::vector<ConfiguredChannel> configuredChannels() const;
    // The run's record of channel `id` while its settings read another source; else none.
    const RunningChannel* pendingRun(const QUuid& id, const InputSource& configured) const;

    ChannelInfo info(const ChannelConfig& config, const std::optional<sonacore::InputGainState>& gain) const;
    // Leaves out of `info`'s calibration what was made on another device than it measures.
    void followCalibrationDevice(ChannelInfo& info) const;
    void refreshInfos() const;
    // The spectrogram range a floor or ceiling setter edits, after `edit`.
    void editSpectrogramRange(const QUuid& id, const std::function<void(SpectrogramRange&)>& edit);

    EngineSettings* settings_;
    InputGainTracker& gains_;
    const InputDevices& devices_;
    ChannelDisplays& displays_;
    ChannelHolders& holders_;
    // What the bindings hold weakly: gone with the registry.
    std::shared_ptr<ChannelRegistry*> lifetime_;

    // The descriptions, and the settings and gain revisions they were built at.
    mutable std::vector<ChannelInfo> infos_;
    mutable std::vector<ChannelInfo> activeInfos_;
    mutable std::vector<ChannelAnalysisSetup> analysisSetups_;
    mutable std::optional<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> infosRevision_;
    // The running measurement's channels; none while not running.
    std::optional<std::map<QUuid, RunningChannel>> running_;
};

} // namespace tonvista
