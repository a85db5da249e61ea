// Module placements: the six Quick Layouts presets, the guard that keeps a module in the main
// window, and what is stored.

#include "EngineFixture.h"

#include <QSettings>

using namespace tonvista;
using namespace tonvista::test;

namespace {

constexpr auto M = ModulePlacement::mainWindow;
constexpr auto O = ModulePlacement::separateWindow;
constexpr auto H = ModulePlacement::hidden;

const char* const placementKeys[] = {"Tonvista.splMeterPlacement", "Tonvista.rtaPlacement",
    "Tonvista.spectrogramPlacement", "Tonvista.levelHistoryPlacement"};

ModulePlacements current(const MeterEngine& e)
{
    return {e.settings().splMeterPlacement(), e.settings().rtaPlacement(), e.settings().spectrogramPlacement(),
        e.settings().levelHistoryPlacement()};
}

// The stored JSON text of a placement, e.g. "\"Main Window\"".
QByteArray storedText(ModulePlacement p)
{
    return QByteArray("\"") + QByteArray::fromStdString(std::string(sonacore::rawValue(p))) + "\"";
}

class PlacementsTest : public EngineFixture { };

TEST_F(PlacementsTest, EveryPresetSetsItsRowAndStoresAllFour)
{
    struct Row {
        const char* menuText;
        ModulePlacements placements;
        bool graphArea;
    };
    // The menu's rows, in its order.
    const Row rows[] = {
        {"All in Main Window", {M, M, M, M}, true},
        {"SPL Meter Only", {M, H, H, H}, false},
        {"Level History Only", {H, H, H, M}, false},
        {"SPL Meter in Its Own Window", {O, M, M, M}, true},
        {"RTA in Its Own Window", {M, O, M, M}, true},
        {"Spectrogram in Its Own Window", {M, M, O, M}, true},
    };
    const auto& presets = sonacore::allCases<LayoutPreset>();
    ASSERT_EQ(presets.size(), std::size(rows));
    for (std::size_t i = 0; i < presets.size(); ++i) {
        SCOPED_TRACE(rows[i].menuText);
        EXPECT_EQ(sonacore::rawValue(presets[i]), rows[i].menuText);
        EXPECT_EQ(sonacore::fromRaw<LayoutPreset>(rows[i].menuText), presets[i]);

        // From a different layout each time, so that every row's values really are written.
        MeterEngine& e = makeEngine();
        e.settings().splMeterPlacement.set(O);
        e.settings().rtaPlacement.set(H);
        e.settings().levelHistoryPlacement.set(O);
        e.applyLayoutPreset(presets[i]);
        EXPECT_EQ(current(e), rows[i].placements);
        EXPECT_EQ(e.mainWindowShowsGraphArea(), rows[i].graphArea);

        auto s = EngineFixture::stored();
        const ModulePlacement expected[] = {rows[i].placements.splMeter, rows[i].placements.rta,
            rows[i].placements.spectrogram, rows[i].placements.levelHistory};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(s->value(placementKeys[k]).toByteArray(), storedText(expected[k])) << placementKeys[k];
    }
}

TEST_F(PlacementsTest, ThePresetMatchingTheCurrentLayoutStillWritesEveryKey)
{
    MeterEngine& e = makeEngine();
    int announcements = 0;
    QObject::connect(&e.settings(), &EngineSettings::changed, [&announcements] { ++announcements; });
    for (const char* key : placementKeys)
        ASSERT_FALSE(EngineFixture::stored()->contains(key)); // a first launch writes none

    e.applyLayoutPreset(LayoutPreset::allInMainWindow);
    EXPECT_EQ(current(e), (ModulePlacements{M, M, M, M}));
    EXPECT_EQ(announcements, 4); // every assignment is announced, changed or not
    auto s = EngineFixture::stored();
    for (const char* key : placementKeys)
        EXPECT_EQ(s->value(key).toByteArray(), "\"Main Window\"") << key;
}

TEST_F(PlacementsTest, TheMainWindowIsNeverLeftEmpty)
{
    MeterEngine& e = makeEngine();
    e.applyLayoutPreset(LayoutPreset::levelHistoryOnly);

    // Hiding the only module left in the main window puts it straight back.
    e.settings().levelHistoryPlacement.set(H);
    EXPECT_EQ(current(e), (ModulePlacements{H, H, H, M}));
    EXPECT_EQ(EngineFixture::stored()->value("Tonvista.levelHistoryPlacement").toByteArray(), "\"Main Window\"");
    // Moving it to its own window too.
    e.settings().levelHistoryPlacement.set(O);
    EXPECT_EQ(e.settings().levelHistoryPlacement(), M);

    // With another module in the main window the move stands and is stored.
    e.settings().rtaPlacement.set(M);
    e.settings().levelHistoryPlacement.set(O);
    EXPECT_EQ(current(e), (ModulePlacements{H, M, H, O}));
    auto s = EngineFixture::stored();
    EXPECT_EQ(s->value("Tonvista.levelHistoryPlacement").toByteArray(), "\"Separate Window\"");
    EXPECT_EQ(s->value("Tonvista.rtaPlacement").toByteArray(), "\"Main Window\"");
}

TEST_F(PlacementsTest, GraphAreaFollowsTheRTAOrTheSpectrogram)
{
    MeterEngine& e = makeEngine();
    e.applyLayoutPreset(LayoutPreset::splMeterOnly);
    EXPECT_FALSE(e.mainWindowShowsGraphArea());
    e.settings().spectrogramPlacement.set(M); // RTA still hidden
    EXPECT_TRUE(e.mainWindowShowsGraphArea());
    e.settings().spectrogramPlacement.set(O);
    e.settings().rtaPlacement.set(M);
    EXPECT_TRUE(e.mainWindowShowsGraphArea());
}

} // namespace
