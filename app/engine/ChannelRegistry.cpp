/*
 * Turns the stored settings of the main input and the extra channels, together with the devices'
 * input gains and the device each channel is measured on, into channel descriptions and analysis
 * setups, and carries edits of those settings back. The descriptions are rebuilt lazily: a reader
 * calls refreshInfos, which does nothing while the revisions it was built from still hold.
 * beginRunning records what a measurement reads; until endRunning, a channel whose settings have
 * moved to another source is still described by the recorded one. Edits copy the extra channel
 * list, change the copy and set it whole. Changes that touch live readings go on to the channel
 * holders.
 */
#include "engine/ChannelRegistry.h"
#include "engine/Identifiers.h"

#include "engine/ChannelDisplays.h"
#include "engine/ChannelHolders.h"
#include "engine/ChannelView.h"
#include "engine/InputDevices.h"
#include "engine/InputGainTracker.h"
#include "engine/live/MeterChannel.h"
#include "engine/pipeline/ChannelProcessor.h"
#include "engine/settings/CalibrationRepair.h"
#include "engine/settings/EngineSettings.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tonvista {

// lifetime_ owns a small cell holding this registry's address. The bindings handed out below keep
// weak references to that cell, so they can tell that the registry is gone: the cell dies with it.
ChannelRegistry::ChannelRegistry(EngineSettings& settings, InputGainTracker& gains, const InputDevices& devices,
    ChannelDisplays& displays, ChannelHolders& holders)
    : settings_(&settings)
    , gains_(gains)
    , devices_(devices)
    , displays_(displays)
    , holders_(holders)
    , lifetime_(std::make_shared<ChannelRegistry*>(this))
{
}

ChannelRegistry::~ChannelRegistry() = default;

// ---- Descriptions

// The main input as a channel: its settings are the engine settings of the main input, its
// calibration the stored one with its device's input gain (`digital`: measured as a digital
// source, uncalibrated).
static ChannelInfo mainInputInfo(
    const EngineSettings& settings, bool digital, const std::optional<sonacore::InputGainState>& gain)
{
    // A digital source gets neither the stored calibration nor the input gain. The flag is a
    // parameter and not read from the settings, because during a run refreshInfos may pass the one
    // the run began with.
    auto calibration = digital ? uncalibrated() : settings.calibration();
    if (!digital)
        calibration.inputGain = gain;
    return ChannelInfo{
        .id = UUID::main,
        .name = "Main Input",
        .deviceUID = settings.selectedDeviceUID(),
        .channelIndex = settings.selectedChannelIndex(),
        .rightChannelIndex
        = settings.mainInputIsStereo() ? std::optional<int>(settings.mainInputRightChannelIndex()) : std::nullopt,
        .color = settings.rtaColor(),
        .isEnabled = true,
        .ringOutEnabled = settings.ringOutEnabled(),
        .calibration = std::move(calibration),
        .measuresLoudness = settings.mainInputMeasuresLoudness(),
    };
}

