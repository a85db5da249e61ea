// What assigning each setting does: the key it is stored under, whether it raises the
// restart flag while capturing, and which readings it resets. Then the operations that edit
// settings as a whole: the user Leq, the spectrogram colour presets.

#include "EngineFixture.h"
#include "PipelineTestSupport.h"
#include "engine/ChannelHoldersProbe.h"
#include "engine/MeasurementProbe.h"
#include "engine/MeterEngine.h"
#include "engine/live/MeterChannel.h"
#include "tests/NonFinite.h"

#include <limits>

using namespace tonvista;
using Key = Persistence::Key;
using sonacore::SPLMetric;
using sonacore::Weighting;

namespace {

using tonvista::testvalues::inf;

// Fixture for engines that are capturing and hold readings worth losing. capture() wires a
// processor into a channel and plants values in its live readings, and minMaxWasReset() later
// tells whether an assignment wiped them. Without planted values a reset could not be told from a
// channel that never had a reading.
class ObserversTest : public test::EngineFixture {
protected:
    // A capturing main input whose readings have minimum, maximum and a ring alert to lose.
    std::shared_ptr<ChannelProcessor> capture(MeterEngine& e, const QUuid& id = UUID::main)
    {
        auto p = std::make_shared<ChannelProcessor>(id, false);
        auto metric = std::make_shared<sonacore::SPLMetricEngine>(48000.0, tonvista::uncalibrated());
        // The name "user" is the handle the Leq test reads back with SPLMetric::leq("user"). The A
        // weighting and 60 s window set here differ from what that test configures later, so a
        // window that was not replaced would show.
        metric->configureLeq("user", Weighting::a, 60.0);
        p->installMetricEngines({metric});
        auto channel = ChannelHoldersProbe::meterChannel(e.holders(), id);
        channel->setProcessor(p);
        // Must come before fillReadings(): starting after the values were planted would clear
        // them, and every later minMaxWasReset() would be true whatever the setting did.
        RunState::setRunning(e, true); // a start begins from clean readings
        fillReadings(*channel);
        // Callers that feed audio or read metric values keep this pointer; the others ignore it
        // and look only at the channel's readings.
        return p;
    }

    // Plants a finite minimum of 60 and maximum of 90, which cannot be mistaken for the infinities
    // that stand for no reading.
    static void fillReadings(MeterChannel& channel)
    {
        channel.live().update().setMinSPLValueDB(60.0);
        channel.live().update().setMaxSPLValueDB(90.0);
        // The tests ask only whether an alert is present, so none of its numbers affects a result.
        const sonacore::RingAlert alert(
            sonacore::Uuid{}, 1000.0, sonacore::MusicalNote("B5", 83, 13.7, 987.77), -6.0, 8.0, 125.0, {});
        // Both the current and the held alert are set because the ringAlerts column counts as a
        // reset only when both are gone.
        channel.live().update().setCurrentRingAlert(alert);
        channel.live().update().setHeldRingAlert(alert);
    }

