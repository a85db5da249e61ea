#pragma once
// The result of one channel's analysis pass, with what it was analysed with: the band
// table, the capture rate and the calibration. Levels are in dB re full scale plus that
// calibration's offset (dB SPL for a calibrated channel) on the RMS scale of the SPL meter: a
// sine's band, and a bin-centred sine's line, read its RMS level.

#include "engine/BandTable.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/DSP/RingAlert.h"

#include <memory>
#include <optional>
#include <vector>

namespace tonvista {

struct ChannelFrame {
    struct RTA {
        std::shared_ptr<const BandTable> bands; // the table of the two band lists (shared)
        std::vector<double> bandLevelsDB;       // smoothed, one per band of `bands`
        std::vector<double> bandPeakHoldDB;     // band peak holds, one per band of `bands`
        std::vector<double> lineSpectrumDB;     // smoothed line spectrum, 2048 bins
        std::vector<double> linePeakHoldDB;     // line peak holds
        // Absent: no ring-out update this pass. Present: the detector's live alert, itself
        // possibly none.
        std::optional<std::optional<sonacore::RingAlert>> ringAlert;
    };

    float peak = 0.0f; // largest absolute sample since the previous pass (1.0 = full scale)
    // Unsettled samples were held since the previous pass (a volume change on its way), or a
    // new compensated gain waits for its samples: the peak leaves held samples out and the
    // input meter stands still.
    bool held = false;
    double sampleRate = 0.0; // capture rate of the spectra and rows, Hz
    // The calibration whose correction the spectra and rows carry (the request's shared
    // profile); none while the pass computed neither.
    std::shared_ptr<const sonacore::CalibrationProfile> calibration;
    std::optional<RTA> rta;                          // present only when the RTA was computed
    std::vector<std::vector<float>> spectrogramRows; // new rows, oldest first
};

} // namespace tonvista
