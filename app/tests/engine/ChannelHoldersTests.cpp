// What registry and display changes do to the channels' holders and live data: holders kept
// for the engine's life, band levels refilled for a new resolution, minimum and maximum reset
// when the measured quantity changes, ring alerts cleared when ring-out is switched off.

#include "EngineFixture.h"

#include "engine/BandTable.h"
#include "engine/ChannelHoldersProbe.h"
#include "engine/live/MeterChannel.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>

using namespace tonvista;
using test::EngineFixture;

namespace {

class ChannelHoldersTest : public EngineFixture {
protected:
    // Gives a holder readings that a reset would clear.
    static void giveReadings(MeterChannel& channel)
    {
        channel.live().update().setMinSPLValueDB(40.0);
        channel.live().update().setMaxSPLValueDB(90.0);
        channel.setClippedSinceReset(true);
        channel.live().update().setInputClipState(InputClipState::latched);
    }
    static bool isReset(MeterChannel& channel)
    {
        return std::isinf(channel.live().minSPLValueDB()) && std::isinf(channel.live().maxSPLValueDB())
            && !channel.clippedSinceReset() && channel.live().inputClipState() == InputClipState::none;
    }

    void addChannels(MeterEngine& e)
    {
        ChannelConfig follower;
        follower.id = QUuid::createUuid();
        ChannelConfig owner;
        owner.id = QUuid::createUuid();
        owner.display = ChannelDisplaySettings();
        e.settings().extraChannels.set({follower, owner});
        followerID = follower.id;
        ownerID = owner.id;
        main = ChannelHoldersProbe::meterChannel(e.holders(), UUID::main);
        follows = ChannelHoldersProbe::meterChannel(e.holders(), followerID);
        owns = ChannelHoldersProbe::meterChannel(e.holders(), ownerID);
        for (auto* c : {main.get(), follows.get(), owns.get()})
            giveReadings(*c);
    }

