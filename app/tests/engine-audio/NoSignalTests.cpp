// Inputs that stay open but deliver nothing, a main thread that stands still and a source
// that delivers audio it held before Start, against the private sound server: a channel
// reads a number only while it is measured, and its level history keeps every reading at
// its audio time, never ahead of the wall clock. Run through tools/test.sh (PulseAudio and
// PipeWire).
//
// Times the system promises ("within 1 s") are checked against generous bounds, since the
// machines running these tests are shared and loaded.

#include "CaptureTestSupport.h"

#include "engine/ChannelHoldersProbe.h"
#include "engine/settings/ChannelConfig.h"

#include <QTimer>

#include <optional>

using namespace tonvista;
using namespace tonvista::capturetest;
using sonacore::SPLMetric;
using sonacore::TimeWeighting;
using sonacore::Weighting;

namespace {

// What "within 1 s" is checked against here (a loaded machine gets the rest).
constexpr auto withinASecondOnALoadedMachine = 2500ms;

double levelOf(double amplitude)
{
    return 20.0 * std::log10(amplitude / std::numbers::sqrt2);
}

bool readsNoValue(const LiveMeterData& live)
{
    return live.noSignal() && std::isinf(live.currentSPLValueDB()) && live.currentSPLValueDB() < 0;
}

class NoSignal : public CaptureFixture {
protected:
    void configure() override
    {
        authorizeDigitalMainInput();
        engine().settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.splWeighting = Weighting::z; });
        engine().settings().selectedDeviceUID.set(env("TONVISTA_TEST_PIPE_SOURCE"));
    }

    std::string deviceName(const std::string& uid) { return listedDeviceName(engine(), uid); }
};

