#pragma once
// A named frequency response that the RTA draws over the measured spectrum, shifted to
// a reference level, as a goal for tuning a sound system. The name is its identity and
// what settings store; the curve itself is looked up again among BuiltInCurves::all().
//
// The constructor sorts the points ascending by frequency (stable: points sharing a
// frequency keep their order). Assigning `points` or decoding keeps the order given.
// Stored form: {"name": string, "points": [TargetCurvePoint]}, every key required.

#include "sonacore/JsonFwd.h"
#include "sonacore/TargetCurves/TargetCurvePoint.h"

#include <optional>
#include <string>
#include <vector>

namespace sonacore {

struct TargetCurve {
    std::string name;
    std::vector<TargetCurvePoint> points;

    TargetCurve(std::string name, std::vector<TargetCurvePoint> points);

    // The identity of a curve: its name.
    const std::string& id() const { return name; }

    // The curve's level in dB at frequencyHz, linear in hertz and in dB between the
    // neighbouring points and flat beyond the end points (never extrapolated). At a
    // frequency shared by several points, the last of them. Nothing when the curve has no
    // points. Assumes ascending points (as the constructor makes them). Pure, any thread.
    std::optional<double> level(double frequencyHz) const;

    Json toJson() const;                           // throws EncodeError on non-finite numbers
    static TargetCurve fromJson(const Json& json); // throws DecodeError; keeps the point order
};

} // namespace sonacore
