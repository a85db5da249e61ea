/*
 * Pins the JSON form of ChannelConfig: what a missing key decodes to, which records are refused
 * and what is written back. Many cases go through decode(), which puts a fragment of extra keys
 * behind one fixed identifier. The round trip and list tests build ChannelConfig values directly
 * and compare whole objects, so they rely on its equality taking in the fields. The last two tests
 * cover the colour palette and the plain ChannelInfo value.
 */
#include "engine/ChannelInfo.h"
#include "engine/Identifiers.h"
#include "engine/settings/ChannelConfig.h"
#include "sonacore/JsonCoding.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace tonvista;
using sonacore::DateCoding;
using sonacore::DecodeError;
using sonacore::Json;
using sonacore::RGBAColor;

namespace {

// Upper case without braces, because the text from uuidText() is compared with it character by
// character.
constexpr const char* someID = "0F8E6A2C-1B3D-4E5F-A6B7-C8D9E0F1A2B3";
const DateCoding stored = DateCoding::referenceSeconds;

// The fragment must be empty or start with a comma: ', "channelIndex": 4' gives {"id": "0F8E...",
// "channelIndex": 4}. Without the comma the text is malformed JSON, and the decoder under test is
// not what fails.
ChannelConfig decode(const std::string& fields)
{
    return ChannelConfig::fromJson(Json::parse(std::string(R"({"id": ")") + someID + "\"" + fields + "}"), stored);
}

// The calibration time makes the date coding matter: it is the value whose JSON form depends on
// the DateCoding passed in.
sonacore::CalibrationProfile referenceCalibrated()
{
    using namespace std::chrono;
    // A whole hour leaves no fraction of a second that a date form could round, so profiles can be
    // compared for equality after a round trip.
    const auto at = sys_days{year{2026} / 3 / 1} + hours{9};
    return {"Calibrator", std::nullopt, sonacore::ReferenceCalibration(120.5, "usb-mic", "USB Mic", at, 24.0), 94.0};
}

} // namespace

TEST(ChannelConfig, MainInputIdentifier)
{
    // QUuid parsing ignores letter case, so only this text comparison pins the upper-case form.
    EXPECT_EQ(uuidText(UUID::main), "6A1D0000-0000-4000-8000-000000000001");
    EXPECT_EQ(UUID::main, QUuid::fromString(QStringLiteral("6A1D0000-0000-4000-8000-000000000001")));
}

TEST(ChannelConfig, OnlyAnIdentifier)
{
    const ChannelConfig c = decode("");
    EXPECT_EQ(uuidText(c.id), someID);
    EXPECT_EQ(c.name, "Channel");
    EXPECT_EQ(c.deviceUID, std::nullopt);
    EXPECT_EQ(c.channelIndex, 0);
    EXPECT_EQ(c.color, (RGBAColor{0.3, 0.7, 1.0, 1.0}));
    EXPECT_TRUE(c.isEnabled);
    EXPECT_TRUE(c.isDigital);
    EXPECT_EQ(c.calibration, std::nullopt);
    EXPECT_EQ(c.spectrogramRanges, (SpectrogramRanges{{30.0, 110.0}, {-100.0, -20.0}}));
    EXPECT_FALSE(c.ringOutEnabled);
    EXPECT_FALSE(c.isStereo);
    EXPECT_EQ(c.rightChannelIndex, 1);
    EXPECT_FALSE(c.measuresLoudness);
    EXPECT_EQ(c.display, std::nullopt);

    // Comparing whole objects also catches a new field whose decoding default differs from its
    // member initialiser. The identifier is copied because it is the one value the record
    // supplied.
    ChannelConfig expected;
    expected.id = c.id;
    EXPECT_EQ(c, expected); // the member defaults are the decoding defaults
}

TEST(ChannelConfig, DefaultsThatDependOnOtherKeys)
{
    // Without its own key, ringOutEnabled is the opposite of isDigital. An explicit false wins
    // even for an analogue channel.
    EXPECT_TRUE(decode(R"(, "isDigital": false)").ringOutEnabled);
    EXPECT_FALSE(decode(R"(, "isDigital": true)").ringOutEnabled);
    EXPECT_FALSE(decode(R"(, "isDigital": false, "ringOutEnabled": false)").ringOutEnabled);
    // A missing rightChannelIndex becomes channelIndex + 1, so 4 gives 5. A stored value is kept
    // even when it lies below the left channel.
    EXPECT_EQ(decode(R"(, "channelIndex": 4)").rightChannelIndex, 5);
    EXPECT_EQ(decode(R"(, "channelIndex": 4, "rightChannelIndex": 2)").rightChannelIndex, 2);
    // A whole number written as 4.0 is accepted as an integer, while 4.7 is refused in
    // UnreadableRecords.
    EXPECT_EQ(decode(R"(, "channelIndex": 4.0)").channelIndex, 4);
}

