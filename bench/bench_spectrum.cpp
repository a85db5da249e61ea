// Cost of the spectrum work of one display tick for one channel, as a multiple of the bare
// FFTW transform of the same size measured in the same run:
//   RTAFrame          4096-point analysis, 1/48-octave band levels, line levels in dB,
//                     peak picking and the ring-out update (one frame 1/60 s after the last)
//   SpectrogramFrame  8192-point analysis, line levels in dB
// Counter "xBareFFT" is the ratio (the aim for the RTA frame is at most 5); "frame_ns" and
// "bareFFT_ns" are the per-frame times behind it. The frame and the bare transform run in
// alternating batches, so both see the same machine load.

#include "sonacore/DSP/FFTAnalyzer.h"
#include "sonacore/DSP/OctaveBandAnalyzer.h"
#include "sonacore/DSP/OctaveBands.h"
#include "sonacore/DSP/RingOutDetector.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

using namespace sonacore;

namespace {

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 8192; // the newest samples an analysis pass works on

// A channel's newest block: pink-ish noise with a tone, at a realistic level.
std::vector<float> testBlock()
{
    std::mt19937 random(1);
    std::normal_distribution<float> gaussian(0.0f, 0.05f);
    std::vector<float> block(blockSize);
    float lowPassed = 0.0f;
    for (std::size_t n = 0; n < block.size(); ++n) {
        lowPassed = 0.9f * lowPassed + gaussian(random);
        block[n] = lowPassed + static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 1234.5 * n / sampleRate));
    }
    return block;
}

// 20 * log10(max(magnitude, 1e-9)) per bin, in double precision (floor -180 dB), written
// as (20 / ln 10) * ln(...): glibc's log10 costs about half as much again as its log.
void lineLevelsDB(std::span<const float> magnitudes, std::span<double> levels)
{
    constexpr double decibelsPerNeper = 8.685889638065037;
    for (std::size_t k = 0; k < magnitudes.size(); ++k)
        levels[k] = decibelsPerNeper * std::log(std::max(static_cast<double>(magnitudes[k]), 1e-9));
}

// The reference: FFTW's real transform alone, planned as the analyzer plans it.
class BareTransform {
public:
    explicit BareTransform(int size)
        : size_(size)
        , in_(static_cast<float*>(fftwf_malloc(static_cast<std::size_t>(size) * sizeof(float))))
        , out_(static_cast<fftwf_complex*>(fftwf_malloc((static_cast<std::size_t>(size) / 2 + 1) * sizeof(fftwf_complex))))
    {
        const auto block = testBlock();
        std::copy_n(block.end() - size, size, in_);
        plan_ = fftwf_plan_dft_r2c_1d(size, in_, out_, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        if (!plan_)
            throw std::runtime_error("FFTW could not plan the reference transform");
    }
    ~BareTransform()
    {
        fftwf_destroy_plan(plan_);
        fftwf_free(out_);
        fftwf_free(in_);
    }
    BareTransform(const BareTransform&) = delete;
    BareTransform& operator=(const BareTransform&) = delete;

    void run()
    {
        fftwf_execute(plan_);
        benchmark::DoNotOptimize(out_[size_ / 4][0]);
        benchmark::ClobberMemory();
    }

private:
    int size_;
    float* in_;
    fftwf_complex* out_;
    fftwf_plan plan_ = nullptr;
};

// One RTA frame of one channel, after set-up: nothing allocates in run().
class RTAFrame {
public:
    static constexpr int fftSize = 4096;

    RTAFrame()
        : block_(testBlock())
        , fft_(FFTAnalyzer::create(fftSize, FFTAnalyzer::WindowType::hann))
        , bands_(OctaveBands::standardBands(OctaveFraction::fortyEighthOctave, 20.0, 20000.0), fftSize, sampleRate)
        , magnitudes_(fft_->binCount())
        , lineDB_(fft_->binCount())
        , bandDB_(bands_.bands().size())
        // The meter engine's ring-out settings for an uncalibrated channel.
        , ringOut_(sampleRate, fftSize,
                   RingOutDetector::Configuration(RingOutDetector::Sensitivity::normal,
                                                  PeakPicker::Configuration(80.0, 16000.0, 6.0, -60.0, 100.0, 12.0, 24)))
    {
    }

