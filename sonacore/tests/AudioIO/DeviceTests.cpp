// The device list, gain and volume, and their observation, against the private server.

#include "AudioTestSupport.h"

#include "sonacore/AudioIO/PulseInputEngine.h"

#include <algorithm>

using namespace audiotest;
using sonacore::AudioInputDevice;
using sonacore::PulseInputEngine;

namespace {

// 60 log10(v): the dB of a volume on the server's cubic scale.
double cubicDB(double scalar)
{
    return 60.0 * std::log10(scalar);
}

class Devices : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_AUDIO_SERVER();
        const auto pipe = deviceNamed(env("TONVISTA_TEST_PIPE_SOURCE"));
        const auto monitor = deviceNamed(env("TONVISTA_TEST_SINK") + ".monitor");
        ASSERT_TRUE(pipe && monitor);
        pipe_ = *pipe;
        monitor_ = *monitor;
    }
    void TearDown() override
    {
        pactl("set-source-volume " + pipe_.uid + " 100%");
        pactl("set-source-volume " + monitor_.uid + " 100%");
    }
    AudioInputDevice pipe_, monitor_;
};

} // namespace

TEST_F(Devices, ListsEverySourceWithItsChannelsAndTransport)
{
    const auto devices = PulseInputEngine::availableInputDevices();
    EXPECT_EQ(pipe_.channelCount, 1);
    EXPECT_EQ(monitor_.channelCount, 2);
    EXPECT_FALSE(pipe_.name.empty());
    EXPECT_NE(pipe_.id, monitor_.id);
    for (const AudioInputDevice& d : devices) {
        EXPECT_GE(d.channelCount, 1);
        EXPECT_EQ(PulseInputEngine::inputChannelCount(d.id), d.channelCount);
    }
    // Neither the pipe source nor a monitor is hardware.
    EXPECT_EQ(PulseInputEngine::transportType(pipe_.id), sonacore::AudioTransport::virtualDevice);
    EXPECT_EQ(PulseInputEngine::transportType(monitor_.id), sonacore::AudioTransport::virtualDevice);
    EXPECT_EQ(PulseInputEngine::defaultInputDeviceID(), pipe_.id);

    constexpr std::uint32_t unknown = 0x7fff0000;
    EXPECT_EQ(PulseInputEngine::inputChannelCount(unknown), 0);
    EXPECT_EQ(PulseInputEngine::transportType(unknown), std::nullopt);
    EXPECT_EQ(PulseInputEngine::inputVolumeScalar(unknown, 0), std::nullopt);
    EXPECT_EQ(PulseInputEngine::inputGainDB(unknown, 0), std::nullopt);
    EXPECT_FALSE(PulseInputEngine::setInputVolumeScalar(0.5f, unknown, {0}));
}

namespace {

// The uids of the listed devices marked as the default output's monitor, once `expected`
// or after 5 s (a new default or a new sink reaches the list after a moment on PipeWire).
std::vector<std::string> markedMonitors(const std::vector<std::string>& expected)
{
    std::vector<std::string> marked;
    for (int i = 0; i < 100; ++i) {
        marked.clear();
        for (const AudioInputDevice& d : PulseInputEngine::availableInputDevices())
            if (d.monitorsDefaultOutput)
                marked.push_back(d.uid);
        if (marked == expected)
            break;
        std::this_thread::sleep_for(50ms);
    }
    return marked;
}

} // namespace

