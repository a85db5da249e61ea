// The display pipeline without a sound server: processors equipped as a start equips them
// and fed directly, ticks called by hand, a monotonic clock moved by the test.

#include "EngineFixture.h"
#include "PipelineTestSupport.h"
#include "TickTestSupport.h"
#include "engine/ChannelHoldersProbe.h"
#include "tests/NonFinite.h"

#include "sonacore/Metrics/MeasuringRange.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTime>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tonvista {
namespace {

using Access = TickDriver;
using pipeline_test::ManualClock;
using pipeline_test::sine;
using sonacore::SPLMetric;

using tonvista::testvalues::inf;

sonacore::RingAlert alertAt(double frequencyHz)
{
    return sonacore::RingAlert(sonacore::Uuid::fromRandomBits(1, 2), frequencyHz,
        sonacore::MusicalNote("A4", 69, 0.0, 440.0), -6.0, 8.0, 50.0, {});
}

ChannelFrame frameWithPeak(float peak)
{
    ChannelFrame frame;
    frame.peak = peak;
    return frame;
}

ChannelFrame ringOutFrame(std::optional<sonacore::RingAlert> alert)
{
    ChannelFrame frame;
    frame.rta.emplace();
    frame.rta->ringAlert = std::move(alert);
    return frame;
}

class MeterEngineTick : public test::EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        makeEngine();
        engine->measurement().setClock(clock.function());
        main = engine->holders().mainChannel();
    }

    // Seconds on the test's clock, from its start.
    Measurement::Clock::time_point at(double seconds) const
    {
        return start + std::chrono::duration_cast<Measurement::Clock::duration>(std::chrono::duration<double>(seconds));
    }

    // The main input measuring with a processor fed `seconds` of a sine.
    std::shared_ptr<ChannelProcessor> installMainProcessor(double amplitude = 0.1, double seconds = 1.0)
    {
        auto p = pipeline_test::makeProcessor(false, pipeline_test::noCalibration(), clock.function());
        main->setProcessor(p);
        feed(*p, amplitude, seconds);
        return p;
    }

    // `seconds` of a sine arriving in real time: the clock moves on 1/60 s per block.
    void play(ChannelProcessor& p, double amplitude, double seconds)
    {
        for (int n = 0; n < static_cast<int>(std::lround(seconds * 60.0)); ++n) {
            clock.advance(1.0 / 60.0);
            feed(p, amplitude, 1.0 / 60.0);
        }
    }

    void feed(ChannelProcessor& p, double amplitude, double seconds)
    {
        pipeline_test::feed(p, sine(996.09375, amplitude, static_cast<std::size_t>(seconds * 48000.0), fed));
        fed += static_cast<std::size_t>(seconds * 48000.0);
    }

    ManualClock clock;
    const Measurement::Clock::time_point start = *clock.now;
    std::shared_ptr<MeterChannel> main;
    std::size_t fed = 0;
};

// ---- Tick: what runs, what is skipped and what is dropped

TEST_F(MeterEngineTick, NoChannelWithAProcessorMeansNoPass)
{
    Access::beginRun(*engine, start);
    QSignalSpy announced(&main->live(), &LiveMeterData::changed);
    Access::tick(*engine);
    EXPECT_FALSE(Access::analysisInFlight(*engine));
    Access::finishPasses(*engine);
    EXPECT_EQ(announced.count(), 0);
}

TEST_F(MeterEngineTick, TicksWhileAPassRunsAreSkippedNotQueued)
{
    installMainProcessor();
    Access::beginRun(*engine, start);
    QSignalSpy announced(&main->live(), &LiveMeterData::changed);
    Access::tick(*engine);
    EXPECT_TRUE(Access::analysisInFlight(*engine));
    Access::tick(*engine); // skipped
    Access::tick(*engine); // skipped
    Access::finishPasses(*engine);
    EXPECT_FALSE(Access::analysisInFlight(*engine));
    EXPECT_EQ(announced.count(), 1) << "one pass, one announcement";
    EXPECT_NEAR(main->live().currentSPLValueDB(),
        main->processor()->value(engine->channelView(UUID::main).displayedMetric()), 1e-9);
}

TEST_F(MeterEngineTick, APassSignalsOnceAfterItsReadingsArePublished)
{
    installMainProcessor();
    Access::beginRun(*engine, start);
    std::vector<double> seen; // the reading a view finds when changed() arrives
    const LiveMeterData& live = main->live();
    QObject::connect(&live, &LiveMeterData::changed, [&] { seen.push_back(live.currentSPLValueDB()); });
    Access::tick(*engine);
    Access::finishPasses(*engine);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(std::isfinite(seen[0]));
    EXPECT_EQ(seen[0], live.currentSPLValueDB());
}

TEST_F(MeterEngineTick, PublishSendsRowsAppendedThenChangedAfterTheFrame)
{
    MeterChannel channel(QUuid::createUuid());
    const LiveMeterData& live = channel.live();
    std::vector<std::string> seen;
    QObject::connect(&live, &LiveMeterData::rowsAppended, [&](int count) {
        seen.push_back("rows " + std::to_string(count) + " of " + std::to_string(live.spectrogramHistory().size()));
    });
    QObject::connect(&live, &LiveMeterData::changed,
        [&] { seen.push_back("changed at " + std::to_string(std::lround(live.inputPeakDBFS())) + " dBFS"); });
    ChannelFrame frame = frameWithPeak(0.5f);
    frame.spectrogramRows.assign(3, std::vector<float>(16, -50.0f));
    Access::publish(*engine, frame, channel, at(0));
    frame.spectrogramRows.clear();
    Access::publish(*engine, frame, channel, at(0.1));
    EXPECT_EQ(seen, (std::vector<std::string>{"rows 3 of 3", "changed at -6 dBFS", "changed at -6 dBFS"}));
}

TEST_F(MeterEngineTick, LateFramesChangeNothing)
{
    // A pass that completes after a stop (or a new start) is dropped and keeps the flag set
    // until the next start; one that completes while paused is dropped and clears it.
    struct Case {
        const char* name;
        bool stopped;
        bool expectInFlight;
    };
    for (const Case c : {Case{"after a stop", true, true}, Case{"while paused", false, false}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        installMainProcessor();
        Access::beginRun(*engine, start);
        QSignalSpy announced(&main->live(), &LiveMeterData::changed);
        Access::tick(*engine);
        if (c.stopped)
            Access::endRun(*engine);
        else
            Access::setPaused(*engine, true);
        announced.clear(); // what Stop itself records into the history is no late frame
        Access::finishPasses(*engine);
        EXPECT_EQ(announced.count(), 0);
        EXPECT_EQ(main->live().currentSPLValueDB(), -inf);
        EXPECT_EQ(Access::analysisInFlight(*engine), c.expectInFlight);
        if (c.stopped) {
            Access::tick(*engine); // still skipped
            Access::finishPasses(*engine);
            EXPECT_EQ(announced.count(), 0);
            Access::beginRun(*engine, start); // the next start clears the flag
            announced.clear();                // (and signals its own reset of the readings)
            Access::tick(*engine);
            Access::finishPasses(*engine);
            EXPECT_EQ(announced.count(), 1);
        }
    }
}

TEST_F(MeterEngineTick, TickPublishesEveryActiveChannelInOrder)
{
    // The main input and two extra channels on other levels: each channel's frame reaches
    // its own live data (a sine of amplitude a reads 20 log10(a / sqrt 2) dBFS, Z-weighted).
    engine->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.splWeighting = sonacore::Weighting::z; });
    std::vector<ChannelConfig> extras(2);
    extras[0].id = QUuid::createUuid();
    extras[1].id = QUuid::createUuid();
    engine->settings().extraChannels.set(extras);
    const double amplitudes[] = {0.1, 0.5, 0.02};
    const QUuid ids[] = {UUID::main, extras[0].id, extras[1].id};
    for (int i = 0; i < 3; ++i) {
        auto p = pipeline_test::makeProcessor(false, pipeline_test::noCalibration(), clock.function());
        pipeline_test::feed(*p, sine(996.09375, amplitudes[i], 48000));
        ChannelHoldersProbe::meterChannel(engine->holders(), ids[i])->setProcessor(p);
    }
    Access::beginRun(*engine, start);
    Access::tick(*engine);
    Access::finishPasses(*engine);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const LiveMeterData& live = ChannelHoldersProbe::meterChannel(engine->holders(), ids[i])->live();
        EXPECT_NEAR(live.currentSPLValueDB(), 20.0 * std::log10(amplitudes[i] / std::sqrt(2.0)), 0.05);
        EXPECT_NEAR(live.inputPeakDBFS(), 20.0 * std::log10(amplitudes[i]), 0.01);
        EXPECT_NEAR(live.maxSPLValueDB(), live.currentSPLValueDB(), 1e-12);
    }
}