    // An empty range has its minimum at +inf and its maximum at -inf, so that the first real level
    // replaces both. Both ends must be back there; 60 and 90, or only one end cleared, gives
    // false. Infinities compare equal exactly, so no tolerance is needed.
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
    // One row per setting, with the expected effects beside the assignment. A new setting needs a
    // row of its own; the loop below runs the same checks on each, so an effect that is not
    // expected must be entered as false or 0 and is checked too.
    const struct Row {
        const char* setting;
        // A plain function pointer, so the row lambdas must capture nothing and reach the engine
        // through their parameter. The lambdas nested inside them may capture.
        Assign assign;
        // Written without the "Tonvista." prefix, which the loop adds before the lookup. It can
        // differ from the setting's name: selectedDeviceUID is stored under deviceUID.
        const char* storedKey; // the full key under which the value is stored
        bool restart;
        bool minMax;
        // How many smoothing generations the assignment adds, not the absolute count.
        int smoothing;
        bool ringAlerts;
    } rows[] = {
        {"selectedDeviceUID", [](MeterEngine& e) { e.settings().selectedDeviceUID.set("interface"); }, "deviceUID",
            true, false, 0, false},
        {"selectedChannelIndex", [](MeterEngine& e) { e.settings().selectedChannelIndex.set(1); }, "channelIndex", true,
            false, 0, false},
        {"mainInputIsStereo", [](MeterEngine& e) { e.settings().mainInputIsStereo.set(true); }, "mainInputIsStereo",
            true, false, 0, false},
        {"mainInputRightChannelIndex (mono)", [](MeterEngine& e) { e.settings().mainInputRightChannelIndex.set(3); },
            "mainInputRightChannelIndex", false, false, 0, false},
        {"mainInputIsDigital", [](MeterEngine& e) { e.settings().mainInputIsDigital.set(true); }, "mainInputIsDigital",
            false, false, 0, false},
        {"mainInputMeasuresLoudness", [](MeterEngine& e) { e.settings().mainInputMeasuresLoudness.set(true); },
            "mainInputMeasuresLoudness", false, true, 0, false},
        {"metricMode",
            [](MeterEngine& e) {
                // Settings that belong to the main input's display are changed by editing one
                // field of the whole record, yet each is looked up under a key of its own. The
                // value must differ from the default, here spl, for the reset to be expected.
                e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.metricMode = MetricMode::peak; });
            },
            "metricMode", false, true, 0, false},
        {"splWeighting",
            [](MeterEngine& e) {
                e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.splWeighting = Weighting::c; });
            },
            "splWeighting", false, true, 0, false},
        {"splTimeWeighting",
            [](MeterEngine& e) {
                e.settings().mainDisplay.edit(
                    [&](ChannelDisplaySettings& d) { d.splTimeWeighting = sonacore::TimeWeighting::slow; });
            },
            "splTimeWeighting", false, true, 0, false},
        {"peakWeighting",
            [](MeterEngine& e) {
                e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.peakWeighting = Weighting::z; });
            },
            "peakWeighting", false, true, 0, false},
        {"loudnessReadout",
            [](MeterEngine& e) { e.settings().loudnessReadout.set(sonacore::LoudnessMetric::momentary); },
            "loudnessReadout", false, false, 0, false}, // the main input does not measure loudness
        {"octaveFraction",
            [](MeterEngine& e) {
                // Changing the band width is not expected to start a new smoothing generation,
                // unlike the octave normalization and RTA time weighting rows that follow.
                e.settings().mainDisplay.edit(
                    [&](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::sixthOctave; });
            },
            "octaveFraction", false, false, 0, false},
        {"octaveNormalizedSpectrumDisplay",
            [](MeterEngine& e) {
                // Normalization is on by default, so false is a real change and adds exactly one
                // smoothing generation. The minimum and maximum levels stay.
                e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.octaveNormalized = false; });
            },
            "octaveNormalizedSpectrumDisplay", false, false, 1, false},
        {"rtaTimeWeighting", [](MeterEngine& e) { e.settings().rtaTimeWeighting.set(sonacore::TimeWeighting::slow); },
            "rtaTimeWeighting", false, false, 1, false},
        {"ringOutEnabled", [](MeterEngine& e) { e.settings().ringOutEnabled.set(false); }, "ringOutEnabled", false,
            false, 0, true},
        {"targetCurveReferenceDB",
            [](MeterEngine& e) {
                e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.targetCurveReferenceDB = 80.0; });
            },
            "targetCurveReferenceDB", false, false, 0, false},
        {"targetCurveReferenceDBFS",
            [](MeterEngine& e) {
                e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.targetCurveReferenceDBFS = -30.0; });
            },
            "targetCurveReferenceDBFS", false, false, 0, false},
        {"leqIntegrationSeconds", [](MeterEngine& e) { e.settings().leqIntegrationSeconds.set(30.0); },
            "leqIntegrationSeconds", false, false, 0, false},
        {"panelSplitFraction", [](MeterEngine& e) { e.settings().panelSplitFraction.set(0.4); }, "panelSplitFraction",
            false, false, 0, false},
        {"viewMode",
            [](MeterEngine& e) {
                e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.viewMode = SpectrumViewMode::line; });
            },
            "viewMode", false, false, 0, false},
        {"rtaColor",
            [](MeterEngine& e) {
                e.settings().rtaColor.set({1, 0, 0, 1});
            },
            "rtaColor", false, false, 0, false},
        {"rtaPeakColor",
            [](MeterEngine& e) {
                // Field and key have different names here: peakHoldColor is stored under
                // rtaPeakColor. The same holds for showsPeakHold, stored as showPeakHold, and
                // showsDBFS, stored as splReadoutShowsDBFS. Renaming a field must leave its key
                // alone, or saved settings would no longer be found.
                e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.peakHoldColor = {1, 0, 0, 1}; });
            },
            "rtaPeakColor", false, false, 0, false},
        {"showPeakHold",
            [](MeterEngine& e) {
                e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.showsPeakHold = false; });
            },
            "showPeakHold", false, false, 0, false},
        {"selectedTargetCurveName",
            [](MeterEngine& e) {
                e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.targetCurveName = "House"; });
            },
            "targetCurveName", false, false, 0, false},
        {"splReadoutShowsDBFS",
            [](MeterEngine& e) {
                e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.showsDBFS = true; });
            },
            "splReadoutShowsDBFS", false, false, 0, false},
        {"splReadoutShowsClock", [](MeterEngine& e) { e.settings().splReadoutShowsClock.set(true); },
            "splReadoutShowsClock", false, false, 0, false},
        {"splMeterShowsLevelBar", [](MeterEngine& e) { e.settings().splMeterShowsLevelBar.set(false); },
            "splMeterShowsLevelBar", false, false, 0, false},
        {"ringOutSensitivity",
            [](MeterEngine& e) {
                // A new sensitivity keeps the alerts already shown; only the ringOutEnabled row
                // expects them to be cleared.
                e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) {
                    d.ringOutSensitivity = sonacore::RingOutDetector::Sensitivity::high;
                });
            },
            "ringOutSensitivity", false, false, 0, false},
        {"leqWeighting", [](MeterEngine& e) { e.settings().leqWeighting.set(Weighting::c); }, "leqWeighting", false,
            false, 0, false},
        {"trafficLightConfig",
            [](MeterEngine& e) { e.settings().trafficLightConfig.set(sonacore::TrafficLightConfig::defaultDBFS()); },
            "trafficLightConfig", false, false, 0, false},
        {"trafficLightConfigDBFS",
            [](MeterEngine& e) {
                // The values are crossed between the two traffic light rows: this setting gets
                // defaultConfig() and the one above gets defaultDBFS(). Each must still be stored
                // under its own key.
                e.settings().trafficLightConfigDBFS.set(sonacore::TrafficLightConfig::defaultConfig());
            },
            "trafficLightConfigDBFS", false, false, 0, false},
        {"loudnessTarget",
            [](MeterEngine& e) {
                e.settings().loudnessTarget.set(LoudnessTarget{"Podcast", -16.0, 1.0, -1.0});
            },
            "loudnessTarget", false, false, 0, false},
        {"loudnessColors", [](MeterEngine& e) { e.settings().loudnessColors.set(LoudnessColors::defaultColors()); },
            "loudnessColors", false, false, 0, false},
        {"spectrogramRanges", [](MeterEngine& e) { e.settings().spectrogramRanges.set(SpectrogramRanges()); },
            "spectrogramRanges", false, false, 0, false},
        {"spectrogramTimeSpanSeconds", [](MeterEngine& e) { e.settings().spectrogramTimeSpanSeconds.set(5.0); },
            "spectrogramTimeSpanSeconds", false, false, 0, false},
        {"spectrogramSliceHeightMultiplier",
            [](MeterEngine& e) { e.settings().spectrogramSliceHeightMultiplier.set(2.0); },
            "spectrogramSliceHeightMultiplier", false, false, 0, false},
        {"spectrogramColorStops", [](MeterEngine& e) { e.settings().spectrogramColorStops.set({}); },
            "spectrogramColorStops", false, false, 0, false},
        {"spectrogramColorPresets", [](MeterEngine& e) { e.settings().spectrogramColorPresets.set({}); },
            "spectrogramColorPresets", false, false, 0, false},
        {"panelLayout", [](MeterEngine& e) { e.settings().panelLayout.set(PanelLayout::rtaOnly); }, "panelLayout",
            false, false, 0, false},
        {"graphOrientation", [](MeterEngine& e) { e.settings().graphOrientation.set(GraphOrientation::sideBySide); },
            "graphOrientation", false, false, 0, false},
        {"graphOrder", [](MeterEngine& e) { e.settings().graphOrder.set(GraphOrder::spectrogramFirst); }, "graphOrder",
            false, false, 0, false},
        {"levelHistoryPosition",
            [](MeterEngine& e) { e.settings().levelHistoryPosition.set(LevelHistoryPosition::belowGraphs); },
            "levelHistoryPosition", false, false, 0, false},
        {"levelHistoryZoom", [](MeterEngine& e) { e.settings().levelHistoryZoom.set(LevelHistoryZoom::last5Min); },
            "levelHistoryZoom", false, false, 0, false},
        {"levelHistoryShowsMomentary", [](MeterEngine& e) { e.settings().levelHistoryShowsMomentary.set(true); },
            "levelHistoryShowsMomentary", false, false, 0, false},
        {"rtaOverlayChannelIDs", [](MeterEngine& e) { e.settings().rtaOverlayChannelIDs.set({QUuid::createUuid()}); },
            "rtaOverlayChannelIDs", false, false, 0, false},
        {"levelHistoryOverlayChannelIDs",
            [](MeterEngine& e) { e.settings().levelHistoryOverlayChannelIDs.set({QUuid::createUuid()}); },
            "levelHistoryOverlayChannelIDs", false, false, 0, false},
    };
    // Each row gets an engine of its own, so a flag raised or a reading cleared by one row cannot
    // leak into the next.
    for (const Row& row : rows) {
        // Adds the setting's name to any failure message, since all rows fail on the same source
        // lines.
        SCOPED_TRACE(row.setting);
        pending = typicalDevices();
        auto& e = makeEngine();
        // Capturing has to start before the assignment, because the restart flag is raised only
        // while running.
        capture(e);
        // Taken after construction and start, so that only generations added by the assignment are
        // counted.
        const int smoothing = MeasurementProbe::smoothingGeneration(e.measurement());
        row.assign(e);
        // Checks that the key exists, not what it holds. That lets rows assign empty lists, as the
        // colour stops and presets rows do, and still prove that a write took place.
        EXPECT_TRUE(stored()->contains(QStringLiteral("Tonvista.") + row.storedKey));
        EXPECT_EQ(e.status().channelSourcesChangedWhileRunning(), row.restart);
        EXPECT_EQ(minMaxWasReset(*e.holders().mainChannel()), row.minMax);
        EXPECT_EQ(MeasurementProbe::smoothingGeneration(e.measurement()) - smoothing, row.smoothing);
        // True only if both alerts are gone, matching the two that fillReadings() planted.
        EXPECT_EQ(
            !e.holders().mainChannel()->live().currentRingAlert() && !e.holders().mainChannel()->live().heldRingAlert(),
            row.ringAlerts);
    }
}

