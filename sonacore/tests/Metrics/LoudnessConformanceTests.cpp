// The loudness meter against the EBU's published conformance cases (Tech 3341 for
// momentary, short-term, integrated and true peak; Tech 3342 for loudness range), all
// synthesised here, and against libebur128 on long programme-like material.

#include "sonacore/Metrics/LoudnessMeter.h"

#include "LoudnessSignals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

using loudness_test::fadedTone;
using loudness_test::feed;
using loudness_test::programme;
using loudness_test::Stereo;
using loudness_test::toneSteps;
using sonacore::LoudnessMeter;
using sonacore::LoudnessReadings;

namespace {

LoudnessReadings measure(const Stereo& s, double rate, std::size_t block = 4096)
{
    LoudnessMeter meter(rate, {1.0, 1.0});
    feed(meter, s, block);
    return meter.readings();
}

} // namespace

// EBU Tech 3341, minimum requirements 1–5: stereo 1 kHz sines (levels per channel in
// dBFS); M, S and I within ±0.1 LU.
TEST(LoudnessConformance, Tech3341SteadyAndSteppedTones)
{
    const struct {
        int number;
        std::initializer_list<loudness_test::ToneStep> steps;
        double momentary, shortTerm, integrated; // NaN: not specified for this case
    } cases[] = {
        {1, {{-23, 20}}, -23, -23, -23},
        {2, {{-33, 20}}, -33, -33, -33},
        {3, {{-36, 10}, {-23, 60}, {-36, 10}}, NAN, NAN, -23},
        {4, {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}, NAN, NAN, -23},
        {5, {{-26, 20}, {-20, 20.1}, {-26, 20}}, NAN, NAN, -23},
    };
    for (const auto& c : cases) {
        const auto r = measure(toneSteps(48000, 1000, c.steps), 48000);
        if (!std::isnan(c.momentary)) {
            EXPECT_NEAR(r.momentary, c.momentary, 0.1) << "case " << c.number;
        }
        if (!std::isnan(c.shortTerm)) {
            EXPECT_NEAR(r.shortTerm, c.shortTerm, 0.1) << "case " << c.number;
        }
        EXPECT_NEAR(r.integrated, c.integrated, 0.1) << "case " << c.number;
    }
}

// EBU Tech 3341 cases 9 and 12: tone bursts alternating between −20 and −30 dBFS with a
// period equal to the short-term (3 s) or momentary (0.4 s) window, so that the reading
// stays at −23 LUFS once the window is full.
TEST(LoudnessConformance, Tech3341ConstantWindowReadings)
{
    const struct {
        const char* name;
        double loudSeconds, quietSeconds;
        int repeats;
        int firstStep; // the step from which the window lies inside the signal
        bool shortTerm;
    } cases[] = {{"short-term", 1.34, 1.66, 5, 30, true}, {"momentary", 0.18, 0.22, 25, 4, false}};
    for (const auto& c : cases) {
        // The pattern built in one go so that the sine's phase runs on across the steps.
        Stereo signal;
        {
            const double rate = 48000;
            long long n = 0;
            for (int i = 0; i < c.repeats; ++i) {
                for (const auto& [level, seconds] :
                    {std::pair{-20.0, c.loudSeconds}, std::pair{-30.0, c.quietSeconds}}) {
                    const double amplitude = std::pow(10.0, level / 20);
                    const auto count = std::llround(seconds * rate);
                    for (long long k = 0; k < count; ++k, ++n) {
                        const auto v
                            = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * n / rate));
                        signal.left.push_back(v);
                        signal.right.push_back(v);
                    }
                }
            }
        }
        LoudnessMeter meter(48000, {1.0, 1.0});
        int step = 0;
        for (std::size_t offset = 0; offset + 4800 <= signal.frames(); offset += 4800) {
            meter.process(signal.slice(offset, 4800));
            if (++step >= c.firstStep) {
                const auto r = meter.readings();
                EXPECT_NEAR(c.shortTerm ? r.shortTerm : r.momentary, -23, 0.1) << c.name << ", step " << step;
            }
        }
    }
}

