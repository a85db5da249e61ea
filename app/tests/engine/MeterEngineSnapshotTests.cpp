// Settings capture and apply: a captured snapshot written as a profile and applied to a fresh
// engine gives back every setting (and stores it); without the audio option the main input
// and the channels' sources and calibrations stay; unusable values are skipped; a capture
// that could not be written in full fails with its reason.

#include "EngineFixture.h"
#include "engine/MeasurementProbe.h"
#include "engine/settings/PersistenceCoding.h"
#include "tests/NonFinite.h"

#include <QSettings>

#include <chrono>
#include <cmath>
#include <limits>

using namespace tonvista;
using namespace tonvista::test;
using sonacore::CalibrationProfile;
using sonacore::ReferenceCalibration;
using sonacore::RGBAColor;

namespace {

using tonvista::testvalues::inf;
using tonvista::testvalues::nan;

// Fixed ids, so that one channel can appear in the engine, in a snapshot and in a search of the
// stored text. The same values also serve as ids of colour stops.
const QUuid id1{"11111111-1111-4111-8111-111111111111"};
const QUuid id2{"22222222-2222-4222-8222-222222222222"};
const QUuid id3{"33333333-3333-4333-8333-333333333333"};

// Whole seconds: dates travel through ISO 8601 text in profiles.
std::chrono::system_clock::time_point someDate()
{
    // A fixed moment instead of the current time, so that two profiles built with the same
    // arguments compare equal.
    return std::chrono::system_clock::time_point{std::chrono::seconds{1'780'000'000}};
}

// The tests vary offsetDB to probe the limit of 300 dB either way: -300 survives an apply, 350
// loses the whole reference.
CalibrationProfile referenceProfile(std::string name, double offsetDB)
{
    CalibrationProfile p(std::move(name), 100.0);
    p.reference = ReferenceCalibration(offsetDB, "interface", "Studio Interface", someDate(), -2.0);
    return p;
}

// Only four fields are set here; the rest keep the defaults of ChannelConfig, and a test assigns
// those it cares about afterwards. A device of nullopt names no device.
ChannelConfig channel(const QUuid& id, std::string name, std::optional<std::string> device, int index)
{
    ChannelConfig c;
    c.id = id;
    c.name = std::move(name);
    c.deviceUID = std::move(device);
    c.channelIndex = index;
    return c;
}

// Tests take their main engine from makeEngine, bring it away from the defaults with customise,
// and use a second engine or a relaunched one to see what a profile or the store really carries.
class SnapshotTest : public EngineFixture {
protected:
    // A second engine beside the fixture's, over its own store and the typical devices.
    std::unique_ptr<MeterEngine> freshEngine(QString* storePath = nullptr)
    {
        // A path of its own keeps the fixture engine's stored values out of this one. A caller
        // that wants to relaunch over the same store has to ask for the path here.
        const QString p = folder.freshPath();
        if (storePath)
            *storePath = p;
        // The engine takes ownership of its store and its devices, and the caller owns the engine.
        return std::make_unique<MeterEngine>(
            std::make_unique<Persistence>(p), std::make_unique<FakeDevices>(typicalDevices()));
    }

    // Looks only into the fixture's own store, not into that of freshEngine. A missing key shows
    // that a value was skipped, which the setting alone cannot show when it equals the default.
    bool isStored(const char* key) { return stored()->contains(QString("Tonvista.") + key); }

    // Every setting away from its first-launch value.
    static void customise(MeterEngine& e)
    {
        e.settings().selectedDeviceUID.set("interface");
        e.settings().selectedChannelIndex.set(2);
        e.settings().mainInputRightChannelIndex.set(3);
        e.settings().mainInputIsStereo.set(true);
        e.settings().mainInputIsDigital.set(true);
        e.settings().mainInputMeasuresLoudness.set(true);
        e.settings().calibration.set(referenceProfile("Studio", 12.5));

        // The two channels cover different shapes: drums is given its own calibration and display
        // settings, vox neither, so both the filled and the unfilled form go through the profile.
        auto drums = channel(id1, "Drums", "interface", 4);
        drums.isDigital = false;
        drums.calibration = referenceProfile("Drum mic", -3.25);
        drums.isStereo = true;
        drums.rightChannelIndex = 5;
        drums.measuresLoudness = true;
        // The display settings have to be put in place before the next line writes through them.
        drums.display = ChannelDisplaySettings();
        drums.display->metricMode = MetricMode::peak;
        auto vox = channel(id2, "Vox", "dante", 7);
        vox.color = ChannelConfig::palette[3];
        vox.isEnabled = false;
        vox.spectrogramRanges.spl = {20.0, 90.0};
        // The channels go in before the selections below, which refer to them by id1 and id2.
        e.settings().extraChannels.set({drums, vox});

        e.settings().splMeterChannelID.set(id1);
        e.settings().rtaChannelID.set(id2);
        e.settings().spectrogramChannelID.set(id1);
        e.settings().rtaOverlayChannelIDs.set({id1, id2});
        e.settings().levelHistoryChannelID.set(id2);
        // UUID::main stands beside the id of an added channel, so a list that mixes both has to
        // survive the trip.
        e.settings().levelHistoryOverlayChannelIDs.set({UUID::main, id1});
        ChannelWindowLayout layout;
        layout.showsRTA = false;
        layout.graphOrientation = GraphOrientation::sideBySide;
        layout.splitFraction = 0.3;
        e.settings().channelWindowLayouts.set({{id1, layout}});

        e.settings().rtaColor.set({0.1, 0.2, 0.3, 0.9});
        e.settings().rtaTimeWeighting.set(sonacore::TimeWeighting::slow);
        // The two later edits of mainDisplay must leave these fields alone: if an edit reset the
        // others, the comparison with a fresh engine would find fields that do not differ.
        e.settings().mainDisplay.edit([](ChannelDisplaySettings& d) {
            d.octaveFraction = sonacore::OctaveFraction::sixthOctave;
            d.viewMode = SpectrumViewMode::line;
            d.octaveNormalized = false;
            d.peakHoldColor = {0.9, 0.8, 0.7, 0.5};
            d.showsPeakHold = false;
            // No curve is a choice in its own right, and the profile must carry it; a fresh engine
            // has a curve selected.
            d.targetCurveName.reset();
            d.targetCurveReferenceDB = 80.5;
            d.targetCurveReferenceDBFS = -18.25;
            d.metricMode = MetricMode::leq;
            d.splWeighting = sonacore::Weighting::c;
            d.splTimeWeighting = sonacore::TimeWeighting::slow;
            d.peakWeighting = sonacore::Weighting::z;
        });
        e.settings().leqWeighting.set(sonacore::Weighting::c);
        e.settings().leqIntegrationSeconds.set(30.0);
        e.settings().trafficLightConfig.set(sonacore::TrafficLightConfig("Club", {{95.0, {1, 0, 0, 1}}}, {0, 1, 0, 1}));
        e.settings().trafficLightConfigDBFS.set(
            sonacore::TrafficLightConfig("Desk", {{-6.0, {1, 0, 0, 1}}}, {0, 0, 1, 1}));

        e.settings().loudnessReadout.set(sonacore::LoudnessMetric::integrated);
        e.settings().loudnessTarget.set({"Streaming", -14.0, 2.0, -2.0});
        auto colors = LoudnessColors::defaultColors();
        // Swapping two of the default colours gives a set that differs from the default, provided
        // that the two are not alike.
        std::swap(colors.aboveTarget, colors.belowTarget);
        e.settings().loudnessColors.set(colors);

        e.settings().spectrogramRanges.set({{40.0, 100.0}, {-90.0, -10.0}});
        e.settings().spectrogramTimeSpanSeconds.set(5.0);
        e.settings().spectrogramSliceHeightMultiplier.set(2.0);
        // Two stops, because applying a ramp of a single stop is skipped. The preset below uses
        // the same stops.
        const std::vector<SpectrogramColorStop> stops{{id1, 0.0, {0, 0, 0, 1}}, {id2, 1.0, {1, 1, 1, 1}}};
        e.settings().spectrogramColorStops.set(stops);
        e.settings().spectrogramColorPresets.set({{"Mono", stops}});

        e.settings().panelLayout.set(PanelLayout::rtaOnly);
        // This has to lie within the range that applying allows: 0.95, for instance, would come
        // back as 0.85 and the captures would no longer match.
        e.settings().panelSplitFraction.set(0.3);
        e.settings().ringOutEnabled.set(false);
        e.settings().mainDisplay.edit(
            [&](ChannelDisplaySettings& d) { d.ringOutSensitivity = sonacore::RingOutDetector::Sensitivity::high; });
        // The preset must come first, since it writes all four placements and would undo the
        // single ones. It gives hidden, hidden, hidden, main window; the next two lines turn that
        // into separate, hidden, separate, main window. Level history is then the only module left
        // in the main window, so its placement equals the first-launch value.
        e.applyLayoutPreset(LayoutPreset::levelHistoryOnly);
        e.settings().splMeterPlacement.set(ModulePlacement::separateWindow);
        e.settings().spectrogramPlacement.set(ModulePlacement::separateWindow);
        e.settings().graphOrientation.set(GraphOrientation::sideBySide);
        e.settings().graphOrder.set(GraphOrder::spectrogramFirst);
        e.settings().levelHistoryPosition.set(LevelHistoryPosition::belowGraphs);
        e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.showsDBFS = true; });
        e.settings().splReadoutShowsClock.set(true);
        e.settings().splMeterShowsLevelBar.set(false);
        e.settings().levelHistoryZoom.set(LevelHistoryZoom::last5Min);
        e.settings().levelHistoryShowsMomentary.set(true);
    }
};

// Runs the whole path: customise, capture, JSON, a snapshot read back from it, apply to a second
// engine, capture again. Comparing the two captures covers each captured field without naming it.
TEST_F(SnapshotTest, CaptureWrittenAsAProfileAndAppliedToAFreshEngineGivesBackEverySetting)
{
    MeterEngine& source = makeEngine();
    customise(source);
    const auto captured = source.captureSettings();
    // Stops the test here on failure, because the capture is dereferenced below.
    ASSERT_TRUE(captured);
    EXPECT_FALSE(source.status().errorMessage());

    // Through the profile's JSON form, as a saved and reloaded profile would be.
    const sonacore::Json json = captured->toJson();
    // A new field that reaches the JSON changes this count, and it also needs a value in customise
    // that differs from the default, or the comparison below fails.
    EXPECT_EQ(json.size(), 56u); // every field but the legacy spectrogram pair
    EXPECT_FALSE(json.contains("spectrogramFloorDB"));
    EXPECT_FALSE(json.contains("spectrogramCeilingDB"));
    // An empty object says that no curve was chosen. Leaving the key out would mean something
    // else: nothing to apply, so the target would keep its own curve.
    EXPECT_EQ(json.at("targetCurveName"), sonacore::Json::object()); // present: no curve

    QString targetPath;
    // The path is kept for the relaunch at the end, which has to read what this engine stored.
    auto target = freshEngine(&targetPath);
    // Not a vacuous comparison: the fresh engine differs in every captured field (but one:
    // some module is always in the main window).
    const auto before = target->captureSettings();
    ASSERT_TRUE(before);
    const sonacore::Json beforeJson = before->toJson();
    // Goes through the keys of the customised capture. A value equal to the fresh engine's would
    // prove nothing when it is found again after the apply.
    for (const auto& [key, value] : json.items()) {
        if (key != "levelHistoryPlacement") {
            EXPECT_NE(beforeJson.at(key), value) << key;
        }
    }

    // Applies the snapshot parsed from the JSON, not the captured object, so a field lost in
    // writing or reading shows up. The flag includes the audio settings, without which the main
    // input and the channel sources would stay as they were.
    target->applySettings(SettingsSnapshot::fromJson(json), true);
    // Both sides are optional, so a second capture that failed would be unequal too.
    EXPECT_EQ(target->captureSettings(), captured);

    // Every applied setting was stored: the next launch reads the same.
    MeterEngine relaunched(
        std::make_unique<Persistence>(folder.relaunch(targetPath)), std::make_unique<FakeDevices>(typicalDevices()));
    // The target engine still exists at this point, so anything it might write when destroyed
    // cannot help this comparison.
    EXPECT_EQ(relaunched.captureSettings(), captured);
}

TEST_F(SnapshotTest, ApplyingWhatWasJustCapturedChangesNothingButStillStores)
{
    MeterEngine& e = makeEngine();
    customise(e);
    const auto captured = e.captureSettings();
    ASSERT_TRUE(captured);
    // Taken after customise, whose own changes may already have moved the counter, and before the
    // apply, so that the difference belongs to the apply alone.
    const int smoothing = MeasurementProbe::smoothingGeneration(e.measurement());
    e.applySettings(*captured, true);
    EXPECT_EQ(e.captureSettings(), captured);
    // Asks only for an increase, because the number of settings that raise the counter is not what
    // is tested. Values that stay equal must still be passed on.
    EXPECT_GT(MeasurementProbe::smoothingGeneration(e.measurement()), smoothing); // the observers ran all the same
}

// A snapshot field has three states: not captured, captured as none, and captured with a value.
// The second must not collapse into the first, or applying the profile would leave the old choice
// standing.
TEST_F(SnapshotTest, CapturedChoicesOfNoneArePresent)
{
    MeterEngine& e = makeEngine();
    // Cleared explicitly, because the first-launch value is a named curve.
    e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.targetCurveName = std::nullopt; });
    const auto s = e.captureSettings();
    ASSERT_TRUE(s);
    // The outer optional says whether the field was captured, the inner one holds the name. The
    // expected value is an outer one that is filled with an empty inner one; a bare nullopt would
    // empty the outer one and stand for a field not captured.
    EXPECT_EQ(s->mainDisplay.get<&ChannelDisplaySettings::targetCurveName>(),
        std::optional<std::optional<std::string>>(std::optional<std::string>()));
    // A choice that is present but names no channel, as opposed to an absent field.
    EXPECT_EQ(s->levelHistoryChannelID, SettingsSnapshot::ChannelChoice{});
    // Device and index travel together as one value, here no device and index 0.
    EXPECT_EQ(s->audioInput, (SettingsSnapshot::AudioInput{std::nullopt, 0}));
    // A capture never fills the legacy pair; it is only taken into account when a snapshot is
    // applied.
    EXPECT_FALSE(s->spectrogramFloorDB);
    EXPECT_FALSE(s->spectrogramCeilingDB);
}