// Describes an extra channel from its configuration alone. A digital channel, or one with no
// calibration stored, gets the uncalibrated profile. calibrationSetAside stays empty here;
// followCalibrationDevice fills it in later, once the device is settled.
ChannelInfo ChannelRegistry::info(
    const ChannelConfig& config, const std::optional<sonacore::InputGainState>& gain) const
{
    auto calibration = config.isDigital || !config.calibration ? uncalibrated() : *config.calibration;
    calibration.inputGain = gain;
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

// Replaces the calibration by the part that applies to the device in use and notes what was left
// out. A profile with neither a reference nor a microphone calibration file has nothing to set
// aside, so it passes unchanged, as does one for which setAsideDeviceUID names no device.
void ChannelRegistry::followCalibrationDevice(ChannelInfo& info) const
{
    // This is a reference into info itself, not a copy: the assignment to info.calibration at the
    // end changes what it refers to. The names for calibrationSetAside must therefore be taken
    // from it before that assignment.
    const sonacore::CalibrationProfile& stored = info.calibration;
    if (!stored.reference && !stored.micCalFile)
        return;
    const auto measured = devices_.measured(info.id);
    const CalibrationDevices devices{info.deviceUID, measured ? std::optional(measured->uid) : std::nullopt};
    const std::optional<std::string> owner = setAsideDeviceUID(stored, devices);
    if (!owner)
        return;
    info.calibrationSetAside = CalibrationSetAside{
        recordedDeviceName(stored, owner).value_or(gains_.deviceDisplayName(owner)),
        measured ? measured->name : gains_.deviceDisplayName(devices.measured()),
    };
    info.calibration = calibrationInEffect(stored, devices);
}

// Pairs the device the description names with the one the channel is measured on. Either may be
// empty: the first for the default input or an unknown identifier, the second when no measured
// device is reported.
CalibrationDevices ChannelRegistry::calibrationDevices(const QUuid& id) const
{
    const ChannelInfo* info = findChannelInfo(id);
    const auto measured = devices_.measured(id);
    return CalibrationDevices{
        info ? info->deviceUID : std::nullopt, measured ? std::optional(measured->uid) : std::nullopt};
}

// Picks the device a new calibration belongs to, in falling order: the one being measured, the one
// the channel's description names, the default input. The result is empty only when none of the
// three exists. The second part of the pair, the name, can be missing on its own.
std::optional<std::pair<std::string, std::optional<std::string>>> ChannelRegistry::deviceToCalibrate(
    const QUuid& id) const
{
    using Named = std::pair<std::string, std::optional<std::string>>;
    if (const auto measured = devices_.measured(id))
        return Named{measured->uid, measured->name};
    const ChannelInfo* info = findChannelInfo(id);
    if (info && info->deviceUID) {
        const auto& listed = gains_.availableDevices();
        // A named device that is not in the current list is still returned, but without a name.
        // System Output counts as known without being looked for in the list.
        const bool known = *info->deviceUID == systemOutputUID
            || std::any_of(listed.begin(), listed.end(),
                [&info](const sonacore::AudioInputDevice& d) { return d.uid == *info->deviceUID; });
        return Named{*info->deviceUID, known ? std::optional(gains_.deviceDisplayName(info->deviceUID)) : std::nullopt};
    }
    if (const auto device = gains_.defaultDevice())
        return Named{device->uid, device->name};
    return std::nullopt;
}

// Rebuilds infos_, activeInfos_ and analysisSetups_ together, so the three agree with one another.
// It is const because readers trigger it. References and pointers handed out earlier into these
// lists do not survive a rebuild.
void ChannelRegistry::refreshInfos() const
{
    // The running measurement has no revision in this key. Whatever changes running_ must reset
    // infosRevision_ itself, or readers keep getting the old descriptions.
    const std::tuple revision{settings_->revision(), gains_.revision(), devices_.revision()};
    if (infosRevision_ == revision)
        return;
    // Stored before the work starts, so a call that came back here during the rebuild would return
    // at once instead of recursing, though it would see lists that are only partly filled.
    infosRevision_ = revision;
    // An extra channel whose identifier repeats an earlier one's (or the main input's) is
    // skipped: two channels must never share a holder or take over the main channel.
    // A running channel whose settings name another source is described as what it reads.
    const auto readsRunSource = [](ChannelInfo& info, const RunningChannel& run) {
        info.deviceUID = run.source.deviceUID;
        info.channelIndex = run.source.channelIndex;
        info.rightChannelIndex = run.source.rightChannelIndex;
    };
    infos_.clear();
    // Entry 0 is the main input and entry i + 1 is extra channel i. configuredChannels leaves out
    // neither disabled nor repeated channels, and the index used in the loop below depends on
    // that.
    const std::vector<ConfiguredChannel> configured = configuredChannels();
    if (const RunningChannel* run = pendingRun(UUID::main, configured.front().reads.source)) {
        infos_.push_back(mainInputInfo(*settings_, run->isDigital, run->inputGain));
        readsRunSource(infos_.back(), *run);
    } else {
        infos_.push_back(mainInputInfo(*settings_, settings_->mainInputIsDigital(), gains_.currentInputGain()));
    }
    std::set<QUuid> seen{UUID::main};
    for (std::size_t i = 0; i < settings_->extraChannels().size(); ++i) {
        const ChannelConfig& config = settings_->extraChannels()[i];
        if (!seen.insert(config.id).second)
            continue;
        if (const RunningChannel* run = pendingRun(config.id, configured[i + 1].reads.source)) {
            // The copy takes the run's digital flag, so that info() decides between the stored and
            // the uncalibrated profile by how the channel is being measured, not by how the
            // settings would have it measured next.
            ChannelConfig measured = config;
            measured.isDigital = run->isDigital;
            infos_.push_back(info(measured, run->inputGain));
            readsRunSource(infos_.back(), *run);
        } else {
            infos_.push_back(info(config, gains_.inputGain(config)));
        }
    }
    // Has to come after the run's source has been written into the descriptions, since it compares
    // the calibration with info.deviceUID, and before the copy into activeInfos_, which should
    // carry the calibration in effect.
    for (ChannelInfo& info : infos_)
        followCalibrationDevice(info);
    // Disabled channels drop out here. The main input is described as enabled in every case, so
    // activeInfos_ holds at least that one entry.
    activeInfos_ = infos_;
    std::erase_if(activeInfos_, [](const ChannelInfo& info) { return !info.isEnabled; });

    // Built in a local list because the loop still searches the previous analysisSetups_ for
    // profiles to reuse. A channel whose calibration compares equal keeps the same shared object
    // across rebuilds; otherwise a new one is made, and whoever holds the old one keeps it intact.
    std::vector<ChannelAnalysisSetup> setups;
    setups.reserve(activeInfos_.size());
    for (const ChannelInfo& info : activeInfos_) {
        const ChannelDisplaySettings shown = displays_.display(info.id);
        ChannelAnalysisSetup setup{info.id, nullptr, info.ringOutEnabled, shown.octaveFraction, shown.octaveNormalized,
            shown.ringOutSensitivity};
        // The profile the channel had, while it is the same.
        const auto before = std::find_if(analysisSetups_.begin(), analysisSetups_.end(),
            [&info](const ChannelAnalysisSetup& s) { return s.id == info.id; });
        if (before != analysisSetups_.end() && before->calibration && *before->calibration == info.calibration)
            setup.calibration = before->calibration;
        else
            setup.calibration = std::make_shared<const sonacore::CalibrationProfile>(info.calibration);
        setups.push_back(std::move(setup));
    }
    analysisSetups_ = std::move(setups);
}

// The reference stays valid, but its contents are replaced by the next rebuild. Copy the list to
// keep it across a change of settings, gains or devices.
const std::vector<ChannelAnalysisSetup>& ChannelRegistry::analysisSetups() const
{
    refreshInfos();
    return analysisSetups_;
}

// refreshInfos puts the main input first, so front() is the main input and the list is not empty.
const ChannelInfo& ChannelRegistry::mainChannelInfo() const
{
    refreshInfos();
    return infos_.front();
}

// Finds disabled channels too. The pointer leads into infos_ and is good only until the next
// rebuild, so use it before changing any setting; null means that no channel has this identifier.
const ChannelInfo* ChannelRegistry::findChannelInfo(const QUuid& id) const
{
    refreshInfos();
    const auto it
        = std::find_if(infos_.begin(), infos_.end(), [&id](const ChannelInfo& info) { return info.id == id; });
    return it != infos_.end() ? &*it : nullptr;
}

// Returns a copy, which unlike the pointer from findChannelInfo outlives later rebuilds.
std::optional<ChannelInfo> ChannelRegistry::channelInfo(const QUuid& id) const
{
    const ChannelInfo* info = findChannelInfo(id);
    return info ? std::optional<ChannelInfo>(*info) : std::nullopt;
}

const std::vector<ChannelInfo>& ChannelRegistry::channelInfos() const
{
    refreshInfos();
    return infos_;
}

const std::vector<ChannelInfo>& ChannelRegistry::activeChannelInfos() const
{
    refreshInfos();
    return activeInfos_;
}

QUuid ChannelRegistry::resolvedChannelID(const QUuid& id) const
{
    // The namespace is needed: unqualified, the name would find this member function, which hides
    // the free function of the same name.
    return tonvista::resolvedChannelID(settings_->extraChannels(), id);
}

// An extra channel that is disabled or no longer exists gives the main input, so a stored
// selection may go on naming it and takes effect again once the channel is enabled.
QUuid ChannelRegistry::shownChannelID(const QUuid& id) const
{
    const auto& extras = settings_->extraChannels();
    const bool enabled = std::any_of(
        extras.begin(), extras.end(), [&id](const ChannelConfig& c) { return c.id == id && c.isEnabled; });
    return enabled ? id : UUID::main;
}

// ---- What a running measurement reads

std::vector<ChannelRegistry::ConfiguredChannel> ChannelRegistry::configuredChannels() const
{
    // Lists what the settings ask for, whatever a running measurement reads: the main input first,
    // then the extra channels in stored order. Searches that stop at the first match therefore
    // settle a repeated identifier in favour of the earlier channel.
    std::vector<ConfiguredChannel> channels;
    const EngineSettings& s = *settings_;
    channels.push_back({UUID::main, true,
        {{s.selectedDeviceUID(), s.selectedChannelIndex(),
             s.mainInputIsStereo() ? std::optional<int>(s.mainInputRightChannelIndex()) : std::nullopt},
            s.mainInputIsDigital(), gains_.currentInputGain()}});
    for (const ChannelConfig& config : s.extraChannels()) {
        channels.push_back({config.id, config.isEnabled,
            {{config.deviceUID, config.channelIndex,
                 config.isStereo ? std::optional<int>(config.rightChannelIndex) : std::nullopt},
                config.isDigital, gains_.inputGain(config)}});
    }
    return channels;
}

// Gives the run's record of a channel only while the settings name a different source than the run
// reads. Example: started on input 0 and since set to input 2 gives the record with input 0; set
// back to input 0 gives null. Null also means that nothing is running or the channel is not part
// of the run. The pointer leads into running_, so beginRunning and endRunning invalidate it.
const ChannelRegistry::RunningChannel* ChannelRegistry::pendingRun(const QUuid& id, const InputSource& configured) const
{
    if (!running_)
        return nullptr;
    const auto it = running_->find(id);
    return it != running_->end() && it->second.source != configured ? &it->second : nullptr;
}

// Records what each started channel reads. This replaces any earlier record as a whole, so
// channels that were not started this time are no longer part of the run.
void ChannelRegistry::beginRunning(const std::vector<ChannelInfo>& started)
{
    const std::vector<ConfiguredChannel> configured = configuredChannels();
    std::map<QUuid, RunningChannel> running;
    for (const ChannelInfo& info : started) {
        const auto it = std::find_if(
            configured.begin(), configured.end(), [&info](const ConfiguredChannel& c) { return c.id == info.id; });
        // The digital flag and gain come from the settings, the source from the description that
        // was actually started. A started channel the settings no longer list gets default values
        // for the first two.
        RunningChannel run = it != configured.end() ? it->reads : RunningChannel{};
        run.source = {info.deviceUID, info.channelIndex, info.rightChannelIndex};
        running.emplace(info.id, std::move(run));
    }
    running_ = std::move(running);
    // running_ is not part of the revision key, so the cached descriptions have to be dropped by
    // hand.
    infosRevision_.reset();
}

// From here on the descriptions follow the settings again, including source changes that were held
// back during the run.
void ChannelRegistry::endRunning()
{
    running_.reset();
    infosRevision_.reset();
}

// Carries a changed digital flag or input gain into the run's record, for channels still set to
// the source they read. A channel already moved elsewhere is passed over: its new flag and gain
// belong to the new source, while the record must go on describing the old one.
void ChannelRegistry::followRunningChannels()
{
    if (!running_)
        return;
    for (const ConfiguredChannel& c : configuredChannels()) {
        const auto it = running_->find(c.id);
        if (it == running_->end() || it->second.source != c.reads.source)
            continue;
        // Compared first, so the cached descriptions are dropped only when something really
        // changed.
        if (it->second.isDigital != c.reads.isDigital || it->second.inputGain != c.reads.inputGain) {
            it->second = c.reads;
            infosRevision_.reset();
        }
    }
}

// Tells whether the enabled channels and their sources differ from those of the run. Adding,
// removing, enabling or disabling a channel counts as well as moving one. The digital flag and the
// input gain do not count.
bool ChannelRegistry::sourcesDifferFromRunning() const
{
    if (!running_)
        return false;
    std::map<QUuid, InputSource> enabled;
    for (const ConfiguredChannel& c : configuredChannels()) {
        if (c.isEnabled)
            enabled.emplace(c.id, c.reads.source); // a repeated identifier: its first channel
    }
    // Both maps are ordered by identifier, so equal sets line up entry by entry. Passing both end
    // iterators makes a different number of channels compare as unequal.
    return !std::equal(enabled.begin(), enabled.end(), running_->begin(), running_->end(),
        [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second.source; });
}

// Three answers: empty when nothing runs or the channel is not in the run, true when it is enabled
// and still set to the source being read, false when it was moved, disabled or removed since the
// start.
std::optional<bool> ChannelRegistry::readsRunSource(const QUuid& id) const
{
    if (!running_)
        return std::nullopt;
    const auto run = running_->find(id);
    if (run == running_->end())
        return std::nullopt;
    for (const ConfiguredChannel& c : configuredChannels()) {
        if (c.id == id)
            return c.isEnabled && c.reads.source == run->second.source; // a repeated identifier: its first
    }
    return false; // removed
}

// True only for a channel that is in the current run, is enabled and has been set to another
// source. A channel added or enabled since the start gives false, because there is no earlier
// source to compare with.
bool ChannelRegistry::measuresNewSourceAfterRestart(const QUuid& id) const
{
    if (!running_)
        return false;
    for (const ConfiguredChannel& c : configuredChannels()) {
        if (c.id == id)
            return c.isEnabled && pendingRun(id, c.reads.source) != nullptr; // a repeated identifier: its first
    }
    return false;
}

// Reads the settings directly, since a description may name the run's device instead. An empty
// result stands for the default input as well as for an identifier that names no channel.
std::optional<std::string> ChannelRegistry::configuredDeviceUID(const QUuid& id) const
{
    if (id == UUID::main)
        return settings_->selectedDeviceUID();
    const auto& extras = settings_->extraChannels();
    const auto it = std::find_if(extras.begin(), extras.end(), [&id](const ChannelConfig& c) { return c.id == id; });
    return it != extras.end() ? it->deviceUID : std::nullopt;
}

// Only the device has to match, not the input numbers: a channel moved to another input of the
// same device still gets the flag it is running with.
std::optional<bool> ChannelRegistry::runningDigitalFlag(
    const QUuid& id, const std::optional<std::string>& deviceUID) const
{
    if (!running_)
        return std::nullopt;
    const auto it = running_->find(id);
    if (it == running_->end() || it->second.source.deviceUID != deviceUID)
        return std::nullopt;
    return it->second.isDigital;
}

// Adds an extra channel on the main input's selected device, on the lowest input that no active
// channel of that device uses. With four inputs and a main input reading 0 and 1 in stereo, the
// new channel gets input 2, with 3 stored as its right input.
void ChannelRegistry::addChannel()
{
    const auto uid = settings_->selectedDeviceUID();
    const int count = gains_.channelCount(uid);

    std::set<int> inUse;
    // Goes by the descriptions, so during a run a channel counts with the inputs it is reading,
    // and disabled channels do not reserve theirs.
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
    const bool digital = gains_.isLikelyDigitalSource(uid);
    const std::size_t existing = settings_->extraChannels().size();

    ChannelConfig config;
    config.id = QUuid::createUuid();
    // The main input counts as channel 1; names need not be unique.
    config.name = "Channel " + std::to_string(existing + 2);
    config.deviceUID = uid;
    config.channelIndex = index;
    // The colours repeat once there are more extra channels than palette entries.
    config.color = ChannelConfig::palette[existing % ChannelConfig::palette.size()];
    config.isEnabled = true;
    config.isDigital = digital;
    config.calibration.reset();
    config.spectrogramRanges = SpectrogramRanges();
    config.ringOutEnabled = !digital;
    config.isStereo = false;
    // Stored although the channel starts in mono, so that switching to stereo has an input ready.
    // It is held to the device's last input: with one input, or a count of 0, this gives 0.
    config.rightChannelIndex = std::min(index + 1, std::max(count, 1) - 1);
    if (uid == systemOutputUID) {
        // System Output is always read as its stereo pair, as choosing it makes a channel.
        config.channelIndex = 0;
        config.rightChannelIndex = 1;
        config.isStereo = true;
    }
    config.measuresLoudness = false;
    // Its own copy of the main input's current display settings: it does not follow them.
    config.display = displays_.display(UUID::main);

    // The list is edited as a copy and set in one go, so the settings see a single change with the
    // new channel complete.
    auto channels = settings_->extraChannels();
    channels.push_back(std::move(config));
    settings_->extraChannels.set(std::move(channels));
}

// Every entry with this identifier goes. An identifier that names no channel still sets the list
// again, unchanged, and resets its window layout.
void ChannelRegistry::removeChannel(const QUuid& id)
{
    auto channels = settings_->extraChannels();
    std::erase_if(channels, [&id](const ChannelConfig& c) { return c.id == id; });
    settings_->extraChannels.set(std::move(channels));
    // The holder stays in meterChannels, and selections naming the channel stay stored:
    // readers fall back to the main input.
    displays_.resetWindowLayout(id);
}

void ChannelRegistry::setChannelDevice(const QUuid& id, const std::optional<std::string>& uid)
{
    // Back on the device it reads while measuring: measured as it is measured there.
    const bool digital = runningDigitalFlag(id, uid).value_or(gains_.isLikelyDigitalSource(uid));
    const int count = gains_.channelCount(uid);
    auto channels = settings_->extraChannels();
    const auto it
        = std::find_if(channels.begin(), channels.end(), [&id](const ChannelConfig& c) { return c.id == id; });
    if (it == channels.end())
        return;
    ChannelConfig& config = *it;
    config.deviceUID = uid;
    // An input number the new device also has is kept; one beyond its last input goes back to the
    // first.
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
        // A right input the new device lacks turns the channel to mono. Example: inputs 2 and 3 in
        // stereo, moved to a device with two inputs, become input 0 in mono, with 1 stored as the
        // right input.
        if (config.rightChannelIndex >= count) {
            config.isStereo = false;
            config.rightChannelIndex = right;
        }
    }
    settings_->extraChannels.set(std::move(channels));
}