TEST(ChannelConfig, LegacySpectrogramKeys)
{
    // The legacy pair does not say which scale it belongs to, so its values decide: 40 to 100
    // replaces spl, and -90 to -30 replaces dbfs. Positive values alone are not enough for spl,
    // since 10 to 20 lands in dbfs, and 50 to 52 replaces neither. Half a pair, or a null in it,
    // leaves both defaults.
    const SpectrogramRange spl{30.0, 110.0}, dbfs{-100.0, -20.0};
    struct Case {
        const char* fields;
        SpectrogramRanges expected;
    };
    const Case cases[] = {
        {R"(, "spectrogramFloorDB": 40, "spectrogramCeilingDB": 100)", {{40.0, 100.0}, dbfs}},
        {R"(, "spectrogramFloorDB": -90, "spectrogramCeilingDB": -30)", {spl, {-90.0, -30.0}}},
        {R"(, "spectrogramFloorDB": 50, "spectrogramCeilingDB": 52)", {spl, dbfs}},
        {R"(, "spectrogramFloorDB": 10, "spectrogramCeilingDB": 20)", {spl, {10.0, 20.0}}},
        {R"(, "spectrogramFloorDB": 40)", {spl, dbfs}},
        {R"(, "spectrogramCeilingDB": 100)", {spl, dbfs}},
        {R"(, "spectrogramFloorDB": null, "spectrogramCeilingDB": 100)", {spl, dbfs}},
        // The current key wins over the legacy keys, whatever they hold.
        {R"(, "spectrogramRanges": {"spl": {"floorDB": 20, "ceilingDB": 90}}, "spectrogramFloorDB": 40, "spectrogramCeilingDB": 100)",
            {{20.0, 90.0}, dbfs}},
        {R"(, "spectrogramRanges": {}, "spectrogramFloorDB": "x")", {spl, dbfs}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.fields).spectrogramRanges, c.expected) << c.fields;
}

TEST(ChannelConfig, UnreadableRecords)
{
    // The identifier has no default, so a missing, unparsable or null one refuses the record.
    EXPECT_THROW(ChannelConfig::fromJson(Json::parse(R"({"name": "Stage left"})"), stored), DecodeError);
    EXPECT_THROW(ChannelConfig::fromJson(Json::parse(R"({"id": "Stage left"})"), stored), DecodeError);
    EXPECT_THROW(ChannelConfig::fromJson(Json::parse(R"({"id": null})"), stored), DecodeError);
    EXPECT_THROW(ChannelConfig::fromJson(Json::parse("[]"), stored), DecodeError);
    // The identifier is valid here, so the fragment causes the failure: a missing key has a
    // default, but a present value of the wrong kind is not replaced by it. 1e12 does not fit a
    // 32-bit int. 2147483647 does, but the derived right channel would overflow.
    for (const char* fields : {
             R"(, "name": 3)",
             R"(, "deviceUID": false)",
             R"(, "channelIndex": 4.7)",
             R"(, "channelIndex": true)",
             R"(, "channelIndex": 1e12)",
             R"(, "channelIndex": 2147483647)", // no right channel can follow it
             R"(, "color": {"red": 1, "green": 1, "blue": 1})",
             R"(, "isEnabled": "yes")",
             R"(, "calibration": {"name": "x"})",
             R"(, "spectrogramRanges": {"spl": {"floorDB": 1}})",
             R"(, "spectrogramFloorDB": "40", "spectrogramCeilingDB": 100)",
             R"(, "rightChannelIndex": 0.5)",
             R"(, "display": {"viewMode": "Bars"})",
             R"(, "display": [])",
         })
        EXPECT_THROW(decode(fields), DecodeError) << fields;
}

