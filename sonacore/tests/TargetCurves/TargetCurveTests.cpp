#include "sonacore/JsonCoding.h"
#include "sonacore/TargetCurves/BuiltInCurves.h"
#include "sonacore/TargetCurves/TargetCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sonacore;

namespace {

std::vector<double> frequencies(const TargetCurve& curve)
{
    std::vector<double> out;
    for (const TargetCurvePoint& p : curve.points)
        out.push_back(p.frequencyHz());
    return out;
}

std::vector<double> levels(const TargetCurve& curve)
{
    std::vector<double> out;
    for (const TargetCurvePoint& p : curve.points)
        out.push_back(p.levelDB());
    return out;
}

} // namespace

TEST(BuiltInCurves, NamesOrderAndLevels)
{
    const auto& all = BuiltInCurves::all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, "Flat");
    EXPECT_EQ(all[1].id(), "X-Curve (SMPTE ST202 / ISO 2969)");
    EXPECT_EQ(&BuiltInCurves::xCurve(), &BuiltInCurves::xCurve()); // built once

    // X-curve: flat to 2 kHz, then linear in hertz between the -3 dB/octave points.
    const std::pair<double, double> xCurve[] = {
        {10, 0}, {1000, 0}, {2000, 0}, {3000, -1.5}, {4000, -3}, {6000, -4.5}, {12000, -7.5}, {16000, -9}, {25000, -9}};
    for (const auto& [f, expected] : xCurve)
        EXPECT_DOUBLE_EQ(*BuiltInCurves::xCurve().level(f), expected) << f << " Hz";

    for (double f : {0.0, 1.0, 20.0, 1000.0, 19999.0, 20000.0, 96000.0, -5.0})
        EXPECT_EQ(*BuiltInCurves::flat().level(f), 0.0) << f << " Hz";
}

TEST(TargetCurve, DegenerateCurves)
{
    EXPECT_EQ(TargetCurve("none", {}).level(1000), std::nullopt);

    const TargetCurve one("one", {{500, -4}});
    for (double f : {0.0, 500.0, 20000.0, std::nan("")})
        EXPECT_EQ(*one.level(f), -4) << f;

    // A NaN frequency gives NaN through the interpolation (two or more distinct points).
    EXPECT_TRUE(std::isnan(*BuiltInCurves::flat().level(std::nan(""))));
    EXPECT_TRUE(std::isnan(*BuiltInCurves::xCurve().level(std::nan(""))));
}

TEST(TargetCurve, OrderOfPointsFromInitialiserAndFromStoredForm)
{
    const TargetCurve sorted("s", {{1000, -2}, {100, 4}, {500, 1}, {100, 6}});
    EXPECT_EQ(frequencies(sorted), (std::vector<double>{100, 100, 500, 1000}));
    EXPECT_EQ(levels(sorted), (std::vector<double>{4, 6, 1, -2})); // stable among equal frequencies

    // Decoding keeps the stored order and interpolates over it as stored: the last
    // stored point (500 Hz) bounds the curve, so 700 Hz already reads its level.
    const TargetCurve decoded = TargetCurve::fromJson(Json::parse(R"({"name": "d", "points": [
        {"frequencyHz": 100, "levelDB": 0}, {"frequencyHz": 1000, "levelDB": -10},
        {"frequencyHz": 500, "levelDB": -20}]})"));
    EXPECT_EQ(frequencies(decoded), (std::vector<double>{100, 1000, 500}));
    EXPECT_DOUBLE_EQ(*decoded.level(300), 0 + (300 - 100) / 900.0 * -10);
    EXPECT_EQ(*decoded.level(99), 0);
    EXPECT_EQ(*decoded.level(700), -20); // at or above the last stored point's 500 Hz
}

TEST(TargetCurve, PointsSharingAFrequency)
{
    const TargetCurve step("step", {{100, 0}, {1000, -6}, {1000, 6}, {10000, 0}});
    EXPECT_EQ(*step.level(1000), 6);                             // the last of them
    EXPECT_DOUBLE_EQ(*step.level(5500), 6 + 4500 / 9000.0 * -6); // interpolation starts from it
    EXPECT_DOUBLE_EQ(*step.level(550), -3);                      // below, towards the first of them
}

TEST(TargetCurve, StoredForm)
{
    const TargetCurve& x = BuiltInCurves::xCurve();
    const Json encoded = Json::parse(x.toJson().dump());
    EXPECT_FALSE(encoded.contains("id"));
    EXPECT_EQ(encoded.at("points").size(), 7u);
    EXPECT_EQ(encoded.at("points")[3].at("levelDB"), -3.0);
    const TargetCurve back = TargetCurve::fromJson(encoded);
    EXPECT_EQ(back.name, x.name);
    EXPECT_EQ(frequencies(back), frequencies(x));
    EXPECT_EQ(levels(back), levels(x));

    const char* bad[] = {
        R"({"points": []})",
        R"({"name": "x"})",
        R"({"name": "x", "points": {}})",
        R"({"name": "x", "points": [{"frequencyHz": 20}]})",
        R"({"name": "x", "points": [{"levelDB": 0}]})",
        R"({"name": "x", "points": [{"frequencyHz": "20", "levelDB": 0}]})",
        R"({"name": null, "points": []})",
    };
    for (const char* text : bad)
        EXPECT_THROW(TargetCurve::fromJson(Json::parse(text)), DecodeError) << text;

    EXPECT_THROW(TargetCurve("x", {{std::numeric_limits<double>::infinity(), 0}}).toJson(), EncodeError);
}