// The pipe source's writer stops while the server stays up: within the limit the main input
// reads no value everywhere, its history records a gap and one notice names the input,
// while System Output measures on. A new writer 20 dB lower: readings come back by
// themselves, from the new samples (never above their level), and the notice goes.
TEST_F(NoSignal, AStalledInputReadsNoValueWhileTheOthersMeasureOnAndComesBackWithoutARamp)
{
    // PipeWire's pipe source fills silence of its own when its writer stops (and when it is
    // suspended): the input then delivers samples of silence, which are measured like any
    // silence (AnInputDeliveringSilenceIsMeasured). Only PulseAudio's stops delivering.
    if (env("TONVISTA_AUDIO_SERVER_KIND") == "pipewire")
        GTEST_SKIP() << "PipeWire's pipe source delivers silence when its writer stops: no stalled input to observe";
    ChannelConfig output;
    output.id = QUuid::createUuid();
    output.name = "Output";
    output.deviceUID = std::string(systemOutputUID);
    engine().settings().extraChannels.set({output});
    SinkWriter played(sine(toneHz, toneAmplitude), sine(toneHz, toneAmplitude));
    ASSERT_TRUE(played.ok());
    auto writer = std::make_unique<PipeWriter>(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(writer->ok());
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");

    const auto main = engine().holders().mainChannel();
    const auto other = ChannelHoldersProbe::meterChannel(engine().holders(), output.id);
    const LiveMeterData& live = main->live();
    const auto readsTone = [](const LiveMeterData& l, double amplitude) {
        return std::abs(l.currentSPLValueDB() - levelOf(amplitude)) < 0.1;
    };
    ASSERT_TRUE(runUntil([&] { return readsTone(live, toneAmplitude); }, 10000ms)) << live.currentSPLValueDB();
    ASSERT_TRUE(runUntil([&] { return readsTone(other->live(), toneAmplitude); }, 10000ms))
        << other->live().currentSPLValueDB();
    runFor(500ms);
    EXPECT_FALSE(engine().measurement().noAudioNotice());
    const sonacore::SPLHistoryRecorder& history = main->levelHistory();
    const int metric = *history.index(zFast);
    const double maximum = live.maxSPLValueDB();

    writer.reset();
    const auto stopped = Clock::now();
    ASSERT_TRUE(runUntil([&] { return readsNoValue(live); }, 10000ms)) << live.currentSPLValueDB();
    const auto silencedAfter = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped);
    std::printf("no value %lld ms after the writer stopped\n", static_cast<long long>(silencedAfter.count()));
    EXPECT_LT(silencedAfter, withinASecondOnALoadedMachine);
    EXPECT_TRUE(live.lineSpectrumDB().empty());
    EXPECT_FALSE(live.loudness());
    // MAX is kept, not cleared: the tone's last readings before the stall may still have
    // raised it by a few thousandths of a dB.
    EXPECT_NEAR(live.maxSPLValueDB(), maximum, 0.01);
    const double maximumAtStall = live.maxSPLValueDB();
    EXPECT_EQ(live.inputPeakDBFS(), LiveMeterData::inputMeterFloorDBFS);
    EXPECT_TRUE(engine().measurement().isRunning());
    ASSERT_TRUE(engine().measurement().noAudioNotice());
    const std::string notice = *engine().measurement().noAudioNotice();
    const std::string name = deviceName(env("TONVISTA_TEST_PIPE_SOURCE"));
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(notice.rfind("No audio from \u201c" + name + "\u201d since ", 0), 0u) << notice;
    EXPECT_EQ(notice.find('\n'), std::string::npos) << "one notice, for the stalled input only: " << notice;

    // The other source measures on without a break; the stalled channel's history goes on
    // in time with nothing recorded.
    const double recordedAtStall = history.recordedSeconds(metric);
    const double durationAtStall = history.duration();
    bool otherAlwaysTheTone = true;
    runUntil(
        [&] {
            otherAlwaysTheTone = otherAlwaysTheTone && readsTone(other->live(), toneAmplitude);
            return false;
        },
        1500ms);
    EXPECT_TRUE(otherAlwaysTheTone);
    EXPECT_FALSE(other->live().noSignal());
    EXPECT_TRUE(readsNoValue(live));
    EXPECT_EQ(live.maxSPLValueDB(), maximumAtStall) << "MAX stands while nothing is measured";
    EXPECT_GT(history.duration(), durationAtStall + 1.0);
    EXPECT_LE(history.recordedSeconds(metric), recordedAtStall + history.bucketSeconds());
    const auto gap = history.envelope(metric, durationAtStall + 0.1, history.duration() - 0.1, 4);
    ASSERT_EQ(gap.size(), 4u);
    for (const auto& column : gap)
        EXPECT_FALSE(column);

    // Samples again, 20 dB lower.
    const double quiet = toneAmplitude / 10.0;
    writer = std::make_unique<PipeWriter>(sine(toneHz, quiet));
    ASSERT_TRUE(writer->ok());
    const auto restarted = Clock::now();
    ASSERT_TRUE(runUntil([&] { return !live.noSignal() && std::isfinite(live.currentSPLValueDB()); }, 10000ms));
    const auto backAfter = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - restarted);
    std::printf("a reading %lld ms after the writer started again\n", static_cast<long long>(backAfter.count()));
    EXPECT_LT(backAfter, withinASecondOnALoadedMachine);
    EXPECT_FALSE(engine().measurement().noAudioNotice());
    // The Fast level rises to the new level from the new samples: a fall from the level
    // before the stall would read up to 20 dB above it.
    const double returnedAt = history.duration();
    double highest = -std::numeric_limits<double>::infinity();
    runUntil(
        [&] {
            if (std::isfinite(live.currentSPLValueDB()))
                highest = std::max(highest, live.currentSPLValueDB());
            return false;
        },
        1500ms);
    EXPECT_LT(highest, levelOf(quiet) + 0.5);
    EXPECT_NEAR(live.currentSPLValueDB(), levelOf(quiet), 0.1);
    // MIN waits for the restarted detectors to settle, as after a start: it takes the new
    // level, never the rise towards it.
    runUntil([&] { return std::abs(live.minSPLValueDB() - levelOf(quiet)) < 0.1; }, 5000ms);
    EXPECT_NEAR(live.minSPLValueDB(), levelOf(quiet), 0.1);
    const auto after = history.envelope(metric, returnedAt, history.duration(), 1);
    ASSERT_EQ(after.size(), 1u);
    ASSERT_TRUE(after[0]);
    EXPECT_LT(after[0]->max, levelOf(quiet) + 0.5);
    // So does the history's own minimum (the rise is drawn but not counted), and its
    // exceedance levels. The history settles in audio time and records at the next ticks:
    // its first settled reading may come a little after MIN's.
    runUntil([&] { return history.extremes(metric).min.has_value(); }, 5000ms);
    ASSERT_TRUE(history.extremes(metric).min);
    EXPECT_NEAR(history.extremes(metric).min->levelDB, levelOf(quiet), 0.1);
    EXPECT_NEAR(history.exceedanceLevel(metric, 100).value_or(0.0), levelOf(quiet), 0.1);
    engine().measurement().stop();
}