TEST_F(ObserversTest, RestartFlagFollowsChangesNotAssignments)
{
    auto& e = makeEngine();
    capture(e);
    // Re-selecting the same device stores it and clamps, but is no change of source.
    e.settings().selectedDeviceUID.set(std::nullopt);
    EXPECT_FALSE(e.status().channelSourcesChangedWhileRunning());
    // Input 0 is already selected, so this is an assignment without a change. The table above
    // shows the other case: selecting input 1 raises the flag.
    e.settings().selectedChannelIndex.set(0);
    EXPECT_FALSE(e.status().channelSourcesChangedWhileRunning());
    // The right input of a mono main input is no source; of a stereo one it is.
    e.settings().mainInputRightChannelIndex.set(4);
    EXPECT_FALSE(e.status().channelSourcesChangedWhileRunning());
    // Capture is stopped so that the switch to stereo, which raises the flag while running, can be
    // made without raising it. The flag has to be down before the last step for that step to prove
    // anything.
    RunState::setRunning(e, false);
    e.settings().mainInputIsStereo.set(true);
    EXPECT_FALSE(e.status().channelSourcesChangedWhileRunning()); // not capturing
    RunState::setRunning(e, true);
    // The index moves from 4 to 5. The same kind of change was ignored while the input was mono;
    // now the right input is in use, so the capture no longer matches the settings.
    e.settings().mainInputRightChannelIndex.set(5);
    EXPECT_TRUE(e.status().channelSourcesChangedWhileRunning());
}

