/*
 * Checks how a ChannelWindowLayout is read from and written to JSON, both alone and as the value
 * type of a map keyed by QUuid. Texts pass through Json::parse and fromJson, and the result is
 * mostly compared as a whole record, so a field changed by mistake also fails. Absent keys give
 * the defaults, while a wrong type or an unknown enum text throws DecodeError. Encoding is checked
 * by dumping, parsing and decoding again.
 */
#include "engine/Identifiers.h"
#include "engine/settings/ChannelWindowLayout.h"
#include "engine/settings/StoredCoding.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tonvista;
using sonacore::DecodeError;
using sonacore::Json;

namespace {

ChannelWindowLayout decode(const char* text)
{
    return ChannelWindowLayout::fromJson(Json::parse(text));
}

} // namespace

TEST(ChannelWindowLayout, DecodeCases)
{
    const ChannelWindowLayout standard;
    EXPECT_EQ(decode("{}"), standard);
    EXPECT_EQ(decode(R"({"graphOrientation": null})"), standard);
    EXPECT_EQ(decode(R"({"unknownKey": [1, 2]})"), standard);

    // Starts as a copy of the defaults, so the comparison also proves that the keys missing from
    // the text kept their default values.
    ChannelWindowLayout noRTA = standard;
    noRTA.showsRTA = false;
    noRTA.graphOrder = GraphOrder::spectrogramFirst;
    EXPECT_EQ(decode(R"({"showsRTA": false, "graphOrder": "Spectrogram First"})"), noRTA);

    EXPECT_EQ(decode(R"({"splitFraction": 1.7})").splitFraction, 1.7); // not clamped
    EXPECT_EQ(decode(R"({"panelLayout": "RTA Only"})").panelLayout, PanelLayout::rtaOnly);
    EXPECT_EQ(
        decode(R"({"levelHistoryPosition": "Below Graphs"})").levelHistoryPosition, LevelHistoryPosition::belowGraphs);
}

TEST(ChannelWindowLayout, UnreadableRecords)
{
    // Enum texts must match in case as well ("stacked" fails), and numbers and booleans are not
    // converted into each other: true is no fraction and 0 is no flag. The last two are valid JSON
    // but not objects.
    for (const char* text : {
             R"({"graphOrientation": "Diagonal"})",
             R"({"graphOrientation": "stacked"})",
             R"({"splitFraction": "0.5"})",
             R"({"splitFraction": true})",
             R"({"showsRTA": 0})",
             R"({"panelLayout": null, "graphOrder": 1})",
             R"([])",
             R"("Both")",
         }) {
        EXPECT_THROW(decode(text), DecodeError) << text;
    }
}

TEST(ChannelWindowLayout, EncodesOnlySetArrangementFields)
{
    const Json standard = ChannelWindowLayout().toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : standard.items())
        keys.push_back(key);
    // A full layout has nine fields. The three arrangement fields (orientation, order, history
    // position) are unset by default and leave no key, so six remain.
    EXPECT_EQ(keys.size(), 6u);
    for (const char* key :
        {"showsSPLMeter", "showsRTA", "showsSpectrogram", "showsLevelHistory", "panelLayout", "splitFraction"})
        EXPECT_TRUE(standard.contains(key)) << key;
    EXPECT_EQ(ChannelWindowLayout::fromJson(Json::parse(standard.dump())), ChannelWindowLayout());

    // The values are given by position, so swapping two of the bools in the type would still
    // compile and change what this sets.
    ChannelWindowLayout full{false, true, false, true, GraphOrientation::sideBySide, GraphOrder::rtaFirst,
        LevelHistoryPosition::aboveGraphs, PanelLayout::spectrogramOnly, 0.3};
    const Json json = full.toJson();
    EXPECT_EQ(json["graphOrientation"], "Side by Side");
    EXPECT_EQ(json["panelLayout"], "Spectrogram Only");
    EXPECT_EQ(ChannelWindowLayout::fromJson(Json::parse(json.dump())), full);

    // JSON has no number for NaN, so encoding throws instead of writing something that could not
    // be read back.
    full.splitFraction = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(full.toJson(), sonacore::EncodeError);
}

TEST(ChannelWindowLayout, VisibleModuleCount)
{
    EXPECT_EQ(ChannelWindowLayout().visibleModuleCount(), 4);
    ChannelWindowLayout one;
    one.showsSPLMeter = one.showsRTA = one.showsSpectrogram = false;
    EXPECT_EQ(one.visibleModuleCount(), 1);
    one.showsLevelHistory = false;
    EXPECT_EQ(one.visibleModuleCount(), 0);
}

TEST(ChannelWindowLayout, MapKeyedByChannelIdentifier)
{
    using Map = std::map<QUuid, ChannelWindowLayout>;
    const QUuid extra = QUuid::createUuid();
    ChannelWindowLayout narrow;
    narrow.splitFraction = 0.25;
    const Map layouts{{UUID::main, ChannelWindowLayout()}, {extra, narrow}};

    const Json json = JsonCoder<Map>::encode(layouts);
    EXPECT_TRUE(json.contains("6A1D0000-0000-4000-8000-000000000001"));
    EXPECT_TRUE(json.contains(uuidText(extra)));
    EXPECT_EQ(JsonCoder<Map>::decode(Json::parse(json.dump())), layouts);

    // Lower-case identifier texts are read too.
    const Map lower = JsonCoder<Map>::decode(Json::parse(R"({"6a1d0000-0000-4000-8000-000000000001": {}})"));
    EXPECT_EQ(lower, (Map{{UUID::main, ChannelWindowLayout()}}));

    // One unreadable key or record makes the whole map unreadable.
    EXPECT_THROW(JsonCoder<Map>::decode(Json::parse(R"({"main": {}})")), DecodeError);
    // QUuid itself can parse the braced form, but a map key must be the bare text.
    EXPECT_THROW(JsonCoder<Map>::decode(Json::parse(R"({"{6A1D0000-0000-4000-8000-000000000001}": {}})")), DecodeError);
    // The first record is readable; the text "no" for a flag in the second is enough to lose both.
    EXPECT_THROW(
        JsonCoder<Map>::decode(Json::parse(
            R"({"6A1D0000-0000-4000-8000-000000000001": {}, "6A1D0000-0000-4000-8000-000000000002": {"showsRTA": "no"}})")),
        DecodeError);
    EXPECT_THROW(JsonCoder<Map>::decode(Json::parse("[]")), DecodeError);
}
