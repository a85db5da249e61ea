#pragma once
// The RTA's band tables, 20 Hz to 20 kHz, one per octave fraction: built once for the
// process and shared, never changed. A frame, the live data and the views hold the table
// their band levels belong to by its pointer, so handing one on costs a reference count,
// not a copy. Any thread.

#include "sonacore/DSP/OctaveBand.h"
#include "sonacore/DSP/OctaveFraction.h"

#include <memory>
#include <vector>

namespace tonvista {

using BandTable = std::vector<sonacore::OctaveBand>;

// The table of `fraction`; the same object at every call.
const std::shared_ptr<const BandTable>& sharedBandTable(sonacore::OctaveFraction fraction);

} // namespace tonvista
