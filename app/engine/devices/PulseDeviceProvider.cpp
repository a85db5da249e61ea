/*
 * Answers the device questions by forwarding them to sonacore and wraps its observations in the
 * engine's own VolumeObservation type. Queries and setters pass straight through and return
 * whatever sonacore returns. The three observe methods first open the main thread's mailbox, then
 * register the handler together with a function that posts tasks to that mailbox, so a change
 * travels from the sound server's thread through the mailbox to the handler. The caller keeps the
 * returned object for as long as it wants to listen.
 */
#include "engine/devices/PulseDeviceProvider.h"

#include "engine/MainThreadMailbox.h"

#include "sonacore/AudioIO/DeviceListObservation.h"
#include "sonacore/AudioIO/PulseInputEngine.h"
#include "sonacore/AudioIO/SystemOutputReading.h"

namespace tonvista {

namespace {

using sonacore::PulseInputEngine;

// Ties sonacore's volume observation to the engine's interface, so callers need not know the
// sonacore type.
class PulseVolumeObservation final : public VolumeObservation {
public:
    explicit PulseVolumeObservation(std::unique_ptr<sonacore::InputVolumeObservation> observation)
        : observation_(std::move(observation))
    {
    }

private:
    // Held only for its lifetime: it is destroyed together with this object.
    std::unique_ptr<sonacore::InputVolumeObservation> observation_;
};

// Holds one of the sound server's observations for as long as the engine listens.
template <class Observation>
class PulseServerObservation final : public VolumeObservation {
public:
    explicit PulseServerObservation(std::unique_ptr<Observation> observation) : observation_(std::move(observation)) { }

private:
    std::unique_ptr<Observation> observation_;
};

// A named function with the posting signature, shared by the two observations that are not tied to
// one device.
void postToMainThread(std::function<void()> task)
{
    MainThreadMailbox::post(std::move(task));
}

} // namespace

std::vector<sonacore::AudioInputDevice> PulseDeviceProvider::availableInputDevices()
{
    return PulseInputEngine::availableInputDevices();
}

std::optional<std::uint32_t> PulseDeviceProvider::defaultInputDeviceID()
{
    return PulseInputEngine::defaultInputDeviceID();
}

int PulseDeviceProvider::inputChannelCount(std::uint32_t deviceID)
{
    return PulseInputEngine::inputChannelCount(deviceID);
}

std::optional<sonacore::AudioTransport> PulseDeviceProvider::transportType(std::uint32_t deviceID)
{
    return PulseInputEngine::transportType(deviceID);
}

std::optional<float> PulseDeviceProvider::inputVolumeScalar(std::uint32_t deviceID, int channel)
{
    return PulseInputEngine::inputVolumeScalar(deviceID, channel);
}

std::optional<sonacore::InputGainState> PulseDeviceProvider::inputGainDB(std::uint32_t deviceID, int channel)
{
    return PulseInputEngine::inputGainDB(deviceID, channel);
}

bool PulseDeviceProvider::setInputGainDB(double dB, std::uint32_t deviceID, const std::vector<int>& channels)
{
    return PulseInputEngine::setInputGainDB(dB, deviceID, channels);
}

bool PulseDeviceProvider::setInputVolumeScalar(float scalar, std::uint32_t deviceID, const std::vector<int>& channels)
{
    return PulseInputEngine::setInputVolumeScalar(scalar, deviceID, channels);
}

std::unique_ptr<VolumeObservation> PulseDeviceProvider::observeInputVolume(
    std::uint32_t deviceID, const std::vector<int>& channels, std::function<void()> handler)
{
    // The mailbox has to be open before the observation exists, since a change may be posted as
    // soon as it is registered.
    MainThreadMailbox::open(); // here on the main thread; the handlers come from the sound server's
    return std::make_unique<PulseVolumeObservation>(PulseInputEngine::observeInputVolume(deviceID, channels,
        std::move(handler), [](std::function<void()> task) { MainThreadMailbox::post(std::move(task)); }));
}

std::optional<sonacore::SystemOutputReading> PulseDeviceProvider::systemOutputReading()
{
    // The namespace is needed: the bare name would find this method and call itself without end.
    return sonacore::systemOutputReading();
}

std::unique_ptr<VolumeObservation> PulseDeviceProvider::observeSystemOutputReading(std::function<void()> handler)
{
    // Opened before registering, for the same reason as in observeInputVolume.
    MainThreadMailbox::open();
    return std::make_unique<PulseServerObservation<sonacore::SystemOutputObservation>>(
        sonacore::observeSystemOutputReading(std::move(handler), postToMainThread));
}

std::unique_ptr<VolumeObservation> PulseDeviceProvider::observeDevices(std::function<void()> handler)
{
    MainThreadMailbox::open();
    return std::make_unique<PulseServerObservation<sonacore::DeviceListObservation>>(
        sonacore::observeDeviceList(std::move(handler), postToMainThread));
}

} // namespace tonvista
