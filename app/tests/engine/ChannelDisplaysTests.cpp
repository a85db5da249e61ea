// Per-channel display settings: the main input's assembled from engine settings, extra
// channels' own records, channels that follow the main input until its metric changes, and
// channel-window layouts.

#include "EngineFixture.h"
#include "engine/MeasurementProbe.h"
#include "engine/settings/PersistenceCoding.h"

using namespace tonvista;
using test::EngineFixture;

namespace {

// Adds a follower and an owner to the engine's extra channels, in that order, so the tests can
// reach the follower as extraChannels()[0]. addChannels() writes through the fixture's engine, so
// the tests call makeEngine() first.
class ChannelDisplaysTest : public EngineFixture {
protected:
    // Two extra channels: one following the main input, one with settings of its own.
    void addChannels()
    {
        // display stays empty, and that is what makes this channel follow the main input.
        ChannelConfig follower;
        follower.id = QUuid::createUuid();
        follower.isEnabled = false; // disabled channels are pinned too
        ChannelConfig owner;
        owner.id = QUuid::createUuid();
        owner.display = ChannelDisplaySettings();
        // Differs from the default spl, so a test can tell the owner's record from the main
        // input's settings.
        owner.display->metricMode = MetricMode::peak;
        engine->settings().extraChannels.set({follower, owner});
        followerID = follower.id;
        ownerID = owner.id;
    }

    // Both are null identifiers until addChannels() has run.
    QUuid followerID;
    QUuid ownerID;
};

TEST_F(ChannelDisplaysTest, MainInputSettingsAreTheEngineSettings)
{
    MeterEngine& e = makeEngine();
    EXPECT_EQ(e.displays().display(UUID::main), ChannelDisplaySettings()); // the defaults agree
    // One edit changes five fields, including a single component of a colour, to show that each
    // reaches its own engine setting.
    e.displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) {
        d.showsDBFS = true;
        d.octaveNormalized = false;
        d.peakHoldColor.alpha = 0.5;
        d.targetCurveReferenceDB = 80.0;
        d.splWeighting = sonacore::Weighting::z;
    });
    EXPECT_TRUE(e.settings().mainDisplay().showsDBFS);
    EXPECT_FALSE(e.settings().mainDisplay().octaveNormalized);
    EXPECT_EQ(e.settings().mainDisplay().peakHoldColor.alpha, 0.5);
    EXPECT_EQ(e.settings().mainDisplay().targetCurveReferenceDB, 80.0);
    EXPECT_EQ(e.settings().mainDisplay().splWeighting, sonacore::Weighting::z);
    // The whole edit leaves the generation at 1, not one step for each changed field.
    EXPECT_EQ(MeasurementProbe::smoothingGeneration(e.measurement()), 1);

    // Only the changed fields are stored, each under its own key.
    auto s = stored();
    // Listed in sorted order because the stored keys are sorted before the comparison. Key names
    // need not match field names: changing peakHoldColor.alpha stores the colour under
    // rtaPeakColor.
    const QStringList expected{"Tonvista.octaveNormalizedSpectrumDisplay", "Tonvista.rtaPeakColor",
        "Tonvista.splReadoutShowsDBFS", "Tonvista.splWeighting", "Tonvista.targetCurveReferenceDB"};
    QStringList keys = s->allKeys();
    keys.sort();
    EXPECT_EQ(keys, expected);
    // A second engine over the same settings path has only the stored values to go by, so equality
    // shows that the five keys are enough to restore the settings.
    auto relaunched = std::make_unique<MeterEngine>(
        std::make_unique<Persistence>(folder.relaunch(path)), std::make_unique<test::FakeDevices>(typicalDevices()));
    EXPECT_EQ(relaunched->displays().display(UUID::main), e.displays().display(UUID::main));
}

TEST_F(ChannelDisplaysTest, AnEditThatChangesNothingStoresAndAnnouncesNothing)
{
    MeterEngine& e = makeEngine();
    addChannels();
    // Taken after addChannels(), so the key of the channel list is already part of the baseline.
    const QStringList keysBefore = stored()->allKeys();
    // Counts both signals, connected only now so that the change made by addChannels() is not
    // included.
    int announcements = 0;
    QObject::connect(&e.status(), &EngineStatus::changed, [&] { ++announcements; });
    QObject::connect(&e.settings(), &EngineSettings::changed, [&] { ++announcements; });
    // Covers the main input, a follower, a channel with its own record and an identifier that
    // names no channel. The edit assigns a field to itself, so it runs without changing a value.
    for (const QUuid& id : {UUID::main, followerID, ownerID, QUuid::createUuid()})
        e.displays().updateDisplay(id, [](ChannelDisplaySettings& d) { d.viewMode = d.viewMode; });
    EXPECT_EQ(announcements, 0);
    EXPECT_EQ(stored()->allKeys(), keysBefore);
    // An edit without effect must not pin the follower, or it would stop following the main input.
    EXPECT_FALSE(e.settings().extraChannels()[0].display.has_value());
}