// EBU Tech 3341 true-peak cases: stereo sines at 1/4, 1/6 and 1/8 of 48 kHz whose
// samples miss the crest by the given phase; within +0.2 / −0.4 dB. A 20 ms fade-in
// keeps the onset from ringing the interpolator above the steady-state peak.
TEST(LoudnessConformance, Tech3341TruePeak)
{
    const struct {
        int number;
        double frequency, phaseDegrees, truePeakDB;
    } cases[] = {
        {15, 12000, 0, -6.0},
        {16, 12000, 45, -6.0},
        {17, 8000, 60, -6.0},
        {18, 6000, 67.5, -6.0},
        {19, 12000, 45, 3.0},
    };
    for (const auto& c : cases) {
        const double amplitude = std::pow(10.0, c.truePeakDB / 20);
        // sin(ωn + φ): at 45°, 60° and 67.5° the samples straddle the crest as far from it
        // as the sampling allows (0.707, 0.866 and 0.924 of the peak); at 0° one hits it.
        const double phase = c.phaseDegrees * std::numbers::pi / 180;
        const auto tone = fadedTone(48000, c.frequency, amplitude, phase, 2, 0.02);
        if (c.phaseDegrees > 0) {
            float samplePeak = 0;
            for (const float v : tone.left)
                samplePeak = std::max(samplePeak, std::abs(v));
            EXPECT_LT(20 * std::log10(samplePeak), c.truePeakDB - 0.5) << "case " << c.number;
        }
        const auto r = measure(tone, 48000);
        EXPECT_LE(r.truePeakMax, c.truePeakDB + 0.2) << "case " << c.number;
        EXPECT_GE(r.truePeakMax, c.truePeakDB - 0.4) << "case " << c.number;
    }
}

// EBU Tech 3342 cases 1–4: 20 s stereo 1 kHz tone steps; loudness range within ±1 LU.
TEST(LoudnessConformance, Tech3342LoudnessRange)
{
    const struct {
        int number;
        std::initializer_list<loudness_test::ToneStep> steps;
        double range;
    } cases[] = {
        {1, {{-20, 20}, {-30, 20}}, 10},
        {2, {{-20, 20}, {-15, 20}}, 5},
        {3, {{-40, 20}, {-20, 20}}, 20},
        {4, {{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}, 15},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(measure(toneSteps(48000, 1000, c.steps), 48000).range, c.range, 1.0) << "case " << c.number;
}

// The same readings whether the stream arrives one frame at a time, in the sound
// server's usual fragments or in blocks longer than a step.
TEST(LoudnessConformance, ReadingsDoNotDependOnBlockSize)
{
    const auto s = programme(48000, 12, 11);
    const auto whole = measure(s, 48000, 256);
    EXPECT_GT(whole.integrated, -60);
    EXPECT_GT(whole.range, 0);
    for (const std::size_t block : {std::size_t{1}, std::size_t{4801}})
        EXPECT_EQ(measure(s, 48000, block), whole) << "blocks of " << block;
}

// libebur128 on the same material (modes M, S, I, LRA and true peak). It keeps every
// block and gates exactly, where this meter gates on 0.1 LU histograms, and it uses its
// own interpolator for true peak: hence the tolerances.
TEST(LoudnessConformance, AgreesWithLibebur128OnProgrammeMaterial)
{
    for (const double rate : {44100.0, 48000.0}) {
        const auto s = programme(rate, 240, rate == 44100 ? 3u : 5u);
        const auto step = static_cast<std::size_t>(std::llround(rate * 0.1));

        auto deleter = [](ebur128_state* st) { ebur128_destroy(&st); };
        std::unique_ptr<ebur128_state, decltype(deleter)> ref(
            ebur128_init(2, static_cast<unsigned long>(rate),
                EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK),
            deleter);
        ASSERT_TRUE(ref);
        LoudnessMeter meter(rate, {1.0, 1.0});

        // Both fed step by step, so that their momentary and short-term windows coincide.
        std::vector<float> interleaved(2 * step);
        double refMomentaryMax = -HUGE_VAL, refShortTermMax = -HUGE_VAL;
        for (std::size_t offset = 0, index = 1; offset + step <= s.frames(); offset += step, ++index) {
            for (std::size_t i = 0; i < step; ++i) {
                interleaved[2 * i] = s.left[offset + i];
                interleaved[2 * i + 1] = s.right[offset + i];
            }
            ASSERT_EQ(ebur128_add_frames_float(ref.get(), interleaved.data(), step), EBUR128_SUCCESS);
            meter.process(s.slice(offset, step));

            double m = 0, st = 0;
            if (index >= 4 && ebur128_loudness_momentary(ref.get(), &m) == EBUR128_SUCCESS)
                refMomentaryMax = std::max(refMomentaryMax, m);
            if (index >= 30 && ebur128_loudness_shortterm(ref.get(), &st) == EBUR128_SUCCESS)
                refShortTermMax = std::max(refShortTermMax, st);
        }

        double integrated = 0, range = 0, peakLeft = 0, peakRight = 0;
        ASSERT_EQ(ebur128_loudness_global(ref.get(), &integrated), EBUR128_SUCCESS);
        ASSERT_EQ(ebur128_loudness_range(ref.get(), &range), EBUR128_SUCCESS);
        ASSERT_EQ(ebur128_true_peak(ref.get(), 0, &peakLeft), EBUR128_SUCCESS);
        ASSERT_EQ(ebur128_true_peak(ref.get(), 1, &peakRight), EBUR128_SUCCESS);
        const double refTruePeak = 20 * std::log10(std::max(peakLeft, peakRight));

        const auto r = meter.readings();
        EXPECT_NEAR(r.integrated, integrated, 0.1) << rate;
        EXPECT_NEAR(r.momentaryMax, refMomentaryMax, 0.1) << rate;
        EXPECT_NEAR(r.shortTermMax, refShortTermMax, 0.1) << rate;
        EXPECT_NEAR(r.truePeakMax, refTruePeak, 0.3) << rate;
        EXPECT_NEAR(r.range, range, 0.5) << rate;
        // The material must exercise the gates and the range to be a cross-check at all.
        EXPECT_GT(range, 5) << rate;
        std::printf("%.0f Hz: I %.3f/%.3f  Mmax %.3f/%.3f  Smax %.3f/%.3f  TP %.3f/%.3f  LRA %.3f/%.3f\n", rate,
            r.integrated, integrated, r.momentaryMax, refMomentaryMax, r.shortTermMax, refShortTermMax, r.truePeakMax,
            refTruePeak, r.range, range);
    }
}

namespace {

// Appends `silenceSeconds` of silence, then a stereo 1 kHz burst of `burstSeconds` at the
// given peak level per channel (its momentary loudness, as in EBU Tech 3341 case 1),
// starting at phase 0.
void appendBurst(Stereo& s, double rate, double silenceSeconds, double burstSeconds, double levelDBFS)
{
    const auto silence = static_cast<std::size_t>(std::llround(silenceSeconds * rate));
    s.left.insert(s.left.end(), silence, 0.0f);
    s.right.insert(s.right.end(), silence, 0.0f);
    const double amplitude = std::pow(10.0, levelDBFS / 20);
    const auto count = std::llround(burstSeconds * rate);
    for (long long n = 0; n < count; ++n) {
        const auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * n / rate));
        s.left.push_back(v);
        s.right.push_back(v);
    }
}

// Where burst k of 20 starts relative to the 0.1 s grid: every 5 ms step from 0 to 95 ms,
// on and between the 10 ms evaluation points.
double burstOffsetSeconds(int k)
{
    return 0.005 * k;
}

} // namespace

