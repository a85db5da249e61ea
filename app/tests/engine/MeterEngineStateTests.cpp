// The engine's construction: defaults of a first launch, every setting back after a
// relaunch, unreadable entries on their defaults, named and dropped, and the module
// placements fixed up.

#include "FakeDevices.h"
#include "TestSupport.h"
#include "engine/MeasurementProbe.h"
#include "engine/MeterEngine.h"
#include "engine/pipeline/SerialQueue.h"
#include "engine/settings/PersistenceCoding.h"

#include "sonacore/TargetCurves/BuiltInCurves.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

using namespace tonvista;
using Key = Persistence::Key;
using sonacore::RGBAColor;

namespace {

// Builds one INI line that QSettings reads back as a QByteArray holding the JSON text. The value
// stands in double quotes, so each backslash and quote inside it is escaped first; without that
// the first JSON quote would end the value. The text "Bars" with its JSON quotes under viewMode
// becomes Tonvista.viewMode="@ByteArray(\"Bars\")".
QByteArray storedJson(const char* key, std::string_view text)
{
    QByteArray escaped;
    for (char c : text) {
        // Only these two characters are escaped. Line breaks and other control characters would go
        // into the line as they are, so keep the JSON passed in on one line.
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return QByteArray("Tonvista.") + key + "=\"@ByteArray(" + escaped + ")\"\n";
}

// Builds an INI line with a plain value, for entries that are not JSON data. Nothing is quoted or
// escaped, so a text with a comma would come back from QSettings as a list, and a caller that
// wants quotes has to pass them itself.
QByteArray storedText(const char* key, const char* text)
{
    return QByteArray("Tonvista.") + key + "=" + text + "\n";
}

// Shared ground of the tests below: an engine on a store file of the test's choice, and a look
// into that file from outside the engine. GoogleTest builds a new fixture object for each test, so
// no test sees another's folder member.
class EngineStateTest : public ::testing::Test {
protected:
    void SetUp() override { test::application(); }

    // Each call gives the engine a Persistence of its own on the path, so a test can hold several
    // engines at once and compare them. The engine takes over both the store and the devices.
    // Without devices from the caller it gets a plain FakeDevices, which is how all tests here
    // call it.
    std::unique_ptr<MeterEngine> engineAt(const QString& path, std::unique_ptr<test::FakeDevices> devices = nullptr)
    {
        if (!devices)
            devices = std::make_unique<test::FakeDevices>();
        return std::make_unique<MeterEngine>(std::make_unique<Persistence>(path), std::move(devices));
    }

    // Reads the file through a QSettings of its own, so the answer does not depend on what the
    // engine says about its store. The names come back in full, with the "Tonvista." prefix.
    QStringList keysIn(const QString& path)
    {
        QSettings settings(path, QSettings::IniFormat);
        return settings.allKeys();
    }

    // A member, not a local of a test, so it outlives the engines: locals of the test body are
    // destroyed before the fixture is.
    test::StoreFolder folder;
};

// Pins each default to a literal value where it can, so a changed default fails here and has to be
// changed in both places. The key list is read last, after all the getters, so a getter that
// stored its default would be caught too.
TEST_F(EngineStateTest, EmptyStoreGivesEveryDefaultAndWritesNothing)
{
    const QString path = folder.freshPath();
    auto engine = engineAt(path);
    const MeterEngine& e = *engine;

    EXPECT_EQ(e.settings().selectedDeviceUID(), std::nullopt);
    EXPECT_EQ(e.settings().selectedChannelIndex(), 0);
    EXPECT_FALSE(e.settings().mainInputIsStereo());
    EXPECT_EQ(e.settings().mainInputRightChannelIndex(), 1);
    EXPECT_FALSE(e.settings().mainInputIsDigital());
    EXPECT_FALSE(e.settings().mainInputMeasuresLoudness());

    EXPECT_EQ(e.settings().loudnessReadout(), sonacore::LoudnessMetric::shortTerm);
    // The name holds U+2212, the real minus sign, not a hyphen, and is compared as text. The extra
    // parentheses are needed because the preprocessor would otherwise take the commas between the
    // braces as separators of macro arguments.
    EXPECT_EQ(e.settings().loudnessTarget(), (LoudnessTarget{"EBU R128 (\u221223 LUFS)", -23.0, 1.0, -1.0}));
    EXPECT_EQ(e.settings().loudnessColors(), LoudnessColors::defaultColors());

    EXPECT_TRUE(e.settings().extraChannels().empty());
    EXPECT_EQ(e.settings().splMeterChannelID(), UUID::main);
    EXPECT_EQ(e.settings().rtaChannelID(), UUID::main);
    EXPECT_EQ(e.settings().spectrogramChannelID(), UUID::main);
    // Unlike the three modules above, which start on the main channel, the level history starts
    // with no channel chosen, so its setting is an optional.
    EXPECT_EQ(e.settings().levelHistoryChannelID(), std::nullopt);
    EXPECT_TRUE(e.settings().levelHistoryOverlayChannelIDs().empty());
    EXPECT_TRUE(e.settings().channelWindowLayouts().empty());
    EXPECT_TRUE(e.settings().rtaOverlayChannelIDs().empty());

    EXPECT_EQ(e.settings().mainDisplay().octaveFraction, sonacore::OctaveFraction::thirdOctave);
    EXPECT_EQ(e.settings().mainDisplay().viewMode, SpectrumViewMode::both);
    EXPECT_TRUE(e.settings().mainDisplay().octaveNormalized);
    EXPECT_EQ(e.settings().rtaColor(), (RGBAColor{0.35, 0.95, 0.55, 1.0}));
    EXPECT_EQ(e.settings().mainDisplay().peakHoldColor, (RGBAColor{1.0, 0.6, 0.2, 1.0}));
    EXPECT_TRUE(e.settings().mainDisplay().showsPeakHold);
    EXPECT_EQ(e.settings().rtaTimeWeighting(), sonacore::TimeWeighting::none);
    EXPECT_EQ(e.settings().mainDisplay().targetCurveName, sonacore::BuiltInCurves::xCurve().name);
    EXPECT_EQ(e.settings().mainDisplay().targetCurveReferenceDB, 85.0);
    EXPECT_EQ(e.settings().mainDisplay().targetCurveReferenceDBFS, -20.0);
    EXPECT_EQ(e.settings().mainDisplay().metricMode, MetricMode::spl);
    EXPECT_EQ(e.settings().mainDisplay().splWeighting, sonacore::Weighting::a);
    EXPECT_EQ(e.settings().mainDisplay().splTimeWeighting, sonacore::TimeWeighting::fast);
    EXPECT_EQ(e.settings().mainDisplay().peakWeighting, sonacore::Weighting::c);

    EXPECT_EQ(e.settings().leqWeighting(), sonacore::Weighting::a);
    EXPECT_EQ(e.settings().leqIntegrationSeconds(), 60.0);
    EXPECT_EQ(e.settings().trafficLightConfig(), sonacore::TrafficLightConfig::defaultConfig());
    EXPECT_EQ(e.settings().trafficLightConfigDBFS(), sonacore::TrafficLightConfig::defaultDBFS());
    EXPECT_EQ(e.settings().calibration(), sonacore::CalibrationProfile("Default", 94.0));

    EXPECT_EQ(e.settings().spectrogramRanges(), SpectrogramRanges());
    EXPECT_EQ(e.settings().spectrogramTimeSpanSeconds(), 2.0);
    EXPECT_EQ(e.settings().spectrogramSliceHeightMultiplier(), 1.0);
    // Only the number of stops is pinned, not their colours. The relaunch test below takes one
    // away from this list to get a value that is not the default.
    EXPECT_EQ(e.settings().spectrogramColorStops().size(), 9u);
    EXPECT_TRUE(e.settings().spectrogramColorPresets().empty());

    EXPECT_EQ(e.settings().panelLayout(), PanelLayout::both);
    EXPECT_EQ(e.settings().panelSplitFraction(), 0.5);
    EXPECT_EQ(e.settings().splMeterPlacement(), ModulePlacement::mainWindow);
    EXPECT_EQ(e.settings().rtaPlacement(), ModulePlacement::mainWindow);
    EXPECT_EQ(e.settings().spectrogramPlacement(), ModulePlacement::mainWindow);
    EXPECT_EQ(e.settings().levelHistoryPlacement(), ModulePlacement::mainWindow);
    EXPECT_EQ(e.settings().graphOrientation(), GraphOrientation::stacked);
    EXPECT_EQ(e.settings().graphOrder(), GraphOrder::rtaFirst);
    EXPECT_EQ(e.settings().levelHistoryPosition(), LevelHistoryPosition::aboveGraphs);
    EXPECT_FALSE(e.settings().mainDisplay().showsDBFS);
    EXPECT_FALSE(e.settings().splReadoutShowsClock());
    EXPECT_EQ(e.settings().levelHistoryZoom(), LevelHistoryZoom::session);
    EXPECT_FALSE(e.settings().levelHistoryShowsMomentary());
    EXPECT_TRUE(e.settings().splMeterShowsLevelBar());

    // Building an engine must not start a measurement; it stays idle and without an error until it
    // is told otherwise.
    EXPECT_FALSE(e.measurement().isRunning());
    EXPECT_FALSE(e.measurement().isStarting());
    EXPECT_FALSE(e.measurement().isPaused());
    EXPECT_EQ(e.status().errorMessage(), std::nullopt);
    EXPECT_FALSE(e.status().microphonePermissionDenied());
    EXPECT_FALSE(e.status().channelSourcesChangedWhileRunning());
    EXPECT_TRUE(e.settings().ringOutEnabled());
    EXPECT_EQ(e.settings().mainDisplay().ringOutSensitivity, sonacore::RingOutDetector::Sensitivity::normal);
    // The rate the engine reports before any measurement has run, so callers get a usable number
    // and not zero.
    EXPECT_EQ(e.measurement().sampleRate(), 48000.0);
    EXPECT_EQ(MeasurementProbe::startQueue(engine->measurement()).label(), "tonvista.start");
    EXPECT_EQ(MeasurementProbe::analysisQueue(engine->measurement()).label(), "tonvista.analysis");

    // An ASSERT, because the next two lines dereference begin(), which is not allowed on an empty
    // map.
    ASSERT_EQ(e.holders().meterChannels().size(), 1u);
    EXPECT_EQ(e.holders().meterChannels().begin()->first, UUID::main);
    // The map entry under the main id and mainChannel() must agree, so that a lookup by id and the
    // direct getter lead to the same holder.
    EXPECT_EQ(e.holders().meterChannels().begin()->second, e.holders().mainChannel());

    // No device reports a gain: a first launch writes nothing at all.
    EXPECT_TRUE(keysIn(path).isEmpty()) << keysIn(path).join(", ").toStdString();
}

// Sets values on one engine, opens a second one on what the first has stored, and compares the
// two. A new setting needs a line in both halves, and a value other than its default; otherwise a
// setting that was never stored would pass as restored.
TEST_F(EngineStateTest, EverySettingComesBackAfterARelaunch)
{
    const QString path = folder.freshPath();
    // A random id for the one extra channel. The modules, overlays and window layouts below all
    // refer to it, so the test also covers references between settings.
    const QUuid extra = QUuid::createUuid();
    ChannelConfig channel;
    channel.id = extra;
    channel.name = "Lectern";
    channel.deviceUID = "usb-mic";
    channel.isDigital = false;
    channel.ringOutEnabled = true;
    {
        auto a = engineAt(path);
        a->settings().selectedDeviceUID.set("usb-interface");
        a->settings().selectedChannelIndex.set(0);
        // The right channel defaults to 1, so 0 is the value that shows whether it was stored.
        a->settings().mainInputRightChannelIndex.set(0);
        a->settings().mainInputIsStereo.set(true);
        a->settings().mainInputIsDigital.set(true);
        a->settings().mainInputMeasuresLoudness.set(true);
        a->settings().loudnessReadout.set(sonacore::LoudnessMetric::integrated);
        a->settings().loudnessTarget.set({"Streaming", -14.0, 2.0, -1.5});
        // Starts from the defaults and changes one colour, so the comparison covers a changed
        // entry and untouched ones in the same value.
        auto colors = LoudnessColors::defaultColors();
        colors.onTarget = {0.1, 0.2, 0.3, 1.0};
        a->settings().loudnessColors.set(colors);
        // The channel goes into the list before any module is pointed at it, so at no moment does
        // a setting name a channel that the list lacks.
        a->settings().extraChannels.set({channel});
        a->settings().splMeterChannelID.set(extra);
        a->settings().rtaChannelID.set(extra);
        a->settings().spectrogramChannelID.set(extra);
        a->settings().levelHistoryChannelID.set(extra);
        // Mixes the extra channel with the main one, since both kinds of id may stand in an
        // overlay list.
        a->settings().levelHistoryOverlayChannelIDs.set({extra, UUID::main});
        ChannelWindowLayout layout;
        layout.showsRTA = false;
        layout.splitFraction = 0.3;
        a->settings().channelWindowLayouts.set({{extra, layout}});
        a->settings().rtaOverlayChannelIDs.set({extra});
        // Each edit changes a single field of the display settings, and the fields are all checked
        // at the end. An edit that put the other fields back would therefore fail here: after the
        // next line the sixth octave must still stand beside the line view.
        a->settings().mainDisplay.edit(
            [&](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::sixthOctave; });
        a->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.viewMode = SpectrumViewMode::line; });
        a->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.octaveNormalized = false; });
        a->settings().rtaColor.set({0.5, 0.5, 0.5, 1.0});
        // All four parts differ from each other, alpha included, so swapped components or a lost
        // alpha would show. They are also exact in binary, so no rounding is involved.
        a->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.peakHoldColor = {0.25, 0.75, 0.125, 0.5}; });
        a->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.showsPeakHold = false; });
        a->settings().rtaTimeWeighting.set(sonacore::TimeWeighting::slow);
        a->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.targetCurveName = "Flat"; });
        a->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.targetCurveReferenceDB = 79.5; });
        a->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.targetCurveReferenceDBFS = -18.25; });
        a->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.metricMode = MetricMode::leq; });
        a->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.splWeighting = sonacore::Weighting::c; });
        a->settings().mainDisplay.edit(
            [&](ChannelDisplaySettings& d) { d.splTimeWeighting = sonacore::TimeWeighting::slow; });
        a->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.peakWeighting = sonacore::Weighting::z; });
        a->settings().leqWeighting.set(sonacore::Weighting::z);
        a->settings().leqIntegrationSeconds.set(15.0);
        // The two configurations are swapped on purpose: each setting gets the default of the
        // other. As long as those defaults differ, a setting that fell back to its own default, or
        // was read from the other's key, is noticed.
        a->settings().trafficLightConfig.set(sonacore::TrafficLightConfig::defaultDBFS());
        a->settings().trafficLightConfigDBFS.set(sonacore::TrafficLightConfig::defaultConfig());
        a->settings().calibration.set(sonacore::CalibrationProfile("Room 1", 90.0));
        SpectrogramRanges ranges;
        ranges.spl = {40.0, 100.0};
        a->settings().spectrogramRanges.set(ranges);
        a->settings().spectrogramTimeSpanSeconds.set(5.0);
        a->settings().spectrogramSliceHeightMultiplier.set(2.5);
        // A first launch has nine stops, so eight are left after pop_back. The same shortened list
        // serves as the colours of the preset.
        auto stops = a->settings().spectrogramColorStops();
        stops.pop_back();
        a->settings().spectrogramColorStops.set(stops);
        a->settings().spectrogramColorPresets.set({{"Dim", stops}});
        a->settings().panelLayout.set(PanelLayout::rtaOnly);
        a->settings().panelSplitFraction.set(0.7);
        // The spectrogram's placement is left alone, so it must come back as the main window. That
        // also keeps this test clear of the case where all four modules are hidden, which is
        // changed on loading.
        a->settings().splMeterPlacement.set(ModulePlacement::separateWindow);
        a->settings().rtaPlacement.set(ModulePlacement::hidden);
        a->settings().levelHistoryPlacement.set(ModulePlacement::separateWindow);
        a->settings().graphOrientation.set(GraphOrientation::sideBySide);
        a->settings().graphOrder.set(GraphOrder::spectrogramFirst);
        a->settings().levelHistoryPosition.set(LevelHistoryPosition::belowGraphs);
        a->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.showsDBFS = true; });
        a->settings().splReadoutShowsClock.set(true);
        a->settings().levelHistoryZoom.set(LevelHistoryZoom::last5Min);
        a->settings().levelHistoryShowsMomentary.set(true);
        a->settings().splMeterShowsLevelBar.set(false);
        // This is the main input's switch. The extra channel carries its own ringOutEnabled, set
        // to true above, so the two must not be mixed up in the store.
        a->settings().ringOutEnabled.set(false);
        a->settings().mainDisplay.edit(
            [&](ChannelDisplaySettings& d) { d.ringOutSensitivity = sonacore::RingOutDetector::Sensitivity::high; });

        // The first engine is still alive here, so its current values serve as the expected ones.
        // A value that a setter adjusted is thus compared in its adjusted form.
        auto b = engineAt(folder.relaunch(path));
        EXPECT_EQ(b->settings().selectedDeviceUID(), a->settings().selectedDeviceUID());
        EXPECT_EQ(b->settings().selectedChannelIndex(), a->settings().selectedChannelIndex());
        EXPECT_EQ(b->settings().mainInputIsStereo(), a->settings().mainInputIsStereo());
        EXPECT_EQ(b->settings().mainInputRightChannelIndex(), a->settings().mainInputRightChannelIndex());
        EXPECT_EQ(b->settings().mainInputIsDigital(), a->settings().mainInputIsDigital());
        EXPECT_EQ(b->settings().mainInputMeasuresLoudness(), a->settings().mainInputMeasuresLoudness());
        EXPECT_EQ(b->settings().loudnessReadout(), a->settings().loudnessReadout());
        EXPECT_EQ(b->settings().loudnessTarget(), a->settings().loudnessTarget());
        EXPECT_EQ(b->settings().loudnessColors(), a->settings().loudnessColors());
        EXPECT_EQ(b->settings().extraChannels(), a->settings().extraChannels());
        // Channel ids and placements are compared with fixed values, not with the first engine, so
        // a setter that ignored its value cannot pass by leaving both engines equally wrong.
        EXPECT_EQ(b->settings().splMeterChannelID(), extra);
        EXPECT_EQ(b->settings().rtaChannelID(), extra);
        EXPECT_EQ(b->settings().spectrogramChannelID(), extra);
        EXPECT_EQ(b->settings().levelHistoryChannelID(), extra);
        EXPECT_EQ(b->settings().levelHistoryOverlayChannelIDs(), a->settings().levelHistoryOverlayChannelIDs());
        EXPECT_EQ(b->settings().channelWindowLayouts(), a->settings().channelWindowLayouts());
        EXPECT_EQ(b->settings().rtaOverlayChannelIDs(), a->settings().rtaOverlayChannelIDs());
        EXPECT_EQ(b->settings().mainDisplay().octaveFraction, a->settings().mainDisplay().octaveFraction);
        EXPECT_EQ(b->settings().mainDisplay().viewMode, a->settings().mainDisplay().viewMode);
        EXPECT_EQ(b->settings().mainDisplay().octaveNormalized, a->settings().mainDisplay().octaveNormalized);
        EXPECT_EQ(b->settings().rtaColor(), a->settings().rtaColor());
        EXPECT_EQ(b->settings().mainDisplay().peakHoldColor, a->settings().mainDisplay().peakHoldColor);
        EXPECT_EQ(b->settings().mainDisplay().showsPeakHold, a->settings().mainDisplay().showsPeakHold);
        EXPECT_EQ(b->settings().rtaTimeWeighting(), a->settings().rtaTimeWeighting());
        EXPECT_EQ(b->settings().mainDisplay().targetCurveName, a->settings().mainDisplay().targetCurveName);
        EXPECT_EQ(
            b->settings().mainDisplay().targetCurveReferenceDB, a->settings().mainDisplay().targetCurveReferenceDB);
        EXPECT_EQ(
            b->settings().mainDisplay().targetCurveReferenceDBFS, a->settings().mainDisplay().targetCurveReferenceDBFS);
        EXPECT_EQ(b->settings().mainDisplay().metricMode, a->settings().mainDisplay().metricMode);
        EXPECT_EQ(b->settings().mainDisplay().splWeighting, a->settings().mainDisplay().splWeighting);
        EXPECT_EQ(b->settings().mainDisplay().splTimeWeighting, a->settings().mainDisplay().splTimeWeighting);
        EXPECT_EQ(b->settings().mainDisplay().peakWeighting, a->settings().mainDisplay().peakWeighting);
        EXPECT_EQ(b->settings().leqWeighting(), a->settings().leqWeighting());
        EXPECT_EQ(b->settings().leqIntegrationSeconds(), a->settings().leqIntegrationSeconds());
        EXPECT_EQ(b->settings().trafficLightConfig(), a->settings().trafficLightConfig());
        EXPECT_EQ(b->settings().trafficLightConfigDBFS(), a->settings().trafficLightConfigDBFS());
        EXPECT_EQ(b->settings().calibration(), a->settings().calibration());
        EXPECT_EQ(b->settings().spectrogramRanges(), a->settings().spectrogramRanges());
        EXPECT_EQ(b->settings().spectrogramTimeSpanSeconds(), a->settings().spectrogramTimeSpanSeconds());
        EXPECT_EQ(b->settings().spectrogramSliceHeightMultiplier(), a->settings().spectrogramSliceHeightMultiplier());
        EXPECT_EQ(b->settings().spectrogramColorStops(), a->settings().spectrogramColorStops());
        EXPECT_EQ(b->settings().spectrogramColorPresets(), a->settings().spectrogramColorPresets());
        EXPECT_EQ(b->settings().panelLayout(), a->settings().panelLayout());
        EXPECT_EQ(b->settings().panelSplitFraction(), a->settings().panelSplitFraction());
        EXPECT_EQ(b->settings().splMeterPlacement(), ModulePlacement::separateWindow);
        EXPECT_EQ(b->settings().rtaPlacement(), ModulePlacement::hidden);
        EXPECT_EQ(b->settings().spectrogramPlacement(), ModulePlacement::mainWindow);
        EXPECT_EQ(b->settings().levelHistoryPlacement(), ModulePlacement::separateWindow);
        EXPECT_EQ(b->settings().graphOrientation(), a->settings().graphOrientation());
        EXPECT_EQ(b->settings().graphOrder(), a->settings().graphOrder());
        EXPECT_EQ(b->settings().levelHistoryPosition(), a->settings().levelHistoryPosition());
        EXPECT_EQ(b->settings().mainDisplay().showsDBFS, a->settings().mainDisplay().showsDBFS);
        EXPECT_EQ(b->settings().splReadoutShowsClock(), a->settings().splReadoutShowsClock());
        EXPECT_EQ(b->settings().levelHistoryZoom(), a->settings().levelHistoryZoom());
        EXPECT_EQ(b->settings().levelHistoryShowsMomentary(), a->settings().levelHistoryShowsMomentary());
        EXPECT_EQ(b->settings().splMeterShowsLevelBar(), a->settings().splMeterShowsLevelBar());
        EXPECT_EQ(b->settings().ringOutEnabled(), a->settings().ringOutEnabled());
        EXPECT_EQ(b->settings().mainDisplay().ringOutSensitivity, a->settings().mainDisplay().ringOutSensitivity);
    }
}