// A silent input that delivers samples of silence is measured: it reads its floor, not
// "no signal".
TEST_F(NoSignal, AnInputDeliveringSilenceIsMeasured)
{
    PipeWriter writer([](long long) { return 0.0f; });
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    const LiveMeterData& live = engine().holders().mainChannel()->live();
    ASSERT_TRUE(runUntil([&] { return std::isfinite(live.currentSPLValueDB()); }, 10000ms));
    bool measured = true;
    runUntil(
        [&] {
            measured = measured && !live.noSignal() && std::isfinite(live.currentSPLValueDB());
            return false;
        },
        1500ms);
    EXPECT_TRUE(measured);
    EXPECT_FALSE(engine().measurement().noAudioNotice());
    engine().measurement().stop();
}

// A main thread blocked for 2 s while measuring: the capture went on, and the history holds
// every reading of that time at its audio time, the 20 dB step made during the block
// included. The display lags; the record does not.
TEST_F(NoSignal, AMainThreadBlockedForTwoSecondsLeavesNoHoleInTheHistory)
{
    const double quiet = toneAmplitude / 10.0;
    PipeWriter writer(sine(toneHz, quiet));
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    const auto main = engine().holders().mainChannel();
    const LiveMeterData& live = main->live();
    ASSERT_TRUE(runUntil([&] { return std::abs(live.currentSPLValueDB() - levelOf(quiet)) < 0.1; }, 10000ms));
    runFor(500ms);
    const Clock::time_point historyStart = *main->levelHistoryStartTime();

    std::optional<Clock::time_point> stepAt;
    std::optional<Clock::time_point> blockEnd;
    QTimer::singleShot(0, [&] {
        std::this_thread::sleep_for(1000ms);
        writer.setSignal(sine(toneHz, toneAmplitude));
        stepAt = Clock::now();
        std::this_thread::sleep_for(1000ms);
        blockEnd = Clock::now();
    });
    ASSERT_TRUE(runUntil([&] { return blockEnd.has_value(); }, 10000ms));
    runFor(1000ms);
    engine().measurement().stop(); // every reading taken until now into the history

    const sonacore::SPLHistoryRecorder& history = main->levelHistory();
    const int metric = *history.index(zFast);
    const double blockEndSeconds = std::chrono::duration<double>(*blockEnd - historyStart).count();
    const double stepSeconds = std::chrono::duration<double>(*stepAt - historyStart).count();
    ASSERT_GT(history.duration(), blockEndSeconds);
    // No hole: every bucket from the first reading on holds a value, and the recorded
    // seconds are the elapsed ones.
    const double bucket = history.bucketSeconds();
    std::optional<double> first;
    for (double t = bucket / 2; t < history.duration() - bucket; t += bucket) {
        const bool holds = history.value(metric, t).has_value();
        if (!first && holds)
            first = t - bucket / 2;
        if (first) {
            EXPECT_TRUE(holds) << "a hole at " << t << " s";
        }
    }
    ASSERT_TRUE(first);
    // The first reading comes once the Fast detector has settled after Start.
    EXPECT_LT(*first, sonacore::restartSettleSeconds(zFast) + 0.3);
    EXPECT_NEAR(history.recordedSeconds(metric), history.duration() - *first, 0.1 + 1e-9);
    // The step at its time: the first bucket reaching half way up (a generous 0.3 s either
    // side for the pipe's latency on a loaded machine).
    std::optional<double> stepShown;
    for (double t = bucket / 2; t < history.duration() && !stepShown; t += bucket) {
        const auto value = history.value(metric, t);
        if (value && *value > (levelOf(quiet) + levelOf(toneAmplitude)) / 2)
            stepShown = t - bucket / 2;
    }
    ASSERT_TRUE(stepShown);
    EXPECT_NEAR(*stepShown, stepSeconds, 0.3);
    EXPECT_NEAR(*history.value(metric, stepSeconds - 0.4), levelOf(quiet), 0.5);
    EXPECT_NEAR(*history.value(metric, stepSeconds + 0.6), levelOf(toneAmplitude), 0.5);
}

