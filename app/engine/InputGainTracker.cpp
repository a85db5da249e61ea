/*
 * Keeps the gain and volume of the main input and the gains of the extra channels current, and
 * answers questions about devices from the list in InputDevices. Device changes and volume
 * notifications arrive as events and are re-read later from the event queue. Each re-read asks
 * gainDevice() which device counts for a channel, renews the listening where needed, and signals
 * only when a value differs. Revision and state are updated before the signals go out, so
 * receivers read the new values. The main input and the extra channels have separate paths, which
 * meet in setCurrentInputGain() and setInputGain().
 */
#include "engine/InputGainTracker.h"

#include "engine/EngineStatus.h"
#include "engine/Identifiers.h"
#include "engine/InputDevices.h"
#include "engine/devices/DeviceProvider.h"
#include "engine/settings/EngineSettings.h"

#include "sonacore/AudioIO/PulseInputEngine.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

namespace tonvista {

namespace {

// Substrings of a device name that mark a likely digital feed (matched lower-cased).
constexpr std::array<std::string_view, 4> digitalNameMarks{"dante", "loopback", "virtual", "monitor"};

std::string lowercased(std::string text)
{
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Both inputs of a stereo pair, for setting a gain and for listening. Reading a gain uses the left
// input alone.
std::vector<int> channelsOf(const ChannelConfig& config)
{
    if (config.isStereo)
        return {config.channelIndex, config.rightChannelIndex};
    return {config.channelIndex};
}

} // namespace

// InputDevices emits changed() before defaultInputChanged(), and followDevices() only queues the
// gain reading. Receivers of defaultInputChanged() therefore see the new list but still the gains
// read before it.
InputGainTracker::InputGainTracker(
    EngineSettings& settings, DeviceProvider& devices, InputDevices& inputs, EngineStatus& status)
    : settings_(settings), devices_(devices), inputs_(inputs), status_(status)
{
    connect(&inputs_, &InputDevices::changed, this, &InputGainTracker::followDevices);
    connect(&inputs_, &InputDevices::defaultInputChanged, this, &InputGainTracker::defaultInputChanged);
}

InputGainTracker::~InputGainTracker()
{
    // Listeners first: no volume notification may reach a half-destroyed tracker.
    systemOutputObservation_.reset();
    inputVolumeObservation_.reset();
    deviceGainObservations_.clear();
}

// ---- The device list

void InputGainTracker::refreshDevices()
{
    if (!listDevices())
        return; // the gain state stays as it was
    refreshInputVolume();
    refreshDeviceGains();
}

// Leaves the gains alone, so a caller that needs them current uses refreshDevices(). An unreadable
// list raises the alert and emits no changed().
bool InputGainTracker::listDevices()
{
    if (const auto error = inputs_.read()) {
        // The list stays as it was.
        status_.setErrorMessage(*error);
        return false;
    }
    emit changed();
    return true;
}

const std::vector<sonacore::AudioInputDevice>& InputGainTracker::availableDevices() const noexcept
{
    return inputs_.list();
}

// Passes the change on at once but gathers the gain reading. Three channels reported in a row give
// three changed() signals and one reading, queued by the first of them.
void InputGainTracker::followDevices()
{
    emit changed(); // the list the views read
    // What a channel measures is told channel by channel, and the server's changes come in
    // groups: the gains are read once, after the last of them.
    if (devicesFollowPending_)
        return;
    devicesFollowPending_ = true;
    QPointer<InputGainTracker> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            // Cleared before the work, so a change announced during the readings below queues
            // another pass instead of being dropped.
            self->devicesFollowPending_ = false;
            // Listening starts again: a device may be another one under the same number (a
            // restarted server), and the old server's listeners are gone.
            self->observedVolumeInputs_.reset();
            self->inputVolumeObservation_.reset();
            self->deviceGainObservations_.clear();
            self->refreshInputVolume();
            self->refreshDeviceGains();
        },
        Qt::QueuedConnection);
}

// Decides in two stages. While measuring, the device the capture opened wins over the settings: a
// channel set to "Default Input" that opened device A keeps A's gain after B becomes the default.
// Without a measured device the settings' UID decides. An empty id without `holds` means there is
// no gain to read, while `holds` tells the caller to keep the old one.
InputGainTracker::GainDevice InputGainTracker::gainDevice(
    const QUuid& id, const std::optional<std::string>& uid, bool standIn)
{
    if (inputs_.isMeasuring()) {
        // System Output is recorded as no device, so its channel falls through to the UID checks
        // below.
        if (const auto measured = inputs_.measured(id)) {
            // Looked up again by UID, because the number stored when the capture opened may be out
            // of date after a server restart.
            if (const auto now = inputs_.listed(measured->uid))
                return {now->id, false};
            return {std::nullopt, true}; // away: its gain stays as it was
        }
    }
    if (uid == systemOutputUID)
        return {};
    if (!uid)
        return {devices_.defaultInputDeviceID()};
    if (const auto device = inputs_.listed(*uid))
        return {device->id};
    // An unplugged device: the default input stands in where the caller says so.
    return {standIn ? devices_.defaultInputDeviceID() : std::nullopt};
}