void ChannelRegistry::setChannelColor(const sonacore::RGBAColor& color, const QUuid& id)
{
    if (id == UUID::main)
        settings_->rtaColor.set(color);
    else
        updateExtraChannel(id, [&color](ChannelConfig& c) { c.color = color; });
}

std::string ChannelRegistry::inputDescription(const ChannelInfo& info)
{
    return inputDescription(info, std::nullopt);
}

// Builds a name with details in brackets. Default input measured on a two-input "USB Mic", inputs
// 0 and 1: "Default Input (USB Mic, inputs 1+2, stereo)". The same device chosen by name, input 1
// only: "USB Mic (channel 2)". Inputs are stored from 0 and shown from 1.
std::string ChannelRegistry::inputDescription(
    const ChannelInfo& info, const std::optional<sonacore::AudioInputDevice>& measured)
{
    // A device other than the one named: the default input, named by the device it opened;
    // the device named, by the name it was measured under.
    const bool standIn = measured && info.deviceUID != measured->uid;
    const bool named = measured && !standIn && info.deviceUID;
    const std::string name = standIn ? gains_.deviceDisplayName(std::nullopt)
        : named                      ? measured->name
                                     : gains_.deviceDisplayName(info.deviceUID);
    // When a measured device is given, its own channel count is used, so the text describes the
    // device that was read. With fewer than two channels there is nothing to tell apart and the
    // input is not mentioned.
    const int channels = measured && (standIn || named) ? measured->channelCount : gains_.channelCount(info.deviceUID);
    const bool systemOutput = info.deviceUID == systemOutputUID;
    std::string inputs;
    if (channels < 2)
        inputs.clear();
    else if (info.rightChannelIndex && systemOutput)
        inputs = "stereo";
    else if (info.rightChannelIndex)
        inputs = "inputs " + std::to_string(info.channelIndex + 1) + "+" + std::to_string(*info.rightChannelIndex + 1)
            + ", stereo";
    else if (systemOutput)
        inputs = info.channelIndex == 0 ? "left" : "right";
    else
        inputs = "channel " + std::to_string(info.channelIndex + 1);
    std::string details = standIn ? measured->name : std::string();
    if (!inputs.empty())
        details += (details.empty() ? "" : ", ") + inputs;
    return details.empty() ? name : name + " (" + details + ")";
}