TEST_F(MeterEngineTick, DemandDecidesTheSpectra)
{
    installMainProcessor();
    Access::beginRun(*engine, start);
    const LiveMeterData& live = main->live();
    Access::tick(*engine);
    Access::finishPasses(*engine);
    // Only the sample peak without demand: no spectra, no rows.
    EXPECT_TRUE(live.lineSpectrumDB().empty());
    EXPECT_EQ(live.spectrogramRowsAdded(), 0);
    EXPECT_GT(live.inputPeakDBFS(), -60.0);

    engine->demands().add(ChannelDemand::rta, UUID::main);
    engine->demands().add(ChannelDemand::spectrogram, UUID::main);
    clock.advance(1.0 / 60.0);
    feed(*main->processor(), 0.1, 1.0 / 60.0);
    Access::tick(*engine);
    Access::finishPasses(*engine);
    EXPECT_EQ(live.bandLevelsDB().size(), engine->displays().bands(UUID::main).size());
    EXPECT_EQ(live.lineSpectrumDB().size(), 2048u);
    EXPECT_GE(live.spectrogramRowsAdded(), 1);
}

// ---- Publish: clip, input meter, ring alerts, spectrogram rows

TEST_F(MeterEngineTick, ClipThreshold)
{
    struct Case {
        float peak;
        InputClipState state;
    };
    for (const Case c : {Case{0.999f, InputClipState::active}, Case{0.9989f, InputClipState::none},
             Case{1.0f, InputClipState::active}, Case{2.0f, InputClipState::active}}) {
        SCOPED_TRACE(c.peak);
        MeterChannel channel(QUuid::createUuid());
        Access::publish(*engine, frameWithPeak(c.peak), channel, at(0));
        EXPECT_EQ(channel.live().inputClipState(), c.state);
    }
}

TEST_F(MeterEngineTick, ClipIsActiveForOneAndAHalfSecondsThenLatchedUntilReset)
{
    MeterChannel& channel = *main;
    Access::publish(*engine, frameWithPeak(1.0f), channel, at(0));
    struct Step {
        double t;
        InputClipState state;
    };
    for (const Step s : {Step{0.5, InputClipState::active}, Step{1.4999, InputClipState::active},
             Step{1.5, InputClipState::latched}, Step{60.0, InputClipState::latched}}) {
        SCOPED_TRACE(s.t);
        Access::publish(*engine, frameWithPeak(0.1f), channel, at(s.t));
        EXPECT_EQ(channel.live().inputClipState(), s.state);
    }
    engine->holders().resetMinMax();
    EXPECT_EQ(channel.live().inputClipState(), InputClipState::none);
    Access::publish(*engine, frameWithPeak(0.1f), channel, at(61.0));
    EXPECT_EQ(channel.live().inputClipState(), InputClipState::none);
}

TEST_F(MeterEngineTick, InputMeterFallsAtTwentyDBPerSecondAndHoldsForOneAndAHalfSeconds)
{
    MeterChannel channel(QUuid::createUuid());
    const LiveMeterData& live = channel.live();
    Access::publish(*engine, frameWithPeak(1.0f), channel, at(0));
    EXPECT_DOUBLE_EQ(live.inputPeakDBFS(), 0.0);
    EXPECT_DOUBLE_EQ(live.inputPeakHoldDBFS(), 0.0);

    // Silence, updates every 1/60 s: 1/3 dB per update; the hold mark waits 1.5 s (90
    // updates), then falls at the same rate, never below the reading.
    for (int n = 1; n <= 400; ++n) {
        const double t = n / 60.0;
        Access::publish(*engine, frameWithPeak(0.0f), channel, at(t));
        const double expected = std::max(-20.0 * t, -60.0);
        ASSERT_NEAR(live.inputPeakDBFS(), expected, 1e-6) << n;
        const double expectedHold = t <= 1.5 + 1e-9 ? 0.0 : std::max(-20.0 * (t - 1.5), expected);
        ASSERT_NEAR(live.inputPeakHoldDBFS(), expectedHold, 1e-3) << n;
        ASSERT_GE(live.inputPeakHoldDBFS(), live.inputPeakDBFS());
    }
    EXPECT_DOUBLE_EQ(live.inputPeakDBFS(), -60.0);
    EXPECT_DOUBLE_EQ(live.inputPeakHoldDBFS(), -60.0);

    MeterChannel fresh(QUuid::createUuid());
    Access::publish(*engine, frameWithPeak(0.0f), fresh, at(0));
    EXPECT_DOUBLE_EQ(fresh.live().inputPeakDBFS(), -60.0);
}

TEST_F(MeterEngineTick, RingAlertIsHeldForThreeSecondsAfterItEnds)
{
    engine->settings().ringOutEnabled.set(true);
    MeterChannel& channel = *main;
    const LiveMeterData& live = channel.live();
    Access::publish(*engine, ringOutFrame(alertAt(1000.0)), channel, at(10.0));
    ASSERT_TRUE(live.currentRingAlert());
    ASSERT_TRUE(live.heldRingAlert());

    struct Step {
        double t;
        std::optional<double> alertHz; // the update's alert
        bool current;
        std::optional<double> heldHz;
    };
    const Step steps[] = {
        {11.0, std::nullopt, false, 1000.0}, {13.0, std::nullopt, false, 1000.0}, // exactly 3 s after: still held
        {13.5, 2000.0, true, 2000.0},                                             // a new alert restarts the hold
        {16.4, std::nullopt, false, 2000.0}, {16.5, std::nullopt, false, 2000.0},
        {16.6, std::nullopt, false, std::nullopt}, // first update later than 3 s
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.t);
        auto alert = s.alertHz ? std::optional<sonacore::RingAlert>(alertAt(*s.alertHz)) : std::nullopt;
        Access::publish(*engine, ringOutFrame(alert), channel, at(s.t));
        EXPECT_EQ(live.currentRingAlert().has_value(), s.current);
        ASSERT_EQ(live.heldRingAlert().has_value(), s.heldHz.has_value());
        if (s.heldHz) {
            EXPECT_EQ(live.heldRingAlert()->frequencyHz(), *s.heldHz);
        }
    }
}

