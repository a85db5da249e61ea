// Per-channel scale and colour answers for each way a channel's readings are shown: dBFS
// (uncalibrated), dB SPL (calibrated), a calibrated channel shown in dBFS, LUFS (loudness),
// and an identifier that names no channel.

#include "EngineFixture.h"
#include "PipelineTestSupport.h"
#include "engine/settings/PersistenceCoding.h"

#include "engine/live/MeterChannel.h"

#include <cmath>

namespace tonvista {
namespace {

using sonacore::SPLMetric;

class MeterEngineQueries : public test::EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        makeEngine();
        ChannelConfig calibrated;
        calibrated.id = calibratedID;
        calibrated.deviceUID = "dante"; // a device without input gain: no gain compensation
        calibrated.isDigital = false;
        calibrated.calibration = pipeline_test::referenceCalibration(100.0);
        calibrated.spectrogramRanges = {{40.0, 120.0}, {-100.0, -20.0}};
        ChannelConfig dbfs = calibrated;
        dbfs.id = dbfsID;
        ChannelDisplaySettings showsDBFS;
        showsDBFS.showsDBFS = true;
        dbfs.display = showsDBFS;
        ChannelConfig loudness;
        loudness.id = loudnessID;
        loudness.measuresLoudness = true;
        ChannelConfig digital;
        digital.id = digitalID;
        digital.isEnabled = false; // queries answer for disabled channels too
        digital.spectrogramRanges = {{50.0, 90.0}, {-90.0, -30.0}};
        engine->settings().extraChannels.set({calibrated, dbfs, loudness, digital});
    }

    const QUuid calibratedID = QUuid::createUuid();
    const QUuid dbfsID = QUuid::createUuid();
    const QUuid loudnessID = QUuid::createUuid();
    const QUuid digitalID = QUuid::createUuid();
};

TEST_F(MeterEngineQueries, AnswersPerKindOfChannel)
{
    const auto& spl = engine->settings().trafficLightConfig();
    const auto& dbfs = engine->settings().trafficLightConfigDBFS();
    struct Case {
        const char* name;
        QUuid id;
        const char* unit;
        double readoutOffset;
        const sonacore::TrafficLightConfig* light; // null: the loudness target's light
        double lightOffset;
        RTAScale scale;
        SpectrogramRange colorMap;
        ChannelView::LevelBounds sliders;
    };
    const Case cases[] = {
        {"uncalibrated", digitalID, "dBFS", 0.0, &dbfs, 0.0, RTAScale::dbfs, {-90.0, -30.0}, {-140.0, 20.0}},
        {"calibrated", calibratedID, "dB", 0.0, &spl, 0.0, RTAScale::spl, {40.0, 120.0}, {-60.0, 140.0}},
        // The stored dBFS range: the calibrated rows come down onto it (spectrogramRowScale).
        {"calibrated, shown in dBFS", dbfsID, "dBFS", 100.0, &dbfs, 100.0, RTAScale::dbfs, {-100.0, -20.0},
            {-140.0, 20.0}},
        {"loudness", loudnessID, "LUFS", 0.0, nullptr, 0.0, RTAScale::dbfs, {-100.0, -20.0}, {-140.0, 20.0}},
        {"no such channel", QUuid::createUuid(), "dBFS", 0.0, &dbfs, 0.0, RTAScale::dbfs, {-100.0, -20.0},
            {-140.0, 20.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine->channelView(c.id).levelUnitLabel(), c.unit);
        EXPECT_DOUBLE_EQ(engine->channelView(c.id).splReadoutDisplayOffsetDB(), c.readoutOffset);
        const auto light = engine->channelView(c.id).activeTrafficLight();
        if (c.light) {
            EXPECT_EQ(light.config, *c.light);
        }
        EXPECT_DOUBLE_EQ(light.offsetDB, c.lightOffset);
        EXPECT_EQ(engine->channelView(c.id).rtaScale(), c.scale);
        EXPECT_EQ(engine->channelView(c.id).spectrogramColorMapRange(), c.colorMap);
        EXPECT_EQ(engine->channelView(c.id).spectrogramSliderBounds(), c.sliders);
    }
}

TEST_F(MeterEngineQueries, UncalibratedChannelShownInDBFSSubtractsItsOwnOffset)
{
    // An uncalibrated profile carries no offset, so the readout offset stays 0 either way.
    engine->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.showsDBFS = true; });
    engine->settings().mainInputIsDigital.set(true);
    EXPECT_DOUBLE_EQ(engine->channelView(UUID::main).splReadoutDisplayOffsetDB(), 0.0);
    EXPECT_EQ(engine->channelView(UUID::main).levelUnitLabel(), "dBFS");
}

