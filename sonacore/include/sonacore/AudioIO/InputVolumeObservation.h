#pragma once
// Listens to the input volume of one device and calls a handler on the caller's main
// thread after each change. Destroying the observation ends the listening; a handler that
// was already posted but has not run yet does nothing after that.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sonacore {

// Puts a task on the main thread's queue and returns at once (in the application:
// QMetaObject::invokeMethod(context, task, Qt::QueuedConnection)).
using MainThreadPoster = std::function<void(std::function<void()> task)>;

class InputVolumeObservation {
public:
    struct Impl;

    explicit InputVolumeObservation(std::uint32_t deviceID);
    ~InputVolumeObservation();
    InputVolumeObservation(const InputVolumeObservation&) = delete;
    InputVolumeObservation& operator=(const InputVolumeObservation&) = delete;

    std::uint32_t deviceID() const noexcept { return deviceID_; }
    // The volume elements being listened to (0 = the whole volume, c + 1 = channel c),
    // in listening order; empty when the device could not be observed.
    const std::vector<std::uint32_t>& installed() const noexcept { return installed_; }

private:
    friend class PulseInputEngine;

    const std::uint32_t deviceID_;
    std::vector<std::uint32_t> installed_;
    std::unique_ptr<Impl> impl_;
};

} // namespace sonacore