TEST_F(MeterEngineTick, RingAlertsStayWhenTheSwitchIsOffOrNoUpdateCame)
{
    engine->settings().ringOutEnabled.set(true);
    MeterChannel& channel = *main;
    Access::publish(*engine, ringOutFrame(alertAt(1000.0)), channel, at(0));
    ChannelFrame noUpdate;
    noUpdate.rta.emplace(); // an RTA part without a ring-out update
    Access::publish(*engine, noUpdate, channel, at(10.0));
    EXPECT_TRUE(channel.live().currentRingAlert());

    // Switching ring-out off clears the alerts; updates that come while it is off change
    // nothing.
    engine->settings().ringOutEnabled.set(false);
    EXPECT_FALSE(channel.live().currentRingAlert());
    Access::publish(*engine, ringOutFrame(alertAt(500.0)), channel, at(20.0));
    EXPECT_FALSE(channel.live().currentRingAlert());
    EXPECT_FALSE(channel.live().heldRingAlert());

    engine->settings().ringOutEnabled.set(true);
    Access::publish(*engine, ringOutFrame(alertAt(500.0)), channel, at(21.0));
    EXPECT_TRUE(channel.live().heldRingAlert());
    Access::clearRingAlerts(*engine, channel);
    EXPECT_FALSE(channel.live().currentRingAlert());
    EXPECT_FALSE(channel.live().heldRingAlert());
    EXPECT_FALSE(channel.heldRingAlertDate());
}

TEST_F(MeterEngineTick, SpectrogramHistoryIsCappedAtTwoMinutesOfRows)
{
    MeterChannel channel(QUuid::createUuid());
    const std::vector<float> row(16, -50.0f);
    ChannelFrame frame;
    frame.spectrogramRows.assign(7199, row);
    Access::publish(*engine, frame, channel, at(0));
    EXPECT_EQ(channel.live().spectrogramHistory().size(), 7199u);
    frame.spectrogramRows.assign(2, row);
    Access::publish(*engine, frame, channel, at(1));
    EXPECT_EQ(channel.live().spectrogramHistory().size(), 7200u);
    EXPECT_EQ(channel.live().spectrogramRowsAdded(), 7201);
}

// ---- Publish: readings, minimum and maximum, level history

TEST_F(MeterEngineTick, FreshChannelShowsNoMinimumOrMaximum)
{
    // A processor whose engines heard only silence reads -240 dB: no reading.
    auto p = pipeline_test::makeProcessor(false, pipeline_test::noCalibration(), clock.function());
    main->setProcessor(p);
    Access::beginRun(*engine, start);
    Access::publish(*engine, frameWithPeak(0.0f), *main, at(5.0));
    EXPECT_EQ(main->live().minSPLValueDB(), inf);
    EXPECT_EQ(main->live().maxSPLValueDB(), -inf);
    EXPECT_LE(main->live().currentSPLValueDB(), -200.0);
}

TEST_F(MeterEngineTick, MinimumWaitsForTheSettleTimeMaximumDoesNot)
{
    // The Fast detector rises from silence over the first tenths of a second: a minimum
    // taken then would read far below any level that occurred.
    engine->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.splWeighting = sonacore::Weighting::z; });
    auto p = pipeline_test::makeProcessor(false, pipeline_test::noCalibration(), clock.function());
    main->setProcessor(p);
    Access::beginRun(*engine, start);
    const LiveMeterData& live = main->live();
    const double level = 20.0 * std::log10(0.1 / std::sqrt(2.0));
    double firstReading = inf;
    for (int n = 1; n <= 240; ++n) { // four seconds of ticks
        feed(*p, 0.1, 1.0 / 60.0);
        Access::publish(*engine, frameWithPeak(0.1f), *main, at(n / 60.0));
        firstReading = std::min(firstReading, live.currentSPLValueDB());
        if (n / 60.0 < 3.0) {
            ASSERT_EQ(live.minSPLValueDB(), inf) << n;
        }
    }
    EXPECT_LT(firstReading, level - 3.0) << "the detector did rise from silence";
    EXPECT_NEAR(live.minSPLValueDB(), level, 0.05);
    EXPECT_NEAR(live.maxSPLValueDB(), level, 0.05);

    engine->holders().resetMinMax();
    EXPECT_EQ(live.minSPLValueDB(), inf);
    EXPECT_EQ(live.maxSPLValueDB(), -inf);
}

TEST_F(MeterEngineTick, ReadingsOfTheDisplayedMetric)
{
    engine->settings().mainInputMeasuresLoudness.set(true);
    auto p = installMainProcessor(0.1, 6.0); // set up with a loudness meter
    Access::beginRun(*engine, start);
    Access::publish(*engine, frameWithPeak(0.1f), *main, at(4.0));
    const LiveMeterData& live = main->live();
    ASSERT_TRUE(live.loudness());
    EXPECT_EQ(
        engine->channelView(UUID::main).displayedMetric(), SPLMetric::loudness(engine->settings().loudnessReadout()));
    EXPECT_DOUBLE_EQ(live.currentSPLValueDB(), p->value(SPLMetric::loudness(engine->settings().loudnessReadout())));
    EXPECT_TRUE(live.sideSPLValuesDB().empty());
    // A 1 kHz-ish mono sine at -23.01 dBFS RMS reads about -23 LUFS (BS.1770 K-weighting is
    // +0.7 dB there, the mono channel sum -0.69 dB).
    EXPECT_NEAR(live.currentSPLValueDB(), -23.0, 0.2);
    EXPECT_EQ(live.trafficLightColor(), engine->settings().loudnessColors().onTarget);
}

TEST_F(MeterEngineTick, LevelHistoryRecordsEachReadingAtItsAudioTime)
{
    auto p = installMainProcessor(0.1, 0.0);
    const LiveMeterData& live = main->live();
    // Without a session start nothing is recorded (the detectors settle meanwhile).
    play(*p, 0.1, 1.0);
    Access::publish(*engine, frameWithPeak(0.1f), *main, *clock.now);
    EXPECT_EQ(live.levelHistoryRevision(), 0);

    Access::beginRun(*engine, *clock.now);
    const auto historyStart = *clock.now;
    const long long revisions = live.levelHistoryRevision();
    // One second of audio arrives in real time while the main thread stands still; one
    // publish afterwards records every reading at its own time: no hole, nothing stretched.
    play(*p, 0.1, 1.0);
    Access::publish(*engine, frameWithPeak(0.1f), *main, *clock.now + std::chrono::seconds(5));
    EXPECT_EQ(live.levelHistoryRevision(), revisions + 1) << "one recording step, one revision";
    const sonacore::SPLHistoryRecorder& history = main->levelHistory();
    const int metric = *history.index(SPLMetric::spl(sonacore::Weighting::z, sonacore::TimeWeighting::fast));
    EXPECT_NEAR(history.duration(), std::chrono::duration<double>(*clock.now - historyStart).count(), 0.02);
    EXPECT_NEAR(history.recordedSeconds(metric), 1.0, history.bucketSeconds() + 1e-9);
    for (double t = 0.05; t < 0.95; t += 0.1)
        EXPECT_TRUE(history.value(metric, t)) << t;
}