    QUuid followerID;
    QUuid ownerID;
    std::shared_ptr<MeterChannel> main;
    std::shared_ptr<MeterChannel> follows;
    std::shared_ptr<MeterChannel> owns;
};

TEST_F(ChannelHoldersTest, HoldersLiveAsLongAsTheEngine)
{
    MeterEngine& e = makeEngine();
    ASSERT_TRUE(e.holders().mainChannel());
    EXPECT_EQ(e.holders().mainChannel()->id(), UUID::main);
    EXPECT_EQ(ChannelHoldersProbe::meterChannel(e.holders(), UUID::main), e.holders().mainChannel());
    // The main input's band table is ready before the first analysis, but it holds no
    // levels: nothing has been measured.
    EXPECT_EQ(e.holders().mainChannel()->live().bandTable()->size(), e.displays().bands(UUID::main).size());
    EXPECT_TRUE(e.holders().mainChannel()->live().bandLevelsDB().empty());

    e.channels().addChannel();
    const QUuid id = e.settings().extraChannels()[0].id;
    const auto holder = ChannelHoldersProbe::meterChannel(e.holders(), id);
    EXPECT_EQ(e.holders().meterChannels().size(), 2u);
    e.channels().removeChannel(id);
    EXPECT_EQ(e.channels().resolvedChannelID(id), UUID::main);
    EXPECT_EQ(ChannelHoldersProbe::meterChannel(e.holders(), id), holder); // the old holder and its live data
    // What views hold is that holder's live data, read-only.
    const std::shared_ptr<const LiveMeterData> live = e.holders().liveData(id);
    EXPECT_EQ(live.get(), &holder->live());
    // Any identifier gets a holder of its own.
    const QUuid stranger = QUuid::createUuid();
    EXPECT_EQ(ChannelHoldersProbe::meterChannel(e.holders(), stranger)->id(), stranger);
    EXPECT_EQ(e.holders().meterChannels().size(), 3u);
}

TEST_F(ChannelHoldersTest, AHistorySourceReadsTheHoldersHistoryAsRecorded)
{
    MeterEngine& e = makeEngine();
    const QUuid id = QUuid::createUuid();
    // Asked for before any start (a view opened on a channel not measured yet): an empty
    // history of the holder the engine records into later, with no start.
    const LevelHistorySource before = std::as_const(e).holders().levelHistory(id);
    const auto holder = ChannelHoldersProbe::meterChannel(e.holders(), id);
    EXPECT_EQ(before.channelID(), id);
    EXPECT_EQ(&before.recorder(), &holder->levelHistory());
    EXPECT_TRUE(before.recorder().isEmpty());
    EXPECT_FALSE(!before.calibrations().empty() || before.startTime() || before.inputDescription());

    const sonacore::CalibrationProfile calibration("Stage mic", 94.0);
    const auto start = MeterChannel::TimePoint(std::chrono::seconds(5));
    holder->startLevelHistory(start, std::chrono::system_clock::now(), calibration);
    holder->addLevelHistoryPause(2.5);
    holder->setLevelHistoryInputDescription("USB Mic, input 1");
    const LevelHistorySource after = std::as_const(e).holders().levelHistory(id);
    ASSERT_TRUE(after.calibrations().size() == 1 && after.startTime() && after.inputDescription());
    EXPECT_EQ(after.calibrations()[0].calibration, calibration);
    EXPECT_EQ(after.calibrations()[0].elapsed, 0.0);
    EXPECT_EQ(*after.startTime(), start);
    EXPECT_DOUBLE_EQ(after.pausedSeconds(), 2.5);
    EXPECT_EQ(*after.inputDescription(), "USB Mic, input 1");
    EXPECT_EQ(&after.recorder(), &before.recorder());
}

TEST_F(ChannelHoldersTest, NewResolutionRefillsBandLevels)
{
    MeterEngine& e = makeEngine();
    addChannels(e);
    const auto octaves = sharedBandTable(sonacore::OctaveFraction::oneOctave);
    owns->live().update().setBandLevels(octaves, std::vector<double>(octaves->size(), 1.0), {});
    int announcements = 0;
    QObject::connect(&owns->live(), &LiveMeterData::changed, [&] { ++announcements; });

    e.displays().updateDisplay(ownerID, [](ChannelDisplaySettings& d) { d.viewMode = SpectrumViewMode::banded; });
    EXPECT_EQ(owns->live().bandLevelsDB(), std::vector<double>(octaves->size(), 1.0)); // a view-mode change leaves them
    EXPECT_EQ(owns->live().bandTable(), octaves);
    e.displays().updateDisplay(
        ownerID, [](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::sixthOctave; });
    const std::size_t sixth = e.displays().bands(ownerID).size();
    EXPECT_GT(sixth, e.displays().bands(UUID::main).size());
    EXPECT_EQ(owns->live().bandLevelsDB(), std::vector<double>(sixth, -120.0));
    EXPECT_EQ(owns->live().bandPeakHoldDB(), std::vector<double>(sixth, -120.0));
    EXPECT_EQ(owns->live().bandTable(), sharedBandTable(sonacore::OctaveFraction::sixthOctave));
    EXPECT_EQ(announcements, 1);

    // The main input's resolution gives the main channel its new table; having measured
    // nothing, it still holds no levels.
    e.settings().mainDisplay.edit(
        [&](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::oneOctave; });
    EXPECT_EQ(main->live().bandTable()->size(), e.displays().bands(UUID::main).size());
    EXPECT_TRUE(main->live().bandLevelsDB().empty());
    EXPECT_EQ(e.displays().bands(UUID::main).size(), 10u); // 31.5 Hz to 16 kHz octaves
}

TEST_F(ChannelHoldersTest, MainWeightingChangeResetsTheMainChannelOnly)
{
    MeterEngine& e = makeEngine();
    addChannels(e);
    e.displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.splWeighting = sonacore::Weighting::c; });
    EXPECT_TRUE(isReset(*main));
    EXPECT_FALSE(isReset(*follows)); // pinned before the change: it keeps its readings
    EXPECT_FALSE(isReset(*owns));
    EXPECT_TRUE(e.settings().extraChannels()[0].display.has_value());

    // Through the setter alone (a metric control bar), a follower is reset with the main input.
    giveReadings(*main);
    auto channels = e.settings().extraChannels();
    channels[0].display.reset();
    e.settings().extraChannels.set(channels);
    e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.peakWeighting = sonacore::Weighting::a; });
    EXPECT_TRUE(isReset(*main));
    EXPECT_TRUE(isReset(*follows));
    EXPECT_FALSE(isReset(*owns));
}

