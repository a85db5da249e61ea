#pragma once
// Fractional-octave band tables.

#include "sonacore/DSP/OctaveBand.h"
#include "sonacore/DSP/OctaveFraction.h"

#include <vector>

namespace sonacore::OctaveBands {

// The bands of `fraction` whose centres lie within minHz / 1.05 .. maxHz * 1.05, ascending.
// Centres are 1000 * 2^(k / N) Hz for N bands per octave (exact powers of two about 1 kHz,
// not the rounded nominal series), edges at centre / 2^(1/2N) and centre * 2^(1/2N), so
// neighbouring bands share an edge. The RTA uses 20 Hz to 20 kHz.
// minHz must be positive and both limits finite; otherwise the table is empty.
std::vector<OctaveBand> standardBands(OctaveFraction fraction, double minHz, double maxHz);

} // namespace sonacore::OctaveBands