// A source that delivers nothing for longer than the limit: its channel reads no value
// (minimum, maximum and peak holds stay), its history goes on as a gap, one notice names the
// input; samples again and it measures by itself, the notice gone.
TEST_F(MeterEngineTick, AChannelWithoutSamplesReadsNoValueUntilSamplesComeAgain)
{
    engine->settings().ringOutEnabled.set(true);
    auto p = installMainProcessor(0.1, 0.0);
    Access::beginRun(*engine, *clock.now);
    engine->demands().add(ChannelDemand::rta, UUID::main);
    const LiveMeterData& live = main->live();
    play(*p, 0.1, 4.0);
    Access::publish(*engine, ringOutFrame(alertAt(1000.0)), *main, *clock.now);
    play(*p, 0.1, 1.0 / 60.0);
    Access::tick(*engine);
    Access::finishPasses(*engine);
    ASSERT_TRUE(std::isfinite(live.currentSPLValueDB()));
    ASSERT_TRUE(live.heldRingAlert());
    const sonacore::SPLHistoryRecorder& history = main->levelHistory();
    const int metric = *history.index(SPLMetric::spl(sonacore::Weighting::z, sonacore::TimeWeighting::fast));
    const double recorded = history.recordedSeconds(metric);
    QSignalSpy measurementChanged(&engine->measurement(), &Measurement::changed);

    // A pause in delivery shorter than the limit is no stall.
    clock.advance(ChannelProcessor::noSignalSeconds - 0.1);
    Access::tick(*engine);
    Access::finishPasses(*engine);
    EXPECT_FALSE(live.noSignal());
    EXPECT_TRUE(std::isfinite(live.currentSPLValueDB()));
    const double minimum = live.minSPLValueDB();
    const double maximum = live.maxSPLValueDB();
    ASSERT_TRUE(std::isfinite(minimum));
    const std::vector<double> holds = live.bandPeakHoldDB();
    ASSERT_FALSE(holds.empty());

    clock.advance(0.2);
    Access::tick(*engine);
    EXPECT_FALSE(Access::analysisInFlight(*engine)) << "nothing to analyse";
    EXPECT_TRUE(live.noSignal());
    EXPECT_EQ(live.currentSPLValueDB(), -inf);
    EXPECT_FALSE(live.loudness());
    EXPECT_TRUE(live.lineSpectrumDB().empty());
    EXPECT_EQ(live.bandLevelsDB(), std::vector<double>(holds.size(), ChannelProcessor::peakHoldFloorDB));
    EXPECT_EQ(live.bandPeakHoldDB(), holds);
    EXPECT_EQ(live.minSPLValueDB(), minimum);
    EXPECT_EQ(live.maxSPLValueDB(), maximum);
    EXPECT_FALSE(live.currentRingAlert());
    EXPECT_FALSE(live.heldRingAlert());
    EXPECT_EQ(live.inputPeakDBFS(), LiveMeterData::inputMeterFloorDBFS);
    ASSERT_EQ(measurementChanged.count(), 1);
    const std::optional<std::string>& notice = engine->measurement().noAudioNotice();
    ASSERT_TRUE(notice);
    const std::string prefix = "No audio from \u201c" + main->inputName() + "\u201d since ";
    ASSERT_EQ(notice->rfind(prefix, 0), 0u) << *notice;
    ASSERT_EQ(notice->size(), prefix.size() + 9) << *notice;
    EXPECT_EQ(notice->back(), '.');
    // The time of the last sample, on the wall clock: 0.6 s ago.
    const QTime since = QTime::fromString(QString::fromStdString(notice->substr(prefix.size(), 8)), "HH:mm:ss");
    ASSERT_TRUE(since.isValid()) << *notice;
    const int secondsAgo = (since.secsTo(QTime::currentTime()) + 86400) % 86400;
    EXPECT_LE(secondsAgo, 2) << *notice;

    // The history goes on in time without values.
    clock.advance(2.0);
    Access::tick(*engine);
    Access::finishPasses(*engine);
    EXPECT_EQ(live.currentSPLValueDB(), -inf);
    EXPECT_NEAR(history.duration(), 6.6, 0.02);
    EXPECT_EQ(history.recordedSeconds(metric), recorded);
    EXPECT_EQ(measurementChanged.count(), 1);

    // Samples again, 20 dB lower: read at once, from the new samples alone (no fall from
    // the level before), the notice gone.
    play(*p, 0.01, 0.1);
    Access::tick(*engine);
    Access::finishPasses(*engine);
    EXPECT_FALSE(live.noSignal());
    EXPECT_FALSE(engine->measurement().noAudioNotice());
    EXPECT_EQ(measurementChanged.count(), 2);
    const double quieter = 20.0 * std::log10(0.01 / std::sqrt(2.0));
    EXPECT_LT(live.currentSPLValueDB(), quieter + 0.5);
    // The history takes the new readings once the restarted detector has settled: nothing
    // of its rise from silence is drawn (no dip below the tone).
    EXPECT_EQ(history.recordedSeconds(metric), recorded);
    play(*p, 0.01, 1.5);
    Access::publish(*engine, frameWithPeak(0.01f), *main, *clock.now);
    EXPECT_GT(history.recordedSeconds(metric), recorded);
    const auto after = history.envelope(metric, 6.7, history.duration() + 0.1, 1);
    ASSERT_EQ(after.size(), 1u);
    ASSERT_TRUE(after[0]);
    EXPECT_NEAR(after[0]->min, quieter, 0.05);
    EXPECT_NEAR(after[0]->max, quieter, 0.05);
    EXPECT_FALSE(history.value(metric, 5.0)) << "the stall stays a gap";
}

// A stall with the readout in Leq: the Leq is a figure of its period, measured up to the last
// sample, and stays through the stall and after Stop, as the loudness figures do; a reading
// of the moment switched to meanwhile has no value.
TEST_F(MeterEngineTick, AStallKeepsTheLeqAsMeasuredUpToTheLastSample)
{
    engine->settings().mainDisplay.edit([](ChannelDisplaySettings& d) { d.metricMode = MetricMode::leq; });
    auto p = installMainProcessor(0.1, 0.0);
    Access::beginRun(*engine, *clock.now);
    const LiveMeterData& live = main->live();
    play(*p, 0.1, 3.0);
    Access::tick(*engine);
    Access::finishPasses(*engine);
    const double leq = p->value(SPLMetric::leq("user"));
    ASSERT_TRUE(std::isfinite(leq));
    EXPECT_DOUBLE_EQ(live.currentSPLValueDB(), leq);

    clock.advance(ChannelProcessor::noSignalSeconds + 0.2);
    Access::tick(*engine);
    ASSERT_TRUE(live.noSignal());
    EXPECT_DOUBLE_EQ(live.currentSPLValueDB(), leq);
    EXPECT_EQ(live.trafficLightColor(), engine->channelView(UUID::main).trafficLightColor(leq));

    // Switched during the stall: SPL has no reading of this moment, its Infinite average and
    // the Leq have their figures.
    engine->settings().mainDisplay.edit([](ChannelDisplaySettings& d) { d.metricMode = MetricMode::spl; });
    EXPECT_EQ(live.currentSPLValueDB(), -inf);
    engine->settings().mainDisplay.edit(
        [](ChannelDisplaySettings& d) { d.splTimeWeighting = sonacore::TimeWeighting::infinite; });
    const double average = p->value(SPLMetric::spl(sonacore::Weighting::a, sonacore::TimeWeighting::infinite));
    EXPECT_TRUE(std::isfinite(average));
    EXPECT_DOUBLE_EQ(live.currentSPLValueDB(), average);
    engine->settings().mainDisplay.edit([](ChannelDisplaySettings& d) { d.metricMode = MetricMode::leq; });
    EXPECT_DOUBLE_EQ(live.currentSPLValueDB(), leq);

    Access::endRun(*engine);
    EXPECT_DOUBLE_EQ(live.currentSPLValueDB(), leq);
    engine->settings().mainDisplay.edit([](ChannelDisplaySettings& d) { d.metricMode = MetricMode::peak; });
    EXPECT_EQ(live.currentSPLValueDB(), -inf);
}

