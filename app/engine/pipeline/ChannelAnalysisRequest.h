#pragma once
// One channel's part of a display tick: its processor, the calibration in effect and what
// the views want of it.

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/DSP/OctaveFraction.h"
#include "sonacore/DSP/RingOutDetector.h"

#include <memory>

namespace tonvista {

class ChannelProcessor;

struct ChannelAnalysisRequest {
    std::shared_ptr<ChannelProcessor> processor;
    sonacore::CalibrationProfile calibration; // the channel's ChannelInfo calibration
    bool wantsRTA = false;                    // some view shows this channel's RTA
    bool wantsSpectrogram = false;            // some view shows this channel's spectrogram
    bool ringOutEnabled = false;              // the channel's ring-out switch
    sonacore::OctaveFraction octaveFraction = sonacore::OctaveFraction::thirdOctave;
    bool octaveNormalized = false;
    sonacore::RingOutDetector::Sensitivity ringOutSensitivity = sonacore::RingOutDetector::Sensitivity::normal;
};

} // namespace tonvista
