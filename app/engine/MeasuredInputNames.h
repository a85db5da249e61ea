#pragma once
// The names the input devices of one session go by in its notices and records: each device
// by the readable name (its description) it had when the session first measured it, or
// first chose it, so that a device renamed while lost, or missing and stood in for, is told
// under one name from the Start to the end. Main thread only.

#include "sonacore/AudioIO/AudioInputDevice.h"

#include <map>
#include <optional>
#include <string>

namespace tonvista {

class MeasuredInputNames final {
public:
    // A new session: no device is named yet.
    void beginSession() { names_.clear(); }
    // `device` as the session names it: its own name the first time, the first one after.
    sonacore::AudioInputDevice keep(sonacore::AudioInputDevice device);
    // The session's name of the device `uid`; none before it was measured or chosen.
    std::optional<std::string> find(const std::string& uid) const;

private:
    std::map<std::string, std::string> names_; // device UID → name
};

} // namespace tonvista
