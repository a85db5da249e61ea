// A capture source lost while measuring: the server killed, or a device's module unloaded.
// Its channels must read "no value" at once and leave a gap in their level history rather
// than repeat the last reading; the other sources measure on. The measurement waits for the
// input, and when it is there again (the server back on its socket, the module loaded
// again) its channels measure on by themselves in the same session, every figure carried
// and the return marked in the history.
// Run through tools/test.sh (PulseAudio and PipeWire, and under ThreadSanitizer).

#include "CaptureTestSupport.h"
#include "OwnPipeSources.h"
#include "PrivateServer.h"

#include "engine/ChannelHoldersProbe.h"
#include "engine/MeasurementProbe.h"
#include "engine/live/MeterChannel.h"
#include "engine/settings/ChannelConfig.h"

#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

using namespace tonvista;
using namespace tonvista::capturetest;
using sonacore::SPLMetric;
using sonacore::TimeWeighting;
using sonacore::Weighting;

namespace {

// An extra channel on System Output (the default sink's monitor, a stereo pair).
ChannelConfig systemOutputChannel()
{
    ChannelConfig output;
    output.id = QUuid::createUuid();
    output.name = "Output";
    output.deviceUID = std::string(systemOutputUID);
    output.isDigital = true;
    output.isStereo = true;
    output.rightChannelIndex = 1;
    return output;
}

// The tone before the loss and the quieter one after the return (6 dB less): a meter that
// started again at the return would read the quieter one's figures alone.
constexpr double loudAmplitude = toneAmplitude;
constexpr double quietAmplitude = toneAmplitude / 2.0;
// How long a test keeps an input away, at the least.
constexpr double awaySeconds = 3.0;

// What a channel's meters and history held once its input was lost.
struct HeldFigures {
    std::shared_ptr<ChannelProcessor> processor;
    double leqSeconds = 0.0;
    double integrated = 0.0;
    double maxDB = 0.0;
    double historyDuration = 0.0;
    double measuredSeconds = 0.0;
    std::optional<std::chrono::system_clock::time_point> sessionStart;
};

// The engine is made by each test, once its server is the process's server.
class SourceLoss : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveServer() || env("TONVISTA_AUDIO_SERVER_SCRIPT").empty())
            GTEST_SKIP() << "no private sound server (run through tools/test.sh)";
        application();
        ASSERT_TRUE(dir_.isValid());
    }
    // A private server a test makes goes after the engine: its restoring of the shared
    // server's name in the environment races with the engine's connections reading it.
    void TearDown() override
    {
        engine_.reset();
        QCoreApplication::processEvents();
        server_.reset();
    }

    MeterEngine& makeEngine()
    {
        engine_ = std::make_unique<MeterEngine>(
            std::make_unique<Persistence>(dir_.filePath(QStringLiteral("store-%1.conf").arg(++stores_))),
            std::make_unique<PulseDeviceProvider>());
        engine_->settings().mainInputIsDigital.set(true);
        engine_->settings().leqWeighting.set(Weighting::z);
        return *engine_;
    }

    bool startAndWait() { return capturetest::startAndWait(*engine_); }
    std::string deviceName(const std::string& uid) const { return listedDeviceName(*engine_, uid); }

    // Runs until `live` shows the tone's level (the Fast detector settled from silence).
    static bool readsTheTone(const LiveMeterData& live)
    {
        return runUntil([&] { return std::abs(live.currentSPLValueDB() - toneRMSDB) < 0.1; }, 10000ms);
    }

    // Runs until the channel's processor reads a tone of `amplitude` (Z Fast) and has
    // measured `seconds` of it; its processor then, none when that did not come.
    static std::shared_ptr<ChannelProcessor> measureTone(
        const MeterChannel& channel, const std::shared_ptr<ChannelProcessor>& other, double amplitude, double seconds)
    {
        const double rmsDB = 20.0 * std::log10(amplitude / std::numbers::sqrt2);
        std::shared_ptr<ChannelProcessor> processor;
        if (!runUntil(
                [&] {
                    processor = channel.processor();
                    return processor && processor != other && std::abs(processor->value(zFast) - rmsDB) < 0.5;
                },
                30000ms))
            return nullptr;
        runWhileItMeasures(*processor, seconds);
        return processor;
    }

    // Runs until the channel reads no value: its input is lost. What it held then.
    static std::optional<HeldFigures> waitForLoss(const MeterChannel& channel)
    {
        const LiveMeterData& live = channel.live();
        if (!runUntil([&] { return std::isinf(live.currentSPLValueDB()) && channel.sourceLost(); }, 5000ms))
            return std::nullopt;
        HeldFigures held;
        held.processor = channel.processor();
        if (!held.processor)
            return std::nullopt;
        held.leqSeconds = userLeqSeconds(*held.processor);
        held.integrated = held.processor->value(SPLMetric::loudness(sonacore::LoudnessMetric::integrated));
        held.maxDB = live.maxSPLValueDB();
        held.historyDuration = channel.levelHistory().duration();
        held.measuredSeconds = channel.levelHistory().measuredSeconds();
        held.sessionStart = channel.levelHistory().sessionStartDate();
        return held;
    }

    // While the input is away (at least `awaySeconds`): the run goes on and the notice names
    // the loss and says that the measurement goes on when it is back; no alert.
    void expectWaiting(const std::string& loss)
    {
        const auto& notice = engine_->status().lostInputsNotice();
        ASSERT_TRUE(notice);
        EXPECT_NE(notice->detail.find(loss), std::string::npos) << notice->detail;
        EXPECT_NE(notice->text.find("when it is back"), std::string::npos) << notice->text;
        EXPECT_NE(notice->text.find("Stop ends the wait."), std::string::npos) << notice->text;
        EXPECT_FALSE(engine_->status().errorMessage()) << *engine_->status().errorMessage();
        bool ranThroughout = true;
        runUntil(
            [&] {
                ranThroughout = ranThroughout && engine_->measurement().isRunning();
                return false;
            },
            std::chrono::milliseconds(std::lround(awaySeconds * 1000)));
        EXPECT_TRUE(ranThroughout);
    }

    // The channel measured on in the session with what it held (its loudness measured with
    // a tone of loudAmplitude before and `processor`'s, quietAmplitude, after), and the
    // time away is a gap ended by the return's mark. Read after Stop.
    static void expectCarried(const MeterChannel& channel, const HeldFigures& held,
        const std::shared_ptr<ChannelProcessor>& processor, bool checksLoudness)
    {
        const sonacore::SPLHistoryRecorder& history = channel.levelHistory();
        EXPECT_EQ(history.sessionStartDate(), held.sessionStart);
        ASSERT_EQ(channel.levelHistoryInputChanges().size(), 1u);
        const LevelHistoryInput& back = channel.levelHistoryInputChanges().front();
        EXPECT_TRUE(back.back);
        EXPECT_EQ(back.description, channel.levelHistoryInputDescription().value_or(""));
        EXPECT_GE(back.elapsed, held.historyDuration + awaySeconds);
        EXPECT_GE(history.duration() - history.measuredSeconds(), awaySeconds) << "no gap for the time away";

        // Leq (Z): the energy mean over both parts.
        const double before = held.leqSeconds;
        const double after = userLeqSeconds(*processor) - before;
        ASSERT_GT(after, 1.5);
        const double ratio = (quietAmplitude * quietAmplitude) / (loudAmplitude * loudAmplitude);
        const double loudPowerDB = 20.0 * std::log10(loudAmplitude / std::numbers::sqrt2);
        const double mix = 10.0 * std::log10((before + after * ratio) / (before + after));
        EXPECT_NEAR(processor->value(SPLMetric::leq("user")), loudPowerDB + mix, 0.15)
            << before << " s loud, " << after << " s quiet";
        if (checksLoudness) {
            // Both parts pass the relative gate: the integrated loudness mixes them as well.
            EXPECT_NEAR(processor->value(SPLMetric::loudness(sonacore::LoudnessMetric::integrated)),
                held.integrated + mix, 0.5);
        }
        // The maximum of the loud part stays.
        EXPECT_GE(channel.live().maxSPLValueDB(), held.maxDB);
        EXPECT_LE(channel.live().maxSPLValueDB(), held.maxDB + 0.05);
    }

    // The main input on `name`, a copy of the pipe source (whose tone the caller feeds),
    // measured until the copy is removed and the channel reads the loss: the main channel,
    // none where a step failed (the failure reported).
    std::shared_ptr<MeterChannel> loseACopyOfThePipeSource(const std::string& name)
    {
        const std::string index = capture("pactl load-module module-remap-source source_name=" + name
            + " master=" + env("TONVISTA_TEST_PIPE_SOURCE") + " 2>/dev/null");
        if (index.empty()) {
            ADD_FAILURE() << "could not load " << name;
            return nullptr;
        }
        MeterEngine& engine = makeEngine();
        engine.settings().selectedDeviceUID.set(name);
        if (!startAndWait()) {
            ADD_FAILURE() << "no start: " << engine.status().errorMessage().value_or("");
            return nullptr;
        }
        std::shared_ptr<MeterChannel> main = engine.holders().mainChannel();
        if (!measureTone(*main, nullptr, toneAmplitude, 0.5)) {
            ADD_FAILURE() << "the tone was not measured";
            return nullptr;
        }
        if (!pactl("unload-module " + index.substr(0, index.find_first_of("\r\n"))) || !waitForLoss(*main)) {
            ADD_FAILURE() << "the input was not lost";
            return nullptr;
        }
        return main;
    }

    QTemporaryDir dir_;
    int stores_ = 0;
    std::unique_ptr<MeterEngine> engine_;
    std::optional<PrivateServer> server_;
};

