// Ingest cost of the SPL metric engine for one channel: 256-frame float blocks at 48 kHz
// through the calibration scale, the A, C and Z filters, twelve level detectors, three peak
// detectors and one Leq. Reported per sample, as multiples of real time, and as a ratio to a
// plain sum-of-squares loop over the same block measured in the same run.

#include "sonacore/Metrics/SPLMetricEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace sonacore;

namespace {

constexpr double sampleRate = 48000.0;
constexpr std::size_t blockFrames = 256;

std::vector<float> testBlock()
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

void BM_SPLMetricEngineIngest(benchmark::State& state)
{
    SPLMetricEngine engine(sampleRate,
        CalibrationProfile("Bench", std::nullopt, ReferenceCalibration(94.0, std::nullopt, std::nullopt, {}), 94.0));
    engine.configureLeq("user", Weighting::a, 60.0);
    const auto block = testBlock();

    using Clock = std::chrono::steady_clock;
    const auto engineStart = Clock::now();
    for (auto _ : state)
        engine.processBlock(block);
    const auto engineEnd = Clock::now();
    const auto iterations = state.iterations();
    benchmark::DoNotOptimize(engine.value(SPLMetric::spl(Weighting::a, TimeWeighting::fast)));

    // The reference over the same number of blocks, right after.
    const auto referenceStart = Clock::now();
    for (benchmark::IterationCount i = 0; i < iterations; ++i) {
        benchmark::DoNotOptimize(block.data());
        benchmark::DoNotOptimize(sumOfSquares(block));
    }
    const auto referenceEnd = Clock::now();

    const double samples = static_cast<double>(iterations) * static_cast<double>(blockFrames);
    const double engineNs = std::chrono::duration<double, std::nano>(engineEnd - engineStart).count() / samples;
    const double referenceNs
        = std::chrono::duration<double, std::nano>(referenceEnd - referenceStart).count() / samples;
    state.counters["ns_per_sample"] = engineNs;
    state.counters["x_realtime"] = 1e9 / sampleRate / engineNs;
    state.counters["ref_ns_per_sample"] = referenceNs;
    state.counters["vs_sum_of_squares"] = engineNs / referenceNs;
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
}
BENCHMARK(BM_SPLMetricEngineIngest)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
