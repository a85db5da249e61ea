#pragma once
// Shared pieces of the channel-pipeline tests: a processor prepared as the start path
// prepares it, a hand-driven monotonic clock, and white-box access to the analysis state.

#include "engine/pipeline/ChannelAnalysisRequest.h"
#include "engine/pipeline/ChannelProcessor.h"
#include "engine/pipeline/ChannelSpec.h"
#include "engine/pipeline/RingOutPeakPicker.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/Calibration/ReferenceCalibration.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace tonvista {

// White-box access for the unit tests.
class ChannelProcessorProbe {
public:
    explicit ChannelProcessorProbe(ChannelProcessor& p) : p_(p) { }
    double& rowDebt() { return p_.spectrogram_.rowDebt_; }
    double& bandSmoothedWeight() { return p_.rta_.bandSmoothedWeight_; }
    double& lineSmoothedWeight() { return p_.rta_.lineSmoothedWeight_; }
    std::vector<double>& bandHolds() { return p_.rta_.bandPeakHolds_; }
    std::vector<double>& lineHolds() { return p_.rta_.linePeakHolds_; }
    std::vector<double>& spectrogramSmoothed() { return p_.spectrogram_.smoothedLevels_; }
    std::vector<float>& correctionGains() { return p_.rta_.correctionGains_; }
    std::vector<float>& spectrogramCorrectionGains() { return p_.spectrogram_.correctionGains_; }
    const std::optional<ChannelProcessor::Clock::time_point>& lastUpdate() { return p_.lastUpdate_; }
    // The samples a sample buffer holds, oldest first.
    std::vector<float> buffered(bool right)
    {
        std::lock_guard lock(p_.bufferLock_);
        const auto& b = right ? p_.accumulatedRight_ : p_.accumulated_;
        return std::vector<float>(b.storage.begin() + static_cast<std::ptrdiff_t>(b.start), b.storage.end());
    }

private:
    ChannelProcessor& p_;
};

namespace pipeline_test {

constexpr double sampleRate = 48000.0;
using TimePoint = ChannelProcessor::Clock::time_point;

// A monotonic clock moved by hand.
struct ManualClock {
    std::shared_ptr<TimePoint> now = std::make_shared<TimePoint>(std::chrono::seconds(1000));
    ChannelProcessor::NowFunction function() const
    {
        return [t = now] { return *t; };
    }
    void advance(double seconds)
    {
        *now += std::chrono::duration_cast<ChannelProcessor::Clock::duration>(std::chrono::duration<double>(seconds));
    }
};

inline sonacore::CalibrationProfile noCalibration()
{
    return sonacore::CalibrationProfile("", 94.0);
}

inline sonacore::CalibrationProfile referenceCalibration(double offsetDB, std::optional<double> inputGainDB = {})
{
    sonacore::CalibrationProfile profile("Reference", 94.0);
    profile.reference = sonacore::ReferenceCalibration(offsetDB, std::nullopt, std::nullopt, {}, inputGainDB);
    return profile;
}

// A processor prepared as the start path prepares it (ChannelSpec::forChannel), for a
// channel with `calibration` that measures loudness: both stages, a ring-out detector at
// normal sensitivity with the calibration's peak threshold, one SPL engine per side (Leq
// "user" Z-weighted over `leqSeconds`), and a loudness meter.
inline std::shared_ptr<ChannelProcessor> makeProcessor(bool stereo, const sonacore::CalibrationProfile& calibration,
    ChannelProcessor::NowFunction now, double leqSeconds = 60.0)
{
    const ChannelInfo channel{.id = QUuid::createUuid(),
        .name = {},
        .deviceUID = {},
        .rightChannelIndex = stereo ? std::optional<int>(1) : std::nullopt,
        .color = {},
        .calibration = calibration,
        .measuresLoudness = true};
    auto p = std::make_shared<ChannelProcessor>(channel.id, stereo);
    p->prepare(ChannelSpec::forChannel(channel, sampleRate, {sonacore::Weighting::z, leqSeconds},
        sonacore::RingOutDetector::Sensitivity::normal, std::move(now)));
    return p;
}

// A sine of `amplitude` at `frequencyHz`, `count` samples from sample index `start`.
inline std::vector<float> sine(double frequencyHz, double amplitude, std::size_t count, std::size_t start = 0)
{
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * frequencyHz * static_cast<double>(start + i) / sampleRate));
    }
    return out;
}

// Feeds a signal in buffers of `block` frames, as a capture source does.
inline void feed(ChannelProcessor& p, const std::vector<float>& left, const std::vector<float>* right = nullptr,
    std::size_t block = 256)
{
    for (std::size_t i = 0; i < left.size(); i += block) {
        const std::size_t n = std::min(block, left.size() - i);
        p.ingest(left.data() + i, right ? right->data() + i : nullptr, static_cast<std::ptrdiff_t>(n));
    }
}

// Feeds a signal as a source delivers it in real time: each block of `block` frames arrives
// on `clock` when its last sample is due, by a source clock that runs `speed` times as fast
// as `clock` (1.01 = one percent fast); `afterEach` runs after each block.
inline void feedArriving(ChannelProcessor& p, ManualClock& clock, const std::vector<float>& left,
    const std::vector<float>* right, std::size_t block, double speed = 1.0, const std::function<void()>& afterEach = {})
{
    const TimePoint start = *clock.now;
    for (std::size_t i = 0; i < left.size(); i += block) {
        const std::size_t n = std::min(block, left.size() - i);
        // From the start each time, so that no rounding adds up over tiny blocks.
        *clock.now = start
            + std::chrono::duration_cast<ChannelProcessor::Clock::duration>(
                std::chrono::duration<double>(static_cast<double>(i + n) / sampleRate / speed));
        p.ingest(left.data() + i, right ? right->data() + i : nullptr, static_cast<std::ptrdiff_t>(n));
        if (afterEach)
            afterEach();
    }
}

// A request as a tick makes it for a channel whose RTA and spectrogram are shown.
inline ChannelAnalysisRequest requestFor(
    const std::shared_ptr<ChannelProcessor>& p, sonacore::CalibrationProfile calibration = noCalibration())
{
    ChannelAnalysisRequest r{p, std::make_shared<const sonacore::CalibrationProfile>(std::move(calibration))};
    r.wantsRTA = true;
    r.wantsSpectrogram = true;
    r.octaveFraction = sonacore::OctaveFraction::thirdOctave;
    return r;
}

inline double db(double amplitudeRatio)
{
    return 20.0 * std::log10(amplitudeRatio);
}

} // namespace pipeline_test
} // namespace tonvista
