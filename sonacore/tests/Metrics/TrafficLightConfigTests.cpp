/*
 * Checks how a level in dB is graded into a colour and how the grading configuration is stored as
 * JSON. Grading takes the first band whose threshold the level reaches, and falls back to
 * `belowAllColor`, so band order decides the result. The constructor sorts bands by descending
 * threshold, while `fromJson` keeps the order it reads, and the tests cover both paths. Colours
 * are compared exactly throughout, with no tolerance.
 */
#include "sonacore/JsonCoding.h"
#include "sonacore/Metrics/TrafficLightConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sonacore;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
const RGBAColor red = RGBAColor::redColor();
const RGBAColor yellow = RGBAColor::yellowColor();
const RGBAColor green = RGBAColor::greenColor();

} // namespace

TEST(RGBAColor, StaticColoursAndExactEquality)
{
    EXPECT_EQ(green, (RGBAColor{0.2, 0.8, 0.3, 1.0}));
    EXPECT_EQ(yellow, (RGBAColor{0.95, 0.8, 0.15, 1.0}));
    EXPECT_EQ(red, (RGBAColor{0.9, 0.2, 0.2, 1.0}));
    // No clamping: out-of-range components are kept and compared as given.
    const RGBAColor odd{-1.5, 2.0, 0.5, 7.0};
    EXPECT_EQ(RGBAColor::fromJson(odd.toJson()), odd);
    // Near 7.0 adjacent doubles are about 1e-15 apart, so adding 1e-12 gives a distinct value that
    // a tolerant comparison would miss.
    EXPECT_NE(odd, (RGBAColor{-1.5, 2.0, 0.5, 7.0 + 1e-12}));
}

TEST(TrafficLightConfig, GradesLevelsOfTheBuiltInConfigurations)
{
    struct Case {
        const TrafficLightConfig* config;
        double levelDB;
        RGBAColor expected;
    };
    const TrafficLightConfig& spl = TrafficLightConfig::defaultConfig();
    const TrafficLightConfig& dbfs = TrafficLightConfig::defaultDBFS();
    // Thresholds are inclusive: 85.0 is yellow but 84.99 is green. NaN compares false with every
    // threshold, so it ends at the fallback colour.
    const Case cases[] = {
        {&spl, 100.0, red},
        {&spl, 130.0, red},
        {&spl, 99.99, yellow},
        {&spl, 85.0, yellow},
        {&spl, 84.99, green},
        {&spl, -infinity, green},
        {&spl, std::nan(""), green},
        {&dbfs, -3.0, red},
        {&dbfs, 0.0, red},
        {&dbfs, -12.0, yellow},
        {&dbfs, -12.01, green},
        {&dbfs, infinity, red},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.config->color(c.levelDB), c.expected) << c.config->name << " at " << c.levelDB;

    EXPECT_EQ(spl.name, "Default");
    EXPECT_EQ(dbfs.name, "Default dBFS");
    EXPECT_EQ(spl.belowAllColor, green);
    // Compares addresses, not values: a second call must return the same object.
    EXPECT_EQ(&TrafficLightConfig::defaultConfig(), &spl); // built once
}

TEST(TrafficLightConfig, InitialiserSortsDescendingAndStably)
{
    const RGBAColor blue{0, 0, 1, 1};
    const TrafficLightConfig ascending("A", {{85, yellow}, {100, red}}, green);
    EXPECT_EQ(ascending.bands, (std::vector<TrafficLightBand>{{100, red}, {85, yellow}}));

    // Equal thresholds keep the given order; the first one given wins.
    const TrafficLightConfig ties("T", {{90, blue}, {60, yellow}, {90, red}}, green);
    // Blue was given before red at 90, so the sort has to be stable; at 95 both bands match and
    // blue wins by position.
    EXPECT_EQ(ties.bands, (std::vector<TrafficLightBand>{{90, blue}, {90, red}, {60, yellow}}));
    EXPECT_EQ(ties.color(95), blue);
    EXPECT_EQ(ties.color(90), blue);

    // A NaN threshold never matches and does not disturb the order of the others.
    const TrafficLightConfig withNaN("N", {{std::nan(""), blue}, {80, yellow}, {100, red}}, green);
    // NaN is given first yet must end up behind 100 and 80. A plain greater-than comparison is not
    // a valid sort ordering once NaN is present, so it needs separate handling.
    EXPECT_EQ(withNaN.bands[0], (TrafficLightBand{100, red}));
    EXPECT_EQ(withNaN.bands[1], (TrafficLightBand{80, yellow}));
    EXPECT_EQ(withNaN.color(50), green);

    const TrafficLightConfig empty("E", {}, blue);
    for (double level : {-infinity, -50.0, 0.0, 200.0, infinity})
        EXPECT_EQ(empty.color(level), blue);

    // Negative infinity reaches only a band whose threshold is negative infinity.
    const TrafficLightConfig floor("F", {{-infinity, yellow}}, green);
    EXPECT_EQ(floor.color(-infinity), yellow);
}

