// Cost of one channel's analysis pass with its RTA and spectrogram shown (a 4096-point RTA
// with 1/3-octave bands, smoothing, peak holds and line levels; an 8192-point spectrogram
// spectrum with smoothing, its row and the row pacing), as a multiple of the two bare FFTW
// transforms of the same sizes measured in the same run:
//   AnalysisPass          ring-out off
//   AnalysisPassRingOut   ring-out on (the detector's update every pass)
// Counter "xBareFFTs" is the ratio; "pass_ns" and "bareFFTs_ns" the per-pass times behind it.
// Pass and reference run in alternating batches, so both see the same machine load.
//
// ChannelMemoryAtCap reports, as counters, the bytes one channel holds once its spectrogram
// history has reached its cap of 7200 rows: "historyBytes" (the live data's rows),
// "processorBytes" (sample buffers, analysis scratch and state) and "channelBytes" (both).

#include "engine/ChannelProcessor.h"
#include "engine/MeterChannel.h"
#include "engine/RingOutPeakPicker.h"
#include "engine/SpectrumMath.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

using namespace tonvista;

namespace {

constexpr double sampleRate = 48000.0;

// A channel's input: pink-ish noise with a tone, at a realistic level.
std::vector<float> testSignal(std::size_t count)
{
    std::mt19937 random(1);
    std::normal_distribution<float> gaussian(0.0f, 0.05f);
    std::vector<float> signal(count);
    float lowPassed = 0.0f;
    for (std::size_t n = 0; n < signal.size(); ++n) {
        lowPassed = 0.9f * lowPassed + gaussian(random);
        signal[n] = lowPassed + static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 1234.5 * n / sampleRate));
    }
    return signal;
}

// The reference: FFTW's real transforms of 4096 and 8192 points alone.
class BareTransforms {
public:
    BareTransforms()
    {
        const auto block = testSignal(8192);
        for (int i = 0; i < 2; ++i) {
            const int size = i == 0 ? 4096 : 8192;
            in_[i] = static_cast<float*>(fftwf_malloc(static_cast<std::size_t>(size) * sizeof(float)));
            out_[i] = static_cast<fftwf_complex*>(
                fftwf_malloc((static_cast<std::size_t>(size) / 2 + 1) * sizeof(fftwf_complex)));
            std::copy_n(block.end() - size, size, in_[i]);
            plan_[i] = fftwf_plan_dft_r2c_1d(size, in_[i], out_[i], FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
            if (!plan_[i])
                throw std::runtime_error("FFTW could not plan the reference transform");
        }
    }
    ~BareTransforms()
    {
        for (int i = 0; i < 2; ++i) {
            fftwf_destroy_plan(plan_[i]);
            fftwf_free(out_[i]);
            fftwf_free(in_[i]);
        }
    }
    BareTransforms(const BareTransforms&) = delete;
    BareTransforms& operator=(const BareTransforms&) = delete;

    void run()
    {
        for (int i = 0; i < 2; ++i) {
            fftwf_execute(plan_[i]);
            benchmark::DoNotOptimize(out_[i][100][0]);
        }
        benchmark::ClobberMemory();
    }

private:
    float* in_[2]{};
    fftwf_complex* out_[2]{};
    fftwf_plan plan_[2]{};
};

// A processor equipped as the start path equips it, with a calibrated channel.
std::shared_ptr<ChannelProcessor> makeProcessor()
{
    sonacore::CalibrationProfile calibration("Reference", 94.0);
    calibration.reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {});
    auto p = std::make_shared<ChannelProcessor>(QUuid::createUuid(), false);
    p->setSampleRate(sampleRate);
    p->setAnalyzers(sonacore::FFTAnalyzer::create(4096, sonacore::FFTAnalyzer::WindowType::hann),
                    sonacore::FFTAnalyzer::create(8192, sonacore::FFTAnalyzer::WindowType::hann));
    const auto sensitivity = sonacore::RingOutDetector::Sensitivity::normal;
    p->setRingOutDetector(
        std::make_unique<sonacore::RingOutDetector>(
            sampleRate, 4096, sonacore::RingOutDetector::Configuration(sensitivity, ringOutPeakPickerConfiguration(true))),
        sensitivity);
    p->installMetricEngines({std::make_shared<sonacore::SPLMetricEngine>(sampleRate, calibration)});
    return p;
}

