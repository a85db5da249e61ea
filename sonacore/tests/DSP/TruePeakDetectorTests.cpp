#include "sonacore/DSP/TruePeakDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

using sonacore::TruePeakDetector;

namespace {

std::vector<float> sine(double rate, double frequency, double amplitude, double phase, int frames)
{
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (int n = 0; n < frames; ++n)
        x[static_cast<std::size_t>(n)]
            = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * n / rate + phase));
    return x;
}

std::vector<float> noise(int frames, std::uint32_t seed)
{
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (auto& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<double>(seed) / 4294967296.0 * 2 - 1);
    }
    return x;
}

// The interpolator one sample at a time over a ring of 2T samples, each stored twice, in
// double precision: the plain form of the algorithm, against which the block form (in
// single precision) must agree to within its rounding. The stream's first T − 1 samples
// only fill the history (the interpolation would reach before its start).
double referencePeak(const TruePeakDetector& detector, const std::vector<float>& x)
{
    const int l = detector.oversamplingFactor();
    const int t = detector.tapsPerPhase();
    const auto c = detector.coefficients();
    std::vector<double> history(static_cast<std::size_t>(2 * t), 0.0);
    int write = 0;
    int seen = 0;
    double m = 0;
    for (const float s : x) {
        const double v = s;
        history[static_cast<std::size_t>(write)] = v;
        history[static_cast<std::size_t>(write + t)] = v;
        write = (write + 1) % t;
        const int newest = write + t - 1;
        if (++seen < t)
            continue;
        m = std::max(m, std::abs(v));
        for (int p = 1; p < l; ++p) {
            double y = 0;
            for (int k = 0; k < t; ++k)
                y += c[static_cast<std::size_t>(p * t + k)] * history[static_cast<std::size_t>(newest - k)];
            m = std::max(m, std::abs(y));
        }
    }
    return m;
}

// Bound on the single-precision interpolator's deviation from the double-precision
// reference for input of magnitude at most 1: each tap's coefficient and product round
// once (relative 2⁻²⁴ each) and a T-term sum accumulates at most T − 1 more roundings,
// all scaled by the largest Σ|c| of a phase.
double singlePrecisionBound(const TruePeakDetector& detector)
{
    const int l = detector.oversamplingFactor();
    const int t = detector.tapsPerPhase();
    double gain = 0;
    for (int p = 0; p < l; ++p) {
        double sum = 0;
        for (int k = 0; k < t; ++k)
            sum += std::abs(detector.coefficients()[static_cast<std::size_t>(p * t + k)]);
        gain = std::max(gain, sum);
    }
    return (t + 1) * std::ldexp(1.0, -24) * gain;
}

} // namespace

TEST(TruePeakDetector, OversamplingFollowsTheRate)
{
    const TruePeakDetector at48(48000, 24);
    EXPECT_EQ(at48.oversamplingFactor(), 4);
    EXPECT_EQ(at48.tapsPerPhase(), 24);
    ASSERT_EQ(at48.coefficients().size(), 96u);
    // Phase 0 is a pure delay of 12 samples.
    for (int j = 0; j < 24; ++j)
        EXPECT_EQ(at48.coefficients()[static_cast<std::size_t>(j)], j == 12 ? 1.0 : 0.0) << j;
    // Each interpolating phase passes DC at about unit gain.
    for (int p = 1; p < 4; ++p) {
        double sum = 0;
        for (int k = 0; k < 24; ++k)
            sum += at48.coefficients()[static_cast<std::size_t>(p * 24 + k)];
        EXPECT_NEAR(sum, 1.0, 0.01) << p;
    }

    EXPECT_EQ(TruePeakDetector(44100, 24).oversamplingFactor(), 4);
    const TruePeakDetector at96(96000, 24);
    EXPECT_EQ(at96.oversamplingFactor(), 2);
    EXPECT_EQ(at96.coefficients().size(), 48u);

    TruePeakDetector at192(192000, 24);
    EXPECT_EQ(at192.oversamplingFactor(), 1);
    EXPECT_EQ(at192.tapsPerPhase(), 1);
    // Without oversampling the detector reports the sample peak.
    const auto x = sine(192000, 12000, 0.5, 0.3, 1000);
    at192.processBlock(x);
    double samplePeak = 0;
    for (const float v : x)
        samplePeak = std::max(samplePeak, std::abs(static_cast<double>(v)));
    EXPECT_EQ(at192.maxLinear(), samplePeak);
    EXPECT_EQ(at192.maxDBTP(), 20 * std::log10(samplePeak));
}

