// Ring-out scenarios on real spectra: signals synthesised sample by sample, Hann-windowed
// 4096-point FFTs (FFTW) at 60 frames a second, line levels in dB as the analysis pass
// hands them to the detector.

#include "RingOutTestSupport.h"

#include "sonacore/DSP/MusicalNoteNaming.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace sonacore;
using namespace sonacore::ringout_test;

namespace {

struct Partial {
    double frequencyHz;
    double startDBFS; // peak amplitude at time 0
    double growthDBPerSecond;
    double wobbleFraction = 0.0; // relative frequency swing, sinusoidal at 2 Hz
};

// Hann-windowed magnitude spectra of fftSize samples ending at each frame time, scaled so
// that a sine of amplitude A at a bin centre reads 20 log10 A.
class SpectrumMaker {
public:
    SpectrumMaker()
        : in_(fftwf_alloc_real(fftSize))
        , out_(fftwf_alloc_complex(fftSize / 2 + 1))
        , plan_(fftwf_plan_dft_r2c_1d(fftSize, in_, out_, FFTW_ESTIMATE))
        , window_(fftSize)
    {
        for (int i = 0; i < fftSize; ++i) {
            window_[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / fftSize);
            windowSum_ += window_[static_cast<std::size_t>(i)];
        }
    }
    ~SpectrumMaker()
    {
        fftwf_destroy_plan(plan_);
        fftwf_free(out_);
        fftwf_free(in_);
    }
    SpectrumMaker(const SpectrumMaker&) = delete;
    SpectrumMaker& operator=(const SpectrumMaker&) = delete;

    std::vector<double> frame(const std::vector<Partial>& partials, double noiseRMS, double endSeconds)
    {
        const double start = endSeconds - fftSize / sampleRate;
        amplitude_.clear();
        step_.clear();
        for (const auto& p : partials) { // exponential growth: a constant ratio per sample
            amplitude_.push_back(std::pow(10.0, (p.startDBFS + p.growthDBPerSecond * start) / 20.0));
            step_.push_back(std::pow(10.0, p.growthDBPerSecond / sampleRate / 20.0));
        }
        for (int i = 0; i < fftSize; ++i) {
            const double t = start + i / sampleRate;
            double x = noise_(random_) * noiseRMS;
            for (std::size_t j = 0; j < partials.size(); ++j) {
                const Partial& p = partials[j];
                const double amplitude = amplitude_[j];
                amplitude_[j] *= step_[j];
                // Phase of f(t) = f0 (1 + w sin(2 pi 2 t)), integrated.
                const double phase = 2.0 * std::numbers::pi * p.frequencyHz
                    * (t
                        - p.wobbleFraction * std::cos(2.0 * std::numbers::pi * 2.0 * t)
                            / (2.0 * std::numbers::pi * 2.0));
                x += amplitude * std::sin(phase);
            }
            in_[i] = static_cast<float>(window_[static_cast<std::size_t>(i)] * x);
        }
        fftwf_execute(plan_);
        std::vector<double> levels(fftSize / 2);
        for (int k = 0; k < fftSize / 2; ++k) {
            const double magnitude = 2.0 * std::hypot(out_[k][0], out_[k][1]) / windowSum_;
            levels[static_cast<std::size_t>(k)] = 20.0 * std::log10(std::max(magnitude, 1e-9));
        }
        return levels;
    }

private:
    float* in_;
    fftwf_complex* out_;
    fftwf_plan plan_;
    std::vector<double> window_;
    std::vector<double> amplitude_, step_;
    double windowSum_ = 0.0;
    std::mt19937 random_{2024};
    std::normal_distribution<double> noise_{0.0, 1.0};
};

// An instrument's note: a fundamental and five partials falling 1/h, all in a crescendo.
std::vector<Partial> harmonicNote(double fundamentalHz, double startDBFS, double growth)
{
    std::vector<Partial> partials;
    for (int h = 1; h <= 6; ++h)
        partials.push_back({fundamentalHz * h, startDBFS - 20.0 * std::log10(h), growth});
    return partials;
}

struct Scenario {
    const char* name;
    std::vector<Partial> partials;
    int alerts;
    double frequencyHz = 0.0; // of the alert
    const char* note = "";
    // Limits of Q and cut, when other than the defaults.
    double minQ = 0.7, maxQ = 30.0, minCut = 3.0, maxCut = 12.0;
};

} // namespace

TEST(RingOutScenarios, FeedbackAlertsAndLookalikes)
{
    // White noise at -30 dBFS RMS (about -58 dB per line): noise peaks reach the picker too.
    constexpr double noiseRMS = 0.0316;
    const Scenario scenarios[] = {
        {"tone grows +6 dB/s in noise", {{1234.5, -40.0, 6.0}}, 1, 1234.5, "D#6"},
        {"low tone grows +6 dB/s in noise", {{163.0, -40.0, 6.0}}, 1, 163.0, "E3"},
        {"tone grows, tight limits", {{1234.5, -40.0, 6.0}}, 1, 1234.5, "D#6", 2.0, 8.0, 4.0, 6.0},
        {"steady tone", {{1234.5, -25.0, 0.0}}, 0},
        {"tone grows but wobbles 1.1 % in pitch", {{2000.0, -40.0, 6.0, 0.011}}, 0},
        {"instrument's note in a crescendo", harmonicNote(220.0, -35.0, 6.0), 0},
        {"instrument's note with a feedback tone between its partials",
            [] {
                auto p = harmonicNote(220.0, -30.0, 0.0);
                p.push_back({1234.5, -40.0, 6.0});
                return p;
            }(),
            1, 1234.5, "D#6"},
    };
    SpectrumMaker maker;
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        auto configuration = engineConfiguration();
        configuration.minQ = s.minQ;
        configuration.maxQ = s.maxQ;
        configuration.minSuggestedCutDB = s.minCut;
        configuration.maxSuggestedCutDB = s.maxCut;
        RingOutDetector detector(sampleRate, fftSize, configuration);
        std::vector<RingAlert> alerts;
        int liveFrames = 0;
        const auto withinLimits = [&](const RingAlert& a) {
            EXPECT_GE(a.suggestedQ(), s.minQ);
            EXPECT_LE(a.suggestedQ(), s.maxQ);
            EXPECT_GE(a.suggestedCutDB(), -s.maxCut);
            EXPECT_LE(a.suggestedCutDB(), -s.minCut);
            EXPECT_GT(a.bandwidthHz(), 0.0);
        };
        for (int k = 0; k < 4 * 60; ++k) {
            const auto spectrum = maker.frame(s.partials, noiseRMS, k / frameRate);
            for (const auto& a : feed(detector, spectrum, frame(k))) {
                withinLimits(a);
                alerts.push_back(a);
            }
            if (const auto& live = detector.currentLiveAlert()) {
                withinLimits(*live);
                ++liveFrames;
            }
        }
        ASSERT_EQ(static_cast<int>(alerts.size()), s.alerts);
        if (s.alerts == 0) {
            EXPECT_EQ(liveFrames, 0);
            continue;
        }
        const RingAlert& alert = alerts.front();
        EXPECT_NEAR(alert.frequencyHz(), s.frequencyHz, 0.005 * s.frequencyHz);
        EXPECT_EQ(alert.note().name(), s.note);
        EXPECT_EQ(alert.note(), *MusicalNoteNaming::nearestNote(alert.frequencyHz()));
        EXPECT_GE(secondsBetween(frame(0), alert.date()), 1.0);
        EXPECT_GT(liveFrames, 60); // the live alert stays while the tone goes on
    }
}
