#pragma once
// The holders of the channels' live data: one per channel (the main input's under
// UUID::main), made on first use for any identifier and never dropped, and the resets of
// their readings. Views read a channel through liveData and levelHistory; a holder itself
// (its processor, clip and hold timing, level history) is written by the engine's parts only.
// Main thread only.

#include "engine/live/LevelHistorySource.h"

#include <QUuid>

#include <map>
#include <memory>
#include <string>

namespace tonvista {

class EngineSettings;
class LiveMeterData;
class MeterChannel;

class ChannelHolders final {
public:
    // Reads the extra channels (which follow the main input's display settings, which exist).
    explicit ChannelHolders(const EngineSettings& settings);
    ~ChannelHolders();
    ChannelHolders(const ChannelHolders&) = delete;
    ChannelHolders& operator=(const ChannelHolders&) = delete;

    // The main input's holder; its live data is handed to every window.
    const std::shared_ptr<MeterChannel>& mainChannel() const noexcept { return mainChannel_; }
    // Every holder, the main input's included under UUID::main.
    const std::map<QUuid, std::shared_ptr<MeterChannel>>& meterChannels() const noexcept { return meterChannels_; }
    // What views hold of a channel: its live data, read-only, the same object for the
    // channel's whole life (the holder is made on first use, for any identifier).
    std::shared_ptr<const LiveMeterData> liveData(const QUuid& id) const;
    // What views read of a channel's level history (the holder is made on first use, as above).
    LevelHistorySource levelHistory(const QUuid& id) const;
    // The name of the input the channel measured in its last run ("Default Input (USB Mic)",
    // "USB Mic"); empty before its first.
    std::string measuredInputName(const QUuid& id) const;

    // ---- Resets

    // Minimum and maximum of every channel back to "no reading", peak detectors to
    // silence, clip indicators off.
    void resetMinMax();
    void resetMinMax(MeterChannel& channel);
    // "Reset Min/Max" of the channel `id` names (else the main input's): its minimum,
    // maximum and clip indication only, in every unit; its loudness figures go on (they start
    // again only at "Reset Integration", which the level history marks).
    void resetMinMax(const QUuid& id);
    // The channels that show the main input's metric (it and its followers).
    void resetMinMaxFollowingMain();
    // The loudness measurement of the channel `id` names (else the main input's) starts
    // again, with its minimum, maximum and clip indication.
    void resetLoudness(const QUuid& id);
    void clearRingAlerts(MeterChannel& channel);

private:
    // The engine's parts write a holder; views read through liveData and levelHistory.
    friend class Measurement;
    friend class ChannelRegistry;
    friend struct ChannelHoldersProbe;
    // The holder of `id`, made on first use for any identifier (making one changes nothing
    // a reader sees: it holds no reading and no processor until a start).
    std::shared_ptr<MeterChannel> meterChannel(const QUuid& id) const;

    const EngineSettings& settings_;
    std::shared_ptr<MeterChannel> mainChannel_;
    mutable std::map<QUuid, std::shared_ptr<MeterChannel>> meterChannels_;
};

} // namespace tonvista
