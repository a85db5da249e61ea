// A capture source lost while measuring: the server killed, or a device's module unloaded.
// Its channels must read "no value" at once and leave a gap in their level history rather
// than repeat the last reading; the other sources measure on, a run without any source left
// ends, and Start reopens.
// Run through tools/test.sh (PulseAudio and PipeWire, and under ThreadSanitizer).

#include "CaptureTestSupport.h"

#include "engine/ChannelHoldersProbe.h"
#include "engine/live/MeterChannel.h"
#include "engine/settings/ChannelConfig.h"

#include <QTemporaryDir>

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace tonvista;
using namespace tonvista::capturetest;
using sonacore::SPLMetric;
using sonacore::TimeWeighting;
using sonacore::Weighting;

namespace {

// A second private server of the kind the tests run on, made the process's server while it
// lives; the shared one is restored afterwards.
class PrivateServer {
public:
    explicit PrivateServer(const QString& dir) : dir_(dir.toStdString()), pidFile_(dir_ + ".pids")
    {
        const std::string exports = capture("bash '" + env("TONVISTA_AUDIO_SERVER_SCRIPT") + "' start '"
            + env("TONVISTA_AUDIO_SERVER_KIND") + "' '" + dir_ + "' '" + pidFile_ + "' 2>/dev/null");
        // Lines of the form: export NAME=value
        std::istringstream lines(exports);
        std::string line;
        while (std::getline(lines, line)) {
            const auto eq = line.find('=');
            if (line.rfind("export ", 0) != 0 || eq == std::string::npos)
                continue;
            std::string value = line.substr(eq + 1);
            if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"'))
                value = value.substr(1, value.size() - 2);
            values_[line.substr(7, eq - 7)] = value;
        }
        for (const char* name : {"PULSE_SERVER", "TONVISTA_TEST_PIPE_FIFO"}) {
            saved_[name] = env(name);
            if (values_.count(name))
                ::setenv(name, values_[name].c_str(), 1);
        }
    }
    ~PrivateServer()
    {
        stop();
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    bool ok() const { return values_.count("PULSE_SERVER") && values_.count("TONVISTA_TEST_PIPE_FIFO"); }

    // Kills every process of the server at once, as a crash would.
    void kill()
    {
        std::ifstream pids(pidFile_);
        std::string word, name;
        long pid = 0;
        while (pids >> word) {
            if (word == "pid" && pids >> pid >> name)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            else if (word == "dir")
                pids >> name;
        }
    }
    void stop()
    {
        if (stopped_)
            return;
        stopped_ = true;
        capture("bash '" + env("TONVISTA_AUDIO_SERVER_SCRIPT") + "' stop '" + pidFile_ + "' 2>/dev/null");
    }

private:
    std::string dir_;
    std::string pidFile_;
    std::map<std::string, std::string> values_;
    std::map<std::string, std::string> saved_;
    bool stopped_ = false;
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
    void TearDown() override
    {
        engine_.reset();
        QCoreApplication::processEvents();
    }

    MeterEngine& makeEngine()
    {
        engine_ = std::make_unique<MeterEngine>(
            std::make_unique<Persistence>(dir_.filePath(QStringLiteral("store-%1.conf").arg(++stores_))),
            std::make_unique<PulseDeviceProvider>());
        engine_->settings().mainInputIsDigital.set(true);
        return *engine_;
    }

    bool startAndWait()
    {
        engine_->measurement().start();
        runUntil([this] { return !engine_->measurement().isStarting(); }, 10000ms);
        return engine_->measurement().isRunning();
    }

    std::string deviceName(const std::string& uid) const
    {
        for (const auto& device : engine_->gains().availableDevices()) {
            if (device.uid == uid)
                return device.name;
        }
        return {};
    }

    // Runs until `live` shows the tone's level (the Fast detector settled from silence).
    static bool readsTheTone(const LiveMeterData& live)
    {
        return runUntil([&] { return std::abs(live.currentSPLValueDB() - toneRMSDB) < 0.1; }, 10000ms);
    }

    void killServerWhileMeasuring(bool systemOutput);

    QTemporaryDir dir_;
    int stores_ = 0;
    std::unique_ptr<MeterEngine> engine_;
};

// The tone that the main input reads: the pipe source, or what the default sink plays.
class Tone {
public:
    explicit Tone(bool systemOutput)
    {
        if (systemOutput)
            sink_ = std::make_unique<SinkWriter>(sine(toneHz, toneAmplitude), sine(toneHz, toneAmplitude));
        else
            pipe_ = std::make_unique<PipeWriter>(sine(toneHz, toneAmplitude));
    }
    bool ok() const { return sink_ ? sink_->ok() : pipe_->ok(); }

private:
    std::unique_ptr<PipeWriter> pipe_;
    std::unique_ptr<SinkWriter> sink_;
};

// Kills the server under a measuring main input, then checks the silence, the end of the
// run, the message and the kept history; then a new server, and Start measures again.
void SourceLoss::killServerWhileMeasuring(bool systemOutput)
{
    PrivateServer first(dir_.filePath("first"));
    ASSERT_TRUE(first.ok());
    MeterEngine& engine = makeEngine();
    engine.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.splWeighting = Weighting::z; });
    const std::string device = systemOutput ? std::string(systemOutputUID) : env("TONVISTA_TEST_PIPE_SOURCE");
    engine.settings().selectedDeviceUID.set(device);
    const std::string expected = systemOutput ? std::string("Lost System Output: ")
                                              : "Lost the input \u201c" + deviceName(device) + "\u201d: ";
    ASSERT_NE(expected, "Lost the input \u201c\u201d: ");
    {
        Tone tone(systemOutput);
        ASSERT_TRUE(tone.ok());
        ASSERT_TRUE(startAndWait()) << engine.status().errorMessage().value_or("");
        const auto channel = engine.holders().mainChannel();
        const LiveMeterData& live = channel->live();
        ASSERT_TRUE(readsTheTone(live)) << live.currentSPLValueDB();
        runFor(1500ms); // past the second the history waits for the Fast detector to settle
        const int metric = *channel->levelHistory().index(zFast);

        first.kill();
        const auto killed = Clock::now();
        ASSERT_TRUE(
            runUntil([&] { return std::isinf(live.currentSPLValueDB()) && live.currentSPLValueDB() < 0; }, 5000ms))
            << "still reads " << live.currentSPLValueDB();
        const auto silencedAfter = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed);
        std::printf("no value %lld ms after the server was killed: %s\n", static_cast<long long>(silencedAfter.count()),
            engine.status().errorMessage().value_or("").c_str());
        // Within 100 ms on a quiet machine; a loaded one under a sanitizer gets more room.
        EXPECT_LT(silencedAfter, 1000ms);
        // The run lost its only source: it ends as Stop ends it, and the alert says why.
        EXPECT_FALSE(engine.measurement().isRunning());
        ASSERT_TRUE(engine.status().errorMessage());
        EXPECT_EQ(engine.status().errorMessage()->rfind(expected, 0), 0u) << *engine.status().errorMessage();
        EXPECT_GT(engine.status().errorMessage()->size(), expected.size() + 1) << "no reason given";
        EXPECT_NE(engine.status().errorMessage()->find("Measuring stopped"), std::string::npos)
            << *engine.status().errorMessage();
        EXPECT_EQ(engine.status().errorMessage()->back(), '.') << *engine.status().errorMessage();
        EXPECT_TRUE(live.lineSpectrumDB().empty());
        EXPECT_FALSE(live.currentRingAlert());
        EXPECT_EQ(live.inputPeakDBFS(), LiveMeterData::inputMeterFloorDBFS);

