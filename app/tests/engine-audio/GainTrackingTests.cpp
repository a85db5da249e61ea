// Input gain tracking against a private sound server (tools/audio-server.sh): a volume
// change made by another program reaches the engine through the server's notifications
// and is compensated in the calibration offset. Run through tools/test.sh.

#include "CaptureTestSupport.h"
#include "engine/MeasurementProbe.h"
#include "engine/MeterEngine.h"
#include "engine/devices/PulseDeviceProvider.h"
#include "engine/settings/PersistenceCoding.h"

#include "sonacore/AudioIO/PulseInputEngine.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace tonvista;

namespace {

using capturetest::application;
using capturetest::env;
using capturetest::pactl;

// Runs the event loop until `done` holds or five seconds pass (the server's notification
// and the engine's re-read both arrive through the event queue).
template <class Predicate>
bool waitFor(Predicate done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// 50 % on the server's cubic volume scale.
const double halfVolumeDB = 60.0 * std::log10(0.5);

class GainTrackingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (env("TONVISTA_AUDIO_SERVER_KIND").empty() || env("PULSE_SERVER").empty())
            GTEST_SKIP() << "no private sound server (run through tools/test.sh)";
        application();
        pipe_ = env("TONVISTA_TEST_PIPE_SOURCE");
        ASSERT_FALSE(pipe_.empty());
        ASSERT_TRUE(pactl("set-source-volume " + pipe_ + " 100%"));
        ASSERT_TRUE(dir_.isValid());
        engine_ = std::make_unique<MeterEngine>(
            std::make_unique<Persistence>(dir_.filePath("store.conf")), std::make_unique<PulseDeviceProvider>());
    }

    void TearDown() override
    {
        engine_.reset();
        if (!pipe_.empty())
            pactl("set-source-volume " + pipe_ + " 100%");
    }

    std::string pipe_;
    QTemporaryDir dir_;
    std::unique_ptr<MeterEngine> engine_;
};

TEST_F(GainTrackingTest, OutsideVolumeChangeIsCompensatedInTheMainCalibration)
{
    MeterEngine& engine = *engine_;
    ASSERT_FALSE(engine.gains().availableDevices().empty());
    engine.settings().selectedDeviceUID.set(pipe_);
    engine.settings().mainInputIsDigital.set(false); // a pipe source is guessed to be a digital feed
    ASSERT_TRUE(engine.gains().currentInputGain().has_value()) << "the pipe source reports decibel volume";
    EXPECT_NEAR(engine.gains().currentInputGain()->currentDB, 0.0, 0.01);
    EXPECT_NEAR(engine.gains().currentInputVolumeScalar().value_or(-1.0f), 1.0f, 1e-3f);

    // Calibrated at full gain: 94 dB SPL read -6 dBFS.
    auto profile = engine.settings().calibration();
    profile.reference.emplace(100.0, pipe_, std::nullopt, std::chrono::system_clock::now(), 0.0);
    engine.settings().calibration.set(profile);
    EXPECT_NEAR(engine.settings().calibration().broadbandOffsetDB(), 100.0, 0.01);
    const int generation = MeasurementProbe::calibrationGeneration(engine.measurement());

    // Another program halves the volume: the signal is 18.06 dB quieter, so the offset grows by
    // as much and a calibrated reading stays where it was.
    ASSERT_TRUE(pactl("set-source-volume " + pipe_ + " 50%"));
    ASSERT_TRUE(waitFor([&] {
        return engine.gains().currentInputGain()
            && std::abs(engine.gains().currentInputGain()->currentDB - halfVolumeDB) < 0.01;
    })) << "no volume notification reached the engine";
    ASSERT_TRUE(engine.channels().mainChannelInfo().calibration.inputGain.has_value());
    EXPECT_NEAR(engine.channels().mainChannelInfo().calibration.inputGain->currentDB, halfVolumeDB, 0.01);
    EXPECT_FALSE(engine.settings().calibration().inputGain.has_value());
    EXPECT_NEAR(engine.channels().mainChannelInfo().calibration.broadbandOffsetDB(), 100.0 - halfVolumeDB, 0.01);
    EXPECT_NEAR(engine.gains().currentInputVolumeScalar().value_or(-1.0f), 0.5f, 1e-3f);
    EXPECT_GT(MeasurementProbe::calibrationGeneration(engine.measurement()), generation);

    // The stored profile holds no gain: a relaunch reads the gain from the device again.
    Persistence stored(dir_.filePath("store.conf"));
    const auto reloaded = stored.load<sonacore::CalibrationProfile>(Persistence::Key::calibration);
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_FALSE(reloaded->inputGain.has_value());
    ASSERT_TRUE(reloaded->reference.has_value());
    EXPECT_EQ(reloaded->reference->offsetDB, 100.0);
    EXPECT_EQ(reloaded->reference->inputGainDB, 0.0);
}

TEST_F(GainTrackingTest, ExtraChannelGainFollowsOutsideChanges)
{
    MeterEngine& engine = *engine_;
    ChannelConfig channel;
    channel.id = QUuid::createUuid();
    channel.deviceUID = pipe_;
    channel.isDigital = false;
    engine.settings().extraChannels.set({channel});
    const std::string key = InputGainTracker::gainKey(pipe_, 0);
    ASSERT_TRUE(engine.gains().deviceGains().contains(key));
    EXPECT_NEAR(engine.gains().deviceGains().at(key).currentDB, 0.0, 0.01);

    ASSERT_TRUE(pactl("set-source-volume " + pipe_ + " 50%"));
    ASSERT_TRUE(waitFor([&] {
        const auto it = engine.gains().deviceGains().find(key);
        return it != engine.gains().deviceGains().end() && std::abs(it->second.currentDB - halfVolumeDB) < 0.01;
    })) << "no volume notification reached the extra channel";
    EXPECT_NEAR(engine.channels().channelInfo(channel.id)->calibration.inputGain->currentDB, halfVolumeDB, 0.01);

    // A gain written through the engine reaches the server and comes back.
    engine.gains().setInputGain(-6.0, engine.settings().extraChannels().front());
    EXPECT_EQ(engine.status().errorMessage(), std::nullopt);
    EXPECT_NEAR(engine.gains().deviceGains().at(key).currentDB, -6.0, 0.05);
}

} // namespace