TEST_F(ObserversTest, SwitchingDevicesRepairsTheMainInputsChannels)
{
    auto& e = makeEngine();
    capture(e);
    // System Output: left 0, right 1, stereo, digital.
    e.settings().selectedDeviceUID.set(std::string(systemOutputUID));
    // None of these four values was assigned by the test: choosing the device alone sets them.
    EXPECT_EQ(e.settings().selectedChannelIndex(), 0);
    EXPECT_EQ(e.settings().mainInputRightChannelIndex(), 1);
    EXPECT_TRUE(e.settings().mainInputIsStereo());
    EXPECT_TRUE(e.settings().mainInputIsDigital());
    EXPECT_TRUE(e.status().channelSourcesChangedWhileRunning());

    // A 2-input device while on inputs 5 and 3: back to input 0, mono, right index kept.
    e.settings().selectedDeviceUID.set("interface");
    // The indexes are set after "interface" is selected, because selecting a device may itself
    // repair them. They are the state that the next switch has to deal with.
    e.settings().selectedChannelIndex.set(5);
    e.settings().mainInputRightChannelIndex.set(3);
    e.settings().selectedDeviceUID.set("usbmic");
    // Input 5 does not exist on a device with two inputs, so the selection falls back to the first
    // one.
    EXPECT_EQ(e.settings().selectedChannelIndex(), 0);
    EXPECT_FALSE(e.settings().mainInputIsStereo());
    // Index 3 is also beyond this device's inputs, but a mono main input does not use it, so it is
    // left as it was.
    EXPECT_EQ(e.settings().mainInputRightChannelIndex(), 3);
    EXPECT_FALSE(e.settings().mainInputIsDigital());
}