        // The history stays for review and export, and records nothing more: no repeated
        // values after the loss.
        const sonacore::SPLHistoryRecorder& history = channel->levelHistory();
        const double recordedAtLoss = history.recordedSeconds(metric);
        const double durationAtLoss = history.duration();
        EXPECT_FALSE(history.isEmpty());
        EXPECT_TRUE(history.sessionStartDate());
        EXPECT_GT(recordedAtLoss, 0.5);
        runFor(1000ms);
        EXPECT_TRUE(std::isinf(live.currentSPLValueDB()));
        EXPECT_EQ(history.duration(), durationAtLoss);
        EXPECT_EQ(history.recordedSeconds(metric), recordedAtLoss);
    }
    first.stop();

    // A new server: Stop then Start reopens the input and the tone reads again.
    PrivateServer second(dir_.filePath("second"));
    ASSERT_TRUE(second.ok());
    engine.gains().refreshDevices();
    Tone tone(systemOutput);
    ASSERT_TRUE(tone.ok());
    ASSERT_TRUE(startAndWait()) << engine.status().errorMessage().value_or("");
    EXPECT_TRUE(readsTheTone(engine.holders().mainChannel()->live()))
        << engine.holders().mainChannel()->live().currentSPLValueDB();
    engine.measurement().stop();
}

TEST_F(SourceLoss, KilledServerSilencesAnInputEndsTheRunAndStartMeasuresAgain)
{
    killServerWhileMeasuring(false);
}

TEST_F(SourceLoss, KilledServerSilencesSystemOutputEndsTheRunAndStartMeasuresAgain)
{
    killServerWhileMeasuring(true);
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
    ASSERT_TRUE(engine.status().errorMessage());
    EXPECT_EQ(engine.status().errorMessage()->rfind("Lost the input \u201c", 0), 0u) << *engine.status().errorMessage();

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