// A source that held ten seconds of audio before Start (the pipe's writer kept waiting while
// nothing recorded, then catching up) delivers them in a burst as capture opens: that audio,
// 18 dB louder than what plays from Start on, is neither measured nor recorded. At no moment
// does the history reach more than 0.25 s beyond the wall-clock time since Start, when
// measuring stops it spans the time measured, and MAX and the running average read the
// tone that played since Start.
TEST_F(NoSignal, AudioQueuedBeforeStartIsNotRecordedAfterIt)
{
    constexpr double queuedSeconds = 10.0;
    constexpr double queuedAmplitude = 8.0 * toneAmplitude;
    // The writer's frames are due from its making on; those due before Start are loud.
    std::atomic<long long> firstPlayedFrame{std::numeric_limits<long long>::max()};
    const Signal tone = sine(toneHz, toneAmplitude);
    const Signal queued = sine(toneHz, queuedAmplitude);
    const auto made = Clock::now();
    PipeWriter writer([&](long long n) { return n < firstPlayedFrame.load() ? queued(n) : tone(n); }, true);
    ASSERT_TRUE(writer.ok());
    std::this_thread::sleep_for(std::chrono::duration<double>(queuedSeconds));
    const long long writtenBeforeStart = writer.framesWritten();
    firstPlayedFrame = static_cast<long long>(std::chrono::duration<double>(Clock::now() - made).count() * sampleRate);
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    const auto main = engine().holders().mainChannel();
    const Clock::time_point historyStart = *main->levelHistoryStartTime();
    const sonacore::SPLHistoryRecorder& history = main->levelHistory();
    const auto sinceStart = [&] { return std::chrono::duration<double>(Clock::now() - historyStart).count(); };

    double furthestAhead = -std::numeric_limits<double>::infinity();
    runUntil(
        [&] {
            const double recorded = history.duration();
            furthestAhead = std::max(furthestAhead, recorded - sinceStart());
            return false;
        },
        3000ms);
    engine().measurement().stop();
    const double measuredFor = sinceStart();
    // Only PulseAudio's pipe source holds the writer back while nothing records and then
    // reads all it has at once; PipeWire's reads the pipe at its own pace.
    if (static_cast<double>(writer.framesWritten() - writtenBeforeStart) / sampleRate < queuedSeconds)
        GTEST_SKIP() << "the server delivered no queued audio at once (PipeWire reads the pipe at its own pace)";
    std::printf(
        "history %.3f s for %.3f s measured, at most %.3f s ahead\n", history.duration(), measuredFor, furthestAhead);
    EXPECT_LE(furthestAhead, 0.25);
    EXPECT_LE(history.duration(), measuredFor);
    EXPECT_GT(history.duration(), measuredFor - 0.6);
    const int metric = *history.index(zFast);
    EXPECT_NEAR(history.latestValue(metric).value_or(0.0), levelOf(toneAmplitude), 0.1);
    const int average = *history.index(SPLMetric::spl(Weighting::z, TimeWeighting::infinite));
    EXPECT_NEAR(history.latestValue(average).value_or(0.0), levelOf(toneAmplitude), 0.1);
    ASSERT_TRUE(history.extremes(metric).max);
    EXPECT_LT(history.extremes(metric).max->levelDB, levelOf(toneAmplitude) + 0.1);
    EXPECT_NEAR(main->live().maxSPLValueDB(), levelOf(toneAmplitude), 0.1);
}

} // namespace
