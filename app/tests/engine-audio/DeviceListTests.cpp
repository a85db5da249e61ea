// The device list follows the sound server by itself: sources and outputs loaded and
// unloaded, another default output (System Output's mark), a server that restarts; and the
// input gain follows the device measured: after each way a channel comes to measure
// another device, a volume change of that device is compensated in its calibration and
// another device's changes nothing. Nothing here asks for "Refresh Devices".
// Run through tools/test.sh (PulseAudio and PipeWire).

#include "CaptureTestSupport.h"
#include "OwnPipeSources.h"
#include "PrivateServer.h"

#include "engine/ChannelRegistry.h"
#include "engine/EngineStatus.h"
#include "engine/Identifiers.h"
#include "engine/InputDevices.h"
#include "engine/live/MeterChannel.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace tonvista;
using namespace tonvista::capturetest;

namespace {

// The listed device `uid` of the engine's list as it stands (never read again here).
std::optional<sonacore::AudioInputDevice> listedNow(const MeterEngine& engine, const std::string& uid)
{
    const auto& devices = engine.gains().availableDevices();
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.uid == uid; });
    return found == devices.end() ? std::nullopt : std::optional(*found);
}

// Module arguments loaded and unloaded by the test, each listed under `uid`.
struct ListedModule {
    const char* name;
    std::function<std::string(const std::string& dir)> arguments;
    const char* uid;
};

const ListedModule listedModules[] = {
    {"PipeSource",
        [](const std::string& dir) {
            return "module-pipe-source source_name=tv_live_pipe file=" + dir
                + "/tv_live_pipe.fifo format=float32le rate=48000 channels=1";
        },
        "tv_live_pipe"},
    {"NullSinksMonitor",
        [](const std::string&) {
            return std::string("module-null-sink sink_name=tv_live_sink rate=48000 channels=2 format=float32le");
        },
        "tv_live_sink.monitor"},
};

// Modules of the test's own, unloaded at its end, and the test sink the default output again.
class DeviceList : public CaptureFixture {
protected:
    void TearDown() override
    {
        for (const auto& module : modules_)
            pactl("unload-module " + module);
        pactl("set-default-sink " + env("TONVISTA_TEST_SINK"));
        CaptureFixture::TearDown();
    }

    std::string load(const std::string& arguments)
    {
        const std::string out = capture("pactl load-module " + arguments + " 2>/dev/null");
        const std::string index = out.substr(0, out.find_first_of(" \r\n"));
        if (!index.empty())
            modules_.push_back(index);
        return index;
    }
    bool unload(const std::string& index)
    {
        std::erase(modules_, index);
        return pactl("unload-module " + index);
    }

    std::vector<std::string> modules_;
};

class DeviceListLive : public DeviceList, public ::testing::WithParamInterface<ListedModule> { };

// A module loaded reaches the list, with one announcement of the tracker, and its unloading
// takes it off again.
TEST_P(DeviceListLive, FollowsAModuleLoadedAndUnloaded)
{
    const ListedModule& c = GetParam();
    bool announced = false;
    QObject listening; // the connection ends with the test
    QObject::connect(&engine().gains(), &InputGainTracker::changed, &listening, [&announced] { announced = true; });
    const std::string module = load(c.arguments(dir_.path().toStdString()));
    ASSERT_FALSE(module.empty());
    ASSERT_TRUE(runUntil([&] { return listedNow(engine(), c.uid).has_value(); }, 5000ms)) << c.uid << " not listed";
    EXPECT_TRUE(announced);
    ASSERT_TRUE(unload(module));
    EXPECT_TRUE(runUntil([&] { return !listedNow(engine(), c.uid); }, 5000ms)) << c.uid << " still listed";
    EXPECT_FALSE(engine().status().errorMessage()) << *engine().status().errorMessage();
}

INSTANTIATE_TEST_SUITE_P(Modules, DeviceListLive, ::testing::ValuesIn(listedModules),
    [](const ::testing::TestParamInfo<ListedModule>& info) { return std::string(info.param.name); });

// Another default output moves System Output's mark to its monitor, and back.
TEST_F(DeviceList, SystemOutputsMarkFollowsTheDefaultOutput)
{
    const std::string testMonitor = env("TONVISTA_TEST_SINK") + ".monitor";
    ASSERT_FALSE(load(listedModules[1].arguments({})).empty());
    ASSERT_TRUE(runUntil([&] { return listedNow(engine(), "tv_live_sink.monitor").has_value(); }, 5000ms));
    const auto marked = [&](const std::string& uid) {
        const auto device = listedNow(engine(), uid);
        return device && device->monitorsDefaultOutput;
    };
    EXPECT_TRUE(marked(testMonitor));
    ASSERT_TRUE(pactl("set-default-sink tv_live_sink"));
    EXPECT_TRUE(runUntil([&] { return marked("tv_live_sink.monitor") && !marked(testMonitor); }, 5000ms));
    ASSERT_TRUE(pactl("set-default-sink " + env("TONVISTA_TEST_SINK")));
    EXPECT_TRUE(runUntil([&] { return marked(testMonitor) && !marked("tv_live_sink.monitor"); }, 5000ms));
}

