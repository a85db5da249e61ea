// Level, peak and Leq detectors: floors, closed-form responses, and independence of how a
// stream is cut into blocks.

#include "sonacore/DSP/LeqAccumulator.h"
#include "sonacore/DSP/LevelDetector.h"
#include "sonacore/DSP/PeakDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace sonacore;

namespace {

constexpr double rate = 48000.0;

std::vector<double> constant(std::size_t n, double value)
{
    return std::vector<double>(n, value);
}

// Feeds `signal` in blocks of `blockLength` frames and calls `atBoundary(framesSoFar)` after
// every block.
template <class Feed, class AtBoundary>
void feedInBlocks(const std::vector<double>& signal, std::size_t blockLength, Feed feed, AtBoundary atBoundary)
{
    for (std::size_t start = 0; start < signal.size(); start += blockLength) {
        const std::size_t n = std::min(blockLength, signal.size() - start);
        feed(std::span<const double>(signal.data() + start, n));
        atBoundary(start + n);
    }
}

} // namespace

TEST(LevelDetector, SilenceReadsTheFloor)
{
    for (auto tw : allCases<TimeWeighting>()) {
        LevelDetector detector(tw, rate);
        detector.processBlock(constant(256, 0.5));
        detector.reset();
        detector.processBlock(constant(256, 0.0));
        EXPECT_DOUBLE_EQ(detector.levelDB(), -240.0) << rawValue(tw);
        EXPECT_EQ(detector.sampleCount(), tw == TimeWeighting::infinite ? 256.0 : 0.0);
    }
    LevelDetector untouched(TimeWeighting::fast, rate);
    EXPECT_DOUBLE_EQ(untouched.levelDB(), -240.0);
}

TEST(LevelDetector, FullScaleSquareWave)
{
    std::vector<double> square(4800);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 24) % 2 == 0 ? 1.0 : -1.0;

    LevelDetector none(TimeWeighting::none, rate);
    none.processBlock(square);
    EXPECT_NEAR(none.levelDB(), 0.0, 1e-12);

    // One 0.1 s block with a 0.125 s time constant: 1 - e^(-0.8) of the final mean square.
    LevelDetector fast(TimeWeighting::fast, rate);
    fast.processBlock(square);
    EXPECT_NEAR(fast.meanSquare(), 1.0 - std::exp(-0.8), 1e-12);

    // The same block on a Slow detector: 1 - e^(-0.1).
    LevelDetector slow(TimeWeighting::slow, rate);
    slow.processBlock(square);
    EXPECT_NEAR(slow.meanSquare(), 1.0 - std::exp(-0.1), 1e-12);

    // An empty block changes nothing.
    fast.processBlock({});
    none.processBlock({});
    EXPECT_NEAR(fast.meanSquare(), 1.0 - std::exp(-0.8), 1e-12);
    EXPECT_NEAR(none.levelDB(), 0.0, 1e-12);
}

TEST(LevelDetector, InfiniteWeightsBySamplesAndSurvivesASwitch)
{
    LevelDetector detector(TimeWeighting::infinite, rate);
    detector.processBlock(constant(100, 1.0));
    detector.processBlock(constant(300, 0.0));
    EXPECT_DOUBLE_EQ(detector.meanSquare(), 0.25); // by length, not by block
    EXPECT_DOUBLE_EQ(detector.sampleCount(), 400.0);

    // Fast moves the mean square but leaves the sample count; back on Infinite the then-current
    // mean square carries the weight of the 400 samples counted before the switch.
    detector.setTimeWeighting(TimeWeighting::fast);
    detector.processBlock(constant(4800, 1.0));
    const double afterFast = 0.25 + (1.0 - std::exp(-0.8)) * (1.0 - 0.25);
    EXPECT_NEAR(detector.meanSquare(), afterFast, 1e-12);
    EXPECT_DOUBLE_EQ(detector.sampleCount(), 400.0);

    detector.setTimeWeighting(TimeWeighting::infinite);
    detector.processBlock(constant(100, 0.0));
    EXPECT_NEAR(detector.meanSquare(), afterFast * 400.0 / 500.0, 1e-12);
    EXPECT_DOUBLE_EQ(detector.sampleCount(), 500.0);
}

// Random-sign samples whose magnitude changes every 0.4 s (19200 frames, a whole number of
// 1-, 256- and 4800-frame blocks): the power is steady within every block of each feeding,
// so the once-per-block exponential must give the same reading whichever way it is cut.
TEST(LevelDetector, SteadyPowerReadsTheSameInBlocksOf1And256And4800)
{
    const std::vector<double> magnitudes{1.0, 0.1, 0.5, 0.0, 0.03, 0.8, 0.2};
    std::vector<double> signal;
    std::mt19937 random(7);
    for (double m : magnitudes)
        for (int i = 0; i < 19200; ++i)
            signal.push_back(random() % 2 ? m : -m);

    const std::vector<std::size_t> blockLengths{1, 256, 4800};
    for (auto tw : allCases<TimeWeighting>()) {
        std::vector<std::vector<double>> readings; // per block length, at every 19200 frames
        for (std::size_t blockLength : blockLengths) {
            LevelDetector detector(tw, rate);
            auto& r = readings.emplace_back();
            feedInBlocks(
                signal, blockLength, [&](auto block) { detector.processBlock(block); },
                [&](std::size_t frames) {
                    if (frames % 19200 == 0)
                        r.push_back(detector.meanSquare());
                });
        }
        for (std::size_t k = 1; k < readings.size(); ++k)
            for (std::size_t i = 0; i < readings[0].size(); ++i)
                EXPECT_NEAR(readings[k][i], readings[0][i], 1e-12 + 1e-10 * readings[0][i])
                    << rawValue(tw) << " block " << blockLengths[k] << " segment " << i;
    }
}