ChannelAnalysisRequest makeRequest(const std::shared_ptr<ChannelProcessor>& p, bool ringOut)
{
    sonacore::CalibrationProfile calibration("Reference", 94.0);
    calibration.reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {});
    ChannelAnalysisRequest request{p, calibration};
    request.wantsRTA = true;
    request.wantsSpectrogram = true;
    request.ringOutEnabled = ringOut;
    return request;
}

void measurePass(benchmark::State& state, bool ringOut)
{
    using Clock = std::chrono::steady_clock;
    constexpr int batch = 16;
    auto p = makeProcessor();
    const auto signal = testSignal(8192 + 800 * batch);
    const auto request = makeRequest(p, ringOut);
    AnalysisSettings settings;
    ChannelFrame frame;
    BareTransforms bare;
    // Warm up: the first passes size the state lists and build the gains.
    p->ingest(signal.data(), nullptr, 8192);
    for (int i = 0; i < 4; ++i)
        p->analyze(settings, request, frame);

    Clock::duration bareTime{};
    Clock::duration passTime{};
    std::int64_t passes = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < batch; ++i)
            bare.run();
        const auto t1 = Clock::now();
        for (int i = 0; i < batch; ++i) {
            // 800 new samples a pass, as at 60 passes a second.
            p->ingest(signal.data() + 8192 + 800 * i, nullptr, 800);
            p->analyze(settings, request, frame);
            benchmark::DoNotOptimize(frame.rta->bandLevelsDB.data());
        }
        const auto t2 = Clock::now();
        bareTime += t1 - t0;
        passTime += t2 - t1;
        passes += batch;
    }
    const auto nanoseconds = [](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); };
    if (passes > 0 && bareTime.count() > 0) {
        state.counters["pass_ns"] = nanoseconds(passTime) / static_cast<double>(passes);
        state.counters["bareFFTs_ns"] = nanoseconds(bareTime) / static_cast<double>(passes);
        state.counters["xBareFFTs"] = nanoseconds(passTime) / nanoseconds(bareTime);
    }
}

void BM_AnalysisPass(benchmark::State& state) { measurePass(state, false); }
BENCHMARK(BM_AnalysisPass);

void BM_AnalysisPassRingOut(benchmark::State& state) { measurePass(state, true); }
BENCHMARK(BM_AnalysisPassRingOut);

void BM_ChannelMemoryAtCap(benchmark::State& state)
{
    MeterChannel channel(QUuid::createUuid());
    auto p = makeProcessor();
    channel.setProcessor(p);
    const auto signal = testSignal(8192);
    p->ingest(signal.data(), nullptr, 8192);
    ChannelFrame frame;
    p->analyze(AnalysisSettings{}, makeRequest(p, true), frame);
    const std::vector<std::vector<float>> row(1, std::vector<float>(SpectrumMath::spectrogramFrequencies().size(), -90.0f));
    for (std::size_t i = 0; i < LiveMeterData::spectrogramHistoryCap; ++i)
        channel.live().appendSpectrogramRows(row);
    // Past the cap, appending reuses the rows: the figure no longer grows.
    for (auto _ : state) {
        channel.live().appendSpectrogramRows(row);
        benchmark::ClobberMemory();
    }
    const double history = static_cast<double>(channel.live().spectrogramHistory().memoryBytes());
    const double processor = static_cast<double>(p->memoryBytes());
    state.counters["historyBytes"] = history;
    state.counters["processorBytes"] = processor;
    state.counters["channelBytes"] = history + processor;
}
BENCHMARK(BM_ChannelMemoryAtCap);

} // namespace

BENCHMARK_MAIN();