    void run()
    {
        const std::span<const float> newest = std::span<const float>(block_).last(fftSize);
        fft_->magnitudeSpectrum(newest, magnitudes_);
        lineLevelsDB(magnitudes_, lineDB_);
        bands_.bandLevels(magnitudes_, bandDB_);
        frameTime_ += std::chrono::microseconds(16667);
        benchmark::DoNotOptimize(ringOut_.update(lineDB_, frameTime_).data());
        benchmark::DoNotOptimize(lineDB_.data());
        benchmark::DoNotOptimize(bandDB_.data());
        benchmark::DoNotOptimize(&ringOut_.currentLiveAlert());
        benchmark::ClobberMemory();
    }

private:
    std::vector<float> block_;
    std::unique_ptr<FFTAnalyzer> fft_;
    OctaveBandAnalyzer bands_;
    std::vector<float> magnitudes_;
    std::vector<double> lineDB_;
    std::vector<double> bandDB_;
    RingOutDetector ringOut_;
    RingOutDetector::TimePoint frameTime_{};
};

// One spectrogram frame of one channel: the whole block's spectrum in dB.
class SpectrogramFrame {
public:
    static constexpr int fftSize = 8192;

    SpectrogramFrame()
        : block_(testBlock())
        , fft_(FFTAnalyzer::create(fftSize, FFTAnalyzer::WindowType::hann))
        , magnitudes_(fft_->binCount())
        , lineDB_(fft_->binCount())
    {
    }

    void run()
    {
        fft_->magnitudeSpectrum(block_, magnitudes_);
        lineLevelsDB(magnitudes_, lineDB_);
        benchmark::DoNotOptimize(lineDB_.data());
        benchmark::ClobberMemory();
    }

private:
    std::vector<float> block_;
    std::unique_ptr<FFTAnalyzer> fft_;
    std::vector<float> magnitudes_;
    std::vector<double> lineDB_;
};

// Runs `frame` and the bare transform in alternating batches and reports the ratio.
template <class Frame>
void measureAgainstBareTransform(benchmark::State& state, Frame& frame, BareTransform& bare)
{
    using Clock = std::chrono::steady_clock;
    constexpr int batch = 16;
    Clock::duration bareTime{};
    Clock::duration frameTime{};
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < batch; ++i)
            bare.run();
        const auto t1 = Clock::now();
        for (int i = 0; i < batch; ++i)
            frame.run();
        const auto t2 = Clock::now();
        bareTime += t1 - t0;
        frameTime += t2 - t1;
        frames += batch;
    }
    const auto nanoseconds = [](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); };
    if (frames > 0 && bareTime.count() > 0) {
        state.counters["frame_ns"] = nanoseconds(frameTime) / static_cast<double>(frames);
        state.counters["bareFFT_ns"] = nanoseconds(bareTime) / static_cast<double>(frames);
        state.counters["xBareFFT"] = nanoseconds(frameTime) / nanoseconds(bareTime);
    }
}

void BM_RTAFrame(benchmark::State& state)
{
    RTAFrame frame;
    BareTransform bare(RTAFrame::fftSize);
    measureAgainstBareTransform(state, frame, bare);
}
BENCHMARK(BM_RTAFrame);

void BM_SpectrogramFrame(benchmark::State& state)
{
    SpectrogramFrame frame;
    BareTransform bare(SpectrogramFrame::fftSize);
    measureAgainstBareTransform(state, frame, bare);
}
BENCHMARK(BM_SpectrogramFrame);

} // namespace

BENCHMARK_MAIN();
