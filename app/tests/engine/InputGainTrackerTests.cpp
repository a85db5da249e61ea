// Input gain and volume tracking over fake devices: gain keys, observed channels, shared
// gains, the main input's calibration and the digital-source guess.

#include "EngineFixture.h"
#include "engine/MeasurementProbe.h"
#include "engine/settings/PersistenceCoding.h"

using namespace tonvista;
using test::EngineFixture;

namespace {

class EngineGainTest : public EngineFixture {
protected:
    ChannelConfig channelOn(std::optional<std::string> uid, int index)
    {
        ChannelConfig c;
        c.id = QUuid::createUuid();
        c.deviceUID = std::move(uid);
        c.channelIndex = index;
        c.rightChannelIndex = index + 1;
        c.isDigital = false;
        return c;
    }
};

TEST_F(EngineGainTest, ConstructionReadsTheDefaultInputsGainIntoTheCalibration)
{
    MeterEngine& e = makeEngine();
    ASSERT_TRUE(e.gains().currentInputGain().has_value());
    EXPECT_EQ(e.gains().currentInputGain()->currentDB, -10.0);
    EXPECT_EQ(e.gains().currentInputVolumeScalar(), 0.7f);
    EXPECT_EQ(e.channels().mainChannelInfo().calibration.inputGain, e.gains().currentInputGain());
    EXPECT_EQ(e.gains().availableDevices().size(), 4u);
    // The stored calibration is left as it was: the gain is never written into it.
    EXPECT_EQ(e.settings().calibration().inputGain, std::nullopt);
    EXPECT_FALSE(stored()->contains("Tonvista.calibration"));
}

TEST_F(EngineGainTest, StereoChannelIsObservedOnBothInputsButKeyedByItsLeftInput)
{
    MeterEngine& e = makeEngine();
    auto stereo = channelOn("interface", 2);
    stereo.isStereo = true;
    stereo.rightChannelIndex = 3;
    e.settings().extraChannels.set({stereo});
    EXPECT_EQ(devices->observedChannels(test::interfaceID), (std::set<int>{2, 3}));
    ASSERT_EQ(e.gains().deviceGains().size(), 1u);
    EXPECT_EQ(e.gains().deviceGains().begin()->first, "interface#2");
    EXPECT_EQ(e.gains().inputGain(stereo)->currentDB, -2.0);

    // Default-input channels use the empty device text.
    auto onDefault = channelOn(std::nullopt, 0);
    e.settings().extraChannels.set({onDefault});
    EXPECT_TRUE(e.gains().deviceGains().contains("#0"));
    EXPECT_EQ(devices->observedChannels(test::interfaceID), std::set<int>{}); // released
}

TEST_F(EngineGainTest, SharedGainIsSeenByEveryChannelOfTheDevice)
{
    MeterEngine& e = makeEngine();
    auto a = channelOn("usbmic", 0);
    auto b = channelOn("usbmic", 1);
    e.settings().extraChannels.set({a, b});
    ASSERT_TRUE(e.gains().inputGain(a) && e.gains().inputGain(b));
    EXPECT_TRUE(e.gains().inputGain(a)->isShared);
    EXPECT_EQ(*e.gains().inputGain(a), *e.gains().inputGain(b));
    const int observations = devices->observationsMade;

    // A change from outside reaches both through the one listener, after the event queue ran.
    const int generation = MeasurementProbe::calibrationGeneration(e.measurement());
    devices->changeGainFromOutside(test::sharedID, 0, -12.0);
    EXPECT_EQ(e.gains().inputGain(a)->currentDB, -3.0);
    test::runPosted();
    EXPECT_EQ(e.gains().inputGain(a)->currentDB, -12.0);
    EXPECT_EQ(e.gains().inputGain(b)->currentDB, -12.0);
    EXPECT_GT(MeasurementProbe::calibrationGeneration(e.measurement()), generation);
    EXPECT_EQ(devices->observationsMade, observations); // the listener was kept
}

TEST_F(EngineGainTest, SettingAnExtraChannelsGainOnTheMainDeviceUpdatesTheMainInput)
{
    MeterEngine& e = makeEngine();
    e.settings().selectedDeviceUID.set("usbmic");
    e.settings().mainInputIsDigital.set(false);
    EXPECT_EQ(e.gains().currentInputGain()->currentDB, -3.0);
    auto extra = channelOn("usbmic", 1);
    e.settings().extraChannels.set({extra});
    e.gains().setInputGain(-20.0, extra);
    EXPECT_EQ(e.gains().inputGain(extra)->currentDB, -20.0);
    EXPECT_EQ(e.gains().currentInputGain()->currentDB, -20.0);
    EXPECT_EQ(e.channels().mainChannelInfo().calibration.inputGain->currentDB, -20.0);
    EXPECT_EQ(e.status().errorMessage(), std::nullopt);

    // A device without software gain.
    auto dante = channelOn("dante", 0);
    e.gains().setInputGain(-6.0, dante);
    EXPECT_EQ(e.status().errorMessage(), "Couldn't set input gain \u2014 this device may not support it in software.");
    // An unplugged device gets no write and no message.
    e.status().setErrorMessage(std::nullopt);
    e.gains().setInputGain(-6.0, channelOn("gone", 0));
    EXPECT_EQ(e.status().errorMessage(), std::nullopt);
}

TEST_F(EngineGainTest, TheSameGainTwiceAssignsTheCalibrationOnce)
{
    MeterEngine& e = makeEngine();
    const int generation = MeasurementProbe::calibrationGeneration(e.measurement());
    e.gains().refreshInputVolume();
    EXPECT_EQ(MeasurementProbe::calibrationGeneration(e.measurement()), generation);
    devices->changeGainFromOutside(test::builtInID, 0, -30.0);
    test::runPosted();
    EXPECT_EQ(e.gains().currentInputGain()->currentDB, -30.0);
    // One assignment of the calibration: applied once.
    const int afterChange = MeasurementProbe::calibrationGeneration(e.measurement());
    EXPECT_EQ(afterChange, generation + 1);
    e.gains().refreshInputVolume();
    EXPECT_EQ(MeasurementProbe::calibrationGeneration(e.measurement()), afterChange);
}

TEST_F(EngineGainTest, TheMainInputsGainJoinsItsCalibrationInEffectNotTheStoredOne)
{
    MeterEngine& e = makeEngine();
    int calibrationAnnouncements = 0;
    QObject::connect(&e.settings(), &EngineSettings::changed, [&](SettingKey key) {
        if (key == SettingKey::calibration)
            ++calibrationAnnouncements;
    });
    // A calibration written once is announced once, and holds no gain.
    auto profile = e.settings().calibration();
    profile.reference.emplace(110.0, std::nullopt, std::nullopt, std::chrono::system_clock::now(), -10.0);
    e.settings().calibration.set(profile);
    EXPECT_EQ(calibrationAnnouncements, 1);
    EXPECT_EQ(e.settings().calibration(), profile);
    EXPECT_EQ(e.channels().mainChannelInfo().calibration.inputGain, e.gains().currentInputGain());

    // A gain change from outside reaches the calibration in effect; the setting stays.
    devices->changeGainFromOutside(test::builtInID, 0, -30.0);
    test::runPosted();
    EXPECT_EQ(calibrationAnnouncements, 1);
    EXPECT_EQ(e.settings().calibration(), profile);
    ASSERT_TRUE(e.channels().mainChannelInfo().calibration.inputGain.has_value());
    EXPECT_EQ(e.channels().mainChannelInfo().calibration.inputGain->currentDB, -30.0);
    EXPECT_NEAR(e.channels().mainChannelInfo().calibration.broadbandOffsetDB(), profile.broadbandOffsetDB() + 20.0,
        1e-9); // 20 dB less gain, compensated
}

TEST_F(EngineGainTest, MainInputFollowsItsSourceSettings)
{
    MeterEngine& e = makeEngine();
    e.settings().selectedDeviceUID.set("interface");
    e.settings().selectedChannelIndex.set(5);
    EXPECT_EQ(e.gains().currentInputGain()->currentDB, -5.0);
    EXPECT_EQ(e.gains().mainGainChannels(), std::vector<int>{5});
    e.settings().mainInputRightChannelIndex.set(6);
    e.settings().mainInputIsStereo.set(true);
    EXPECT_EQ(e.gains().mainGainChannels(), (std::vector<int>{5, 6}));
    EXPECT_EQ(devices->observedChannels(test::interfaceID), (std::set<int>{5, 6}));

    // A 2-input device: index 5 is gone, and so is the stereo pair (the right index stays).
    e.settings().selectedDeviceUID.set("usbmic");
    EXPECT_EQ(e.settings().selectedChannelIndex(), 0);
    EXPECT_FALSE(e.settings().mainInputIsStereo());
    EXPECT_EQ(e.settings().mainInputRightChannelIndex(), 6);

    // System Output: a digital stereo pair without gain.
    e.settings().selectedDeviceUID.set(std::string(systemOutputUID));
    EXPECT_TRUE(e.settings().mainInputIsDigital());
    EXPECT_TRUE(e.settings().mainInputIsStereo());
    EXPECT_EQ(e.settings().selectedChannelIndex(), 0);
    EXPECT_EQ(e.settings().mainInputRightChannelIndex(), 1);
    EXPECT_EQ(e.gains().currentInputGain(), std::nullopt);
    EXPECT_EQ(e.gains().currentInputVolumeScalar(), std::nullopt);
    EXPECT_EQ(e.channels().mainChannelInfo().calibration.inputGain, std::nullopt);
    EXPECT_TRUE(devices->listeners.empty());

    // Running: a source change raises the restart flag.
    RunState::setRunning(e, true);
    e.settings().selectedDeviceUID.set("interface");
    EXPECT_TRUE(e.status().channelSourcesChangedWhileRunning());
    RunState::setRunning(e, false);
}

TEST_F(EngineGainTest, VolumeListenerReReadsThroughTheEventQueue)
{
    MeterEngine& e = makeEngine();
    // The handler itself only posts: the observation it belongs to is not replaced while it
    // runs, even when the re-read picks another device.
    ASSERT_EQ(devices->listeners.size(), 1u);
    const auto handler = devices->listeners.begin()->second.handler;
    devices->defaultID = test::interfaceID;
    handler();
    EXPECT_EQ(devices->listeners.size(), 1u);
    EXPECT_EQ(devices->listeners.begin()->second.deviceID, test::builtInID);
    test::runPosted();
    ASSERT_EQ(devices->listeners.size(), 1u);
    EXPECT_EQ(devices->listeners.begin()->second.deviceID, test::interfaceID);
    EXPECT_EQ(e.gains().currentInputGain()->currentDB, 0.0);

    // A notification that arrives after the engine is gone does nothing.
    const auto late = devices->listeners.begin()->second.handler;
    engine.reset();
    late();
    test::runPosted();
}

TEST_F(EngineGainTest, DigitalSourceGuessAndSwitch)
{
    MeterEngine& e = makeEngine();
    auto& list = devices->devices;
    auto monitor = test::fakeDevice(7, "sink.monitor", "Monitor of Speakers", 2);
    auto virt = test::fakeDevice(8, "remapped", "Room Mic", 1);
    virt.transport = sonacore::AudioTransport::virtualDevice;
    auto loopbackBuiltIn = test::fakeDevice(9, "lb", "Loopback Line", 2);
    loopbackBuiltIn.transport = sonacore::AudioTransport::builtIn;
    list.push_back(monitor);
    list.push_back(virt);
    list.push_back(loopbackBuiltIn);
    e.gains().refreshDevices();

    EXPECT_TRUE(e.gains().isLikelyDigitalSource(std::string(systemOutputUID)));
    EXPECT_TRUE(e.gains().isLikelyDigitalSource(std::string("dante")));        // "DANTE" in any case
    EXPECT_TRUE(e.gains().isLikelyDigitalSource(std::string("sink.monitor"))); // a monitor by name
    EXPECT_TRUE(e.gains().isLikelyDigitalSource(std::string("remapped")));     // virtual transport
    EXPECT_TRUE(e.gains().isLikelyDigitalSource(std::string("lb")));           // "loopback" in the name
    EXPECT_FALSE(e.gains().isLikelyDigitalSource(std::string("interface")));
    EXPECT_FALSE(e.gains().isLikelyDigitalSource(std::string("unplugged")));
    // The default input is judged by its transport alone.
    devices->defaultID = 9;
    EXPECT_FALSE(e.gains().isLikelyDigitalSource(std::nullopt));
    devices->defaultID = 8;
    EXPECT_TRUE(e.gains().isLikelyDigitalSource(std::nullopt));
    devices->defaultID.reset();
    EXPECT_FALSE(e.gains().isLikelyDigitalSource(std::nullopt));

    auto extra = channelOn("interface", 0);
    e.settings().extraChannels.set({extra});
    EXPECT_FALSE(e.channels().isDigitalSource(extra.id));
    e.channels().setDigitalSource(true, extra.id);
    EXPECT_TRUE(e.channels().isDigitalSource(extra.id));
    EXPECT_TRUE(e.settings().extraChannels()[0].isDigital);
    e.channels().setDigitalSource(true, UUID::main);
    EXPECT_TRUE(e.channels().isDigitalSource(UUID::main));
    EXPECT_FALSE(e.channels().isDigitalSource(QUuid::createUuid()));
}

TEST_F(EngineGainTest, AnUnreadableDeviceListReportsAndKeepsTheOldList)
{
    MeterEngine& e = makeEngine();
    devices->listFails = true;
    e.gains().refreshDevices();
    EXPECT_EQ(e.gains().availableDevices().size(), 4u);
    ASSERT_TRUE(e.status().errorMessage().has_value());
    EXPECT_FALSE(e.status().errorMessage()->empty());

    // At launch: the list stays empty and the main window shows the error.
    pending = typicalDevices();
    pending.listFails = true;
    MeterEngine& failed = makeEngine();
    EXPECT_TRUE(failed.gains().availableDevices().empty());
    EXPECT_TRUE(failed.status().errorMessage().has_value());
}

} // namespace