TEST(TruePeakDetector, FindsThePeakBetweenSamples)
{
    // A 12 kHz sine at 48 kHz sampled at 45°: every sample is ±0.7071 (−3.01 dBFS) but the
    // waveform reaches 1.0.
    TruePeakDetector detector(48000, 24);
    const auto x = sine(48000, 12000, 1.0, std::numbers::pi / 4, 4000);
    detector.processBlock(std::span(x).first(100));
    for (std::size_t offset = 100; offset < x.size(); offset += 300) {
        const double block
            = detector.processBlock(std::span(x).subspan(offset, std::min<std::size_t>(300, x.size() - offset)));
        EXPECT_NEAR(20 * std::log10(block), 0.0, 0.01) << offset;
    }

    // The same with the baseline instructions.
    TruePeakDetector baseline(48000, 24, TruePeakDetector::InstructionSet::sse2);
    baseline.processBlock(std::span(x).first(100));
    EXPECT_NEAR(20 * std::log10(baseline.processBlock(std::span(x).subspan(100))), 0.0, 0.01);

    // A full-scale 1 kHz sine reads 0 dBTP.
    TruePeakDetector tone(48000, 24);
    tone.processBlock(sine(48000, 1000, 1.0, 0.1, 4800));
    EXPECT_NEAR(tone.maxDBTP(), 0.0, 0.01);
}

TEST(TruePeakDetector, SilenceAndResets)
{
    TruePeakDetector detector(48000, 24);
    EXPECT_EQ(detector.maxLinear(), 0.0);
    EXPECT_EQ(detector.maxDBTP(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(detector.processBlock({}), 0.0);
    EXPECT_EQ(detector.processBlock(std::vector<float>(5000, 0.0f)), 0.0);
    EXPECT_EQ(detector.maxDBTP(), -std::numeric_limits<double>::infinity());

    detector.process(0.5);
    EXPECT_EQ(detector.maxLinear(), 0.5);
    // resetMax keeps the history: the interpolated ring-out of the 0.5 still shows.
    detector.resetMax();
    EXPECT_EQ(detector.maxLinear(), 0.0);
    EXPECT_GT(detector.processBlock(std::vector<float>(30, 0.0f)), 0.0);
    // reset clears the history too.
    detector.reset();
    EXPECT_EQ(detector.maxLinear(), 0.0);
    EXPECT_EQ(detector.processBlock(std::vector<float>(30, 0.0f)), 0.0);
}

TEST(TruePeakDetector, BlockFormEqualsThePerSampleInterpolatorForAnyCut)
{
    using Set = TruePeakDetector::InstructionSet;
    for (const Set set : {Set::best, Set::sse2}) {
        for (const double rate : {44100.0, 96000.0}) {
            const auto x = noise(20000, 7);
            TruePeakDetector whole(rate, 24, set);
            whole.processBlock(x);
            EXPECT_NEAR(whole.maxLinear(), referencePeak(whole, x), singlePrecisionBound(whole)) << rate;

            for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{513}, std::size_t{4801}}) {
                TruePeakDetector cut(rate, 24, set);
                for (std::size_t offset = 0; offset < x.size(); offset += block)
                    cut.processBlock(std::span(x).subspan(offset, std::min(block, x.size() - offset)));
                EXPECT_EQ(cut.maxLinear(), whole.maxLinear()) << rate << " Hz, blocks of " << block;
            }
        }
    }
    // The single-sample entry point rounds to single precision, as captured audio is.
    TruePeakDetector single(48000, 24);
    single.processBlock(std::vector<float>(23, 0.0f));
    single.process(0.1);
    EXPECT_EQ(single.maxLinear(), static_cast<double>(0.1f));
}

