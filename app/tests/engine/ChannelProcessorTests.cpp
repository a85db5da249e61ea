// Channel processor: what ingest keeps and feeds, and how a stereo pair's readings merge.

#include "PipelineTestSupport.h"
#include "tests/NonFinite.h"

#include "sonacore/Metrics/MeasuringRange.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tonvista;
using namespace tonvista::pipeline_test;
using sonacore::SPLMetric;
using sonacore::TimeWeighting;
using sonacore::Weighting;

namespace {

using tonvista::testvalues::inf;
const SPLMetric zFast = SPLMetric::spl(Weighting::z, TimeWeighting::fast);
const SPLMetric zPeak = SPLMetric::peak(Weighting::z);
const SPLMetric momentary = SPLMetric::loudness(sonacore::LoudnessMetric::momentary);

// The set-up of a mono, uncalibrated channel `id` that measures no loudness.
ChannelSpec monoSpecWithoutLoudness(const QUuid& id, ChannelProcessor::NowFunction now)
{
    const ChannelInfo channel{.id = id,
        .name = {},
        .deviceUID = {},
        .rightChannelIndex = std::nullopt,
        .color = {},
        .calibration = noCalibration(),
        .measuresLoudness = false};
    return ChannelSpec::forChannel(
        channel, sampleRate, {Weighting::z, 60.0}, sonacore::RingOutDetector::Sensitivity::normal, std::move(now));
}

} // namespace

TEST(ChannelProcessor, KeepsNothingBeforeItsEnginesAreInstalled)
{
    ChannelProcessor p(QUuid::createUuid(), false);
    const auto tone = sine(1000.0, 0.5, 512);
    feed(p, tone);
    EXPECT_EQ(p.accumulatedCount(), 0u);
    EXPECT_EQ(p.peakSinceLastTick(), 0.0f);
    // No meter for a processor that has not been started; no readings either.
    p.setMeasuresLoudness(true);
    EXPECT_EQ(p.loudnessMeter(), nullptr);
    EXPECT_EQ(p.value(zFast), -inf);
    EXPECT_EQ(p.value(momentary), -inf);
    EXPECT_EQ(p.values(std::vector{zFast, momentary}), (std::vector{-inf, -inf}));
}

TEST(ChannelProcessor, IsPreparedFromItsChannelsSetUp)
{
    using Sensitivity = sonacore::RingOutDetector::Sensitivity;
    struct Case {
        bool stereo;
        bool calibrated;
        bool measuresLoudness;
        Sensitivity sensitivity;
    };
    const Case cases[] = {
        {false, false, true, Sensitivity::normal},
        {true, true, false, Sensitivity::high},
        {false, true, false, Sensitivity::low},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stereo << c.calibrated << c.measuresLoudness);
        const ChannelInfo channel{.id = QUuid::createUuid(),
            .name = {},
            .deviceUID = {},
            .rightChannelIndex = c.stereo ? std::optional<int>(1) : std::nullopt,
            .color = {},
            .calibration = c.calibrated ? referenceCalibration(100.0) : noCalibration(),
            .measuresLoudness = c.measuresLoudness};
        ChannelProcessor p(channel.id, c.stereo);
        p.prepare(ChannelSpec::forChannel(channel, 44100.0, {Weighting::c, 30.0}, c.sensitivity));
        EXPECT_EQ(p.sampleRate(), 44100.0);
        // One metric engine per side, with the channel's calibration and the user Leq.
        const auto engines = p.metricEngines();
        ASSERT_EQ(engines.size(), c.stereo ? 2u : 1u);
        for (const auto& engine : engines) {
            EXPECT_EQ(engine->sampleRate(), 44100.0);
            EXPECT_EQ(engine->calibration(), channel.calibration);
            EXPECT_TRUE(engine->leqProgress("user").has_value());
        }
        ASSERT_EQ(p.loudnessMeter() != nullptr, c.measuresLoudness);
        if (c.measuresLoudness) {
            EXPECT_EQ(p.loudnessMeter()->channelCount(), c.stereo ? 2 : 1);
        }
        // The detector at the channel's sensitivity, its threshold on the channel's scale.
        ASSERT_NE(p.ringOutDetector(), nullptr);
        EXPECT_EQ(p.ringOutDetector()->configuration(),
            sonacore::RingOutDetector::Configuration::of(c.sensitivity, ringOutPeakPickerConfiguration(c.calibrated)));
    }
}

TEST(ChannelProcessor, PauseDropsEveryBufferAndResumeStartsFromEmptyBuffers)
{
    ManualClock clock;
    auto p = makeProcessor(false, noCalibration(), clock.function());
    feed(*p, sine(1000.0, 0.5, 24000));
    ASSERT_EQ(p->accumulatedCount(), 24000u);
    const double level = p->value(zFast);
    const double loudness = p->value(momentary);
    ASSERT_TRUE(std::isfinite(loudness));

    p->setDropsIncomingAudio(true);
    feed(*p, sine(1000.0, 0.9, 48000));
    EXPECT_EQ(p->accumulatedCount(), 24000u);
    EXPECT_FLOAT_EQ(p->peakSinceLastTick(), 0.5f);
    EXPECT_EQ(p->value(zFast), level); // the meters were not fed
    EXPECT_EQ(p->value(momentary), loudness);

    p->resumeIngest();
    EXPECT_FALSE(p->dropsIncomingAudio());
    EXPECT_EQ(p->accumulatedCount(), 0u);
    EXPECT_EQ(p->peakSinceLastTick(), 0.0f);
    feed(*p, sine(1000.0, 0.25, 256));
    EXPECT_EQ(p->accumulatedCount(), 256u);
}

