// Per-channel display settings: the main input's assembled from engine settings, extra
// channels' own records, channels that follow the main input until its metric changes, and
// channel-window layouts.

#include "EngineFixture.h"
#include "engine/settings/PersistenceCoding.h"

using namespace tonvista;
using test::EngineFixture;

namespace {

class DisplaySettingsTest : public EngineFixture {
protected:
    // Two extra channels: one following the main input, one with settings of its own.
    void addChannels()
    {
        ChannelConfig follower;
        follower.id = QUuid::createUuid();
        follower.isEnabled = false; // disabled channels are pinned too
        ChannelConfig owner;
        owner.id = QUuid::createUuid();
        owner.display = ChannelDisplaySettings();
        owner.display->metricMode = MetricMode::peak;
        engine->setExtraChannels({follower, owner});
        followerID = follower.id;
        ownerID = owner.id;
    }

    QUuid followerID;
    QUuid ownerID;
};

TEST_F(DisplaySettingsTest, MainInputSettingsAreTheEngineSettings)
{
    MeterEngine& e = makeEngine();
    EXPECT_EQ(e.display(UUID::main), ChannelDisplaySettings()); // the defaults agree
    e.updateDisplay(UUID::main, [](ChannelDisplaySettings& d) {
        d.showsDBFS = true;
        d.octaveNormalized = false;
        d.peakHoldColor.alpha = 0.5;
        d.targetCurveReferenceDB = 80.0;
        d.splWeighting = sonacore::Weighting::z;
    });
    EXPECT_TRUE(e.splReadoutShowsDBFS());
    EXPECT_FALSE(e.octaveNormalizedSpectrumDisplay());
    EXPECT_EQ(e.rtaPeakColor().alpha, 0.5);
    EXPECT_EQ(e.targetCurveReferenceDB(), 80.0);
    EXPECT_EQ(e.splWeighting(), sonacore::Weighting::z);
    EXPECT_EQ(e.smoothingGeneration(), 1);

    // Only the changed fields are stored, each under its own key (and the calibration, which
    // took the default input's gain at construction).
    auto s = stored();
    const QStringList expected{"Tonvista.calibration", "Tonvista.octaveNormalizedSpectrumDisplay", "Tonvista.rtaPeakColor",
                               "Tonvista.splReadoutShowsDBFS", "Tonvista.splWeighting",
                               "Tonvista.targetCurveReferenceDB"};
    QStringList keys = s->allKeys();
    keys.sort();
    EXPECT_EQ(keys, expected);
    auto relaunched = std::make_unique<MeterEngine>(std::make_unique<Persistence>(folder.relaunch(path)),
                                                    std::make_unique<test::FakeDevices>(typicalDevices()));
    EXPECT_EQ(relaunched->display(UUID::main), e.display(UUID::main));
}

TEST_F(DisplaySettingsTest, AnEditThatChangesNothingStoresAndAnnouncesNothing)
{
    MeterEngine& e = makeEngine();
    addChannels();
    const QStringList keysBefore = stored()->allKeys();
    int announcements = 0;
    QObject::connect(&e, &MeterEngine::changed, [&] { ++announcements; });
    for (const QUuid& id : {UUID::main, followerID, ownerID, QUuid::createUuid()})
        e.updateDisplay(id, [](ChannelDisplaySettings& d) { d.viewMode = d.viewMode; });
    EXPECT_EQ(announcements, 0);
    EXPECT_EQ(stored()->allKeys(), keysBefore);
    EXPECT_FALSE(e.extraChannels()[0].display.has_value());
}

TEST_F(DisplaySettingsTest, FollowersFollowUntilTheMainMetricChanges)
{
    MeterEngine& e = makeEngine();
    addChannels();

    // A view-mode change: the follower shows it too.
    e.updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.viewMode = SpectrumViewMode::line; });
    EXPECT_EQ(e.display(followerID).viewMode, SpectrumViewMode::line);
    EXPECT_FALSE(e.extraChannels()[0].display.has_value());

    // A metric change pins the follower to what it showed before.
    const ChannelDisplaySettings before = e.display(UUID::main);
    e.updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.metricMode = MetricMode::leq; });
    EXPECT_EQ(e.metricMode(), MetricMode::leq);
    ASSERT_TRUE(e.extraChannels()[0].display.has_value());
    EXPECT_EQ(*e.extraChannels()[0].display, before);
    EXPECT_EQ(e.display(followerID).metricMode, MetricMode::spl);
    EXPECT_EQ(e.display(ownerID).metricMode, MetricMode::peak); // untouched
    // From now on it keeps its own record.
    e.updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.viewMode = SpectrumViewMode::banded; });
    EXPECT_EQ(e.display(followerID).viewMode, SpectrumViewMode::line);
    // Stored with the channel list.
    const auto reloaded =
        Persistence(folder.relaunch(path)).load<std::vector<ChannelConfig>>(Persistence::Key::extraChannels);
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_EQ((*reloaded)[0].display, before);
}

