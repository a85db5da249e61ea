#pragma once
// The input gain of a capture device channel as the sound server reports it. A
// calibration profile carries it at run time so that a gain change after calibrating
// is compensated; it is never stored.

#include <algorithm>
#include <optional>

namespace sonacore {

struct InputGainState {
    double currentDB = 0.0; // the gain the device reports now
    double maxDB = 0.0;     // top of the device's gain range
    double minDB = 0.0;     // bottom of the device's gain range
    bool isShared = false;  // the device's single main gain, shared by all its inputs

    InputGainState() = default;
    // Without a minimum, the range starts at the smaller of the current and maximum gain.
    InputGainState(double currentDB, double maxDB, std::optional<double> minDB = std::nullopt, bool isShared = false)
        : currentDB(currentDB), maxDB(maxDB), minDB(minDB ? *minDB : std::min(currentDB, maxDB)), isShared(isShared)
    {
    }

    bool operator==(const InputGainState&) const = default;
};

} // namespace sonacore