void ChannelRegistry::setMeasuresLoudness(bool on, const QUuid& id)
{
    if (id == UUID::main)
        settings_->mainInputMeasuresLoudness.set(on);
    else
        updateExtraChannel(id, [on](ChannelConfig& c) { c.measuresLoudness = on; });
}

void ChannelRegistry::setRingOutEnabled(bool on, const QUuid& id)
{
    if (id == UUID::main) {
        settings_->ringOutEnabled.set(on);
        return;
    }
    // Stops at an identifier that names no extra channel. Going on would create a holder for it,
    // since meterChannel makes one for any identifier.
    if (!updateExtraChannel(id, [on](ChannelConfig& c) { c.ringOutEnabled = on; }))
        return;
    // Alerts already showing would otherwise stay in the holder after detection is switched off.
    if (!on) {
        if (auto channel = holders_.meterChannel(id))
            holders_.clearRingAlerts(*channel);
    }
}

// Both functions look the channel up by identifier at each call, so the binding follows later
// changes and reads false once the channel is removed. After the registry is gone it reads false
// and ignores writes. Locking keeps only the address cell alive, not the registry, so the binding
// must be used on the thread that destroys the registry.
ChannelRegistry::BoolBinding ChannelRegistry::measuresLoudnessBinding(const QUuid& id)
{
    std::weak_ptr<ChannelRegistry*> weak = lifetime_;
    return {[weak, id] {
                const auto self = weak.lock();
                if (!self)
                    return false;
                const auto info = (*self)->channelInfo(id);
                return info && info->measuresLoudness;
            },
        [weak, id](bool value) {
            if (const auto self = weak.lock())
                (*self)->setMeasuresLoudness(value, id);
        }};
}

