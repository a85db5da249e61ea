// The channel registry: which channels exist and what each reads. The main input is a
// group of engine settings; extra channels are the stored list extraChannels. Lookups fall
// back to the main input for identifiers that name no channel. Main thread only.

#include "engine/MeterEngine.h"
#include "engine/settings/PersistenceCoding.h"

#include <QPointer>

#include <algorithm>
#include <set>

namespace tonvista {

using Key = Persistence::Key;

namespace {

// The text that identifies what an enabled extra channel reads, for noticing source
// changes while capturing.
std::string sourceKey(const ChannelConfig& config)
{
    return uuidText(config.id) + "|" + config.deviceUID.value_or(std::string()) + "|"
        + std::to_string(config.channelIndex) + "|" + std::to_string(config.isStereo ? config.rightChannelIndex : -1);
}

std::vector<std::string> sortedSourceKeys(const std::vector<ChannelConfig>& channels)
{
    std::vector<std::string> keys;
    for (const ChannelConfig& config : channels) {
        if (config.isEnabled)
            keys.push_back(sourceKey(config));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

// ---- Channel records

ChannelInfo MeterEngine::mainChannelInfo() const
{
    return ChannelInfo{
        .id = UUID::main,
        .name = "Main Input",
        .deviceUID = selectedDeviceUID_,
        .channelIndex = selectedChannelIndex_,
        .rightChannelIndex = mainInputIsStereo_ ? std::optional<int>(mainInputRightChannelIndex_) : std::nullopt,
        .color = rtaColor_,
        .isEnabled = true,
        .ringOutEnabled = ringOutEnabled_,
        // The stored profile carries the device's current input gain.
        .calibration = mainInputIsDigital_ ? uncalibrated() : calibration_,
        .measuresLoudness = mainInputMeasuresLoudness_,
    };
}

ChannelInfo MeterEngine::info(const ChannelConfig& config) const
{
    auto calibration = config.isDigital || !config.calibration ? uncalibrated() : *config.calibration;
    calibration.inputGain = inputGain(config);
    return ChannelInfo{
        .id = config.id,
        .name = config.name,
        .deviceUID = config.deviceUID,
        .channelIndex = config.channelIndex,
        .rightChannelIndex = config.isStereo ? std::optional<int>(config.rightChannelIndex) : std::nullopt,
        .color = config.color,
        .isEnabled = config.isEnabled,
        .ringOutEnabled = config.ringOutEnabled,
        .calibration = std::move(calibration),
        .measuresLoudness = config.measuresLoudness,
    };
}

// ---- Lookups

std::optional<ChannelInfo> MeterEngine::channelInfo(const QUuid& id) const
{
    if (id == UUID::main)
        return mainChannelInfo();
    for (const ChannelConfig& config : extraChannels_) {
        if (config.id == id)
            return info(config);
    }
    return std::nullopt;
}

std::vector<ChannelInfo> MeterEngine::channelInfos() const
{
    // An extra channel whose identifier repeats an earlier one's (or the main input's) is
    // skipped: two channels must never share a holder or take over the main channel.
    std::vector<ChannelInfo> infos{mainChannelInfo()};
    std::set<QUuid> seen{UUID::main};
    for (const ChannelConfig& config : extraChannels_) {
        if (seen.insert(config.id).second)
            infos.push_back(info(config));
    }
    return infos;
}

std::vector<ChannelInfo> MeterEngine::activeChannelInfos() const
{
    auto infos = channelInfos();
    std::erase_if(infos, [](const ChannelInfo& info) { return !info.isEnabled; });
    return infos;
}

QUuid MeterEngine::resolvedChannelID(const QUuid& id) const
{
    if (id == UUID::main)
        return id;
    const bool known = std::any_of(extraChannels_.begin(), extraChannels_.end(),
                                   [&id](const ChannelConfig& c) { return c.id == id; });
    return known ? id : UUID::main;
}

std::shared_ptr<MeterChannel> MeterEngine::meterChannel(const QUuid& id)
{
    if (id == UUID::main)
        return mainChannel_;
    if (auto it = meterChannels_.find(id); it != meterChannels_.end())
        return it->second;
    // Any identifier gets a holder, known or not; it has no processor until a start.
    auto channel = makeMeterChannel(id);
    meterChannels_[id] = channel;
    return channel;
}

// ---- Adding, removing and re-pointing extra channels

void MeterEngine::addChannel()
{
    const auto uid = selectedDeviceUID_;
    const int count = channelCount(uid);

    std::set<int> inUse;
    for (const ChannelInfo& active : activeChannelInfos()) {
        if (active.deviceUID != uid)
            continue;
        inUse.insert(active.channelIndex);
        if (active.rightChannelIndex)
            inUse.insert(*active.rightChannelIndex);
    }
    int index = 0; // every input in use: input 0
    for (int i = 0; i < count; ++i) {
        if (!inUse.contains(i)) {
            index = i;
            break;
        }
    }
    const bool digital = isLikelyDigitalSource(uid);
    const std::size_t existing = extraChannels_.size();

    ChannelConfig config;
    config.id = QUuid::createUuid();
    // The main input counts as channel 1; names need not be unique.
    config.name = "Channel " + std::to_string(existing + 2);
    config.deviceUID = uid;
    config.channelIndex = index;
    config.color = ChannelConfig::palette[existing % ChannelConfig::palette.size()];
    config.isEnabled = true;
    config.isDigital = digital;
    config.calibration.reset();
    config.spectrogramRanges = SpectrogramRanges();
    config.ringOutEnabled = !digital;
    config.isStereo = false;
    config.rightChannelIndex = std::min(index + 1, std::max(count, 1) - 1);
    config.measuresLoudness = false;
    // Its own copy of the main input's current display settings: it does not follow them.
    config.display = display(UUID::main);

    auto channels = extraChannels_;
    channels.push_back(std::move(config));
    setExtraChannels(std::move(channels));
}

void MeterEngine::removeChannel(const QUuid& id)
{
    auto channels = extraChannels_;
    std::erase_if(channels, [&id](const ChannelConfig& c) { return c.id == id; });
    setExtraChannels(std::move(channels));
    // The holder stays in meterChannels, and selections naming the channel stay stored:
    // readers fall back to the main input.
    announce();
    channelWindowLayouts_.erase(id);
    storeChannelWindowLayouts();
}

void MeterEngine::setChannelDevice(const QUuid& id, const std::optional<std::string>& uid)
{
    const bool digital = isLikelyDigitalSource(uid);
    const int count = channelCount(uid);
    auto channels = extraChannels_;
    const auto it = std::find_if(channels.begin(), channels.end(), [&id](const ChannelConfig& c) { return c.id == id; });
    if (it == channels.end())
        return;
    ChannelConfig& config = *it;
    config.deviceUID = uid;
    if (config.channelIndex >= count)
        config.channelIndex = 0;
    const int right = std::min(count - 1, config.channelIndex + 1);
    if (uid == systemOutputUID) {
        config.isDigital = true;
        config.channelIndex = 0;
        config.rightChannelIndex = 1;
        config.isStereo = true;
    } else {
        config.isDigital = digital;
        if (config.rightChannelIndex >= count) {
            config.isStereo = false;
            config.rightChannelIndex = right;
        }
    }
    setExtraChannels(std::move(channels));
}

int MeterEngine::channelCount(const std::optional<std::string>& deviceUID)
{
    if (deviceUID == systemOutputUID)
        return 2;
    if (deviceUID) {
        for (const auto& device : availableDevices_) {
            if (device.uid == *deviceUID)
                return device.channelCount;
        }
    }
    // No UID, or an unplugged device: as many inputs as the default input has.
    const auto defaultID = devices_->defaultInputDeviceID();
    if (!defaultID)
        return 1;
    return std::max(devices_->inputChannelCount(*defaultID), 1);
}

std::optional<int> MeterEngine::presentChannelCount(const std::optional<std::string>& deviceUID)
{
    if (deviceUID == systemOutputUID)
        return 2;
    if (deviceUID) {
        for (const auto& device : availableDevices_) {
            if (device.uid == *deviceUID)
                return device.channelCount > 0 ? std::optional<int>(device.channelCount) : std::nullopt;
        }
        return std::nullopt;
    }
    const auto defaultID = devices_->defaultInputDeviceID();
    const int count = defaultID ? devices_->inputChannelCount(*defaultID) : 0;
    return count > 0 ? std::optional<int>(count) : std::nullopt;
}

void MeterEngine::setChannelColor(const sonacore::RGBAColor& color, const QUuid& id)
{
    if (id == UUID::main) {
        setRtaColor(color);
        return;
    }
    auto channels = extraChannels_;
    const auto it = std::find_if(channels.begin(), channels.end(), [&id](const ChannelConfig& c) { return c.id == id; });
    if (it == channels.end())
        return;
    it->color = color;
    setExtraChannels(std::move(channels));
}

// ---- Descriptions

std::string MeterEngine::deviceDisplayName(const std::optional<std::string>& uid) const
{
    if (!uid)
        return "Default Input";
    if (*uid == systemOutputUID)
        return "System Output";
    for (const auto& device : availableDevices_) {
        if (device.uid == *uid)
            return device.name;
    }
    return "Unavailable Device";
}

std::string MeterEngine::inputDescription(const ChannelInfo& info)
{
    const std::string name = deviceDisplayName(info.deviceUID);
    if (channelCount(info.deviceUID) < 2)
        return name;
    const bool systemOutput = info.deviceUID == systemOutputUID;
    if (info.rightChannelIndex) {
        if (systemOutput)
            return name + " (stereo)";
        return name + " (inputs " + std::to_string(info.channelIndex + 1) + "+"
            + std::to_string(*info.rightChannelIndex + 1) + ", stereo)";
    }
    if (systemOutput)
        return name + (info.channelIndex == 0 ? " (left)" : " (right)");
    return name + " (channel " + std::to_string(info.channelIndex + 1) + ")";
}

// ---- Changes of the extra-channel list

void MeterEngine::extraChannelsDidChange(const std::vector<ChannelConfig>& old)
{
    store_->save(Key::extraChannels, extraChannels_);
    extraChannelsChanged(old);
}

void MeterEngine::extraChannelsChanged(const std::vector<ChannelConfig>& old)
{
    refreshDeviceGains();
    calibrationChanged();

    // Adding, removing or reordering channels, or switching one's loudness, brings the
    // running loudness meters in line (and starts every minimum and maximum again).
    auto flags = [](const std::vector<ChannelConfig>& channels) {
        std::vector<bool> values;
        for (const auto& c : channels)
            values.push_back(c.measuresLoudness);
        return values;
    };
    auto ids = [](const std::vector<ChannelConfig>& channels) {
        std::vector<QUuid> values;
        for (const auto& c : channels)
            values.push_back(c.id);
        return values;
    };
    if (flags(old) != flags(extraChannels_) || ids(old) != ids(extraChannels_))
        loudnessChannelsChanged();

    // A running channel reads another source now: offer a restart (never cleared here).
    if (isRunning_ && sortedSourceKeys(old) != sortedSourceKeys(extraChannels_))
        setChannelSourcesChangedWhileRunning(true);
}

// ---- Per-channel switches

void MeterEngine::setMeasuresLoudness(bool on, const QUuid& id)
{
    if (id == UUID::main) {
        setMainInputMeasuresLoudness(on);
        return;
    }
    auto channels = extraChannels_;
    const auto it = std::find_if(channels.begin(), channels.end(), [&id](const ChannelConfig& c) { return c.id == id; });
    if (it == channels.end())
        return;
    it->measuresLoudness = on;
    setExtraChannels(std::move(channels));
}

void MeterEngine::setRingOutEnabled(bool on, const QUuid& id)
{
    if (id == UUID::main) {
        setRingOutEnabled(on);
        return;
    }
    auto channels = extraChannels_;
    const auto it = std::find_if(channels.begin(), channels.end(), [&id](const ChannelConfig& c) { return c.id == id; });
    if (it == channels.end())
        return;
    it->ringOutEnabled = on;
    setExtraChannels(std::move(channels));
    if (!on) {
        if (auto channel = meterChannel(id))
            clearRingAlerts(*channel);
    }
}

MeterEngine::BoolBinding MeterEngine::measuresLoudnessBinding(const QUuid& id)
{
    QPointer<MeterEngine> self(this);
    return {[self, id] {
                if (!self)
                    return false;
                const auto info = self->channelInfo(id);
                return info && info->measuresLoudness;
            },
            [self, id](bool value) {
                if (self)
                    self->setMeasuresLoudness(value, id);
            }};
}

MeterEngine::BoolBinding MeterEngine::ringOutBinding(const QUuid& id)
{
    QPointer<MeterEngine> self(this);
    return {[self, id] {
                if (!self)
                    return false;
                const auto info = self->channelInfo(id);
                return info && info->ringOutEnabled;
            },
            [self, id](bool value) {
                if (self)
                    self->setRingOutEnabled(value, id);
            }};
}

// ---- Channel demand: reference counts of the views that need a channel's RTA or
// spectrogram work.

void MeterEngine::addDemand(ChannelDemand demand, const QUuid& id)
{
    ++demandCounts_[id][demand];
}

void MeterEngine::removeDemand(ChannelDemand demand, const QUuid& id)
{
    const auto channel = demandCounts_.find(id);
    if (channel == demandCounts_.end())
        return;
    const auto entry = channel->second.find(demand);
    if (entry == channel->second.end())
        return;
    if (entry->second < 2)
        channel->second.erase(entry); // the channel's map stays, possibly empty
    else
        --entry->second;
}

bool MeterEngine::isDemanded(ChannelDemand demand, const QUuid& id) const
{
    const auto channel = demandCounts_.find(id);
    if (channel == demandCounts_.end())
        return false;
    const auto entry = channel->second.find(demand);
    return entry != channel->second.end() && entry->second > 0;
}

} // namespace tonvista