TEST(ChannelProcessor, StereoWithoutARightBufferFeedsSilenceForTheRightSide)
{
    ManualClock clock;
    auto p = makeProcessor(true, noCalibration(), clock.function());
    const auto tone = sine(1000.0, 0.5, 48000);
    feed(*p, tone); // no right buffer at all
    EXPECT_EQ(p->accumulatedCount(), 48000u);
    EXPECT_EQ(p->accumulatedRightCount(), 48000u);
    const auto engines = p->metricEngines();
    ASSERT_EQ(engines.size(), 2u);
    EXPECT_NEAR(engines[0]->value(zFast), db(0.5 / std::sqrt(2.0)), 0.05);
    EXPECT_EQ(engines[1]->value(zFast), -240.0); // never fed
    // The pair reads the power mean: one silent side lowers it by 3.01 dB.
    EXPECT_NEAR(p->value(zFast), db(0.5 / std::sqrt(2.0)) - 3.0103, 0.05);
    // The loudness meter got [L, silence]: a 1 kHz sine on one channel of a pair reads as
    // on a mono channel (BS.1770: 0 dBFS in one channel is -3.01 LKFS).
    EXPECT_NEAR(p->value(momentary), db(0.5) - 3.01, 0.1);
    const auto sides = p->sideValues(zFast);
    ASSERT_TRUE(sides.has_value());
    EXPECT_EQ((*sides)[1], sonacore::measuringRange::underRangeDB); // measured silence: under range
    EXPECT_FALSE(p->sideValues(momentary).has_value());
}

TEST(ChannelProcessor, MonoIgnoresARightBuffer)
{
    ManualClock clock;
    auto p = makeProcessor(false, noCalibration(), clock.function());
    const auto left = sine(1000.0, 0.1, 4800);
    const auto right = sine(1000.0, 0.9, 4800);
    feed(*p, left, &right);
    EXPECT_EQ(p->accumulatedRightCount(), 0u);
    EXPECT_NEAR(p->peakSinceLastTick(), 0.1f, 1e-6);
    EXPECT_FALSE(p->sideValues(zFast).has_value());
}

TEST(ChannelProcessor, SampleBuffersAreCutBackPastTheirBound)
{
    ManualClock clock;
    auto p = makeProcessor(true, noCalibration(), clock.function());
    std::vector<float> ramp(65536);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<float>(i) * 1e-6f;
    }
    // Reaching exactly 65536 cuts nothing.
    feed(*p, ramp, &ramp, 4096);
    EXPECT_EQ(p->accumulatedCount(), 65536u);
    EXPECT_EQ(p->accumulatedRightCount(), 65536u);
    // One sample more: the newest 16384 remain at once.
    const float one = 0.5f;
    p->ingest(&one, &one, 1);
    EXPECT_EQ(p->accumulatedCount(), 16384u);
    EXPECT_EQ(p->accumulatedRightCount(), 16384u);
    // A buffer larger than what is kept: its own newest 16384.
    const std::vector<float> big(70000, 0.25f);
    p->ingest(big.data(), nullptr, static_cast<std::ptrdiff_t>(big.size()));
    EXPECT_EQ(p->accumulatedCount(), 16384u);
    EXPECT_EQ(p->accumulatedRightCount(), 16384u);
    EXPECT_FLOAT_EQ(p->peakSinceLastTick(), 0.5f);
}

TEST(ChannelProcessor, BuffersHoldTheNewestSamplesWhateverThePassesAndAppends)
{
    // Passes drop older samples; appends reuse the storage they left. However the stream
    // is cut and however often it is analysed, each buffer holds exactly the newest
    // samples: as many as were fed, cut to 8192 by a pass, and to 16384 past the bound.
    struct Case {
        std::vector<std::size_t> blocks; // appended in turn
        int appendsPerPass;              // 0: no pass at all
    };
    const Case cases[] = {
        {{800}, 1},
        {{1, 256, 2047, 4800}, 1},
        {{1, 256, 2047, 4800}, 3},
        {{256}, 0},
        {{70000, 800}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appendsPerPass);
        ManualClock clock;
        auto p = makeProcessor(true, noCalibration(), clock.function());
        auto request = requestFor(p);
        request.wantsSpectrogram = c.appendsPerPass % 2 == 1; // passes that copy 8192 and 4096
        ChannelProcessorProbe probe(*p);
        std::vector<float> left;
        std::vector<float> right;
        for (int append = 0; append < 250; ++append) {
            const std::size_t n = c.blocks[static_cast<std::size_t>(append) % c.blocks.size()];
            const std::size_t from = left.size();
            for (std::size_t i = from; i < from + n; ++i) {
                left.push_back(static_cast<float>(i % 1000003) * 1e-6f);
                right.push_back(-left.back());
            }
            p->ingest(left.data() + from, right.data() + from, static_cast<std::ptrdiff_t>(n));
            if (c.appendsPerPass > 0 && append % c.appendsPerPass == 0) {
                clock.advance(1.0 / 60.0);
                const std::size_t before = p->accumulatedCount();
                p->analyze(AnalysisSettings{}, request);
                EXPECT_EQ(p->accumulatedCount(), before >= 8192 ? 8192 : before);
            }
            const auto newest = [&](const std::vector<float>& fed) {
                const std::size_t count = std::min(p->accumulatedCount(), fed.size());
                return std::vector<float>(fed.end() - static_cast<std::ptrdiff_t>(count), fed.end());
            };
            ASSERT_LE(p->accumulatedCount(), ChannelProcessor::bufferLimitSamples) << append;
            ASSERT_EQ(probe.buffered(false), newest(left)) << append;
            ASSERT_EQ(probe.buffered(true), newest(right)) << append;
        }
    }
}