// Each bad entry must cost only itself: its setting falls back to the default while the readable
// entries around it keep their values.
TEST_F(EngineStateTest, UnreadableEntriesGiveDefaultsAndAreToldAndDropped)
{
    // The entries fail in different ways: a text that is no id, a view mode with an unknown name,
    // a fraction where a whole index is needed, a colour with only its red part, an object in
    // place of a list, and JSON that stops after its first bracket. The level history id and the
    // SPL meter's placement are readable and serve as the control.
    const QString path = folder.seed(storedText("rtaChannelID", "not-an-identifier")
        + storedText("levelHistoryChannelID", "\"\"") + storedJson("viewMode", "\"Bars\"")
        + storedJson("octaveFraction", "\"third\"")
        + storedText("showPeakHold", "false") // a plain value, not JSON data
        + storedJson("channelIndex", "2.5") + storedJson("rtaColor", "{\"red\":1}") + storedJson("extraChannels", "{}")
        + storedJson("trafficLightConfig", "[") + storedJson("splMeterPlacement", "\"Main Window\""));
    auto engine = engineAt(path);
    EXPECT_EQ(engine->settings().rtaChannelID(), UUID::main);
    EXPECT_EQ(engine->settings().levelHistoryChannelID(), std::nullopt);
    EXPECT_EQ(engine->settings().mainDisplay().viewMode, SpectrumViewMode::both);
    EXPECT_EQ(engine->settings().mainDisplay().octaveFraction, sonacore::OctaveFraction::thirdOctave);
    // The stored plain text says false and the default is true, so true shows that the text was
    // not taken as a value.
    EXPECT_TRUE(engine->settings().mainDisplay().showsPeakHold);
    EXPECT_EQ(engine->settings().selectedChannelIndex(), 0);
    EXPECT_EQ(engine->settings().rtaColor(), (RGBAColor{0.35, 0.95, 0.55, 1.0}));
    EXPECT_TRUE(engine->settings().extraChannels().empty());
    EXPECT_EQ(engine->settings().trafficLightConfig(), sonacore::TrafficLightConfig::defaultConfig());
    // Unreadable settings are reported through the store's problems, not as an engine error.
    EXPECT_EQ(engine->status().errorMessage(), std::nullopt);
    // Named in the order of the settings table for the main window's notice (the file as it
    // was is kept aside), and no longer in the store; what could be read stays.
    const SettingsFileProblems& problems = engine->settings().store().problems();
    // Eight of the ten seeded keys. The order is not that of the file, where rtaChannelID comes
    // first and channelIndex only sixth.
    EXPECT_EQ(problems.unreadableSettings,
        QStringList({"channelIndex", "extraChannels", "rtaChannelID", "viewMode", "octaveFraction", "showPeakHold",
            "rtaColor", "trafficLightConfig"}));
    EXPECT_TRUE(problems.damagedCopiedTo);
    // Opened only after the engine was built, because the entries are dropped during construction.
    // It reads the original path, not the copy that was kept aside.
    QSettings after(path, QSettings::IniFormat);
    EXPECT_FALSE(after.contains("Tonvista.rtaChannelID"));
    EXPECT_FALSE(after.contains("Tonvista.showPeakHold"));
    EXPECT_TRUE(after.contains("Tonvista.splMeterPlacement"));
    EXPECT_TRUE(after.contains("Tonvista.levelHistoryChannelID"));
}