// With two outputs, only the default one's monitor is marked (what System Output reads),
// and the mark follows the default output when the desktop changes it.
TEST_F(Devices, TheDefaultOutputsMonitorIsMarkedAndTheMarkFollowsTheDefault)
{
    const std::string sink = env("TONVISTA_TEST_SINK");
    ASSERT_TRUE(pactl("load-module module-null-sink sink_name=tv_second_out rate=48000 channels=2 format=float32le"
                      " sink_properties=device.description=Second_Output"));
    struct Restore {
        std::string sink;
        ~Restore()
        {
            pactl("set-default-sink " + sink);
            shell("pactl unload-module $(pactl list short modules | awk '/sink_name=tv_second_out/ {print $1}')");
        }
    } restore{sink};
    ASSERT_EQ(markedMonitors({sink + ".monitor"}), std::vector<std::string>{sink + ".monitor"});
    for (int i = 0; i < 100 && !deviceNamed("tv_second_out.monitor"); ++i)
        std::this_thread::sleep_for(50ms);
    const auto second = deviceNamed("tv_second_out.monitor");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->monitorsDefaultOutput);
    EXPECT_EQ(second->channelCount, 2);

    ASSERT_TRUE(pactl("set-default-sink tv_second_out"));
    EXPECT_EQ(markedMonitors({"tv_second_out.monitor"}), std::vector<std::string>{"tv_second_out.monitor"});
    ASSERT_TRUE(pactl("set-default-sink " + sink));
    EXPECT_EQ(markedMonitors({sink + ".monitor"}), std::vector<std::string>{sink + ".monitor"});
    // A source that monitors nothing is never marked.
    EXPECT_FALSE(deviceNamed(env("TONVISTA_TEST_PIPE_SOURCE"))->monitorsDefaultOutput);
}

TEST_F(Devices, VolumeAndGainPerChannelWithTheWholeVolumeAsFallback)
{
    // Channel 1 of the stereo monitor alone.
    ASSERT_TRUE(PulseInputEngine::setInputVolumeScalar(0.5f, monitor_.id, {1}));
    EXPECT_FLOAT_EQ(*PulseInputEngine::inputVolumeScalar(monitor_.id, 0), 1.0f);
    EXPECT_NEAR(*PulseInputEngine::inputVolumeScalar(monitor_.id, 1), 0.5f, 1e-4);
    const auto right = PulseInputEngine::inputGainDB(monitor_.id, 1);
    ASSERT_TRUE(right);
    EXPECT_NEAR(right->currentDB, cubicDB(0.5), 0.01);
    EXPECT_EQ(right->minDB, PulseInputEngine::gainRangeMinDB);
    EXPECT_EQ(right->maxDB, 0.0);
    EXPECT_FALSE(right->isShared);
    // A negative channel is channel 0; a channel the device lacks reads the whole volume.
    EXPECT_NEAR(PulseInputEngine::inputGainDB(monitor_.id, -3)->currentDB, 0.0, 1e-9);
    const auto beyond = PulseInputEngine::inputGainDB(monitor_.id, 7);
    ASSERT_TRUE(beyond);
    EXPECT_TRUE(beyond->isShared);
    EXPECT_NEAR(beyond->currentDB, 0.0, 1e-9); // the louder channel

    // Writing the whole volume keeps the balance between the channels.
    ASSERT_TRUE(PulseInputEngine::setInputGainDB(-12.0, monitor_.id, {9}));
    EXPECT_NEAR(PulseInputEngine::inputGainDB(monitor_.id, 0)->currentDB, -12.0, 0.01);
    EXPECT_NEAR(PulseInputEngine::inputGainDB(monitor_.id, 1)->currentDB, -12.0 + cubicDB(0.5), 0.02);

    // Both channels listed (duplicates and all) are written.
    ASSERT_TRUE(PulseInputEngine::setInputGainDB(-6.0, monitor_.id, {1, 1, 0}));
    EXPECT_NEAR(PulseInputEngine::inputGainDB(monitor_.id, 0)->currentDB, -6.0, 0.01);
    EXPECT_NEAR(PulseInputEngine::inputGainDB(monitor_.id, 1)->currentDB, -6.0, 0.01);
}