TEST_F(MeterEngineQueries, GradingBringsCalibratedLevelsBackToDBFS)
{
    // 97 dB SPL on a channel calibrated at +100 dB and shown in dBFS is -3 dBFS: red with
    // the standard dBFS thresholds. In dB SPL the same level is yellow (85 ... 100 dB).
    EXPECT_EQ(
        engine->channelView(dbfsID).trafficLightColor(97.0), sonacore::TrafficLightConfig::defaultDBFS().color(-3.0));
    EXPECT_EQ(engine->channelView(dbfsID).trafficLightColor(97.0),
        sonacore::TrafficLightConfig::defaultDBFS().bands.front().color);
    EXPECT_EQ(engine->channelView(calibratedID).trafficLightColor(97.0),
        sonacore::TrafficLightConfig::defaultConfig().color(97.0));
}

TEST_F(MeterEngineQueries, LoudnessChannelIsGradedAgainstTheTarget)
{
    // Default target -23 LUFS, tolerance 1 LU: above from -22 (inclusive), on target from
    // -24 (inclusive), below under -24.
    const LoudnessColors& colors = engine->settings().loudnessColors();
    struct Case {
        double lufs;
        sonacore::RGBAColor color;
    };
    for (const Case c : {Case{-10.0, colors.aboveTarget}, Case{-22.0, colors.aboveTarget},
             Case{-22.01, colors.onTarget}, Case{-24.0, colors.onTarget}, Case{-24.01, colors.belowTarget}}) {
        SCOPED_TRACE(c.lufs);
        EXPECT_EQ(engine->channelView(loudnessID).trafficLightColor(c.lufs), c.color);
    }
    EXPECT_EQ(
        engine->channelView(loudnessID).activeTrafficLight().config.name, engine->settings().loudnessTarget().name);
    EXPECT_EQ(
        engine->channelView(loudnessID).historyMetric(), SPLMetric::loudness(sonacore::LoudnessMetric::shortTerm));
}

TEST_F(MeterEngineQueries, HistoryMetricFollowsTheDisplaySettings)
{
    engine->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.metricMode = MetricMode::peak; });
    engine->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.peakWeighting = sonacore::Weighting::a; });
    EXPECT_EQ(engine->channelView(UUID::main).historyMetric(), SPLMetric::peak(sonacore::Weighting::a));
    EXPECT_EQ(engine->channelView(QUuid::createUuid()).historyMetric(), SPLMetric::peak(sonacore::Weighting::a));
    engine->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.metricMode = MetricMode::leq; });
    EXPECT_EQ(engine->channelView(digitalID).historyMetric(), SPLMetric::leq("user")); // follows the main input
    // A channel with settings of its own uses them.
    EXPECT_EQ(engine->channelView(dbfsID).historyMetric(),
        SPLMetric::spl(sonacore::Weighting::a, sonacore::TimeWeighting::fast));
}