TEST(ChannelProcessor, CombinesAStereoPairsValues)
{
    struct Case {
        SPLMetric metric;
        double left, right, expected;
    };
    const Case cases[] = {
        {zPeak, -10.0, -4.0, -4.0},
        {zPeak, -4.0, -10.0, -4.0},
        {zFast, 60.0, -inf, 60.0 - 10.0 * std::log10(2.0)},
        {zFast, 70.0, 70.0, 70.0},
        {SPLMetric::leq("user"), 70.0, 70.0, 70.0},
        {zFast, 80.0, 60.0, 10.0 * std::log10((1e8 + 1e6) / 2.0)},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(ChannelProcessor::combine(c.metric, c.left, c.right), c.expected, 1e-9)
            << c.left << ", " << c.right;
    }
    EXPECT_EQ(ChannelProcessor::combine(zFast, -inf, -inf), -inf);
    EXPECT_NEAR(ChannelProcessor::combine(zFast, 60.0, -inf), 56.99, 0.005);
}

TEST(ChannelProcessor, ReplacesItsEnginesWhileOthersHoldThem)
{
    ManualClock clock;
    auto p = makeProcessor(false, noCalibration(), clock.function());
    const auto held = p->metricEngines();
    p->installMetricEngines({std::make_shared<sonacore::SPLMetricEngine>(sampleRate, noCalibration())});
    // The old objects live on for whoever still holds them.
    feed(*p, sine(1000.0, 0.5, 256));
    held[0]->processBlock(sine(1000.0, 0.5, 256));
    EXPECT_NE(p->metricEngines()[0], held[0]);
    EXPECT_EQ(held[0].use_count(), 1);
}

// Loudness switched off (the readout in another unit) keeps a meter that measured: it goes on
// with every sample, and back on it reads the whole time; a restart meanwhile goes on with it.
// A processor without one makes none.
TEST(ChannelProcessor, KeepsItsLoudnessMeterMeasuringWhileSwitchedOff)
{
    ManualClock clock;
    auto p = makeProcessor(false, noCalibration(), clock.function());
    sonacore::LoudnessMeter reference(sampleRate, {1.0});
    const auto play = [&](double amplitude, std::size_t frames, std::size_t start) {
        const auto tone = sine(1000.0, amplitude, frames, start);
        feed(*p, tone);
        const std::span<const float> mono(tone);
        reference.process(std::span(&mono, 1));
    };
    const auto meter = p->loudnessMeter();
    ASSERT_TRUE(meter);
    play(0.1, 4 * 48000, 0);
    p->setMeasuresLoudness(false);
    EXPECT_EQ(p->loudnessMeter(), meter);
    play(0.01, 4 * 48000, 4 * 48000);
    p->setMeasuresLoudness(true);
    EXPECT_EQ(p->loudnessMeter(), meter);
    const sonacore::LoudnessReadings readings = meter->readings();
    EXPECT_NEAR(readings.integrated, reference.readings().integrated, 1e-9);
    EXPECT_NEAR(readings.range, reference.readings().range, 1e-9);
    EXPECT_NEAR(readings.momentary, reference.readings().momentary, 1e-9);

    // A restart while the readout shows another unit goes on with the session's meter.
    ChannelSpec restart = monoSpecWithoutLoudness(p->id(), clock.function());
    restart.continuedLoudnessMeter = meter;
    ChannelProcessor restarted(p->id(), false);
    restarted.prepare(restart);
    ASSERT_TRUE(restarted.loudnessMeter());
    EXPECT_EQ(restarted.loudnessMeter()->sessionState(), meter->sessionState());

    ChannelProcessor without(QUuid::createUuid(), false);
    without.prepare(monoSpecWithoutLoudness(without.id(), clock.function()));
    without.setMeasuresLoudness(false);
    EXPECT_EQ(without.loudnessMeter(), nullptr);
    without.setMeasuresLoudness(true);
    ASSERT_NE(without.loudnessMeter(), nullptr);
    EXPECT_EQ(without.loudnessMeter()->channelCount(), 1);
}