// Older stores hold one floor and one ceiling, while the engine now keeps a range for SPL and
// another for dBFS. The pair has to be assigned to one of them, and the other gets its standard
// range.
TEST_F(EngineStateTest, LegacySpectrogramRangeIsMigratedAndNotWritten)
{
    struct Case {
        const char* floor;
        const char* ceiling;
        SpectrogramRange spl;
        SpectrogramRange dbfs;
    };
    // -90 to -10 becomes the dBFS range and 40 to 100 the SPL range. -20 to -18, only 2 dB apart,
    // is used for neither. 10 to 20 goes to dBFS, so positive limits alone do not make a pair an
    // SPL range.
    const Case cases[] = {
        {"-90", "-10", SpectrogramRanges::standardSPL, {-90.0, -10.0}},
        {"40", "100", {40.0, 100.0}, SpectrogramRanges::standardDBFS},
        {"-20", "-18", SpectrogramRanges::standardSPL, SpectrogramRanges::standardDBFS},
        {"10", "20", SpectrogramRanges::standardSPL, {10.0, 20.0}},
    };
    for (const Case& c : cases) {
        const QString path
            = folder.seed(storedText("spectrogramFloorDB", c.floor) + storedText("spectrogramCeilingDB", c.ceiling));
        auto engine = engineAt(path);
        EXPECT_EQ(engine->settings().spectrogramRanges().spl, c.spl) << c.floor << " " << c.ceiling;
        EXPECT_EQ(engine->settings().spectrogramRanges().dbfs, c.dbfs) << c.floor << " " << c.ceiling;
        // The migrated ranges live in the engine only; construction must not write them under the
        // new key.
        EXPECT_FALSE(QSettings(path, QSettings::IniFormat).contains("Tonvista.spectrogramRanges"));
    }
    // Stored ranges win over the legacy keys.
    const QString path = folder.seed(storedJson("spectrogramRanges", R"({"spl":{"floorDB":50,"ceilingDB":90}})")
        + storedText("spectrogramFloorDB", "-90") + storedText("spectrogramCeilingDB", "-10"));
    // The stored JSON has no dBFS part. That part must come back as the standard range, not as the
    // -90 to -10 of the legacy keys, so the two sources are never mixed. A missing part does not
    // make the entry unreadable either.
    auto engine = engineAt(path);
    EXPECT_EQ(engine->settings().spectrogramRanges().spl, (SpectrogramRange{50.0, 90.0}));
    EXPECT_EQ(engine->settings().spectrogramRanges().dbfs, SpectrogramRanges::standardDBFS);
}

