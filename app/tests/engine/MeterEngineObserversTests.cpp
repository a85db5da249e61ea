// What assigning each setting does: the key it is stored under, whether it raises the
// restart flag while capturing, and which readings it resets. Then the operations that edit
// settings as a whole: the user Leq, the spectrogram colour presets.

#include "engine/live/MeterChannel.h"
#include "engine/MeterEngine.h"
#include "EngineFixture.h"
#include "PipelineTestSupport.h"

#include <limits>

using namespace tonvista;
using Key = Persistence::Key;
using sonacore::SPLMetric;
using sonacore::Weighting;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

class ObserversTest : public test::EngineFixture {
protected:
    // A capturing main input whose readings have minimum, maximum and a ring alert to lose.
    std::shared_ptr<ChannelProcessor> capture(MeterEngine& e, const QUuid& id = UUID::main)
    {
        auto p = std::make_shared<ChannelProcessor>(id, false);
        auto metric = std::make_shared<sonacore::SPLMetricEngine>(48000.0, MeterEngine::uncalibrated());
        metric->configureLeq("user", Weighting::a, 60.0);
        p->installMetricEngines({metric});
        auto channel = e.meterChannel(id);
        channel->setProcessor(p);
        fillReadings(*channel);
        MeterEngineTestAccess::setRunning(e, true);
        return p;
    }

    static void fillReadings(MeterChannel& channel)
    {
        channel.live().update().setMinSPLValueDB(60.0);
        channel.live().update().setMaxSPLValueDB(90.0);
        const sonacore::RingAlert alert(sonacore::Uuid{}, 1000.0, sonacore::MusicalNote("B5", 83, 13.7, 987.77), -6.0,
                                        8.0, 125.0, {});
        channel.live().update().setCurrentRingAlert(alert);
        channel.live().update().setHeldRingAlert(alert);
    }

    static bool minMaxWasReset(const MeterChannel& channel)
    {
        return channel.live().minSPLValueDB() == inf && channel.live().maxSPLValueDB() == -inf;
    }
};

