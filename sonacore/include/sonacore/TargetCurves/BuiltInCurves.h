#pragma once
// The target curves every installation has. Their names are stored in settings and
// profiles, so they must never change.

#include "sonacore/TargetCurves/TargetCurve.h"

#include <vector>

namespace sonacore::BuiltInCurves {

// "Flat": 0 dB from 20 Hz to 20 kHz.
const TargetCurve& flat();
// "X-Curve (SMPTE ST202 / ISO 2969)": the cinema B-chain response, flat to 2 kHz, then
// falling 3 dB per octave to -9 dB at 16 kHz.
const TargetCurve& xCurve();
// Every built-in curve, Flat first.
const std::vector<TargetCurve>& all();

} // namespace sonacore::BuiltInCurves