// A server killed and started again on the same socket: the list is the new server's (a
// source loaded there is listed), and the main input's volume is followed there.
TEST(DeviceListServerRestart, TheNewServersDevicesAreListedAndFollowed)
{
    if (!haveServer())
        GTEST_SKIP() << "no private sound server (run through tools/test.sh)";
    application();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PrivateServer server(dir.filePath("server"));
    ASSERT_TRUE(server.ok());
    const std::string pipe = env("TONVISTA_TEST_PIPE_SOURCE");
    auto engine = std::make_unique<MeterEngine>(
        std::make_unique<Persistence>(dir.filePath("store.conf")), std::make_unique<PulseDeviceProvider>());
    engine->settings().selectedDeviceUID.set(pipe);
    ASSERT_TRUE(listedNow(*engine, pipe));
    ASSERT_TRUE(engine->gains().currentInputGain());

    server.kill();
    server.restart();
    ASSERT_TRUE(server.ok());
    const std::string index = capture("pactl load-module module-null-sink sink_name=tv_after_restart 2>/dev/null");
    ASSERT_FALSE(index.empty());
    EXPECT_TRUE(runUntil([&] { return listedNow(*engine, "tv_after_restart.monitor").has_value(); }, 10000ms))
        << "the new server's devices are not listed";
    // The main input's volume listener is on the new server.
    ASSERT_TRUE(pactl("set-source-volume " + pipe + " 50%"));
    EXPECT_TRUE(runUntil(
        [&] {
            const auto& gain = engine->gains().currentInputGain();
            return gain && std::abs(gain->currentDB - 60.0 * std::log10(0.5)) < 0.01;
        },
        5000ms))
        << "the volume change on the new server was not followed";
    engine.reset();
    QCoreApplication::processEvents();
}

// ---- The input gain follows the device measured

// 50 % on the server's cubic volume scale.
const double halfVolumeGainDB = 60.0 * std::log10(0.5);
// The calibration: dB SPL = dBFS + 100 at the gain of calibration (0 dB).
constexpr double calibrationOffsetDB = 100.0;
const double calibratedToneSPL = toneRMSDB + calibrationOffsetDB;

// How the main input comes to measure the device `second` (the first being the default
// at the start).
enum class GainMove { restartOntoNewDefault, lostInputReturns, pickedInSettings, standInStart };

struct GainMoveCase {
    const char* name;
    GainMove move;
};

const GainMoveCase gainMoveCases[] = {
    {"RestartOntoANewDefault", GainMove::restartOntoNewDefault},
    {"ALostInputsReturn", GainMove::lostInputReturns},
    {"ADevicePickedInSettings", GainMove::pickedInSettings},
    {"AStandInStart", GainMove::standInStart},
};

// Two pipe sources of the test's own, each playing the same tone: "tonvista_first" (the
// default at the start) and "tonvista_second".
class GainFollowsTheMeasuredDevice : public OwnSourcesTest<::testing::TestWithParam<GainMoveCase>> {
protected:
    static constexpr const char* first = "tonvista_first";
    static constexpr const char* second = "tonvista_second";

    void SetUp() override
    {
        if (!haveServer())
            GTEST_SKIP() << "no private sound server (run through tools/test.sh)";
        application();
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(loadSource(first));
        ASSERT_TRUE(loadSource(second));
        ASSERT_TRUE(sources_.makeDefault(first));
        makeEngine();
        engine_->settings().mainInputIsDigital.set(false);
        engine_->settings().mainDisplay.edit(
            [](ChannelDisplaySettings& d) { d.splWeighting = sonacore::Weighting::z; });
        // A reference calibration made on "Default Input" at full volume.
        auto profile = engine_->settings().calibration();
        profile.reference.emplace(
            calibrationOffsetDB, std::nullopt, std::nullopt, std::chrono::system_clock::now(), 0.0);
        engine_->settings().calibration.set(profile);
    }

    // Loads the source `name` and plays the tone into it.
    bool loadSource(const std::string& name) { return sources_.load(name) && play(name, toneHz, toneAmplitude); }