// Works like measuresLoudnessBinding, with the same limits on lifetime and thread. Writing goes
// through setRingOutEnabled, so switching an extra channel off here also clears its alerts.
ChannelRegistry::BoolBinding ChannelRegistry::ringOutBinding(const QUuid& id)
{
    std::weak_ptr<ChannelRegistry*> weak = lifetime_;
    return {[weak, id] {
                const auto self = weak.lock();
                if (!self)
                    return false;
                const auto info = (*self)->channelInfo(id);
                return info && info->ringOutEnabled;
            },
        [weak, id](bool value) {
            if (const auto self = weak.lock())
                (*self)->setRingOutEnabled(value, id);
        }};
}

// Answers from the settings, not from the run. System Output counts as digital whatever the stored
// flag says; an unknown identifier does not.
bool ChannelRegistry::isDigitalSource(const QUuid& id) const
{
    if (id == UUID::main)
        return settings_->mainInputIsDigital() || settings_->selectedDeviceUID() == systemOutputUID;
    const auto it = std::find_if(settings_->extraChannels().begin(), settings_->extraChannels().end(),
        [&id](const ChannelConfig& c) { return c.id == id; });
    if (it == settings_->extraChannels().end())
        return false;
    return it->isDigital || it->deviceUID == systemOutputUID;
}

