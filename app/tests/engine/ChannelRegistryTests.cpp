// The channel registry: adding, removing and re-pointing extra channels, lookups with the
// fall-back to the main input, descriptions, the restart flag and channel demand.

#include "EngineFixture.h"
#include "engine/settings/PersistenceCoding.h"

using namespace tonvista;
using test::EngineFixture;

namespace {

// Adds nothing to EngineFixture and only gives the suite its name. GoogleTest builds a fresh
// fixture object for each TEST_F, so channels added in one test are not in the fixture object of
// the next.
class ChannelRegistryTest : public EngineFixture { };

TEST_F(ChannelRegistryTest, AddChannelTakesTheFirstFreeInputAndACopyOfTheMainDisplay)
{
    MeterEngine& e = makeEngine();
    e.settings().selectedDeviceUID.set("interface");
    e.settings().mainInputIsDigital.set(false);
    // The main display has to be changed before addChannel, because the new channel copies it at
    // the moment it is added.
    e.displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.viewMode = SpectrumViewMode::line; });

    e.channels().addChannel();
    // An ASSERT rather than an EXPECT, since the next line indexes the list and must not run on an
    // empty one.
    ASSERT_EQ(e.settings().extraChannels().size(), 1u);
    // A reference, not a copy, so nothing may change the channel list while it is in use below.
    const ChannelConfig& added = e.settings().extraChannels()[0];
    EXPECT_EQ(added.name, "Channel 2");
    EXPECT_EQ(added.deviceUID, "interface");
    // The main input holds input 0 of the interface, so 1 is the lowest free one. The right input
    // is the one after it, 2, and is filled in although the channel starts as mono.
    EXPECT_EQ(added.channelIndex, 1);
    EXPECT_EQ(added.rightChannelIndex, 2);
    EXPECT_EQ(added.color, ChannelConfig::palette[0]);
    EXPECT_TRUE(added.isEnabled);
    EXPECT_FALSE(added.isDigital);
    EXPECT_TRUE(added.ringOutEnabled);
    EXPECT_FALSE(added.isStereo);
    EXPECT_EQ(added.calibration, std::nullopt);
    ASSERT_TRUE(added.display.has_value()); // its own copy: it does not follow the main input
    EXPECT_EQ(*added.display, e.displays().display(UUID::main));
    EXPECT_EQ(added.display->viewMode, SpectrumViewMode::line);

    // Stored at once.
    const auto reloaded
        = Persistence(folder.relaunch(path)).load<std::vector<ChannelConfig>>(Persistence::Key::extraChannels);
    // The list is read back by key through a separate Persistence object, so the comparison covers
    // what was written and not what the engine holds in memory. The check comes first because the
    // next line dereferences the result.
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_EQ(*reloaded, e.settings().extraChannels());
}

TEST_F(ChannelRegistryTest, AddChannelInputChoiceAndPalette)
{
    MeterEngine& e = makeEngine();
    // A one-input default device: input 0, right input 0, and the Built-in name marks no
    // digital feed.
    e.channels().addChannel();
    // The main input already holds the only input, so nothing is free and the choice falls back to
    // 0. The right input would be 1, which a one-input device does not have, so it stays at 0 too.
    EXPECT_EQ(e.settings().extraChannels()[0].channelIndex, 0);
    EXPECT_EQ(e.settings().extraChannels()[0].rightChannelIndex, 0);
    EXPECT_FALSE(e.settings().extraChannels()[0].isDigital);

    // Disabled channels do not occupy inputs; enabled ones and the main input's pair do.
    e.settings().extraChannels.set({});
    // This device has two inputs. The main input holds 0, so the first added channel gets 1 and
    // the second finds no free input.
    e.settings().selectedDeviceUID.set("usbmic");
    e.channels().addChannel(); // input 1
    EXPECT_EQ(e.settings().extraChannels()[0].channelIndex, 1);
    e.channels().addChannel(); // both in use: input 0
    EXPECT_EQ(e.settings().extraChannels()[1].channelIndex, 0);
    auto channels = e.settings().extraChannels();
    // Switching off the first channel releases input 1. The second channel and the main input both
    // sit on 0, so the next channel added gets 1 again.
    channels[0].isEnabled = false;
    e.settings().extraChannels.set(channels);
    e.channels().addChannel();
    EXPECT_EQ(e.settings().extraChannels()[2].channelIndex, 1);

    // The seventh channel takes the first colour again; names can repeat after a removal.
    e.settings().extraChannels.set({});
    // Seven additions to an empty list: the last one finds six extra channels already there. Its
    // name is that count plus two, since the main input counts as the first channel, giving
    // "Channel 8".
    for (int i = 0; i < 7; ++i)
        e.channels().addChannel();
    EXPECT_EQ(e.settings().extraChannels()[6].color, ChannelConfig::palette[0]);
    EXPECT_EQ(e.settings().extraChannels()[6].name, "Channel 8");
    // Removing one of seven leaves six, so the next addition computes "Channel 8" once more while
    // the earlier "Channel 8" is still listed. Names are therefore no key; channels have to be
    // told apart by id.
    e.channels().removeChannel(e.settings().extraChannels()[0].id);
    e.channels().addChannel();
    EXPECT_EQ(e.settings().extraChannels().back().name, "Channel 8");
}

