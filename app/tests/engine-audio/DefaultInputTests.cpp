// "Default Input" measures the device that was the server's default when its capture opened.
// Its source removed while another one plays and is made the default, as a desktop does when
// a USB microphone is unplugged, is a lost input: nothing of the other source is measured,
// the time away is a gap, and the same device is measured again when it is back. A default
// changed on purpose while measuring is told and measured from the next restart, with an
// input mark; a chosen device that is missing at a start is stood in for by the default
// input, which the window tells and the records name.
// Run through tools/test.sh (PulseAudio and PipeWire).

#include "CaptureTestSupport.h"
#include "OwnPipeSources.h"

#include "engine/ChannelHoldersProbe.h"
#include "engine/EngineStatus.h"
#include "engine/live/MeterChannel.h"
#include "engine/settings/ChannelConfig.h"

#include "sonacore/Metrics/LoudnessReadings.h"

#include <QTemporaryDir>

#include <map>
#include <string>
#include <utility>

using namespace tonvista;
using namespace tonvista::capturetest;
using sonacore::LoudnessMetric;
using sonacore::SPLMetric;
using sonacore::Weighting;

namespace {

// The measured device's tone, and the other source's: 20 dB louder, at another frequency.
constexpr double deviceAmplitude = toneAmplitude;
constexpr double intruderAmplitude = toneAmplitude * 10.0;
constexpr double intruderHz = 3000.0;
// How long the measured device stays away.
constexpr double defaultAwaySeconds = 3.0;

double rmsDBOf(double amplitude)
{
    return 20.0 * std::log10(amplitude / std::numbers::sqrt2);
}

// Two pipe sources of the test's own, "tonvista_usb" (the default when the measurement
// starts) and "tonvista_builtin", each fed by its own writer; the server's default source is
// given back at the end.
class DefaultInput : public OwnSourcesTest<> {
protected:
    static constexpr const char* usb = "tonvista_usb";
    static constexpr const char* builtin = "tonvista_builtin";

    void SetUp() override
    {
        if (!haveServer())
            GTEST_SKIP() << "no private sound server (run through tools/test.sh)";
        application();
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(sources_.load(usb)) << "could not load a pipe source";
        ASSERT_TRUE(sources_.load(builtin)) << "could not load a pipe source";
        ASSERT_TRUE(sources_.makeDefault(usb));
        makeEngine();
        engine_->settings().mainInputIsDigital.set(true);
        engine_->settings().leqWeighting.set(Weighting::z);
        engine_->settings().mainDisplay.edit([](ChannelDisplaySettings& d) { d.splWeighting = Weighting::z; });
        engine_->gains().refreshDevices();
    }

    // The name of `uid` in the device list, read again.
    std::string deviceName(const std::string& uid)
    {
        engine_->gains().refreshDevices();
        return listedDeviceName(*engine_, uid);
    }

    // Runs until the channel's processor (another than `other`) reads a tone of `amplitude`
    // (Z Fast) and has measured `seconds` of it; that processor, or none.
    static std::shared_ptr<ChannelProcessor> measureTone(
        const MeterChannel& channel, const std::shared_ptr<ChannelProcessor>& other, double amplitude, double seconds)
    {
        std::shared_ptr<ChannelProcessor> processor;
        if (!runUntil(
                [&] {
                    processor = channel.processor();
                    return processor && processor != other
                        && std::abs(processor->value(zFast) - rmsDBOf(amplitude)) < 0.5;
                },
                30000ms))
            return nullptr;
        runWhileItMeasures(*processor, seconds);
        return processor;
    }

