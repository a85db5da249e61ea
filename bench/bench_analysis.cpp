// Cost of one channel's analysis pass with its RTA and spectrogram shown (a 4096-point RTA
// with 1/3-octave bands, smoothing, peak holds and line levels; an 8192-point spectrogram
// spectrum with smoothing, its row and the row pacing), as a multiple of the two bare FFTW
// transforms of the same sizes measured in the same run:
//   AnalysisPass          ring-out off
//   AnalysisPassRingOut   ring-out on (the detector's update every pass)
// Counter "xBareFFTs" is the ratio; "pass_ns" and "bareFFTs_ns" the per-pass times behind it.
// Pass and reference run in alternating batches, so both see the same machine load.
//
// With the display defaults (a channel's default display settings: 1/3 octave, octave
// normalisation on, normal sensitivity; ring-out on; the RTA averaging the engine stores by
// default, none):
//   DefaultsRTAPass       the RTA alone demanded, against the bare 4096-point transform
//   DefaultsWholePass     RTA and spectrogram demanded, against the bare 4096 and 8192
// These two time the pass alone: the new samples of each pass are put in untimed.
//
// ChannelMemoryAtCap reports, as counters, the bytes one channel holds once its spectrogram
// history has reached its cap of 7200 rows: "historyBytes" (the live data's rows),
// "processorBytes" (sample buffers, analysis scratch and state) and "channelBytes" (both).

#include "BenchSupport.h"

#include "engine/AnalysisSizes.h"
#include "engine/SpectrumMath.h"
#include "engine/live/MeterChannel.h"
#include "engine/pipeline/ChannelProcessor.h"
#include "engine/pipeline/ChannelSpec.h"
#include "engine/settings/ChannelDisplaySettings.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

using namespace tonvista;

namespace {

constexpr double sampleRate = 48000.0;

// The reference: FFTW's real transforms of 4096 and 8192 points alone.
class BareTransforms {
public:
    explicit BareTransforms(std::span<const float> input) : rta_(4096, input), spectrogram_(8192, input) { }
    void run()
    {
        rta_.run();
        spectrogram_.run();
    }

private:
    bench::BareTransform rta_;
    bench::BareTransform spectrogram_;
};

// The averaging a new engine stores for the RTA.
constexpr sonacore::TimeWeighting defaultRTATimeWeighting = sonacore::TimeWeighting::none;

sonacore::CalibrationProfile referenceCalibration()
{
    sonacore::CalibrationProfile calibration("Reference", 94.0);
    calibration.reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {});
    return calibration;
}

// A processor prepared as the start path prepares it, for a calibrated mono channel.
std::shared_ptr<ChannelProcessor> makeProcessor()
{
    const ChannelInfo channel{.id = QUuid::createUuid(),
        .name = {},
        .deviceUID = {},
        .rightChannelIndex = std::nullopt,
        .color = {},
        .calibration = referenceCalibration()};
    auto p = std::make_shared<ChannelProcessor>(channel.id, false);
    p->prepare(ChannelSpec::forChannel(channel, sampleRate, {sonacore::Weighting::a, 60.0}));
    return p;
}

ChannelAnalysisRequest makeRequest(const std::shared_ptr<ChannelProcessor>& p, bool ringOut)
{
    ChannelAnalysisRequest request{p, std::make_shared<const sonacore::CalibrationProfile>(referenceCalibration())};
    request.wantsRTA = true;
    request.wantsSpectrogram = true;
    request.ringOutEnabled = ringOut;
    return request;
}

// A request as the tick builds it for a channel with default display settings.
ChannelAnalysisRequest defaultsRequest(const std::shared_ptr<ChannelProcessor>& p, bool spectrogram)
{
    const ChannelDisplaySettings shown;
    auto request = makeRequest(p, true);
    request.wantsSpectrogram = spectrogram;
    request.octaveFraction = shown.octaveFraction;
    request.octaveNormalized = shown.octaveNormalized;
    request.ringOutSensitivity = shown.ringOutSensitivity;
    return request;
}

