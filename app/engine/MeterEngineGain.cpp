// Input gain and volume tracking. The engine reads the input gain of every device channel
// in use, listens for volume changes on those channels and puts the current gain into the
// channels' calibration profiles, which compensate a gain change made after calibrating.
// It also decides which channels are digital feeds and guesses that for new devices.
//
// The main input is tracked through currentInputGain / inputVolumeObservation, the extra
// channels through deviceGains / deviceGainObservations. Main thread only.

#include "engine/MeterEngine.h"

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
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<int> channelsOf(const ChannelConfig& config)
{
    if (config.isStereo)
        return {config.channelIndex, config.rightChannelIndex};
    return {config.channelIndex};
}

} // namespace

std::string MeterEngine::gainKey(const std::optional<std::string>& deviceUID, int channelIndex)
{
    return deviceUID.value_or(std::string()) + "#" + std::to_string(channelIndex);
}

bool MeterEngine::isDigitalSource(const QUuid& id) const
{
    if (id == UUID::main)
        return mainInputIsDigital_ || selectedDeviceUID_ == systemOutputUID;
    const auto it = std::find_if(extraChannels_.begin(), extraChannels_.end(),
                                 [&id](const ChannelConfig& c) { return c.id == id; });
    if (it == extraChannels_.end())
        return false;
    return it->isDigital || it->deviceUID == systemOutputUID;
}

void MeterEngine::setDigitalSource(bool digital, const QUuid& id)
{
    if (id == UUID::main) {
        setMainInputIsDigital(digital);
        return;
    }
    auto channels = extraChannels_;
    const auto it = std::find_if(channels.begin(), channels.end(), [&id](const ChannelConfig& c) { return c.id == id; });
    if (it == channels.end())
        return;
    it->isDigital = digital;
    setExtraChannels(std::move(channels));
}

bool MeterEngine::isLikelyDigitalSource(const std::optional<std::string>& uid)
{
    if (uid == systemOutputUID)
        return true;
    std::optional<std::uint32_t> id;
    std::string name;
    if (!uid) {
        id = devices_->defaultInputDeviceID(); // judged by its transport alone
        if (!id)
            return false;
    } else {
        const auto it = std::find_if(availableDevices_.begin(), availableDevices_.end(),
                                     [&uid](const sonacore::AudioInputDevice& d) { return d.uid == *uid; });
        if (it == availableDevices_.end())
            return false;
        id = it->id;
        name = lowercased(it->name);
    }
    // A monitor, null or virtual source of the sound server.
    if (devices_->transportType(*id) == sonacore::AudioTransport::virtualDevice)
        return true;
    return std::any_of(digitalNameMarks.begin(), digitalNameMarks.end(),
                       [&name](std::string_view mark) { return name.find(mark) != std::string::npos; });
}

std::optional<sonacore::InputGainState> MeterEngine::inputGain(const ChannelConfig& config) const
{
    // The right channel of a stereo pair is not looked up.
    const auto it = deviceGains_.find(gainKey(config.deviceUID, config.channelIndex));
    if (it == deviceGains_.end())
        return std::nullopt;
    return it->second;
}

void MeterEngine::setInputGain(double dB, const ChannelConfig& config)
{
    const auto device = deviceID(config.deviceUID);
    if (!device)
        return;
    if (!devices_->setInputGainDB(dB, *device, channelsOf(config))) {
        setErrorMessage("Couldn't set input gain \u2014 this device may not support it in software.");
        return;
    }
    refreshDeviceGains();
    // The main input may share that gain.
    if (config.deviceUID == selectedDeviceUID_)
        refreshInputVolume();
}

std::vector<int> MeterEngine::mainGainChannels() const
{
    if (mainInputIsStereo_)
        return {selectedChannelIndex_, mainInputRightChannelIndex_};
    return {selectedChannelIndex_};
}

std::optional<std::uint32_t> MeterEngine::activeDeviceID()
{
    if (selectedDeviceUID_ == systemOutputUID)
        return std::nullopt;
    if (!selectedDeviceUID_)
        return devices_->defaultInputDeviceID();
    for (const auto& device : availableDevices_) {
        if (device.uid == *selectedDeviceUID_)
            return device.id;
    }
    return devices_->defaultInputDeviceID(); // an unplugged device: the default input stands in
}

