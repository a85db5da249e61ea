#pragma once
// What a settings profile is captured from and applied to: the engine's settings as a whole
// (MeterEngine). The profile store saves and loads through it.

#include <optional>
#include <string>

namespace tonvista {

struct SettingsSnapshot;

class ProfileTarget {
public:
    // Every setting in one snapshot; std::nullopt (the reason in `failure` when given) when a
    // setting cannot be written. The target is not changed.
    virtual std::optional<SettingsSnapshot> captureSettings(std::string* failure) = 0;
    // Writes the snapshot's present fields as a user's change would.
    virtual void applySettings(const SettingsSnapshot& snapshot, bool includeAudioAndCalibration) = 0;

protected:
    ~ProfileTarget() = default;
};

} // namespace tonvista
