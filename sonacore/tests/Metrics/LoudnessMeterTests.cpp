#include "sonacore/Metrics/LoudnessMeter.h"
#include "sonacore/Metrics/MeasuringRange.h"

#include "LoudnessSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using loudness_test::feed;
using loudness_test::Stereo;
using loudness_test::toneSteps;
using sonacore::LoudnessMeter;
using sonacore::LoudnessMetric;
using sonacore::LoudnessReadings;

namespace {

constexpr double none = LoudnessReadings::noValue;

// One 0.1 s step of a stereo 1 kHz tone at 48 kHz.
const Stereo& toneStep()
{
    static const Stereo s = toneSteps(48000, 1000, {{-23, 0.1}});
    return s;
}

} // namespace

TEST(LoudnessMeter, NewMeterAndMeterWithoutWeightsHaveNoValue)
{
    LoudnessMeter meter(48000, {1.0, 1.0});
    EXPECT_EQ(meter.stepLength(), 4800);
    EXPECT_EQ(meter.channelCount(), 2);
    EXPECT_EQ(meter.readings(), LoudnessReadings{});

    LoudnessMeter empty(48000, {});
    EXPECT_EQ(empty.channelCount(), 0);
    feed(empty, toneSteps(48000, 1000, {{-10, 5}}), 1000);
    EXPECT_EQ(empty.readings(), LoudnessReadings{});
    for (const auto metric : sonacore::allCases<LoudnessMetric>())
        EXPECT_EQ(empty.value(metric), none);

    EXPECT_EQ(LoudnessMeter(44100, {1.0}).stepLength(), 4410);
    EXPECT_EQ(LoudnessMeter(8, {1.0}).stepLength(), 1);
    EXPECT_EQ(LoudnessMeter(std::nan(""), {1.0}).stepLength(), 1);
}

TEST(LoudnessMeter, WindowsFillAfterFourAndThirtySteps)
{
    LoudnessMeter meter(48000, {1.0, 1.0});
    for (int step = 1; step <= 30; ++step) {
        feed(meter, toneStep(), 4800);
        const auto r = meter.readings();
        if (step < 4) {
            EXPECT_EQ(r.momentary, none) << step;
            EXPECT_EQ(r.momentaryMax, none) << step;
            EXPECT_EQ(r.integrated, none) << step;
        } else {
            EXPECT_NEAR(r.momentary, -23, 0.05) << step;
            EXPECT_NEAR(r.momentaryMax, -23, 0.05) << step;
            EXPECT_NEAR(r.integrated, -23, 0.05) << step;
        }
        if (step < 30) {
            EXPECT_EQ(r.shortTerm, none) << step;
            EXPECT_EQ(r.shortTermMax, none) << step;
            EXPECT_EQ(r.range, none) << step;
        } else {
            EXPECT_NEAR(r.shortTerm, -23, 0.05);
            EXPECT_NEAR(r.shortTermMax, -23, 0.05);
            EXPECT_EQ(r.range, 0.0); // a single short-term value
        }
        EXPECT_NEAR(r.truePeakMax, -23, 0.05) << step;
    }
}

TEST(LoudnessMeter, FullScale997HzSineInOneChannelReadsMinus3Point01)
{
    // ITU-R BS.1770 Annex 1: the K-filter's +0.691 dB at 997 Hz cancels the −0.691 offset.
    LoudnessMeter meter(48000, {1.0});
    const auto tone = toneSteps(48000, 997, {{0, 2}});
    for (std::size_t offset = 0; offset < tone.frames(); offset += 480) {
        const std::array channels{std::span<const float>(tone.left).subspan(offset, 480)};
        meter.process(channels);
    }
    EXPECT_NEAR(meter.value(LoudnessMetric::momentary), -3.01, 0.01);
    EXPECT_NEAR(meter.value(LoudnessMetric::integrated), -3.01, 0.01);
    EXPECT_NEAR(meter.value(LoudnessMetric::truePeakMax), 0.0, 0.01);
}