// After Stop each switch of the readout shows the new metric's own last figure, never the
// reading of the metric shown before.
TEST_F(MeterEngineTick, AReadoutSwitchedAfterStopShowsItsOwnMetricsLastFigure)
{
    engine->settings().mainInputMeasuresLoudness.set(true);
    engine->settings().loudnessReadout.set(sonacore::LoudnessMetric::shortTerm);
    auto p = installMainProcessor(0.0, 0.0);
    Access::beginRun(*engine, *clock.now);
    const LiveMeterData& live = main->live();
    // Louder first, so that the Leq and the reading of the moment part.
    play(*p, 0.3, 4.0);
    play(*p, 0.03, 2.0);
    Access::tick(*engine);
    Access::finishPasses(*engine);
    const double shortTerm = live.currentSPLValueDB();
    ASSERT_TRUE(std::isfinite(shortTerm));
    Access::endRun(*engine);

    const auto shows = [&](const SPLMetric& metric) {
        EXPECT_EQ(engine->channelView(UUID::main).displayedMetric(), metric);
        const double expected = p->value(metric);
        EXPECT_TRUE(std::isfinite(expected));
        EXPECT_DOUBLE_EQ(live.currentSPLValueDB(), expected);
        EXPECT_GT(std::abs(live.currentSPLValueDB() - shortTerm), 0.5) << "the Short-Term figure is gone";
        EXPECT_EQ(live.trafficLightColor(), engine->channelView(UUID::main).trafficLightColor(expected));
    };
    const auto edit = [&](const std::function<void(ChannelDisplaySettings&)>& change) {
        engine->settings().mainDisplay.edit(change);
    };
    edit([](ChannelDisplaySettings& d) { d.metricMode = MetricMode::leq; }); // not shown yet: LUFS
    EXPECT_DOUBLE_EQ(live.currentSPLValueDB(), shortTerm);

    {
        SCOPED_TRACE("LUFS to dBFS");
        engine->settings().mainInputMeasuresLoudness.set(false);
        shows(SPLMetric::leq("user"));
    }
    {
        SCOPED_TRACE("SPL");
        edit([](ChannelDisplaySettings& d) { d.metricMode = MetricMode::spl; });
        shows(SPLMetric::spl(sonacore::Weighting::a, sonacore::TimeWeighting::fast));
    }
    {
        SCOPED_TRACE("weighting");
        edit([](ChannelDisplaySettings& d) { d.splWeighting = sonacore::Weighting::z; });
        shows(SPLMetric::spl(sonacore::Weighting::z, sonacore::TimeWeighting::fast));
    }
    {
        // The switch starts minimum and maximum again, and with them the peak window: no
        // peak, rather than the silence an empty window would read.
        SCOPED_TRACE("Peak");
        edit([](ChannelDisplaySettings& d) { d.metricMode = MetricMode::peak; });
        EXPECT_EQ(engine->channelView(UUID::main).displayedMetric(), SPLMetric::peak(sonacore::Weighting::c));
        EXPECT_EQ(live.currentSPLValueDB(), -inf);
    }
    EXPECT_FALSE(live.loudness()) << "no loudness figures under another unit";
    {
        SCOPED_TRACE("back to LUFS: the session's loudness as the meter ended it");
        engine->settings().mainInputMeasuresLoudness.set(true);
        EXPECT_DOUBLE_EQ(live.currentSPLValueDB(), shortTerm);
        ASSERT_TRUE(live.loudness());
        EXPECT_EQ(*live.loudness(), p->loudnessMeter()->readings());
        EXPECT_TRUE(std::isfinite(live.loudness()->integrated));
    }
}

// A glance at dB: the readout switched from LUFS to dBFS and back, on the main input or an
// extra channel (each with its own unit), while measuring, paused or after Stop. The loudness
// figures of the session and the history's loudness come back whole, with what was measured
// during the glance; only Reset Integration starts them again.
struct LoudnessGlance {
    const char* name;
    bool extra;
    enum class State { measuring, paused, stopped } state;
};

class MeterEngineLoudnessGlance : public MeterEngineTick, public ::testing::WithParamInterface<LoudnessGlance> { };

TEST_P(MeterEngineLoudnessGlance, KeepsEveryLoudnessFigureOfTheSession)
{
    using State = LoudnessGlance::State;
    const LoudnessGlance& c = GetParam();
    QUuid id = UUID::main;
    std::shared_ptr<MeterChannel> holder = main;
    if (c.extra) {
        ChannelConfig extra;
        extra.id = QUuid::createUuid();
        extra.measuresLoudness = true;
        extra.display = engine->displays().display(UUID::main); // a unit of its own
        engine->settings().extraChannels.set({extra});
        id = extra.id;
        holder = ChannelHoldersProbe::meterChannel(engine->holders(), id);
    } else {
        engine->settings().mainInputMeasuresLoudness.set(true);
    }
    auto p = pipeline_test::makeProcessor(false, pipeline_test::noCalibration(), clock.function());
    holder->setProcessor(p);
    const LiveMeterData& live = holder->live();
    // What the processor measures, fed to a meter of its own.
    sonacore::LoudnessMeter reference(pipeline_test::sampleRate, {1.0});
    const auto playMeasured = [&](double amplitude, double seconds) {
        const std::size_t from = fed;
        play(*p, amplitude, seconds);
        const std::vector<float> tone = sine(996.09375, amplitude, fed - from, from);
        const std::span<const float> mono(tone);
        reference.process(std::span(&mono, 1));
    };
    const auto toUnit = [&](bool lufs) { // as the readout-unit picker sets it
        engine->channels().setMeasuresLoudness(lufs, id);
        if (!lufs)
            engine->displays().updateDisplay(id, [](ChannelDisplaySettings& d) { d.showsDBFS = true; });
    };
    const auto publish = [&] {
        Access::tick(*engine);
        Access::finishPasses(*engine);
    };

    Access::beginRun(*engine, start);
    playMeasured(0.1, 6.0); // a tone 20 dB below full scale: -23 LUFS
    publish();
    ASSERT_TRUE(live.loudness());
    const sonacore::LoudnessReadings before = *live.loudness();
    ASSERT_NEAR(before.integrated, -23.0, 0.1);
    ASSERT_TRUE(std::isfinite(before.range) && std::isfinite(before.truePeakMax));
    const auto meter = p->loudnessMeter();
    if (c.state == State::paused)
        Access::setPaused(*engine, true);
    if (c.state == State::stopped)
        Access::endRun(*engine);

    toUnit(false);
    EXPECT_NE(engine->channelView(id).displayedMetric().kind, SPLMetric::Kind::loudness);
    if (c.state == State::measuring) {
        playMeasured(0.1 / std::sqrt(10.0), 6.0); // 10 dB lower during the glance: -33 LUFS
        publish();
        EXPECT_FALSE(live.loudness()) << "no loudness figures under another unit";
    } else if (c.state == State::paused) {
        play(*p, 0.5, 2.0); // dropped
    }
    toUnit(true);
    if (c.state == State::measuring)
        publish();

    EXPECT_EQ(p->loudnessMeter(), meter);
    ASSERT_TRUE(live.loudness());
    const sonacore::LoudnessReadings after = *live.loudness();
    if (c.state == State::measuring) {
        // The whole session, both levels: their energy mean, neither gated out.
        const double both = 10.0 * std::log10((std::pow(10.0, -2.3) + std::pow(10.0, -3.3)) / 2.0);
        EXPECT_NEAR(after.integrated, reference.readings().integrated, 0.01);
        EXPECT_NEAR(after.integrated, both, 0.1);
        EXPECT_NEAR(after.range, reference.readings().range, 0.01);
        EXPECT_GT(after.range, before.range + 5.0);
        EXPECT_NEAR(after.truePeakMax, before.truePeakMax, 0.01);
        EXPECT_EQ(after.momentaryMax, before.momentaryMax);
        // The history's loudness went on through the glance.
        const sonacore::SPLHistoryRecorder& history = holder->levelHistory();
        const int momentary = *history.index(SPLMetric::loudness(sonacore::LoudnessMetric::momentary));
        const auto during = history.value(momentary, 9.0);
        ASSERT_TRUE(during);
        EXPECT_NEAR(*during, -33.0, 0.1);
        EXPECT_NEAR(history.duration(), 12.0, 0.05);
    } else {
        EXPECT_EQ(after.integrated, before.integrated);
        EXPECT_EQ(after.range, before.range);
        EXPECT_EQ(after.truePeakMax, before.truePeakMax);
        EXPECT_EQ(after.momentaryMax, before.momentaryMax);
        EXPECT_EQ(after.shortTermMax, before.shortTermMax);
    }

    engine->measurement().resetLoudness(id); // Reset Integration
    ASSERT_TRUE(live.loudness());
    EXPECT_EQ(live.loudness()->integrated, -inf);
    EXPECT_EQ(live.loudness()->range, -inf);
    EXPECT_EQ(live.loudness()->truePeakMax, -inf);
    EXPECT_EQ(meter->readings().integrated, -inf);
    if (c.state != State::stopped)
        Access::endRun(*engine);
}

