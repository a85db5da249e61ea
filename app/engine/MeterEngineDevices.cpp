// The input device list.

#include "engine/MeterEngine.h"

#include "sonacore/AudioIO/AudioIOError.h"

namespace tonvista {

void MeterEngine::refreshDevices()
{
    std::vector<sonacore::AudioInputDevice> devices;
    try {
        devices = devices_->availableInputDevices();
    } catch (const std::exception& error) {
        // The list and the gain state stay as they were.
        setErrorMessage(std::string(error.what()));
        return;
    }
    announce();
    availableDevices_ = std::move(devices);
    refreshInputVolume();
    refreshDeviceGains();
}

} // namespace tonvista