TEST_F(ObserversTest, DigitalAndLoudnessSwitchesActOnlyOnAChange)
{
    auto& e = makeEngine();
    // The baseline for both halves of the test: assigning the present value must leave it alone,
    // and a real change must raise it by one.
    const int generation = MeasurementProbe::calibrationGeneration(e.measurement());
    e.settings().mainInputIsDigital.set(false);
    e.settings().mainInputMeasuresLoudness.set(false);
    // Both switches are already off, so nothing may be written. Other settings differ: selecting
    // the same device again does store it.
    EXPECT_FALSE(e.settings().store().contains(Key::mainInputIsDigital));
    EXPECT_FALSE(e.settings().store().contains(Key::mainInputMeasuresLoudness));
    EXPECT_EQ(MeasurementProbe::calibrationGeneration(e.measurement()), generation);
    e.settings().mainInputIsDigital.set(true);
    EXPECT_TRUE(e.settings().store().contains(Key::mainInputIsDigital));
    EXPECT_EQ(MeasurementProbe::calibrationGeneration(e.measurement()), generation + 1);
}

TEST_F(ObserversTest, MetricChangesResetOnlyChannelsFollowingTheMainInput)
{
    auto& e = makeEngine();
    e.channels().addChannel();
    e.channels().addChannel();
    // A copy of the list: changing it has no effect on the engine until the whole list is set
    // again below.
    auto channels = e.settings().extraChannels();
    // A channel without a display record uses the main input's. The second channel keeps its
    // record and serves as the control.
    channels[0].display.reset(); // follows the main input
    e.settings().extraChannels.set(channels);
    capture(e);
    capture(e, channels[0].id);
    capture(e, channels[1].id);
    // One edit of the main input's weighting, with three channels holding 60 and 90. The main
    // channel and its follower lose them, as their levels are now measured differently; the
    // channel with its own weighting keeps them.
    e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.splWeighting = Weighting::c; });
    EXPECT_TRUE(minMaxWasReset(*e.holders().mainChannel()));
    EXPECT_TRUE(minMaxWasReset(*ChannelHoldersProbe::meterChannel(e.holders(), channels[0].id)));
    EXPECT_FALSE(minMaxWasReset(*ChannelHoldersProbe::meterChannel(e.holders(), channels[1].id)));
}

TEST_F(ObserversTest, PanelSplitIsKeptBetween15And85Percent)
{
    auto& e = makeEngine();
    // Covers a value beyond each end, each limit itself and one in between. Naming std::pair once
    // is enough, as the list takes its element type from the first entry.
    for (const auto& [proposed, kept] : {std::pair{0.95, 0.85}, {0.10, 0.15}, {0.15, 0.15}, {0.5, 0.5}, {0.85, 0.85}}) {
        SCOPED_TRACE(proposed);
        e.settings().panelSplitFraction.set(proposed);
        // Exact comparison of doubles works because a value is either kept as it is or replaced by
        // the limit.
        EXPECT_EQ(e.settings().panelSplitFraction(), kept);
        // The stored value is the limited one too: 0.95 is saved as 0.85, so a relaunch cannot
        // bring back a value out of range.
        EXPECT_EQ(e.settings().store().loadDouble(Key::panelSplitFraction), kept);
    }
}