INSTANTIATE_TEST_SUITE_P(Glances, MeterEngineLoudnessGlance,
    ::testing::Values(LoudnessGlance{"MainInputMeasuring", false, LoudnessGlance::State::measuring},
        LoudnessGlance{"MainInputPaused", false, LoudnessGlance::State::paused},
        LoudnessGlance{"MainInputStopped", false, LoudnessGlance::State::stopped},
        LoudnessGlance{"ExtraChannelMeasuring", true, LoudnessGlance::State::measuring},
        LoudnessGlance{"ExtraChannelPaused", true, LoudnessGlance::State::paused},
        LoudnessGlance{"ExtraChannelStopped", true, LoudnessGlance::State::stopped}),
    [](const ::testing::TestParamInfo<LoudnessGlance>& info) { return std::string(info.param.name); });

TEST_F(MeterEngineTick, StopRecordsEveryReadingTakenAndClearsTheRingAlerts)
{
    engine->settings().ringOutEnabled.set(true);
    auto p = installMainProcessor(0.1, 0.0);
    Access::beginRun(*engine, *clock.now);
    Access::publish(*engine, ringOutFrame(alertAt(1000.0)), *main, *clock.now);
    ASSERT_TRUE(main->live().currentRingAlert());
    play(*p, 0.1, 0.5); // taken, not yet recorded
    Access::endRun(*engine);
    EXPECT_FALSE(main->live().currentRingAlert());
    EXPECT_FALSE(main->live().heldRingAlert());
    EXPECT_NEAR(main->levelHistory().duration(), 0.5, 0.02);
}

// The paused time of a history: the sum of the Pause→Resume intervals since it started (a
// history restarted during a pause counts from its start); a pause that Stop ends adds
// nothing; a history of an earlier run takes none of this run's pauses.
TEST_F(MeterEngineTick, LevelHistoryPausedTimeIsTheSumOfThePauses)
{
    const auto moveTo = [this](double seconds) { *clock.now = at(seconds); };
    auto earlier = ChannelHoldersProbe::meterChannel(engine->holders(), QUuid::createUuid());
    earlier->startLevelHistory(at(0.0), std::chrono::system_clock::now(), pipeline_test::noCalibration());
    moveTo(10.0);
    Access::beginRun(*engine, at(10.0));
    EXPECT_EQ(main->levelHistoryPausedSeconds(), 0.0);

    moveTo(20.0);
    Access::setPaused(*engine, true);
    moveTo(32.5);
    Access::setPaused(*engine, false);
    EXPECT_NEAR(main->levelHistoryPausedSeconds(), 12.5, 1e-9);

    moveTo(40.0);
    Access::setPaused(*engine, true);
    moveTo(45.0);
    main->startLevelHistory(at(45.0), std::chrono::system_clock::now(), pipeline_test::noCalibration());
    moveTo(47.0);
    Access::setPaused(*engine, false);
    EXPECT_NEAR(main->levelHistoryPausedSeconds(), 2.0, 1e-9);
    EXPECT_EQ(earlier->levelHistoryPausedSeconds(), 0.0);

    moveTo(50.0);
    Access::setPaused(*engine, true);
    moveTo(90.0);
    Access::endRun(*engine);
    EXPECT_NEAR(main->levelHistoryPausedSeconds(), 2.0, 1e-9);

    // The next run's history starts without paused time.
    moveTo(100.0);
    Access::beginRun(*engine, at(100.0));
    EXPECT_EQ(main->levelHistoryPausedSeconds(), 0.0);
}

// ---- A change of scale while measuring