TEST_F(ChannelHoldersTest, ExtraChannelMetricChangeResetsThatChannelOnly)
{
    MeterEngine& e = makeEngine();
    addChannels(e);
    e.displays().updateDisplay(
        ownerID, [](ChannelDisplaySettings& d) { d.splTimeWeighting = sonacore::TimeWeighting::slow; });
    EXPECT_TRUE(isReset(*owns));
    EXPECT_FALSE(isReset(*main));
    EXPECT_FALSE(isReset(*follows));
}

// One change of the channel list or of one channel, and the channels whose minimum,
// maximum and clip indication start again: only those whose readout measures another
// quantity. ("main", "follows", "owns" name the channels of addChannels.)
struct ListChange {
    const char* name;
    std::function<void(MeterEngine&, const QUuid& follower, const QUuid& owner)> change;
    std::set<std::string> reset;
};

const ListChange listChanges[] = {
    {"AddAChannel", [](MeterEngine& e, auto&, auto&) { e.channels().addChannel(); }, {}},
    {"RemoveAChannel", [](MeterEngine& e, auto& follower, auto&) { e.channels().removeChannel(follower); }, {}},
    {"Reorder",
        [](MeterEngine& e, auto&, auto&) {
            auto channels = e.settings().extraChannels();
            std::swap(channels[0], channels[1]);
            e.settings().extraChannels.set(channels);
        },
        {}},
    {"Rename",
        [](MeterEngine& e, auto&, auto& owner) {
            e.channels().updateExtraChannel(owner, [](ChannelConfig& c) { c.name = "Renamed"; });
        },
        {}},
    {"DisableOne",
        [](MeterEngine& e, auto& follower, auto&) {
            e.channels().updateExtraChannel(follower, [](ChannelConfig& c) { c.isEnabled = false; });
        },
        {}},
    // Read from the next restart on; until then it measures what it measured.
    {"InputOfOne",
        [](MeterEngine& e, auto&, auto& owner) {
            e.channels().updateExtraChannel(owner, [](ChannelConfig& c) { c.channelIndex = 1; });
        },
        {}},
    {"AddingWhileAnotherSwitchesLoudness",
        [](MeterEngine& e, auto&, auto&) {
            auto channels = e.settings().extraChannels(); // the follower, then the owner
            channels[1].measuresLoudness = true;
            std::swap(channels[0], channels[1]);
            ChannelConfig added;
            added.id = QUuid::createUuid();
            channels.push_back(added);
            e.settings().extraChannels.set(channels);
        },
        {"owns"}},
    {"LoudnessOfOne", [](MeterEngine& e, auto&, auto& owner) { e.channels().setMeasuresLoudness(true, owner); },
        {"owns"}},
    {"LoudnessOfTheMainInput", [](MeterEngine& e, auto&, auto&) { e.channels().setMeasuresLoudness(true, UUID::main); },
        {"main"}},
    {"WeightingOfOne",
        [](MeterEngine& e, auto&, auto& owner) {
            e.displays().updateDisplay(
                owner, [](ChannelDisplaySettings& d) { d.splWeighting = sonacore::Weighting::c; });
        },
        {"owns"}},
    {"MetricOfOne",
        [](MeterEngine& e, auto&, auto& owner) {
            e.displays().updateDisplay(owner, [](ChannelDisplaySettings& d) { d.metricMode = MetricMode::leq; });
        },
        {"owns"}},
    // Pinned to what it showed: the follower keeps its readings.
    {"WeightingOfTheMainInput",
        [](MeterEngine& e, auto&, auto&) {
            e.displays().updateDisplay(
                UUID::main, [](ChannelDisplaySettings& d) { d.splWeighting = sonacore::Weighting::c; });
        },
        {"main"}},
    // dB and dBFS are one quantity on two scales.
    {"UnitOfOneBetweenDBAndDBFS",
        [](MeterEngine& e, auto&, auto& owner) {
            e.displays().updateDisplay(owner, [](ChannelDisplaySettings& d) { d.showsDBFS = !d.showsDBFS; });
        },
        {}},
};

