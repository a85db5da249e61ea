/*
 * Checks how a calibration offset is derived from two levels and how the result is stored as JSON.
 * The record is encoded under both date codings, passed through text and decoded again, so each
 * direction is held to the other. Malformed input has to end in DecodeError, and numbers JSON
 * cannot carry in EncodeError.
 */
#include "sonacore/Calibration/ReferenceCalibration.h"
#include "sonacore/JsonCoding.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sonacore;
using namespace std::chrono;

TEST(ReferenceCalibration, FromReferenceTakesOffsetAndNow)
{
    // The calibration time is taken inside the call, so two clock reads bracket it; this assumes
    // the system clock is not set back in between.
    const auto before = system_clock::now();
    const ReferenceCalibration r = ReferenceCalibration::fromReference(-26.5, 94, "usb-mic", "USB Mic", 24.0);
    const auto after = system_clock::now();
    // The offset is the second argument minus the first: 94 - (-26.5) = 120.5.
    EXPECT_DOUBLE_EQ(r.offsetDB, 120.5);
    EXPECT_EQ(r.referenceDeviceUID, "usb-mic");
    EXPECT_EQ(r.referenceDeviceName, "USB Mic");
    EXPECT_EQ(r.inputGainDB, 24.0);
    EXPECT_GE(r.calibratedAt, before);
    EXPECT_LE(r.calibratedAt, after);

    EXPECT_DOUBLE_EQ(ReferenceCalibration::fromReference(-20, 100, {}, {}, {}).offsetDB, 120);
}

TEST(ReferenceCalibration, StoredFormInBothDateCodings)
{
    // 2026-12-14T14:34:49Z is 9478 days and 52 489 s after 2001-01-01T00:00:00Z.
    const system_clock::time_point at = sys_days{year{2026} / 12 / 14} + hours{14} + minutes{34} + seconds{49};
    const ReferenceCalibration full(120.5, "alsa_input.usb", "USB Mic", at, 24.0);

    const Json iso = full.toJSON(DateCoding::iso8601);
    EXPECT_EQ(iso, Json::parse(R"({"offsetDB": 120.5, "referenceDeviceUID": "alsa_input.usb",
        "referenceDeviceName": "USB Mic", "calibratedAt": "2026-12-14T14:34:49Z", "inputGainDB": 24.0})"));
    EXPECT_EQ(ReferenceCalibration::fromJSON(Json::parse(iso.dump()), DateCoding::iso8601), full);

    const Json seconds = full.toJSON(DateCoding::referenceSeconds);
    // This comes to 818951689, the number the hand-written JSON below uses. Being whole, it is
    // exact in a double, so the round trip can be compared with plain equality.
    EXPECT_DOUBLE_EQ(seconds.at("calibratedAt").get<double>(), 9478.0 * 86400 + 52489);
    EXPECT_EQ(ReferenceCalibration::fromJSON(Json::parse(seconds.dump()), DateCoding::referenceSeconds), full);

    // Without device and gain only the two required keys are written, and read back as such.
    const ReferenceCalibration bare(120, std::nullopt, std::nullopt, at);
    const Json bareJSON = bare.toJSON(DateCoding::referenceSeconds);
    EXPECT_EQ(bareJSON.size(), 2u);
    EXPECT_TRUE(bareJSON.contains("offsetDB") && bareJSON.contains("calibratedAt"));
    // The unknown key x is ignored, and integer literals are accepted for both the offset and the
    // date.
    const ReferenceCalibration decoded = ReferenceCalibration::fromJSON(
        Json::parse(R"({"offsetDB": 120, "calibratedAt": 818951689, "x": [1]})"), DateCoding::referenceSeconds);
    EXPECT_EQ(decoded, bare);
    EXPECT_FALSE(decoded.inputGainDB);
}

TEST(ReferenceCalibration, DecodingIsStrict)
{
    // A date of 0 is valid in this coding, so the objects that carry it fail only for their other
    // defect.
    const char* bad[] = {
        R"({"calibratedAt": 0})",
        R"({"offsetDB": 120})",
        R"({"offsetDB": "120", "calibratedAt": 0})",
        R"({"offsetDB": 120, "calibratedAt": "2026-12-14T14:34:49Z"})", // the other coding's form
        R"({"offsetDB": 120, "calibratedAt": 1e300})",
        R"({"offsetDB": 120, "calibratedAt": 0, "inputGainDB": true})",
        R"({"offsetDB": 120, "calibratedAt": 0, "referenceDeviceUID": 7})",
        R"([120, 0])",
    };
    for (const char* text : bad)
        EXPECT_THROW(ReferenceCalibration::fromJSON(Json::parse(text), DateCoding::referenceSeconds), DecodeError)
            << text;
    // Converting to UTC subtracts the +23:59 offset, which moves the last date back to
    // 0000-12-31T00:01:00Z.
    for (const char* text : {R"({"offsetDB": 1, "calibratedAt": 0})",
             // Well-formed dates beyond what the clock can hold.
             R"({"offsetDB": 1, "calibratedAt": "9999-12-31T23:59:59Z"})",
             R"({"offsetDB": 1, "calibratedAt": "0001-01-01T00:00:00+23:59"})"})
        EXPECT_THROW(ReferenceCalibration::fromJSON(Json::parse(text), DateCoding::iso8601), DecodeError) << text;

    EXPECT_THROW(ReferenceCalibration(NAN, {}, {}, {}).toJSON(DateCoding::iso8601), EncodeError);
    EXPECT_THROW(ReferenceCalibration(1, {}, {}, {}, INFINITY).toJSON(DateCoding::iso8601), EncodeError);
}