// The pass alone against the reference: each pass's 800 new samples go in untimed (the
// capture thread's work, not the pass's), the pass itself is timed one by one and the
// reference in batches, alternately.
template <class Reference>
void measureDefaultsPass(
    benchmark::State& state, const ChannelAnalysisRequest& request, const AnalysisSettings& settings, Reference& bare)
{
    using Clock = std::chrono::steady_clock;
    constexpr int batch = 16;
    const auto& p = request.processor;
    const auto signal = bench::testSignal(8192 + 800 * batch, sampleRate);
    ChannelFrame frame;
    p->ingest(signal.data(), nullptr, 8192);
    for (int i = 0; i < 4; ++i)
        p->analyze(settings, request, frame);
    Clock::duration passTime{};
    Clock::duration referenceTime{};
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < batch; ++i)
            bare.run();
        referenceTime += Clock::now() - t0;
        for (int i = 0; i < batch; ++i) {
            p->ingest(signal.data() + 8192 + 800 * i, nullptr, 800);
            const auto t1 = Clock::now();
            p->analyze(settings, request, frame);
            benchmark::DoNotOptimize(frame.rta->lineSpectrumDB.data());
            passTime += Clock::now() - t1;
        }
        runs += batch;
    }
    if (runs > 0) {
        const auto perRun = [runs](Clock::duration d) {
            return std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(runs);
        };
        state.counters["pass_ns"] = perRun(passTime);
        state.counters["bareFFTs_ns"] = perRun(referenceTime);
        state.counters["xBareFFTs"] = perRun(passTime) / perRun(referenceTime);
    }
}

template <class Reference>
void measurePass(
    benchmark::State& state, const ChannelAnalysisRequest& request, const AnalysisSettings& settings, Reference& bare)
{
    constexpr int batch = 16;
    const auto& p = request.processor;
    const auto signal = bench::testSignal(8192 + 800 * batch, sampleRate);
    ChannelFrame frame;
    // Warm up: the first passes size the state lists and build the gains.
    p->ingest(signal.data(), nullptr, 8192);
    for (int i = 0; i < 4; ++i)
        p->analyze(settings, request, frame);

    const auto times = bench::timeAlternating(
        state,
        [&](int i) {
            // 800 new samples a pass, as at 60 passes a second.
            p->ingest(signal.data() + 8192 + 800 * i, nullptr, 800);
            p->analyze(settings, request, frame);
            benchmark::DoNotOptimize(frame.rta->bandLevelsDB.data());
        },
        [&] { bare.run(); }, batch);
    if (times.valid()) {
        state.counters["pass_ns"] = times.subjectNs;
        state.counters["bareFFTs_ns"] = times.referenceNs;
        state.counters["xBareFFTs"] = times.ratio();
    }
}

void measurePass(benchmark::State& state, bool ringOut)
{
    auto p = makeProcessor();
    BareTransforms bare(bench::testSignal(8192, sampleRate));
    measurePass(state, makeRequest(p, ringOut), AnalysisSettings{}, bare);
}

void BM_AnalysisPass(benchmark::State& state)
{
    measurePass(state, false);
}
BENCHMARK(BM_AnalysisPass);

void BM_AnalysisPassRingOut(benchmark::State& state)
{
    measurePass(state, true);
}
BENCHMARK(BM_AnalysisPassRingOut);

void BM_DefaultsRTAPass(benchmark::State& state)
{
    auto p = makeProcessor();
    AnalysisSettings settings;
    settings.rtaTimeWeighting = defaultRTATimeWeighting;
    bench::BareTransform bare(4096, bench::testSignal(8192, sampleRate));
    measureDefaultsPass(state, defaultsRequest(p, false), settings, bare);
}
BENCHMARK(BM_DefaultsRTAPass);

void BM_DefaultsWholePass(benchmark::State& state)
{
    auto p = makeProcessor();
    AnalysisSettings settings;
    settings.rtaTimeWeighting = defaultRTATimeWeighting;
    BareTransforms bare(bench::testSignal(8192, sampleRate));
    measureDefaultsPass(state, defaultsRequest(p, true), settings, bare);
}
BENCHMARK(BM_DefaultsWholePass);

void BM_ChannelMemoryAtCap(benchmark::State& state)
{
    MeterChannel channel(QUuid::createUuid());
    auto p = makeProcessor();
    channel.setProcessor(p);
    const auto signal = bench::testSignal(8192, sampleRate);
    p->ingest(signal.data(), nullptr, 8192);
    ChannelFrame frame;
    p->analyze(AnalysisSettings{}, makeRequest(p, true), frame);
    const std::vector<std::vector<float>> row(
        1, std::vector<float>(SpectrumMath::spectrogramFrequencies().size(), -90.0f));
    for (std::size_t i = 0; i < analysis::spectrogramHistoryRows; ++i)
        channel.live().update().appendSpectrogramRows(row);
    // Past the cap, appending reuses the rows: the figure no longer grows.
    for (auto _ : state) {
        channel.live().update().appendSpectrogramRows(row);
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
