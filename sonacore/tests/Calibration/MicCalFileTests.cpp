#include "sonacore/Calibration/MicCalFile.h"
#include "sonacore/JsonCoding.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_set>

using namespace sonacore;

namespace {

const char* const noPointsText = "The calibration file contained no valid frequency/magnitude data points.";

// Parses text that must hold at least one point (the tests below add one where the
// line under test alone would hold none).
MicCalFile parseWithPoint(const std::string& text)
{
    return MicCalFile::parse(text + "\n1000 0\n");
}

} // namespace

TEST(MicCalFile, HeaderLines)
{
    struct Case {
        std::string text;
        std::optional<double> sensFactorDB;
        std::optional<std::string> serialNumber;
    };
    const Case cases[] = {
        {"\"Sens Factor =-1.25dB, SERNO: 123\"", -1.25, "123"},
        // Exact and case-sensitive key; no space allowed before the number.
        {"\"Sens Factor = -1.25dB", {}, {}},
        {"\"sens factor =-1.25", {}, {}},
        // A factor that does not convert lets a later header line supply one; the first wins.
        {"\"Sens Factor = -1.25dB\n*Sens Factor =+0.5\n#Sens Factor =-3", 0.5, {}},
        {"\"Sens Factor =1.2.3\n#Sens Factor =-2", -2.0, {}},
        // Not finite: not taken, so a later line may supply it.
        {"\"Sens Factor =1" + std::string(400, '0') + "\n\"Sens Factor =-4", -4.0, {}},
        // Only header lines are searched.
        {"Sens Factor =-1.25 SERNO: 9", {}, {}},
        {"\"SERNO:\"", {}, {}},
        {"\"SERNO: 111\"\n\"SERNO:   \"", {}, {}},
        {"\"SERNO: 111\"\n* SERNO: 222,\t", {}, "222"},
        {"  \t\"Sens Factor =-0.7dB\tSERNO:\t\"7000-1\" ", -0.7, "7000-1"},
        // No header at all still parses.
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const MicCalFile file = parseWithPoint(c.text);
        EXPECT_EQ(file.sensFactorDB, c.sensFactorDB);
        EXPECT_EQ(file.serialNumber, c.serialNumber);
    }
}