TEST(ChannelConfig, RoundTripWritesEveryKeyInBothDateForms)
{
    ChannelConfig c;
    c.id = QUuid::createUuid();
    c.name = "Stage left \u00e9";
    c.deviceUID = "tonvista.system-output";
    c.channelIndex = 2;
    c.color = ChannelConfig::palette[3];
    c.isEnabled = false;
    c.isDigital = false;
    c.calibration = referenceCalibrated();
    c.spectrogramRanges = {{35.0, 100.0}, {-90.0, -10.0}};
    c.ringOutEnabled = true;
    c.isStereo = true;
    // Not the 3 that a missing key would give for channelIndex 2, so losing this key breaks the
    // equality below.
    c.rightChannelIndex = 5;
    c.measuresLoudness = true;
    c.display = ChannelDisplaySettings();
    // The default has a curve name, so this checks that the absence of one survives inside the
    // nested record.
    c.display->targetCurveName.reset();

    for (DateCoding dates : {DateCoding::referenceSeconds, DateCoding::iso8601}) {
        const Json json = c.toJson(dates);
        // One key for each field, with no legacy spectrogram keys among them. A new stored field
        // raises this count.
        EXPECT_EQ(json.size(), 14u);
        EXPECT_EQ(ChannelConfig::fromJson(Json::parse(json.dump()), dates), c);
    }
    // A round trip cannot show which date form was written, so the numeric form is checked
    // directly.
    EXPECT_TRUE(c.toJson(stored)["calibration"]["reference"]["calibratedAt"].is_number());

    // None fields are left out; rightChannelIndex is written even for a mono channel.
    ChannelConfig mono;
    mono.id = c.id;
    const Json json = mono.toJson(stored);
    // The 14 keys less the three empty optionals.
    EXPECT_EQ(json.size(), 11u);
    EXPECT_FALSE(json.contains("deviceUID"));
    EXPECT_FALSE(json.contains("calibration"));
    EXPECT_FALSE(json.contains("display"));
    EXPECT_EQ(json["rightChannelIndex"], 1);
    EXPECT_EQ(json["id"], uuidText(c.id));
}

TEST(ChannelConfig, StoredListDropsADamagedChannelAlone)
{
    ChannelConfig first;
    first.id = QUuid::createUuid();
    first.calibration = referenceCalibrated();
    ChannelConfig third;
    third.id = QUuid::createUuid();
    third.name = "Third";
    // The second copy of first is a placeholder that the next line overwrites. With 42 appended
    // the list has four elements, two of them unreadable, and the survivors must keep their order.
    Json list = JsonCoder<std::vector<ChannelConfig>>::encode({first, first, third});
    list[1] = Json::parse(R"({"id": "damaged", "name": "Second"})");
    list.push_back(42);

    const auto channels = JsonCoder<std::vector<ChannelConfig>>::decode(list);
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0], first);
    EXPECT_EQ(channels[0].calibration, first.calibration);
    EXPECT_EQ(channels[1], third);

    // An empty array is a valid empty list. Only damaged elements are tolerated: a container of
    // the wrong type still throws.
    EXPECT_TRUE(JsonCoder<std::vector<ChannelConfig>>::decode(Json::array()).empty());
    EXPECT_THROW(JsonCoder<std::vector<ChannelConfig>>::decode(Json::object()), DecodeError);
}

TEST(ChannelConfig, Palette)
{
    // ASSERT stops the test here if the palette is shorter, before palette[5] reads past its end.
    ASSERT_EQ(ChannelConfig::palette.size(), 6u);
    EXPECT_EQ(ChannelConfig::palette[0], (RGBAColor{0.3, 0.7, 1.0, 1.0}));
    EXPECT_EQ(ChannelConfig::palette[5], (RGBAColor{1.0, 0.55, 0.3, 1.0}));
    EXPECT_EQ(ChannelConfig().color, ChannelConfig::palette[0]);
}

TEST(ChannelInfo, DescribesARunningChannel)
{
    // The values are given by position, so neighbours of the same type could change places and
    // still compile.
    const ChannelInfo info{UUID::main, "Main Input", std::nullopt, 0, 1, {0.35, 0.95, 0.55, 1.0}, true, true,
        sonacore::CalibrationProfile("Uncalibrated", 94.0), false};
    EXPECT_EQ(info.id, UUID::main);
    EXPECT_EQ(info.rightChannelIndex, 1);
    EXPECT_EQ(info.calibration.broadbandOffsetDB(), 0.0);
}
