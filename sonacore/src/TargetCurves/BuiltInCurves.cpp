#include "sonacore/TargetCurves/BuiltInCurves.h"

namespace sonacore::BuiltInCurves {

const TargetCurve& flat()
{
    static const TargetCurve curve("Flat", {{20, 0}, {20000, 0}});
    return curve;
}

const TargetCurve& xCurve()
{
    // SMPTE ST 202 / ISO 2969: flat to 2 kHz, -3 dB per octave above, held at -9 dB
    // from 16 kHz.
    static const TargetCurve curve("X-Curve (SMPTE ST202 / ISO 2969)",
        {{20, 0}, {63, 0}, {2000, 0}, {4000, -3}, {8000, -6}, {16000, -9}, {20000, -9}});
    return curve;
}

const std::vector<TargetCurve>& all()
{
    static const std::vector<TargetCurve> curves{flat(), xCurve()};
    return curves;
}

} // namespace sonacore::BuiltInCurves
