// Applying a settings profile to a running engine: readings are restarted only where the
// profile changes what they measure; input indices are checked against a connected device and
// kept for one that is not; without the audio set-up, channels matched by name are matched in
// every setting that names a channel; traffic lights and loudness targets are repaired or
// refused like the settings store's own values at launch.

#include "EngineFixture.h"
#include "PipelineTestSupport.h"
#include "engine/ChannelHoldersProbe.h"
#include "engine/live/MeterChannel.h"
#include "engine/settings/PersistenceCoding.h"
#include "tests/NonFinite.h"

#include <limits>

using namespace tonvista;
using namespace tonvista::test;
using sonacore::SPLMetric;
using sonacore::Weighting;

namespace {

using tonvista::testvalues::inf;

const QUuid existingID{"AAAAAAAA-0000-4000-8000-00000000000A"};
const QUuid profileID{"BBBBBBBB-0000-4000-8000-00000000000B"};
const QUuid otherID{"CCCCCCCC-0000-4000-8000-00000000000C"};

ChannelConfig namedChannel(const QUuid& id, std::string name)
{
    ChannelConfig c;
    c.id = id;
    c.name = std::move(name);
    return c;
}

class ProfileApplyTest : public EngineFixture {
protected:
    // A capturing main input with a running Leq and readings to lose.
    std::shared_ptr<ChannelProcessor> capture(MeterEngine& e)
    {
        auto p = std::make_shared<ChannelProcessor>(UUID::main, false);
        auto metric = std::make_shared<sonacore::SPLMetricEngine>(48000.0, tonvista::uncalibrated());
        metric->configureLeq("user", e.settings().leqWeighting(), e.settings().leqIntegrationSeconds());
        p->installMetricEngines({metric});
        auto channel = ChannelHoldersProbe::meterChannel(e.holders(), UUID::main);
        channel->setProcessor(p);
        RunState::setRunning(e, true);
        pipeline_test::feed(*p, pipeline_test::sine(1000.0, 0.1, 48000));
        channel->live().update().setMinSPLValueDB(60.0);
        channel->live().update().setMaxSPLValueDB(90.0);
        return p;
    }

    static bool readingsKept(MeterEngine& e)
    {
        const auto& live = ChannelHoldersProbe::meterChannel(e.holders(), UUID::main)->live();
        return live.minSPLValueDB() == 60.0 && live.maxSPLValueDB() == 90.0;
    }
};

TEST_F(ProfileApplyTest, UnchangedMetricsAndLeqLeaveRunningReadingsAlone)
{
    auto& e = makeEngine();
    e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.metricMode = MetricMode::leq; });
    e.settings().loudnessReadout.set(sonacore::LoudnessMetric::integrated);
    e.configureLeq(Weighting::a, 2700.0); // a 45-minute LAeq
    auto p = capture(e);
    const auto profile = *e.captureSettings();

    e.applySettings(profile, true); // the profile already loaded, again
    EXPECT_TRUE(readingsKept(e));
    EXPECT_TRUE(std::isfinite(p->value(SPLMetric::leq("user")))); // still integrating

    // Each of these measures something else, so it starts again: the metrics clear minimum
    // and maximum, the Leq restarts its integration alone; the loudness headline concerns
    // only channels that measure loudness, which the main input here does not.
    const struct {
        const char* what;
        std::function<void(SettingsSnapshot&)> change;
        bool readingsKept;
        bool leqRestarts;
    } rows[] = {
        {"metric", [](SettingsSnapshot& s) { s.mainDisplay.set<&ChannelDisplaySettings::metricMode>(MetricMode::spl); },
            false, false},
        {"SPL weighting",
            [](SettingsSnapshot& s) { s.mainDisplay.set<&ChannelDisplaySettings::splWeighting>(Weighting::c); }, false,
            false},
        {"time weighting",
            [](SettingsSnapshot& s) {
                s.mainDisplay.set<&ChannelDisplaySettings::splTimeWeighting>(sonacore::TimeWeighting::slow);
            },
            false, false},
        {"peak weighting",
            [](SettingsSnapshot& s) { s.mainDisplay.set<&ChannelDisplaySettings::peakWeighting>(Weighting::z); }, false,
            false},
        {"headline", [](SettingsSnapshot& s) { s.loudnessReadout = sonacore::LoudnessMetric::momentary; }, true, false},
        {"Leq weighting", [](SettingsSnapshot& s) { s.leqWeighting = Weighting::c; }, true, true},
        {"Leq time", [](SettingsSnapshot& s) { s.leqIntegrationSeconds = 60.0; }, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        e.applySettings(profile, true);
        auto channel = ChannelHoldersProbe::meterChannel(e.holders(), UUID::main);
        channel->live().update().setMinSPLValueDB(60.0);
        channel->live().update().setMaxSPLValueDB(90.0);
        pipeline_test::feed(*p, pipeline_test::sine(1000.0, 0.1, 4800));
        ASSERT_TRUE(std::isfinite(p->value(SPLMetric::leq("user"))));
        auto changed = profile;
        row.change(changed);
        e.applySettings(changed, true);
        EXPECT_EQ(readingsKept(e), row.readingsKept);
        EXPECT_EQ(p->value(SPLMetric::leq("user")) == -inf, row.leqRestarts);
    }
}

