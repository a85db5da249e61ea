// The device each channel measures: the default input is measured as the device it opened,
// named by it in the records, and a default changed while measuring, or a default standing
// in for a missing device, is told.

#include "engine/Measurement.h"
#include "engine/MeasurementStartJob.h"

#include "engine/ChannelHolders.h"
#include "engine/ChannelRegistry.h"
#include "engine/EngineStatus.h"
#include "engine/Identifiers.h"
#include "engine/InputDevices.h"
#include "engine/InputGainTracker.h"
#include "engine/live/MeterChannel.h"

#include <algorithm>

namespace tonvista {

void Measurement::noteMeasuredDevice(const StartedEntry& entry)
{
    for (const ChannelInfo& member : entry.members)
        devices_->noteMeasured(member.id, entry.measured);
}

std::optional<sonacore::AudioInputDevice> Measurement::standIn(const ChannelInfo& info) const
{
    const auto measured = devices_->measured(info.id);
    if (!measured || info.deviceUID == measured->uid)
        return std::nullopt;
    return measured;
}

std::string Measurement::standInName(const sonacore::AudioInputDevice& device) const
{
    return gains_->deviceDisplayName(std::nullopt) + " (" + device.name + ")";
}

std::string Measurement::measuredInputName(const ChannelInfo& info) const
{
    const auto device = standIn(info);
    return device ? standInName(*device) : gains_->deviceDisplayName(info.deviceUID);
}

std::string Measurement::measuredInputDescription(const ChannelInfo& info) const
{
    return channels_->inputDescription(info, standIn(info));
}

bool Measurement::defaultInputMoved(const QUuid& id) const
{
    const auto info = channels_->channelInfo(id);
    const auto measured = devices_->measured(id);
    if (!info || info->deviceUID || !measured)
        return false;
    const auto now = gains_->defaultDevice();
    const auto& listed = gains_->availableDevices();
    const bool stillThere = std::any_of(
        listed.begin(), listed.end(), [&](const sonacore::AudioInputDevice& d) { return d.uid == measured->uid; });
    return now && now->uid != measured->uid && stillThere;
}

void Measurement::followDefaultInput()
{
    std::optional<std::string> notice;
    for (const ChannelInfo& info : isRunning_ ? channels_->activeChannelInfos() : std::vector<ChannelInfo>()) {
        const auto holder = holders_->meterChannels().find(info.id);
        const bool lost = holder == holders_->meterChannels().end() || !holder->second || holder->second->sourceLost();
        if (lost || !defaultInputMoved(info.id))
            continue;
        notice = "The default input is now \u201c" + gains_->defaultDevice()->name
            + "\u201d: it is measured from the next Start or \u201cRestart Now\u201d.";
        break;
    }
    status_.setDefaultInputNotice(std::move(notice));
}

void Measurement::tellFallBacks()
{
    // One line per device stood in for, naming its channels.
    std::vector<std::pair<std::string, std::string>> lines; // (device's UID, line)
    for (const ChannelInfo& info : isRunning_ ? channels_->activeChannelInfos() : std::vector<ChannelInfo>()) {
        const auto device = standIn(info);
        if (!device || !info.deviceUID || *info.deviceUID == systemOutputUID)
            continue;
        const auto line
            = std::find_if(lines.begin(), lines.end(), [&info](const auto& l) { return l.first == *info.deviceUID; });
        if (line != lines.end()) {
            line->second.insert(line->second.find(':'), ", " + info.name);
            continue;
        }
        lines.emplace_back(*info.deviceUID,
            info.name + ": the selected device isn\u2019t connected. Measuring " + standInName(*device)
                + " in its place.");
    }
    std::optional<std::string> notice;
    for (const auto& [uid, line] : lines)
        notice = notice ? *notice + "\n" + line : line;
    status_.setFallBackNotice(std::move(notice));
}

} // namespace tonvista