// The feeds of a test: the server's pipe source and the default sink (System Output), each
// carrying the same tone while it lives.
class Feeds {
public:
    Feeds(bool pipe, bool sink, double amplitude)
    {
        if (sink)
            sink_ = std::make_unique<SinkWriter>(sine(toneHz, amplitude), sine(toneHz, amplitude));
        if (pipe)
            pipe_ = std::make_unique<PipeWriter>(sine(toneHz, amplitude));
    }
    bool ok() const { return (!sink_ || sink_->ok()) && (!pipe_ || pipe_->ok()); }

private:
    std::unique_ptr<PipeWriter> pipe_;
    std::unique_ptr<SinkWriter> sink_;
};

// Kills the server under the measurement (the main input on the pipe source or System
// Output, with or without an extra channel on System Output), checks that its inputs are
// waited for with the run going on, then starts a new server on the same socket path:
// every channel measures on by itself in the same session.
struct ServerRestartCase {
    const char* name;
    bool mainOnSystemOutput;
    bool extraOnSystemOutput;
};

const ServerRestartCase serverRestartCases[] = {
    {"OneInput", false, false},
    {"SystemOutput", true, false},
    {"TwoInputs", false, true},
};

class SourceLossServerRestart : public SourceLoss, public ::testing::WithParamInterface<ServerRestartCase> { };