    double reading() const
    {
        const auto processor = engine_->holders().mainChannel()->processor();
        return processor ? processor->value(zFast) : -std::numeric_limits<double>::infinity();
    }
    std::optional<double> gainDB() const
    {
        const auto& gain = engine_->channels().mainChannelInfo().calibration.inputGain;
        return gain ? std::optional(gain->currentDB) : std::nullopt;
    }
    // The measured device, as the engine names it for the main input.
    std::string measuredUID() const
    {
        const auto device = engine_->inputDevices().measured(UUID::main);
        return device ? device->uid : std::string();
    }
};

TEST_P(GainFollowsTheMeasuredDevice, ItsVolumeIsCompensatedAndAnotherDevicesIsNot)
{
    const GainMove move = GetParam().move;
    if (move == GainMove::standInStart) {
        engine_->settings().selectedDeviceUID.set(std::string("tonvista_unplugged"));
        // The stand-in reads in dB SPL only with a calibration of its own.
        auto profile = engine_->settings().calibration();
        profile.reference.emplace(calibrationOffsetDB, first, first, std::chrono::system_clock::now(), 0.0);
        engine_->settings().calibration.set(profile);
    }
    ASSERT_TRUE(startAndWait()) << engine_->status().errorMessage().value_or("");
    ASSERT_TRUE(runUntilNear({[&] { return reading(); }}, calibratedToneSPL, 0.3, 10000ms)) << reading();

    // The measured device: the second one after each move, the first one for a stand-in.
    std::string measured = second;
    std::string other = first;
    switch (move) {
    case GainMove::restartOntoNewDefault:
        ASSERT_TRUE(sources_.makeDefault(second));
        engine_->measurement().restart();
        break;
    case GainMove::pickedInSettings:
        engine_->settings().selectedDeviceUID.set(std::string(second));
        engine_->settings().mainInputIsDigital.set(false); // a pipe source is guessed to be a digital feed
        engine_->measurement().restart();
        break;
    case GainMove::lostInputReturns:
        // The first one goes while the second is made the default, and comes back.
        measured = first;
        other = second;
        ASSERT_TRUE(unloadSource(first));
        ASSERT_TRUE(sources_.makeDefault(second));
        ASSERT_TRUE(runUntil([&] { return engine_->holders().mainChannel()->sourceLost(); }, 5000ms));
        ASSERT_TRUE(loadSource(first));
        ASSERT_TRUE(runUntil([&] { return !engine_->holders().mainChannel()->sourceLost(); }, 15000ms));
        break;
    case GainMove::standInStart:
        measured = first;
        other = second;
        break;
    }
    ASSERT_TRUE(runUntil([&] { return measuredUID() == measured && !engine_->measurement().isStarting(); }, 10000ms))
        << measuredUID();
    if (measured != first) {
        // A calibration belongs to the device it was made on: the device measured now is
        // calibrated in its turn, at full volume.
        auto profile = engine_->settings().calibration();
        profile.reference.emplace(calibrationOffsetDB, measured, measured, std::chrono::system_clock::now(), 0.0);
        engine_->settings().calibration.set(profile);
    }
    ASSERT_TRUE(runUntilNear({[&] { return reading(); }}, calibratedToneSPL, 0.3, 10000ms)) << reading();
    ASSERT_TRUE(runUntil([&] { return gainDB() && std::abs(*gainDB()) < 0.01; }, 5000ms));

    // The measured device at half volume: 18 dB less signal, compensated.
    ASSERT_TRUE(pactl("set-source-volume " + measured + " 50%"));
    EXPECT_TRUE(runUntil([&] { return gainDB() && std::abs(*gainDB() - halfVolumeGainDB) < 0.01; }, 5000ms))
        << "the gain stayed at " << gainDB().value_or(NAN);
    EXPECT_TRUE(runUntilNear({[&] { return reading(); }}, calibratedToneSPL, 0.3, 10000ms)) << reading();

    // The other device at half volume: nothing changes.
    ASSERT_TRUE(pactl("set-source-volume " + other + " 50%"));
    runFor(1500ms);
    EXPECT_NEAR(gainDB().value_or(NAN), halfVolumeGainDB, 0.01);
    EXPECT_TRUE(runUntilNear({[&] { return reading(); }}, calibratedToneSPL, 0.3, 10000ms)) << reading();
    engine_->measurement().stop();
}

INSTANTIATE_TEST_SUITE_P(Moves, GainFollowsTheMeasuredDevice, ::testing::ValuesIn(gainMoveCases),
    [](const ::testing::TestParamInfo<GainMoveCase>& info) { return std::string(info.param.name); });

} // namespace