// Every path that changes the main input's scale while it measures a steady tone keeps the
// session's history (its start, its time, its readings from before), on one scale: each
// metric's recorded levels stay within a hundredth of a dB or so of one value across the
// change (no scale mixed in, no detector's rise from silence drawn), the change is marked
// from its moment on, and what the graph, its extremes, the statistics and the readout's
// minimum and maximum show is the tone as the readout reads it in the calibration in effect.
// A compensated gain change marks nothing.
TEST_F(MeterEngineTick, AChangeOfScaleWhileMeasuringKeepsTheSessionOnOneScale)
{
    QTemporaryDir folder;
    const QString file = folder.filePath("mic.txt");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("\"Sens Factor =-1.25dB\"\n1000 0\n");
    }
    const auto withReference = [](MeterEngine& e) {
        auto profile = e.settings().calibration();
        profile.reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {}, -10.0);
        e.settings().calibration.set(profile);
    };
    const auto withFile = [&](MeterEngine& e) { e.loadMicCalFile(file.toStdString(), UUID::main); };
    const auto none = [](MeterEngine&) {};
    const struct {
        const char* name;
        std::function<void(MeterEngine&)> before;
        std::function<void(MeterEngine&)> change;
        bool marked;
        double amplitudeAfter = 0.1; // the tone as captured after the change
        // Seconds of audio after the change that the capture delivers as unsettled (a
        // volume change on its way), as it does around a change of the input's volume.
        double unsettledSeconds = 0.0;
    } cases[] = {
        {"reference calibration made", none, [](MeterEngine& e) { e.calibrateReference(94.0, UUID::main); }, true},
        {"reference calibration cleared", withReference,
            [](MeterEngine& e) { e.clearReferenceCalibration(UUID::main); }, true},
        {"calibration file loaded", none, withFile, true},
        {"calibration file removed", withFile, [](MeterEngine& e) { e.clearMicCalFile(UUID::main); }, true},
        {"source: microphone to digital feed", withReference,
            [](MeterEngine& e) { e.settings().mainInputIsDigital.set(true); }, true},
        {"source: digital feed to microphone",
            [&](MeterEngine& e) {
                withReference(e);
                e.settings().mainInputIsDigital.set(true);
            },
            [](MeterEngine& e) { e.settings().mainInputIsDigital.set(false); }, true},
        {"profile with audio settings and a calibration", none,
            [](MeterEngine& e) {
                auto profile = *e.captureSettings();
                auto calibration = e.settings().calibration();
                calibration.reference = sonacore::ReferenceCalibration(112.5, std::nullopt, std::nullopt, {});
                profile.calibration = calibration;
                e.applySettings(profile, true);
            },
            true},
        {"input gain compensated (10 dB less gain, a tone 10 dB lower)", withReference,
            [this](MeterEngine&) {
                devices->changeGainFromOutside(test::builtInID, 0, -20.0);
                test::runPosted();
            },
            false, 0.1 / std::sqrt(10.0), 0.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pending = typicalDevices(); // the default input reports -10 dB of gain
        makeEngine();
        engine->measurement().setClock(clock.function());
        main = engine->holders().mainChannel();
        c.before(*engine);
        auto p = pipeline_test::makeProcessor(
            false, engine->channels().channelInfo(UUID::main)->calibration, clock.function());
        main->setProcessor(p);
        Access::beginRun(*engine, *clock.now);
        const auto measure = [&](double seconds, double amplitude) {
            for (int s = 0; s < static_cast<int>(seconds); ++s) {
                play(*p, amplitude, 1.0);
                Access::publish(*engine, frameWithPeak(0.1f), *main, *clock.now);
            }
        };
        measure(8.0, 0.1);
        const sonacore::SPLHistoryRecorder& history = main->levelHistory();
        const auto sessionStart = history.sessionStartDate();
        ASSERT_TRUE(sessionStart);

        c.change(*engine);
        for (int n = 0; n < static_cast<int>(std::lround(c.unsettledSeconds * 60.0)); ++n) {
            clock.advance(1.0 / 60.0);
            const auto block = sine(996.09375, c.amplitudeAfter, 800, fed);
            fed += block.size();
            p->ingestUnsettled(block.data(), nullptr, static_cast<std::ptrdiff_t>(block.size()));
        }
        measure(8.0, c.amplitudeAfter);

        // The session goes on: same start, all of its time, the readings before the change.
        EXPECT_EQ(history.sessionStartDate(), sessionStart);
        EXPECT_NEAR(history.duration(), 16.0 + c.unsettledSeconds, 0.05);
        const auto& calibrations = engine->holders().levelHistory(UUID::main).calibrations();
        ASSERT_EQ(calibrations.size(), c.marked ? 2u : 1u);
        if (c.marked) {
            EXPECT_NEAR(calibrations[1].elapsed, 8.0, 0.05);
            EXPECT_EQ(calibrations[1].calibration, engine->channels().channelInfo(UUID::main)->calibration);
        }
        // One scale: every SPL, peak and Leq metric reads the same before and after the
        // change, steady from the moment its detector settled (None, the level of each
        // block alone, goes up and down with the blocks alike on both sides).
        for (std::size_t i = 0; i < history.metrics().size(); ++i) {
            const SPLMetric& metric = history.metrics()[i];
            if (metric.kind == SPLMetric::Kind::loudness)
                continue;
            const int m = static_cast<int>(i);
            ASSERT_TRUE(history.value(m, 6.0)) << i;
            const auto before = history.envelope(m, 0.0, 7.9, 1).at(0);
            const auto after = history.envelope(m, 8.2, history.duration() + 0.1, 1).at(0);
            ASSERT_TRUE(before && after) << i;
            EXPECT_NEAR(before->max, after->max, 0.03) << i;
            EXPECT_NEAR(before->min, after->min, 0.03) << i;
            if (metric.kind != SPLMetric::Kind::spl || metric.timeWeighting != sonacore::TimeWeighting::none) {
                EXPECT_LT(before->max - before->min, 0.03) << i;
            }
        }
        // Shown in the calibration in effect, as the readout reads the tone now.
        const ChannelView view = engine->channelView(UUID::main);
        const double offset = view.levelHistoryDisplayOffsetDB();
        const double tone = main->live().currentSPLValueDB() - view.splReadoutDisplayOffsetDB();
        const int shown = *history.index(view.historyMetric());
        const auto extremes = history.extremes(shown);
        ASSERT_TRUE(extremes.max && extremes.min);
        EXPECT_NEAR(extremes.max->levelDB - offset, tone, 0.03);
        EXPECT_NEAR(extremes.min->levelDB - offset, tone, 0.03);
        for (const double percent : {10.0, 50.0, 90.0})
            EXPECT_NEAR(*history.exceedanceLevel(shown, percent) - offset, tone, 0.03) << percent;
        for (const auto& column : history.envelope(shown, 0.0, history.duration(), 300)) {
            if (!column)
                continue;
            EXPECT_NEAR(column->min - offset, tone, 0.03);
            EXPECT_NEAR(column->max - offset, tone, 0.03);
        }
        const double readoutOffset = view.splReadoutDisplayOffsetDB();
        EXPECT_NEAR(main->live().minSPLValueDB() - readoutOffset, tone, 0.03);
        EXPECT_NEAR(main->live().maxSPLValueDB() - readoutOffset, tone, 0.03);
    }
}

// Digital silence, a tone far below any converter's noise and the tail of a muted output,
// after a tone: measured, but below the measuring range. The readout, the minimum, the
// loudness windows and the history read under range, never a level far below the floor
// (the floor moves with the calibration); the maximum, the integrated loudness and the Leq
// keep the tone (the Leq still averages the quiet time in).
TEST_F(MeterEngineTick, ReadingsBelowTheMeasuringRangeAreUnderRange)
{
    using sonacore::measuringRange::isUnderRange;
    const auto withReference = [](MeterEngine& e) {
        auto profile = e.settings().calibration();
        profile.reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {});
        e.settings().calibration.set(profile);
    };
    const struct {
        const char* name;
        double quietAmplitude;
        bool calibrated;
        bool loudness;
    } cases[] = {
        {"zeros", 0.0, false, false},
        {"tone at 1e-20", 1e-20, false, false},
        {"muted output's tail at 1e-30", 1e-30, false, false},
        {"calibrated, zeros", 0.0, true, false},
        {"LUFS, zeros", 0.0, false, true},
        {"LUFS, muted output's tail at 1e-30", 1e-30, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeEngine();
        engine->measurement().setClock(clock.function());
        main = engine->holders().mainChannel();
        if (c.calibrated)
            withReference(*engine);
        engine->settings().mainInputMeasuresLoudness.set(c.loudness);
        auto p = pipeline_test::makeProcessor(
            false, engine->channels().channelInfo(UUID::main)->calibration, clock.function());
        main->setProcessor(p);
        Access::beginRun(*engine, *clock.now);
        const auto measure = [&](double seconds, double amplitude) {
            for (int n = 0; n < static_cast<int>(std::lround(seconds * 60.0)); ++n) {
                play(*p, amplitude, 1.0 / 60.0);
                Access::publish(*engine, frameWithPeak(static_cast<float>(amplitude)), *main, *clock.now);
            }
        };
        measure(5.0, 0.1);
        const LiveMeterData& live = main->live();
        const double tone = live.currentSPLValueDB();
        ASSERT_TRUE(std::isfinite(tone) && !isUnderRange(tone));
        measure(8.0, c.quietAmplitude);

        const ChannelView view = engine->channelView(UUID::main);
        const double floor = view.measuringFloorDB();
        EXPECT_EQ(floor, c.loudness ? -140.0 : c.calibrated ? -40.0 : -140.0);
        EXPECT_TRUE(isUnderRange(live.currentSPLValueDB())) << live.currentSPLValueDB();
        EXPECT_TRUE(isUnderRange(live.minSPLValueDB())) << live.minSPLValueDB();
        EXPECT_NEAR(live.maxSPLValueDB(), tone, 0.1);
        if (c.loudness) {
            ASSERT_TRUE(live.loudness());
            const sonacore::LoudnessReadings r = *live.loudness();
            EXPECT_TRUE(isUnderRange(r.momentary)) << r.momentary;
            EXPECT_TRUE(isUnderRange(r.shortTerm)) << r.shortTerm;
            EXPECT_TRUE(std::isfinite(r.integrated) && r.integrated > -40.0) << r.integrated;
            EXPECT_GT(r.truePeakMax, -30.0);
        }
        // The Leq integrates the quiet time in: 5 s of the tone in 13 s.
        const double leq = p->value(SPLMetric::leq("user"));
        const double toneLeq = 20.0 * std::log10(0.1 / std::sqrt(2.0)) + (c.calibrated ? 100.0 : 0.0);
        EXPECT_NEAR(leq, toneLeq + 10.0 * std::log10(5.0 / 13.0), 0.1);

        // The history: the shown metric ends under range, its minimum is under range, and
        // no recorded level lies below the floor (on the history's scale).
        const sonacore::SPLHistoryRecorder& history = main->levelHistory();
        const int shown = *history.index(view.historyMetric());
        ASSERT_TRUE(history.latestValue(shown));
        EXPECT_TRUE(isUnderRange(*history.latestValue(shown)));
        ASSERT_TRUE(history.extremes(shown).min && history.extremes(shown).max);
        EXPECT_TRUE(isUnderRange(history.extremes(shown).min->levelDB));
        EXPECT_FALSE(isUnderRange(history.extremes(shown).max->levelDB));
        EXPECT_GT(history.underRangeSeconds(shown), 3.0);
        for (std::size_t i = 0; i < history.metrics().size(); ++i) {
            const SPLMetric& metric = history.metrics()[i];
            const double metricFloor
                = metric.kind == SPLMetric::Kind::loudness ? -140.0 : -140.0 + (c.calibrated ? 100.0 : 0.0);
            for (const auto& column : history.envelope(static_cast<int>(i), 0.0, history.duration(), 200)) {
                if (!column)
                    continue;
                EXPECT_TRUE(column->min >= metricFloor - 1e-3 || isUnderRange(column->min)) << i << " " << column->min;
            }
        }
    }
}

