/*
 * Pins the defaults, the JSON form and two queries of ChannelDisplaySettings. Decoding starts from
 * the member defaults and replaces the keys it finds, except that an absent curve name means no
 * curve. That name is stored as text, and targetCurve() looks it up only when asked, so a name
 * without a matching curve is legal and gives a null pointer. metricDiffers() separates the fields
 * that decide the measured value from those that only change how it is shown.
 */
#include "engine/settings/ChannelDisplaySettings.h"
#include "sonacore/JsonCoding.h"

#include <gtest/gtest.h>

using namespace tonvista;
using sonacore::DecodeError;
using sonacore::Json;
using Sensitivity = sonacore::RingOutDetector::Sensitivity;

TEST(ChannelDisplaySettings, Defaults)
{
    const ChannelDisplaySettings d;
    EXPECT_FALSE(d.showsDBFS);
    EXPECT_EQ(d.viewMode, SpectrumViewMode::both);
    EXPECT_EQ(d.octaveFraction, sonacore::OctaveFraction::thirdOctave);
    EXPECT_TRUE(d.octaveNormalized);
    EXPECT_TRUE(d.showsPeakHold);
    EXPECT_EQ(d.peakHoldColor, (sonacore::RGBAColor{1.0, 0.6, 0.2, 1.0}));
    EXPECT_EQ(d.ringOutSensitivity, Sensitivity::normal);
    // A curve is chosen by default, so choosing none has to be a distinct state: an empty
    // optional, not a missing setting that falls back to this name.
    EXPECT_EQ(d.targetCurveName, std::optional<std::string>("X-Curve (SMPTE ST202 / ISO 2969)"));
    EXPECT_EQ(d.targetCurveReferenceDB, 85.0);
    EXPECT_EQ(d.targetCurveReferenceDBFS, -20.0);
    EXPECT_EQ(d.metricMode, MetricMode::spl);
    EXPECT_EQ(d.splWeighting, sonacore::Weighting::a);
    EXPECT_EQ(d.splTimeWeighting, sonacore::TimeWeighting::fast);
    EXPECT_EQ(d.peakWeighting, sonacore::Weighting::c);
}

TEST(ChannelDisplaySettings, DecodeCases)
{
    // {} is the defaults except that a missing curve name means no curve.
    ChannelDisplaySettings noCurve;
    noCurve.targetCurveName.reset();
    EXPECT_EQ(ChannelDisplaySettings::fromJson(Json::object()), noCurve);

    // Enumerations are matched by their exact stored text, while octaveFraction is a number, so 12
    // means twelfth octaves. The integer -18 is accepted for a floating-point level, and an
    // unknown key is ignored.
    const ChannelDisplaySettings some = ChannelDisplaySettings::fromJson(Json::parse(
        R"({"viewMode": "Line", "octaveFraction": 12, "ringOutSensitivity": "high", "targetCurveName": "Flat",
            "targetCurveReferenceDBFS": -18, "splTimeWeighting": "Slow", "peakWeighting": "Z", "unknown": 1})"));
    EXPECT_EQ(some.viewMode, SpectrumViewMode::line);
    EXPECT_EQ(some.octaveFraction, sonacore::OctaveFraction::twelfthOctave);
    EXPECT_EQ(some.ringOutSensitivity, Sensitivity::high);
    EXPECT_EQ(some.targetCurveName, std::optional<std::string>("Flat"));
    EXPECT_EQ(some.targetCurveReferenceDBFS, -18.0);
    EXPECT_EQ(some.splTimeWeighting, sonacore::TimeWeighting::slow);
    EXPECT_EQ(some.peakWeighting, sonacore::Weighting::z);
    EXPECT_TRUE(some.showsPeakHold); // untouched fields keep their defaults

    // An unknown value under a known key is refused, not replaced by the default. 5 is not an
    // offered fraction, "Normal" fails on its capital letter, and 1 does not pass for a boolean.
    for (const char* text : {
             R"({"viewMode": "Bars"})",
             R"({"octaveFraction": 5})",
             R"({"octaveFraction": 3.5})",
             R"({"octaveFraction": "1/3 Octave"})",
             R"({"ringOutSensitivity": "Normal"})",
             R"({"showsDBFS": 1})",
             R"({"targetCurveName": 3})",
             R"({"targetCurveReferenceDB": "85"})",
             R"({"peakHoldColor": {"red": 1}})",
             R"({"metricMode": "LEQ"})",
             R"({"splWeighting": "B"})",
             R"([])",
         })
        EXPECT_THROW(ChannelDisplaySettings::fromJson(Json::parse(text)), DecodeError) << text;
}

