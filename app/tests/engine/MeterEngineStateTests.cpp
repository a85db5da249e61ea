// The engine's construction: defaults of a first launch, every setting back after a
// relaunch, unreadable entries ignored silently, and the module placements fixed up.

#include "engine/MeterEngine.h"
#include "FakeDevices.h"
#include "TestSupport.h"
#include "engine/settings/PersistenceCoding.h"

#include "sonacore/TargetCurves/BuiltInCurves.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

using namespace tonvista;
using Key = Persistence::Key;
using sonacore::RGBAColor;

namespace {

QByteArray storedJson(const char* key, std::string_view text)
{
    QByteArray escaped;
    for (char c : text) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return QByteArray("Tonvista.") + key + "=\"@ByteArray(" + escaped + ")\"\n";
}

QByteArray storedText(const char* key, const char* text)
{
    return QByteArray("Tonvista.") + key + "=" + text + "\n";
}

class EngineStateTest : public ::testing::Test {
protected:
    void SetUp() override { test::application(); }

    std::unique_ptr<MeterEngine> engineAt(const QString& path, std::unique_ptr<test::FakeDevices> devices = nullptr)
    {
        if (!devices)
            devices = std::make_unique<test::FakeDevices>();
        return std::make_unique<MeterEngine>(std::make_unique<Persistence>(path), std::move(devices));
    }

    QStringList keysIn(const QString& path)
    {
        QSettings settings(path, QSettings::IniFormat);
        return settings.allKeys();
    }