TEST(PeakDetector, SegmentLengthIsATenthOfTheWindowRoundedHalfAway)
{
    struct Case {
        double sampleRate, windowSeconds;
        std::int64_t segmentLength;
    };
    const Case cases[] = {
        {48000, 1.0, 4800}, {44100, 1.0, 4410}, {100, 0.25, 3}, // 2.5 rounds away from zero
        {100, 0.14, 1}, {48000, 1e-4, 1},                       // shorter than ten samples
        {48000, -1.0, 1}, {std::numeric_limits<double>::quiet_NaN(), 1.0, 1},
        {1e300, 1e10, std::int64_t{1} << 53}, // absurd windows stay a defined integer
    };
    for (const auto& c : cases)
        EXPECT_EQ(PeakDetector(c.sampleRate, c.windowSeconds).segmentLength(), c.segmentLength)
            << c.sampleRate << " x " << c.windowSeconds;
    EXPECT_EQ(PeakDetector::defaultWindowSeconds, 1.0);
}

TEST(PeakDetector, HoldsAPeakForNineToTenSegments)
{
    // A peak at the first or the last sample of a segment is dropped when the ring comes back
    // to that segment: after ten or nine segments and one sample.
    for (std::size_t position : {std::size_t{0}, std::size_t{4799}}) {
        PeakDetector detector(rate);
        EXPECT_DOUBLE_EQ(detector.peakDB(), -240.0);
        std::vector<double> signal(48000, 0.0);
        signal[position] = -0.5;
        detector.processBlock(std::span(signal).first(47999));
        EXPECT_NEAR(detector.peakDB(), 20.0 * std::log10(0.5), 1e-12) << position; // -6.02 dB
        detector.processBlock(std::span(signal).subspan(47999));
        EXPECT_DOUBLE_EQ(detector.peakDB(), -240.0) << position;
    }

    PeakDetector detector(rate);
    detector.processBlock(constant(100, 0.25));
    detector.reset();
    EXPECT_DOUBLE_EQ(detector.peakDB(), -240.0);
}

TEST(PeakDetector, OneSampleSegmentsOfAShortWindow)
{
    PeakDetector detector(rate, 1e-4);
    ASSERT_EQ(detector.segmentLength(), 1);
    const std::vector<double> peak{0.5};
    detector.processBlock(peak);
    detector.processBlock(constant(8, 0.0));
    EXPECT_NEAR(detector.peakDB(), -6.0206, 1e-4); // held for nine further samples
    detector.processBlock(constant(1, 0.0));
    EXPECT_DOUBLE_EQ(detector.peakDB(), -240.0);
}

TEST(LeqAccumulator, UntouchedAndZeroPeriod)
{
    LeqAccumulator untouched(10.0, rate);
    EXPECT_EQ(untouched.currentLeqDB(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(untouched.elapsedFraction(), 0.0);
    EXPECT_FALSE(untouched.isComplete());
    untouched.processBlock({});
    EXPECT_EQ(untouched.elapsedSeconds(), 0.0);

    LeqAccumulator zero(0.0, rate);
    EXPECT_TRUE(zero.isComplete());
    EXPECT_EQ(zero.elapsedFraction(), 0.0);
    zero.processBlock(constant(480, 0.5));
    zero.processBlock(constant(1440, 0.0));
    EXPECT_NEAR(zero.currentLeqDB(), 10.0 * std::log10(0.25 / 4.0), 1e-9); // still averages

    zero.processBlock(constant(1000, 0.0));
    zero.reset();
    EXPECT_EQ(zero.currentLeqDB(), -std::numeric_limits<double>::infinity());
    zero.processBlock(constant(100, 0.0));
    EXPECT_DOUBLE_EQ(zero.currentLeqDB(), -240.0); // energy floor 1e-24
}

TEST(LeqAccumulator, KeepsAveragingPastThePeriod)
{
    LeqAccumulator leq(10.0, rate);
    const std::vector<double> second = constant(48000, 1.0);
    for (int s = 0; s < 10; ++s)
        leq.processBlock(second);
    EXPECT_TRUE(leq.isComplete());
    EXPECT_DOUBLE_EQ(leq.elapsedFraction(), 1.0);
    // 10 s at mean square 1, 20 s at 0.01: the energy average of all 30 s.
    const std::vector<double> quiet = constant(48000, 0.1);
    for (int s = 0; s < 20; ++s) {
        leq.processBlock(quiet);
        if (s == 4) {
            EXPECT_DOUBLE_EQ(leq.elapsedFraction(), 1.0);
        }
    }
    EXPECT_NEAR(leq.elapsedSeconds(), 30.0, 1e-9);
    EXPECT_NEAR(leq.currentLeqDB(), 10.0 * std::log10((10.0 + 20.0 * 0.01) / 30.0), 1e-9);

    // A new period restarts the integration; a reset keeps the period.
    leq.setIntegrationSeconds(4.0);
    EXPECT_EQ(leq.elapsedSeconds(), 0.0);
    EXPECT_EQ(leq.currentLeqDB(), -std::numeric_limits<double>::infinity());
    leq.processBlock(second);
    EXPECT_DOUBLE_EQ(leq.elapsedFraction(), 0.25);
    EXPECT_FALSE(leq.isComplete());
    leq.reset();
    EXPECT_EQ(leq.integrationSeconds(), 4.0);
    EXPECT_EQ(leq.elapsedFraction(), 0.0);
}
