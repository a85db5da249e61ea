#pragma once
// The levels mapped to the bottom and the top of the spectrogram's colour ramp, in dB of the
// range's scale (dB SPL or dBFS). The engine's setters keep the floor at least 3 dB below
// the ceiling; the record itself does not.

#include "sonacore/JsonFwd.h"

namespace tonvista {

struct SpectrogramRange {
    double floorDB = 0.0;
    double ceilingDB = 0.0;

    bool operator==(const SpectrogramRange&) const = default;

    sonacore::Json toJson() const;
    // Both keys are required.
    static SpectrogramRange fromJson(const sonacore::Json& json);
};

} // namespace tonvista
