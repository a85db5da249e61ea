#pragma once
// Shared pieces of the channel-pipeline tests: a processor equipped as the start path
// equips it, a hand-driven monotonic clock, and white-box access to the analysis state.

#include "engine/pipeline/ChannelAnalysisRequest.h"
#include "engine/pipeline/ChannelProcessor.h"
#include "engine/pipeline/RingOutPeakPicker.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/Calibration/ReferenceCalibration.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace tonvista {

// White-box access for the unit tests.
class ChannelProcessorProbe {
public:
    explicit ChannelProcessorProbe(ChannelProcessor& p) : p_(p) {}
    std::vector<std::vector<float>> rows(std::span<const float> row, double elapsedSeconds)
    {
        std::vector<std::vector<float>> out;
        p_.spectrogramRows(row, elapsedSeconds, out);
        return out;
    }
    double& rowDebt() { return p_.spectrogramRowDebt_; }
    double& bandSmoothedWeight() { return p_.bandSmoothedWeight_; }
    double& lineSmoothedWeight() { return p_.lineSmoothedWeight_; }
    std::vector<double>& bandHolds() { return p_.peakHoldValues_; }
    std::vector<double>& lineHolds() { return p_.linePeakHoldValues_; }
    std::vector<double>& spectrogramSmoothed() { return p_.spectrogramSmoothedPower_; }
    std::vector<float>& correctionGains() { return p_.correctionGains_; }
    std::vector<float>& spectrogramCorrectionGains() { return p_.spectrogramCorrectionGains_; }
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

inline sonacore::CalibrationProfile uncalibrated() { return sonacore::CalibrationProfile("", 94.0); }

inline sonacore::CalibrationProfile referenceCalibration(double offsetDB, std::optional<double> inputGainDB = {})
{
    sonacore::CalibrationProfile profile("Reference", 94.0);
    profile.reference = sonacore::ReferenceCalibration(offsetDB, std::nullopt, std::nullopt, {}, inputGainDB);
    return profile;
}

// A processor set up as the start path sets it up: both analyzers, a ring-out detector with
// the calibration's peak threshold, one SPL engine per side (Leq "user" Z-weighted over
// `leqSeconds`), and a loudness meter.
inline std::shared_ptr<ChannelProcessor> makeProcessor(bool stereo, const sonacore::CalibrationProfile& calibration,
                                                       ChannelProcessor::NowFunction now, double leqSeconds = 60.0)
{
    auto p = std::make_shared<ChannelProcessor>(QUuid::createUuid(), stereo, std::move(now));
    p->setSampleRate(sampleRate);
    p->setAnalyzers(sonacore::FFTAnalyzer::create(4096, sonacore::FFTAnalyzer::WindowType::hann),
                    sonacore::FFTAnalyzer::create(8192, sonacore::FFTAnalyzer::WindowType::hann));
    const auto sensitivity = sonacore::RingOutDetector::Sensitivity::normal;
    p->setRingOutDetector(std::make_unique<sonacore::RingOutDetector>(
                              sampleRate, 4096,
                              sonacore::RingOutDetector::Configuration(
                                  sensitivity, ringOutPeakPickerConfiguration(isCalibratedForRingOut(calibration)))),
                          sensitivity);
    std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> engines;
    for (int i = 0; i < (stereo ? 2 : 1); ++i) {
        auto engine = std::make_shared<sonacore::SPLMetricEngine>(sampleRate, calibration);
        engine->configureLeq("user", sonacore::Weighting::z, leqSeconds);
        engines.push_back(std::move(engine));
    }
    p->installMetricEngines(std::move(engines));
    p->setMeasuresLoudness(true);
    return p;
}

// A sine of `amplitude` at `frequencyHz`, `count` samples from sample index `start`.
inline std::vector<float> sine(double frequencyHz, double amplitude, std::size_t count, std::size_t start = 0)
{
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(amplitude *
                                    std::sin(2.0 * std::numbers::pi * frequencyHz * static_cast<double>(start + i) /
                                             sampleRate));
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

// A request as a tick makes it for a channel whose RTA and spectrogram are shown.
inline ChannelAnalysisRequest requestFor(const std::shared_ptr<ChannelProcessor>& p,
                                  sonacore::CalibrationProfile calibration = uncalibrated())
{
    ChannelAnalysisRequest r{p, std::move(calibration)};
    r.wantsRTA = true;
    r.wantsSpectrogram = true;
    r.octaveFraction = sonacore::OctaveFraction::thirdOctave;
    return r;
}

inline double db(double amplitudeRatio) { return 20.0 * std::log10(amplitudeRatio); }

} // namespace pipeline_test
} // namespace tonvista