// ---- Queries and resets shared with the panels

TEST_F(MeterEngineTick, DisplayedMetric)
{
    engine->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.metricMode = MetricMode::peak; });
    engine->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.peakWeighting = sonacore::Weighting::z; });
    EXPECT_EQ(engine->channelView(UUID::main).displayedMetric(), SPLMetric::peak(sonacore::Weighting::z));
    // An identifier that names no channel follows the main input's display settings.
    EXPECT_EQ(engine->channelView(QUuid::createUuid()).displayedMetric(), SPLMetric::peak(sonacore::Weighting::z));
    engine->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.metricMode = MetricMode::leq; });
    EXPECT_EQ(engine->channelView(UUID::main).displayedMetric(), SPLMetric::leq("user"));
    engine->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.metricMode = MetricMode::spl; });
    EXPECT_EQ(engine->channelView(UUID::main).displayedMetric(),
        SPLMetric::spl(
            engine->settings().mainDisplay().splWeighting, engine->settings().mainDisplay().splTimeWeighting));
    // A loudness channel shows its loudness metric whatever its metric mode.
    engine->settings().mainInputMeasuresLoudness.set(true);
    engine->settings().loudnessReadout.set(sonacore::LoudnessMetric::integrated);
    EXPECT_EQ(
        engine->channelView(UUID::main).displayedMetric(), SPLMetric::loudness(sonacore::LoudnessMetric::integrated));
}

TEST_F(MeterEngineTick, TrafficLightColorWithoutAChannelGradesForTheSPLMeter)
{
    // The SPL meter shows a loudness channel: -23 LUFS is on target there, while the main
    // input (uncalibrated dBFS) grades -23 as green too but -2 as red.
    ChannelConfig loud;
    loud.id = QUuid::createUuid();
    loud.measuresLoudness = true;
    engine->settings().extraChannels.set({loud});
    engine->settings().splMeterChannelID.set(loud.id);
    const LoudnessColors& colors = engine->settings().loudnessColors();
    EXPECT_EQ(engine->channelView(engine->settings().splMeterChannelID()).trafficLightColor(-21.0), colors.aboveTarget);
    EXPECT_EQ(engine->channelView(engine->settings().splMeterChannelID()).trafficLightColor(-23.0), colors.onTarget);
    EXPECT_EQ(engine->channelView(engine->settings().splMeterChannelID()).trafficLightColor(-30.0), colors.belowTarget);
    EXPECT_EQ(engine->channelView(UUID::main).trafficLightColor(-2.0),
        sonacore::TrafficLightConfig::defaultDBFS().color(-2.0));
    // A removed channel: the main input.
    engine->settings().extraChannels.set({});
    EXPECT_EQ(engine->channelView(engine->settings().splMeterChannelID()).trafficLightColor(-2.0),
        sonacore::TrafficLightConfig::defaultDBFS().color(-2.0));
}

TEST_F(MeterEngineTick, ResetPeakHoldRefillsBandHoldsForTheChannelsFraction)
{
    ChannelConfig extra;
    extra.id = QUuid::createUuid();
    ChannelDisplaySettings own;
    own.octaveFraction = sonacore::OctaveFraction::twelfthOctave;
    extra.display = own;
    engine->settings().extraChannels.set({extra});
    auto holder = ChannelHoldersProbe::meterChannel(engine->holders(), extra.id);
    // The extra channel's data as its first frame leaves them: in its own table.
    const auto twelfth = sharedBandTable(sonacore::OctaveFraction::twelfthOctave);
    holder->live().update().setBandLevels(twelfth, {}, std::vector<double>(twelfth->size(), -30.0));
    const int generation = Access::peakHoldGeneration(*engine);

    const auto* third = &engine->displays().bands(UUID::main);
    EXPECT_EQ(&engine->displays().bands(UUID::main), third) << "each fraction's table is built once";
    EXPECT_EQ(third->size(), 31u); // the 31 nominal third-octave bands 20 Hz ... 20 kHz

    engine->measurement().resetPeakHold();
    EXPECT_EQ(Access::peakHoldGeneration(*engine), generation + 1);
    // The main input has measured nothing: it holds no levels, and gets no holds.
    for (const auto& [id, count] :
        {std::pair{UUID::main, std::size_t{0}}, std::pair{extra.id, engine->displays().bands(extra.id).size()}}) {
        const auto& holds = ChannelHoldersProbe::meterChannel(engine->holders(), id)->live().bandPeakHoldDB();
        EXPECT_EQ(holds.size(), count);
        EXPECT_TRUE(std::all_of(holds.begin(), holds.end(), [](double v) { return v == -120.0; }));
        EXPECT_TRUE(ChannelHoldersProbe::meterChannel(engine->holders(), id)->live().linePeakHoldDB().empty());
    }
    EXPECT_GT(engine->displays().bands(extra.id).size(), 3 * third->size());
}

TEST_F(MeterEngineTick, DisplayTimerTicksAboutSixtyTimesASecond)
{
    // The real timer and the real clock; only that it fires and keeps no backlog is
    // checked, not how fast (the machine is shared).
    engine->measurement().setClock(&Measurement::Clock::now);
    installMainProcessor();
    Access::beginRun(*engine, Measurement::Clock::now());
    QSignalSpy announced(&main->live(), &LiveMeterData::changed);
    Access::startDisplayTimer(*engine);
    for (int i = 0; i < 200 && announced.count() < 3; ++i)
        announced.wait(50);
    Access::stopDisplayTimer(*engine);
    Access::finishPasses(*engine);
    EXPECT_GE(announced.count(), 3);
}

} // namespace
} // namespace tonvista