// JSON has no notation for NaN or infinity, so a setting holding one cannot be put into a profile.
// The capture then returns nothing at all instead of a snapshot with a gap.
TEST_F(SnapshotTest, CaptureOfAValueThatCannotBeWrittenFailsWithItsReason)
{
    // The field is the name that the failure text must contain; spoil puts the bad value into the
    // engine.
    struct Case {
        const char* field;
        std::function<void(MeterEngine&)> spoil;
    };
    // The bad values sit at different depths: a plain number, a member of the display settings,
    // one component of a colour and a range inside a channel. The name expected for the last is
    // that of the whole list, channels, not of the inner floorDB.
    const Case cases[] = {
        {"targetCurveReferenceDB",
            [](MeterEngine& e) {
                e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.targetCurveReferenceDB = nan; });
            }},
        {"leqIntegrationSeconds", [](MeterEngine& e) { e.settings().leqIntegrationSeconds.set(inf); }},
        {"rtaColor",
            [](MeterEngine& e) {
                e.settings().rtaColor.set({nan, 0, 0, 1});
            }},
        {"channels",
            [](MeterEngine& e) {
                auto c = channel(id1, "Drums", std::nullopt, 0);
                c.spectrogramRanges.dbfs.floorDB = -inf;
                e.settings().extraChannels.set({c});
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // A new engine for each case, since a bad value left over from the case before would make
        // the capture fail for the wrong reason.
        MeterEngine& e = makeEngine();
        c.spoil(e);
        std::string failure;
        EXPECT_FALSE(e.captureSettings(&failure));
        // Searches for the name instead of comparing the whole text, which leaves the wording free
        // to change.
        EXPECT_NE(failure.find(c.field), std::string::npos) << failure;
        EXPECT_FALSE(e.captureSettings()); // no reason asked for
        // The caller reports it (the profile store, in its own message): no engine alert.
        EXPECT_FALSE(e.status().errorMessage());
    }
}

