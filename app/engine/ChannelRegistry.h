#pragma once
// The channel registry: which channels exist, what each reads and how each is shown, and
// the long-lived holder of every channel's live data (what the views want of each channel
// is counted apart, in ChannelDemands). The main input is held like any other
// channel (under UUID::main); its settings stay the engine settings of the main input, an
// extra channel's are its ChannelConfig. Lookups fall back to the main input for an
// identifier that names no channel.
//
// The channel descriptions are built once after each change of a setting or of the device
// gains, and handed out by reference until the next change. Main thread only.

#include "engine/ChannelInfo.h"
#include "engine/live/LevelHistorySource.h"
#include "engine/settings/ChannelDisplaySettings.h"
#include "engine/settings/ChannelWindowLayout.h"
#include "engine/settings/EngineEnums.h"
#include "engine/settings/SpectrogramRange.h"

#include "sonacore/DSP/OctaveBand.h"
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
#include <vector>

namespace tonvista {

class EngineSettings;
struct ChannelConfig;
class InputGainTracker;
class LiveMeterData;
class MeterChannel;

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
    ChannelRegistry(EngineSettings& settings, InputGainTracker& gains);
    ~ChannelRegistry();
    ChannelRegistry(const ChannelRegistry&) = delete;
    ChannelRegistry& operator=(const ChannelRegistry&) = delete;

    // ---- Holders (one per channel, made on first use, never dropped)

    // The main input's holder; its live data is handed to every window.
    const std::shared_ptr<MeterChannel>& mainChannel() const noexcept { return mainChannel_; }
    // Every holder, the main input's included under UUID::main.
    const std::map<QUuid, std::shared_ptr<MeterChannel>>& meterChannels() const noexcept { return meterChannels_; }
    // What views hold of a channel: its live data, read-only, the same object for the
    // channel's whole life (the holder is made on first use, for any identifier).
    std::shared_ptr<const LiveMeterData> liveData(const QUuid& id) const;
    // What views read of a channel's level history (the holder is made on first use, as above).
    LevelHistorySource levelHistory(const QUuid& id) const;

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
    // The device's name and the inputs a channel reads ("USB Mic, input 1").
    std::string inputDescription(const ChannelInfo& info);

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

    // ---- Display settings and channel windows

    ChannelDisplaySettings display(const QUuid& id) const;
    void updateDisplay(const QUuid& id, const std::function<void(ChannelDisplaySettings&)>& edit);
    ChannelWindowLayout windowLayout(const QUuid& id) const;
    void resetWindowLayout(const QUuid& id);
    // The one way a control changes a channel's window layout: `edit` is applied to the
    // channel's current layout (the default without an entry) and the result is stored when
    // it shows at least one module; otherwise nothing changes.
    void editWindowLayout(const QUuid& id, const std::function<void(ChannelWindowLayout&)>& edit);
    // The band table of a channel's octave fraction, 20 Hz to 20 kHz, built once per fraction.
    const std::vector<sonacore::OctaveBand>& bands(const QUuid& id);
    const std::vector<sonacore::OctaveBand>& bandsForFraction(sonacore::OctaveFraction fraction);

    // Change and store the floor or ceiling of the spectrogram range the channel's scale
    // shows, keeping the floor at least 3 dB below the ceiling.
    void setSpectrogramFloorDB(double floorDB, const QUuid& id);
    void setSpectrogramCeilingDB(double ceilingDB, const QUuid& id);
    // The channel whose history the level history shows (its channel, else the SPL
    // meter's; a channel that is gone falls back to the main input).
    QUuid levelHistoryChannelID() const;

    // ---- Readings of the holders

    // Minimum and maximum of every channel back to "no reading", peak detectors to
    // silence, clip indicators off.
    void resetMinMax();
    void resetMinMax(MeterChannel& channel);
    // The channels that show the main input's metric (it and its followers).
    void resetMinMaxFollowingMain();
    void resetLoudness(const QUuid& id);
    // The band levels of these channels back to the floor, one value per band of their table.
    void resetBandLevels(const std::vector<QUuid>& ids);
    void clearRingAlerts(MeterChannel& channel);
    // Loudness meters switched on and off as the channels ask; the minimum, maximum and
    // clip indication of the channels in `switched` (their readout changed between LUFS and
    // dB) start again, the other channels keep theirs.
    void loudnessChannelsChanged(const std::vector<QUuid>& switched);
    // Minimum, maximum and clip indication of the channels that measure loudness start again
    // (their headline loudness value changed).
    void resetMinMaxOfLoudnessChannels();

    // Writes one extra channel's changed record back through the settings; false when no
    // extra channel has that id.
    bool updateExtraChannel(const QUuid& id, const std::function<void(ChannelConfig&)>& edit);

private:
    // The engine's parts write a holder (its processor, clip and hold timing, level history);
    // views read through liveData and levelHistory, and write through the operations above.
    friend class Measurement;
    friend struct ChannelRegistryProbe;
    // The holder of `id`, made on first use for any identifier (making one changes nothing
    // a reader sees: it holds no reading and no processor until a start).
    std::shared_ptr<MeterChannel> meterChannel(const QUuid& id) const;

    ChannelInfo info(const ChannelConfig& config) const;
    void refreshInfos() const;
    void pinChannelsFollowingMain(const ChannelDisplaySettings& settings);
    // The spectrogram range a floor or ceiling setter edits, after `edit`.
    void editSpectrogramRange(const QUuid& id, const std::function<void(SpectrogramRange&)>& edit);

    EngineSettings* settings_;
    InputGainTracker& gains_;
    // What the bindings hold weakly: gone with the registry.
    std::shared_ptr<ChannelRegistry*> lifetime_;
    std::shared_ptr<MeterChannel> mainChannel_;
    mutable std::map<QUuid, std::shared_ptr<MeterChannel>> meterChannels_;

    // The descriptions, and the settings and gain revisions they were built at.
    mutable std::vector<ChannelInfo> infos_;
    mutable std::vector<ChannelInfo> activeInfos_;
    mutable std::vector<ChannelAnalysisSetup> analysisSetups_;
    mutable std::optional<std::pair<std::uint64_t, std::uint64_t>> infosRevision_;
};

} // namespace tonvista