TEST_F(ObserversTest, ConfigureLeqStoresAndRestartsTheLeqOfEveryCapturingChannel)
{
    using namespace pipeline_test;
    auto& e = makeEngine();
    // Stopped: stored only.
    e.configureLeq(Weighting::c, 10.0);
    EXPECT_EQ(e.settings().leqWeighting(), Weighting::c);
    EXPECT_EQ(e.settings().leqIntegrationSeconds(), 10.0);
    EXPECT_TRUE(e.settings().store().contains(Key::leqWeighting));
    EXPECT_EQ(e.settings().store().loadDouble(Key::leqIntegrationSeconds), 10.0);

    e.channels().addChannel();
    const QUuid extra = e.settings().extraChannels()[0].id;
    // Both processors start with the fixture's A-weighted 60 s Leq, not the C and 10 s stored
    // above, so the next configureLeq() has something to replace in each.
    auto main = capture(e);
    auto other = capture(e, extra);
    for (auto* p : {main.get(), other.get()})
        feed(*p, sine(1000.0, 0.1, 48000));
    // One second of tone has given the Leq a value. Without this check, the -inf expected after
    // the restart could just mean that no audio ever arrived.
    ASSERT_TRUE(std::isfinite(main->value(SPLMetric::leq("user"))));
    e.configureLeq(Weighting::z, 30.0);
    for (auto* p : {main.get(), other.get()}) {
        // -inf is the level of no energy at all, so the second fed before the change no longer
        // counts.
        EXPECT_EQ(p->value(SPLMetric::leq("user")), -inf); // restarted
        feed(*p, sine(1000.0, 0.1, 48000 * 3));
        const auto progress = p->metricEngines().front()->leqProgress("user");
        ASSERT_TRUE(progress);
        // The fraction proves both the restart and the new window. Had the first second been kept
        // it would be 4/30, about 0.133, and with the old 60 s window it would be 3/60, or 0.05.
        EXPECT_NEAR(progress->elapsedFraction, 0.1, 1e-6); // 3 s of 30 s
    }
}

TEST_F(ObserversTest, ColourPresetsByTrimmedExactName)
{
    auto& e = makeEngine();
    // Saving a preset takes the stops currently in the settings, so this copy is what "Night"
    // should hold.
    const auto ramp = e.settings().spectrogramColorStops();
    e.saveSpectrogramColorPreset("  Night \n");
    e.saveSpectrogramColorPreset("Day");
    e.saveSpectrogramColorPreset("night"); // another name: letter case counts
    e.saveSpectrogramColorPreset(" \t ");  // nothing
    // Four saves leave three presets: a name that is empty after trimming is dropped without an
    // entry.
    ASSERT_EQ(e.settings().spectrogramColorPresets().size(), 3u);
    EXPECT_EQ(e.settings().spectrogramColorPresets()[0].name, "Night");
    EXPECT_EQ(e.settings().spectrogramColorPresets()[0].stops, ramp);

    // The same name again replaces the stops in place.
    auto other = ramp;
    // One stop fewer makes this ramp differ from the first, so that a replaced preset can be told
    // from an untouched one.
    other.pop_back();
    e.settings().spectrogramColorStops.set(other);
    e.saveSpectrogramColorPreset("Night");
    ASSERT_EQ(e.settings().spectrogramColorPresets().size(), 3u);
    EXPECT_EQ(e.settings().spectrogramColorPresets()[0].name, "Night");
    EXPECT_EQ(e.settings().spectrogramColorPresets()[0].stops, other);

    // Deleting removes every preset of that name, whatever its stops, and keeps the order.
    auto presets = e.settings().spectrogramColorPresets();
    // A second "Night" can only be put in through the list itself, since saving under an existing
    // name replaces that entry.
    presets.push_back(SpectrogramColorPreset{"Night", {}});
    e.settings().spectrogramColorPresets.set(presets);
    // The ramp passed here belongs to neither "Night": one holds the shorter ramp and the other is
    // empty. Both go, taking the list from four to two, so only the name is compared.
    e.deleteSpectrogramColorPreset(SpectrogramColorPreset{"Night", ramp});
    ASSERT_EQ(e.settings().spectrogramColorPresets().size(), 2u);
    EXPECT_EQ(e.settings().spectrogramColorPresets()[0].name, "Day");
    EXPECT_EQ(e.settings().spectrogramColorPresets()[1].name, "night");
    // Stored also when nothing was removed.
    e.settings().store().remove(Key::spectrogramColorPresets);
    e.deleteSpectrogramColorPreset(SpectrogramColorPreset{"None", {}});
    EXPECT_TRUE(e.settings().store().contains(Key::spectrogramColorPresets));
    // A second engine reading the same stored settings must find "Day" and "night", which shows
    // that the write after the fruitless delete held the full list.
    MeterEngine next(std::make_unique<Persistence>(folder.relaunch(path)), std::make_unique<test::FakeDevices>());
    EXPECT_EQ(next.settings().spectrogramColorPresets(), e.settings().spectrogramColorPresets());
}

} // namespace