TEST_P(SourceLossServerRestart, TheInputsComeBackIntoTheSession)
{
    const ServerRestartCase& c = GetParam();
    PrivateServer& server = server_.emplace(dir_.filePath("server"));
    ASSERT_TRUE(server.ok());
    MeterEngine& engine = makeEngine();
    engine.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.splWeighting = Weighting::z; });
    engine.settings().mainInputMeasuresLoudness.set(true);
    const std::string device = c.mainOnSystemOutput ? std::string(systemOutputUID) : env("TONVISTA_TEST_PIPE_SOURCE");
    engine.settings().selectedDeviceUID.set(device);
    const ChannelConfig extra = systemOutputChannel();
    if (c.extraOnSystemOutput)
        engine.settings().extraChannels.set({extra});
    const std::string expected = c.mainOnSystemOutput ? std::string("Lost System Output: ")
                                                      : "Lost the input \u201c" + deviceName(device) + "\u201d: ";
    ASSERT_NE(expected, "Lost the input \u201c\u201d: ");
    const bool pipe = !c.mainOnSystemOutput;
    const bool sink = c.mainOnSystemOutput || c.extraOnSystemOutput;

    const auto main = engine.holders().mainChannel();
    const auto output = ChannelHoldersProbe::meterChannel(engine.holders(), extra.id);
    std::optional<HeldFigures> held;
    std::shared_ptr<ChannelProcessor> outputBefore;
    {
        Feeds loud(pipe, sink, loudAmplitude);
        ASSERT_TRUE(loud.ok());
        ASSERT_TRUE(startAndWait()) << engine.status().errorMessage().value_or("");
        ASSERT_TRUE(measureTone(*main, nullptr, loudAmplitude, 3.0));
        outputBefore = output->processor();
        ASSERT_EQ(c.extraOnSystemOutput, outputBefore != nullptr);
        server.kill();
        held = waitForLoss(*main);
        ASSERT_TRUE(held) << "still reads " << main->live().currentSPLValueDB();
    }
    EXPECT_TRUE(main->live().lineSpectrumDB().empty());
    EXPECT_EQ(main->live().inputPeakDBFS(), LiveMeterData::inputMeterFloorDBFS);
    expectWaiting(expected);
    EXPECT_EQ(main->levelHistory().measuredSeconds(), held->measuredSeconds) << "measured while away";

    // The server back on its socket: the measurement finds it by itself.
    server.restart();
    ASSERT_TRUE(server.ok());
    Feeds quiet(pipe, sink, quietAmplitude);
    ASSERT_TRUE(quiet.ok());
    const auto processor = measureTone(*main, held->processor, quietAmplitude, 2.0);
    ASSERT_TRUE(processor) << engine.status().errorMessage().value_or("") << " / " << main->live().currentSPLValueDB();
    EXPECT_TRUE(engine.measurement().isRunning());
    if (c.extraOnSystemOutput) {
        ASSERT_TRUE(measureTone(*output, outputBefore, quietAmplitude, 0.5)) << output->live().currentSPLValueDB();
        ASSERT_EQ(output->levelHistoryInputChanges().size(), 1u);
        EXPECT_TRUE(output->levelHistoryInputChanges().front().back);
    }
    EXPECT_FALSE(engine.status().errorMessage()) << *engine.status().errorMessage();
    EXPECT_FALSE(engine.status().lostInputsNotice()) << engine.status().lostInputsNotice()->text;
    engine.measurement().stop();
    expectCarried(*main, *held, processor, true);
}

