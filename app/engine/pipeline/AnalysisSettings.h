#pragma once
// What one display tick hands to every channel's analysis pass: the RTA's averaging and
// the engine's four generation counters. A counter that differs from the one a processor
// saw last makes that processor reset the matching part of its analysis state.

#include "sonacore/DSP/TimeWeighting.h"

namespace tonvista {

struct AnalysisSettings {
    sonacore::TimeWeighting rtaTimeWeighting = sonacore::TimeWeighting::fast;
    int smoothingGeneration = 0;   // RTA smoothing restarts
    int peakHoldGeneration = 0;    // band and line peak holds empty
    int timingGeneration = 0;      // last pass time and spectrogram row debt forgotten (resume)
    int calibrationGeneration = 0; // correction gains rebuilt
    bool operator==(const AnalysisSettings&) const = default;
};

} // namespace tonvista