// Gives a count even when the device is absent: with a default input of 4 inputs, an unplugged
// device counts 4, and with no default input it counts 1. Use presentChannelCount() where absence
// must be noticed.
int InputGainTracker::channelCount(const std::optional<std::string>& deviceUID)
{
    if (deviceUID == systemOutputUID)
        return 2;
    if (deviceUID) {
        for (const auto& device : inputs_.list()) {
            if (device.uid == *deviceUID)
                return device.channelCount;
        }
    }
    // No UID, or an unplugged device: as many inputs as the default input has.
    const auto defaultID = devices_.defaultInputDeviceID();
    if (!defaultID)
        return 1;
    // A default input that reports 0 inputs still counts as 1.
    return std::max(devices_.inputChannelCount(*defaultID), 1);
}

// Unlike channelCount(), a named device that is not listed gives none here, without a look at the
// default input.
std::optional<int> InputGainTracker::presentChannelCount(const std::optional<std::string>& deviceUID)
{
    if (deviceUID == systemOutputUID)
        return 2;
    if (deviceUID) {
        for (const auto& device : inputs_.list()) {
            if (device.uid == *deviceUID)
                return device.channelCount > 0 ? std::optional<int>(device.channelCount) : std::nullopt;
        }
        return std::nullopt;
    }
    const auto defaultID = devices_.defaultInputDeviceID();
    const int count = defaultID ? devices_.inputChannelCount(*defaultID) : 0;
    return count > 0 ? std::optional<int>(count) : std::nullopt;
}

// The name comes from the last reading of the list, so a device that has left it shows as
// unavailable even if it was known earlier.
std::string InputGainTracker::deviceDisplayName(const std::optional<std::string>& uid) const
{
    if (!uid)
        return "Default Input";
    if (*uid == systemOutputUID)
        return "System Output";
    for (const auto& device : inputs_.list()) {
        if (device.uid == *uid)
            return device.name;
    }
    return "Unavailable Device";
}

std::optional<sonacore::AudioInputDevice> InputGainTracker::defaultDevice() const
{
    const auto id = devices_.defaultInputDeviceID();
    if (!id)
        return std::nullopt;
    // The default's number is asked for now but the list is from its last reading, so a default
    // that appeared since then gives none.
    const auto device = std::find_if(inputs_.list().begin(), inputs_.list().end(),
        [&id](const sonacore::AudioInputDevice& d) { return d.id == *id; });
    if (device == inputs_.list().end())
        return std::nullopt;
    return *device;
}

// ---- Gains and volume

std::unique_ptr<VolumeObservation> InputGainTracker::observeVolume(
    std::uint32_t device, const std::vector<int>& channels, void (InputGainTracker::*reread)())
{
    // The handler re-reads through the event queue rather than from inside itself: the
    // re-read may replace this very observation, which must not be destroyed while its
    // handler runs.
    QPointer<InputGainTracker> self(this);
    // The tracker is checked twice, when the notification arrives and when the queued call runs,
    // because it can be destroyed between the two.
    return devices_.observeInputVolume(device, channels, [self, reread] {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, reread] {
                if (self)
                    (self.data()->*reread)();
            },
            Qt::QueuedConnection);
    });
}

// Channels with the same UID and index share one key and so one gain: input 1 of "usb" is "usb#1",
// input 0 of the default input is "#0".
std::string InputGainTracker::gainKey(const std::optional<std::string>& deviceUID, int channelIndex)
{
    return deviceUID.value_or(std::string()) + "#" + std::to_string(channelIndex);
}

// The transport decides first, then the name: "USB Loopback" is lower-cased to "usb loopback" and
// matches "loopback". A named device that is not listed is not taken for digital.
bool InputGainTracker::isLikelyDigitalSource(const std::optional<std::string>& uid)
{
    if (uid == systemOutputUID)
        return true;
    std::optional<std::uint32_t> id;
    std::string name;
    if (!uid) {
        id = devices_.defaultInputDeviceID(); // judged by its transport alone
        if (!id)
            return false;
    } else {
        const auto it = std::find_if(inputs_.list().begin(), inputs_.list().end(),
            [&uid](const sonacore::AudioInputDevice& d) { return d.uid == *uid; });
        if (it == inputs_.list().end())
            return false;
        id = it->id;
        name = lowercased(it->name);
    }
    // A monitor, null or virtual source of the sound server.
    if (devices_.transportType(*id) == sonacore::AudioTransport::virtualDevice)
        return true;
    // For the default input the name is still empty and matches no mark, so the result is false.
    return std::any_of(digitalNameMarks.begin(), digitalNameMarks.end(),
        [&name](std::string_view mark) { return name.find(mark) != std::string::npos; });
}