TEST(TrafficLightConfig, StoredFormRoundTripsAndKeepsDecodedOrder)
{
    const TrafficLightConfig& spl = TrafficLightConfig::defaultConfig();
    const Json encoded = spl.toJson();
    EXPECT_EQ(encoded.at("name"), "Default");
    EXPECT_EQ(encoded.at("bands").size(), 2u);
    EXPECT_EQ(encoded.at("bands")[0].at("thresholdDB"), 100.0);
    EXPECT_EQ(encoded.at("belowAllColor").at("green"), 0.8);
    // Goes through text, so values such as 0.15 must survive printing and parsing bit for bit to
    // compare equal.
    EXPECT_EQ(TrafficLightConfig::fromJson(Json::parse(encoded.dump())), spl);

    // Decoding stores the bands as given, and grading follows that order.
    const Json ascending = Json::parse(R"({"name": "Up", "belowAllColor": {"red": 0, "green": 1, "blue": 0, "alpha": 1},
        "bands": [{"thresholdDB": 85, "color": {"red": 1, "green": 1, "blue": 0, "alpha": 1}},
                  {"thresholdDB": 100, "color": {"red": 1, "green": 0, "blue": 0, "alpha": 1}}]})");
    const TrafficLightConfig up = TrafficLightConfig::fromJson(ascending);
    EXPECT_EQ(up.bands[0].thresholdDB, 85);
    // 105 reaches both thresholds, but the 85 band is stored first and so decides the colour.
    EXPECT_EQ(up.color(105), (RGBAColor{1, 1, 0, 1}));
    // The constructor sorts the same bands to 100, 85, and equality takes band order into account.
    EXPECT_NE(up, TrafficLightConfig("Up", up.bands, up.belowAllColor));
}

TEST(TrafficLightConfig, DecodingIsStrictAndEncodingRefusesNonFiniteNumbers)
{
    const char* bad[] = {
        R"({"red": 1, "green": 1, "blue": 1})",               // colour without alpha
        R"({"red": 1, "green": 1, "blue": 1, "alpha": "1"})", // wrong type
        R"({"red": 1, "green": 1, "blue": 1, "alpha": true})",
    };
    for (const char* text : bad)
        EXPECT_THROW(RGBAColor::fromJson(Json::parse(text)), DecodeError) << text;
    EXPECT_THROW(RGBAColor::fromJson(Json::array()), DecodeError);

    const std::string colour = R"({"red": 1, "green": 1, "blue": 1, "alpha": 1})";
    // Each entry has a single defect, a missing key or a wrong type, so no other error can account
    // for the throw.
    const std::string badConfigs[] = {
        R"({"bands": [], "belowAllColor": )" + colour + "}",
        R"({"name": "x", "belowAllColor": )" + colour + "}",
        R"({"name": "x", "bands": []})",
        R"({"name": 3, "bands": [], "belowAllColor": )" + colour + "}",
        R"({"name": "x", "bands": {}, "belowAllColor": )" + colour + "}",
        R"({"name": "x", "bands": [{"color": )" + colour + R"(}], "belowAllColor": )" + colour + "}",
        R"({"name": "x", "bands": [{"thresholdDB": 1}], "belowAllColor": )" + colour + "}",
        R"({"name": "x", "bands": [7], "belowAllColor": )" + colour + "}",
    };
    for (const std::string& text : badConfigs)
        EXPECT_THROW(TrafficLightConfig::fromJson(Json::parse(text)), DecodeError) << text;

    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_THROW((RGBAColor{std::nan(""), 0, 0, 1}.toJson()), EncodeError);
    // Negative infinity is usable as a threshold for grading, but JSON has no number for it, so
    // encoding throws.
    EXPECT_THROW(TrafficLightConfig("x", {{-infinity, red}}, green).toJson(), EncodeError);
}
