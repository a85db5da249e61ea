/*
 * Declares the provider that implements the whole DeviceProvider interface on top of sonacore,
 * including the three members for which the base class has only an empty default. Callers work
 * through the base interface.
 */
#pragma once
// The device provider over the sound server (PulseAudio, or PipeWire through
// pipewire-pulse). Volume notifications reach the main thread through the application's
// event queue.

#include "engine/devices/DeviceProvider.h"

namespace tonvista {

// Has no data members, so there is no state to keep in step between calls. The observations it
// hands out own what they need and hold no reference back to the provider.
class PulseDeviceProvider final : public DeviceProvider {
public:
    std::vector<sonacore::AudioInputDevice> availableInputDevices() override;
    std::optional<std::uint32_t> defaultInputDeviceID() override;
    int inputChannelCount(std::uint32_t deviceID) override;
    std::optional<sonacore::AudioTransport> transportType(std::uint32_t deviceID) override;
    std::optional<float> inputVolumeScalar(std::uint32_t deviceID, int channel) override;
    std::optional<sonacore::InputGainState> inputGainDB(std::uint32_t deviceID, int channel) override;
    bool setInputGainDB(double dB, std::uint32_t deviceID, const std::vector<int>& channels) override;
    bool setInputVolumeScalar(float scalar, std::uint32_t deviceID, const std::vector<int>& channels) override;
    std::unique_ptr<VolumeObservation> observeInputVolume(
        std::uint32_t deviceID, const std::vector<int>& channels, std::function<void()> handler) override;
    // Replaces the base default, which reports no reading at all.
    std::optional<sonacore::SystemOutputReading> systemOutputReading() override;
    std::unique_ptr<VolumeObservation> observeSystemOutputReading(std::function<void()> handler) override;
    std::unique_ptr<VolumeObservation> observeDevices(std::function<void()> handler) override;
};

} // namespace tonvista
