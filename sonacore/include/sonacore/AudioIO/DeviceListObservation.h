#pragma once
// Following the sound server's devices: sources added, removed or changed (their names,
// channels, the output each monitors), outputs added or removed, another default input or
// output, and the server itself going away and coming back.

#include "sonacore/AudioIO/InputVolumeObservation.h"

#include <functional>
#include <memory>

namespace sonacore {

// Listens to the server; destroying it ends the listening, and a handler already posted
// does nothing afterwards.
class DeviceListObservation {
public:
    struct Impl;
    DeviceListObservation();
    ~DeviceListObservation();
    DeviceListObservation(const DeviceListObservation&) = delete;
    DeviceListObservation& operator=(const DeviceListObservation&) = delete;
    // False when the listening could not be set up: nothing will be told. A server that
    // does not answer yet, or goes and comes back, is looked for until it answers.
    bool isListening() const noexcept { return impl_ != nullptr; }

private:
    friend std::unique_ptr<DeviceListObservation> observeDeviceList(std::function<void()>, MainThreadPoster);
    std::unique_ptr<Impl> impl_;
};

// `handler` runs through `poster` once when the listening has begun, once after each group
// of changes of the device list (what PulseInputEngine::availableInputDevices() lists, and
// the default input and output), and once after the server came back from a restart,
// whatever it lists then. The server's
// events of one change (a module loaded raises several) are answered together: the list is
// compared once, a moment after the first of them. Volume and state changes of a source
// tell nothing. Never fails: an observation that could not listen tells nothing.
std::unique_ptr<DeviceListObservation> observeDeviceList(std::function<void()> handler, MainThreadPoster poster);

} // namespace sonacore