TEST_F(ChannelRegistryTest, PointingAChannelAtAnotherDevice)
{
    MeterEngine& e = makeEngine();
    e.settings().selectedDeviceUID.set("interface");
    ChannelConfig c;
    c.id = QUuid::createUuid();
    c.deviceUID = "interface";
    // Inputs 5 and 6 fit the interface's eight inputs but not a two-input device, so each move to
    // a smaller device below has to replace them.
    c.channelIndex = 5;
    c.isStereo = true;
    c.rightChannelIndex = 6;
    c.isDigital = false;
    c.ringOutEnabled = true;
    e.settings().extraChannels.set({c});

    // The system output has two channels, so input 5 falls back to 0 and the right input to 1. The
    // channel stays stereo, and the digital flag turns on with the device.
    e.channels().setChannelDevice(c.id, std::string(systemOutputUID));
    ChannelConfig now = e.settings().extraChannels()[0];
    EXPECT_TRUE(now.isDigital);
    EXPECT_TRUE(now.isStereo);
    EXPECT_EQ(now.channelIndex, 0);
    EXPECT_EQ(now.rightChannelIndex, 1);
    EXPECT_TRUE(now.ringOutEnabled); // switches are not touched

    e.channels().setChannelDevice(c.id, std::string("interface"));
    // Puts the whole list back to the starting configuration, stereo on inputs 5 and 6, so that
    // the next move again begins with indices the new device lacks.
    e.settings().extraChannels.set({c});
    e.channels().setChannelDevice(c.id, std::string("usbmic")); // 2 inputs: input 5 and right 6 are gone
    now = e.settings().extraChannels()[0];
    EXPECT_EQ(now.channelIndex, 0);
    // A lost pair on an ordinary device drops the channel to mono, unlike the move to the system
    // output above, which kept stereo with the same number of inputs. The right index is still set
    // to a valid input, 1.
    EXPECT_FALSE(now.isStereo);
    EXPECT_EQ(now.rightChannelIndex, 1);

    e.channels().setChannelDevice(c.id, std::string("dante"));
    EXPECT_TRUE(e.settings().extraChannels()[0].isDigital); // "DANTE" in the name

    // Comparing the whole list before and after shows that an unknown id neither changes an
    // existing channel nor adds a new one.
    const auto before = e.settings().extraChannels();
    e.channels().setChannelDevice(QUuid::createUuid(), std::string("dante")); // no such channel
    EXPECT_EQ(e.settings().extraChannels(), before);
}