// Checks both halves of the rule: what belongs to the hardware stays with the engine, while the
// looks of a channel are taken from the snapshot. Channels are paired by id or by name, and none
// is added or removed.
TEST_F(SnapshotTest, WithoutAudioTheMainInputAndTheChannelSourcesStay)
{
    MeterEngine& e = makeEngine();
    // The engine's values differ from those in the snapshot below, so any that slipped through
    // would be noticed.
    e.settings().selectedDeviceUID.set("usbmic");
    e.settings().selectedChannelIndex.set(1);
    e.settings().calibration.set(referenceProfile("Main", 10.0));
    auto drums = channel(id1, "Drums", "interface", 4);
    drums.isDigital = false;
    drums.calibration = referenceProfile("Drum mic", -3.0);
    drums.isStereo = true;
    drums.rightChannelIndex = 5;
    drums.measuresLoudness = true;
    // Two channels share the name Vox, which makes it visible whether a snapshot channel uses up
    // its match or hits the first one again.
    const std::vector<ChannelConfig> existing{drums, channel(id2, "Vox", "dante", 0), channel(id3, "Vox", "dante", 1)};
    e.settings().extraChannels.set(existing);
    // Read back from the engine, so the later comparison is with what it really held before the
    // apply.
    const auto calibrationBefore = e.settings().calibration();

    SettingsSnapshot s;
    s.audioInput = SettingsSnapshot::AudioInput{"dante", 3};
    s.calibration = CalibrationProfile("Other", 94.0);
    s.mainInputIsDigital = true;
    s.mainInputIsStereo = true;
    s.mainInputRightChannelIndex = 9;
    s.mainInputMeasuresLoudness = true;
    // Same identifier, another source and calibration: only the looks carry over.
    auto kick = channel(id1, "Kick", "builtin", 0);
    kick.color = {1, 0, 0, 1};
    // This is not carried over: the expected result below leaves isEnabled as it was in the
    // existing channel.
    kick.isEnabled = false;
    kick.ringOutEnabled = true;
    kick.spectrogramRanges.dbfs = {-80.0, -30.0};
    kick.display = ChannelDisplaySettings();
    kick.display->viewMode = SpectrumViewMode::banded;
    // New identifiers, matched by name, each existing channel once; the third "Vox" and
    // "Bass" match nothing and are not added.
    auto vox1 = channel(QUuid::createUuid(), "Vox", std::nullopt, 0);
    // A random id matches no existing channel, which leaves the name as the only way to pair them.
    // vox1 takes the channel with id2, vox2 the one with id3, and vox3 finds none left.
    vox1.color = {0, 1, 0, 1};
    auto vox2 = channel(QUuid::createUuid(), "Vox", std::nullopt, 0);
    vox2.color = {0, 0, 1, 1};
    auto vox3 = channel(QUuid::createUuid(), "Vox", std::nullopt, 0);
    s.channels = std::vector<ChannelConfig>{kick, vox1, vox2, vox3, channel(QUuid::createUuid(), "Bass", "dante", 2)};

    e.applySettings(s, false);

    EXPECT_EQ(e.settings().calibration(), calibrationBefore);
    EXPECT_EQ(e.settings().selectedDeviceUID(), "usbmic");
    EXPECT_EQ(e.settings().selectedChannelIndex(), 1);
    EXPECT_FALSE(e.settings().mainInputIsDigital());
    EXPECT_FALSE(e.settings().mainInputIsStereo());
    // Never set in this test, so 1 is the first-launch value; the snapshot asked for 9.
    EXPECT_EQ(e.settings().mainInputRightChannelIndex(), 1);
    EXPECT_FALSE(e.settings().mainInputMeasuresLoudness());

    // Starts from the old channels and changes only what may carry over: name, colour, ring-out
    // switch, spectrogram ranges and display settings. Device, indices, stereo, digital and
    // loudness flags and calibration therefore have to be unchanged.
    auto expected = existing;
    expected[0].name = "Kick";
    expected[0].color = kick.color;
    expected[0].ringOutEnabled = true;
    expected[0].spectrogramRanges = kick.spectrogramRanges;
    expected[0].display = kick.display;
    // Only the colour differs for the two Vox channels; their other looks were left at the
    // defaults on both sides.
    expected[1].color = vox1.color;
    expected[2].color = vox2.color;
    // Comparing the whole list also catches a wrong order and an added Bass or third Vox.
    EXPECT_EQ(e.settings().extraChannels(), expected);

    MeterEngine relaunched(
        std::make_unique<Persistence>(folder.relaunch(path)), std::make_unique<FakeDevices>(typicalDevices()));
    EXPECT_EQ(relaunched.settings().extraChannels(), expected);
}

