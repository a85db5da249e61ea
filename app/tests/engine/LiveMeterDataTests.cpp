// Live meter data: initial state, the signals after each group of writes, and the
// spectrogram history's ring.

#include "engine/AnalysisSizes.h"
#include "engine/BandTable.h"
#include "engine/live/LiveMeterData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

using namespace tonvista;

// Drives a LiveMeterData object directly and checks what its readers see. Writes go through a
// short-lived Update from update() or levelHistoryUpdate(); the getters show each value at once,
// while the signals wait until the outermost group is destroyed. The tests therefore end groups by
// closing a scope, or at the semicolon when the Update is a temporary. The connected lambdas run
// during that destruction and record the state they find. The last two tests turn to the
// spectrogram rows, first through the live data and then on a history of their own.
TEST(LiveMeterData, StartsEmptyAndSilent)
{
    LiveMeterData live;
    EXPECT_TRUE(live.bandLevelsDB().empty());
    EXPECT_TRUE(live.bandPeakHoldDB().empty());
    EXPECT_TRUE(live.lineSpectrumDB().empty());
    EXPECT_TRUE(live.linePeakHoldDB().empty());
    EXPECT_EQ(live.currentSPLValueDB(), -std::numeric_limits<double>::infinity());
    // Minimum and maximum start at opposite infinities, so any finite reading lies below the one
    // and above the other.
    EXPECT_EQ(live.minSPLValueDB(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(live.maxSPLValueDB(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(live.trafficLightColor(), sonacore::RGBAColor::greenColor());
    EXPECT_EQ(live.leqElapsedFraction(), 0.0);
    EXPECT_TRUE(live.sideSPLValuesDB().empty());
    EXPECT_FALSE(live.loudness().has_value());
    EXPECT_EQ(live.inputClipState(), InputClipState::none);
    EXPECT_EQ(live.inputPeakDBFS(), -60.0);
    EXPECT_EQ(live.inputPeakHoldDBFS(), -60.0);
    EXPECT_FALSE(live.currentRingAlert().has_value());
    EXPECT_FALSE(live.heldRingAlert().has_value());
    EXPECT_TRUE(live.spectrogramHistory().empty());
    EXPECT_EQ(live.spectrogramRowsAdded(), 0);
    EXPECT_EQ(live.levelHistoryRevision(), 0);
}

TEST(LiveMeterData, BandListsAlwaysHoldOneValuePerBandOfTheirTable)
{
    LiveMeterData live;
    // The table pointer is set even before any levels arrive, so readers can ask for its size
    // without a null check.
    EXPECT_NE(live.bandTable(), nullptr);
    EXPECT_TRUE(live.bandTable()->empty());
    const auto octaves = sharedBandTable(sonacore::OctaveFraction::oneOctave);
    const std::size_t n = octaves->size();
    const std::vector<double> levels(n, -30.0);
    // All values are equal, so the cut case proves the resulting length but not which end was
    // dropped.
    const std::vector<double> longer(n + 5, -20.0);
    struct Case {
        const char* what;
        // The spans only borrow from the vectors above, which must outlive the cases; the expected
        // lists are copies.
        std::span<const double> levels;
        std::span<const double> holds;
        std::vector<double> expectedLevels;
        std::vector<double> expectedHolds;
    };
    const Case cases[] = {
        {"as measured", levels, levels, levels, levels},
        {"none given: the floor", {}, {}, std::vector<double>(n, -120.0), std::vector<double>(n, -120.0)},
        {"too many: cut to the table", longer, levels, std::vector<double>(n, -20.0), levels},
    };
    // All cases write to the same object. The second finds the first one's -30 in place, so its
    // -120 shows that a missing list overwrites old values instead of leaving them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        live.update().setBandLevels(octaves, c.levels, c.holds);
        EXPECT_EQ(live.bandTable(), octaves);
        EXPECT_EQ(live.bandLevelsDB(), c.expectedLevels);
        EXPECT_EQ(live.bandPeakHoldDB(), c.expectedHolds);
    }
    // The resets keep the table.
    live.update().clearBandLevels();
    // The last case left -20 in the levels and -30 in the holds, so the -120 below comes from
    // these two resets.
    live.update().clearBandPeakHolds();
    EXPECT_EQ(live.bandLevelsDB(), std::vector<double>(n, -120.0));
    EXPECT_EQ(live.bandPeakHoldDB(), std::vector<double>(n, -120.0));
    EXPECT_EQ(live.bandTable(), octaves);
}

TEST(LiveMeterData, SignalsOnceAfterEachGroupOfWrites)
{
    LiveMeterData live;
    // What a view sees when each signal arrives: the group's writes are all in place.
    std::vector<std::string> seen;
    QObject::connect(&live, &LiveMeterData::changed, [&] {
        seen.push_back("changed " + std::to_string(live.currentSPLValueDB()) + " "
            + std::to_string(live.maxSPLValueDB()) + " " + std::to_string(live.spectrogramHistory().size()));
    });
    QObject::connect(&live, &LiveMeterData::rowsAppended, [&](int count) {
        seen.push_back("rows " + std::to_string(count) + " " + std::to_string(live.spectrogramHistory().size()));
    });
    {
        LiveMeterData::Update update = live.update();
        update.setCurrentSPLValueDB(80.0);
        update.setMinSPLValueDB(80.0);
        update.setMaxSPLValueDB(80.0);
        const std::vector<std::vector<float>> rows{{1.0f, 2.0f}, {3.0f, 4.0f}};
        update.appendSpectrogramRows(rows);
        // Two appends in one group add up: 2 rows and then 1 give a single rowsAppended(3).
        update.appendSpectrogramRows(std::span(rows).first(1));
        EXPECT_TRUE(seen.empty()); // nothing is sent while the group is open
    }
    // The row signal comes before changed(), and both already see all 3 rows.
    EXPECT_EQ(seen, (std::vector<std::string>{"rows 3 3", "changed 80.000000 80.000000 3"}));

    // A group without rows sends changed() alone; a group opened inside another joins it.
    seen.clear();
    {
        LiveMeterData::Update outer = live.update();
        outer.setCurrentSPLValueDB(70.0);
        // This temporary Update dies at the semicolon, but the outer group is still open, so
        // nothing is sent yet.
        live.update().setMaxSPLValueDB(90.0);
        EXPECT_EQ(outer->maxSPLValueDB(), 90.0);
        EXPECT_TRUE(seen.empty());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"changed 70.000000 90.000000 3"}));

    // Rows appended past the cap are still reported; the next group starts its count afresh.
    seen.clear();
    // The history already holds 3 rows. The signal counts the 7200 rows appended, not the 7197 by
    // which the history grew.
    live.update().appendSpectrogramRows(
        std::vector<std::vector<float>>(LiveMeterData::spectrogramHistoryCap, {5.0f, 6.0f}));
    live.update().appendSpectrogramRows(std::vector<std::vector<float>>{{7.0f, 8.0f}});
    EXPECT_EQ(seen,
        (std::vector<std::string>{
            "rows 7200 7200", "changed 70.000000 90.000000 7200", "rows 1 7200", "changed 70.000000 90.000000 7200"}));
}

// A group that only moves the level history on reaches the history's views alone
// (levelHistoryChanged), unless it joins a group that wrote something else: every group
// ends in exactly one of the two signals, after all of its writes.
TEST(LiveMeterData, AGroupOfTheLevelHistoryAloneSignalsOnlyToItsViews)
{
    struct Case {
        const char* name;
        std::function<void(LiveMeterData&)> writes;
        std::vector<std::string> expected;
    };
    // Reads the revision back through the open group, so nested bumps build on each other: 0, 1,
    // 2.
    const auto bump = [](LiveMeterData::Update& u) { u.setLevelHistoryRevision(u->levelHistoryRevision() + 1); };
    const std::vector<Case> cases{
        {"the history alone",
            [&](LiveMeterData& live) {
                auto u = live.levelHistoryUpdate();
                bump(u);
            },
            {"history 1"}},
        {"two history groups, one inside the other",
            [&](LiveMeterData& live) {
                auto outer = live.levelHistoryUpdate();
                bump(outer);
                // Locals are destroyed in reverse order, so the inner group closes first and the
                // outer one sends the single signal, with both bumps in place.
                auto inner = live.levelHistoryUpdate();
                bump(inner);
            },
            {"history 2"}},
        {"a history group with nothing recorded", [](LiveMeterData& live) { live.levelHistoryUpdate(); }, {}},
        {"joining a frame's group",
            [&](LiveMeterData& live) {
                auto frame = live.update();
                frame.setCurrentSPLValueDB(71.0);
                auto history = live.levelHistoryUpdate();
                bump(history);
            },
            {"changed 1"}},
        {"a frame's group opened inside it",
            [&](LiveMeterData& live) {
                auto history = live.levelHistoryUpdate();
                bump(history);
                // The ordinary group ends first but sends nothing itself; it turns the signal of
                // the still open history group into changed().
                live.update().setCurrentSPLValueDB(72.0);
            },
            {"changed 1"}},
        {"the revision written by an ordinary group",
            [&](LiveMeterData& live) {
                // The same write as in the first case, but under update(): how the group was
                // opened decides the signal, not the field written.
                auto u = live.update();
                bump(u);
            },
            {"changed 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each case, so the revisions in the expected texts count from 0.
        LiveMeterData live;
        std::vector<std::string> seen;
        QObject::connect(&live, &LiveMeterData::changed,
            [&] { seen.push_back("changed " + std::to_string(live.levelHistoryRevision())); });
        QObject::connect(&live, &LiveMeterData::levelHistoryChanged,
            [&] { seen.push_back("history " + std::to_string(live.levelHistoryRevision())); });
        c.writes(live);
        EXPECT_EQ(seen, c.expected);
        // The next group starts afresh.
        seen.clear();
        // An ordinary group must send changed() again, whatever kind of group the case ended with.
        live.update().setCurrentSPLValueDB(60.0);
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen.front().rfind("changed", 0), 0u);
    }
}

// The live data keeps as many spectrogram rows as the analysis sizes say.
static_assert(LiveMeterData::spectrogramHistoryCap == analysis::spectrogramHistoryRows);

TEST(LiveMeterData, SpectrogramHistoryIsARingCappedAt7200Rows)
{
    LiveMeterData live;
    std::vector<std::vector<float>> rows;
    // One row short of the cap. The first value of each row is its number, which later tells which
    // rows survived.
    for (int i = 0; i < 7199; ++i) {
        rows.push_back({static_cast<float>(i), 0.0f, 0.0f});
    }
    live.update().appendSpectrogramRows(rows);
    ASSERT_EQ(live.spectrogramHistory().size(), 7199u);
    // Appends the row that fills the ring, then takes its memory size as the baseline for the
    // checks below.
    const std::size_t bytesAtCap = [&] {
        live.update().appendSpectrogramRows(std::vector<std::vector<float>>{{7199.0f, 0.0f, 0.0f}});
        return live.spectrogramHistory().memoryBytes();
    }();
    // Two more rows: the oldest goes, 7200 remain, and the counter keeps counting.
    live.update().appendSpectrogramRows(std::vector<std::vector<float>>{{7200.0f, 0, 0}, {7201.0f, 0, 0}});
    const auto& history = live.spectrogramHistory();
    EXPECT_EQ(history.size(), 7200u);
    EXPECT_EQ(live.spectrogramRowsAdded(), 7202);
    // Rows 0 and 1 made room for 7200 and 7201, so index 0 is now row 2.
    EXPECT_EQ(history[0][0], 2.0f);
    EXPECT_EQ(history[7199][0], 7201.0f);
    EXPECT_EQ(history.back()[0], 7201.0f);
    for (int i = 0; i < 10000; ++i) {
        live.update().appendSpectrogramRows(std::vector<std::vector<float>>{{static_cast<float>(i), 0, 0}});
    }
    EXPECT_EQ(history.size(), 7200u);
    EXPECT_EQ(history.memoryBytes(), bytesAtCap); // rows are reused, not reallocated
    for (std::size_t i = 0; i < history.size(); ++i) {
        // The 10000 new rows replaced all earlier ones: index 0 holds 2800 and index 7199 holds
        // 9999.
        ASSERT_EQ(history[i][0], static_cast<float>(10000 - 7200 + static_cast<int>(i)));
    }

    // Emptied at start: storage kept, counter unchanged.
    live.update().clearSpectrogramHistory();
    EXPECT_TRUE(history.empty());
    EXPECT_EQ(history.memoryBytes(), bytesAtCap);
    // The counter covers every row ever appended, 7202 + 10000, whether or not it is still held.
    EXPECT_EQ(live.spectrogramRowsAdded(), 17202);
    live.update().appendSpectrogramRows(std::vector<std::vector<float>>{{5.0f, 6.0f, 7.0f}});
    EXPECT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0][2], 7.0f);
}

TEST(LiveMeterData, ARowOfAnotherWidthStartsTheHistoryAfresh)
{
    // Room for three rows, so the single row left at the end is due to the change of width, not to
    // overflow.
    SpectrogramHistory history(3);
    history.append(std::vector<float>{1, 2});
    history.append(std::vector<float>{3, 4});
    history.append(std::vector<float>{5, 6, 7});
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.rowWidth(), 3u);
    EXPECT_EQ(history[0][0], 5.0f);
}