TEST_F(Devices, SettersClampToTheRangeAndRefuseNaN)
{
    struct Case {
        double setDB;
        double readDB;
    };
    // Above the normal level the server would add software gain; 0 % would read -inf.
    for (const Case c : {Case{20.0, 0.0}, Case{-500.0, -120.0}, Case{-30.0, -30.0}}) {
        ASSERT_TRUE(PulseInputEngine::setInputGainDB(c.setDB, pipe_.id, {0}));
        EXPECT_NEAR(PulseInputEngine::inputGainDB(pipe_.id, 0)->currentDB, c.readDB, 0.02) << c.setDB;
    }
    EXPECT_FALSE(PulseInputEngine::setInputGainDB(std::nan(""), pipe_.id, {0}));
    EXPECT_FALSE(PulseInputEngine::setInputVolumeScalar(std::nanf(""), pipe_.id, {0}));
    EXPECT_NEAR(PulseInputEngine::inputGainDB(pipe_.id, 0)->currentDB, -30.0, 0.02);

    ASSERT_TRUE(PulseInputEngine::setInputVolumeScalar(3.0f, pipe_.id, {0}));
    EXPECT_FLOAT_EQ(*PulseInputEngine::inputVolumeScalar(pipe_.id, 0), 1.0f);
    ASSERT_TRUE(PulseInputEngine::setInputVolumeScalar(-1.0f, pipe_.id, {0}));
    EXPECT_FLOAT_EQ(*PulseInputEngine::inputVolumeScalar(pipe_.id, 0), 0.0f);
    const auto silent = PulseInputEngine::inputGainDB(pipe_.id, 0);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->currentDB, PulseInputEngine::gainRangeMinDB); // finite
    // A volume above 100 % set elsewhere reads as such (it is software gain).
    ASSERT_TRUE(pactl("set-source-volume " + pipe_.uid + " 150%"));
    EXPECT_FLOAT_EQ(*PulseInputEngine::inputVolumeScalar(pipe_.id, 0), 1.0f);
    EXPECT_NEAR(PulseInputEngine::inputGainDB(pipe_.id, 0)->currentDB, cubicDB(1.5), 0.02);
}

TEST_F(Devices, ObservationCallsTheHandlerOnTheMainThreadAfterEachVolumeChange)
{
    TaskQueue mainThread;
    int calls = 0;
    auto observation = PulseInputEngine::observeInputVolume(
        monitor_.id, {1}, [&calls] { ++calls; }, mainThread.poster());
    ASSERT_TRUE(observation);
    EXPECT_EQ(observation->deviceID(), monitor_.id);
    EXPECT_EQ(observation->installed(), (std::vector<std::uint32_t>{0, 2}));

    // A change made elsewhere.
    ASSERT_TRUE(pactl("set-source-volume " + monitor_.uid + " 70%"));
    EXPECT_TRUE(mainThread.runUntil([&] { return calls >= 1; }));
    // Our own change.
    const int before = calls;
    ASSERT_TRUE(PulseInputEngine::setInputVolumeScalar(0.4f, monitor_.id, {1}));
    EXPECT_TRUE(mainThread.runUntil([&] { return calls > before; }));

    // After the observation is gone, nothing runs, not even what was already posted.
    ASSERT_TRUE(pactl("set-source-volume " + monitor_.uid + " 30%"));
    observation.reset();
    const int atEnd = calls;
    mainThread.runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(calls, atEnd);

    auto nothing = PulseInputEngine::observeInputVolume(
        0x7fff0000, {0}, [] {}, mainThread.poster());
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->installed().empty());
}

TEST_F(Devices, ObservationIgnoresChangesThatAreNotVolume)
{
    TaskQueue mainThread;
    int calls = 0;
    auto observation = PulseInputEngine::observeInputVolume(
        pipe_.id, {0}, [&calls] { ++calls; }, mainThread.poster());
    // Starting to record makes the source report a state change, not a volume change.
    {
        PipeFeeder feeder(0.1);
        PulseInputEngine engine;
        engine.selectDevice(pipe_);
        engine.start();
        mainThread.runFor(std::chrono::milliseconds(200));
        engine.stop();
    }
    mainThread.runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(calls, 0);
}