// With all four modules hidden the main window would have nothing to show, so construction moves
// the SPL meter back into it and leaves the other three hidden.
TEST_F(EngineStateTest, AllPlacementsHiddenPutsTheSPLMeterBackAndStoresIt)
{
    const QString path
        = folder.seed(storedJson("splMeterPlacement", "\"Hidden\"") + storedJson("rtaPlacement", "\"Hidden\"")
            + storedJson("spectrogramPlacement", "\"Hidden\"") + storedJson("levelHistoryPlacement", "\"Hidden\""));
    int announcements = 0;
    auto engine = engineAt(path);
    QObject::connect(&engine->settings(), &EngineSettings::changed, [&] { ++announcements; });
    EXPECT_EQ(engine->settings().splMeterPlacement(), ModulePlacement::mainWindow);
    EXPECT_EQ(engine->settings().rtaPlacement(), ModulePlacement::hidden);
    EXPECT_EQ(engine->settings().spectrogramPlacement(), ModulePlacement::hidden);
    EXPECT_EQ(engine->settings().levelHistoryPlacement(), ModulePlacement::hidden);
    auto relaunched = engineAt(folder.relaunch(path));
    EXPECT_EQ(relaunched->settings().splMeterPlacement(), ModulePlacement::mainWindow);
    // Reads the store without an engine. The check above cannot tell a stored correction from one
    // made anew, since a relaunched engine would repair a stored "Hidden" by itself.
    EXPECT_EQ(
        Persistence(folder.relaunch(path)).load<ModulePlacement>(Key::splMeterPlacement), ModulePlacement::mainWindow);

    // One placement in the main window: nothing changes, nothing is written.
    const QString kept = folder.seed(storedJson("splMeterPlacement", "\"Hidden\"")
        + storedJson("rtaPlacement", "\"Hidden\"") + storedJson("spectrogramPlacement", "\"Main Window\"")
        + storedJson("levelHistoryPlacement", "\"Hidden\""));
    // The spectrogram is in the main window, so the hidden SPL meter stays hidden. The four keys
    // counted below are exactly the seeded ones.
    auto other = engineAt(kept);
    EXPECT_EQ(other->settings().splMeterPlacement(), ModulePlacement::hidden);
    EXPECT_EQ(keysIn(kept).size(), 4);
}

