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

namespace {

bool isListed(const InputGainTracker& gains, const std::string& uid)
{
    const auto& listed = gains.availableDevices();
    return std::any_of(
        listed.begin(), listed.end(), [&uid](const sonacore::AudioInputDevice& d) { return d.uid == uid; });
}

// One line per device, naming its channels ("Main Input, Stage: …"); `lineOf` gives a
// device's line after the names, or none to leave its channels out.
template <class Line>
std::optional<std::string> linesPerDevice(const std::vector<ChannelInfo>& infos, Line lineOf)
{
    std::vector<std::pair<std::string, std::string>> lines; // (device's UID, line)
    for (const ChannelInfo& info : infos) {
        const std::optional<std::string> text = info.deviceUID ? lineOf(info) : std::nullopt;
        if (!text)
            continue;
        const auto line
            = std::find_if(lines.begin(), lines.end(), [&info](const auto& l) { return l.first == *info.deviceUID; });
        if (line != lines.end())
            line->second.insert(line->second.find(':'), ", " + info.name);
        else
            lines.emplace_back(*info.deviceUID, info.name + ": " + *text);
    }
    std::optional<std::string> notice;
    for (const auto& [uid, line] : lines)
        notice = notice ? *notice + "\n" + line : line;
    return notice;
}

} // namespace

void Measurement::noteMeasuredDevice(const StartedEntry& entry)
{
    // A chosen device the default stood in for is named as it was listed when chosen.
    if (entry.chosen && entry.measured && entry.chosen->uid != entry.measured->uid)
        inputNames_.keep(*entry.chosen);
    for (const ChannelInfo& member : entry.members) {
        // Its calibration follows it (the registry reads what the device list keeps).
        devices_->noteMeasured(
            member.id, entry.measured ? std::optional(inputNames_.keep(*entry.measured)) : std::nullopt);
    }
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
    if (const auto device = standIn(info))
        return standInName(*device);
    if (const auto name = info.deviceUID ? inputNames_.find(*info.deviceUID) : std::nullopt)
        return *name;
    return gains_->deviceDisplayName(info.deviceUID);
}

std::string Measurement::measuredInputDescription(const ChannelInfo& info) const
{
    std::string description = channels_->inputDescription(info, devices_->measured(info.id));
    // The records say that the chosen device was missing, and which one.
    if (standIn(info) && info.deviceUID && *info.deviceUID != systemOutputUID) {
        const auto chosen = inputNames_.find(*info.deviceUID);
        description += " in place of " + (chosen ? "\u201c" + *chosen + "\u201d" : std::string("the selected device"))
            + ", which wasn\u2019t connected";
    }
    return description;
}

bool Measurement::restartMeasuresAnother(const QUuid& id) const
{
    const auto info = channels_->channelInfo(id);
    const auto measured = devices_->measured(id);
    if (!info || !measured)
        return false;
    if (info->deviceUID) {
        // The default stands in for the chosen device, and that device is there again.
        return *info->deviceUID != systemOutputUID && *info->deviceUID != measured->uid
            && isListed(*gains_, *info->deviceUID);
    }
    const auto now = gains_->defaultDevice();
    return now && now->uid != measured->uid && isListed(*gains_, measured->uid);
}

void Measurement::followDefaultInput()
{
    const auto measuring = [this](const ChannelInfo& info) {
        const auto holder = holders_->meterChannels().find(info.id);
        const bool lost = holder == holders_->meterChannels().end() || !holder->second || holder->second->sourceLost();
        return !lost && restartMeasuresAnother(info.id);
    };
    const std::vector<ChannelInfo> infos = isRunning_ ? channels_->activeChannelInfos() : std::vector<ChannelInfo>();
    // A chosen device back while the default stands in for it: one line per device.
    std::optional<std::string> notice
        = linesPerDevice(infos, [&](const ChannelInfo& info) -> std::optional<std::string> {
              if (!measuring(info))
                  return std::nullopt;
              const std::string name
                  = inputNames_.find(*info.deviceUID).value_or(gains_->deviceDisplayName(info.deviceUID));
              return "the selected device \u201c" + name
                  + "\u201d is connected again: it is measured from the next Start or \u201cRestart Now\u201d.";
          });
    // A default changed on purpose.
    const bool moved = std::any_of(
        infos.begin(), infos.end(), [&](const ChannelInfo& info) { return !info.deviceUID && measuring(info); });
    if (moved) {
        const std::string line = "The default input is now \u201c" + gains_->defaultDevice()->name
            + "\u201d: it is measured from the next Start or \u201cRestart Now\u201d.";
        notice = notice ? line + "\n" + *notice : line;
    }
    status_.setDefaultInputNotice(std::move(notice));
}

void Measurement::tellFallBacks()
{
    const std::vector<ChannelInfo> infos = isRunning_ ? channels_->activeChannelInfos() : std::vector<ChannelInfo>();
    status_.setFallBackNotice(linesPerDevice(infos, [this](const ChannelInfo& info) -> std::optional<std::string> {
        const auto device = standIn(info);
        if (!device || *info.deviceUID == systemOutputUID || restartMeasuresAnother(info.id))
            return std::nullopt;
        return "the selected device isn\u2019t connected. Measuring " + standInName(*device) + " in its place.";
    }));
}

} // namespace tonvista