void ChannelRegistry::setDigitalSource(bool digital, const QUuid& id)
{
    if (id == UUID::main)
        settings_->mainInputIsDigital.set(digital);
    else
        updateExtraChannel(id, [digital](ChannelConfig& c) { c.isDigital = digital; });
}

// ---- What the channels measure, applied to their holders

void ChannelRegistry::loudnessChannelsChanged(const std::vector<QUuid>& switched)
{
    // Looks holders up in the existing map instead of asking for them by identifier, which would
    // create one for each channel that has not been used yet.
    const auto& holders = holders_.meterChannels();
    for (const ChannelInfo& info : channelInfos()) {
        const auto it = holders.find(info.id);
        if (it == holders.end())
            continue;
        // A channel keeps its loudness meter, and with it the session's loudness figures
        // and history, when its readout leaves LUFS (measuring, paused or after Stop): back
        // in LUFS it shows the whole session again. The next run's processors measure as
        // their channels ask.
        if (const auto& processor = it->second->processor(); processor && info.measuresLoudness)
            processor->setMeasuresLoudness(true);
    }
    for (const QUuid& id : switched) {
        // The holder itself is passed, not the identifier: the overload taking an identifier falls
        // back to the main input when it names no channel, and would then wipe the main input's
        // readings.
        if (const auto it = holders.find(id); it != holders.end() && it->second)
            holders_.resetMinMax(*it->second);
    }
}

