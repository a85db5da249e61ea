#pragma once
// Everything a channel processor is prepared from: the capture rate, the analysis sizes and
// window, the ring-out detector's configuration and sensitivity, the SPL metric engines'
// calibration and user Leq, the loudness switch and the clock of the analysis pass.
//
// ChannelSpec::forChannel() is the one recipe: it builds the set-up from what the
// engine knows about a channel (its ChannelInfo, the rate its source captures at, the user
// Leq settings and the channel's ring-out sensitivity). The start path, the tests and the
// benchmarks all prepare their processors from it.

#include "engine/AnalysisSizes.h"
#include "engine/ChannelInfo.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/DSP/FFTAnalyzer.h"
#include "sonacore/DSP/RingOutDetector.h"
#include "sonacore/DSP/Weighting.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sonacore {
class LoudnessMeter;
class SPLMetricEngine;
} // namespace sonacore

namespace tonvista {

// The user Leq every channel's SPL metric engines integrate (metric id "user").
struct LeqSettings {
    sonacore::Weighting weighting;
    double integrationSeconds;
};
// Its metric id: the Leq the readout and the level history show.
inline constexpr const char* userLeqID = "user";

struct ChannelSpec {
    using Clock = std::chrono::steady_clock;
    // The monotonic clock of every interval of the analysis pass; tests pass their own.
    using NowFunction = std::function<Clock::time_point()>;

    double sampleRate;
    int rtaFFTSize = analysis::rtaFFTSize;
    int spectrogramFFTSize = analysis::spectrogramFFTSize;
    std::size_t analysisBlockSamples = analysis::blockSamples;
    sonacore::FFTAnalyzer::WindowType window = sonacore::FFTAnalyzer::WindowType::hann;
    // The feedback detector's configuration, `ringOutSensitivity` already applied to it; its
    // peak threshold follows the calibration (RingOutPeakPicker.h).
    sonacore::RingOutDetector::Configuration ringOut;
    sonacore::RingOutDetector::Sensitivity ringOutSensitivity;
    // One SPL metric engine per input channel of the processor, with this calibration and
    // the user Leq.
    sonacore::CalibrationProfile calibration;
    LeqSettings leq;
    bool measuresLoudness;
    NowFunction now = &Clock::now;
    // When the source was opened, on `now`'s clock: the processor then leaves out audio the
    // source held before (ChannelProcessor::openingSeconds). Unset, every sample is measured
    // (tests that feed audio faster than it plays). The source delivers each sample at
    // least `deliveryDelaySeconds` after it was captured.
    std::optional<Clock::time_point> openedAt;
    double deliveryDelaySeconds = 0.0;
    // A session that goes on across a restart: the meters of the channel's last processor,
    // whose session state (Leq, Infinite averages, loudness gating blocks, maxima and true
    // peak) the new meters take up whatever the rate and the channels (one engine or two,
    // a loudness meter of either); the last ones are only read. Without engines, the new
    // ones' readings stand `continuedScaleShiftDB` above the session's first scale
    // (SPLMetricEngine::continueScaleShift). Empty: new meters.
    std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> continuedEngines;
    std::shared_ptr<sonacore::LoudnessMeter> continuedLoudnessMeter;
    double continuedScaleShiftDB = 0.0;

    // The set-up of `channel` captured at `sampleRate`.
    static ChannelSpec forChannel(const ChannelInfo& channel, double sampleRate, const LeqSettings& leq,
        sonacore::RingOutDetector::Sensitivity ringOutSensitivity = sonacore::RingOutDetector::Sensitivity::normal,
        NowFunction now = &Clock::now);
};

} // namespace tonvista
