/*
 * Checks how the pair of spectrogram level ranges, SPL and dBFS, is read from JSON, written back,
 * and derived from a single older floor and ceiling. Throughout, a range that is absent takes its
 * standard value, but JSON that is present and malformed throws. Migration never throws in these
 * cases: unusable input gives both standard ranges.
 */
#include "engine/settings/SpectrogramRanges.h"
#include "sonacore/JsonCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tonvista;
using sonacore::Json;

namespace {
constexpr SpectrogramRange standardSPL{30.0, 110.0};
constexpr SpectrogramRange standardDBFS{-100.0, -20.0};
} // namespace

TEST(SpectrogramRanges, DecodeCases)
{
    EXPECT_EQ(SpectrogramRanges::fromJson(Json::object()), (SpectrogramRanges{standardSPL, standardDBFS}));
    // Each range defaults on its own: giving only "spl" leaves dBFS at its standard, and the other
    // way round below.
    EXPECT_EQ(SpectrogramRanges::fromJson(Json::parse(R"({"spl": {"floorDB": 20, "ceilingDB": 100}})")),
        (SpectrogramRanges{{20.0, 100.0}, standardDBFS}));
    EXPECT_EQ(SpectrogramRanges::fromJson(Json::parse(R"({"dbfs": {"floorDB": -90, "ceilingDB": -6}})")),
        (SpectrogramRanges{standardSPL, {-90.0, -6.0}}));
    // A range that is present must be complete: half a range throws rather than borrowing the
    // missing end from the standard one.
    for (const char* text : {R"({"spl": {"floorDB": 20}})", R"({"dbfs": {"ceilingDB": -6}})",
             R"({"spl": {"floorDB": "20", "ceilingDB": 100}})", R"({"spl": []})", "[]"})
        EXPECT_THROW(SpectrogramRanges::fromJson(Json::parse(text)), sonacore::DecodeError) << text;
    EXPECT_THROW(SpectrogramRange::fromJson(Json::parse(R"({"floorDB": 1})")), sonacore::DecodeError);
}

TEST(SpectrogramRanges, RoundTripWritesBothRanges)
{
    const SpectrogramRanges ranges{{40.0, 95.5}, {-80.25, -12.0}};
    const Json json = ranges.toJson();
    EXPECT_TRUE(json.contains("spl"));
    EXPECT_TRUE(json.contains("dbfs"));
    EXPECT_EQ(SpectrogramRanges::fromJson(Json::parse(json.dump())), ranges);
    // Fixes the exact stored text of the defaults, with keys in alphabetical order and whole
    // numbers keeping their ".0".
    EXPECT_EQ(SpectrogramRanges().toJson().dump(),
        R"({"dbfs":{"ceilingDB":-20.0,"floorDB":-100.0},"spl":{"ceilingDB":110.0,"floorDB":30.0}})");
}

TEST(SpectrogramRanges, LegacyMigration)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case {
        std::optional<double> floor, ceiling;
        SpectrogramRanges expected;
    };
    // The ceiling picks the range: above 20 it is SPL, so 40 to 100 replaces that one, otherwise
    // dBFS. The other range stays standard. A missing or non-finite end, or a gap such as 52 - 50
    // = 2 dB, discards both values.
    const Case cases[] = {
        {40.0, 100.0, {{40.0, 100.0}, standardDBFS}},
        {-90.0, -30.0, {standardSPL, {-90.0, -30.0}}},
        {-90.0, -10.0, {standardSPL, {-90.0, -10.0}}},
        {10.0, 20.0, {standardSPL, {10.0, 20.0}}}, // a ceiling of exactly 20 is a dBFS range
        {17.0, 20.0, {standardSPL, {17.0, 20.0}}}, // exactly 3 dB apart is enough
        {50.0, 52.0, {standardSPL, standardDBFS}}, // less than 3 dB apart
        {-20.0, -18.0, {standardSPL, standardDBFS}},
        {40.0, std::nullopt, {standardSPL, standardDBFS}},
        {std::nullopt, 100.0, {standardSPL, standardDBFS}},
        {-inf, 100.0, {standardSPL, standardDBFS}},
        {nan, 100.0, {standardSPL, standardDBFS}},
        {40.0, inf, {standardSPL, standardDBFS}},
    };
    for (const Case& c : cases) {
        // NaN occurs only among the inputs, never in the expected ranges, so plain equality works
        // here.
        EXPECT_EQ(SpectrogramRanges::migratedFromLegacy(c.floor, c.ceiling), c.expected)
            << c.floor.value_or(-1) << " " << c.ceiling.value_or(-1);
    }
}