// Covers disabled channels too, as channelInfos lists them. Channels without a holder have no
// readings to reset and are passed over.
void ChannelRegistry::resetMinMaxOfLoudnessChannels()
{
    const auto& holders = holders_.meterChannels();
    for (const ChannelInfo& info : channelInfos()) {
        if (!info.measuresLoudness)
            continue;
        if (const auto it = holders.find(info.id); it != holders.end() && it->second)
            holders_.resetMinMax(*it->second);
    }
}

// Applies an edit to the first extra channel with this identifier and sets the whole list again.
// For any other identifier, the main input's included, it returns false without calling edit or
// touching the settings, so callers handle the main input themselves.
bool ChannelRegistry::updateExtraChannel(const QUuid& id, const std::function<void(ChannelConfig&)>& edit)
{
    auto channels = settings_->extraChannels();
    const auto it
        = std::find_if(channels.begin(), channels.end(), [&id](const ChannelConfig& c) { return c.id == id; });
    if (it == channels.end())
        return false;
    edit(*it);
    settings_->extraChannels.set(std::move(channels)); // stores the list and applies the change
    return true;
}

// ---- Spectrogram ranges and the level history's channel

namespace {

// The smallest distance between a spectrogram range's floor and ceiling, dB.
constexpr double minimumRangeSpanDB = 3.0;

} // namespace