// Looks up what refreshDeviceGains() last stored and asks no device. The map is filled from the
// extra channels alone, so a config whose key none of them has gives none.
std::optional<sonacore::InputGainState> InputGainTracker::inputGain(const ChannelConfig& config) const
{
    // The right channel of a stereo pair is not looked up.
    const auto it = deviceGains_.find(gainKey(config.deviceUID, config.channelIndex));
    if (it == deviceGains_.end())
        return std::nullopt;
    return it->second;
}

void InputGainTracker::setInputGain(double dB, const ChannelConfig& config)
{
    const auto device = deviceID(config.deviceUID);
    if (!device)
        return;
    if (!devices_.setInputGainDB(dB, *device, channelsOf(config))) {
        status_.setErrorMessage("Couldn't set input gain \u2014 this device may not support it in software.");
        return;
    }
    // Reads the gain back, so the state holds what the device reports rather than the dB asked
    // for.
    refreshDeviceGains();
    // The main input may share that gain.
    if (config.deviceUID == settings_.selectedDeviceUID())
        refreshInputVolume();
}

std::vector<int> InputGainTracker::mainGainChannels() const
{
    if (settings_.mainInputIsStereo())
        return {settings_.selectedChannelIndex(), settings_.mainInputRightChannelIndex()};
    return {settings_.selectedChannelIndex()};
}

// The same choice refreshInputVolume() makes, the default input standing in for an absent one
// included, so a gain set on this device is the one read back.
std::optional<std::uint32_t> InputGainTracker::activeDeviceID()
{
    return gainDevice(UUID::main, settings_.selectedDeviceUID(), true).id;
}

bool InputGainTracker::setDeviceInputGainDB(double dB, std::uint32_t deviceID, const std::vector<int>& channels)
{
    return devices_.setInputGainDB(dB, deviceID, channels);
}

bool InputGainTracker::setDeviceInputVolumeScalar(
    float scalar, std::uint32_t deviceID, const std::vector<int>& channels)
{
    return devices_.setInputVolumeScalar(scalar, deviceID, channels);
}

// For writing only; reading goes through gainDevice(), which also knows the measured device.
std::optional<std::uint32_t> InputGainTracker::deviceID(const std::optional<std::string>& uid)
{
    if (!uid)
        return devices_.defaultInputDeviceID();
    if (*uid == systemOutputUID)
        return std::nullopt;
    for (const auto& device : inputs_.list()) {
        if (device.uid == *uid)
            return device.id;
    }
    return std::nullopt; // no fallback: a gain write must not reach another device
}

// Runs on request, after device changes and for each volume notification of the main input. It
// settles the listening first, then reads, so a change made between the two still brings a
// notification.
void InputGainTracker::refreshInputVolume()
{
    const GainDevice source = gainDevice(UUID::main, settings_.selectedDeviceUID(), true);
    // The measured device is away: volume, gain and listening stay untouched, and only System
    // Output's reading, which does not depend on it, is refreshed.
    if (source.holds) {
        refreshSystemOutputReading();
        return;
    }
    const auto device = source.id;
    const auto channels = mainGainChannels();

    if (!device) {
        observedVolumeInputs_.reset();
        inputVolumeObservation_.reset();
    } else {
        const ObservedVolumeInputs wanted{*device, channels};
        // An observation that fits is kept, since this also runs for its own notifications.
        // Switching the main input from mono {0} to stereo {0, 1} changes the wanted inputs and
        // replaces it.
        if (observedVolumeInputs_ != wanted || !inputVolumeObservation_) {
            observedVolumeInputs_ = wanted;
            inputVolumeObservation_ = observeVolume(*device, channels, &InputGainTracker::refreshInputVolume);
        }
    }

    if (device) {
        // Only the left input is read, although in stereo both are listened to.
        const auto scalar = devices_.inputVolumeScalar(*device, settings_.selectedChannelIndex());
        if (scalar != currentInputVolumeScalar_) {
            currentInputVolumeScalar_ = scalar;
            emit changed();
        }
        setCurrentInputGain(devices_.inputGainDB(*device, settings_.selectedChannelIndex()));
    } else {
        // Without a device the published values are cleared, so no earlier device's volume or gain
        // remains on show.
        if (currentInputVolumeScalar_) {
            currentInputVolumeScalar_.reset();
            emit changed();
        }
        setCurrentInputGain(std::nullopt);
    }
    refreshSystemOutputReading();
}