namespace {

struct Reading {
    ChannelProcessor::Clock::time_point at;
    std::vector<double> values;
    bool restarted = false;
};

std::vector<Reading> drainReadings(ChannelProcessor& p)
{
    std::vector<Reading> readings;
    p.levelHistoryFeed()->drain(
        [&](ChannelProcessor::Clock::time_point at, std::span<const double> values, bool restarted) {
            readings.push_back({at, std::vector<double>(values.begin(), values.end()), restarted});
        });
    return readings;
}

double secondsBetween(ChannelProcessor::Clock::time_point from, ChannelProcessor::Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

// The level history's readings come from the capture path every 1/60 s of audio, each at the
// audio time of its last sample, however the sound server cuts the stream.
TEST(ChannelProcessor, TakesLevelHistoryReadingsAtTheirAudioTimesWhateverTheBlocks)
{
    const auto left = sine(1000.0, 0.3, 48000);
    const auto right = sine(250.0, 0.1, 48000);
    std::vector<Reading> reference;
    for (const bool stereo : {false, true}) {
        for (const std::size_t block : {std::size_t{1}, std::size_t{256}, std::size_t{2047}, std::size_t{4800}}) {
            SCOPED_TRACE(testing::Message() << "stereo " << stereo << ", blocks of " << block);
            ManualClock clock;
            auto p = makeProcessor(stereo, noCalibration(), clock.function());
            ASSERT_NE(p->levelHistoryFeed(), nullptr);
            EXPECT_EQ(p->levelHistoryMetrics().size(), p->levelHistoryFeed()->metricCount());
            // Each block arrives as its last sample is due: the audio clock runs with the
            // samples, from the first block, which ended at its arrival.
            const auto firstBlockStart = *clock.now;
            feedArriving(*p, clock, left, stereo ? &right : nullptr, block);
            const std::vector<Reading> readings = drainReadings(*p);
            ASSERT_EQ(readings.size(), 60u);
            for (std::size_t i = 0; i < readings.size(); ++i)
                EXPECT_NEAR(secondsBetween(firstBlockStart, readings[i].at), (i + 1) / 60.0, 1e-6) << i;
            // The last reading is what the processor reads after the whole second, but for the
            // metrics whose detectors have not settled in a second (Slow): no value yet.
            std::vector<double> expected = p->values(p->levelHistoryMetrics());
            for (std::size_t m = 0; m < expected.size(); ++m) {
                if (sonacore::restartSettleSeconds(p->levelHistoryMetrics()[m]) > 1.0)
                    expected[m] = -std::numeric_limits<double>::infinity();
            }
            EXPECT_EQ(readings.back().values, expected);
            EXPECT_EQ(p->levelHistoryFeed()->waiting(), 0u);
            if (!stereo) {
                if (reference.empty())
                    reference = readings;
                for (std::size_t i = 0; i < readings.size(); ++i) {
                    for (std::size_t m = 0; m < readings[i].values.size(); ++m) {
                        // As the SPL meter's own tests: single-frame blocks make the None level
                        // one frame's power and leave the tone's power ripple in the Fast and Slow
                        // averages (thousandths of a dB); the rest does not depend on the cut.
                        const SPLMetric& metric = p->levelHistoryMetrics()[m];
                        const bool level = metric.kind == SPLMetric::Kind::spl;
                        if (level && metric.timeWeighting == TimeWeighting::none) {
                            continue;
                        }
                        if (readings[i].values[m] != reference[i].values[m]) { // both "no value" is equal
                            EXPECT_NEAR(readings[i].values[m], reference[i].values[m], level ? 0.01 : 1e-6)
                                << i << " " << m;
                        }
                    }
                }
            }
        }
    }
}

// A block after a stretch without samples longer than the no-signal limit: the Fast level
// reads the new samples alone (no fall from the level before the silence), and the audio
// clock starts again from that block's arrival. A shorter stretch is no silence.
TEST(ChannelProcessor, ABlockAfterSilenceRestartsTheTimeWeightedLevelsAndTheAudioClock)
{
    const SPLMetric zInfinite = SPLMetric::spl(Weighting::z, TimeWeighting::infinite);
    struct Case {
        double gapSeconds;
        bool restarts;
    };
    for (const Case c : {Case{0.3, false}, Case{ChannelProcessor::noSignalSeconds + 0.1, true}, Case{5.0, true}}) {
        SCOPED_TRACE(c.gapSeconds);
        ManualClock clock;
        auto p = makeProcessor(false, noCalibration(), clock.function());
        EXPECT_FALSE(p->lastDelivery());
        feed(*p, sine(1000.0, 0.5, 9600)); // 0.2 s, loud
        const auto before = *p->lastDelivery();
        EXPECT_EQ(before.arrival, *clock.now);
        const double infiniteBefore = p->value(zInfinite);
        drainReadings(*p);

        clock.advance(c.gapSeconds);
        const auto quiet = sine(1000.0, 0.005, 2400, 9600); // 50 ms, 40 dB lower
        feed(*p, quiet, nullptr, 2400);
        const double quietLevel = 20.0 * std::log10(0.005 / std::sqrt(2.0));
        const auto after = *p->lastDelivery();
        EXPECT_EQ(after.arrival, *clock.now);
        if (c.restarts) {
            // From silence, 50 ms of Fast weighting read 5.2 dB under the new level; a fall
            // from the old one would still read about 30 dB above it.
            EXPECT_LT(p->value(zFast), quietLevel + 0.5);
            EXPECT_GT(p->value(zFast), quietLevel - 6.0);
            EXPECT_NEAR(secondsBetween(after.audioEnd, *clock.now), 0.0, 1e-6);
            // The sample buffers hold the new samples alone.
            EXPECT_EQ(p->accumulatedCount(), quiet.size());
        } else {
            EXPECT_GT(p->value(zFast), quietLevel + 20.0);
            EXPECT_NEAR(secondsBetween(before.audioEnd, after.audioEnd), 0.05, 1e-6);
        }
        // The Infinite average goes on (it only moves by what the new samples add).
        EXPECT_GT(p->value(zInfinite), infiniteBefore - 1.5);
        // The readings after the stretch carry the restarted clock, and the first of them
        // tells the level history that the detectors start again.
        const auto readings = drainReadings(*p);
        ASSERT_EQ(readings.size(), 3u);
        EXPECT_NEAR(secondsBetween(readings.back().at, after.audioEnd), 0.0, 1e-6);
        EXPECT_EQ(readings[0].restarted, c.restarts);
        EXPECT_FALSE(readings[1].restarted);
        EXPECT_FALSE(readings[2].restarted);
    }
}

// The audio clock follows the wall clock: no reading is placed after the moment its samples
// arrived, whether the source delivers audio that waited in a queue (ten seconds at once, as
// a source opened after holding audio does) or runs a fast clock; a slow clock or lost
// samples leave it at most ChannelProcessor::maxAudioLagSeconds behind. Readings taken from
// a burst are placed back to where its newest sample ends at its arrival.
TEST(ChannelProcessor, TheAudioClockFollowsTheWallClock)
{
    struct Case {
        const char* name;
        double queuedSeconds; // delivered at once as the first blocks
        double speed;         // of the source's clock against the wall clock
        double seconds;       // then delivered as the source's clock runs
    };
    for (const Case c : {Case{"ten seconds queued", 10.0, 1.0, 1.0}, Case{"a clock 1 % fast", 0.0, 1.01, 30.0},
             Case{"a clock 1 % slow", 0.0, 0.99, 100.0}}) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        auto p = makeProcessor(false, noCalibration(), clock.function());
        const auto opened = *clock.now;
        std::vector<Reading> readings;
        bool aheadOfArrival = false;
        const auto take = [&] {
            for (Reading& r : drainReadings(*p)) {
                aheadOfArrival = aheadOfArrival || r.at > *clock.now;
                readings.push_back(std::move(r));
            }
        };
        const auto queued = static_cast<std::size_t>(c.queuedSeconds * 48000.0);
        if (queued > 0) {
            // The main thread takes the readings once the burst is in (it came within a tick).
            clock.advance(0.05);
            feed(*p, sine(1000.0, 0.3, queued), nullptr, 2047);
            take();
            ASSERT_EQ(readings.size(), static_cast<std::size_t>(c.queuedSeconds * 60.0));
            EXPECT_NEAR(secondsBetween(readings.back().at, *clock.now), 0.0, 1e-6);
            EXPECT_NEAR(secondsBetween(readings.front().at, opened), c.queuedSeconds - 0.05 - 1.0 / 60.0, 1e-6)
                << "the oldest audio of the burst lies before the source was opened";
        }
        const auto signal = sine(1000.0, 0.3, static_cast<std::size_t>(c.seconds * 48000.0), queued);
        feedArriving(*p, clock, signal, nullptr, 256, c.speed, take);
        EXPECT_FALSE(aheadOfArrival);
        ASSERT_EQ(readings.size(), static_cast<std::size_t>((c.queuedSeconds + c.seconds) * 60.0));
        const double lag = secondsBetween(p->lastDelivery()->audioEnd, *clock.now);
        EXPECT_GE(lag, -1e-6);
        EXPECT_LE(lag, ChannelProcessor::maxAudioLagSeconds + 1e-6);
        // After the burst, and for either clock, the readings follow each other in order.
        for (std::size_t i = static_cast<std::size_t>(c.queuedSeconds * 60.0) + 1; i < readings.size(); ++i)
            ASSERT_GE(readings[i].at, readings[i - 1].at) << i;
        if (c.speed < 1.0) {
            // 100 s of a clock 1 % slow lose a second: the lag is held at its bound.
            EXPECT_NEAR(lag, ChannelProcessor::maxAudioLagSeconds, 0.01);
        }
    }
}

// A mute or unmute of the output reaches System Output's capture as a hard edge of the tone,
// which the capture delivers as unsettled with the audio around it (as for a volume change).
// The loudness meter follows the held samples without measuring them, so the first block
// after the hold meets no seam: wherever in the tone's cycle the hold begins or ends, the
// true-peak maximum stays at the tone's own.
TEST(ChannelProcessor, AToneThatStopsOrComesBackWithinAHoldLeavesNoFalseTruePeak)
{
    const SPLMetric truePeakMax = SPLMetric::loudness(sonacore::LoudnessMetric::truePeakMax);
    constexpr std::size_t half = 1920; // the hold on each side of the edge
    ManualClock referenceClock;
    auto reference = makeProcessor(false, noCalibration(), referenceClock.function());
    feed(*reference, sine(996.09375, 0.5, 96000));
    const double tonePeak = reference->value(truePeakMax);
    ASSERT_NEAR(tonePeak, db(0.5), 0.02);
    for (const bool muted : {true, false}) {
        double highest = -inf;
        // Edges at eight points of the tone's cycle (48.19 samples).
        for (std::size_t shift = 0; shift < 48; shift += 6) {
            SCOPED_TRACE(testing::Message() << (muted ? "muted" : "unmuted") << " at " << shift);
            const std::size_t before = 24000 + shift;
            std::vector<float> signal = sine(996.09375, 0.5, before + 2 * half + 24000);
            // Silent after the edge (muted) or up to it (unmuted).
            const auto silentFrom = signal.begin() + static_cast<std::ptrdiff_t>(muted ? before + half : 0);
            const auto silentTo = muted ? signal.end() : signal.begin() + static_cast<std::ptrdiff_t>(before + half);
            std::fill(silentFrom, silentTo, 0.0f);
            ManualClock clock;
            auto p = makeProcessor(false, noCalibration(), clock.function());
            feed(*p, std::vector<float>(signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(before)));
            for (std::size_t i = before; i < before + 2 * half; i += 256) {
                const std::size_t n = std::min<std::size_t>(256, before + 2 * half - i);
                p->ingestUnsettled(signal.data() + i, nullptr, static_cast<std::ptrdiff_t>(n));
            }
            feed(*p, std::vector<float>(signal.begin() + static_cast<std::ptrdiff_t>(before + 2 * half), signal.end()));
            highest = std::max(highest, p->value(truePeakMax));
        }
        EXPECT_LE(highest, tonePeak + 0.01) << (muted ? "muted" : "unmuted");
    }
}

// A source opened after it held audio delivers that audio in a burst, as a writer catching up
// does (here ten seconds of a full-scale tone, 34 dB louder than what plays from the opening
// on): at once or at eight times the pace it plays, as the source opens or a while after,
// with a pause on the way, or mostly before the processor is set up (that part is dropped,
// and the burst's last blocks come after). The meters, the level history, the analysis and
// the sample peak (the input meter's bar, its held peak and the clip indicator) read as if
// the source had delivered only the audio since it was opened (or, what came with the held
// audio left out with it, since the burst's end). A source without a queue loses nothing.
TEST(ChannelProcessor, AudioHeldBeforeTheSourceOpenedIsNotMeasured)
{
    struct Case {
        const char* name;
        bool stereo;
        double queuedSeconds; // held before the opening
        double burstFrom;     // when the source starts delivering, after the opening
        double pace;          // how many times faster than it plays the held audio comes
        double delay = 0.0;   // how much older than its delivery a sample is at least
        double pause = 0.0;   // a pause after the first half of the held audio
        double setUp = 0.0;   // when the processor is prepared, after the opening
    };
    const Case cases[] = {
        {"ten seconds at once as the source opens", false, 10.0, 0.02, 1000.0},
        {"the same, stereo", true, 10.0, 0.02, 1000.0},
        {"ten seconds at once, a while after the opening", false, 10.0, 0.4, 1000.0},
        {"ten seconds over more than a second", false, 10.0, 0.02, 8.0},
        {"ten seconds at once with a pause of 0.3 s half way", false, 10.0, 0.02, 1000.0, 0.0, 0.3},
        {"ten seconds from a source that holds back 40 ms", false, 10.0, 0.06, 1000.0, 0.04},
        // The burst ends at 0.03 s: its last 960 frames come after the set-up.
        {"ten seconds at once, all but its end before the set-up", false, 10.0, 0.02, 1000.0, 0.0, 0.0, 0.02998},
        {"nothing held", false, 0.0, 0.0, 1.0},
    };
    const SPLMetric zInfinite = SPLMetric::spl(Weighting::z, TimeWeighting::infinite);
    const SPLMetric integrated = SPLMetric::loudness(sonacore::LoudnessMetric::integrated);
    const std::vector<SPLMetric> compared{zFast, zPeak, zInfinite, SPLMetric::leq("user"), momentary, integrated};
    const auto specOf = [](bool stereo, ManualClock& clock, std::optional<TimePoint> openedAt, double delay) {
        const ChannelInfo channel{.id = QUuid::createUuid(),
            .name = {},
            .deviceUID = {},
            .rightChannelIndex = stereo ? std::optional<int>(1) : std::nullopt,
            .color = {},
            .calibration = noCalibration(),
            .measuresLoudness = true};
        ChannelSpec spec = ChannelSpec::forChannel(channel, sampleRate, {Weighting::z, 60.0},
            sonacore::RingOutDetector::Sensitivity::normal, clock.function());
        spec.openedAt = openedAt;
        spec.deliveryDelaySeconds = delay;
        return spec;
    };
    // Frame `queued` of the stream plays at the opening: a block arrives once its last frame
    // has played (and `delay` after), but not before the burst's pace lets it. The processor
    // is prepared from `spec` at c.setUp.
    const auto deliver = [](ChannelProcessor& p, const ChannelSpec& spec, ManualClock& clock,
                             const std::vector<float>& left, const std::vector<float>* right, std::size_t queued,
                             const Case& c) {
        constexpr std::size_t block = 256;
        const TimePoint opened = *clock.now;
        const auto after = [&](double seconds) {
            return opened
                + std::chrono::duration_cast<ChannelProcessor::Clock::duration>(std::chrono::duration<double>(seconds));
        };
        bool prepared = false;
        for (std::size_t i = 0; i < left.size(); i += block) {
            const std::size_t n = std::min(block, left.size() - i);
            const double end = static_cast<double>(i + n);
            const double paused = 2 * i >= queued ? c.pause : 0.0;
            const double at = std::max((end - static_cast<double>(queued)) / sampleRate + c.delay,
                c.burstFrom + end / sampleRate / c.pace + paused);
            if (!prepared && at >= c.setUp) {
                *clock.now = after(c.setUp);
                p.prepare(spec);
                prepared = true;
            }
            *clock.now = after(at);
            p.ingest(left.data() + i, right ? right->data() + i : nullptr, static_cast<std::ptrdiff_t>(n));
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto queued = static_cast<std::size_t>(c.queuedSeconds * sampleRate);
        const std::size_t after = 3 * 48000;
        const auto played = sine(1000.0, 0.02, after, queued);
        const auto playedRight = sine(1000.0, 0.01, after, queued);
        std::vector<float> stream = sine(1000.0, 1.0, queued);
        stream.insert(stream.end(), played.begin(), played.end());
        std::vector<float> streamRight(queued, 1.0f);
        streamRight.insert(streamRight.end(), playedRight.begin(), playedRight.end());

        ManualClock clock;
        const TimePoint opened = *clock.now;
        ChannelProcessor p(QUuid::createUuid(), c.stereo);
        deliver(
            p, specOf(c.stereo, clock, opened, c.delay), clock, stream, c.stereo ? &streamRight : nullptr, queued, c);

        // What the same channel reads from the audio since the opening alone.
        ManualClock referenceClock;
        ChannelProcessor reference(QUuid::createUuid(), c.stereo);
        deliver(reference, specOf(c.stereo, referenceClock, std::nullopt, 0.0), referenceClock, played,
            c.stereo ? &playedRight : nullptr, 0, Case{"", c.stereo, 0.0, 0.0, 1.0, c.delay});

        for (const SPLMetric& metric : compared)
            EXPECT_NEAR(p.value(metric), reference.value(metric), 0.01) << metric.id;
        // The audio since the opening that came with the held audio may be left out with it
        // (no more than up to the burst's end); from there on the readings are the
        // reference's. Nothing held, nothing is left out.
        const std::vector<Reading> readings = drainReadings(p);
        const std::vector<Reading> expected = drainReadings(reference);
        ASSERT_LE(readings.size(), expected.size());
        const std::size_t skipped = expected.size() - readings.size();
        // When the deliveries catch up with what plays (after the opening).
        const double burstEnd = queued == 0
            ? 0.0
            : (c.queuedSeconds + c.burstFrom + c.pause - c.delay) / (1.0 - 1.0 / c.pace) - c.queuedSeconds + c.delay;
        EXPECT_LE(static_cast<double>(skipped), (burstEnd + 0.02) * 60.0);
        for (std::size_t i = 0; i < readings.size(); ++i) {
            const Reading& e = expected[i + skipped];
            ASSERT_GE(readings[i].at, opened) << i;
            // On a grid of readings that starts with the first sample measured.
            EXPECT_NEAR(secondsBetween(e.at, readings[i].at), 0.0, skipped == 0 ? 1e-3 : 1.0 / 60.0) << i;
            for (std::size_t m = 0; m < readings[i].values.size(); ++m) {
                const SPLMetric& metric = p.levelHistoryMetrics()[m];
                const double v = readings[i].values[m];
                if (metric.kind == SPLMetric::Kind::spl && metric.timeWeighting == TimeWeighting::none)
                    continue; // the level of the latest block, and the opening hands its audio over in one
                if (std::isfinite(v)) {
                    ASSERT_TRUE(std::isfinite(e.values[m])) << i << " " << m;
                    // Averages that started a little later differ by a hair.
                    EXPECT_NEAR(v, e.values[m], 0.02) << i << " " << m;
                } else if (skipped == 0) {
                    EXPECT_EQ(v, e.values[m]) << i << " " << m;
                }
            }
        }
        // The sample peak since the opening (no analysis pass took it): the played audio's
        // alone, nowhere near a clip.
        EXPECT_LE(p.peakSinceLastTick(), 0.021f);
    }
}

namespace {

// A mono processor whose source was opened now on `clock`, delivering `delay` s after capture.
std::shared_ptr<ChannelProcessor> openedMonoProcessor(ManualClock& clock, double delay)
{
    auto p = std::make_shared<ChannelProcessor>(QUuid::createUuid(), false);
    ChannelSpec spec = monoSpecWithoutLoudness(p->id(), clock.function());
    spec.openedAt = *clock.now;
    spec.deliveryDelaySeconds = delay;
    p->prepare(spec);
    return p;
}

} // namespace

// While the opening leaves held audio out, the channel has heard from its source (no "no
// signal") and reads no value (not the silence of a detector that saw nothing); once the
// deliveries keep pace it reads the audio since.
TEST(ChannelProcessor, WhileHeldAudioIsLeftOutTheChannelHearsFromItsSourceAndReadsNoValue)
{
    ManualClock clock;
    auto p = openedMonoProcessor(clock, 0.0);
    EXPECT_FALSE(p->lastDelivery());

    clock.advance(0.02);
    feed(*p, sine(1000.0, 0.5, 48000), nullptr, 1024); // a second held before, at once
    ASSERT_TRUE(p->lastDelivery());
    EXPECT_EQ(p->lastDelivery()->arrival, *clock.now);
    EXPECT_EQ(p->value(zFast), -inf);
    EXPECT_EQ(p->values(std::vector{zFast, zPeak}), (std::vector{-inf, -inf}));

    feedArriving(*p, clock, sine(1000.0, 0.02, 72000, 48000), nullptr, 256);
    EXPECT_NEAR(p->value(zFast), 20.0 * std::log10(0.02 / std::sqrt(2.0)), 0.05);
    EXPECT_LT(p->value(zPeak), 20.0 * std::log10(0.02) + 0.05);
}

// A source that holds back its newest 40 ms hands the end of a burst over with the next block:
// that too is held audio, left out with the rest.
TEST(ChannelProcessor, TheHeldBackEndOfABurstIsLeftOutWithIt)
{
    ManualClock clock;
    auto p = openedMonoProcessor(clock, 0.04);
    clock.advance(0.06);
    const auto loud = sine(1000.0, 0.5, 20000);
    feed(*p, std::vector<float>(loud.begin(), loud.begin() + 18080), nullptr, 18080); // the pipe's content
    clock.advance(0.01);
    feed(*p, std::vector<float>(loud.begin() + 18080, loud.end()), nullptr, 1920); // its held-back end
    feedArriving(*p, clock, sine(1000.0, 0.02, 72000, 20000), nullptr, 256);
    // The average since the first sample measured: the quiet tone's level alone.
    const double quiet = 20.0 * std::log10(0.02 / std::sqrt(2.0));
    EXPECT_NEAR(p->value(SPLMetric::spl(Weighting::z, TimeWeighting::infinite)), quiet, 0.05);
    EXPECT_NEAR(p->value(zFast), quiet, 0.05);
}

// A capture opens mid-signal: on a source that plays a steady tone (-20 dBTP), wherever in
// the tone's cycle the measured audio starts (the opening's first sample, what the opening
// keeps of a burst, the audio after an excess cut later, a restart that goes on with the
// meters), the true-peak maximum and the weighted peaks are the tone's own, within EBU Tech
// 3341's tolerance (+0.2 / -0.4 dB): the interpolators and filters take the signal up where
// it starts, not as a step from silence or across a seam.
TEST(ChannelProcessor, AToneMeasuredFromMidSignalReadsItsOwnTruePeak)
{
    const SPLMetric truePeakMax = SPLMetric::loudness(sonacore::LoudnessMetric::truePeakMax);
    const SPLMetric aPeak = SPLMetric::peak(Weighting::a);
    constexpr double tonePeakDB = -20.0;
    const double amplitude = std::pow(10.0, tonePeakDB / 20);
    struct Case {
        const char* name;
        double heldSeconds;        // held before the opening, delivered at once 20 ms after it
        double aheadSeconds;       // from 1 s on, the source delivers this much ahead of what plays
        bool restart;              // a second processor goes on with the first one's meters
        double pauseSeconds = 0.0; // paused from 1 s on
    };
    const Case cases[] = {
        {"the first sample", 0.0, 0.0, false},
        {"the end of a burst the opening keeps part of", 0.5, 0.0, false},
        {"after an excess cut", 0.0, 0.2, false},
        {"after a restart", 0.0, 0.0, true},
        {"after a pause", 0.0, 0.0, false, 0.054},
    };
    const auto specOf = [](ManualClock& clock) {
        const ChannelInfo channel{.id = QUuid::createUuid(),
            .name = {},
            .deviceUID = {},
            .rightChannelIndex = std::nullopt,
            .color = {},
            .calibration = noCalibration(),
            .measuresLoudness = true};
        ChannelSpec spec = ChannelSpec::forChannel(channel, sampleRate, {Weighting::z, 60.0},
            sonacore::RingOutDetector::Sensitivity::normal, clock.function());
        spec.openedAt = *clock.now;
        return spec;
    };
    // Two seconds of the tone from `first` on, of which `held` frames played before the
    // opening, in blocks of 256.
    const auto deliver = [&](ChannelProcessor& p, ManualClock& clock, std::size_t first, const Case& c) {
        const auto held = static_cast<std::size_t>(c.heldSeconds * sampleRate);
        const std::vector<float> stream = sine(997.0, amplitude, held + 96000, first);
        const TimePoint opened = *clock.now;
        for (std::size_t i = 0; i < stream.size(); i += 256) {
            const std::size_t n = std::min<std::size_t>(256, stream.size() - i);
            // When the block's last sample plays, after the opening.
            const double plays = (static_cast<double>(i + n) - static_cast<double>(held)) / sampleRate;
            const double at = plays > 1.0 ? std::max(plays - c.aheadSeconds, 1.0) : std::max(plays, 0.02);
            *clock.now = opened
                + std::chrono::duration_cast<ChannelProcessor::Clock::duration>(std::chrono::duration<double>(at));
            const bool paused = plays > 1.0 && plays <= 1.0 + c.pauseSeconds;
            if (paused != p.dropsIncomingAudio()) {
                if (paused)
                    p.setDropsIncomingAudio(true);
                else
                    p.resumeIngest();
            }
            p.ingest(stream.data() + i, nullptr, static_cast<std::ptrdiff_t>(n));
        }
    };
    for (const Case& c : cases) {
        double highest = -inf;
        double lowest = inf;
        double highestA = -inf;
        for (std::size_t first = 0; first < 48; first += 3) {
            SCOPED_TRACE(testing::Message() << c.name << ", from sample " << first);
            ManualClock clock;
            auto p = std::make_shared<ChannelProcessor>(QUuid::createUuid(), false);
            p->prepare(specOf(clock));
            deliver(*p, clock, c.restart ? 0 : first, c);
            if (c.restart) {
                clock.advance(0.5);
                ChannelSpec spec = specOf(clock);
                spec.continuedEngines = p->metricEngines();
                spec.continuedLoudnessMeter = p->loudnessMeter();
                p = std::make_shared<ChannelProcessor>(QUuid::createUuid(), false);
                p->prepare(spec);
                // New meters for the new input, going on with the old ones' figures.
                ASSERT_TRUE(p->loudnessMeter());
                ASSERT_EQ(p->loudnessMeter()->sessionState(), spec.continuedLoudnessMeter->sessionState());
                deliver(*p, clock, 96000 + first + 11, c);
            }
            const double truePeak = p->value(truePeakMax);
            highest = std::max(highest, truePeak);
            lowest = std::min(lowest, truePeak);
            highestA = std::max(highestA, p->value(aPeak));
        }
        EXPECT_LE(highest, tonePeakDB + 0.2) << c.name;
        EXPECT_GE(lowest, tonePeakDB - 0.4) << c.name;
        EXPECT_LE(highestA, tonePeakDB + 0.2) << c.name;
    }
}