// Every observer's effect. "Restart" is the flag raised while capturing; the resets are those
// of the main channel's readings and the RTA smoothing (one more smoothing generation).
TEST_F(ObserversTest, EveryObserversStoredKeyRestartFlagAndResets)
{
    using Assign = void (*)(MeterEngine&);
    const struct Row {
        const char* setting;
        Assign assign;
        const char* storedKey; // the full key under which the value is stored
        bool restart;
        bool minMax;
        int smoothing;
        bool ringAlerts;
    } rows[] = {
        {"selectedDeviceUID", [](MeterEngine& e) { e.setSelectedDeviceUID("interface"); }, "deviceUID", true, false, 0, false},
        {"selectedChannelIndex", [](MeterEngine& e) { e.setSelectedChannelIndex(1); }, "channelIndex", true, false, 0, false},
        {"mainInputIsStereo", [](MeterEngine& e) { e.setMainInputIsStereo(true); }, "mainInputIsStereo", true, false, 0, false},
        {"mainInputRightChannelIndex (mono)", [](MeterEngine& e) { e.setMainInputRightChannelIndex(3); },
         "mainInputRightChannelIndex", false, false, 0, false},
        {"mainInputIsDigital", [](MeterEngine& e) { e.setMainInputIsDigital(true); }, "mainInputIsDigital", false, false, 0, false},
        {"mainInputMeasuresLoudness", [](MeterEngine& e) { e.setMainInputMeasuresLoudness(true); },
         "mainInputMeasuresLoudness", false, true, 0, false},
        {"metricMode", [](MeterEngine& e) { e.setMetricMode(MetricMode::peak); }, "metricMode", false, true, 0, false},
        {"splWeighting", [](MeterEngine& e) { e.setSplWeighting(Weighting::c); }, "splWeighting", false, true, 0, false},
        {"splTimeWeighting", [](MeterEngine& e) { e.setSplTimeWeighting(sonacore::TimeWeighting::slow); },
         "splTimeWeighting", false, true, 0, false},
        {"peakWeighting", [](MeterEngine& e) { e.setPeakWeighting(Weighting::z); }, "peakWeighting", false, true, 0, false},
        {"loudnessReadout", [](MeterEngine& e) { e.setLoudnessReadout(sonacore::LoudnessMetric::momentary); },
         "loudnessReadout", false, true, 0, false},
        {"octaveFraction", [](MeterEngine& e) { e.setOctaveFraction(sonacore::OctaveFraction::sixthOctave); },
         "octaveFraction", false, false, 0, false},
        {"octaveNormalizedSpectrumDisplay", [](MeterEngine& e) { e.setOctaveNormalizedSpectrumDisplay(false); },
         "octaveNormalizedSpectrumDisplay", false, false, 1, false},
        {"rtaTimeWeighting", [](MeterEngine& e) { e.setRtaTimeWeighting(sonacore::TimeWeighting::slow); },
         "rtaTimeWeighting", false, false, 1, false},
        {"ringOutEnabled", [](MeterEngine& e) { e.setRingOutEnabled(false); }, "ringOutEnabled", false, false, 0, true},
        {"targetCurveReferenceDB", [](MeterEngine& e) { e.setTargetCurveReferenceDB(80.0); }, "targetCurveReferenceDB",
         false, false, 0, false},
        {"targetCurveReferenceDBFS", [](MeterEngine& e) { e.setTargetCurveReferenceDBFS(-30.0); },
         "targetCurveReferenceDBFS", false, false, 0, false},
        {"leqIntegrationSeconds", [](MeterEngine& e) { e.setLeqIntegrationSeconds(30.0); }, "leqIntegrationSeconds",
         false, false, 0, false},
        {"panelSplitFraction", [](MeterEngine& e) { e.setPanelSplitFraction(0.4); }, "panelSplitFraction", false, false, 0, false},
        {"viewMode", [](MeterEngine& e) { e.setViewMode(SpectrumViewMode::line); }, "viewMode", false, false, 0, false},
        {"rtaColor", [](MeterEngine& e) { e.setRtaColor({1, 0, 0, 1}); }, "rtaColor", false, false, 0, false},
        {"rtaPeakColor", [](MeterEngine& e) { e.setRtaPeakColor({1, 0, 0, 1}); }, "rtaPeakColor", false, false, 0, false},
        {"showPeakHold", [](MeterEngine& e) { e.setShowPeakHold(false); }, "showPeakHold", false, false, 0, false},
        {"selectedTargetCurveName", [](MeterEngine& e) { e.setSelectedTargetCurveName("House"); }, "targetCurveName",
         false, false, 0, false},
        {"splReadoutShowsDBFS", [](MeterEngine& e) { e.setSplReadoutShowsDBFS(true); }, "splReadoutShowsDBFS", false, false, 0, false},
        {"splReadoutShowsClock", [](MeterEngine& e) { e.setSplReadoutShowsClock(true); }, "splReadoutShowsClock", false, false, 0, false},
        {"splMeterShowsLevelBar", [](MeterEngine& e) { e.setSplMeterShowsLevelBar(false); }, "splMeterShowsLevelBar",
         false, false, 0, false},
        {"ringOutSensitivity", [](MeterEngine& e) { e.setRingOutSensitivity(sonacore::RingOutDetector::Sensitivity::high); },
         "ringOutSensitivity", false, false, 0, false},
        {"leqWeighting", [](MeterEngine& e) { e.setLeqWeighting(Weighting::c); }, "leqWeighting", false, false, 0, false},
        {"trafficLightConfig", [](MeterEngine& e) { e.setTrafficLightConfig(sonacore::TrafficLightConfig::defaultDBFS()); },
         "trafficLightConfig", false, false, 0, false},
        {"trafficLightConfigDBFS", [](MeterEngine& e) { e.setTrafficLightConfigDBFS(sonacore::TrafficLightConfig::defaultConfig()); },
         "trafficLightConfigDBFS", false, false, 0, false},
        {"loudnessTarget", [](MeterEngine& e) { e.setLoudnessTarget(LoudnessTarget{"Podcast", -16.0, 1.0, -1.0}); },
         "loudnessTarget", false, false, 0, false},
        {"loudnessColors", [](MeterEngine& e) { e.setLoudnessColors(LoudnessColors::defaultColors()); }, "loudnessColors",
         false, false, 0, false},
        {"spectrogramRanges", [](MeterEngine& e) { e.setSpectrogramRanges(SpectrogramRanges()); }, "spectrogramRanges",
         false, false, 0, false},
        {"spectrogramTimeSpanSeconds", [](MeterEngine& e) { e.setSpectrogramTimeSpanSeconds(5.0); },
         "spectrogramTimeSpanSeconds", false, false, 0, false},
        {"spectrogramSliceHeightMultiplier", [](MeterEngine& e) { e.setSpectrogramSliceHeightMultiplier(2.0); },
         "spectrogramSliceHeightMultiplier", false, false, 0, false},
        {"spectrogramColorStops", [](MeterEngine& e) { e.setSpectrogramColorStops({}); }, "spectrogramColorStops",
         false, false, 0, false},
        {"spectrogramColorPresets", [](MeterEngine& e) { e.setSpectrogramColorPresets({}); }, "spectrogramColorPresets",
         false, false, 0, false},
        {"panelLayout", [](MeterEngine& e) { e.setPanelLayout(PanelLayout::rtaOnly); }, "panelLayout", false, false, 0, false},
        {"graphOrientation", [](MeterEngine& e) { e.setGraphOrientation(GraphOrientation::sideBySide); }, "graphOrientation",
         false, false, 0, false},
        {"graphOrder", [](MeterEngine& e) { e.setGraphOrder(GraphOrder::spectrogramFirst); }, "graphOrder", false, false, 0, false},
        {"levelHistoryPosition", [](MeterEngine& e) { e.setLevelHistoryPosition(LevelHistoryPosition::belowGraphs); },
         "levelHistoryPosition", false, false, 0, false},
        {"levelHistoryZoom", [](MeterEngine& e) { e.setLevelHistoryZoom(LevelHistoryZoom::last5Min); }, "levelHistoryZoom",
         false, false, 0, false},
        {"levelHistoryShowsMomentary", [](MeterEngine& e) { e.setLevelHistoryShowsMomentary(true); },
         "levelHistoryShowsMomentary", false, false, 0, false},
        {"rtaOverlayChannelIDs", [](MeterEngine& e) { e.setRtaOverlayChannelIDs({QUuid::createUuid()}); },
         "rtaOverlayChannelIDs", false, false, 0, false},
        {"levelHistoryOverlayChannelIDs", [](MeterEngine& e) { e.setLevelHistoryOverlayChannelIDs({QUuid::createUuid()}); },
         "levelHistoryOverlayChannelIDs", false, false, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        pending = typicalDevices();
        auto& e = makeEngine();
        capture(e);
        const int smoothing = e.smoothingGeneration();
        row.assign(e);
        EXPECT_TRUE(stored()->contains(QStringLiteral("Tonvista.") + row.storedKey));
        EXPECT_EQ(e.channelSourcesChangedWhileRunning(), row.restart);
        EXPECT_EQ(minMaxWasReset(*e.mainChannel()), row.minMax);
        EXPECT_EQ(e.smoothingGeneration() - smoothing, row.smoothing);
        EXPECT_EQ(!e.mainChannel()->live().currentRingAlert() && !e.mainChannel()->live().heldRingAlert(), row.ringAlerts);
    }
}

TEST_F(ObserversTest, RestartFlagFollowsChangesNotAssignments)
{
    auto& e = makeEngine();
    capture(e);
    // Re-selecting the same device stores it and clamps, but is no change of source.
    e.setSelectedDeviceUID(std::nullopt);
    EXPECT_FALSE(e.channelSourcesChangedWhileRunning());
    e.setSelectedChannelIndex(0);
    EXPECT_FALSE(e.channelSourcesChangedWhileRunning());
    // The right input of a mono main input is no source; of a stereo one it is.
    e.setMainInputRightChannelIndex(4);
    EXPECT_FALSE(e.channelSourcesChangedWhileRunning());
    MeterEngineTestAccess::setRunning(e, false);
    e.setMainInputIsStereo(true);
    EXPECT_FALSE(e.channelSourcesChangedWhileRunning()); // not capturing
    MeterEngineTestAccess::setRunning(e, true);
    e.setMainInputRightChannelIndex(5);
    EXPECT_TRUE(e.channelSourcesChangedWhileRunning());
}

TEST_F(ObserversTest, SwitchingDevicesRepairsTheMainInputsChannels)
{
    auto& e = makeEngine();
    capture(e);
    // System Output: left 0, right 1, stereo, digital.
    e.setSelectedDeviceUID(std::string(MeterEngine::systemOutputUID));
    EXPECT_EQ(e.selectedChannelIndex(), 0);
    EXPECT_EQ(e.mainInputRightChannelIndex(), 1);
    EXPECT_TRUE(e.mainInputIsStereo());
    EXPECT_TRUE(e.mainInputIsDigital());
    EXPECT_TRUE(e.channelSourcesChangedWhileRunning());

    // A 2-input device while on inputs 5 and 3: back to input 0, mono, right index kept.
    e.setSelectedDeviceUID("interface");
    e.setSelectedChannelIndex(5);
    e.setMainInputRightChannelIndex(3);
    e.setSelectedDeviceUID("usbmic");
    EXPECT_EQ(e.selectedChannelIndex(), 0);
    EXPECT_FALSE(e.mainInputIsStereo());
    EXPECT_EQ(e.mainInputRightChannelIndex(), 3);
    EXPECT_FALSE(e.mainInputIsDigital());
}

TEST_F(ObserversTest, DigitalAndLoudnessSwitchesActOnlyOnAChange)
{
    auto& e = makeEngine();
    const int generation = e.calibrationGeneration();
    e.setMainInputIsDigital(false);
    e.setMainInputMeasuresLoudness(false);
    EXPECT_FALSE(e.store().contains(Key::mainInputIsDigital));
    EXPECT_FALSE(e.store().contains(Key::mainInputMeasuresLoudness));
    EXPECT_EQ(e.calibrationGeneration(), generation);
    e.setMainInputIsDigital(true);
    EXPECT_TRUE(e.store().contains(Key::mainInputIsDigital));
    EXPECT_EQ(e.calibrationGeneration(), generation + 1);
}

TEST_F(ObserversTest, MetricChangesResetOnlyChannelsFollowingTheMainInput)
{
    auto& e = makeEngine();
    e.addChannel();
    e.addChannel();
    auto channels = e.extraChannels();
    channels[0].display.reset(); // follows the main input
    e.setExtraChannels(channels);
    capture(e);
    capture(e, channels[0].id);
    capture(e, channels[1].id);
    e.setSplWeighting(Weighting::c);
    EXPECT_TRUE(minMaxWasReset(*e.mainChannel()));
    EXPECT_TRUE(minMaxWasReset(*e.meterChannel(channels[0].id)));
    EXPECT_FALSE(minMaxWasReset(*e.meterChannel(channels[1].id)));
}

TEST_F(ObserversTest, PanelSplitIsKeptBetween15And85Percent)
{
    auto& e = makeEngine();
    for (const auto& [proposed, kept] : {std::pair{0.95, 0.85}, {0.10, 0.15}, {0.15, 0.15}, {0.5, 0.5}, {0.85, 0.85}}) {
        SCOPED_TRACE(proposed);
        e.setPanelSplitFraction(proposed);
        EXPECT_EQ(e.panelSplitFraction(), kept);
        EXPECT_EQ(e.store().loadDouble(Key::panelSplitFraction), kept);
    }
}

TEST_F(ObserversTest, ConfigureLeqStoresAndRestartsTheLeqOfEveryCapturingChannel)
{
    using namespace pipeline_test;
    auto& e = makeEngine();
    // Stopped: stored only.
    e.configureLeq(Weighting::c, 10.0);
    EXPECT_EQ(e.leqWeighting(), Weighting::c);
    EXPECT_EQ(e.leqIntegrationSeconds(), 10.0);
    EXPECT_TRUE(e.store().contains(Key::leqWeighting));
    EXPECT_EQ(e.store().loadDouble(Key::leqIntegrationSeconds), 10.0);

    e.addChannel();
    const QUuid extra = e.extraChannels()[0].id;
    auto main = capture(e);
    auto other = capture(e, extra);
    for (auto* p : {main.get(), other.get()})
        feed(*p, sine(1000.0, 0.1, 48000));
    ASSERT_TRUE(std::isfinite(main->value(SPLMetric::leq("user"))));
    e.configureLeq(Weighting::z, 30.0);
    for (auto* p : {main.get(), other.get()}) {
        EXPECT_EQ(p->value(SPLMetric::leq("user")), -inf); // restarted
        feed(*p, sine(1000.0, 0.1, 48000 * 3));
        const auto progress = p->metricEngines().front()->leqProgress("user");
        ASSERT_TRUE(progress);
        EXPECT_NEAR(progress->elapsedFraction, 0.1, 1e-6); // 3 s of 30 s
    }
}

TEST_F(ObserversTest, ColourPresetsByTrimmedExactName)
{
    auto& e = makeEngine();
    const auto ramp = e.spectrogramColorStops();
    e.saveSpectrogramColorPreset("  Night \n");
    e.saveSpectrogramColorPreset("Day");
    e.saveSpectrogramColorPreset("night"); // another name: letter case counts
    e.saveSpectrogramColorPreset(" \t ");  // nothing
    ASSERT_EQ(e.spectrogramColorPresets().size(), 3u);
    EXPECT_EQ(e.spectrogramColorPresets()[0].name, "Night");
    EXPECT_EQ(e.spectrogramColorPresets()[0].stops, ramp);

    // The same name again replaces the stops in place.
    auto other = ramp;
    other.pop_back();
    e.setSpectrogramColorStops(other);
    e.saveSpectrogramColorPreset("Night");
    ASSERT_EQ(e.spectrogramColorPresets().size(), 3u);
    EXPECT_EQ(e.spectrogramColorPresets()[0].name, "Night");
    EXPECT_EQ(e.spectrogramColorPresets()[0].stops, other);

    // Deleting removes every preset of that name, whatever its stops, and keeps the order.
    auto presets = e.spectrogramColorPresets();
    presets.push_back(SpectrogramColorPreset{"Night", {}});
    e.setSpectrogramColorPresets(presets);
    e.deleteSpectrogramColorPreset(SpectrogramColorPreset{"Night", ramp});
    ASSERT_EQ(e.spectrogramColorPresets().size(), 2u);
    EXPECT_EQ(e.spectrogramColorPresets()[0].name, "Day");
    EXPECT_EQ(e.spectrogramColorPresets()[1].name, "night");
    // Stored also when nothing was removed.
    e.store().remove(Key::spectrogramColorPresets);
    e.deleteSpectrogramColorPreset(SpectrogramColorPreset{"None", {}});
    EXPECT_TRUE(e.store().contains(Key::spectrogramColorPresets));
    MeterEngine next(std::make_unique<Persistence>(folder.relaunch(path)), std::make_unique<test::FakeDevices>());
    EXPECT_EQ(next.spectrogramColorPresets(), e.spectrogramColorPresets());
}

} // namespace
