#pragma once
// A saved spectrogram colour ramp, identified by its name.

#include "engine/settings/SpectrogramColorStop.h"

#include <string>
#include <vector>

namespace tonvista {

struct SpectrogramColorPreset {
    std::string name;
    std::vector<SpectrogramColorStop> stops; // in the order they had when saved

    bool operator==(const SpectrogramColorPreset&) const = default;

    sonacore::Json toJson() const;
    // "name" and "stops" are required; one stop that does not decode fails the preset.
    static SpectrogramColorPreset fromJson(const sonacore::Json& json);
};

} // namespace tonvista