INSTANTIATE_TEST_SUITE_P(Inputs, SourceLossServerRestart, ::testing::ValuesIn(serverRestartCases),
    [](const ::testing::TestParamInfo<ServerRestartCase>& info) { return std::string(info.param.name); });

// A source module unloaded while measuring and loaded again under the same name: alone as
// the main input, or as an extra channel beside the server's pipe source, which measures on
// without a mark. "Restart Now" while it is away (after a channel was added) leaves it
// waited for and the main input's capture running; a second restart while the first's
// devices open reopens every capture, and the input, missing then, is waited for again.
struct ReloadCase {
    const char* name;
    bool besideTheMainInput;
    int restartsWhileAway;
};

const ReloadCase reloadCases[] = {
    {"OneInput", false, 0},
    {"TwoInputs", true, 0},
    {"OneInputRestarted", false, 1},
    {"TwoInputsRestarted", true, 1},
    {"OneInputRestartedTwice", false, 2},
    {"TwoInputsRestartedTwice", true, 2},
};

// The tests with a pipe source of their own, "tonvista_back", which they unload and load.
class BackSource : public SourceLoss {
protected:
    void TearDown() override
    {
        SourceLoss::TearDown();
        sources_.unloadAll(); // also after a failure: the next test loads its own
    }
    // Loads the pipe source "tonvista_back" on its FIFO; false when it failed.
    bool loadBackSource() { return sources_.load("tonvista_back"); }
    bool unloadBackSource() { return sources_.unload("tonvista_back"); }
    std::string fifo() const { return sources_.fifo("tonvista_back"); }

    // Adds a channel on System Output and makes `restarts` restarts at once (the later ones
    // while the first's devices open); true once the new channel measures.
    bool addChannelAndRestart(int restarts)
    {
        const ChannelConfig output = systemOutputChannel();
        std::vector<ChannelConfig> channels = engine_->settings().extraChannels();
        channels.push_back(output);
        engine_->settings().extraChannels.set(channels);
        for (int i = 0; i < restarts; ++i)
            engine_->measurement().restart();
        return runUntil([this] { return !engine_->measurement().isStarting(); }, 10000ms)
            && engine_->measurement().isRunning()
            && ChannelHoldersProbe::meterChannel(engine_->holders(), output.id)->processor();
    }
    // An extra channel "Back" on "tonvista_back".
    static ChannelConfig backChannel()
    {
        ChannelConfig back;
        back.id = QUuid::createUuid();
        back.name = "Back";
        back.deviceUID = "tonvista_back";
        back.isDigital = true;
        back.measuresLoudness = true;
        return back;
    }

    OwnPipeSources sources_{dir_.path()};
};

class SourceLossReload : public BackSource, public ::testing::WithParamInterface<ReloadCase> { };