// Listeners may read the engine or the store as soon as they hear of a change, so both must
// already hold the new value when the signal is sent.
TEST_F(EngineStateTest, SettersStoreAtOnceAndAnnounceTheSettingAfterTheWrite)
{
    const QString path = folder.freshPath();
    auto engine = engineAt(path);
    std::vector<std::pair<SettingKey, SpectrumViewMode>> seen;
    // Stays empty if the signal never comes or the store has no such entry yet, so neither case
    // can be mistaken for a stored value.
    std::optional<SpectrumViewMode> storedWhenAnnounced;
    // A lambda connected without a receiver object runs directly inside the emit. The edit below
    // therefore returns with the lists already filled, and no event loop is needed.
    QObject::connect(&engine->settings(), &EngineSettings::changed, [&](SettingKey key) {
        seen.emplace_back(key, engine->settings().mainDisplay().viewMode);
        // Opens the store as a new launch would, in the middle of the announcement. If the write
        // came after the signal, this would not find the banded mode.
        storedWhenAnnounced = Persistence(folder.relaunch(path)).load<SpectrumViewMode>(Key::viewMode);
    });
    engine->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.viewMode = SpectrumViewMode::banded; });
    // One edit, one announcement. It is an ASSERT because the next line reads seen[0].
    ASSERT_EQ(seen.size(), 1u);
    // The main input's display is announced as a whole under one setting key, while its fields
    // have store keys of their own, here Key::viewMode. A listener learns that the display
    // changed, not which field.
    EXPECT_EQ(seen[0], std::pair(SettingKey::mainInputDisplay, SpectrumViewMode::banded)); // after the write
    EXPECT_EQ(storedWhenAnnounced, SpectrumViewMode::banded);                              // and the store
    EXPECT_EQ(Persistence(folder.relaunch(path)).load<SpectrumViewMode>(Key::viewMode), SpectrumViewMode::banded);

    // A split fraction is kept within 0.15...0.85 and stored so.
    engine->settings().panelSplitFraction.set(0.95);
    EXPECT_EQ(engine->settings().panelSplitFraction(), 0.85);
    // Compared exactly: the limit has to be stored with enough digits to give the same double
    // again, and a raw 0.95 in the store would fail here even if the getter were right.
    EXPECT_EQ(Persistence(folder.relaunch(path)).loadDouble(Key::panelSplitFraction), 0.85);
}

} // namespace
