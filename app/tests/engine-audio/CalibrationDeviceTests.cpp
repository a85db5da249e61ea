// A calibration belongs to the device it was made on: a reference calibration made on
// "Default Input" records the device measured then, and after the desktop's default moved to
// another source and "Restart Now", that source reads dBFS with a word, never the first
// device's dB SPL; back on the first device, dB SPL again.
// Run through tools/test.sh (PulseAudio and PipeWire).

#include "CaptureTestSupport.h"
#include "OwnPipeSources.h"

#include "engine/ChannelView.h"
#include "engine/EngineStatus.h"
#include "engine/live/MeterChannel.h"

#include <QTemporaryDir>

#include <map>
#include <string>

using namespace tonvista;
using namespace tonvista::capturetest;
using sonacore::Weighting;

namespace {

// Two pipe sources of the test's own, each with its own tone: the microphone calibrated on
// (the default at the start) and a second one 20 dB quieter.
class CalibrationOnADevice : public OwnSourcesTest<> {
protected:
    static constexpr const char* mic = "tonvista_cal_mic";
    static constexpr const char* cam = "tonvista_cal_cam";
    static constexpr double micAmplitude = toneAmplitude;
    static constexpr double camAmplitude = toneAmplitude / 10.0;

    void SetUp() override
    {
        if (!haveServer())
            GTEST_SKIP() << "no private sound server (run through tools/test.sh)";
        application();
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(sources_.load(mic) && sources_.load(cam)) << "could not load a pipe source";
        ASSERT_TRUE(sources_.makeDefault(mic));
        makeEngine();
        engine_->settings().mainInputIsDigital.set(false);
        engine_->settings().mainDisplay.edit([](ChannelDisplaySettings& d) { d.splWeighting = Weighting::z; });
        engine_->gains().refreshDevices();
        ASSERT_TRUE(play(mic, toneHz, micAmplitude) && play(cam, toneHz, camAmplitude));
    }

    std::string nameOf(const std::string& uid) const { return listedDeviceName(*engine_, uid); }
    // Until the main input's processor (another than `other`) reads `level` (Z Fast, in the
    // calibration in effect) and has measured a second of it; that processor, or none.
    std::shared_ptr<ChannelProcessor> reading(double level, const std::shared_ptr<ChannelProcessor>& other = nullptr)
    {
        const MeterChannel& main = *engine_->holders().mainChannel();
        std::shared_ptr<ChannelProcessor> processor;
        if (!runUntil(
                [&] {
                    processor = main.processor();
                    return processor && processor != other && std::abs(processor->value(zFast) - level) < 0.5;
                },
                30000ms))
            return nullptr;
        runWhileItMeasures(*processor, 1.0);
        return processor;
    }
    // The default moved to `name` as a desktop does, and "Restart Now".
    bool moveTheDefaultAndRestart(const std::string& name)
    {
        if (!sources_.makeDefault(name))
            return false;
        runUntil([&] { return engine_->gains().defaultDevice() && engine_->gains().defaultDevice()->uid == name; });
        engine_->measurement().restart();
        return runUntil([this] { return !engine_->measurement().isStarting(); }, 10000ms)
            && engine_->measurement().isRunning();
    }
};

TEST_F(CalibrationOnADevice, AnotherDeviceMeasuredReadsDBFSAndSaysWhoseCalibrationItIs)
{
    const double micDBFS = 20.0 * std::log10(micAmplitude / std::numbers::sqrt2);
    const double camDBFS = 20.0 * std::log10(camAmplitude / std::numbers::sqrt2);
    engine_->measurement().start();
    ASSERT_TRUE(runUntil([this] { return !engine_->measurement().isStarting(); }, 10000ms));
    auto first = reading(micDBFS);
    ASSERT_TRUE(first) << "the microphone's tone";

    engine_->calibrateReference(94.0, UUID::main);
    ASSERT_EQ(engine_->status().errorMessage(), std::nullopt);
    const auto& reference = engine_->settings().calibration().reference;
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->referenceDeviceUID, mic) << "Default Input's device then";
    EXPECT_EQ(reference->referenceDeviceName, nameOf(mic));
    ASSERT_TRUE(reading(94.0));
    EXPECT_EQ(engine_->channelView(UUID::main).levelUnitLabel(), "dB");

    // The default moves to the other source: it reads its own dBFS (-43), not the
    // microphone's calibration (74 dB SPL), and the notice names both devices.
    ASSERT_TRUE(moveTheDefaultAndRestart(cam));
    auto second = reading(camDBFS, first);
    ASSERT_TRUE(second) << "the other source read in dBFS";
    EXPECT_NEAR(second->value(zFast), camDBFS, 0.3);
    const ChannelInfo& info = engine_->channels().mainChannelInfo();
    EXPECT_EQ(info.calibrationSetAside, (CalibrationSetAside{nameOf(mic), nameOf(cam)}));
    EXPECT_EQ(engine_->channelView(UUID::main).levelUnitLabel(), "dBFS");
    EXPECT_EQ(engine_->status().calibrationDeviceNotice(),
        "Main Input: calibrated for \u201c" + nameOf(mic) + "\u201d; measuring \u201c" + nameOf(cam)
            + "\u201d, read in dBFS.");
    const auto& calibrations = engine_->holders().mainChannel()->levelHistoryCalibrations();
    ASSERT_FALSE(calibrations.empty());
    EXPECT_FALSE(calibrations.back().calibration.reference) << "recorded without the calibration";
    EXPECT_TRUE(engine_->settings().calibration().reference) << "kept for its device";

    // Back on the microphone: dB SPL again, no word.
    ASSERT_TRUE(moveTheDefaultAndRestart(mic));
    ASSERT_TRUE(reading(94.0, second)) << "calibrated again";
    EXPECT_FALSE(engine_->channels().mainChannelInfo().calibrationSetAside);
    EXPECT_EQ(engine_->status().calibrationDeviceNotice(), std::nullopt);
    engine_->measurement().stop();
}

} // namespace