TEST_P(SourceLossReload, TheInputComesBackIntoTheSession)
{
    const ReloadCase& c = GetParam();
    ASSERT_TRUE(loadBackSource()) << "could not load a pipe source";
    MeterEngine& engine = makeEngine();
    ASSERT_FALSE(deviceName("tonvista_back").empty());
    const ChannelConfig extra = backChannel();
    if (c.besideTheMainInput) {
        engine.settings().selectedDeviceUID.set(env("TONVISTA_TEST_PIPE_SOURCE"));
        engine.settings().extraChannels.set({extra});
    } else {
        engine.settings().selectedDeviceUID.set(std::string("tonvista_back"));
        engine.settings().mainInputMeasuresLoudness.set(true);
    }
    PipeWriter mainTone(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(!c.besideTheMainInput || mainTone.ok());
    auto loud = std::make_unique<PipeWriter>(sine(toneHz, loudAmplitude), fifo(), sampleRate);
    ASSERT_TRUE(loud->ok());
    ASSERT_TRUE(startAndWait()) << engine.status().errorMessage().value_or("");
    const auto main = engine.holders().mainChannel();
    const auto watched = c.besideTheMainInput ? ChannelHoldersProbe::meterChannel(engine.holders(), extra.id) : main;
    ASSERT_TRUE(measureTone(*watched, nullptr, loudAmplitude, 3.0));
    const auto mainProcessor = main->processor();

    loud.reset();
    ASSERT_TRUE(unloadBackSource());
    const std::optional<HeldFigures> held = waitForLoss(*watched);
    ASSERT_TRUE(held) << "still reads " << watched->live().currentSPLValueDB();
    expectWaiting("Lost the input \u201c");
    if (c.restartsWhileAway > 0) {
        ASSERT_TRUE(addChannelAndRestart(c.restartsWhileAway)) << engine.status().errorMessage().value_or("");
        // Still waited for with the meters it measured with, and named by no restart notice:
        // the session goes on as it was.
        EXPECT_TRUE(watched->sourceLost());
        EXPECT_EQ(watched->processor(), held->processor);
        EXPECT_FALSE(engine.status().sessionContinuedNotice()) << *engine.status().sessionContinuedNotice();
        expectWaiting("Lost the input \u201c");
        EXPECT_TRUE(watched->levelHistoryInputChanges().empty());
    }

    ASSERT_TRUE(loadBackSource()) << "could not load the pipe source again";
    PipeWriter quiet(sine(toneHz, quietAmplitude), fifo(), sampleRate);
    ASSERT_TRUE(quiet.ok());
    const auto processor = measureTone(*watched, held->processor, quietAmplitude, 2.0);
    ASSERT_TRUE(processor) << engine.status().errorMessage().value_or("");
    EXPECT_TRUE(engine.measurement().isRunning());
    EXPECT_FALSE(engine.status().errorMessage()) << *engine.status().errorMessage();
    EXPECT_FALSE(engine.status().lostInputsNotice()) << engine.status().lostInputsNotice()->text;
    if (c.besideTheMainInput) {
        // The main input measured all along, in its one capture (unless a restart reopened
        // every capture), without a mark.
        if (c.restartsWhileAway < 2) {
            EXPECT_EQ(main->processor(), mainProcessor);
        }
        EXPECT_TRUE(main->levelHistoryInputChanges().empty());
        EXPECT_NEAR(main->processor()->value(zFast), toneRMSDB, 0.5);
    }
    engine.measurement().stop();
    expectCarried(*watched, *held, processor, true);
}

INSTANTIATE_TEST_SUITE_P(Inputs, SourceLossReload, ::testing::ValuesIn(reloadCases),
    [](const ::testing::TestParamInfo<ReloadCase>& info) { return std::string(info.param.name); });

// The same tone of -20 dBTP before the loss and after the return, its input lost by
// unloading its source or by a server killed and started again: the session's true-peak
// maximum is the tone's within a true-peak meter's 0.2 dB, or no more than what the server
// delivered of the source (to a recording beside the measurement, and to the measurement's
// capture once it runs) reads where that audio holds an edge (truePeakLimit): the return adds
// no edge of its own.
class SourceLossTruePeak : public BackSource, public ::testing::WithParamInterface<bool> { };

TEST_P(SourceLossTruePeak, TheReturnAddsNoTruePeak)
{
    const bool serverRestarts = GetParam();
    PrivateServer* server = nullptr;
    if (serverRestarts) {
        server = &server_.emplace(dir_.filePath("server"));
        ASSERT_TRUE(server->ok());
    } else {
        ASSERT_TRUE(loadBackSource()) << "could not load a pipe source";
    }
    const std::string source = serverRestarts ? env("TONVISTA_TEST_PIPE_SOURCE") : std::string("tonvista_back");
    const std::string feed = serverRestarts ? std::string() : fifo();
    MeterEngine& engine = makeEngine();
    engine.settings().selectedDeviceUID.set(source);
    engine.settings().mainInputMeasuresLoudness.set(true);
    const auto main = engine.holders().mainChannel();

    double deliveredDBTP = -std::numeric_limits<double>::infinity();
    std::optional<HeldFigures> held;
    {
        PipeWriter tone(sine(toneHz, toneAmplitude), feed, sampleRate);
        DeliveredAudio delivered(source, sampleRate, 1);
        ASSERT_TRUE(tone.ok() && delivered.ok() && delivered.waitForAudio());
        ASSERT_TRUE(startAndWait()) << engine.status().errorMessage().value_or("");
        const auto own = tapOwnCapture(engine.measurement(), *main);
        ASSERT_TRUE(own);
        ASSERT_TRUE(measureTone(*main, nullptr, toneAmplitude, 3.0));
        deliveredDBTP = own->truePeakDBTP();
        if (serverRestarts) {
            server->kill();
        } else {
            ASSERT_TRUE(unloadBackSource());
        }
        held = waitForLoss(*main);
        ASSERT_TRUE(held) << "still reads " << main->live().currentSPLValueDB();
        delivered.stop();
        deliveredDBTP = std::max(deliveredDBTP, delivered.truePeakDBTP());
    }
    if (serverRestarts) {
        server->restart();
        ASSERT_TRUE(server->ok());
    } else {
        ASSERT_TRUE(loadBackSource()) << "could not load the pipe source again";
    }
    // Recorded from before its tone plays: a source back on PipeWire delivers zeros until its
    // writer starts, and a capture that opens first meets the tone's start as an edge.
    DeliveredAudio delivered(source, sampleRate, 1);
    PipeWriter tone(sine(toneHz, toneAmplitude), feed, sampleRate);
    ASSERT_TRUE(tone.ok() && delivered.ok() && delivered.waitForAudio());
    const auto own = tapOwnCapture(engine.measurement(), *main, held->processor);
    ASSERT_TRUE(own);
    const auto processor = measureTone(*main, held->processor, toneAmplitude, 3.0);
    ASSERT_TRUE(processor) << engine.status().errorMessage().value_or("");
    ASSERT_EQ(main->levelHistoryInputChanges().size(), 1u);
    engine.measurement().stop();
    delivered.stop();
    deliveredDBTP = std::max({deliveredDBTP, delivered.truePeakDBTP(), own->truePeakDBTP()});

    const double truePeak = processor->value(SPLMetric::loudness(sonacore::LoudnessMetric::truePeakMax));
    EXPECT_LE(truePeak, truePeakLimit(-20.0, deliveredDBTP)) << "delivered " << deliveredDBTP << " dBTP";
    EXPECT_GE(truePeak, -20.0 - 0.4);
}

INSTANTIATE_TEST_SUITE_P(
    Returns, SourceLossTruePeak, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
        return std::string(info.param ? "ServerRestarted" : "Reloaded");
    });