// With the audio option the list is replaced, not merged: Drums is missing from the snapshot and
// disappears, and Vox arrives with its source.
TEST_F(SnapshotTest, WithAudioTheChannelsAreReplacedWithRepairedCalibrations)
{
    MeterEngine& e = makeEngine();
    e.settings().extraChannels.set({channel(id1, "Drums", "interface", 4)});
    auto broken = channel(id2, "Vox", "dante", 0);
    // Both calibration values are out of range, 350 against a limit of 300 dB and a file SPL of
    // 250, and each is handled in its own way.
    broken.calibration = referenceProfile("Far off", 350.0);
    broken.calibration->micCalFileReferenceSPL = 250.0;
    SettingsSnapshot s;
    s.channels = std::vector<ChannelConfig>{broken};
    e.applySettings(s, true);

    ASSERT_EQ(e.settings().extraChannels().size(), 1u);
    EXPECT_EQ(e.settings().extraChannels()[0].id, id2);
    ASSERT_TRUE(e.settings().extraChannels()[0].calibration);
    // The reference goes as a whole while the profile itself stays; the file SPL falls back to 94
    // instead of being removed.
    EXPECT_FALSE(e.settings().extraChannels()[0].calibration->reference);
    EXPECT_EQ(e.settings().extraChannels()[0].calibration->micCalFileReferenceSPL, 94.0);
}

