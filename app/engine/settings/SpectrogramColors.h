#pragma once
// The spectrogram's default colour ramp: near-black through dark purple, dark blue, blue,
// teal, green, orange and pink to white.

#include "engine/settings/SpectrogramColorStop.h"

#include <vector>

namespace tonvista {

// Nine stops, each component an 8-bit value divided by 255, alpha 1. The stops' ids are made
// when the list is first built and kept for the rest of the run, so two uses of the default
// ramp compare equal within one run.
const std::vector<SpectrogramColorStop>& defaultColorStops();

} // namespace tonvista