TEST(LoudnessMeter, BlocksBelowTheAbsoluteGateNeverCount)
{
    LoudnessMeter meter(48000, {1.0, 1.0});
    feed(meter, toneSteps(48000, 1000, {{-75, 5}}), 4096);
    const auto r = meter.readings();
    EXPECT_NEAR(r.momentary, -75, 0.1);
    EXPECT_NEAR(r.momentaryMax, -75, 0.1);
    EXPECT_NEAR(r.shortTermMax, -75, 0.1);
    EXPECT_EQ(r.integrated, none);
    EXPECT_EQ(r.range, none);
}

TEST(LoudnessMeter, ResetRestartsIntegrationButNotTheWindows)
{
    LoudnessMeter meter(48000, {1.0, 1.0});
    feed(meter, toneSteps(48000, 1000, {{-10, 5}}), 4800);
    meter.reset();
    EXPECT_EQ(meter.value(LoudnessMetric::truePeakMax), none);
    EXPECT_EQ(meter.value(LoudnessMetric::integrated), none);
    EXPECT_EQ(meter.value(LoudnessMetric::range), none);

    const auto quiet = toneSteps(48000, 1000, {{-30, 0.1}});
    for (int step = 1; step <= 30; ++step) {
        feed(meter, quiet, 4800);
        const auto r = meter.readings();
        // The 400 ms window keeps the loud steps before the reset until they leave it.
        if (step < 4) {
            EXPECT_GT(r.momentary, -30) << step;
            EXPECT_EQ(r.momentaryMax, none) << step;
            EXPECT_EQ(r.integrated, none) << step;
        } else {
            EXPECT_NEAR(r.momentary, -30, 0.05) << step;
            EXPECT_NEAR(r.momentaryMax, -30, 0.05) << step;
            EXPECT_NEAR(r.integrated, -30, 0.05) << step;
        }
        if (step < 30) {
            EXPECT_GT(r.shortTerm, -30) << step; // continues without a gap
            EXPECT_EQ(r.shortTermMax, none) << step;
            EXPECT_EQ(r.range, none) << step;
        } else {
            EXPECT_NEAR(r.shortTerm, -30, 0.05);
            EXPECT_NEAR(r.shortTermMax, -30, 0.05);
            EXPECT_EQ(r.range, 0.0);
        }
    }
}

TEST(LoudnessMeter, MeasuresTheShortestChannelAndOnlyWeightedChannels)
{
    const auto tone = toneSteps(48000, 1000, {{-20, 3.5}});
    const auto loud = toneSteps(48000, 1000, {{0, 3.5}});

    // Weights 1 and 1.41 (a surround channel in BS.1770) versus the same energy summed.
    LoudnessMeter weighted(48000, {1.0, 1.41});
    LoudnessMeter mono(48000, {2.41});
    // A third array beyond the weights is ignored; the shorter second array sets the length.
    LoudnessMeter unequal(48000, {1.0, 1.0});
    LoudnessMeter equal(48000, {1.0, 1.0});
    for (std::size_t offset = 0; offset < tone.frames(); offset += 1000) {
        const auto n = std::min<std::size_t>(1000, tone.frames() - offset);
        const auto left = std::span<const float>(tone.left).subspan(offset, n);
        const auto right = std::span<const float>(tone.right).subspan(offset, n);
        const auto extra = std::span<const float>(loud.left).subspan(offset, n);
        const std::array three{left, right, extra};
        weighted.process(three);
        const std::array one{left};
        mono.process(one);
        const std::array ragged{left, right.first(n / 2), extra};
        unequal.process(ragged);
        const std::array both{left.first(n / 2), right.first(n / 2)};
        equal.process(both);
    }
    EXPECT_NEAR(weighted.value(LoudnessMetric::shortTerm), mono.value(LoudnessMetric::shortTerm), 1e-9);
    EXPECT_EQ(weighted.value(LoudnessMetric::truePeakMax), mono.value(LoudnessMetric::truePeakMax));
    EXPECT_EQ(unequal.readings(), equal.readings());
}