TEST_F(ChannelRegistryTest, ChannelCountsAndDescriptions)
{
    MeterEngine& e = makeEngine();
    const std::string systemOutput(systemOutputUID);
    EXPECT_EQ(e.gains().channelCount(systemOutput), 2);
    EXPECT_EQ(e.gains().channelCount(std::string("interface")), 8);
    EXPECT_EQ(e.gains().channelCount(std::string("unplugged")), 1); // the default input's count
    EXPECT_EQ(e.gains().channelCount(std::nullopt), 1);

    // Builds a ChannelInfo by hand with a new id that is not in the registry, so a description can
    // depend only on the info passed in and the device list. A right input of nullopt stands for a
    // mono channel.
    auto infoOn = [](std::optional<std::string> uid, int left, std::optional<int> right) {
        return ChannelInfo{
            QUuid::createUuid(), "Channel", std::move(uid), left, right, {}, true, false, uncalibrated(), false};
    };
    EXPECT_EQ(e.channels().inputDescription(infoOn("builtin", 0, std::nullopt)), "Built-in Microphone");
    // Indices count from 0 but descriptions count from 1, so 2 and 3 read "inputs 3+4" and a mono
    // index 4 reads "channel 5". A mono channel on a one-input device gets the device name alone.
    EXPECT_EQ(e.channels().inputDescription(infoOn("interface", 2, 3)), "Studio Interface (inputs 3+4, stereo)");
    EXPECT_EQ(e.channels().inputDescription(infoOn("interface", 4, std::nullopt)), "Studio Interface (channel 5)");
    EXPECT_EQ(e.channels().inputDescription(infoOn(systemOutput, 0, 1)), "System Output (stereo)");
    EXPECT_EQ(e.channels().inputDescription(infoOn(systemOutput, 0, std::nullopt)), "System Output (left)");
    EXPECT_EQ(e.channels().inputDescription(infoOn(systemOutput, 1, std::nullopt)), "System Output (right)");
    EXPECT_EQ(e.channels().inputDescription(infoOn("gone", 0, std::nullopt)), "Unavailable Device");
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test. What follows "Default Input" is left open.
    EXPECT_EQ(e.channels().inputDescription(e.channels().mainChannelInfo()).rfind("Default Input", 0), 0u);

    // Without a default input device, an unknown device counts one input.
    devices->defaultID.reset();
    EXPECT_EQ(e.gains().channelCount(std::nullopt), 1);
    // The default device is looked up at each call: the same nullopt query gives 1 without a
    // default and 8 once the interface becomes the default.
    devices->defaultID = test::interfaceID;
    EXPECT_EQ(e.gains().channelCount(std::nullopt), 8);
}

// The device a capture opened, where it is not the one the settings name (the default
// input, or the default standing in for a missing device), named in the description; its
// own channel count decides whether the inputs are named.
TEST_F(ChannelRegistryTest, DescriptionsNameTheDeviceMeasuredForTheDefaultInput)
{
    MeterEngine& e = makeEngine();
    auto infoOn = [](std::optional<std::string> uid, int left, std::optional<int> right) {
        return ChannelInfo{
            QUuid::createUuid(), "Channel", std::move(uid), left, right, {}, true, false, uncalibrated(), false};
    };
    // The last value is the number of inputs. With one input the description gives just the device
    // name; with two it also says which input or pair is read, so index 1 on the pair becomes
    // "channel 2".
    const sonacore::AudioInputDevice mic{7, "usb-mic", "USB Measurement Mic", 1};
    const sonacore::AudioInputDevice pair{8, "usb-pair", "USB Pair", 2};
    const sonacore::AudioInputDevice interface {
        9, "interface", "Studio Interface", 8
    };
    // measured is the device the capture really opened; nullopt means none is given, and the
    // description then comes from the settings' device. The "Default Input (...)" form appears
    // only where the measured device is not the one named in info.
    struct Case {
        ChannelInfo info;
        std::optional<sonacore::AudioInputDevice> measured;
        std::string expected;
    };
    const Case cases[] = {
        {infoOn(std::nullopt, 0, std::nullopt), mic, "Default Input (USB Measurement Mic)"},
        {infoOn(std::nullopt, 1, std::nullopt), pair, "Default Input (USB Pair, channel 2)"},
        {infoOn(std::nullopt, 0, 1), pair, "Default Input (USB Pair, inputs 1+2, stereo)"},
        // A missing device stood in for by the default input.
        {infoOn("unplugged", 0, std::nullopt), mic, "Default Input (USB Measurement Mic)"},
        // The device named is the one measured: described as before.
        {infoOn("interface", 4, std::nullopt), interface, "Studio Interface (channel 5)"},
        {infoOn("builtin", 0, std::nullopt), std::nullopt, "Built-in Microphone"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(e.channels().inputDescription(c.info, c.measured), c.expected) << c.expected;
}

TEST_F(ChannelRegistryTest, LookupsFallBackToTheMainInput)
{
    MeterEngine& e = makeEngine();
    e.channels().addChannel();
    const QUuid id = e.settings().extraChannels()[0].id;
    EXPECT_EQ(e.channels().resolvedChannelID(id), id);
    EXPECT_EQ(e.channels().channelInfo(id)->name, "Channel 2");
    EXPECT_EQ(e.channels().channelInfo(UUID::main)->name, "Main Input");
    e.channels().removeChannel(id);
    // The two lookups treat a removed id differently. resolvedChannelID gives the main input, so
    // its result can be used directly, while channelInfo gives nullopt and has to be checked
    // before it is dereferenced.
    EXPECT_EQ(e.channels().resolvedChannelID(id), UUID::main);
    EXPECT_EQ(e.channels().channelInfo(id), std::nullopt);
    EXPECT_EQ(e.channels().resolvedChannelID(QUuid::createUuid()), UUID::main);
}

TEST_F(ChannelRegistryTest, RepeatedOrMainIdentifiersNeverBecomeSecondChannels)
{
    MeterEngine& e = makeEngine();
    ChannelConfig a;
    a.id = QUuid::createUuid();
    a.name = "A";
    // The copy keeps the id and changes only the name, so the name found later tells which of the
    // two entries was used.
    ChannelConfig twin = a;
    twin.name = "Twin";
    ChannelConfig impostor;
    impostor.id = UUID::main;
    impostor.name = "Impostor";
    // The setting accepts the list as it is; the filtering happens when the registry reads it. The
    // first entry with an id wins, and an entry carrying the main input's id is dropped, which
    // leaves two of the four candidates.
    e.settings().extraChannels.set({a, twin, impostor});

    const auto infos = e.channels().channelInfos();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].name, "Main Input");
    EXPECT_EQ(infos[1].name, "A");
    EXPECT_EQ(e.channels().activeChannelInfos().size(), 2u);
    EXPECT_EQ(e.channels().channelInfo(UUID::main)->name, "Main Input");
    EXPECT_EQ(e.channels().channelInfo(a.id)->name, "A");
}