// A restart that changes the lost channel itself ends its wait (and the alert): moved to
// System Output it measures that (the new input marked and named by the restart notice),
// removed it measures nothing; the old input's return then opens nothing.
class SourceLossChannelChanged : public BackSource, public ::testing::WithParamInterface<bool> { };

TEST_P(SourceLossChannelChanged, ARestartThatChangesTheLostChannelEndsItsWait)
{
    const bool moved = GetParam();
    ASSERT_TRUE(loadBackSource()) << "could not load a pipe source";
    MeterEngine& engine = makeEngine();
    ChannelConfig extra = backChannel();
    engine.settings().selectedDeviceUID.set(env("TONVISTA_TEST_PIPE_SOURCE"));
    engine.settings().extraChannels.set({extra});
    PipeWriter mainTone(sine(toneHz, toneAmplitude));
    auto tone = std::make_unique<PipeWriter>(sine(toneHz, toneAmplitude), fifo(), sampleRate);
    ASSERT_TRUE(mainTone.ok() && tone->ok());
    ASSERT_TRUE(startAndWait()) << engine.status().errorMessage().value_or("");
    const auto channel = ChannelHoldersProbe::meterChannel(engine.holders(), extra.id);
    ASSERT_TRUE(measureTone(*channel, nullptr, toneAmplitude, 1.0));
    tone.reset();
    ASSERT_TRUE(unloadBackSource());
    const std::optional<HeldFigures> held = waitForLoss(*channel);
    ASSERT_TRUE(held) << "still reads " << channel->live().currentSPLValueDB();
    ASSERT_TRUE(engine.status().lostInputsNotice());

    if (moved) {
        const ChannelConfig output = systemOutputChannel();
        extra.deviceUID = output.deviceUID;
        extra.isStereo = output.isStereo;
        extra.rightChannelIndex = output.rightChannelIndex;
        engine.settings().extraChannels.set({extra});
    } else {
        engine.settings().extraChannels.set({});
    }
    engine.measurement().restart();
    ASSERT_TRUE(runUntil([&] { return !engine.measurement().isStarting(); }, 10000ms));
    ASSERT_TRUE(engine.measurement().isRunning()) << engine.status().errorMessage().value_or("");
    EXPECT_FALSE(engine.status().errorMessage()) << *engine.status().errorMessage();
    EXPECT_FALSE(engine.status().lostInputsNotice()) << engine.status().lostInputsNotice()->text;
    const auto after = channel->processor();
    if (moved) {
        ASSERT_TRUE(after);
        EXPECT_NE(after, held->processor);
        EXPECT_FALSE(channel->sourceLost());
        ASSERT_EQ(channel->levelHistoryInputChanges().size(), 1u);
        EXPECT_FALSE(channel->levelHistoryInputChanges().front().back);
        EXPECT_NE(engine.status().sessionContinuedNotice().value_or("").find("System Output"), std::string::npos)
            << engine.status().sessionContinuedNotice().value_or("");
    } else {
        EXPECT_FALSE(after);
    }

    // The old input back: nothing of it opens again.
    ASSERT_TRUE(loadBackSource()) << "could not load the pipe source again";
    runFor(std::chrono::milliseconds(std::lround(awaySeconds * 1000)));
    EXPECT_EQ(channel->processor(), after);
    EXPECT_EQ(channel->levelHistoryInputChanges().size(), moved ? 1u : 0u);
    EXPECT_TRUE(engine.measurement().isRunning());
    engine.measurement().stop();
}