    test::StoreFolder folder;
};

TEST_F(EngineStateTest, EmptyStoreGivesEveryDefaultAndWritesNothing)
{
    const QString path = folder.freshPath();
    auto engine = engineAt(path);
    const MeterEngine& e = *engine;

    EXPECT_EQ(e.selectedDeviceUID(), std::nullopt);
    EXPECT_EQ(e.selectedChannelIndex(), 0);
    EXPECT_FALSE(e.mainInputIsStereo());
    EXPECT_EQ(e.mainInputRightChannelIndex(), 1);
    EXPECT_FALSE(e.mainInputIsDigital());
    EXPECT_FALSE(e.mainInputMeasuresLoudness());

    EXPECT_EQ(e.loudnessReadout(), sonacore::LoudnessMetric::shortTerm);
    EXPECT_EQ(e.loudnessTarget(), (LoudnessTarget{"EBU R128 (\u221223 LUFS)", -23.0, 1.0, -1.0}));
    EXPECT_EQ(e.loudnessColors(), LoudnessColors::defaultColors());

    EXPECT_TRUE(e.extraChannels().empty());
    EXPECT_EQ(e.splMeterChannelID(), UUID::main);
    EXPECT_EQ(e.rtaChannelID(), UUID::main);
    EXPECT_EQ(e.spectrogramChannelID(), UUID::main);
    EXPECT_EQ(e.levelHistoryChannelID(), std::nullopt);
    EXPECT_TRUE(e.levelHistoryOverlayChannelIDs().empty());
    EXPECT_TRUE(e.channelWindowLayouts().empty());
    EXPECT_TRUE(e.rtaOverlayChannelIDs().empty());

    EXPECT_EQ(e.octaveFraction(), sonacore::OctaveFraction::thirdOctave);
    EXPECT_EQ(e.viewMode(), SpectrumViewMode::both);
    EXPECT_TRUE(e.octaveNormalizedSpectrumDisplay());
    EXPECT_EQ(e.rtaColor(), (RGBAColor{0.35, 0.95, 0.55, 1.0}));
    EXPECT_EQ(e.rtaPeakColor(), (RGBAColor{1.0, 0.6, 0.2, 1.0}));
    EXPECT_TRUE(e.showPeakHold());
    EXPECT_EQ(e.rtaTimeWeighting(), sonacore::TimeWeighting::none);
    EXPECT_EQ(e.selectedTargetCurveName(), sonacore::BuiltInCurves::xCurve().name);
    EXPECT_EQ(e.targetCurveReferenceDB(), 85.0);
    EXPECT_EQ(e.targetCurveReferenceDBFS(), -20.0);
    EXPECT_EQ(e.metricMode(), MetricMode::spl);
    EXPECT_EQ(e.splWeighting(), sonacore::Weighting::a);
    EXPECT_EQ(e.splTimeWeighting(), sonacore::TimeWeighting::fast);
    EXPECT_EQ(e.peakWeighting(), sonacore::Weighting::c);

    EXPECT_EQ(e.leqWeighting(), sonacore::Weighting::a);
    EXPECT_EQ(e.leqIntegrationSeconds(), 60.0);
    EXPECT_EQ(e.trafficLightConfig(), sonacore::TrafficLightConfig::defaultConfig());
    EXPECT_EQ(e.trafficLightConfigDBFS(), sonacore::TrafficLightConfig::defaultDBFS());
    EXPECT_EQ(e.calibration(), sonacore::CalibrationProfile("Default", 94.0));

    EXPECT_EQ(e.spectrogramRanges(), SpectrogramRanges());
    EXPECT_EQ(e.spectrogramTimeSpanSeconds(), 2.0);
    EXPECT_EQ(e.spectrogramSliceHeightMultiplier(), 1.0);
    EXPECT_EQ(e.spectrogramColorStops().size(), 9u);
    EXPECT_TRUE(e.spectrogramColorPresets().empty());

    EXPECT_EQ(e.panelLayout(), PanelLayout::both);
    EXPECT_EQ(e.panelSplitFraction(), 0.5);
    EXPECT_EQ(e.splMeterPlacement(), ModulePlacement::mainWindow);
    EXPECT_EQ(e.rtaPlacement(), ModulePlacement::mainWindow);
    EXPECT_EQ(e.spectrogramPlacement(), ModulePlacement::mainWindow);
    EXPECT_EQ(e.levelHistoryPlacement(), ModulePlacement::mainWindow);
    EXPECT_EQ(e.graphOrientation(), GraphOrientation::stacked);
    EXPECT_EQ(e.graphOrder(), GraphOrder::rtaFirst);
    EXPECT_EQ(e.levelHistoryPosition(), LevelHistoryPosition::aboveGraphs);
    EXPECT_FALSE(e.splReadoutShowsDBFS());
    EXPECT_FALSE(e.splReadoutShowsClock());
    EXPECT_EQ(e.levelHistoryZoom(), LevelHistoryZoom::session);
    EXPECT_FALSE(e.levelHistoryShowsMomentary());
    EXPECT_TRUE(e.splMeterShowsLevelBar());

    EXPECT_FALSE(e.isRunning());
    EXPECT_FALSE(e.isStarting());
    EXPECT_FALSE(e.isPaused());
    EXPECT_EQ(e.errorMessage(), std::nullopt);
    EXPECT_FALSE(e.microphonePermissionDenied());
    EXPECT_FALSE(e.channelSourcesChangedWhileRunning());
    EXPECT_TRUE(e.ringOutEnabled());
    EXPECT_EQ(e.ringOutSensitivity(), sonacore::RingOutDetector::Sensitivity::normal);
    EXPECT_EQ(e.sampleRate(), 48000.0);
    EXPECT_EQ(engine->startQueue().label(), "tonvista.start");
    EXPECT_EQ(engine->analysisQueue().label(), "tonvista.analysis");

    ASSERT_EQ(e.meterChannels().size(), 1u);
    EXPECT_EQ(e.meterChannels().begin()->first, UUID::main);
    EXPECT_EQ(e.meterChannels().begin()->second, e.mainChannel());

    // No device reports a gain: a first launch writes nothing at all.
    EXPECT_TRUE(keysIn(path).isEmpty()) << keysIn(path).join(", ").toStdString();
}

TEST_F(EngineStateTest, EverySettingComesBackAfterARelaunch)
{
    const QString path = folder.freshPath();
    const QUuid extra = QUuid::createUuid();
    ChannelConfig channel;
    channel.id = extra;
    channel.name = "Lectern";
    channel.deviceUID = "usb-mic";
    channel.isDigital = false;
    channel.ringOutEnabled = true;
    {
        auto a = engineAt(path);
        a->setSelectedDeviceUID("usb-interface");
        a->setSelectedChannelIndex(0);
        a->setMainInputRightChannelIndex(0);
        a->setMainInputIsStereo(true);
        a->setMainInputIsDigital(true);
        a->setMainInputMeasuresLoudness(true);
        a->setLoudnessReadout(sonacore::LoudnessMetric::integrated);
        a->setLoudnessTarget({"Streaming", -14.0, 2.0, -1.5});
        auto colors = LoudnessColors::defaultColors();
        colors.onTarget = {0.1, 0.2, 0.3, 1.0};
        a->setLoudnessColors(colors);
        a->setExtraChannels({channel});
        a->setSplMeterChannelID(extra);
        a->setRtaChannelID(extra);
        a->setSpectrogramChannelID(extra);
        a->setLevelHistoryChannelID(extra);
        a->setLevelHistoryOverlayChannelIDs({extra, UUID::main});
        ChannelWindowLayout layout;
        layout.showsRTA = false;
        layout.splitFraction = 0.3;
        a->setChannelWindowLayouts({{extra, layout}});
        a->setRtaOverlayChannelIDs({extra});
        a->setOctaveFraction(sonacore::OctaveFraction::sixthOctave);
        a->setViewMode(SpectrumViewMode::line);
        a->setOctaveNormalizedSpectrumDisplay(false);
        a->setRtaColor({0.5, 0.5, 0.5, 1.0});
        a->setRtaPeakColor({0.25, 0.75, 0.125, 0.5});
        a->setShowPeakHold(false);
        a->setRtaTimeWeighting(sonacore::TimeWeighting::slow);
        a->setSelectedTargetCurveName("Flat");
        a->setTargetCurveReferenceDB(79.5);
        a->setTargetCurveReferenceDBFS(-18.25);
        a->setMetricMode(MetricMode::leq);
        a->setSplWeighting(sonacore::Weighting::c);
        a->setSplTimeWeighting(sonacore::TimeWeighting::slow);
        a->setPeakWeighting(sonacore::Weighting::z);
        a->setLeqWeighting(sonacore::Weighting::z);
        a->setLeqIntegrationSeconds(15.0);
        a->setTrafficLightConfig(sonacore::TrafficLightConfig::defaultDBFS());
        a->setTrafficLightConfigDBFS(sonacore::TrafficLightConfig::defaultConfig());
        a->setCalibration(sonacore::CalibrationProfile("Room 1", 90.0));
        SpectrogramRanges ranges;
        ranges.spl = {40.0, 100.0};
        a->setSpectrogramRanges(ranges);
        a->setSpectrogramTimeSpanSeconds(8.0);
        a->setSpectrogramSliceHeightMultiplier(2.5);
        auto stops = a->spectrogramColorStops();
        stops.pop_back();
        a->setSpectrogramColorStops(stops);
        a->setSpectrogramColorPresets({{"Dim", stops}});
        a->setPanelLayout(PanelLayout::rtaOnly);
        a->setPanelSplitFraction(0.7);
        a->setSplMeterPlacement(ModulePlacement::separateWindow);
        a->setRtaPlacement(ModulePlacement::hidden);
        a->setLevelHistoryPlacement(ModulePlacement::separateWindow);
        a->setGraphOrientation(GraphOrientation::sideBySide);
        a->setGraphOrder(GraphOrder::spectrogramFirst);
        a->setLevelHistoryPosition(LevelHistoryPosition::belowGraphs);
        a->setSplReadoutShowsDBFS(true);
        a->setSplReadoutShowsClock(true);
        a->setLevelHistoryZoom(LevelHistoryZoom::last5Min);
        a->setLevelHistoryShowsMomentary(true);
        a->setSplMeterShowsLevelBar(false);
        a->setRingOutEnabled(false);
        a->setRingOutSensitivity(sonacore::RingOutDetector::Sensitivity::high);

        auto b = engineAt(folder.relaunch(path));
        EXPECT_EQ(b->selectedDeviceUID(), a->selectedDeviceUID());
        EXPECT_EQ(b->selectedChannelIndex(), a->selectedChannelIndex());
        EXPECT_EQ(b->mainInputIsStereo(), a->mainInputIsStereo());
        EXPECT_EQ(b->mainInputRightChannelIndex(), a->mainInputRightChannelIndex());
        EXPECT_EQ(b->mainInputIsDigital(), a->mainInputIsDigital());
        EXPECT_EQ(b->mainInputMeasuresLoudness(), a->mainInputMeasuresLoudness());
        EXPECT_EQ(b->loudnessReadout(), a->loudnessReadout());
        EXPECT_EQ(b->loudnessTarget(), a->loudnessTarget());
        EXPECT_EQ(b->loudnessColors(), a->loudnessColors());
        EXPECT_EQ(b->extraChannels(), a->extraChannels());
        EXPECT_EQ(b->splMeterChannelID(), extra);
        EXPECT_EQ(b->rtaChannelID(), extra);
        EXPECT_EQ(b->spectrogramChannelID(), extra);
        EXPECT_EQ(b->levelHistoryChannelID(), extra);
        EXPECT_EQ(b->levelHistoryOverlayChannelIDs(), a->levelHistoryOverlayChannelIDs());
        EXPECT_EQ(b->channelWindowLayouts(), a->channelWindowLayouts());
        EXPECT_EQ(b->rtaOverlayChannelIDs(), a->rtaOverlayChannelIDs());
        EXPECT_EQ(b->octaveFraction(), a->octaveFraction());
        EXPECT_EQ(b->viewMode(), a->viewMode());
        EXPECT_EQ(b->octaveNormalizedSpectrumDisplay(), a->octaveNormalizedSpectrumDisplay());
        EXPECT_EQ(b->rtaColor(), a->rtaColor());
        EXPECT_EQ(b->rtaPeakColor(), a->rtaPeakColor());
        EXPECT_EQ(b->showPeakHold(), a->showPeakHold());
        EXPECT_EQ(b->rtaTimeWeighting(), a->rtaTimeWeighting());
        EXPECT_EQ(b->selectedTargetCurveName(), a->selectedTargetCurveName());
        EXPECT_EQ(b->targetCurveReferenceDB(), a->targetCurveReferenceDB());
        EXPECT_EQ(b->targetCurveReferenceDBFS(), a->targetCurveReferenceDBFS());
        EXPECT_EQ(b->metricMode(), a->metricMode());
        EXPECT_EQ(b->splWeighting(), a->splWeighting());
        EXPECT_EQ(b->splTimeWeighting(), a->splTimeWeighting());
        EXPECT_EQ(b->peakWeighting(), a->peakWeighting());
        EXPECT_EQ(b->leqWeighting(), a->leqWeighting());
        EXPECT_EQ(b->leqIntegrationSeconds(), a->leqIntegrationSeconds());
        EXPECT_EQ(b->trafficLightConfig(), a->trafficLightConfig());
        EXPECT_EQ(b->trafficLightConfigDBFS(), a->trafficLightConfigDBFS());
        EXPECT_EQ(b->calibration(), a->calibration());
        EXPECT_EQ(b->spectrogramRanges(), a->spectrogramRanges());
        EXPECT_EQ(b->spectrogramTimeSpanSeconds(), a->spectrogramTimeSpanSeconds());
        EXPECT_EQ(b->spectrogramSliceHeightMultiplier(), a->spectrogramSliceHeightMultiplier());
        EXPECT_EQ(b->spectrogramColorStops(), a->spectrogramColorStops());
        EXPECT_EQ(b->spectrogramColorPresets(), a->spectrogramColorPresets());
        EXPECT_EQ(b->panelLayout(), a->panelLayout());
        EXPECT_EQ(b->panelSplitFraction(), a->panelSplitFraction());
        EXPECT_EQ(b->splMeterPlacement(), ModulePlacement::separateWindow);
        EXPECT_EQ(b->rtaPlacement(), ModulePlacement::hidden);
        EXPECT_EQ(b->spectrogramPlacement(), ModulePlacement::mainWindow);
        EXPECT_EQ(b->levelHistoryPlacement(), ModulePlacement::separateWindow);
        EXPECT_EQ(b->graphOrientation(), a->graphOrientation());
        EXPECT_EQ(b->graphOrder(), a->graphOrder());
        EXPECT_EQ(b->levelHistoryPosition(), a->levelHistoryPosition());
        EXPECT_EQ(b->splReadoutShowsDBFS(), a->splReadoutShowsDBFS());
        EXPECT_EQ(b->splReadoutShowsClock(), a->splReadoutShowsClock());
        EXPECT_EQ(b->levelHistoryZoom(), a->levelHistoryZoom());
        EXPECT_EQ(b->levelHistoryShowsMomentary(), a->levelHistoryShowsMomentary());
        EXPECT_EQ(b->splMeterShowsLevelBar(), a->splMeterShowsLevelBar());
        EXPECT_EQ(b->ringOutEnabled(), a->ringOutEnabled());
        EXPECT_EQ(b->ringOutSensitivity(), a->ringOutSensitivity());
    }
}

TEST_F(EngineStateTest, UnreadableEntriesGiveDefaultsSilently)
{
    const QString path = folder.seed(storedText("rtaChannelID", "not-an-identifier")
                                     + storedText("levelHistoryChannelID", "\"\"")
                                     + storedJson("viewMode", "\"Bars\"")
                                     + storedJson("octaveFraction", "\"third\"")
                                     + storedText("showPeakHold", "false") // a plain value, not JSON data
                                     + storedJson("channelIndex", "2.5")
                                     + storedJson("rtaColor", "{\"red\":1}")
                                     + storedJson("extraChannels", "{}")
                                     + storedJson("trafficLightConfig", "[")
                                     + storedJson("splMeterPlacement", "\"Main Window\""));
    auto engine = engineAt(path);
    EXPECT_EQ(engine->rtaChannelID(), UUID::main);
    EXPECT_EQ(engine->levelHistoryChannelID(), std::nullopt);
    EXPECT_EQ(engine->viewMode(), SpectrumViewMode::both);
    EXPECT_EQ(engine->octaveFraction(), sonacore::OctaveFraction::thirdOctave);
    EXPECT_TRUE(engine->showPeakHold());
    EXPECT_EQ(engine->selectedChannelIndex(), 0);
    EXPECT_EQ(engine->rtaColor(), (RGBAColor{0.35, 0.95, 0.55, 1.0}));
    EXPECT_TRUE(engine->extraChannels().empty());
    EXPECT_EQ(engine->trafficLightConfig(), sonacore::TrafficLightConfig::defaultConfig());
    EXPECT_EQ(engine->errorMessage(), std::nullopt);
    // Nothing was repaired in the store.
    QSettings after(path, QSettings::IniFormat);
    EXPECT_EQ(after.value("Tonvista.rtaChannelID").toString(), "not-an-identifier");
}

TEST_F(EngineStateTest, LegacySpectrogramRangeIsMigratedAndNotWritten)
{
    struct Case {
        const char* floor;
        const char* ceiling;
        SpectrogramRange spl;
        SpectrogramRange dbfs;
    };
    const Case cases[] = {
        {"-90", "-10", SpectrogramRanges::standardSPL, {-90.0, -10.0}},
        {"40", "100", {40.0, 100.0}, SpectrogramRanges::standardDBFS},
        {"-20", "-18", SpectrogramRanges::standardSPL, SpectrogramRanges::standardDBFS},
        {"10", "20", SpectrogramRanges::standardSPL, {10.0, 20.0}},
    };
    for (const Case& c : cases) {
        const QString path = folder.seed(storedText("spectrogramFloorDB", c.floor)
                                         + storedText("spectrogramCeilingDB", c.ceiling));
        auto engine = engineAt(path);
        EXPECT_EQ(engine->spectrogramRanges().spl, c.spl) << c.floor << " " << c.ceiling;
        EXPECT_EQ(engine->spectrogramRanges().dbfs, c.dbfs) << c.floor << " " << c.ceiling;
        EXPECT_FALSE(QSettings(path, QSettings::IniFormat).contains("Tonvista.spectrogramRanges"));
    }
    // Stored ranges win over the legacy keys.
    const QString path = folder.seed(storedJson("spectrogramRanges", R"({"spl":{"floorDB":50,"ceilingDB":90}})")
                                     + storedText("spectrogramFloorDB", "-90")
                                     + storedText("spectrogramCeilingDB", "-10"));
    auto engine = engineAt(path);
    EXPECT_EQ(engine->spectrogramRanges().spl, (SpectrogramRange{50.0, 90.0}));
    EXPECT_EQ(engine->spectrogramRanges().dbfs, SpectrogramRanges::standardDBFS);
}

TEST_F(EngineStateTest, AllPlacementsHiddenPutsTheSPLMeterBackAndStoresIt)
{
    const QString path = folder.seed(storedJson("splMeterPlacement", "\"Hidden\"")
                                     + storedJson("rtaPlacement", "\"Hidden\"")
                                     + storedJson("spectrogramPlacement", "\"Hidden\"")
                                     + storedJson("levelHistoryPlacement", "\"Hidden\""));
    int announcements = 0;
    auto engine = engineAt(path);
    QObject::connect(engine.get(), &MeterEngine::changed, [&] { ++announcements; });
    EXPECT_EQ(engine->splMeterPlacement(), ModulePlacement::mainWindow);
    EXPECT_EQ(engine->rtaPlacement(), ModulePlacement::hidden);
    EXPECT_EQ(engine->spectrogramPlacement(), ModulePlacement::hidden);
    EXPECT_EQ(engine->levelHistoryPlacement(), ModulePlacement::hidden);
    auto relaunched = engineAt(folder.relaunch(path));
    EXPECT_EQ(relaunched->splMeterPlacement(), ModulePlacement::mainWindow);
    EXPECT_EQ(Persistence(folder.relaunch(path)).load<ModulePlacement>(Key::splMeterPlacement),
              ModulePlacement::mainWindow);

    // One placement in the main window: nothing changes, nothing is written.
    const QString kept = folder.seed(storedJson("splMeterPlacement", "\"Hidden\"")
                                     + storedJson("rtaPlacement", "\"Hidden\"")
                                     + storedJson("spectrogramPlacement", "\"Main Window\"")
                                     + storedJson("levelHistoryPlacement", "\"Hidden\""));
    auto other = engineAt(kept);
    EXPECT_EQ(other->splMeterPlacement(), ModulePlacement::hidden);
    EXPECT_EQ(keysIn(kept).size(), 4);
}

TEST_F(EngineStateTest, SettersAnnounceBeforeTheValueChangesAndStoreAtOnce)
{
    const QString path = folder.freshPath();
    auto engine = engineAt(path);
    std::vector<SpectrumViewMode> seen;
    QObject::connect(engine.get(), &MeterEngine::changed, [&] { seen.push_back(engine->viewMode()); });
    engine->setViewMode(SpectrumViewMode::banded);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], SpectrumViewMode::both); // announced before the write
    EXPECT_EQ(Persistence(folder.relaunch(path)).load<SpectrumViewMode>(Key::viewMode), SpectrumViewMode::banded);

    // A split fraction is kept within 0.15...0.85 and stored so.
    engine->setPanelSplitFraction(0.95);
    EXPECT_EQ(engine->panelSplitFraction(), 0.85);
    EXPECT_EQ(Persistence(folder.relaunch(path)).loadDouble(Key::panelSplitFraction), 0.85);
}

} // namespace
