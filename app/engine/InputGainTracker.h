#pragma once
// Input gain and volume tracking, and what the device list says. The tracker reads the input
// gain of every device channel in use and listens for volume changes on those channels; the
// channel registry joins each channel's current gain to its calibration, which compensates a
// gain change made after calibrating (the stored calibration holds no gain). It also answers
// what the device list (InputDevices) says about a device (its input count, its name,
// whether it is probably a digital feed).
//
// While measuring, a channel's gain is the gain of the device it measures (InputDevices:
// the default input it opened, the default standing in for a missing device, a device back
// after it was lost); while that device is away its gain stays as it was. Otherwise it is
// the gain of the device its settings name (the default input now for "Default Input").
//
// The main input is tracked through currentInputGain and its volume observation, the extra
// channels through deviceGains and theirs. Main thread only; changed() comes after each
// change of the published state, the device list's among it.

#include "sonacore/AudioIO/AudioInputDevice.h"
#include "sonacore/AudioIO/SystemOutputReading.h"
#include "sonacore/Calibration/InputGainState.h"

#include <QObject>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonvista {

class DeviceProvider;
class EngineSettings;
class EngineStatus;
class InputDevices;
class VolumeObservation;
struct ChannelConfig;

class InputGainTracker final : public QObject {
    Q_OBJECT

public:
    // Reads the main input's and the extra channels' devices from `settings` and the devices
    // they measure from `inputs`, and follows both; failures go to `status`.
    InputGainTracker(EngineSettings& settings, DeviceProvider& devices, InputDevices& inputs, EngineStatus& status);
    ~InputGainTracker() override;

    // The key of a device channel in deviceGains: the device UID (empty for the default
    // input), "#" and the channel index in decimal.
    static std::string gainKey(const std::optional<std::string>& deviceUID, int channelIndex);

    // ---- The device list
    const std::vector<sonacore::AudioInputDevice>& availableDevices() const noexcept;
    // Reloads availableDevices, then the main input's volume and the extra channels' gains.
    void refreshDevices();
    // Reloads availableDevices alone; false (and the status's error message set) when the
    // list cannot be read.
    bool listDevices();
    // The input count of a device: System Output's two, a listed device's, the default
    // input's; 2 for a device that is absent.
    int channelCount(const std::optional<std::string>& deviceUID);
    // The input count of a device that is present (System Output, a listed device, or the
    // default input when there is one); none for a device that is absent or reports no inputs.
    std::optional<int> presentChannelCount(const std::optional<std::string>& deviceUID);
    std::string deviceDisplayName(const std::optional<std::string>& uid) const;
    // The listed device that is the server's default input now; none when there is none or
    // it is not listed.
    std::optional<sonacore::AudioInputDevice> defaultDevice() const;
    // Whether a device is probably a digital feed: System Output, a virtual transport (a
    // monitor, null or virtual source), or a listed device whose name contains "dante",
    // "loopback", "virtual" or "monitor" in any letter case. The default input is judged by
    // its transport alone.
    bool isLikelyDigitalSource(const std::optional<std::string>& uid);

    // ---- Gains and volume
    // Gain of every extra-channel device channel that reports one, keyed by gainKey().
    const std::map<std::string, sonacore::InputGainState>& deviceGains() const noexcept { return deviceGains_; }
    // Counts the changes of deviceGains and currentInputGain (what the channel descriptions
    // are built from).
    std::uint64_t revision() const noexcept { return revision_; }
    // The main device's (left) channel volume, 0 to 1; none without a device.
    std::optional<float> currentInputVolumeScalar() const noexcept { return currentInputVolumeScalar_; }
    // The main device's (left) channel gain in dB.
    const std::optional<sonacore::InputGainState>& currentInputGain() const noexcept { return currentInputGain_; }
    std::optional<sonacore::InputGainState> inputGain(const ChannelConfig& config) const;
    void setInputGain(double dB, const ChannelConfig& config);
    void refreshInputVolume();
    void refreshDeviceGains();
    // The main input's gain channels: the left and, in stereo, the right input.
    std::vector<int> mainGainChannels() const;
    // The main input's device: the one it measures while measuring, else the one its
    // settings name; none for System Output or a measured device that is away.
    std::optional<std::uint32_t> activeDeviceID();
    // The device layer's setters, for the settings window's main-input gain controls, which
    // set the gain or volume themselves and then call refreshInputVolume(). True when the
    // device accepted the value; nothing else is read or reported.
    bool setDeviceInputGainDB(double dB, std::uint32_t deviceID, const std::vector<int>& channels);
    bool setDeviceInputVolumeScalar(float scalar, std::uint32_t deviceID, const std::vector<int>& channels);

    // ---- System Output
    // Whether System Output's reading follows the default output now (muted in software, a
    // volume that cannot be divided out); none while no channel reads System Output or there
    // is no default output. Followed through the sound server's events while a channel
    // reads it; refreshed with the main input's volume and the extra channels' gains.
    const std::optional<sonacore::SystemOutputReading>& systemOutputReading() const noexcept
    {
        return systemOutputReading_;
    }
    void refreshSystemOutputReading();

signals:
    void changed();
    // After the device list was read again for a change of the server's default input.
    void defaultInputChanged();
    // After changed(), when a gain that the channels' calibrations take in changed: what
    // those channels measure changed.
    void gainsChanged();

private:
    struct DeviceGainObservation {
        std::vector<int> channels; // ascending
        std::unique_ptr<VolumeObservation> observation;
    };
    struct ObservedVolumeInputs {
        std::uint32_t deviceID = 0;
        std::vector<int> channels;
        bool operator==(const ObservedVolumeInputs&) const = default;
    };

    // Where channel `id` (reading `uid`) takes its gain from: while measuring, the device
    // it measures as listed now, or `holds` while that device is away; otherwise the device
    // `uid` names (`standIn`: the default input for a named device that is absent).
    struct GainDevice {
        std::optional<std::uint32_t> id;
        bool holds = false;
    };
    GainDevice gainDevice(const QUuid& id, const std::optional<std::string>& uid, bool standIn);
    // The devices changed (the list, or what a channel measures): the gains and their
    // listening follow once the current group of changes is done.
    void followDevices();
    void setCurrentInputGain(const std::optional<sonacore::InputGainState>& gain);
    std::optional<std::uint32_t> deviceID(const std::optional<std::string>& uid);
    // Listens for volume changes of `channels` of `device`; each change runs `reread` on the
    // main thread, from the event queue.
    std::unique_ptr<VolumeObservation> observeVolume(
        std::uint32_t device, const std::vector<int>& channels, void (InputGainTracker::*reread)());

    EngineSettings& settings_;
    DeviceProvider& devices_;
    InputDevices& inputs_;
    EngineStatus& status_;
    bool devicesFollowPending_ = false;
    std::map<std::string, sonacore::InputGainState> deviceGains_;
    std::uint64_t revision_ = 0;
    std::map<std::uint32_t, DeviceGainObservation> deviceGainObservations_;
    std::optional<float> currentInputVolumeScalar_;
    std::optional<sonacore::InputGainState> currentInputGain_;
    std::unique_ptr<VolumeObservation> inputVolumeObservation_;
    std::optional<ObservedVolumeInputs> observedVolumeInputs_;
    std::optional<sonacore::SystemOutputReading> systemOutputReading_;
    std::unique_ptr<VolumeObservation> systemOutputObservation_;
};

} // namespace tonvista
