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
    // The channel's calibration in effect, its run-time input gain applied; shared and never
    // changed: a new calibration comes as a new profile, so that the processor sees a change
    // by the pointer alone (a request without one is not analysed).
    std::shared_ptr<const sonacore::CalibrationProfile> calibration;
    bool wantsRTA = false;         // some view shows this channel's RTA
    bool wantsSpectrogram = false; // some view shows this channel's spectrogram
    bool ringOutEnabled = false;   // the channel's ring-out switch
    sonacore::OctaveFraction octaveFraction = sonacore::OctaveFraction::thirdOctave;
    bool octaveNormalized = false;
    sonacore::RingOutDetector::Sensitivity ringOutSensitivity = sonacore::RingOutDetector::Sensitivity::normal;
};

} // namespace tonvista
