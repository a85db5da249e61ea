#pragma once
// Shared pieces of the benchmark programs: a realistic test signal, FFTW's bare real
// transform as the same-run reference, and the alternating timer that puts every figure
// next to that reference. The machines are shared and noisy, so figures are reported as
// ratios measured in one run, with the subject and the reference in alternating batches.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

namespace bench {

// Low-passed noise with a 1234.5 Hz tone at a realistic level: a channel's input.
inline std::vector<float> testSignal(std::size_t count, double sampleRate = 48000.0)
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

// FFTW's real transform of `size` points alone, planned as the analyzer plans it, on the
// newest `size` samples of `input` (noise when `input` is shorter).
class BareTransform {
public:
    explicit BareTransform(int size, std::span<const float> input = {})
        : size_(size)
        , in_(fftwf_alloc_real(static_cast<std::size_t>(size)))
        , out_(fftwf_alloc_complex(static_cast<std::size_t>(size) / 2 + 1))
    {
        if (input.size() >= static_cast<std::size_t>(size)) {
            std::copy_n(input.end() - size, size, in_);
        } else {
            std::mt19937 random(2);
            std::normal_distribution<float> gaussian(0.0f, 0.1f);
            for (int i = 0; i < size; ++i)
                in_[i] = gaussian(random);
        }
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

// Nanoseconds per run of a subject and of its reference, timed in alternating batches.
struct AlternatingTimes {
    double subjectNs = 0.0;
    double referenceNs = 0.0;
    std::int64_t runs = 0;

    bool valid() const { return runs > 0 && referenceNs > 0.0; }
    double ratio() const { return subjectNs / referenceNs; }
};

// Wall-clock nanoseconds on the steady clock.
inline double steadyNs()
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs `reference()` `batch` times, then `subject(i)` for i = 0 … batch−1, once per
// benchmark iteration, and returns the mean time of one run of each, read from `nowNs`
// (the steady clock unless another clock is given, e.g. the process's CPU time).
template <class Subject, class Reference, class Now = double (*)()>
AlternatingTimes timeAlternating(
    benchmark::State& state, Subject&& subject, Reference&& reference, int batch = 16, Now nowNs = steadyNs)
{
    double referenceNs = 0.0;
    double subjectNs = 0.0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const double t0 = nowNs();
        for (int i = 0; i < batch; ++i)
            reference();
        const double t1 = nowNs();
        for (int i = 0; i < batch; ++i)
            subject(i);
        const double t2 = nowNs();
        referenceNs += t1 - t0;
        subjectNs += t2 - t1;
        runs += batch;
    }
    AlternatingTimes times;
    times.runs = runs;
    if (runs > 0) {
        times.subjectNs = subjectNs / static_cast<double>(runs);
        times.referenceNs = referenceNs / static_cast<double>(runs);
    }
    return times;
}

} // namespace bench