QUuid ChannelRegistry::levelHistoryChannelID() const
{
    // Without a channel of its own, the level history follows the SPL meter's. Either choice may
    // name a disabled or removed channel, which shownChannelID turns into the main input.
    const QUuid id
        = settings_->levelHistoryChannelID() ? *settings_->levelHistoryChannelID() : settings_->splMeterChannelID();
    return shownChannelID(id);
}

// The floor gives way and the ceiling stays put. With the ceiling at -20 dB, a floor of -90 is
// taken as it is, while -10 is held at -23.
void ChannelRegistry::setSpectrogramFloorDB(double floorDB, const QUuid& id)
{
    editSpectrogramRange(id, [floorDB](SpectrogramRange& range) {
        const double highest = range.ceilingDB - minimumRangeSpanDB;
        // A value that is no finite number (NaN from a cleared field, an infinity) puts the
        // floor 3 dB below the ceiling, so the range stays usable and storable.
        range.floorDB = std::isfinite(floorDB) ? std::min(floorDB, highest) : highest;
    });
}

// The mirror image: here the floor stays put. With the floor at -90 dB, a ceiling of -95 becomes
// -87.
void ChannelRegistry::setSpectrogramCeilingDB(double ceilingDB, const QUuid& id)
{
    editSpectrogramRange(id, [ceilingDB](SpectrogramRange& range) {
        const double lowest = range.floorDB + minimumRangeSpanDB;
        // Likewise a value that is no finite number puts the ceiling 3 dB above the floor.
        range.ceilingDB = std::isfinite(ceilingDB) ? std::max(ceilingDB, lowest) : lowest;
    });
}

// Each channel keeps two ranges, one for the SPL scale and one for dBFS. The edit goes to the one
// matching the scale the channel is shown in now; the other keeps its values.
void ChannelRegistry::editSpectrogramRange(const QUuid& id, const std::function<void(SpectrogramRange&)>& edit)
{
    const bool spl = ChannelView(*settings_, *this, displays_, holders_, id).rtaScale() == RTAScale::spl;
    if (id == UUID::main) {
        SpectrogramRanges ranges = settings_->spectrogramRanges();
        edit(spl ? ranges.spl : ranges.dbfs);
        settings_->spectrogramRanges.set(ranges); // assigned, then stored under "spectrogramRanges"
        return;
    }
    auto channels = settings_->extraChannels();
    const auto it
        = std::find_if(channels.begin(), channels.end(), [&id](const ChannelConfig& c) { return c.id == id; });
    if (it == channels.end())
        return; // names no channel: nothing changes
    edit(spl ? it->spectrogramRanges.spl : it->spectrogramRanges.dbfs);
    settings_->extraChannels.set(std::move(channels)); // stores the list and reacts to the change
}

} // namespace tonvista