// Each case applies one snapshot to a fresh engine (include option on) and checks what
// arrived, what was skipped and what was stored.
TEST_F(SnapshotTest, UnusableValuesAreSkippedAndRepairsAreMade)
{
    // fill starts from an empty snapshot, so only what the case names is applied. Checks that look
    // into the store capture this to reach the fixture.
    struct Case {
        const char* what;
        std::function<void(SettingsSnapshot&)> fill;
        std::function<void(MeterEngine&)> check;
    };
    const Case cases[] = {
        {"channel index beyond the device: the device alone is applied",
            [](SettingsSnapshot& s) {
                // Index 5 does not exist on this device, so the selection ends up at index 0; the
                // device is not refused along with it.
                s.audioInput = SettingsSnapshot::AudioInput{"usbmic", 5};
            },
            [](MeterEngine& e) {
                EXPECT_EQ(e.settings().selectedDeviceUID(), "usbmic");
                EXPECT_EQ(e.settings().selectedChannelIndex(), 0);
            }},
        {"negative channel index",
            [](SettingsSnapshot& s) {
                s.audioInput = SettingsSnapshot::AudioInput{"interface", -1};
            },
            [](MeterEngine& e) {
                EXPECT_EQ(e.settings().selectedDeviceUID(), "interface");
                EXPECT_EQ(e.settings().selectedChannelIndex(), 0);
            }},
        {"right channel: negative skipped", [](SettingsSnapshot& s) { s.mainInputRightChannelIndex = -1; },
            [this](MeterEngine& e) {
                EXPECT_EQ(e.settings().mainInputRightChannelIndex(), 1);
                EXPECT_FALSE(isStored("mainInputRightChannelIndex"));
            }},
        {"right channel: no upper bound", [](SettingsSnapshot& s) { s.mainInputRightChannelIndex = 7; },
            [](MeterEngine& e) { EXPECT_EQ(e.settings().mainInputRightChannelIndex(), 7); }},
        {"calibration: reference beyond 300 dB dropped, file SPL repaired",
            [](SettingsSnapshot& s) {
                s.calibration = referenceProfile("Far off", 350.0);
                s.calibration->micCalFileReferenceSPL = 250.0;
            },
            [](MeterEngine& e) {
                EXPECT_EQ(e.settings().calibration().name, "Far off");
                EXPECT_FALSE(e.settings().calibration().reference);
                EXPECT_EQ(e.settings().calibration().micCalFileReferenceSPL, 94.0);
            }},
        {"calibration: 300 dB and a file SPL of 0 stay",
            [](SettingsSnapshot& s) {
                // The limit counts as allowed and applies to the size of the offset, so -300
                // passes. A file SPL of 0 is a real value and must not be taken for a missing one.
                s.calibration = referenceProfile("Edge", -300.0);
                s.calibration->micCalFileReferenceSPL = 0.0;
            },
            [](MeterEngine& e) {
                ASSERT_TRUE(e.settings().calibration().reference);
                EXPECT_EQ(e.settings().calibration().reference->offsetDB, -300.0);
                EXPECT_EQ(e.settings().calibration().micCalFileReferenceSPL, 0.0);
            }},
        {"target curve levels that are not finite",
            [](SettingsSnapshot& s) {
                s.mainDisplay.set<&ChannelDisplaySettings::targetCurveReferenceDB>(nan);
                s.mainDisplay.set<&ChannelDisplaySettings::targetCurveReferenceDBFS>(-inf);
            },
            [this](MeterEngine& e) {
                // The defaults alone would not tell a skipped value from one replaced by the
                // default; the missing keys do.
                EXPECT_EQ(e.settings().mainDisplay().targetCurveReferenceDB, 85.0);
                EXPECT_EQ(e.settings().mainDisplay().targetCurveReferenceDBFS, -20.0);
                EXPECT_FALSE(isStored("targetCurveReferenceDB"));
                EXPECT_FALSE(isStored("targetCurveReferenceDBFS"));
            }},
        {"no target curve",
            [](SettingsSnapshot& s) {
                s.mainDisplay.set<&ChannelDisplaySettings::targetCurveName>(std::optional<std::string>());
            },
            [](MeterEngine& e) { EXPECT_EQ(e.settings().mainDisplay().targetCurveName, std::nullopt); }},
        {"spectrogram time span and row height not above 0 or not finite",
            [](SettingsSnapshot& s) {
                s.spectrogramTimeSpanSeconds = 0.0;
                s.spectrogramSliceHeightMultiplier = inf;
            },
            [this](MeterEngine& e) {
                EXPECT_EQ(e.settings().spectrogramTimeSpanSeconds(), 2.0);
                EXPECT_EQ(e.settings().spectrogramSliceHeightMultiplier(), 1.0);
                EXPECT_FALSE(isStored("spectrogramTimeSpanSeconds"));
                EXPECT_FALSE(isStored("spectrogramSliceHeightMultiplier"));
            }},
        {"a ramp of one colour stop",
            [](SettingsSnapshot& s) {
                // A ramp needs at least two stops, so the nine default ones stay in use.
                s.spectrogramColorStops = std::vector<SpectrogramColorStop>{{id1, 0.5, {1, 0, 0, 1}}};
            },
            [this](MeterEngine& e) {
                EXPECT_EQ(e.settings().spectrogramColorStops().size(), 9u);
                EXPECT_FALSE(isStored("spectrogramColorStops"));
            }},
        {"an empty preset list is applied",
            [](SettingsSnapshot& s) { s.spectrogramColorPresets = std::vector<SpectrogramColorPreset>{}; },
            [this](MeterEngine&) { EXPECT_TRUE(isStored("spectrogramColorPresets")); }},
        {"true-peak maximum as the loudness readout",
            [](SettingsSnapshot& s) { s.loudnessReadout = sonacore::LoudnessMetric::truePeakMax; },
            [this](MeterEngine& e) {
                // The metric exists, but it is not accepted as the main readout, so the default
                // stays.
                EXPECT_EQ(e.settings().loudnessReadout(), sonacore::LoudnessMetric::shortTerm);
                EXPECT_FALSE(isStored("loudnessReadout"));
            }},
        {"momentary loudness readout",
            [](SettingsSnapshot& s) { s.loudnessReadout = sonacore::LoudnessMetric::momentary; },
            [](MeterEngine& e) { EXPECT_EQ(e.settings().loudnessReadout(), sonacore::LoudnessMetric::momentary); }},
        {"split fraction: NaN skipped", [](SettingsSnapshot& s) { s.panelSplitFraction = nan; },
            [this](MeterEngine& e) {
                // Comparisons with NaN are false, so clamping could not bring it into range; it
                // has to be skipped instead.
                EXPECT_EQ(e.settings().panelSplitFraction(), 0.5);
                EXPECT_FALSE(isStored("panelSplitFraction"));
            }},
        {"split fraction: clamped", [](SettingsSnapshot& s) { s.panelSplitFraction = 0.95; },
            [](MeterEngine& e) { EXPECT_EQ(e.settings().panelSplitFraction(), 0.85); }},
        {"a colour that could not be stored",
            [](SettingsSnapshot& s) {
                // One bad component discards the whole colour; the valid ones are not mixed into
                // the old colour.
                s.rtaColor = RGBAColor{0.5, nan, 0.5, 1.0};
            },
            [this](MeterEngine& e) {
                EXPECT_EQ(e.settings().rtaColor(), (RGBAColor{0.35, 0.95, 0.55, 1.0}));
                EXPECT_FALSE(isStored("rtaColor"));
            }},
        {"Leq weighting with an integration time of 0",
            [](SettingsSnapshot& s) {
                // Weighting and time are applied as a pair. The weighting is usable and the time
                // is not, so the new weighting goes together with the current 60 seconds.
                s.leqWeighting = sonacore::Weighting::c;
                s.leqIntegrationSeconds = 0.0;
            },
            [this](MeterEngine& e) {
                EXPECT_EQ(e.settings().leqWeighting(), sonacore::Weighting::c);
                EXPECT_EQ(e.settings().leqIntegrationSeconds(), 60.0);
                EXPECT_TRUE(isStored("leqIntegrationSeconds")); // reconfigured with the current time
            }},
        {"Leq integration time alone", [](SettingsSnapshot& s) { s.leqIntegrationSeconds = 15.0; },
            [this](MeterEngine& e) {
                // The snapshot holds no weighting, so the current one is kept, yet it is stored
                // along with the new time.
                EXPECT_EQ(e.settings().leqWeighting(), sonacore::Weighting::a);
                EXPECT_EQ(e.settings().leqIntegrationSeconds(), 15.0);
                EXPECT_TRUE(isStored("leqWeighting"));
            }},
        {"a channel window that shows no module is dropped",
            [](SettingsSnapshot& s) {
                // Two layouts that differ in a single switch: with none on, the window would be
                // empty; with one on, it is usable.
                ChannelWindowLayout none;
                none.showsSPLMeter = none.showsRTA = none.showsSpectrogram = none.showsLevelHistory = false;
                ChannelWindowLayout one = none;
                one.showsLevelHistory = true;
                s.channelWindowLayouts = std::map<QUuid, ChannelWindowLayout>{{id1, none}, {id2, one}};
            },
            [this](MeterEngine& e) {
                ASSERT_EQ(e.settings().channelWindowLayouts().size(), 1u);
                EXPECT_TRUE(e.settings().channelWindowLayouts().contains(id2));
                const QByteArray text = stored()->value("Tonvista.channelWindowLayouts").toByteArray();
                // The stored text holds ids in upper case without braces, so the search uses that
                // form. This check would also pass with a wrong form; finding id2 on the next line
                // shows that the form is right.
                EXPECT_FALSE(text.contains(id1.toString(QUuid::WithoutBraces).toUpper().toLatin1()));
                EXPECT_TRUE(text.contains(id2.toString(QUuid::WithoutBraces).toUpper().toLatin1()));
            }},
        {"every placement hidden",
            [](SettingsSnapshot& s) {
                s.splMeterPlacement = s.rtaPlacement = s.spectrogramPlacement = s.levelHistoryPlacement
                    = ModulePlacement::hidden;
            },
            [this](MeterEngine& e) {
                // The guard on the main window works during an apply too: four times hidden
                // becomes main window for the SPL meter and hidden for the others.
                EXPECT_EQ(e.settings().splMeterPlacement(), ModulePlacement::mainWindow);
                EXPECT_EQ(e.settings().rtaPlacement(), ModulePlacement::hidden);
                EXPECT_EQ(e.settings().levelHistoryPlacement(), ModulePlacement::hidden);
                auto s = stored();
                // The store must hold the repaired placement, not the hidden one from the
                // snapshot, or the next launch would read an empty layout.
                EXPECT_EQ(s->value("Tonvista.splMeterPlacement").toByteArray(), "\"Main Window\"");
                EXPECT_EQ(s->value("Tonvista.spectrogramPlacement").toByteArray(), "\"Hidden\"");
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MeterEngine& e = makeEngine();
        SettingsSnapshot s;
        c.fill(s);
        e.applySettings(s, true);
        c.check(e);
    }
}

// A legacy pair replaces one of the two ranges and sets the other to its standard: -90 to -10
// becomes the dBFS range, 40 to 100 the SPL range. The floor decides whether anything happens at
// all; with a floor but no usable ceiling both ranges go to their defaults.
TEST_F(SnapshotTest, LegacySpectrogramFloorAndCeiling)
{
    // Differs from the defaults in both ranges, so that ranges left alone can be told from ranges
    // reset.
    const SpectrogramRanges custom{{50.0, 95.0}, {-70.0, -30.0}};
    struct Case {
        std::optional<double> floorDB, ceilingDB;
        SpectrogramRanges expected;
    };
    const Case cases[] = {
        {-90.0, -10.0, {SpectrogramRanges::standardSPL, {-90.0, -10.0}}},
        {40.0, 100.0, {{40.0, 100.0}, SpectrogramRanges::standardDBFS}},
        {-90.0, std::nullopt, SpectrogramRanges()}, // a floor without a ceiling: both defaults
        {-20.0, -18.0, SpectrogramRanges()},        // less than 3 dB apart
        {std::nullopt, -10.0, custom},              // no floor: the ranges stay
        {std::nullopt, std::nullopt, custom},
    };
    for (const auto& c : cases) {
        // A missing value is printed as nan, only to label the case.
        SCOPED_TRACE(testing::Message() << c.floorDB.value_or(nan) << " " << c.ceilingDB.value_or(nan));
        MeterEngine& e = makeEngine();
        e.settings().spectrogramRanges.set(custom);
        SettingsSnapshot s;
        s.spectrogramFloorDB = c.floorDB;
        s.spectrogramCeilingDB = c.ceilingDB;
        e.applySettings(s, true);
        EXPECT_EQ(e.settings().spectrogramRanges(), c.expected);
    }

    // Ranges in the snapshot win over the legacy pair.
    MeterEngine& e = makeEngine();
    // This engine starts with the default ranges, so custom can only come from the snapshot. Had
    // the pair won, the SPL range would be the standard one and the dBFS range -90 to -10.
    SettingsSnapshot s;
    s.spectrogramRanges = custom;
    s.spectrogramFloorDB = -90.0;
    s.spectrogramCeilingDB = -10.0;
    e.applySettings(s, true);
    EXPECT_EQ(e.settings().spectrogramRanges(), custom);
}

// Absent fields are not written. The placements are the exception: all four are stored even when
// the snapshot has none of them.
TEST_F(SnapshotTest, AnEmptySnapshotStoresThePlacementsAndNothingElse)
{
    MeterEngine& e = makeEngine();
    const auto before = e.captureSettings();
    // Taken before the apply, so that keys already written at launch are not counted as added.
    const QStringList keysBefore = stored()->allKeys();
    e.applySettings(SettingsSnapshot{}, true);
    EXPECT_EQ(e.captureSettings(), before);
    QStringList added;
    for (const QString& key : stored()->allKeys()) {
        if (!keysBefore.contains(key))
            added << key;
    }
    // Sorted because the expected text needs a fixed order, whatever order the store lists its
    // keys in.
    added.sort();
    EXPECT_EQ(added.join(' ').toStdString(),
        "Tonvista.levelHistoryPlacement Tonvista.rtaPlacement "
        "Tonvista.spectrogramPlacement Tonvista.splMeterPlacement");
}

} // namespace
