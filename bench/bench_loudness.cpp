// Loudness meter throughput: stereo and mono, 48 kHz, all readings including true peak
// and loudness range (momentary every 10 ms), against libebur128 in modes
// M|S|I|LRA|TRUE_PEAK on the same input in the same run, reported as the counter
// "speedup_vs_libebur128" (> 1: faster). The argument is the channel count.

#include "sonacore/Metrics/LoudnessMeter.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace {

constexpr double rate = 48000;
constexpr std::size_t frames = 48000 * 10; // 10 s per iteration
constexpr std::size_t block = 512;         // a typical sound-server fragment

struct Material {
    std::vector<float> left, right, interleaved;
};

// Noise and tone bursts at varying levels, the same for both meters.
const Material& material()
{
    static const Material m = [] {
        Material s;
        s.left.resize(frames);
        s.right.resize(frames);
        s.interleaved.resize(2 * frames);
        std::uint32_t state = 1;
        double low = 0;
        for (std::size_t n = 0; n < frames; ++n) {
            state = state * 1664525u + 1013904223u;
            low += 0.2 * (static_cast<double>(state) / 4294967296.0 - 0.5 - low);
            const double level = std::pow(10.0, (-30 + 10 * std::sin(2 * std::numbers::pi * 0.3 * n / rate)) / 20);
            const double tone = (n / 24000) % 2 ? std::sin(2 * std::numbers::pi * 1000 * n / rate) : 0.0;
            s.left[n] = static_cast<float>(level * (low + 0.5 * tone));
            s.right[n] = static_cast<float>(level * (0.7 * low + 0.5 * tone));
            s.interleaved[2 * n] = s.left[n];
            s.interleaved[2 * n + 1] = s.right[n];
        }
        return s;
    }();
    return m;
}

// Each iteration measures 10 s of audio with both meters, alternately, so that machine
// noise falls on both alike. The benchmark's time is this meter's; the counter
// "speedup_vs_libebur128" is libebur128's time divided by it.
void BM_LoudnessMeterVsLibebur128(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto& m = material();
    const bool stereo = state.range(0) == 2;
    sonacore::LoudnessMeter meter(rate, stereo ? std::vector<double>{1.0, 1.0} : std::vector<double>{1.0});
    ebur128_state* reference = ebur128_init(stereo ? 2 : 1, 48000,
        EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    const float* const input = stereo ? m.interleaved.data() : m.left.data();
    const std::size_t stride = stereo ? 2 : 1;
    double sink = 0;
    double ourSeconds = 0, referenceSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (std::size_t offset = 0; offset < frames; offset += block)
            ebur128_add_frames_float(reference, input + stride * offset, std::min(block, frames - offset));
        double v = 0;
        ebur128_loudness_momentary(reference, &v);
        const auto t1 = Clock::now();
        for (std::size_t offset = 0; offset < frames; offset += block) {
            const std::size_t n = std::min(block, frames - offset);
            const std::array channels{
                std::span<const float>(m.left).subspan(offset, n), std::span<const float>(m.right).subspan(offset, n)};
            meter.process(std::span(channels).first(stride));
        }
        sink += meter.readings().momentary + v;
        const auto t2 = Clock::now();
        const double ours = std::chrono::duration<double>(t2 - t1).count();
        ourSeconds += ours;
        referenceSeconds += std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(ours);
    }
    benchmark::DoNotOptimize(sink);
    ebur128_destroy(&reference);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
    state.counters["speedup_vs_libebur128"] = ourSeconds > 0 ? referenceSeconds / ourSeconds : 0;
}

} // namespace

BENCHMARK(BM_LoudnessMeterVsLibebur128)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
