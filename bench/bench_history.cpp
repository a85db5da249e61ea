// Cost of one level-history record (19 metrics, as every display tick records) against a
// reference measured in the same run: appending the same 19 values to a pre-reserved
// vector, the least any recorder must do. Reported as the counter "vs_push" (record time
// divided by push time). The recorder runs on at 60 records a second of simulated time,
// so bucket closing and the compaction every doubling of the session are included.

#include "sonacore/Metrics/SPLHistoryRecorder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

using namespace sonacore;

namespace {

constexpr std::size_t metricCount = 19;
constexpr std::size_t rows = 4096;

// Plausible readings: levels around 40-100 dB, a few silent (-240 dB) entries.
std::vector<double> makeReadings()
{
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 3.0);
    std::vector<double> table(rows * metricCount);
    for (std::size_t r = 0; r < rows; ++r) {
        const double base = 70.0 + 20.0 * std::sin(static_cast<double>(r) / 300.0);
        for (std::size_t i = 0; i < metricCount; ++i)
            table[r * metricCount + i] = (r + i) % 97 == 0 ? -240.0 : base + noise(rng);
    }
    return table;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_Record(benchmark::State& state)
{
    const std::vector<double> table = makeReadings();
    SPLHistoryRecorder recorder(SPLHistoryRecorder::standardMetrics("user"), 0.1, 144000, 3.0);
    recorder.reset(std::chrono::system_clock::now());

    std::size_t row = 0;
    std::int64_t tick = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const std::span<const double> values(table.data() + row * metricCount, metricCount);
        benchmark::DoNotOptimize(recorder.record(values, static_cast<double>(tick) / 60.0));
        row = (row + 1) % rows;
        ++tick;
    }
    const double recordSeconds = seconds(std::chrono::steady_clock::now() - start);

    // The reference, same iteration count: append to a vector reserved for 4 hours of
    // ticks, emptied (capacity kept) when full.
    const std::size_t capacity = 4 * 3600 * 60 * metricCount;
    std::vector<double> store;
    store.reserve(capacity);
    row = 0;
    const auto referenceStart = std::chrono::steady_clock::now();
    for (std::int64_t n = 0; n < state.iterations(); ++n) {
        if (store.size() + metricCount > capacity)
            store.clear();
        const double* values = table.data() + row * metricCount;
        store.insert(store.end(), values, values + metricCount);
        benchmark::ClobberMemory();
        row = (row + 1) % rows;
    }
    benchmark::DoNotOptimize(store.data());
    const double referenceSeconds = seconds(std::chrono::steady_clock::now() - referenceStart);

    state.counters["vs_push"] = recordSeconds / referenceSeconds;
    state.counters["simulated_hours"] = static_cast<double>(tick) / 60.0 / 3600.0;
    state.counters["bucket_s"] = recorder.bucketSeconds();
}

} // namespace

BENCHMARK(BM_Record)->MinTime(1.0);

BENCHMARK_MAIN();
