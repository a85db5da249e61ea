#pragma once
// The result of one channel's analysis pass. Levels are in dB re full scale plus the
// channel's calibration offset (dB SPL for a calibrated channel) on the RMS scale of the SPL
// meter: a sine's band, and a bin-centred sine's line, read its RMS level.

#include "sonacore/DSP/RingAlert.h"

#include <optional>
#include <vector>

namespace tonvista {

struct ChannelFrame {
    struct RTA {
        std::vector<double> bandLevelsDB;   // smoothed, one per band of the current fraction
        std::vector<double> bandPeakHoldDB; // band peak holds
        std::vector<double> lineSpectrumDB; // smoothed line spectrum, 2048 bins
        std::vector<double> linePeakHoldDB; // line peak holds
        // Absent: no ring-out update this pass. Present: the detector's live alert, itself
        // possibly none.
        std::optional<std::optional<sonacore::RingAlert>> ringAlert;
    };

    float peak = 0.0f;      // largest absolute sample since the previous pass (1.0 = full scale)
    std::optional<RTA> rta; // present only when the RTA was computed
    std::vector<std::vector<float>> spectrogramRows; // new rows, oldest first
};

} // namespace tonvista
