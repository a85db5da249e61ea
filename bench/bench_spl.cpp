// Ingest cost of the SPL metric engine for one channel: 256-frame float blocks through the
// calibration scale, the A, C and Z filters, twelve level detectors, three peak detectors and
// one Leq, at 48 kHz and at other rates (below 44.1 kHz A and C run oversampled). Reported
// per sample, as multiples of real time, as a ratio to a plain sum-of-squares loop over the
// same block, and as a ratio to the same engine at 48 kHz, each reference measured in the
// same run in alternation with the engine.

#include "sonacore/Metrics/SPLMetricEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace sonacore;

namespace {

constexpr double referenceRate = 48000.0;
constexpr std::size_t blockFrames = 256;

std::vector<float> testBlock(double sampleRate)
{
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> block(blockFrames);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i]
            = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 997.0 * static_cast<double>(i) / sampleRate))
            + noise(random);
    return block;
}

// The reference: one plain pass over the block, summing squares in double precision.
double sumOfSquares(const std::vector<float>& block)
{
    double sum = 0.0;
    for (float x : block)
        sum += static_cast<double>(x) * static_cast<double>(x);
    return sum;
}

std::unique_ptr<SPLMetricEngine> benchEngine(double sampleRate)
{
    auto engine = std::make_unique<SPLMetricEngine>(sampleRate,
        CalibrationProfile("Bench", std::nullopt, ReferenceCalibration(94.0, std::nullopt, std::nullopt, {}), 94.0));
    engine->configureLeq("user", Weighting::a, 60.0);
    return engine;
}

// The engine at the rate of the argument; the sum of squares and the engine at 48 kHz timed
// in alternation with it, block by block.
void BM_SPLMetricEngineIngest(benchmark::State& state)
{
    const auto sampleRate = static_cast<double>(state.range(0));
    const auto engine = benchEngine(sampleRate);
    const auto atReference = benchEngine(referenceRate);
    const auto block = testBlock(sampleRate);
    const auto referenceBlock = testBlock(referenceRate);

    using Clock = std::chrono::steady_clock;
    Clock::duration engineTime{}, sumTime{}, referenceTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        engine->processBlock(block);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(block.data());
        benchmark::DoNotOptimize(sumOfSquares(block));
        const auto t2 = Clock::now();
        atReference->processBlock(referenceBlock);
        const auto t3 = Clock::now();
        engineTime += t1 - t0;
        sumTime += t2 - t1;
        referenceTime += t3 - t2;
    }
    benchmark::DoNotOptimize(engine->value(SPLMetric::spl(Weighting::a, TimeWeighting::fast)));
    benchmark::DoNotOptimize(atReference->value(SPLMetric::spl(Weighting::a, TimeWeighting::fast)));

    const double samples = static_cast<double>(state.iterations()) * static_cast<double>(blockFrames);
    const auto perSample
        = [samples](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count() / samples; };
    const double engineNs = perSample(engineTime);
    state.counters["ns_per_sample"] = engineNs;
    state.counters["x_realtime"] = 1e9 / sampleRate / engineNs;
    state.counters["ref_ns_per_sample"] = perSample(sumTime);
    state.counters["vs_sum_of_squares"] = engineNs / perSample(sumTime);
    // Per sample, and per second of sound, against the engine at 48 kHz.
    state.counters["vs_48kHz"] = engineNs / perSample(referenceTime);
    state.counters["per_second_vs_48kHz"] = engineNs * sampleRate / (perSample(referenceTime) * referenceRate);
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
}
BENCHMARK(BM_SPLMetricEngineIngest)
    ->Arg(48000)
    ->Arg(44100)
    ->Arg(32000)
    ->Arg(22050)
    ->Arg(16000)
    ->Arg(8000)
    ->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