// EBU Tech 3341 case 13: a 400 ms 1 kHz tone burst at −23 LUFS after silence, 20 times
// with the burst starting at a different offset from the meter's 0.1 s steps; Max M =
// −23.0 ±0.1 LUFS for each. A maximum taken only every 0.1 s would read up to 0.5 dB low.
TEST(LoudnessConformance, Tech3341MaxMomentaryOfBurstsAtShiftingOffsets)
{
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (int k = 0; k < 20; ++k) {
            Stereo s;
            appendBurst(s, rate, 1.0 + burstOffsetSeconds(k), 0.4, -23);
            appendBurst(s, rate, 1.0, 0.0, -23); // trailing silence
            const auto r = measure(s, rate);
            EXPECT_NEAR(r.momentaryMax, -23.0, 0.1) << rate << " Hz, burst " << k + 1;
        }
    }
}

// EBU Tech 3341 case 14: 20 such bursts in one stream, each at its own offset from the
// 0.1 s steps and at a level rising from −38 to −19 LUFS in 1 LU steps; Max M for each
// segment within ±0.1 LU. Each segment is read after a reset at its start, so this also
// checks that the maximum after a reset takes only windows wholly after it; the whole
// stream's maximum is the last burst's.
TEST(LoudnessConformance, Tech3341MaxMomentaryPerSegmentAfterResets)
{
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        LoudnessMeter meter(rate, {1.0, 1.0});
        LoudnessMeter whole(rate, {1.0, 1.0});
        for (int k = 0; k < 20; ++k) {
            const double level = -38.0 + k;
            Stereo segment;
            appendBurst(segment, rate, 0.6 + burstOffsetSeconds(k), 0.4, level);
            meter.reset();
            feed(meter, segment, 256);
            feed(whole, segment, 4801);
            EXPECT_NEAR(meter.readings().momentaryMax, level, 0.1) << rate << " Hz, segment " << k + 1;
        }
        EXPECT_NEAR(whole.readings().momentaryMax, -19.0, 0.1) << rate << " Hz";
    }
}