// A reset between the 0.1 s steps: the momentary maximum takes only the 10 ms windows
// that start after it, so it stays empty for 39 slices and then reads the quiet tone,
// never the loud one still in the window.
TEST(LoudnessMeter, MaximumAfterAResetBetweenStepsTakesOnlyLaterWindows)
{
    LoudnessMeter meter(48000, {1.0, 1.0});
    feed(meter, toneSteps(48000, 1000, {{-10, 5.03}}), 4800);
    meter.reset();
    const auto quiet = toneSteps(48000, 1000, {{-30, 0.01}});
    for (int slice = 1; slice <= 45; ++slice) {
        feed(meter, quiet, 480);
        const auto r = meter.readings();
        if (slice < 40) {
            EXPECT_GT(r.momentary, -30) << slice;
            EXPECT_EQ(r.momentaryMax, none) << slice;
        } else {
            EXPECT_NEAR(r.momentary, -30, 0.05) << slice;
            EXPECT_NEAR(r.momentaryMax, -30, 0.05) << slice;
        }
    }
}

// Measured but below the measuring range (digital silence, a tone far below any converter's
// noise, the tail of a muted output): momentary, short-term, their maxima and the true peak
// read under range, never a level thousands of dB down; what was not measured yet stays no
// value, and the integrated loudness keeps only what passed the gates.
TEST(LoudnessMeter, ReadingsBelowTheRangeAreUnderRange)
{
    using sonacore::measuringRange::isUnderRange;
    const struct {
        const char* name;
        double levelDB; // the quiet signal's level, dBFS
    } cases[] = {{"zeros", -std::numeric_limits<double>::infinity()}, {"tone at 1e-20", -400.0},
        {"muted output's tail at 1e-30", -600.0}, {"just below the floor", -141.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Silence and quiet tones alone: no window holds anything measurable.
        LoudnessMeter quiet(48000, {1.0, 1.0});
        feed(quiet, toneSteps(48000, 1000, {{c.levelDB, 4}}), 4096);
        const LoudnessReadings q = quiet.readings();
        for (const double v : {q.momentary, q.shortTerm, q.momentaryMax, q.shortTermMax, q.truePeakMax})
            EXPECT_TRUE(isUnderRange(v)) << v;
        EXPECT_EQ(q.integrated, none);
        EXPECT_EQ(q.range, none);

        // After a programme: the current windows under range, the session's figures kept.
        LoudnessMeter meter(48000, {1.0, 1.0});
        feed(meter, toneSteps(48000, 1000, {{-23, 5}, {c.levelDB, 4}}), 4096);
        const LoudnessReadings r = meter.readings();
        EXPECT_TRUE(isUnderRange(r.momentary)) << r.momentary;
        EXPECT_TRUE(isUnderRange(r.shortTerm)) << r.shortTerm;
        EXPECT_NEAR(r.momentaryMax, -23, 0.05);
        EXPECT_NEAR(r.shortTermMax, -23, 0.05);
        EXPECT_NEAR(r.truePeakMax, -23, 0.05);
        EXPECT_NEAR(r.integrated, -23, 0.2); // the blocks of the fade gated in

        // A reset before anything measured since: the maxima wait for their windows.
        meter.reset();
        EXPECT_EQ(meter.readings().momentaryMax, none);
        EXPECT_EQ(meter.readings().truePeakMax, none);
    }
    // The floor itself is in range.
    LoudnessMeter atFloor(48000, {1.0, 1.0});
    feed(atFloor, toneSteps(48000, 1000, {{-139.5, 4}}), 4096);
    EXPECT_NEAR(atFloor.readings().momentary, -139.5, 0.1);
}

TEST(LoudnessMeter, ASessionGoesOnInAMeterOfAnotherRateOrShape)
{
    // 10 s of a stereo tone at -20 LUFS at 48 kHz, then 10 s of a mono tone at 44.1 kHz in a
    // mono meter, 10 dB lower (-30 LUFS: one channel, 3 dB less power than two). Each part
    // alone reads as one tone (range 0).
    const auto mono44 = toneSteps(44100, 1000, {{-27, 10}});
    LoudnessMeter alone(44100, {1.0});
    feed(alone, {mono44.left, mono44.left}, 4410);
    const LoudnessReadings second = alone.readings();

    LoudnessMeter before(48000, {1.0, 1.0});
    feed(before, toneSteps(48000, 1000, {{-20, 10}}), 4800);
    const LoudnessReadings first = before.readings();
    ASSERT_NEAR(first.integrated, -20.0, 0.05);
    ASSERT_EQ(first.range, 0.0);

    // Taken up by a mono meter at 44.1 kHz: the session's figures read as they did before
    // anything new comes; the windows wait for the new input.
    LoudnessMeter after(44100, {1.0});
    after.continueSession(before.sessionState());
    EXPECT_EQ(after.sessionState(), before.sessionState());
    LoudnessReadings carried = first;
    carried.momentary = carried.shortTerm = none;
    EXPECT_EQ(after.readings(), carried);

    // Then the whole session: the gating blocks of both parts (97 of each) keep the loudness
    // they were measured at; the maxima and the true peak are the first part's.
    feed(after, {mono44.left, mono44.left}, 4410);
    const LoudnessReadings r = after.readings();
    const double energy1 = std::pow(10.0, (first.integrated + 0.691) / 10.0);
    const double energy2 = std::pow(10.0, (second.integrated + 0.691) / 10.0);
    EXPECT_NEAR(r.integrated, 10.0 * std::log10((energy1 + energy2) / 2.0) - 0.691, 0.01);
    // Short-term values at -20 and -30 LUFS, 71 of each: the 10th and 95th percentiles.
    EXPECT_NEAR(r.range, first.shortTermMax - second.shortTermMax, 0.11);
    EXPECT_NEAR(r.range, 10.0, 0.2);
    EXPECT_EQ(r.momentaryMax, first.momentaryMax);
    EXPECT_EQ(r.shortTermMax, first.shortTermMax);
    EXPECT_EQ(r.truePeakMax, first.truePeakMax);
    EXPECT_EQ(r.momentary, second.momentary);

    // A louder true peak after the restart is the session's; one meter's state can go on in
    // a meter of the same shape again (a restart back to the first input).
    LoudnessMeter back(48000, {1.0, 1.0});
    back.continueSession(after.sessionState());
    feed(back, toneSteps(48000, 1000, {{-6, 1}}), 4800);
    EXPECT_NEAR(back.value(LoudnessMetric::truePeakMax), -6.0, 0.05);
    EXPECT_GT(back.value(LoudnessMetric::integrated), r.integrated);
}

// A restart goes on with the meter on a new input: the K-weighting filters and true-peak
// interpolators take up the new stream where it starts, so wherever in a steady tone's cycle
// it joins the old one the true-peak maximum is the tone's own (within EBU Tech 3341's
// tolerance), and the momentary window goes on with the tone's loudness.
TEST(LoudnessMeter, ARestartedInputIsTakenUpWithoutASeam)
{
    const auto tone = [](double rate, double phase, double seconds) {
        std::vector<float> x(static_cast<std::size_t>(rate * seconds));
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(
                0.1 * std::sin(2 * std::numbers::pi * 997 * static_cast<double>(i) / rate + phase));
        return x;
    };
    for (const double rate : {44100.0, 48000.0}) {
        for (int k = 0; k < 24; ++k) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, phase " << k);
            LoudnessMeter meter(rate, {1.0});
            const auto before = tone(rate, 0.0, 0.5);
            const auto after = tone(rate, 2 * std::numbers::pi * k / 24, 0.5);
            const std::span<const float> first[1] = {before};
            meter.process(first);
            meter.restartInput();
            const std::span<const float> second[1] = {after};
            meter.process(second);
            const LoudnessReadings r = meter.readings();
            EXPECT_LE(r.truePeakMax, -20.0 + 0.2);
            EXPECT_GE(r.truePeakMax, -20.0 - 0.4);
            EXPECT_NEAR(r.momentary, -23.01, 0.1);
        }
    }
}