TEST(ChannelDisplaySettings, RoundTripAndTheChoiceOfNoCurve)
{
    ChannelDisplaySettings settings;
    settings.showsDBFS = true;
    settings.octaveFraction = sonacore::OctaveFraction::fortyEighthOctave;
    settings.metricMode = MetricMode::leq;
    settings.targetCurveReferenceDB = 79.5;
    EXPECT_EQ(ChannelDisplaySettings::fromJson(Json::parse(settings.toJson().dump())), settings);
    // One key for each field; a new stored field raises this count.
    EXPECT_EQ(settings.toJson().size(), 14u);
    EXPECT_EQ(settings.toJson()["octaveFraction"], 48);

    // With no curve the key is left out, giving 13 keys. The comparison below holds only because
    // the reader takes the missing key as no curve.
    settings.targetCurveName.reset();
    const Json json = settings.toJson();
    EXPECT_EQ(json.size(), 13u);
    EXPECT_FALSE(json.contains("targetCurveName"));
    EXPECT_EQ(ChannelDisplaySettings::fromJson(Json::parse(json.dump())), settings);
}

TEST(ChannelDisplaySettings, TargetCurveByWholeName)
{
    ChannelDisplaySettings settings;
    // ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(settings.targetCurve(), nullptr);
    EXPECT_EQ(settings.targetCurve()->name, "X-Curve (SMPTE ST202 / ISO 2969)");
    settings.targetCurveName = "Flat";
    ASSERT_NE(settings.targetCurve(), nullptr);
    EXPECT_EQ(settings.targetCurve()->level(1000.0), 0.0);
    // The whole name must match, including case and spaces: a prefix, another case, a trailing
    // space and an unknown name each find nothing.
    for (const char* name : {"X-Curve", "flat", "Flat ", "Pink"}) {
        settings.targetCurveName = name;
        EXPECT_EQ(settings.targetCurve(), nullptr) << name;
    }
    settings.targetCurveName.reset();
    EXPECT_EQ(settings.targetCurve(), nullptr);
}

TEST(ChannelDisplaySettings, MetricDiffersOnlyOnTheMeasuredQuantity)
{
    const ChannelDisplaySettings base;
    // Six display fields change together, so a false result shows that none of them counts as a
    // metric change.
    ChannelDisplaySettings display = base;
    display.octaveFraction = sonacore::OctaveFraction::oneOctave;
    display.viewMode = SpectrumViewMode::banded;
    display.showsDBFS = true;
    display.targetCurveName = "Flat";
    display.targetCurveReferenceDB = 70.0;
    display.ringOutSensitivity = Sensitivity::low;
    EXPECT_FALSE(display.metricDiffers(base));

    // Applies one change to a fresh copy of base and asks in both directions, so the answer must
    // not depend on which side was edited.
    const auto differs = [&](auto change) {
        ChannelDisplaySettings other = base;
        change(other);
        return other.metricDiffers(base) && base.metricDiffers(other);
    };
    // One field for each call shows that it counts by itself. peakWeighting counts even though
    // base is in the spl mode.
    EXPECT_TRUE(differs([](ChannelDisplaySettings& s) { s.peakWeighting = sonacore::Weighting::z; }));
    EXPECT_TRUE(differs([](ChannelDisplaySettings& s) { s.metricMode = MetricMode::peak; }));
    EXPECT_TRUE(differs([](ChannelDisplaySettings& s) { s.splWeighting = sonacore::Weighting::c; }));
    EXPECT_TRUE(differs([](ChannelDisplaySettings& s) { s.splTimeWeighting = sonacore::TimeWeighting::slow; }));
}