// The one place that changes currentInputGain_, so revision and signals keep step with it. An
// equal gain ends here, which keeps repeated readings quiet.
void InputGainTracker::setCurrentInputGain(const std::optional<sonacore::InputGainState>& gain)
{
    if (gain == currentInputGain_)
        return;
    currentInputGain_ = gain;
    ++revision_;
    emit changed();
    // The main input's calibration in effect takes the new gain.
    emit gainsChanged();
    // Extra channels on the same device may share the gain.
    if (!settings_.extraChannels().empty())
        refreshDeviceGains();
}

// Builds the gains and the observations anew from the extra channels and puts them in place of the
// old ones, so entries of removed channels drop out by themselves. It does not call
// refreshInputVolume(), which can lead here through setCurrentInputGain(); calling back would make
// a loop.
void InputGainTracker::refreshDeviceGains()
{
    std::map<std::string, sonacore::InputGainState> gains;
    std::map<std::uint32_t, std::set<int>> observed;
    for (const ChannelConfig& config : settings_.extraChannels()) {
        const std::string key = gainKey(config.deviceUID, config.channelIndex);
        const GainDevice source = gainDevice(config.id, config.deviceUID, false);
        if (source.holds) {
            // The last known gain is carried over, because the new map starts empty and the
            // channel would lose it otherwise. Nothing is listened to on its behalf meanwhile.
            if (const auto kept = deviceGains_.find(key); kept != deviceGains_.end())
                gains[key] = kept->second;
            continue; // the device it measures is away
        }
        const auto device = source.id;
        if (!device)
            continue; // System Output, or a device that disappeared
        // A device that reports no gain gets no entry, yet its inputs are still listened to below,
        // so a gain that appears with a later notification is picked up.
        if (auto gain = devices_.inputGainDB(*device, config.channelIndex))
            gains[key] = *gain;
        // Channels on one device share one observation: a mono channel on input 1 and a stereo one
        // on 0 and 1 together give {0, 1}.
        for (int channel : channelsOf(config))
            observed[*device].insert(channel);
    }

    std::map<std::uint32_t, DeviceGainObservation> observations;
    for (const auto& [device, channelSet] : observed) {
        std::vector<int> channels(channelSet.begin(), channelSet.end()); // ascending
        auto existing = deviceGainObservations_.find(device);
        // Both lists are in ascending order, so comparing them compares the sets of inputs.
        if (existing != deviceGainObservations_.end() && existing->second.channels == channels
            && existing->second.observation) {
            // Moved over rather than opened again, so listening to an unchanged device is not
            // interrupted.
            observations.emplace(device, std::move(existing->second));
            continue;
        }
        auto observation = observeVolume(device, channels, &InputGainTracker::refreshDeviceGains);
        observations.emplace(device, DeviceGainObservation{std::move(channels), std::move(observation)});
    }
    // Observations of devices no longer in use end here, and with them their listening.
    deviceGainObservations_ = std::move(observations);

    // Compared as a whole, so several gains changing in one pass raise the revision by one and
    // give one pair of signals.
    if (gains != deviceGains_) {
        deviceGains_ = std::move(gains);
        ++revision_;
        emit changed();
        emit gainsChanged();
    }
    refreshSystemOutputReading();
}

// System Output has no input gain; its reading is followed only while the main input or an extra
// channel is set to it. Each gain refresh ends here, which also starts or ends the listening after
// a change of the channels.
void InputGainTracker::refreshSystemOutputReading()
{
    const auto& extras = settings_.extraChannels();
    const bool inUse = settings_.selectedDeviceUID() == systemOutputUID
        || std::any_of(
            extras.begin(), extras.end(), [](const ChannelConfig& c) { return c.deviceUID == systemOutputUID; });
    std::optional<sonacore::SystemOutputReading> reading;
    if (inUse) {
        // Listening starts before the first reading, so a change in between is not missed. Later
        // calls keep the observation.
        if (!systemOutputObservation_) {
            QPointer<InputGainTracker> self(this);
            systemOutputObservation_ = devices_.observeSystemOutputReading([self] {
                if (self)
                    self->refreshSystemOutputReading();
            });
        }
        reading = devices_.systemOutputReading();
    } else {
        // `reading` stays empty here, so the comparison below also clears the value once no
        // channel uses System Output.
        systemOutputObservation_.reset();
    }
    if (reading != systemOutputReading_) {
        systemOutputReading_ = reading;
        emit changed();
    }
}

} // namespace tonvista