TEST_F(ChannelRegistryTest, MainInputInfoAndChannelInfos)
{
    MeterEngine& e = makeEngine();
    e.settings().selectedDeviceUID.set("interface");
    e.settings().mainInputIsDigital.set(false);
    e.settings().mainInputRightChannelIndex.set(3);
    e.settings().mainInputIsStereo.set(true);
    auto profile = e.settings().calibration();
    profile.reference.emplace(110.0, "interface", std::nullopt, std::chrono::system_clock::now(), 0.0);
    e.settings().calibration.set(profile);

    ChannelInfo main = e.channels().mainChannelInfo();
    EXPECT_EQ(main.deviceUID, "interface");
    EXPECT_EQ(main.rightChannelIndex, 3);
    EXPECT_EQ(main.color, e.settings().rtaColor());
    // The info's calibration is the stored profile with the current input gain filled in, so the
    // expected value is built the same way.
    auto withGain = e.settings().calibration();
    withGain.inputGain = e.gains().currentInputGain();
    EXPECT_EQ(main.calibration, withGain);
    e.settings().mainInputIsDigital.set(true);
    // The digital switch alone makes the main input report as uncalibrated, although a profile
    // with a reference was stored above.
    EXPECT_EQ(e.channels().mainChannelInfo().calibration, uncalibrated());

    // isDigital is not set here: the test relies on a default-constructed ChannelConfig being
    // digital. The analog copy below turns it off and otherwise differs only in its id, so both
    // carry the same profile.
    ChannelConfig digital;
    digital.id = QUuid::createUuid();
    digital.deviceUID = "interface";
    digital.channelIndex = 4;
    digital.isEnabled = false;
    digital.calibration = profile;
    ChannelConfig analog = digital;
    analog.id = QUuid::createUuid();
    analog.isDigital = false;
    e.settings().extraChannels.set({digital, analog});
    // Both extras are disabled, the second by copying the first, so only the main input is active.
    // channelInfos lists disabled channels too, with the main input at index 0 and the extras
    // after it in list order.
    EXPECT_EQ(e.channels().activeChannelInfos().size(), 1u);
    ASSERT_EQ(e.channels().channelInfos().size(), 3u);
    // Digital: uncalibrated, but with the device channel's gain.
    EXPECT_EQ(e.channels().channelInfos()[1].calibration.name, "Uncalibrated");
    ASSERT_TRUE(e.channels().channelInfos()[1].calibration.inputGain.has_value());
    EXPECT_EQ(e.channels().channelInfos()[1].calibration.inputGain->currentDB, -4.0);
    // Analog: its own profile, compensated for input 4's gain of -4 dB.
    EXPECT_EQ(e.channels().channelInfos()[2].calibration.reference, profile.reference);
    // The reference offset is 110 dB. With the gain at -4 dB the same sound arrives 4 dB lower, so
    // the offset rises by 4 to 114 dB.
    EXPECT_NEAR(e.channels().channelInfos()[2].calibration.broadbandOffsetDB(), 114.0, 1e-9);
}

