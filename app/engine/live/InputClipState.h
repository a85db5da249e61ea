#pragma once
// The state of a channel's clip indicator.

namespace tonvista {

enum class InputClipState {
    none,    // no clip since the last reset of minimum and maximum
    active,  // a buffer reached full scale within the last 1.5 s
    latched, // a clip happened since the last reset, more than 1.5 s ago
};

} // namespace tonvista
