/*
 * Checks the stored texts of the settings enums: each tested case is turned into its raw text and
 * JSON and back, and texts that match no case are refused. One template does the round trip for
 * any enum that allCases, rawValue and JsonCoder support, and the remaining tests pin a few
 * literal texts, the order of cases and the zoom windows in seconds. The literals matter because a
 * round trip alone would still pass after a text was renamed.
 */
#include "engine/settings/EngineEnums.h"
#include "engine/settings/StoredCoding.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace tonvista;
using sonacore::allCases;
using sonacore::fromRaw;
using sonacore::Json;
using sonacore::rawValue;

namespace {

// Every case survives its stored form, raw values are unique, and texts are matched exactly.
template <class E>
void expectStoredFormRoundTrips()
{
    std::set<std::string_view> seen;
    for (E value : allCases<E>()) {
        // insert reports false in second when the text is already in the set, which catches two
        // cases sharing one raw value.
        EXPECT_TRUE(seen.insert(rawValue(value)).second) << rawValue(value);
        EXPECT_EQ(fromRaw<E>(rawValue(value)), value);
        const Json json = JsonCoder<E>::encode(value);
        EXPECT_EQ(json, Json(std::string(rawValue(value))));
        EXPECT_EQ(JsonCoder<E>::decode(Json::parse(json.dump())), value);
    }
}

} // namespace

TEST(EngineEnums, StoredFormsRoundTrip)
{
    expectStoredFormRoundTrips<SpectrumViewMode>();
    expectStoredFormRoundTrips<MetricMode>();
    expectStoredFormRoundTrips<PanelLayout>();
    expectStoredFormRoundTrips<LevelHistoryZoom>();
    expectStoredFormRoundTrips<ModulePlacement>();
    expectStoredFormRoundTrips<GraphOrientation>();
    expectStoredFormRoundTrips<GraphOrder>();
    expectStoredFormRoundTrips<LevelHistoryPosition>();
}

TEST(EngineEnums, DeclaredOrderAndTexts)
{
    EXPECT_EQ(allCases<PanelLayout>().front(), PanelLayout::both);
    EXPECT_EQ(rawValue(PanelLayout::rtaOnly), "RTA Only");
    EXPECT_EQ(rawValue(GraphOrientation::sideBySide), "Side by Side");
    EXPECT_EQ(rawValue(LevelHistoryZoom::last15Min), "Last 15 min");
    EXPECT_EQ(allCases<ModulePlacement>().size(), 3u);
    EXPECT_EQ(allCases<LevelHistoryZoom>().back(), LevelHistoryZoom::last15Min);
}

TEST(EngineEnums, UnknownTextsDoNotDecode)
{
    EXPECT_FALSE(fromRaw<ModulePlacement>("Floating"));
    EXPECT_FALSE(fromRaw<ModulePlacement>("main window")); // exact, case-sensitive
    // The trailing blank is enough to refuse the text; nothing is trimmed.
    EXPECT_FALSE(fromRaw<SpectrumViewMode>("Both "));
    EXPECT_THROW(JsonCoder<ModulePlacement>::decode(Json("Floating")), sonacore::DecodeError);
    EXPECT_THROW(JsonCoder<MetricMode>::decode(Json(1)), sonacore::DecodeError);
    // A default-constructed Json is null, which an enum on its own does not accept.
    EXPECT_THROW(JsonCoder<GraphOrder>::decode(Json()), sonacore::DecodeError);
}

TEST(EngineEnums, LevelHistoryZoomWindows)
{
    // The session zoom has no fixed length, so callers must handle the empty optional.
    EXPECT_EQ(windowSeconds(LevelHistoryZoom::session), std::nullopt);
    EXPECT_EQ(windowSeconds(LevelHistoryZoom::last1Min), 60.0);
    EXPECT_EQ(windowSeconds(LevelHistoryZoom::last5Min), 300.0);
    EXPECT_EQ(windowSeconds(LevelHistoryZoom::last15Min), 900.0);
}
