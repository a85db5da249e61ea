#pragma once
// The engine's one way to the audio devices: the device list, each device channel's input
// gain and volume and listening for volume changes. The application uses the sound-server
// implementation (PulseDeviceProvider); tests may substitute their own.
//
// Device ids are the sound server's source indices: valid while the server runs, never
// stored. Main thread only, except where a member says otherwise.

#include "sonacore/AudioIO/AudioInputDevice.h"
#include "sonacore/AudioIO/AudioTransport.h"
#include "sonacore/AudioIO/SystemOutputReading.h"
#include "sonacore/Calibration/InputGainState.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tonvista {

// Listening for volume changes of one device; destroying it ends the listening, and a
// notification already on its way does nothing afterwards.
class VolumeObservation {
public:
    virtual ~VolumeObservation() = default;
};

class DeviceProvider {
public:
    virtual ~DeviceProvider() = default;

    // Every input device, System Output's monitor included (marked as the default output's
    // monitor), in the server's order. Throws sonacore::AudioIOError (deviceEnumerationFailed)
    // when the list cannot be read.
    virtual std::vector<sonacore::AudioInputDevice> availableInputDevices() = 0;
    virtual std::optional<std::uint32_t> defaultInputDeviceID() = 0;
    // 0 for a device that is not known.
    virtual int inputChannelCount(std::uint32_t deviceID) = 0;
    // None for a device that is not known.
    virtual std::optional<sonacore::AudioTransport> transportType(std::uint32_t deviceID) = 0;
    // 0 to 1, the position of the volume slider.
    virtual std::optional<float> inputVolumeScalar(std::uint32_t deviceID, int channel) = 0;
    // Only for devices whose gain is known in decibels.
    virtual std::optional<sonacore::InputGainState> inputGainDB(std::uint32_t deviceID, int channel) = 0;
    // True when the device accepted the value.
    virtual bool setInputGainDB(double dB, std::uint32_t deviceID, const std::vector<int>& channels) = 0;
    virtual bool setInputVolumeScalar(float scalar, std::uint32_t deviceID, const std::vector<int>& channels) = 0;
    // `handler` runs on the main thread, from the main thread's event queue, after each
    // volume change of the device's whole volume or of one of `channels`.
    virtual std::unique_ptr<VolumeObservation> observeInputVolume(
        std::uint32_t deviceID, const std::vector<int>& channels, std::function<void()> handler)
        = 0;
    // Whether System Output's reading follows the default output now (muted in software, a
    // volume that cannot be divided out); none without a default output.
    virtual std::optional<sonacore::SystemOutputReading> systemOutputReading() { return std::nullopt; }
    // `handler` runs on the main thread, from its event queue, after each change of
    // systemOutputReading(); none when this provider cannot tell.
    virtual std::unique_ptr<VolumeObservation> observeSystemOutputReading(std::function<void()> handler)
    {
        (void)handler;
        return nullptr;
    }
    // `handler` runs on the main thread, from its event queue, once after each group of
    // changes of the device list or of the default input or output (a source or output
    // added, removed or renamed, another default), and after the server came back from a
    // restart; none when this provider cannot tell.
    virtual std::unique_ptr<VolumeObservation> observeDevices(std::function<void()> handler)
    {
        (void)handler;
        return nullptr;
    }
};

} // namespace tonvista
