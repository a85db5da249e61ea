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
        // The limits of a microphone's sensitivity are taken.
        {"\"Sens Factor =-60dB", -60.0, {}},
        {"\"Sens Factor =+60", 60.0, {}},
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
        {"20.0 -0.52 12.7", MicCalibrationPoint{20.0, -0.52}}, {"\t20.0\t\t-0.52  ", MicCalibrationPoint{20.0, -0.52}},
        {"+2e1 -5.2E-1", MicCalibrationPoint{20.0, -0.52}}, {".5e1 5.", MicCalibrationPoint{5.0, 5.0}},
        {"1 60", MicCalibrationPoint{1.0, 60.0}}, // the lowest frequency, the largest correction
        {"20.0,-0.52", {}}, {"20,0 -0,52", {}}, {"20.0", {}}, {"#20.0 -0.52", {}},
        {"Freq(Hz) SPL(dB) Phase(degrees)", {}}, {"20.0 -0.52dB", {}}, {"0x14 1", {}}, {"++20 1", {}}, {"+-20 1", {}},
        {"20\xC2\xA0-0.52", {}}, // a no-break space does not separate fields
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

TEST(MicCalFile, NoPoints)
{
    const std::string inputs[] = {
        "",
        "\n\r\n  \t\n",
        "\"Sens Factor =-1.25dB, SERNO: 123\"\n* Frequency response\n# Freq dB\n",
        "Freq(Hz) SPL(dB)\n20,0 1,5\n",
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

TEST(MicCalFile, PointsSortedByFrequency)
{
    const MicCalFile small = MicCalFile::parse("1000 3\n20 1\n500 2\n");
    EXPECT_EQ(small.points, (std::vector<MicCalibrationPoint>{{20, 1}, {500, 2}, {1000, 3}}));

    // Every one of the most points a file may hold, in a scrambled order.
    std::string text;
    for (std::size_t i = 0; i < MicCalFile::maxPoints; ++i)
        text += std::to_string(1 + (i * 7919) % MicCalFile::maxPoints) + " " + std::to_string(i % 50) + "\n";
    const MicCalFile file = MicCalFile::parse(text);
    ASSERT_EQ(file.points.size(), MicCalFile::maxPoints);
    for (std::size_t i = 0; i < file.points.size(); ++i)
        ASSERT_EQ(file.points[i].frequencyHz, double(i + 1)) << i;
    EXPECT_FALSE(file.unusableReason());
}

// What a user is told about a file no microphone came with: the line, and what is wrong
// with it. Nothing of such a file is taken.
TEST(MicCalFile, RefusedFilesNameTheLine)
{
    using Kind = MicCalFile::ParseError::Kind;
    std::string tooMany;
    for (std::size_t i = 1; i <= MicCalFile::maxPoints + 1; ++i)
        tooMany += std::to_string(i) + " 0\n";
    struct Case {
        std::string text;
        Kind kind;
        std::optional<std::size_t> line;
        std::string message;
    };
    const Case cases[] = {
        {"\"SERNO: NAN1\"\n1e308 -1e308\n", Kind::frequencyOutOfRange, 2,
            "Line 2 of the calibration file gives a frequency of 1e+308 Hz; a microphone calibration covers 1 Hz to "
            "100 kHz."},
        {"20 1\r\n\r\n1000 -1e308\r\n", Kind::correctionOutOfRange, 3,
            "Line 3 of the calibration file gives a correction of -1e+308 dB; a microphone\u2019s correction lies "
            "within \u00b160 dB."},
        {"20 1\nnan 1\n", Kind::notFinite, 2,
            "Line 2 of the calibration file holds a number that isn\u2019t finite. A calibration file gives "
            "frequencies in Hz and corrections in dB as plain numbers."},
        {"20 inf\n", Kind::notFinite, 1, ""},
        {"1e999 1\n", Kind::notFinite, 1, ""},
        {"20 1\n-20 1\n", Kind::frequencyOutOfRange, 2, ""},
        {"0.999 1\n", Kind::frequencyOutOfRange, 1, ""},
        {"100000.5 1\n", Kind::frequencyOutOfRange, 1, ""},
        {"1e-400 1\n", Kind::frequencyOutOfRange, 1, ""}, // underflows to 0 Hz
        {"20 60.01\n", Kind::correctionOutOfRange, 1, ""},
        {"\"Sens Factor =-75dB, SERNO: 1\"\n20 1\n", Kind::sensitivityOutOfRange, 1,
            "Line 1 of the calibration file gives a sensitivity factor of -75 dB; a microphone\u2019s lies within "
            "\u00b160 dB."},
        {"* x\n\"Sens Factor =1" + std::string(400, '0') + "\n20 1\n", Kind::notFinite, 2, ""},
        // Out of order is sorted; a frequency given twice is refused at its second line.
        {"1000 0\n20 1\n500 2\n20 3\n1000 1\n", Kind::duplicateFrequency, 4,
            "Line 4 of the calibration file gives the frequency 20 Hz again (line 2 gives it too)."},
        {tooMany, Kind::tooManyPoints, MicCalFile::maxPoints + 1,
            "The calibration file has more than 10,000 frequency lines (line 10001 is one too many); a microphone "
            "calibration file has far fewer."},
        {std::string(MicCalFile::maxBytes + 1, '\n'), Kind::tooLarge, std::nullopt,
            "The calibration file is 1.0 MB, larger than any microphone calibration file (at most 1 MB)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        try {
            MicCalFile::parse(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const MicCalFile::ParseError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.line(), c.line);
            if (!c.message.empty()) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
    }
    // The ends of a microphone's range are taken.
    EXPECT_EQ(MicCalFile::parse("\"Sens Factor =-60\"\n100000 -60\n1 60\n").points,
        (std::vector<MicCalibrationPoint>{{1, 60}, {100000, -60}}));
    // The most bytes a file may have are read.
    std::string largest = "20 1\n";
    largest.resize(MicCalFile::maxBytes, ' ');
    EXPECT_EQ(MicCalFile::parse(largest).points.size(), 1u);
}

// A file kept elsewhere (a stored setting) is checked against the same limits before use.
TEST(MicCalFile, UnusableStoredFiles)
{
    std::vector<MicCalibrationPoint> many;
    for (std::size_t i = 1; i <= MicCalFile::maxPoints + 1; ++i)
        many.push_back({double(i), 0});
    struct Case {
        MicCalFile file;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {MicCalFile(-1.25, "1", {{1, 60}, {100000, -60}}), std::nullopt},
        {MicCalFile(std::nullopt, std::nullopt, many), "it holds 10,001 points (at most 10,000)"},
        {MicCalFile(std::nullopt, std::nullopt, {}), "it holds no points"},
        {MicCalFile(std::nullopt, std::nullopt, {{1e308, -1e308}}),
            "it holds a frequency of 1e+308 Hz (1 Hz to 100 kHz)"},
        {MicCalFile(std::nullopt, std::nullopt, {{20, 61}}), "it holds a correction of 61 dB (\u00b160 dB at most)"},
        {MicCalFile(std::nullopt, std::nullopt, {{20, NAN}}), "it holds a value that isn\u2019t finite"},
        {MicCalFile(90, std::nullopt, {{20, 1}}), "its sensitivity factor is 90 dB (\u00b160 dB at most)"},
        {MicCalFile(std::nullopt, std::nullopt, {{20, 1}, {20, 2}}), "its frequencies are out of order or repeated"},
        {MicCalFile(std::nullopt, std::nullopt, {{30, 1}, {20, 2}}), "its frequencies are out of order or repeated"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.file.unusableReason(), c.reason);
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