class ListChangeTable : public ChannelHoldersTest, public ::testing::WithParamInterface<ListChange> { };

TEST_P(ListChangeTable, OnlyAChannelWhoseQuantityChangesStartsItsMinimumAndMaximumAgain)
{
    const ListChange& c = GetParam();
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "measuring" : "stopped");
        MeterEngine& e = makeEngine();
        addChannels(e);
        if (running)
            RunState::setRunning(e, true);
        for (auto* channel : {main.get(), follows.get(), owns.get()})
            giveReadings(*channel);
        c.change(e, followerID, ownerID);
        EXPECT_EQ(isReset(*main), c.reset.contains("main"));
        EXPECT_EQ(isReset(*follows), c.reset.contains("follows"));
        EXPECT_EQ(isReset(*owns), c.reset.contains("owns"));
        if (running)
            RunState::setRunning(e, false);
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, ListChangeTable, ::testing::ValuesIn(listChanges),
    [](const ::testing::TestParamInfo<ListChange>& info) { return std::string(info.param.name); });

TEST_F(ChannelHoldersTest, SwitchingLoudnessAgainChangesNothing)
{
    MeterEngine& e = makeEngine();
    addChannels(e);
    e.channels().setMeasuresLoudness(true, UUID::main);
    giveReadings(*main);
    e.channels().setMeasuresLoudness(true, UUID::main); // unchanged: nothing happens
    EXPECT_FALSE(isReset(*main));

    giveReadings(*owns);
    e.holders().resetLoudness(ownerID);
    EXPECT_TRUE(isReset(*owns));
}

TEST_F(ChannelHoldersTest, SwitchingRingOutOffClearsAlerts)
{
    MeterEngine& e = makeEngine();
    addChannels(e);
    const sonacore::RingAlert alert(sonacore::Uuid::fromRandomBits(1, 2), 1000.0,
        sonacore::MusicalNote("B5", 83, 13.7, 987.77), -6.0, 8.0, 125.0, sonacore::RingAlert::TimePoint{});
    for (auto* c : {main.get(), owns.get()}) {
        c->live().update().setCurrentRingAlert(alert);
        c->live().update().setHeldRingAlert(alert);
        c->setHeldRingAlertDate(MeterChannel::TimePoint{});
    }
    e.channels().setRingOutEnabled(true, ownerID);
    EXPECT_TRUE(owns->live().currentRingAlert().has_value());
    e.channels().setRingOutEnabled(false, ownerID);
    EXPECT_FALSE(owns->live().currentRingAlert() || owns->live().heldRingAlert() || owns->heldRingAlertDate());
    EXPECT_TRUE(main->live().currentRingAlert().has_value());
    e.settings().ringOutEnabled.set(false);
    EXPECT_FALSE(main->live().currentRingAlert() || main->live().heldRingAlert() || main->heldRingAlertDate());
}

} // namespace

TEST_F(ChannelHoldersTest, LoudnessSwitchAndHeadlineResetOnlyTheChannelsConcerned)
{
    MeterEngine& e = makeEngine();
    addChannels(e);
    e.channels().setMeasuresLoudness(true, ownerID); // an extra channel to LUFS
    EXPECT_TRUE(isReset(*owns));
    EXPECT_FALSE(isReset(*main));
    EXPECT_FALSE(isReset(*follows));

    giveReadings(*owns);
    e.settings().loudnessReadout.set(sonacore::LoudnessMetric::integrated); // the loudness headline
    EXPECT_TRUE(isReset(*owns));
    EXPECT_FALSE(isReset(*main));
    EXPECT_FALSE(isReset(*follows));

    giveReadings(*owns);
    e.channels().setMeasuresLoudness(false, ownerID); // and back
    EXPECT_TRUE(isReset(*owns));
    EXPECT_FALSE(isReset(*main));

    // The one-channel reset of a channel without loudness resets that channel alone.
    e.holders().resetLoudness(followerID);
    EXPECT_TRUE(isReset(*follows));
    EXPECT_FALSE(isReset(*main));
}