INSTANTIATE_TEST_SUITE_P(Changes, SourceLossChannelChanged, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Moved" : "Removed"); });

// Stop ends the wait: nothing is opened again, and the notice goes with it.
TEST_F(SourceLoss, StopEndsTheWait)
{
    PipeWriter tone(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(tone.ok());
    const auto main = loseACopyOfThePipeSource("tonvista_gone");
    ASSERT_TRUE(main);
    MeterEngine& engine = *engine_;
    ASSERT_TRUE(engine.measurement().isRunning());
    const auto lost = main->processor();

    ASSERT_TRUE(engine.status().lostInputsNotice());
    engine.measurement().stop();
    EXPECT_FALSE(engine.status().lostInputsNotice()) << engine.status().lostInputsNotice()->text;
    EXPECT_FALSE(engine.status().errorMessage()) << *engine.status().errorMessage();
    const std::string again = capture("pactl load-module module-remap-source source_name=tonvista_gone master="
        + env("TONVISTA_TEST_PIPE_SOURCE") + " 2>/dev/null");
    ASSERT_FALSE(again.empty());
    runFor(std::chrono::milliseconds(std::lround(awaySeconds * 1000)));
    EXPECT_FALSE(engine.measurement().isRunning());
    EXPECT_EQ(main->processor(), lost);
    EXPECT_TRUE(main->levelHistoryInputChanges().empty());
    pactl("unload-module " + again.substr(0, again.find_first_of("\r\n")));
}

// What the process holds between two attempts of a wait: its threads, its open files, and
// the objects of the application and of the engine (timers, notifiers, connections). Each
// is the least of what a second of samples found, so that an attempt on its way (its
// connection to the server, its capture thread) is not counted.
struct HeldBetweenAttempts {
    std::size_t threads = std::numeric_limits<std::size_t>::max();
    std::size_t files = std::numeric_limits<std::size_t>::max();
    std::size_t applicationObjects = std::numeric_limits<std::size_t>::max();
    std::size_t engineObjects = std::numeric_limits<std::size_t>::max();
};

std::size_t entriesIn(const char* folder)
{
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

HeldBetweenAttempts heldBetweenAttempts(const MeterEngine& engine)
{
    HeldBetweenAttempts held;
    runUntil(
        [&] {
            held.threads = std::min(held.threads, entriesIn("/proc/self/task"));
            held.files = std::min(held.files, entriesIn("/proc/self/fd"));
            held.applicationObjects = std::min(held.applicationObjects,
                static_cast<std::size_t>(QCoreApplication::instance()->findChildren<QObject*>().size()));
            held.engineObjects
                = std::min(held.engineObjects, static_cast<std::size_t>(engine.findChildren<QObject*>().size()));
            return false;
        },
        1000ms);
    return held;
}

// A long wait costs what a short one does: after many attempts to open the lost input the
// process holds as many threads, open files and objects as after the first ones.
TEST_F(SourceLoss, AWaitHoldsNoMoreAfterManyAttempts)
{
    PipeWriter tone(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(tone.ok());
    ASSERT_TRUE(loseACopyOfThePipeSource("tonvista_away"));
    MeterEngine& engine = *engine_;

    const InputReconnection& wait = MeasurementProbe::reconnection(engine.measurement());
    const int first = wait.lastAttempt();
    ASSERT_TRUE(runUntil([&] { return wait.lastAttempt() >= first + 2; }, 10000ms)) << wait.lastAttempt();
    const HeldBetweenAttempts early = heldBetweenAttempts(engine);
    const int earlyAttempt = wait.lastAttempt();
    ASSERT_TRUE(runUntil([&] { return wait.lastAttempt() >= earlyAttempt + 8; }, 20000ms)) << wait.lastAttempt();
    const HeldBetweenAttempts late = heldBetweenAttempts(engine);

    ASSERT_TRUE(wait.isWaiting());
    ASSERT_TRUE(engine.measurement().isRunning());
    EXPECT_EQ(late.threads, early.threads);
    EXPECT_EQ(late.files, early.files);
    EXPECT_EQ(late.applicationObjects, early.applicationObjects);
    EXPECT_EQ(late.engineObjects, early.engineObjects);
    engine.measurement().stop();
}

TEST_F(SourceLoss, UnloadedExtraSourceSilencesOnlyItsChannel)
{
    // A device both servers can make and remove: a copy of the pipe source.
    const std::string pipe = env("TONVISTA_TEST_PIPE_SOURCE");
    const std::string moduleIndex
        = capture("pactl load-module module-remap-source source_name=tonvista_lost master=" + pipe + " 2>/dev/null");
    ASSERT_FALSE(moduleIndex.empty());
    MeterEngine& engine = makeEngine();
    engine.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.splWeighting = Weighting::z; });
    ChannelConfig extra;
    extra.id = QUuid::createUuid();
    extra.name = "Copy";
    extra.deviceUID = "tonvista_lost";
    engine.settings().extraChannels.set({extra});

    PipeWriter tone(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(tone.ok());
    ASSERT_TRUE(startAndWait()) << engine.status().errorMessage().value_or("");
    const auto main = engine.holders().mainChannel();
    const auto copy = ChannelHoldersProbe::meterChannel(engine.holders(), extra.id);
    ASSERT_TRUE(copy->processor());
    ASSERT_TRUE(readsTheTone(main->live()));
    ASSERT_TRUE(readsTheTone(copy->live())) << copy->live().currentSPLValueDB();
    runFor(1000ms); // the history takes the Fast readings once the detector has settled
    const int metric = *main->levelHistory().index(zFast);

    ASSERT_TRUE(pactl("unload-module " + moduleIndex.substr(0, moduleIndex.find_first_of("\r\n"))));
    ASSERT_TRUE(runUntil([&] { return std::isinf(copy->live().currentSPLValueDB()); }, 5000ms))
        << copy->live().currentSPLValueDB();
    ASSERT_TRUE(engine.status().lostInputsNotice());
    EXPECT_EQ(engine.status().lostInputsNotice()->detail.rfind("Lost the input \u201c", 0), 0u)
        << engine.status().lostInputsNotice()->detail;
    EXPECT_NE(engine.status().lostInputsNotice()->text.find("\u201c" + deviceName("tonvista_lost") + "\u201d"),
        std::string::npos)
        << engine.status().lostInputsNotice()->text;

    // The main input goes on measuring without a break: every tick a reading of the tone,
    // every bucket of its history a value. A reading may dip by a few tenths of a dB for a
    // moment on a loaded machine: PipeWire fills the few milliseconds a late test writer
    // leaves in the pipe source with silence. A break (a restarted stream, a detector
    // starting again) reads no value or rises from far below.
    const double recordedBefore = main->levelHistory().recordedSeconds(metric);
    const double durationBefore = main->levelHistory().duration();
    std::string offTicks;
    const auto unloaded = Clock::now();
    runUntil(
        [&] {
            const double reading = main->live().currentSPLValueDB();
            if (!(std::abs(reading - toneRMSDB) < 1.0))
                offTicks += " " + std::to_string(reading) + " dB at "
                    + std::to_string(
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - unloaded).count())
                    + " ms;";
            return false;
        },
        1000ms);
    EXPECT_TRUE(offTicks.empty()) << "readings off the tone's" << offTicks;
    const double grown = main->levelHistory().duration() - durationBefore;
    EXPECT_GT(grown, 0.5);
    EXPECT_NEAR(
        main->levelHistory().recordedSeconds(metric) - recordedBefore, grown, 2 * main->levelHistory().bucketSeconds());
    EXPECT_TRUE(std::isinf(copy->live().currentSPLValueDB()));
    engine.measurement().stop();
}

} // namespace
