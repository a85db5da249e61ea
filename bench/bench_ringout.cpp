// Cost of the ring-out work of one RTA frame of one channel, as a multiple of the bare
// 4096-point FFTW transform measured in the same run:
//   PeakPicking    the tonal peaks of a 4096-point line spectrum (2048 levels in dB and
//                  their powers)
//   RingOutUpdate  one detector frame: peak picking, track matching, growth and harmonic
//                  tests, alerts
// The spectra are made beforehand from 4 s of a realistic signal at 60 frames a second:
// pink-ish noise, an instrument's note with five partials, and a feedback tone growing at
// +6 dB/s. Counter "xBareFFT" is the ratio; "frame_ns" and "bareFFT_ns" are the per-frame
// times behind it (frame and transform run in alternating batches, so both see the same
// machine load); "allocsPerFrame" counts heap allocations per frame after a warm-up cycle.

#include "sonacore/DSP/FFTAnalyzer.h"
#include "sonacore/DSP/PeakPicker.h"
#include "sonacore/DSP/RingOutDetector.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace {
std::atomic<std::int64_t> allocations{0};
}

// Counts every allocation of the program, so a frame that allocates shows in the counters.
// The replaced operators pair malloc with free; GCC cannot see that once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

using namespace sonacore;

namespace {

constexpr double sampleRate = 48000.0;
constexpr int fftSize = 4096;
constexpr double frameRate = 60.0;
constexpr int frameCount = 240;

// One frame's line spectrum in both forms the analysis pass hands to the detector.
struct LineSpectrum {
    std::vector<double> levelsDB;
    std::vector<double> power;
};

// Line spectra of successive frames.
std::vector<LineSpectrum> testSpectra()
{
    auto analyzer = FFTAnalyzer::create(fftSize, FFTAnalyzer::WindowType::hann);
    if (!analyzer)
        throw std::runtime_error("no FFT analyzer");
    const int hop = static_cast<int>(sampleRate / frameRate);
    const int total = fftSize + hop * frameCount;
    std::vector<float> signal(static_cast<std::size_t>(total));
    std::mt19937 random(1);
    std::normal_distribution<double> gaussian(0.0, 0.02);
    double lowPassed = 0.0;
    for (int n = 0; n < total; ++n) {
        const double t = n / sampleRate;
        lowPassed = 0.9 * lowPassed + gaussian(random);
        double x = lowPassed;
        for (int h = 1; h <= 6; ++h) // a note at 196 Hz (G3) and its partials
            x += 0.05 / h * std::sin(2.0 * std::numbers::pi * 196.0 * h * t);
        x += std::pow(10.0, (-45.0 + 6.0 * t) / 20.0) * std::sin(2.0 * std::numbers::pi * 1234.5 * t);
        signal[static_cast<std::size_t>(n)] = static_cast<float>(x);
    }
    std::vector<LineSpectrum> spectra;
    std::vector<float> magnitudes(analyzer->binCount());
    for (int k = 0; k < frameCount; ++k) {
        const auto frame = std::span<const float>(signal).subspan(static_cast<std::size_t>(k * hop), fftSize);
        analyzer->magnitudeSpectrum(frame, magnitudes);
        LineSpectrum spectrum{std::vector<double>(magnitudes.size()), std::vector<double>(magnitudes.size())};
        for (std::size_t i = 0; i < magnitudes.size(); ++i) {
            const double m = std::max(static_cast<double>(magnitudes[i]), 1e-9);
            spectrum.levelsDB[i] = 20.0 * std::log10(m);
            spectrum.power[i] = m * m;
        }
        spectra.push_back(std::move(spectrum));
    }
    return spectra;
}

// The engine's peak-picker settings for an uncalibrated channel.
PeakPicker::Configuration enginePeakPicker()
{
    return PeakPicker::Configuration(80.0, 16000.0, 6.0, -60.0, 100.0, 12.0, 24);
}

class PeakPicking {
public:
    PeakPicking() : spectra_(testSpectra()) { workspace_.reserve(fftSize / 2); }

    void run()
    {
        const LineSpectrum& s = spectra_[next_];
        const auto peaks = PeakPicker::findPeaks(s.levelsDB, s.power, sampleRate, fftSize, configuration_, workspace_);
        benchmark::DoNotOptimize(peaks.data());
        benchmark::ClobberMemory();
        next_ = (next_ + 1) % spectra_.size();
    }

private:
    std::vector<LineSpectrum> spectra_;
    PeakPicker::Configuration configuration_ = enginePeakPicker();
    PeakPicker::Workspace workspace_;
    std::size_t next_ = 0;
};

class RingOutUpdate {
public:
    RingOutUpdate()
        : spectra_(testSpectra())
        , detector_(sampleRate, fftSize,
              RingOutDetector::Configuration::of(RingOutDetector::Sensitivity::normal, enginePeakPicker()))
    {
    }

    void run()
    {
        // Frame times keep advancing while the 4 s of spectra repeat.
        const auto t = RingOutDetector::TimePoint{}
            + std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(frame_) * 1e9 / frameRate));
        const LineSpectrum& s = spectra_[frame_ % spectra_.size()];
        const auto alerts = detector_.update(s.levelsDB, s.power, t);
        benchmark::DoNotOptimize(alerts.data());
        benchmark::DoNotOptimize(&detector_.currentLiveAlert());
        benchmark::ClobberMemory();
        ++frame_;
    }

private:
    std::vector<LineSpectrum> spectra_;
    RingOutDetector detector_;
    std::uint64_t frame_ = 0;
};

// Runs `frame` and the bare 4096-point transform in alternating batches and reports the
// ratio and the heap allocations per frame.
template <class Frame>
void measureAgainstBareTransform(benchmark::State& state, Frame& frame)
{
    bench::BareTransform bare(fftSize);
    for (int i = 0; i < frameCount; ++i) // warm-up: one cycle of frames grows every buffer
        frame.run();
    const std::int64_t before = allocations.load(std::memory_order_relaxed);
    const auto times = bench::timeAlternating(
        state, [&](int) { frame.run(); }, [&] { bare.run(); });
    // The reference allocates nothing: every allocation counted here is the frame's.
    const std::int64_t frameAllocations = allocations.load(std::memory_order_relaxed) - before;
    if (times.valid()) {
        state.counters["frame_ns"] = times.subjectNs;
        state.counters["bareFFT_ns"] = times.referenceNs;
        state.counters["xBareFFT"] = times.ratio();
        state.counters["allocsPerFrame"] = static_cast<double>(frameAllocations) / static_cast<double>(times.runs);
    }
}

void BM_PeakPicking(benchmark::State& state)
{
    PeakPicking frame;
    measureAgainstBareTransform(state, frame);
}
BENCHMARK(BM_PeakPicking);

void BM_RingOutUpdate(benchmark::State& state)
{
    RingOutUpdate frame;
    measureAgainstBareTransform(state, frame);
}
BENCHMARK(BM_RingOutUpdate);

} // namespace

BENCHMARK_MAIN();
