#include "engine/settings/CalibrationRepair.h"

#include <cmath>

namespace tonvista {

const sonacore::CalibrationProfile& uncalibrated()
{
    static const sonacore::CalibrationProfile profile("Uncalibrated", 94.0);
    return profile;
}

sonacore::CalibrationProfile sanitizedCalibration(sonacore::CalibrationProfile profile)
{
    // Offsets beyond ±300 dB cannot come from a real calibration: a damaged store.
    if (profile.reference
        && !(std::isfinite(profile.reference->offsetDB) && std::abs(profile.reference->offsetDB) <= 300.0))
        profile.reference.reset();
    const double spl = profile.micCalFileReferenceSPL;
    if (!(std::isfinite(spl) && spl >= 0.0 && spl <= 200.0))
        profile.micCalFileReferenceSPL = 94.0;
    else if (spl == 0.0)
        profile.micCalFileReferenceSPL = 0.0; // -0 counts as 0
    return profile;
}

} // namespace tonvista