TEST_F(ChannelDisplaysTest, FollowersFollowUntilTheMainMetricChanges)
{
    MeterEngine& e = makeEngine();
    addChannels();

    // A view-mode change: the follower shows it too.
    e.displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.viewMode = SpectrumViewMode::line; });
    // The follower reads the main input's settings at the time of the call; nothing has been
    // copied into its own record.
    EXPECT_EQ(e.displays().display(followerID).viewMode, SpectrumViewMode::line);
    EXPECT_FALSE(e.settings().extraChannels()[0].display.has_value());

    // A metric change pins the follower to what it showed before.
    const ChannelDisplaySettings before = e.displays().display(UUID::main);
    // before was copied with viewMode already set to line and metricMode still spl, so the
    // follower must be pinned to exactly that pair.
    e.displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.metricMode = MetricMode::leq; });
    EXPECT_EQ(e.settings().mainDisplay().metricMode, MetricMode::leq);
    // ASSERT, because the next check dereferences the optional.
    ASSERT_TRUE(e.settings().extraChannels()[0].display.has_value());
    EXPECT_EQ(*e.settings().extraChannels()[0].display, before);
    EXPECT_EQ(e.displays().display(followerID).metricMode, MetricMode::spl);
    EXPECT_EQ(e.displays().display(ownerID).metricMode, MetricMode::peak); // untouched
    // From now on it keeps its own record.
    e.displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.viewMode = SpectrumViewMode::banded; });
    // The main input is now banded, but the follower still shows the line view it was pinned with.
    EXPECT_EQ(e.displays().display(followerID).viewMode, SpectrumViewMode::line);
    // Stored with the channel list.
    const auto reloaded
        = Persistence(folder.relaunch(path)).load<std::vector<ChannelConfig>>(Persistence::Key::extraChannels);
    // Read through a fresh Persistence, so this checks what was stored and not what the engine
    // holds in memory.
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_EQ((*reloaded)[0].display, before);
}

TEST_F(ChannelDisplaysTest, EditingAFollowerGivesItItsOwnRecord)
{
    MeterEngine& e = makeEngine();
    addChannels();
    // The edit starts from what the follower was showing, which is the main input's settings, and
    // the complete result becomes its record. The expected value is built the same way.
    e.displays().updateDisplay(followerID, [](ChannelDisplaySettings& d) { d.showsPeakHold = false; });
    auto expected = e.displays().display(UUID::main);
    expected.showsPeakHold = false;
    EXPECT_EQ(e.settings().extraChannels()[0].display, expected);
    EXPECT_TRUE(e.settings().mainDisplay().showsPeakHold); // the main input is not touched

    // An identifier that names no channel reads the main input's settings and stores nothing.
    const QUuid unknown = QUuid::createUuid();
    EXPECT_EQ(e.displays().display(unknown), e.displays().display(UUID::main));
    // A copy of the list, so the comparison after the edit is against the earlier state.
    const auto channels = e.settings().extraChannels();
    // Reading falls back to the main input but writing does not; otherwise a stale identifier
    // would change the main input's settings.
    e.displays().updateDisplay(unknown, [](ChannelDisplaySettings& d) { d.showsDBFS = true; });
    EXPECT_EQ(e.settings().extraChannels(), channels);
    EXPECT_FALSE(e.settings().mainDisplay().showsDBFS);
}

TEST_F(ChannelDisplaysTest, ChoosingNoTargetCurveSurvivesARelaunch)
{
    MeterEngine& e = makeEngine();
    // For the main input, a setting that was never stored reads as the default curve. The choice
    // of no curve must therefore leave a trace in storage, unlike in a channel's JSON, where a
    // missing name already means none.
    e.displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.targetCurveName.reset(); });
    EXPECT_EQ(e.settings().mainDisplay().targetCurveName, std::nullopt);
    auto relaunched = std::make_unique<MeterEngine>(
        std::make_unique<Persistence>(folder.relaunch(path)), std::make_unique<test::FakeDevices>(typicalDevices()));
    EXPECT_EQ(relaunched->settings().mainDisplay().targetCurveName, std::nullopt);
}

TEST_F(ChannelDisplaysTest, BandTablesAreBuiltOncePerFraction)
{
    MeterEngine& e = makeEngine();
    addChannels();
    // Kept as a reference so that the next check can compare addresses: two channels with the same
    // fraction must share one table, not hold equal copies.
    const auto& third = e.displays().bands(UUID::main);
    EXPECT_EQ(third.size(), 31u); // 20 Hz to 20 kHz in third octaves
    EXPECT_EQ(&e.displays().bands(followerID), &third);
    e.displays().updateDisplay(
        ownerID, [](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::sixthOctave; });
    // Sixth octaves split each third octave in two, so the same span needs more bands. third is
    // still in use here, so building another table must leave it valid.
    EXPECT_GT(e.displays().bands(ownerID).size(), third.size());
}

TEST_F(ChannelDisplaysTest, WindowLayouts)
{
    MeterEngine& e = makeEngine();
    addChannels();
    // A channel without a stored layout gets the default one, with all four modules visible.
    EXPECT_EQ(e.displays().windowLayout(followerID), ChannelWindowLayout());
    EXPECT_EQ(e.displays().windowLayout(followerID).visibleModuleCount(), 4);
    EXPECT_EQ(e.displays().windowLayout(followerID).splitFraction, 0.5);

    ChannelWindowLayout compact;
    compact.showsSpectrogram = false;
    // Both channels get a layout, so that resetting one can be shown to leave the other alone.
    e.settings().channelWindowLayouts.set({{followerID, compact}, {ownerID, compact}});
    EXPECT_EQ(e.displays().windowLayout(followerID), compact);
    e.displays().resetWindowLayout(followerID);
    EXPECT_EQ(e.displays().windowLayout(followerID), ChannelWindowLayout());
    // The engine returns the default layout whether the entry is gone or merely reset, so storage
    // is read to show that it was removed.
    auto stored = Persistence(folder.relaunch(path))
                      .load<std::map<QUuid, ChannelWindowLayout>>(Persistence::Key::channelWindowLayouts);
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(stored->contains(followerID));
    EXPECT_TRUE(stored->contains(ownerID));

    // Removing a channel removes its layout too.
    e.channels().removeChannel(ownerID);
    stored = Persistence(folder.relaunch(path))
                 .load<std::map<QUuid, ChannelWindowLayout>>(Persistence::Key::channelWindowLayouts);
    // The key itself stays: an empty map is stored, not nothing.
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->empty());
}

} // namespace
