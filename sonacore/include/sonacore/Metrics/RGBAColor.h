#pragma once
// The one colour type of every stored setting: channel colours, peak-hold colours,
// loudness colours, spectrogram colour stops and traffic-light colours.
//
// Components are nominally 0...1 but are neither clamped nor checked: whatever is given
// is stored, compared (exactly, component by component) and encoded as it is.
// Stored form: {"red": r, "green": g, "blue": b, "alpha": a}, every key required.

#include "sonacore/JsonFwd.h"

namespace sonacore {

struct RGBAColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 0.0;

    // The traffic-light colours (opaque). Named ...Color because the components already
    // carry the plain names.
    static constexpr RGBAColor greenColor() { return {0.2, 0.8, 0.3, 1.0}; }
    static constexpr RGBAColor yellowColor() { return {0.95, 0.8, 0.15, 1.0}; }
    static constexpr RGBAColor redColor() { return {0.9, 0.2, 0.2, 1.0}; }

    bool operator==(const RGBAColor&) const = default;

    // Throws EncodeError when a component is NaN or infinite (JSON cannot hold it).
    Json toJson() const;
    // Throws DecodeError when a key is missing or not a number.
    static RGBAColor fromJson(const Json& json);
};

} // namespace sonacore