TEST_F(ChannelRegistryTest, SourceChangesWhileRunningRaiseTheRestartFlag)
{
    MeterEngine& e = makeEngine();
    e.settings().selectedDeviceUID.set("interface");
    e.channels().addChannel();
    e.channels().addChannel();
    const auto base = e.settings().extraChannels();

    struct Case {
        const char* what;
        std::function<void(std::vector<ChannelConfig>&)> edit;
        bool raises;
    };
    // The flag concerns what the run reads: which channels take part and from which inputs.
    // Reordering does not raise it, because each id keeps its source when two entries swap places.
    // The index 7 used below is the last of the interface's eight inputs.
    const Case cases[] = {
        {"rename", [](auto& c) { c[0].name = "Drums"; }, false},
        {"reorder", [](auto& c) { std::swap(c[0], c[1]); }, false},
        {"recolour",
            [](auto& c) {
                c[0].color = {1, 1, 1, 1};
            },
            false},
        {"loudness", [](auto& c) { c[0].measuresLoudness = true; }, false},
        {"disable", [](auto& c) { c[0].isEnabled = false; }, true},
        {"other input", [](auto& c) { c[0].channelIndex = 7; }, true},
        {"stereo", [](auto& c) { c[0].isStereo = true; }, true},
        {"remove", [](auto& c) { c.pop_back(); }, true},
    };
    for (const Case& c : cases) {
        // The order matters: the list is restored and the flag cleared while stopped, and only
        // then does the run start. Restoring after the start could itself count as a source change
        // and hide what the edit does.
        e.settings().extraChannels.set(base);
        e.status().setChannelSourcesChangedWhileRunning(false);
        RunState::setRunning(e, true);
        auto edited = base;
        c.edit(edited);
        e.settings().extraChannels.set(edited);
        EXPECT_EQ(e.status().channelSourcesChangedWhileRunning(), c.raises) << c.what;

        // While stopped nothing raises it.
        RunState::setRunning(e, false);
        e.status().setChannelSourcesChangedWhileRunning(false);
        // For the cases that raise the flag, going back to the base list is a source change as
        // well, so this makes a real change while stopped.
        e.settings().extraChannels.set(base);
        EXPECT_FALSE(e.status().channelSourcesChangedWhileRunning()) << c.what;
    }
}