TEST_F(ProfileApplyTest, InputIndicesAreCheckedAgainstAConnectedDeviceOnly)
{
    const struct {
        const char* what;
        std::optional<std::string> device;
        int left;
        int right;
        int expectedLeft;
        int expectedRight;
    } rows[] = {
        {"device not connected: as stored", "unplugged-interface", 6, 7, 6, 7},
        {"connected, in range", "interface", 6, 7, 6, 7},
        {"connected, both beyond its inputs", "usbmic", 6, 7, 0, 1},
        {"connected, right beyond its inputs", "usbmic", 0, 2, 0, 1},
        {"negative indices", "unplugged-interface", -1, -2, 0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        pending = typicalDevices();
        auto& e = makeEngine();
        SettingsSnapshot s;
        s.audioInput = SettingsSnapshot::AudioInput{row.device, row.left};
        s.mainInputRightChannelIndex = row.right;
        s.mainInputIsStereo = true;
        e.applySettings(s, true);
        EXPECT_EQ(e.settings().selectedDeviceUID(), row.device);
        EXPECT_EQ(e.settings().selectedChannelIndex(), row.expectedLeft);
        EXPECT_EQ(e.settings().mainInputRightChannelIndex(), row.expectedRight);
    }
}

TEST_F(ProfileApplyTest, WithoutAudioNameMatchedChannelsAreMatchedInEveryChoice)
{
    auto& e = makeEngine();
    e.settings().extraChannels.set({namedChannel(existingID, "Drums")});

    ChannelWindowLayout onlyRTA;
    onlyRTA.showsSPLMeter = onlyRTA.showsSpectrogram = onlyRTA.showsLevelHistory = false;
    ChannelWindowLayout onlyMeter;
    onlyMeter.showsRTA = onlyMeter.showsSpectrogram = onlyMeter.showsLevelHistory = false;
    SettingsSnapshot s;
    s.channels = std::vector{namedChannel(profileID, "Drums"), namedChannel(otherID, "Vocals")};
    s.splMeterChannelID = profileID;
    s.rtaChannelID = profileID;
    s.spectrogramChannelID = UUID::main;
    s.rtaOverlayChannelIDs = std::vector{UUID::main, profileID, otherID};
    s.levelHistoryChannelID = SettingsSnapshot::ChannelChoice{profileID};
    s.levelHistoryOverlayChannelIDs = std::vector{profileID};
    // The profile's layout for its Drums replaces one the existing Drums had under its own id.
    s.channelWindowLayouts = std::map<QUuid, ChannelWindowLayout>{{profileID, onlyRTA}, {existingID, onlyMeter}};
    e.applySettings(s, false);

    EXPECT_EQ(e.settings().extraChannels().size(), 1u); // Vocals matched nothing: not added
    EXPECT_EQ(e.settings().splMeterChannelID(), existingID);
    EXPECT_EQ(e.settings().rtaChannelID(), existingID);
    EXPECT_EQ(e.settings().spectrogramChannelID(), UUID::main);
    EXPECT_EQ(e.settings().rtaOverlayChannelIDs(), (std::vector{UUID::main, existingID, otherID}));
    EXPECT_EQ(e.settings().levelHistoryChannelID(), existingID);
    EXPECT_EQ(e.settings().levelHistoryOverlayChannelIDs(), std::vector{existingID});
    EXPECT_EQ(e.settings().channelWindowLayouts(), (std::map<QUuid, ChannelWindowLayout>{{existingID, onlyRTA}}));

    // With the audio set-up the profile's channels replace the list, identifiers and all.
    e.applySettings(s, true);
    EXPECT_EQ(e.settings().splMeterChannelID(), profileID);
    EXPECT_EQ(e.settings().extraChannels().size(), 2u);
}

TEST_F(ProfileApplyTest, TrafficLightsAreOrderedAndATargetWithoutToleranceIsRefused)
{
    auto& e = makeEngine();
    const sonacore::RGBAColor red = sonacore::RGBAColor::redColor();
    const sonacore::RGBAColor yellow = sonacore::RGBAColor::yellowColor();
    auto unordered = sonacore::TrafficLightConfig("Mine", {}, sonacore::RGBAColor::greenColor());
    unordered.bands = {{80.0, yellow}, {95.0, red}}; // as a hand-edited file may list them
    SettingsSnapshot s;
    s.trafficLightConfig = unordered;
    s.trafficLightConfigDBFS = unordered;
    s.loudnessTarget = LoudnessTarget{"Odd", -23.0, -1.0, -1.0};
    e.applySettings(s, true);
    for (const auto* config : {&e.settings().trafficLightConfig(), &e.settings().trafficLightConfigDBFS()}) {
        ASSERT_EQ(config->bands.size(), 2u);
        EXPECT_EQ(config->bands[0].thresholdDB, 95.0);
        EXPECT_EQ(config->color(90.0), yellow); // not red, as the first-listed band would grade it
    }
    EXPECT_EQ(e.settings().loudnessTarget(), LoudnessTarget::presets().front());
    for (double tolerance : {0.0, -1.0, inf}) {
        s.loudnessTarget = LoudnessTarget{"Odd", -16.0, tolerance, -1.0};
        e.applySettings(s, true);
        EXPECT_EQ(e.settings().loudnessTarget(), LoudnessTarget::presets().front()) << tolerance;
    }
    s.loudnessTarget = LoudnessTarget{"Wide", -16.0, 3.0, -1.0};
    e.applySettings(s, true);
    EXPECT_EQ(e.settings().loudnessTarget(), *s.loudnessTarget);

    // The settings store's values at launch are treated the same.
    const QString path = folder.freshPath();
    {
        Persistence store(path);
        store.save(SettingKey::trafficLightConfig, unordered);
        store.save(SettingKey::loudnessTarget, LoudnessTarget{"Odd", -10.0, -1.0, -1.0});
    }
    MeterEngine relaunched(
        std::make_unique<Persistence>(folder.relaunch(path)), std::make_unique<FakeDevices>(typicalDevices()));
    EXPECT_EQ(relaunched.settings().trafficLightConfig().bands[0].thresholdDB, 95.0);
    EXPECT_EQ(relaunched.settings().loudnessTarget(), LoudnessTarget::presets().front());
}

} // namespace
