/*
 * Pins the strict rules of the JSON helpers: a value of the wrong type, a missing required key or
 * a number out of range raises DecodeError instead of being converted. Enum raw values and both
 * date forms are checked in each direction. The last test is separate and covers the equality and
 * hash that let metrics be stored in an unordered set.
 */
#include "sonacore/DSP/TimeWeighting.h"
#include "sonacore/DSP/Weighting.h"
#include "sonacore/JsonCoding.h"
#include "sonacore/Metrics/LoudnessMetric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sonacore;

TEST(Enum, RawValuesRoundTripAndRejectOthers)
{
    for (auto w : allCases<Weighting>())
        EXPECT_EQ(fromRaw<Weighting>(rawValue(w)), w);
    EXPECT_EQ(rawValue(TimeWeighting::infinite), "Infinite");
    EXPECT_EQ(rawValue(LoudnessMetric::shortTermMax), "shortTermMax");
    EXPECT_FALSE(fromRaw<Weighting>("a")); // exact match only
    EXPECT_FALSE(fromRaw<TimeWeighting>(""));
}

TEST(JsonCoding, StrictScalars)
{
    const Json o = Json::parse(R"({"i": 4, "f": 4.0, "g": 4.7, "b": true, "s": "x", "n": null, "w": "C"})");
    // A number counts as an integer when its value is whole, so 4.0 reads as 4, while 4.7 is
    // refused rather than truncated.
    EXPECT_EQ(json::requireInt(o, "i"), 4);
    EXPECT_EQ(json::requireInt(o, "f"), 4);
    EXPECT_THROW(json::requireInt(o, "g"), DecodeError);
    EXPECT_THROW(json::requireDouble(o, "b"), DecodeError);
    EXPECT_THROW(json::requireBool(o, "i"), DecodeError);
    EXPECT_THROW(json::requireString(o, "missing"), DecodeError);
    EXPECT_THROW(json::requireString(o, "n"), DecodeError);
    // An explicit null reads as absent here, although the required form above refuses it.
    EXPECT_EQ(json::optionalBool(o, "n"), std::nullopt);
    EXPECT_EQ(json::requireEnum<Weighting>(o, "w"), Weighting::c);
    EXPECT_THROW(json::requireEnum<Weighting>(o, "s"), DecodeError);
    EXPECT_THROW(json::require(Json::array(), "x"), DecodeError);
    // 1e12 is whole but exceeds the 32-bit maximum of 2147483647.
    EXPECT_THROW(json::toInt32(Json(1e12), "big"), DecodeError);
}

TEST(JsonCoding, RefusesNonFiniteOnWrite)
{
    EXPECT_THROW(json::finite(std::nan(""), "x"), EncodeError);
    EXPECT_THROW(json::finite(std::numeric_limits<double>::infinity(), "x"), EncodeError);
    EXPECT_EQ(json::finite(1.5, "x").get<double>(), 1.5);
}

TEST(JsonCoding, DatesInBothForms)
{
    using namespace std::chrono;
    const system_clock::time_point t = sys_days{year{2026} / 12 / 14} + hours{14} + minutes{34} + seconds{49};
    EXPECT_EQ(json::encodeDate(t, DateCoding::iso8601).get<std::string>(), "2026-12-14T14:34:49Z");
    EXPECT_EQ(json::decodeDate(Json("2026-12-14T14:34:49Z"), DateCoding::iso8601, "d"), t);
    // The zone offset is subtracted, so 15:34:49 at +01:00 is the same instant as 14:34:49Z.
    EXPECT_EQ(json::decodeDate(Json("2026-12-14T15:34:49+01:00"), DateCoding::iso8601, "d"), t);
    EXPECT_EQ(json::decodeDate(Json("2026-12-14T14:34:49.250Z"), DateCoding::iso8601, "d"), t + milliseconds{250});

    // 2001-01-01T00:00:00Z is the reference date of the numeric form.
    const system_clock::time_point ref = sys_days{year{2001} / 1 / 1};
    EXPECT_DOUBLE_EQ(json::encodeDate(ref, DateCoding::referenceSeconds).get<double>(), 0.0);
    EXPECT_EQ(json::decodeDate(Json(86400.0), DateCoding::referenceSeconds, "d"), ref + hours{24});

    // Among these are month 13, a space where the T belongs, and a time that names no zone.
    for (const char* bad : {"", "2026-13-01T00:00:00Z", "2026-12-14 14:34:49Z", "2026-12-14T14:34:49", "x"})
        EXPECT_THROW(json::decodeDate(Json(bad), DateCoding::iso8601, "d"), DecodeError) << bad;
    EXPECT_THROW(json::decodeDate(Json(1e300), DateCoding::referenceSeconds, "d"), DecodeError);
    EXPECT_THROW(json::decodeDate(Json("0"), DateCoding::referenceSeconds, "d"), DecodeError);
}

#include "sonacore/Metrics/SPLMetric.h"

#include <unordered_set>

TEST(SPLMetric, EqualityAndHashTakeCaseAndValues)
{
    // The first two differ only in time weighting, and the peak shares its weighting with both, so
    // all five stay distinct only if the case and the time weighting count in equality.
    std::unordered_set<SPLMetric> set{SPLMetric::spl(Weighting::a, TimeWeighting::fast),
        SPLMetric::spl(Weighting::a, TimeWeighting::slow), SPLMetric::peak(Weighting::a), SPLMetric::leq("user"),
        SPLMetric::loudness(LoudnessMetric::momentary)};
    EXPECT_EQ(set.size(), 5u);
    // The key is built afresh, so equal metrics must also hash alike to be found.
    EXPECT_TRUE(set.count(SPLMetric::leq("user")));
    EXPECT_FALSE(set.count(SPLMetric::leq("other")));
    EXPECT_NE(SPLMetric::peak(Weighting::c), SPLMetric::peak(Weighting::a));
}