// Followed samples enter the history as processed ones do, in blocks of any length, without
// raising the maximum: what comes after them is interpolated the same.
TEST(TruePeakDetector, FollowedSamplesLeaveTheHistoryOfProcessedOnes)
{
    const auto x = noise(6000, 11);
    const auto head = std::span(x).first(1000);
    const auto followed = std::span(x).subspan(1000, 3000);
    const auto tail = std::span(x).subspan(4000);
    TruePeakDetector processed(48000, 24);
    processed.processBlock(std::vector<float>(1000, 0.0f));
    processed.processBlock(followed);
    processed.resetMax();
    const double tailPeak = processed.processBlock(tail);
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{23}, std::size_t{3000}}) {
        TruePeakDetector detector(48000, 24);
        detector.processBlock(head);
        const double headPeak = detector.maxLinear();
        for (std::size_t offset = 0; offset < followed.size(); offset += block)
            detector.follow(followed.subspan(offset, std::min(block, followed.size() - offset)));
        EXPECT_EQ(detector.maxLinear(), headPeak) << "blocks of " << block;
        EXPECT_EQ(detector.processBlock(tail), tailPeak) << "blocks of " << block;
    }
}

// A capture opens mid-signal, and a restart takes up another stream: wherever in a steady
// tone's cycle the stream begins (or, after a restart, goes on at another point of its
// cycle), the detector reads the tone's own true peak, within EBU Tech 3341's tolerance, and
// not the ring of a step from silence or across the seam. The first samples still count
// with their own values.
TEST(TruePeakDetector, AStreamStartingMidSignalReadsTheSignalsOwnPeak)
{
    constexpr double tonePeakDB = -20.0;
    const double amplitude = std::pow(10.0, tonePeakDB / 20);
    for (const double rate : {44100.0, 48000.0}) {
        double highest = -1000.0;
        double lowest = 1000.0;
        for (int k = 0; k < 60; ++k) {
            const double phase = 2 * std::numbers::pi * k / 60;
            TruePeakDetector started(rate, 24);
            started.processBlock(sine(rate, 997, amplitude, phase, 2400));
            TruePeakDetector restarted(rate, 24);
            restarted.processBlock(sine(rate, 997, amplitude, 0.0, 2400));
            restarted.restart();
            restarted.processBlock(sine(rate, 997, amplitude, phase + std::numbers::pi / 2, 2400));
            for (const TruePeakDetector* detector : {&started, &restarted}) {
                highest = std::max(highest, detector->maxDBTP());
                lowest = std::min(lowest, detector->maxDBTP());
            }
        }
        EXPECT_LE(highest, tonePeakDB + 0.2) << rate;
        EXPECT_GE(lowest, tonePeakDB - 0.4) << rate;
    }

    // The stream's first 23 samples (the interpolator's history) only start it, however the
    // stream comes in blocks; a restart starts another and keeps the maximum.
    for (const std::size_t block : {std::size_t{1}, std::size_t{5}, std::size_t{100}}) {
        TruePeakDetector detector(48000, 24);
        std::vector<float> x(100, 0.0f);
        x[0] = 0.9f;  // the stream's first sample, left out
        x[23] = 0.5f; // the first sample measured
        for (std::size_t offset = 0; offset < x.size(); offset += block)
            detector.processBlock(std::span(x).subspan(offset, std::min(block, x.size() - offset)));
        EXPECT_GE(detector.maxLinear(), 0.5) << block;
        EXPECT_LT(detector.maxLinear(), 0.6) << block;
        const double before = detector.maxLinear();
        detector.restart();
        EXPECT_EQ(detector.maxLinear(), before);
        EXPECT_EQ(detector.processBlock(std::vector<float>(23, 0.7f)), 0.0) << block;
    }
}
