// The input device list.

#include "engine/MeterEngine.h"

#include "sonacore/AudioIO/AudioIOError.h"

namespace tonvista {

void MeterEngine::refreshDevices()
{
    if (!listDevices())
        return; // the gain state stays as it was
    refreshInputVolume();
    refreshDeviceGains();
}

bool MeterEngine::listDevices()
{
    std::vector<sonacore::AudioInputDevice> devices;
    try {
        devices = devices_->availableInputDevices();
    } catch (const std::exception& error) {
        // The list stays as it was.
        setErrorMessage(std::string(error.what()));
        return false;
    }
    announce();
    availableDevices_ = std::move(devices);
    return true;
}

} // namespace tonvista