TEST_F(DisplaySettingsTest, EditingAFollowerGivesItItsOwnRecord)
{
    MeterEngine& e = makeEngine();
    addChannels();
    e.updateDisplay(followerID, [](ChannelDisplaySettings& d) { d.showsPeakHold = false; });
    auto expected = e.display(UUID::main);
    expected.showsPeakHold = false;
    EXPECT_EQ(e.extraChannels()[0].display, expected);
    EXPECT_TRUE(e.showPeakHold()); // the main input is not touched

    // An identifier that names no channel reads the main input's settings and stores nothing.
    const QUuid unknown = QUuid::createUuid();
    EXPECT_EQ(e.display(unknown), e.display(UUID::main));
    const auto channels = e.extraChannels();
    e.updateDisplay(unknown, [](ChannelDisplaySettings& d) { d.showsDBFS = true; });
    EXPECT_EQ(e.extraChannels(), channels);
    EXPECT_FALSE(e.splReadoutShowsDBFS());
}

TEST_F(DisplaySettingsTest, ChoosingNoTargetCurveSurvivesARelaunch)
{
    MeterEngine& e = makeEngine();
    e.updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.targetCurveName.reset(); });
    EXPECT_EQ(e.selectedTargetCurveName(), std::nullopt);
    auto relaunched = std::make_unique<MeterEngine>(std::make_unique<Persistence>(folder.relaunch(path)),
                                                    std::make_unique<test::FakeDevices>(typicalDevices()));
    EXPECT_EQ(relaunched->selectedTargetCurveName(), std::nullopt);
}

TEST_F(DisplaySettingsTest, BandTablesAreBuiltOncePerFraction)
{
    MeterEngine& e = makeEngine();
    addChannels();
    const auto& third = e.bands(UUID::main);
    EXPECT_EQ(third.size(), 31u); // 20 Hz to 20 kHz in third octaves
    EXPECT_EQ(&e.bands(followerID), &third);
    e.updateDisplay(ownerID, [](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::sixthOctave; });
    EXPECT_GT(e.bands(ownerID).size(), third.size());
}

TEST_F(DisplaySettingsTest, WindowLayouts)
{
    MeterEngine& e = makeEngine();
    addChannels();
    EXPECT_EQ(e.windowLayout(followerID), ChannelWindowLayout());
    EXPECT_EQ(e.windowLayout(followerID).visibleModuleCount(), 4);
    EXPECT_EQ(e.windowLayout(followerID).splitFraction, 0.5);

    ChannelWindowLayout compact;
    compact.showsSpectrogram = false;
    e.setChannelWindowLayouts({{followerID, compact}, {ownerID, compact}});
    EXPECT_EQ(e.windowLayout(followerID), compact);
    e.resetWindowLayout(followerID);
    EXPECT_EQ(e.windowLayout(followerID), ChannelWindowLayout());
    auto stored = Persistence(folder.relaunch(path)).load<std::map<QUuid, ChannelWindowLayout>>(
        Persistence::Key::channelWindowLayouts);
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(stored->contains(followerID));
    EXPECT_TRUE(stored->contains(ownerID));

    // Removing a channel removes its layout too.
    e.removeChannel(ownerID);
    stored = Persistence(folder.relaunch(path)).load<std::map<QUuid, ChannelWindowLayout>>(
        Persistence::Key::channelWindowLayouts);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->empty());
}

} // namespace