std::optional<std::uint32_t> MeterEngine::deviceID(const std::optional<std::string>& uid)
{
    if (!uid)
        return devices_->defaultInputDeviceID();
    if (*uid == systemOutputUID)
        return std::nullopt;
    for (const auto& device : availableDevices_) {
        if (device.uid == *uid)
            return device.id;
    }
    return std::nullopt; // no fallback: a gain write must not reach another device
}

void MeterEngine::refreshInputVolume()
{
    const auto device = activeDeviceID();
    const auto channels = mainGainChannels();

    if (!device) {
        observedVolumeInputs_.reset();
        inputVolumeObservation_.reset();
    } else {
        const ObservedVolumeInputs wanted{*device, channels};
        if (observedVolumeInputs_ != wanted || !inputVolumeObservation_) {
            observedVolumeInputs_ = wanted;
            // The handler re-reads through the event queue rather than from inside itself:
            // the re-read may replace this very observation, which must not be destroyed
            // while its handler runs.
            QPointer<MeterEngine> self(this);
            inputVolumeObservation_ = devices_->observeInputVolume(*device, channels, [self] {
                if (!self)
                    return;
                QMetaObject::invokeMethod(
                    self.data(),
                    [self] {
                        if (self)
                            self->refreshInputVolume();
                    },
                    Qt::QueuedConnection);
            });
        }
    }

    if (device) {
        const auto scalar = devices_->inputVolumeScalar(*device, selectedChannelIndex_);
        if (scalar != currentInputVolumeScalar_) {
            announce();
            currentInputVolumeScalar_ = scalar;
        }
        setCurrentInputGain(devices_->inputGainDB(*device, selectedChannelIndex_));
    } else {
        if (currentInputVolumeScalar_) {
            announce();
            currentInputVolumeScalar_.reset();
        }
        setCurrentInputGain(std::nullopt);
    }
}

void MeterEngine::setCurrentInputGain(const std::optional<sonacore::InputGainState>& gain)
{
    if (gain == currentInputGain_)
        return;
    announce();
    currentInputGain_ = gain;
    // The calibration's observer applies and stores the profile (the stored form holds no gain).
    auto profile = calibration_;
    profile.inputGain = gain;
    setCalibration(std::move(profile));
    // Extra channels on the same device may share the gain.
    if (!extraChannels_.empty())
        refreshDeviceGains();
}

void MeterEngine::refreshDeviceGains()
{
    std::map<std::string, sonacore::InputGainState> gains;
    std::map<std::uint32_t, std::set<int>> observed;
    for (const ChannelConfig& config : extraChannels_) {
        std::optional<std::uint32_t> device;
        if (!config.deviceUID) {
            device = devices_->defaultInputDeviceID();
        } else if (*config.deviceUID != systemOutputUID) {
            for (const auto& d : availableDevices_) {
                if (d.uid == *config.deviceUID) {
                    device = d.id;
                    break;
                }
            }
        }
        if (!device)
            continue; // System Output, or a device that disappeared
        if (auto gain = devices_->inputGainDB(*device, config.channelIndex))
            gains[gainKey(config.deviceUID, config.channelIndex)] = *gain;
        for (int channel : channelsOf(config))
            observed[*device].insert(channel);
    }

    std::map<std::uint32_t, DeviceGainObservation> observations;
    for (const auto& [device, channelSet] : observed) {
        std::vector<int> channels(channelSet.begin(), channelSet.end()); // ascending
        auto existing = deviceGainObservations_.find(device);
        if (existing != deviceGainObservations_.end() && existing->second.channels == channels
            && existing->second.observation) {
            observations.emplace(device, std::move(existing->second));
            continue;
        }
        QPointer<MeterEngine> self(this);
        auto observation = devices_->observeInputVolume(device, channels, [self] {
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self)
                        self->refreshDeviceGains();
                },
                Qt::QueuedConnection);
        });
        observations.emplace(device, DeviceGainObservation{std::move(channels), std::move(observation)});
    }
    // Observations of devices no longer in use end here, and with them their listening.
    deviceGainObservations_ = std::move(observations);

    if (gains != deviceGains_) {
        announce();
        deviceGains_ = std::move(gains);
        calibrationChanged();
    }
}

} // namespace tonvista