TEST_F(ChannelRegistryTest, ASourceChangedWhileRunningIsDescribedAsTheRunReadsItUntilTheRestart)
{
    MeterEngine& e = makeEngine();
    e.settings().selectedDeviceUID.set("interface");
    e.settings().mainInputIsDigital.set(false);
    e.channels().addChannel();
    const QUuid extra = e.settings().extraChannels().at(0).id;
    sonacore::CalibrationProfile calibrated = e.settings().calibration();
    // Both the main input and the extra channel get a 100 dB reference before any run starts.
    // Without it they would read uncalibrated throughout, and a calibration lost through a change
    // could not be noticed.
    calibrated.reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {});
    e.settings().calibration.set(calibrated);
    e.channels().updateExtraChannel(extra, [&](ChannelConfig& c) { c.calibration = calibrated; });

    // Each change of what a running channel reads, and the change back. "DANTE" is taken for a
    // digital feed, which reads uncalibrated.
    struct Case {
        const char* what;
        QUuid id;
        std::function<void(MeterEngine&)> change;
        std::function<void(MeterEngine&)> back;
    };
    // Wraps an edit of the extra channel as a function of the engine, to fit the case table. The
    // id and the edit are captured by value because the returned function is called long after
    // this call has ended.
    const auto editExtra = [extra](std::function<void(ChannelConfig&)> edit) {
        return [extra, edit](MeterEngine& m) { m.channels().updateExtraChannel(extra, edit); };
    };
    // Each back step must restore exactly the source the run started with, otherwise the flag
    // would stay up. For the extra channel that is input 1, the one addChannel gave it while the
    // main input held 0.
    const Case cases[] = {
        {"main device", UUID::main, [](MeterEngine& m) { m.settings().selectedDeviceUID.set("dante"); },
            [](MeterEngine& m) { m.settings().selectedDeviceUID.set("interface"); }},
        {"main input", UUID::main, [](MeterEngine& m) { m.settings().selectedChannelIndex.set(6); },
            [](MeterEngine& m) { m.settings().selectedChannelIndex.set(0); }},
        {"main stereo pair", UUID::main, [](MeterEngine& m) { m.settings().mainInputIsStereo.set(true); },
            [](MeterEngine& m) { m.settings().mainInputIsStereo.set(false); }},
        {"extra device", extra, [extra](MeterEngine& m) { m.channels().setChannelDevice(extra, "dante"); },
            [extra](MeterEngine& m) { m.channels().setChannelDevice(extra, "interface"); }},
        {"extra input", extra, editExtra([](ChannelConfig& c) { c.channelIndex = 5; }),
            editExtra([](ChannelConfig& c) { c.channelIndex = 1; })},
        {"extra stereo pair", extra, editExtra([](ChannelConfig& c) { c.isStereo = true; }),
            editExtra([](ChannelConfig& c) { c.isStereo = false; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunState::setRunning(e, true);
        // Taken after the run has started and before the change, and kept as a copy, so later
        // changes to the settings cannot alter what the checks compare against.
        const ChannelInfo running = *e.channels().findChannelInfo(c.id);
        // Copies the profiles out of the setups, so the comparison is by value. It covers each
        // channel in the analysis, which also catches a change to one channel disturbing another's
        // profile.
        const auto profiles = [&e] {
            std::vector<sonacore::CalibrationProfile> list;
            for (const ChannelAnalysisSetup& setup : e.channels().analysisSetups())
                list.push_back(*setup.calibration);
            return list;
        };
        const auto runningProfiles = profiles();
        // Looks the channel up anew on each call, since it runs once after the change and once
        // after the change back. Both times the answers must equal those taken at the start of the
        // run.
        const auto expectMeasuredAsRunning = [&] {
            const ChannelInfo now = *e.channels().findChannelInfo(c.id);
            EXPECT_EQ(now.deviceUID, running.deviceUID);
            EXPECT_EQ(now.channelIndex, running.channelIndex);
            EXPECT_EQ(now.rightChannelIndex, running.rightChannelIndex);
            EXPECT_EQ(now.calibration, running.calibration);
            EXPECT_TRUE(e.channelView(c.id).isCalibrated());
            EXPECT_EQ(profiles(), runningProfiles); // the analysis keeps its profiles
        };

        c.change(e);
        EXPECT_TRUE(e.status().channelSourcesChangedWhileRunning());
        expectMeasuredAsRunning();
        c.back(e);
        // The flag is not a latch: it drops as soon as the settings name the running sources
        // again, with no restart needed.
        EXPECT_FALSE(e.status().channelSourcesChangedWhileRunning());
        EXPECT_FALSE(e.channels().isDigitalSource(c.id)); // measured as the run measures it
        expectMeasuredAsRunning();

        // Changed again, then stopped: the settings' source is described, as while stopped.
        c.change(e);
        // Stopping ends the hold on the old source: the flag clears and the info switches to what
        // the settings now name.
        RunState::setRunning(e, false);
        EXPECT_FALSE(e.status().channelSourcesChangedWhileRunning());
        const ChannelInfo stopped = *e.channels().findChannelInfo(c.id);
        // The tuples differ if any one of the three parts does, which suits all cases: "main
        // input" changes only the index, from 0 to 6, and a stereo case only the right input.
        EXPECT_NE(std::tie(stopped.deviceUID, stopped.channelIndex, stopped.rightChannelIndex),
            std::tie(running.deviceUID, running.channelIndex, running.rightChannelIndex));
        // Undone while stopped, so the next case starts its run from the same settings as this
        // one.
        c.back(e);
    }
}

TEST_F(ChannelRegistryTest, ChannelColourAndSwitches)
{
    MeterEngine& e = makeEngine();
    e.channels().addChannel();
    const QUuid id = e.settings().extraChannels()[0].id;
    // One setter serves both kinds of channel: the main input's id writes the separate rtaColor
    // setting, an extra channel's id the colour in its own list entry.
    e.channels().setChannelColor({0.1, 0.2, 0.3, 1.0}, UUID::main);
    EXPECT_EQ(e.settings().rtaColor(), (sonacore::RGBAColor{0.1, 0.2, 0.3, 1.0}));
    e.channels().setChannelColor({0.4, 0.5, 0.6, 1.0}, id);
    EXPECT_EQ(e.settings().extraChannels()[0].color, (sonacore::RGBAColor{0.4, 0.5, 0.6, 1.0}));

    auto loudness = e.channels().measuresLoudnessBinding(id);
    EXPECT_FALSE(loudness.get());
    loudness.set(true);
    EXPECT_TRUE(e.settings().extraChannels()[0].measuresLoudness);
    EXPECT_TRUE(loudness.get());
    e.channels().setMeasuresLoudness(true, UUID::main);
    EXPECT_TRUE(e.settings().mainInputMeasuresLoudness());
    EXPECT_TRUE(stored()->contains("Tonvista.mainInputMeasuresLoudness"));

    auto ringOut = e.channels().ringOutBinding(id);
    ringOut.set(false);
    EXPECT_FALSE(e.settings().extraChannels()[0].ringOutEnabled);
    e.channels().setRingOutEnabled(false, UUID::main);
    EXPECT_FALSE(e.settings().ringOutEnabled());

    // Unknown identifiers store nothing.
    const auto before = e.settings().extraChannels();
    const QUuid unknown = QUuid::createUuid();
    e.channels().setChannelColor({0, 0, 0, 1}, unknown);
    e.channels().setMeasuresLoudness(true, unknown);
    e.channels().setRingOutEnabled(true, unknown);
    EXPECT_EQ(e.settings().extraChannels(), before);
    EXPECT_FALSE(e.channels().measuresLoudnessBinding(unknown).get());

    // A binding outlives the engine harmlessly.
    engine.reset();
    EXPECT_FALSE(loudness.get());
    loudness.set(false);
}

TEST_F(ChannelRegistryTest, DemandCountsAreReferenceCounts)
{
    MeterEngine& e = makeEngine();
    const QUuid id = QUuid::createUuid();
    EXPECT_FALSE(e.demands().isDemanded(ChannelDemand::rta, id));
    // The id belongs to no registered channel, so the counts do not depend on the registry. They
    // are kept for each pair of demand and id: two adds and one remove leave 1, still demanded,
    // while spectrogram stays at 0.
    e.demands().add(ChannelDemand::rta, id);
    e.demands().add(ChannelDemand::rta, id);
    e.demands().remove(ChannelDemand::rta, id);
    EXPECT_TRUE(e.demands().isDemanded(ChannelDemand::rta, id));
    EXPECT_FALSE(e.demands().isDemanded(ChannelDemand::spectrogram, id));
    e.demands().remove(ChannelDemand::rta, id);
    EXPECT_FALSE(e.demands().isDemanded(ChannelDemand::rta, id));
    // The count stops at 0. If it went to -1, the add that follows would bring it only to 0 and
    // the channel would wrongly count as not demanded.
    e.demands().remove(ChannelDemand::rta, id); // a third withdrawal changes nothing
    e.demands().add(ChannelDemand::rta, id);
    EXPECT_TRUE(e.demands().isDemanded(ChannelDemand::rta, id));
}

TEST_F(ChannelRegistryTest, ModuleChannelChoicesAreStoredAsIdentifierText)
{
    MeterEngine& e = makeEngine();
    const QUuid id = QUuid::createUuid();
    e.settings().splMeterChannelID.set(id);
    // Having no channel of its own is a stored choice too: the key is written even for nullopt,
    // which the contains check below confirms.
    e.settings().levelHistoryChannelID.set(std::nullopt);
    e.settings().rtaOverlayChannelIDs.set({id});
    auto s = stored();
    EXPECT_EQ(s->value("Tonvista.splMeterChannelID").toString().toStdString(), uuidText(id));
    EXPECT_TRUE(s->contains("Tonvista.levelHistoryChannelID"));
    EXPECT_EQ(s->value("Tonvista.levelHistoryChannelID").toString(), QString());
    // A stale selection stays stored; readers resolve it.
    EXPECT_EQ(e.settings().splMeterChannelID(), id);
    // The id was never registered, so resolving it gives the main input. This happens on reading
    // only, and the setting keeps the original id.
    EXPECT_EQ(e.channels().resolvedChannelID(e.settings().splMeterChannelID()), UUID::main);
}

} // namespace
