/*
 * Pins down the colour stops and presets of the spectrogram: the built-in ramp, what the decoders
 * accept, default or reject, and that encoding followed by decoding gives equal values. Presets
 * decode their stops through the same rules, and a stored list decodes its presets likewise, so
 * one bad element at the bottom makes the whole decode throw. The default ramp also serves as
 * sample data for the round trips.
 */
#include "engine/settings/SpectrogramColorPreset.h"
#include "engine/settings/SpectrogramColorStop.h"
#include "engine/settings/SpectrogramColors.h"
#include "engine/settings/StoredCoding.h"

#include <gtest/gtest.h>

#include <set>

using namespace tonvista;
using sonacore::DecodeError;
using sonacore::Json;
using sonacore::RGBAColor;

TEST(SpectrogramColors, DefaultRamp)
{
    const auto& stops = defaultColorStops();
    // Must stop the test on failure: the loop indexes the nine expected positions by the size of
    // this list, so a longer one would read past the array.
    ASSERT_EQ(stops.size(), 9u);
    const double positions[] = {0.0, 0.378, 0.535, 0.655, 0.756, 0.845, 0.926, 0.963, 1.0};
    std::set<QUuid> ids;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        EXPECT_EQ(stops[i].position, positions[i]);
        EXPECT_EQ(stops[i].color.alpha, 1.0);
        EXPECT_FALSE(stops[i].id.isNull());
        ids.insert(stops[i].id);
    }
    // The set drops duplicates, so nine entries here mean that no two stops share an id.
    EXPECT_EQ(ids.size(), 9u);
    EXPECT_EQ(stops.front().color, (RGBAColor{5 / 255.0, 5 / 255.0, 12 / 255.0, 1.0}));
    // Exact comparison on purpose: 5 / 255 must come out as this very double, not merely close to
    // it.
    EXPECT_EQ(stops.front().color.red, 0.0196078431372549);
    EXPECT_EQ(stops[3].color, (RGBAColor{15 / 255.0, 114 / 255.0, 209 / 255.0, 1.0}));
    EXPECT_EQ(stops.back().color, (RGBAColor{1.0, 1.0, 1.0, 1.0}));
    // Built once per run: every use is the same list, ids included.
    EXPECT_EQ(&defaultColorStops(), &stops);
}

TEST(SpectrogramColors, StopDecodeCases)
{
    // Also covers integers read as doubles (red 1 becomes 1.0) and an unknown key, "extra", which
    // does not fail the decode.
    const SpectrogramColorStop stop = SpectrogramColorStop::fromJson(Json::parse(
        R"({"id": "0f8e6a2c-1b3d-4e5f-a6b7-c8d9e0f1a2b3", "position": 1.5, "color": {"red": 1, "green": 0.5, "blue": 0, "alpha": 0.25}, "extra": 1})"));
    EXPECT_EQ(stop.id, QUuid::fromString(QStringLiteral("0F8E6A2C-1B3D-4E5F-A6B7-C8D9E0F1A2B3")));
    EXPECT_EQ(stop.position, 1.5); // outside 0...1: kept
    EXPECT_EQ(stop.color, (RGBAColor{1.0, 0.5, 0.0, 0.25}));

    // Without "id" (or with null) a stop gets a fresh one.
    const Json noID = Json::parse(R"({"position": 0.5, "color": {"red": 0, "green": 0, "blue": 0, "alpha": 1}})");
    const SpectrogramColorStop a = SpectrogramColorStop::fromJson(noID);
    Json nullID = noID;
    nullID["id"] = nullptr;
    const SpectrogramColorStop b = SpectrogramColorStop::fromJson(nullID);
    EXPECT_FALSE(a.id.isNull());
    EXPECT_FALSE(b.id.isNull());
    // Two decodes of stops without an id must not end up with the same one.
    EXPECT_NE(a.id, b.id);

    // In order: position missing, null and a string; colour missing; alpha missing; id malformed;
    // id a number. Only an absent or null id is replaced, a wrong one throws.
    for (const char* text : {
             R"({"color": {"red": 0, "green": 0, "blue": 0, "alpha": 1}})",
             R"({"position": null, "color": {"red": 0, "green": 0, "blue": 0, "alpha": 1}})",
             R"({"position": "0.5", "color": {"red": 0, "green": 0, "blue": 0, "alpha": 1}})",
             R"({"position": 0.5})",
             R"({"position": 0.5, "color": {"red": 0, "green": 0, "blue": 0}})",
             R"({"id": "not-an-id", "position": 0.5, "color": {"red": 0, "green": 0, "blue": 0, "alpha": 1}})",
             R"({"id": 7, "position": 0.5, "color": {"red": 0, "green": 0, "blue": 0, "alpha": 1}})",
         })
        EXPECT_THROW(SpectrogramColorStop::fromJson(Json::parse(text)), DecodeError) << text;
}

TEST(SpectrogramColors, PresetDecodeCases)
{
    EXPECT_THROW(SpectrogramColorPreset::fromJson(Json::parse(R"({"stops": []})")), DecodeError);
    EXPECT_THROW(SpectrogramColorPreset::fromJson(Json::parse(R"({"name": "Warm"})")), DecodeError);
    EXPECT_THROW(SpectrogramColorPreset::fromJson(Json::parse(R"({"name": "Warm", "stops": [{"position": 0}]})")),
        DecodeError); // one bad stop fails the preset
    // An empty list of stops is valid, whereas the missing key above throws.
    const SpectrogramColorPreset empty
        = SpectrogramColorPreset::fromJson(Json::parse(R"({"name": "Empty", "stops": []})"));
    EXPECT_EQ(empty.name, "Empty");
    EXPECT_TRUE(empty.stops.empty());
}

TEST(SpectrogramColors, RoundTrips)
{
    const SpectrogramColorStop stop{QUuid::createUuid(), 0.3, {0.1, 0.2, 0.3, 0.4}};
    const Json json = stop.toJson();
    // The stored form of an id is upper case without braces, though decoding takes lower case too.
    EXPECT_EQ(json["id"], QUuid(stop.id).toString(QUuid::WithoutBraces).toUpper().toStdString());
    // Going through dump and parse checks that the doubles survive as text, not just as in-memory
    // values.
    EXPECT_EQ(SpectrogramColorStop::fromJson(Json::parse(json.dump())), stop);

    const SpectrogramColorPreset preset{"Default copy", defaultColorStops()};
    EXPECT_EQ(SpectrogramColorPreset::fromJson(Json::parse(preset.toJson().dump())), preset);

    using Presets = std::vector<SpectrogramColorPreset>;
    // The reversed stops run from position 1.0 down to 0.0, so a decoder that sorted them would
    // fail the comparison.
    const Presets presets{preset, {"Reversed", {defaultColorStops().rbegin(), defaultColorStops().rend()}}};
    EXPECT_EQ(JsonCoder<Presets>::decode(Json::parse(JsonCoder<Presets>::encode(presets).dump())), presets);
    // The stored list fails as a whole when one preset does not decode.
    Json damaged = JsonCoder<Presets>::encode(presets);
    damaged[1].erase("name");
    EXPECT_THROW(JsonCoder<Presets>::decode(damaged), DecodeError);
}
