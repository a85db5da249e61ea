/*
 * Checks the five default loudness colours and the JSON form of the set. Decoding starts from the
 * defaults and replaces the colours that are present, so an empty object gives the defaults, while
 * a malformed entry throws.
 */
#include "engine/settings/LoudnessColors.h"
#include "sonacore/JsonCoding.h"

#include <gtest/gtest.h>

using namespace tonvista;
using sonacore::Json;
using sonacore::RGBAColor;

TEST(LoudnessColors, DefaultColours)
{
    const LoudnessColors colors = LoudnessColors::defaultColors();
    EXPECT_EQ(colors.aboveTarget, (RGBAColor{0.9, 0.2, 0.2, 1.0}));
    EXPECT_EQ(colors.onTarget, (RGBAColor{0.2, 0.8, 0.3, 1.0}));
    EXPECT_EQ(colors.belowTarget, (RGBAColor{0.95, 0.8, 0.15, 1.0}));
    EXPECT_EQ(colors.truePeakOver, (RGBAColor{0.9, 0.2, 0.2, 1.0}));
    EXPECT_EQ(colors.truePeakWithin, (RGBAColor{0.2, 0.8, 0.3, 1.0}));
}

TEST(LoudnessColors, DecodeCases)
{
    EXPECT_EQ(LoudnessColors::fromJson(Json::object()), LoudnessColors::defaultColors());

    LoudnessColors blueOnTarget = LoudnessColors::defaultColors();
    blueOnTarget.onTarget = {0.0, 0.0, 1.0, 1.0};
    EXPECT_EQ(LoudnessColors::fromJson(Json::parse(R"({"onTarget": {"red": 0, "green": 0, "blue": 1, "alpha": 1}})")),
        blueOnTarget);

    // Only an absent colour falls back. The cases here lack alpha, give a string for a colour, a
    // boolean for a component, and an array at the top level.
    for (const char* text : {R"({"onTarget": {"red": 0, "green": 0, "blue": 1}})", R"({"truePeakOver": "red"})",
             R"({"belowTarget": {"red": true, "green": 0, "blue": 1, "alpha": 1}})", "[]"})
        EXPECT_THROW(LoudnessColors::fromJson(Json::parse(text)), sonacore::DecodeError) << text;
}

TEST(LoudnessColors, RoundTripWritesEveryKey)
{
    // The five colours differ from each other and from their defaults, so a key dropped on the way
    // shows in the comparison.
    const LoudnessColors colors{
        {0.1, 0.2, 0.3, 0.4}, {0.5, 0.6, 0.7, 0.8}, {0.9, 1.0, 0.0, 1.0}, {0.25, 0.5, 0.75, 1.0}, {1.0, 1.0, 1.0, 0.5}};
    const Json json = colors.toJson();
    EXPECT_EQ(json.size(), 5u);
    EXPECT_EQ(LoudnessColors::fromJson(Json::parse(json.dump())), colors);
}
