/*
 * Checks how a loudness target is compared, hashed, written to JSON and read back, and which
 * presets are offered. Decoding is strict: unlike a setting with fallbacks, a target with a
 * missing or mistyped key is refused whole.
 */
#include "engine/settings/LoudnessTarget.h"
#include "sonacore/JsonCoding.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tonvista;
using sonacore::Json;

TEST(LoudnessTarget, RoundTripEqualityAndHash)
{
    const LoudnessTarget r128{"EBU R128 (\u221223 LUFS)", -23.0, 1.0, -1.0};
    const Json json = r128.toJson();
    // Comparing the whole text fixes the key names, their order, the compact spacing and the
    // decimal form of whole numbers such as -23.0.
    const std::string expected = "{\"name\":\"EBU R128 (\u221223 "
                                 "LUFS)\",\"targetLUFS\":-23.0,\"toleranceLU\":1.0,\"truePeakCeilingDBTP\":-1.0}";
    EXPECT_EQ(json.dump(), expected);
    EXPECT_EQ(LoudnessTarget::fromJson(Json::parse(json.dump())), r128);

    LoudnessTarget renamed = r128;
    renamed.name = "Broadcast";
    EXPECT_NE(renamed, r128);
    const std::hash<LoudnessTarget> hash;
    EXPECT_EQ(hash(r128), hash(LoudnessTarget{r128}));
    // 0.0 and -0.0 compare equal but differ in their sign bit, so a hash of the raw bits would
    // separate equal targets.
    EXPECT_EQ(hash(LoudnessTarget{"x", 0.0, 1.0, 2.0}), hash(LoudnessTarget{"x", -0.0, 1.0, 2.0}));
}

TEST(LoudnessTarget, EveryKeyIsRequired)
{
    const Json full = Json::parse(R"({"name": "A", "targetLUFS": -16, "toleranceLU": 2, "truePeakCeilingDBTP": -1})");
    EXPECT_EQ(LoudnessTarget::fromJson(full), (LoudnessTarget{"A", -16.0, 2.0, -1.0}));
    for (const char* key : {"name", "targetLUFS", "toleranceLU", "truePeakCeilingDBTP"}) {
        Json missing = full;
        missing.erase(key);
        EXPECT_THROW(LoudnessTarget::fromJson(missing), sonacore::DecodeError) << key;
        Json wrong = full;
        // A boolean is the wrong type for the name and for the three numbers alike, so one value
        // serves every key.
        wrong[key] = true;
        EXPECT_THROW(LoudnessTarget::fromJson(wrong), sonacore::DecodeError) << key;
    }
    // JSON has no notation for infinity, so encoding must throw.
    LoudnessTarget bad{"A", std::numeric_limits<double>::infinity(), 1.0, -1.0};
    EXPECT_THROW(bad.toJson(), sonacore::EncodeError);
}

namespace tonvista {
namespace {

TEST(LoudnessTarget, PresetsInPickerOrderTheFirstTheDefault)
{
    const auto& presets = LoudnessTarget::presets();
    ASSERT_EQ(presets.size(), 4u);
    EXPECT_EQ(presets[0], (LoudnessTarget{"EBU R128 (\u221223 LUFS)", -23.0, 1.0, -1.0}));
    EXPECT_EQ(presets[1], (LoudnessTarget{"ATSC A/85 (\u221224 LKFS)", -24.0, 2.0, -2.0}));
    EXPECT_EQ(presets[2], (LoudnessTarget{"Streaming (\u221214 LUFS)", -14.0, 1.0, -1.0}));
    EXPECT_EQ(presets[3], (LoudnessTarget{"Podcast (\u221216 LUFS)", -16.0, 1.0, -1.0}));
}

} // namespace
} // namespace tonvista
