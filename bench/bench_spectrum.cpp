// Cost of the spectrum work of one display tick for one channel, as a multiple of the bare
// FFTW transform of the same size measured in the same run:
//   RTAFrame          4096-point analysis, 1/48-octave band levels, line levels in dB and
//                     power, peak picking and the ring-out update (one frame 1/60 s after
//                     the last)
//   SpectrogramFrame  8192-point analysis, line levels in dB
// Counter "xBareFFT" is the ratio (the aim for the RTA frame is at most 4); "frame_ns" and
// "bareFFT_ns" are the per-frame times behind it. The frame and the bare transform run in
// alternating batches, so both see the same machine load.

#include "sonacore/DSP/FFTAnalyzer.h"
#include "sonacore/DSP/FastLog.h"
#include "sonacore/DSP/OctaveBandAnalyzer.h"
#include "sonacore/DSP/OctaveBands.h"
#include "sonacore/DSP/RingOutDetector.h"

#include "BenchSupport.h"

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

// A channel's newest block.
std::vector<float> testBlock()
{
    return bench::testSignal(blockSize, sampleRate);
}

// Line levels are shown, not compared to a hundredth of a dB: 20 * log10(max(magnitude,
// 1e-9)) per bin by the polynomial logarithm (floor -180 dB).
constexpr double magnitudeFloor = 1e-9;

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
        , linePower_(fft_->binCount())
        , bandDB_(bands_.bands().size())
        // The meter engine's ring-out settings for an uncalibrated channel.
        , ringOut_(sampleRate, fftSize,
              RingOutDetector::Configuration::of(RingOutDetector::Sensitivity::normal,
                  PeakPicker::Configuration(80.0, 16000.0, 6.0, -60.0, 100.0, 12.0, 24)))
    {
    }

    void run()
    {
        const std::span<const float> newest = std::span<const float>(block_).last(fftSize);
        fft_->magnitudeSpectrum(newest, magnitudes_);
        FastLog::amplitudeToPowerAndDB(magnitudes_, magnitudeFloor, linePower_, lineDB_);
        bands_.bandLevels(magnitudes_, bandDB_);
        frameTime_ += std::chrono::microseconds(16667);
        benchmark::DoNotOptimize(ringOut_.update(lineDB_, linePower_, frameTime_).data());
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
    std::vector<double> linePower_;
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
        FastLog::amplitudeToDB(magnitudes_, magnitudeFloor, lineDB_);
        benchmark::DoNotOptimize(lineDB_.data());
        benchmark::ClobberMemory();
    }

private:
    std::vector<float> block_;
    std::unique_ptr<FFTAnalyzer> fft_;
    std::vector<float> magnitudes_;
    std::vector<double> lineDB_;
};

// Runs `frame` and the bare transform of its size in alternating batches and reports the ratio.
template <class Frame>
void measureAgainstBareTransform(benchmark::State& state, Frame& frame)
{
    const auto block = testBlock();
    bench::BareTransform bare(Frame::fftSize, block);
    const auto times = bench::timeAlternating(
        state, [&](int) { frame.run(); }, [&] { bare.run(); });
    if (times.valid()) {
        state.counters["frame_ns"] = times.subjectNs;
        state.counters["bareFFT_ns"] = times.referenceNs;
        state.counters["xBareFFT"] = times.ratio();
    }
}

void BM_RTAFrame(benchmark::State& state)
{
    RTAFrame frame;
    measureAgainstBareTransform(state, frame);
}
BENCHMARK(BM_RTAFrame);

void BM_SpectrogramFrame(benchmark::State& state)
{
    SpectrogramFrame frame;
    measureAgainstBareTransform(state, frame);
}
BENCHMARK(BM_SpectrogramFrame);

} // namespace

BENCHMARK_MAIN();