    static double truePeakMax(const ChannelProcessor& processor)
    {
        return processor.value(SPLMetric::loudness(LoudnessMetric::truePeakMax));
    }
    // What the true peak of the measured tone (deviceAmplitude) may read over a session: the
    // tone's own true peak, within the detector's 0.2 dB, so that a seam (a loss, a return, a
    // restart) raises none; or the true peak of what the measured devices delivered to a
    // recording beside the measurement (record()), where an edge in that audio reads more (a
    // stretch of zeros a server fills in on a loaded machine, the tone's return after it;
    // truePeakLimit). The other source's 0 dBTP is never let through.
    double truePeakBound() const
    {
        double delivered = -std::numeric_limits<double>::infinity();
        for (const auto& recording : recordings_)
            delivered = std::max(delivered, recording->truePeakDBTP());
        return truePeakLimit(20.0 * std::log10(deviceAmplitude), delivered);
    }
    // Records what the source `name` delivers from now until it goes or the test ends; with
    // `waitForAudio`, once it delivers.
    bool record(const std::string& name, bool waitForAudio = true)
    {
        recordings_.push_back(std::make_unique<DeliveredAudio>(name, sampleRate, 1));
        return recordings_.back()->ok() && (!waitForAudio || recordings_.back()->waitForAudio());
    }

    // The channel on Default Input: the main input, or an extra channel beside the main
    // input on the server's own pipe source.
    std::shared_ptr<MeterChannel> defaultInputChannel(bool extra)
    {
        if (!extra) {
            engine_->settings().mainInputMeasuresLoudness.set(true);
            return engine_->holders().mainChannel();
        }
        engine_->settings().selectedDeviceUID.set(env("TONVISTA_TEST_PIPE_SOURCE"));
        ChannelConfig channel;
        channel.id = QUuid::createUuid();
        channel.name = "Room";
        channel.isDigital = true;
        channel.measuresLoudness = true;
        engine_->settings().extraChannels.set({channel});
        return ChannelHoldersProbe::meterChannel(engine_->holders(), channel.id);
    }