TEST_F(MeterEngineQueries, LevelHistoryChannelFallsBackToTheMainInput)
{
    EXPECT_EQ(engine->channels().levelHistoryChannelID(), UUID::main);
    engine->settings().splMeterChannelID.set(calibratedID);
    EXPECT_EQ(engine->channels().levelHistoryChannelID(), calibratedID);
    engine->settings().levelHistoryChannelID.set(loudnessID);
    EXPECT_EQ(engine->channels().levelHistoryChannelID(), loudnessID);
    // The SPL meter's channel removed, the level history following it.
    engine->settings().levelHistoryChannelID.set(std::nullopt);
    engine->channels().removeChannel(calibratedID);
    EXPECT_EQ(engine->channels().levelHistoryChannelID(), UUID::main);
}

TEST_F(MeterEngineQueries, SpectrogramRangeSettersKeepThreeDBApart)
{
    const double nan = std::nan("");
    struct Case {
        const char* name;
        bool floor;
        double value;
        SpectrogramRange expected; // of the main input's dBFS range (-100 ... -20)
    };
    const Case cases[] = {
        {"floor", true, -80.0, {-80.0, -20.0}},
        {"floor not clamped below", true, -500.0, {-500.0, -20.0}},
        {"floor above the ceiling", true, 0.0, {-23.0, -20.0}},
        {"floor NaN", true, nan, {-23.0, -20.0}},
        {"floor minus infinity", true, -HUGE_VAL, {-23.0, -20.0}},
        {"ceiling", false, -10.0, {-100.0, -10.0}},
        {"ceiling below the floor", false, -150.0, {-100.0, -97.0}},
        {"ceiling NaN", false, nan, {-100.0, -97.0}},
        {"ceiling infinity", false, HUGE_VAL, {-100.0, -97.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->settings().spectrogramRanges.set(SpectrogramRanges{});
        if (c.floor)
            engine->channels().setSpectrogramFloorDB(c.value, UUID::main);
        else
            engine->channels().setSpectrogramCeilingDB(c.value, UUID::main);
        EXPECT_EQ(engine->settings().spectrogramRanges().dbfs, c.expected);
        EXPECT_EQ(engine->settings().spectrogramRanges().spl, SpectrogramRanges::standardSPL);
        // Saved at once.
        EXPECT_EQ(Persistence(folder.relaunch(path)).load<SpectrogramRanges>(Persistence::Key::spectrogramRanges),
            engine->settings().spectrogramRanges());
    }
}

TEST_F(MeterEngineQueries, SpectrogramRangeSettersEditTheRangeOfTheChannelsScale)
{
    // A calibrated channel edits its SPL range, the same channel shown in dBFS its dBFS range.
    engine->channels().setSpectrogramFloorDB(60.0, calibratedID);
    engine->channels().setSpectrogramCeilingDB(-30.0, dbfsID);
    EXPECT_EQ(engine->channelView(calibratedID).spectrogramRanges().spl, (SpectrogramRange{60.0, 120.0}));
    EXPECT_EQ(engine->channelView(dbfsID).spectrogramRanges().dbfs, (SpectrogramRange{-100.0, -30.0}));
    EXPECT_EQ(engine->channelView(dbfsID).spectrogramRanges().spl, (SpectrogramRange{40.0, 120.0}));
    // Stored with the channel list.
    const auto stored
        = Persistence(folder.relaunch(path)).load<std::vector<ChannelConfig>>(Persistence::Key::extraChannels);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, engine->settings().extraChannels());

    // An identifier that names no channel changes nothing.
    const auto channels = engine->settings().extraChannels();
    const auto ranges = engine->settings().spectrogramRanges();
    engine->channels().setSpectrogramFloorDB(-50.0, QUuid::createUuid());
    engine->channels().setSpectrogramCeilingDB(-40.0, QUuid::createUuid());
    EXPECT_EQ(engine->settings().extraChannels(), channels);
    EXPECT_EQ(engine->settings().spectrogramRanges(), ranges);
    EXPECT_EQ(engine->channelView(QUuid::createUuid()).spectrogramRanges(), ranges);
}

} // namespace
} // namespace tonvista
