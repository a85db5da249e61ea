// Spectrum analysis on several threads at once, as the start path equips processors in
// parallel and the analysis pass runs channels in parallel. These run under
// ThreadSanitizer too (suite names ending in "Threads").

#include "sonacore/DSP/FFTAnalyzer.h"
#include "sonacore/DSP/OctaveBandAnalyzer.h"
#include "sonacore/DSP/OctaveBands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

using namespace sonacore;

namespace {

std::vector<float> testSignal(int size)
{
    std::vector<float> x(static_cast<std::size_t>(size));
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double t = static_cast<double>(n) / size;
        x[n] = static_cast<float>(
            0.5 * std::cos(2.0 * std::numbers::pi * 37.3 * t) + 0.01 * std::sin(2.0 * std::numbers::pi * 1201.0 * t));
    }
    return x;
}

} // namespace

TEST(SpectrumThreads, AnalyzersCreatedConcurrentlyAgreeWithOneMadeAlone)
{
    struct Case {
        int size;
        FFTAnalyzer::WindowType window;
        std::vector<float> signal;
        std::vector<float> expected;
    };
    std::vector<Case> cases;
    for (int size : {256, 4096, 8192}) {
        for (auto window : {FFTAnalyzer::WindowType::hann, FFTAnalyzer::WindowType::blackmanHarris}) {
            auto signal = testSignal(size);
            auto expected = FFTAnalyzer::create(size, window)->magnitudeSpectrum(signal);
            cases.push_back({size, window, std::move(signal), std::move(expected)});
        }
    }
    const OctaveBandAnalyzer bands(
        OctaveBands::standardBands(OctaveFraction::fortyEighthOctave, 20.0, 20000.0), 4096, 48000.0);
    const auto expectedBands = bands.bandLevels(cases[2].expected);

    constexpr int threadCount = 8;
    constexpr int rounds = 25;
    std::atomic<int> mismatches{0};
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            std::vector<double> levels(expectedBands.size());
            for (int round = 0; round < rounds; ++round) {
                // Each thread creates, uses and destroys analyzers of every kind, in its
                // own order, so that plans are made and destroyed at the same time.
                for (std::size_t i = 0; i < cases.size(); ++i) {
                    const Case& c = cases[(i + static_cast<std::size_t>(t)) % cases.size()];
                    const auto analyzer = FFTAnalyzer::create(c.size, c.window);
                    if (!analyzer) {
                        ++failures;
                        continue;
                    }
                    const auto m = analyzer->magnitudeSpectrum(c.signal);
                    for (std::size_t k = 0; k < m.size(); ++k)
                        mismatches += std::fabs(m[k] - c.expected[k]) > 1e-6f;
                    if (c.size == 4096 && c.window == FFTAnalyzer::WindowType::hann) {
                        // One band analyzer shared by every thread.
                        bands.bandLevels(m, levels);
                        for (std::size_t b = 0; b < levels.size(); ++b)
                            mismatches += std::fabs(levels[b] - expectedBands[b]) > 1e-6;
                    }
                }
            }
        });
    }
    go = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
}