    std::vector<std::unique_ptr<DeliveredAudio>> recordings_;
};

class DefaultInputLost : public DefaultInput, public ::testing::WithParamInterface<bool> { };

// The default's device removed while the other source plays 20 dB louder and is made the
// default, then loaded again: the channel waits for that device by its name, measures none
// of the other's audio (its Leq, maximum and true peak stay the measured tone's), records
// the time away as a gap and measures the same device again, marked as back.
TEST_P(DefaultInputLost, TheSameDeviceIsWaitedForAndMeasuredAgain)
{
    const bool extra = GetParam();
    const auto channel = defaultInputChannel(extra);
    const std::string usbName = deviceName(usb);
    ASSERT_FALSE(usbName.empty());
    PipeWriter mainTone(sine(toneHz, toneAmplitude)); // the server's own pipe source
    ASSERT_TRUE(mainTone.ok());
    ASSERT_TRUE(play(usb, toneHz, deviceAmplitude));
    ASSERT_TRUE(play(builtin, intruderHz, intruderAmplitude));
    ASSERT_TRUE(record(usb));
    ASSERT_TRUE(startAndWait()) << engine_->status().errorMessage().value_or("");
    const std::string named = "Default Input (" + usbName + ")";
    EXPECT_EQ(channel->levelHistoryInputDescription().value_or(""), named);
    const auto before = measureTone(*channel, nullptr, deviceAmplitude, 3.0);
    ASSERT_TRUE(before);
    EXPECT_LE(truePeakMax(*before), truePeakBound());
    const double maxBefore = channel->live().maxSPLValueDB();

    ASSERT_TRUE(unloadSource(usb));
    ASSERT_TRUE(sources_.makeDefault(builtin));
    ASSERT_TRUE(runUntil([&] { return channel->sourceLost(); }, 5000ms))
        << "measures " << channel->live().currentSPLValueDB() << " dB";
    const double measuredBefore = channel->levelHistory().measuredSeconds();
    const double leqSecondsBefore = userLeqSeconds(*before);
    runFor(std::chrono::milliseconds(std::lround(defaultAwaySeconds * 1000)));
    // Told in the notice by the device it measured, in the server's words as its detail.
    ASSERT_TRUE(engine_->status().lostInputsNotice());
    EXPECT_NE(engine_->status().lostInputsNotice()->text.find("\u201c" + named + "\u201d"), std::string::npos)
        << engine_->status().lostInputsNotice()->text;
    EXPECT_NE(engine_->status().lostInputsNotice()->detail.find("Lost the input \u201c" + named + "\u201d"),
        std::string::npos)
        << engine_->status().lostInputsNotice()->detail;
    EXPECT_FALSE(engine_->status().errorMessage()) << *engine_->status().errorMessage();
    EXPECT_TRUE(channel->sourceLost());
    EXPECT_TRUE(std::isinf(channel->live().currentSPLValueDB())) << channel->live().currentSPLValueDB();
    EXPECT_EQ(channel->levelHistory().measuredSeconds(), measuredBefore) << "measured while away";
    EXPECT_EQ(userLeqSeconds(*before), leqSecondsBefore);
    // A lost device is no change of the default on purpose.
    EXPECT_FALSE(engine_->status().defaultInputNotice()) << *engine_->status().defaultInputNotice();
    if (extra) {
        EXPECT_FALSE(engine_->holders().mainChannel()->sourceLost());
    }

    // Back under its name while the other is still the default: that device is measured.
    ASSERT_TRUE(sources_.load(usb));
    // Recorded from before its tone plays: a source back on PipeWire delivers zeros until its
    // writer starts, and a capture that opens first meets the tone's start as an edge.
    ASSERT_TRUE(record(usb, false));
    ASSERT_TRUE(play(usb, toneHz, deviceAmplitude));
    ASSERT_TRUE(recordings_.back()->waitForAudio());
    const auto after = measureTone(*channel, before, deviceAmplitude, 2.0);
    ASSERT_TRUE(after) << engine_->status().errorMessage().value_or("") << " / " << channel->live().currentSPLValueDB();
    EXPECT_FALSE(engine_->status().errorMessage()) << *engine_->status().errorMessage();
    // The other is the default now and the measured device is there again: told.
    ASSERT_TRUE(runUntil([&] { return engine_->status().defaultInputNotice().has_value(); }, 5000ms));
    EXPECT_EQ(*engine_->status().defaultInputNotice(),
        "The default input is now \u201c" + deviceName(builtin)
            + "\u201d: it is measured from the next Start or \u201cRestart Now\u201d.");
    ASSERT_TRUE(sources_.makeDefault(usb));
    EXPECT_TRUE(runUntil([&] { return !engine_->status().defaultInputNotice(); }, 5000ms));
    engine_->measurement().stop();

    ASSERT_EQ(channel->levelHistoryInputChanges().size(), 1u);
    const LevelHistoryInput& back = channel->levelHistoryInputChanges().front();
    EXPECT_TRUE(back.back);
    EXPECT_EQ(back.description, named);
    EXPECT_GE(channel->levelHistory().duration() - channel->levelHistory().measuredSeconds(), defaultAwaySeconds)
        << "no gap for the time away";
    // Nothing of the other source (20 dB louder): the Leq, the maximum and the true peak
    // are the measured tone's, with no true peak from the seams of the loss and the return.
    EXPECT_NEAR(after->value(SPLMetric::leq("user")), rmsDBOf(deviceAmplitude), 0.15);
    EXPECT_LE(channel->live().maxSPLValueDB(), maxBefore + 0.3);
    EXPECT_LE(truePeakMax(*after), truePeakBound());
}

INSTANTIATE_TEST_SUITE_P(Channels, DefaultInputLost, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Extra" : "Main"); });

// The default changed on purpose while measuring: the measured device stays, the window
// tells it; "Restart Now" measures the new default, marked as an input change, its tone
// alone after the mark (no true peak from the seam).
TEST_F(DefaultInput, AChangedDefaultIsMeasuredFromTheRestart)
{
    const auto channel = defaultInputChannel(false);
    const std::string builtinName = deviceName(builtin);
    ASSERT_TRUE(play(usb, toneHz, deviceAmplitude));
    const double quieter = deviceAmplitude / 4.0;
    ASSERT_TRUE(play(builtin, intruderHz, quieter));
    ASSERT_TRUE(record(usb) && record(builtin));
    ASSERT_TRUE(startAndWait()) << engine_->status().errorMessage().value_or("");
    const auto before = measureTone(*channel, nullptr, deviceAmplitude, 1.0);
    ASSERT_TRUE(before);

    ASSERT_TRUE(sources_.makeDefault(builtin));
    ASSERT_TRUE(runUntil([&] { return engine_->status().defaultInputNotice().has_value(); }, 5000ms));
    EXPECT_EQ(*engine_->status().defaultInputNotice(),
        "The default input is now \u201c" + builtinName
            + "\u201d: it is measured from the next Start or \u201cRestart Now\u201d.");
    runWhileItMeasures(*before, 1.0);
    EXPECT_EQ(channel->processor(), before);
    EXPECT_NEAR(before->value(zFast), rmsDBOf(deviceAmplitude), 0.5) << "stays on the measured device";
    EXPECT_NEAR(before->value(SPLMetric::leq("user")), rmsDBOf(deviceAmplitude), 0.15);
    EXPECT_LE(truePeakMax(*before), truePeakBound());

    engine_->measurement().restart();
    const auto after = measureTone(*channel, before, quieter, 1.0);
    ASSERT_TRUE(after) << engine_->status().errorMessage().value_or("") << " / " << channel->live().currentSPLValueDB();
    EXPECT_FALSE(engine_->status().defaultInputNotice()) << *engine_->status().defaultInputNotice();
    EXPECT_NE(engine_->status().sessionContinuedNotice().value_or("").find("Default Input (" + builtinName + ")"),
        std::string::npos)
        << engine_->status().sessionContinuedNotice().value_or("");
    engine_->measurement().stop();
    ASSERT_EQ(channel->levelHistoryInputChanges().size(), 1u);
    const LevelHistoryInput& change = channel->levelHistoryInputChanges().front();
    EXPECT_FALSE(change.back);
    EXPECT_EQ(change.description, "Default Input (" + builtinName + ")");
    EXPECT_LE(truePeakMax(*after), truePeakBound());
}

// A chosen device missing at the start: the default input stands in for it (for the main
// input and an extra channel on the same device), the window says so and the records name
// the device measured.
TEST_F(DefaultInput, AMissingDeviceIsStoodInForByTheDefaultAndTold)
{
    engine_->settings().selectedDeviceUID.set(std::string("tonvista_unplugged"));
    ChannelConfig extra;
    extra.id = QUuid::createUuid();
    extra.name = "Stage";
    extra.deviceUID = "tonvista_unplugged";
    extra.isDigital = true;
    engine_->settings().extraChannels.set({extra});
    ASSERT_TRUE(play(usb, toneHz, deviceAmplitude));
    const std::string usbName = deviceName(usb);
    ASSERT_TRUE(startAndWait()) << engine_->status().errorMessage().value_or("");
    const auto main = engine_->holders().mainChannel();
    ASSERT_TRUE(measureTone(*main, nullptr, deviceAmplitude, 0.5));
    const auto stage = ChannelHoldersProbe::meterChannel(engine_->holders(), extra.id);
    EXPECT_TRUE(stage->processor());
    EXPECT_EQ(engine_->status().fallBackNotice().value_or(""),
        "Main Input, Stage: the selected device isn\u2019t connected. Measuring Default Input (" + usbName
            + ") in its place.");
    // A device never listed is known by no readable name.
    const std::string recorded
        = "Default Input (" + usbName + ") in place of the selected device, which wasn\u2019t connected";
    EXPECT_EQ(main->levelHistoryInputDescription().value_or(""), recorded);
    EXPECT_EQ(stage->levelHistoryInputDescription().value_or(""), recorded);
    engine_->measurement().stop();
    EXPECT_FALSE(engine_->status().fallBackNotice());
}

// A chosen device removed after the device list was read, the list not read again (for the
// main input and an extra channel on it): the start measures the default in its place and
// tells it, with no alert, and the records say which device was missing. Back on the server,
// the notice offers "Restart Now", which measures it with an input mark; until then the
// default goes on being measured and named.
TEST_F(DefaultInput, AChosenDeviceGoneSinceTheListIsStoodInForUntilARestartAfterItIsBack)
{
    ASSERT_TRUE(sources_.makeDefault(builtin));
    engine_->settings().selectedDeviceUID.set(std::string(usb));
    ChannelConfig extra;
    extra.id = QUuid::createUuid();
    extra.name = "Stage";
    extra.deviceUID = usb;
    extra.isDigital = true;
    engine_->settings().extraChannels.set({extra});
    const std::string usbName = deviceName(usb);
    const std::string builtinName = deviceName(builtin);
    ASSERT_FALSE(usbName.empty());
    ASSERT_TRUE(unloadSource(usb)); // the list still holds it
    ASSERT_TRUE(play(builtin, toneHz, deviceAmplitude));
    ASSERT_TRUE(startAndWait()) << engine_->status().errorMessage().value_or("");
    EXPECT_FALSE(engine_->status().errorMessage()) << *engine_->status().errorMessage();
    const auto main = engine_->holders().mainChannel();
    const auto stage = ChannelHoldersProbe::meterChannel(engine_->holders(), extra.id);
    const auto before = measureTone(*main, nullptr, deviceAmplitude, 0.5);
    ASSERT_TRUE(before);
    ASSERT_TRUE(measureTone(*stage, nullptr, deviceAmplitude, 0.2));
    const std::string standIn = "Default Input (" + builtinName + ")";
    EXPECT_EQ(engine_->status().fallBackNotice().value_or(""),
        "Main Input, Stage: the selected device isn\u2019t connected. Measuring " + standIn + " in its place.");
    const std::string recorded = standIn + " in place of \u201c" + usbName + "\u201d, which wasn\u2019t connected";
    EXPECT_EQ(main->levelHistoryInputDescription().value_or(""), recorded);
    EXPECT_EQ(stage->levelHistoryInputDescription().value_or(""), recorded);
    EXPECT_EQ(engine_->holders().measuredInputName(UUID::main), standIn);

    // Back (the list read again, as Refresh Devices or the server's events do).
    const double quieter = deviceAmplitude / 4.0;
    ASSERT_TRUE(sources_.load(usb));
    ASSERT_TRUE(play(usb, intruderHz, quieter));
    engine_->gains().refreshDevices();
    ASSERT_TRUE(runUntil([&] { return engine_->status().defaultInputNotice().has_value(); }, 5000ms));
    EXPECT_EQ(*engine_->status().defaultInputNotice(),
        "Main Input, Stage: the selected device \u201c" + usbName
            + "\u201d is connected again: it is measured from the next Start or \u201cRestart Now\u201d.");
    EXPECT_FALSE(engine_->status().fallBackNotice()) << *engine_->status().fallBackNotice();
    runWhileItMeasures(*before, 0.5);
    EXPECT_EQ(main->processor(), before) << "the stand-in is measured until the restart";
    EXPECT_EQ(engine_->holders().measuredInputName(UUID::main), standIn);

    engine_->measurement().restart();
    const auto after = measureTone(*main, before, quieter, 0.5);
    ASSERT_TRUE(after) << engine_->status().errorMessage().value_or("") << " / " << main->live().currentSPLValueDB();
    ASSERT_TRUE(measureTone(*stage, nullptr, quieter, 0.2));
    EXPECT_FALSE(engine_->status().defaultInputNotice()) << *engine_->status().defaultInputNotice();
    EXPECT_FALSE(engine_->status().fallBackNotice()) << *engine_->status().fallBackNotice();
    EXPECT_FALSE(engine_->status().errorMessage()) << *engine_->status().errorMessage();
    EXPECT_EQ(engine_->holders().measuredInputName(UUID::main), usbName);
    engine_->measurement().stop();
    for (const auto& channel : {main, stage}) {
        ASSERT_EQ(channel->levelHistoryInputChanges().size(), 1u);
        EXPECT_FALSE(channel->levelHistoryInputChanges().front().back);
        EXPECT_EQ(channel->levelHistoryInputChanges().front().description, usbName);
    }
}

// An extra channel alone on a device removed after the list was read: it is told as a device
// that is not connected, in words, and the other channels measure.
TEST_F(DefaultInput, AnExtraChannelsDeviceGoneSinceTheListIsToldAsNotConnected)
{
    ChannelConfig extra;
    extra.id = QUuid::createUuid();
    extra.name = "Booth";
    extra.deviceUID = builtin;
    extra.isDigital = true;
    engine_->settings().extraChannels.set({extra});
    ASSERT_FALSE(deviceName(builtin).empty());
    ASSERT_TRUE(unloadSource(builtin));
    ASSERT_TRUE(play(usb, toneHz, deviceAmplitude));
    ASSERT_TRUE(startAndWait()) << engine_->status().errorMessage().value_or("");
    EXPECT_EQ(engine_->status().errorMessage().value_or(""),
        "Some channels couldn't start:\nBooth: The selected device isn't connected.");
    EXPECT_TRUE(measureTone(*engine_->holders().mainChannel(), nullptr, deviceAmplitude, 0.2));
}

// A device lost while measured, back under another readable name, then lost again: the
// notices and the records name it throughout by the name it was measured under.
TEST_F(DefaultInput, ALostDeviceKeepsTheNameItWasMeasuredUnder)
{
    constexpr const char* booth = "tonvista_booth";
    ASSERT_TRUE(sources_.load(booth, "BoothMic"));
    engine_->settings().selectedDeviceUID.set(std::string(booth));
    engine_->gains().refreshDevices();
    ASSERT_TRUE(play(booth, toneHz, deviceAmplitude));
    ASSERT_TRUE(startAndWait()) << engine_->status().errorMessage().value_or("");
    const auto main = engine_->holders().mainChannel();
    const auto first = measureTone(*main, nullptr, deviceAmplitude, 0.5);
    ASSERT_TRUE(first);
    const auto toldAsMeasured = [this] {
        if (!runUntil([&] { return engine_->status().lostInputsNotice().has_value(); }, 5000ms))
            return testing::AssertionFailure() << "not told";
        const LostInputsNotice& notice = *engine_->status().lostInputsNotice();
        if (notice.text.find("\u201cBoothMic\u201d") == std::string::npos
            || !notice.detail.starts_with("Lost the input \u201cBoothMic\u201d: "))
            return testing::AssertionFailure() << notice.text << " / " << notice.detail;
        return testing::AssertionSuccess();
    };

    ASSERT_TRUE(unloadSource(booth));
    EXPECT_TRUE(toldAsMeasured());
    engine_->gains().refreshDevices(); // the list without it
    ASSERT_TRUE(sources_.load(booth, "RenamedMic"));
    ASSERT_TRUE(play(booth, toneHz, deviceAmplitude));
    const auto second = measureTone(*main, first, deviceAmplitude, 0.5);
    ASSERT_TRUE(second) << engine_->status().errorMessage().value_or("");
    EXPECT_EQ(engine_->holders().measuredInputName(UUID::main), "BoothMic");
    ASSERT_TRUE(unloadSource(booth));
    EXPECT_TRUE(toldAsMeasured());
    engine_->measurement().stop();

    EXPECT_EQ(main->levelHistoryInputDescription().value_or(""), "BoothMic");
    ASSERT_EQ(main->levelHistoryInputChanges().size(), 1u);
    EXPECT_TRUE(main->levelHistoryInputChanges().front().back);
    EXPECT_EQ(main->levelHistoryInputChanges().front().description, "BoothMic");
}

} // namespace