TEST(MicCalFile, DataLines)
{
    struct Case {
        const char* line;
        std::optional<MicCalibrationPoint> point;
    };
    const Case cases[] = {
        {"20.0 -0.52 12.7", MicCalibrationPoint{20.0, -0.52}},
        {"\t20.0\t\t-0.52  ", MicCalibrationPoint{20.0, -0.52}},
        {"+2e1 -5.2E-1", MicCalibrationPoint{20.0, -0.52}},
        {".5 5.", MicCalibrationPoint{0.5, 5.0}},
        {"-20 1", MicCalibrationPoint{-20.0, 1.0}},  // ranges are not limited
        {"1e-400 1", MicCalibrationPoint{0.0, 1.0}}, // underflows to zero: finite
        {"20.0,-0.52", {}},
        {"20,0 -0,52", {}},
        {"20.0", {}},
        {"#20.0 -0.52", {}},
        {"Freq(Hz) SPL(dB) Phase(degrees)", {}},
        {"20.0 -0.52dB", {}},
        {"0x14 1", {}},
        {"++20 1", {}},
        {"+-20 1", {}},
        {"20\xC2\xA0-0.52", {}}, // a no-break space does not separate fields
        // Non-finite numbers are skipped.
        {"nan 1", {}},
        {"20 inf", {}},
        {"-infinity 1", {}},
        {"1e999 1", {}},
        {"20 -1e999", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const MicCalFile file = parseWithPoint(c.line);
        if (c.point) {
            ASSERT_EQ(file.points.size(), 2u);
            EXPECT_EQ(file.points.front(), *c.point);
        } else {
            EXPECT_EQ(file.points.size(), 1u);
        }
    }
}

TEST(MicCalFile, NoPointsIsTheOnlyError)
{
    const std::string inputs[] = {
        "",
        "\n\r\n  \t\n",
        "\"Sens Factor =-1.25dB, SERNO: 123\"\n* Frequency response\n# Freq dB\n",
        "Freq(Hz) SPL(dB)\nnan nan\n20,0 1,5\n",
        std::string("\x00\x01\xFF\xFE\x80garbage\x00\n\xC3\x28 \xE2\x82", 19),
    };
    for (const std::string& text : inputs) {
        try {
            MicCalFile::parse(text);
            ADD_FAILURE() << "parsed: " << text;
        } catch (const MicCalFile::ParseError& e) {
            EXPECT_EQ(e.kind(), MicCalFile::ParseError::Kind::noValidDataPoints);
            EXPECT_STREQ(e.what(), noPointsText);
        }
    }
    const MicCalFile::ParseError a(MicCalFile::ParseError::Kind::noValidDataPoints);
    const MicCalFile::ParseError b(MicCalFile::ParseError::Kind::noValidDataPoints);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(std::unordered_set<MicCalFile::ParseError>({a, b}).size(), 1u);
}

TEST(MicCalFile, PointsSortedStablyByFrequency)
{
    const MicCalFile small = MicCalFile::parse("1000 3\n20 1\n500 2\n");
    EXPECT_EQ(small.points, (std::vector<MicCalibrationPoint>{{20, 1}, {500, 2}, {1000, 3}}));

    // Enough repeated frequencies that an unstable sort would reorder equal ones: the
    // magnitude records the file order.
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += std::to_string((i * 7) % 5 * 100) + " " + std::to_string(i) + "\n";
    const MicCalFile file = MicCalFile::parse(text);
    ASSERT_EQ(file.points.size(), 500u);
    for (std::size_t i = 1; i < file.points.size(); ++i) {
        const MicCalibrationPoint& a = file.points[i - 1];
        const MicCalibrationPoint& b = file.points[i];
        ASSERT_TRUE(a.frequencyHz < b.frequencyHz || (a.frequencyHz == b.frequencyHz && a.magnitudeDB < b.magnitudeDB))
            << i;
    }
}

TEST(MicCalFile, EveryLineBreakSplitsTheSameLines)
{
    const std::string lines[] = {"\"Sens Factor =-1.25dB, SERNO: 123\"", "20 -0.5", "1000 0", "20000 1.5"};
    const MicCalFile reference = MicCalFile::parse(lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3]);
    ASSERT_EQ(reference.points.size(), 3u);
    EXPECT_EQ(reference.sensFactorDB, -1.25);
    // LF, CR, CR LF, VT, FF, NEL, U+2028, U+2029, blank lines and mixtures of them.
    const std::string breaks[] = {"\n", "\r", "\r\n", "\v", "\f", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\n\n\n",
        "\r\n\r\n", "\n\r", "\xE2\x80\xA8\r\n"};
    for (const std::string& a : breaks) {
        for (const std::string& b : {std::string("\r\n"), std::string("\xE2\x80\xA8"), std::string("\n")}) {
            const std::string text = lines[0] + a + lines[1] + b + lines[2] + a + lines[3] + b;
            EXPECT_EQ(MicCalFile::parse(text), reference) << "break bytes " << a.size() << "/" << b.size();
        }
    }
    // A byte order mark does not hide the first header line.
    EXPECT_EQ(MicCalFile::parse("\xEF\xBB\xBF" + lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n" + lines[3]),
        reference);
    // Unicode space separators around a line are trimmed; between fields they are not separators.
    EXPECT_EQ(MicCalFile::parse("\xE3\x80\x80\xC2\xA0" + lines[0] + "\xE2\x80\x89\n" + lines[1] + "\n" + lines[2] + "\n"
                  + lines[3] + "\xE2\x80\xAF"),
        reference);
}

TEST(MicCalFile, CorrectionInterpolatesLinearlyInHertz)
{
    const MicCalFile file(std::nullopt, std::nullopt, {{100, 1}, {200, 3}, {200, 7}, {400, 5}});
    struct Case {
        double frequencyHz, expectedDB;
    };
    const Case cases[] = {
        {150, 2},
        {50, 1},
        {100, 1},
        {10000, 5},
        {400, 5},
        {125, 1.5},
        {300, 6}, // between (200, 7) and (400, 5)
        {-1e300, 1},
        {1e300, 5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(file.magnitudeCorrectionDB(c.frequencyHz), c.expectedDB) << c.frequencyHz;

    // Duplicated frequency as the bracketing pair: the lower point's magnitude.
    const MicCalFile duplicate(std::nullopt, std::nullopt, {{100, 1}, {100, 2}, {100, 3}});
    EXPECT_DOUBLE_EQ(duplicate.magnitudeCorrectionDB(50), 1);
    EXPECT_DOUBLE_EQ(duplicate.magnitudeCorrectionDB(150), 3);

    EXPECT_EQ(MicCalFile().magnitudeCorrectionDB(1000), 0.0);
    const MicCalFile single(std::nullopt, std::nullopt, {{1000, -2}});
    EXPECT_EQ(single.magnitudeCorrectionDB(20), -2);
    EXPECT_EQ(single.magnitudeCorrectionDB(std::nan("")), -2);
}

TEST(MicCalFile, JSONRoundTripAndStrictDecoding)
{
    const MicCalFile file = MicCalFile::parse("\"Sens Factor =-1.25dB, SERNO: 123\"\n1000 0\n20 -0.5\n");
    const Json json = file.toJSON();
    EXPECT_EQ(json, Json::parse(R"({"sensFactorDB": -1.25, "serialNumber": "123",
        "points": [{"frequencyHz": 20, "magnitudeDB": -0.5}, {"frequencyHz": 1000, "magnitudeDB": 0}]})"));
    EXPECT_EQ(MicCalFile::fromJSON(Json::parse(json.dump())), file);

    // Only the points are required, and they are taken as stored.
    const MicCalFile bare = MicCalFile::fromJSON(Json::parse(R"({"points": [{"frequencyHz": 9, "magnitudeDB": 1},
        {"frequencyHz": 3, "magnitudeDB": 2}], "other": true, "sensFactorDB": null})"));
    EXPECT_EQ(bare, MicCalFile(std::nullopt, std::nullopt, {{9, 1}, {3, 2}}));
    EXPECT_EQ(bare.toJSON().size(), 1u);

    for (const char* bad : {R"({})", R"([])", R"({"points": {}})", R"({"points": [1]})",
             R"({"points": [{"frequencyHz": 1}]})", R"({"points": [{"frequencyHz": "1", "magnitudeDB": 1}]})",
             R"({"points": [], "sensFactorDB": "x"})", R"({"points": [], "serialNumber": 5})"}) {
        EXPECT_THROW(MicCalFile::fromJSON(Json::parse(bad)), DecodeError) << bad;
    }

    EXPECT_THROW(MicCalFile(std::nan(""), std::nullopt, {}).toJSON(), EncodeError);
    EXPECT_THROW(MicCalFile(std::nullopt, std::nullopt, {{INFINITY, 0}}).toJSON(), EncodeError);
    // A serial number that is not UTF-8 cannot go into JSON: a clear error, not a later crash.
    EXPECT_THROW(MicCalFile(std::nullopt, std::string("\xFF"), {}).toJSON(), EncodeError);
}

// A desktop with a decimal comma must read "20.5" as 20.5. The locale is built into a
// temporary folder when the system has none with a decimal comma.
TEST(MicCalFile, NumbersIgnoreTheProcessLocale)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* active = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if ((active = std::setlocale(LC_ALL, name)))
            break;
    }
    std::filesystem::path folder;
    if (!active) {
        folder = std::filesystem::temp_directory_path() / ("tonvista-locale-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const std::string command
            = "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            ::setenv("LOCPATH", folder.c_str(), 1);
            active = std::setlocale(LC_ALL, "de_DE.UTF-8");
        }
    }
    if (!active) {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "no locale with a decimal comma available";
    }
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    const MicCalFile file = MicCalFile::parse("\"Sens Factor =-1.5dB\"\n20.5 -0.25\n20,5 -0,25\n");
    std::setlocale(LC_ALL, saved.c_str());
    ::unsetenv("LOCPATH");
    if (!folder.empty())
        std::filesystem::remove_all(folder);

    EXPECT_EQ(file.sensFactorDB, -1.5);
    EXPECT_EQ(file.points, (std::vector<MicCalibrationPoint>{{20.5, -0.25}}));
}
