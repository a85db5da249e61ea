/*
 * Checks how a calibration profile turns a microphone file, a reference measurement and the
 * device's input gain into one level offset, and how it is stored and loaded. The first tests set
 * the profile's fields directly and read the derived values; a reference takes precedence over a
 * file for the offset, while the frequency correction still comes from the file. The storage test
 * sends profiles through JSON in both date codings and feeds in malformed records. The loading
 * tests write real files into a folder of their own and check that a refused file raises the right
 * kind of error and leaves the profile as it was.
 */
#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/JsonCoding.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace sonacore;

namespace {

// The two points are chosen for easy interpolation: halfway between them, at 150 Hz, the
// correction is 2 dB.
MicCalFile fileWithSensFactor(std::optional<double> sensFactorDB)
{
    return MicCalFile(sensFactorDB, "123", {{100.0, 1.0}, {200.0, 3.0}});
}

// The timestamp is fixed at the clock's epoch, so references built from equal arguments don't
// differ by the time of the call.
ReferenceCalibration referenceAt(double offsetDB, std::optional<double> gainDB, std::optional<std::string> uid = {})
{
    return ReferenceCalibration(
        offsetDB, std::move(uid), std::nullopt, std::chrono::system_clock::time_point{}, gainDB);
}

} // namespace

TEST(InputGainState, MinimumDefaultsToSmallerOfCurrentAndMaximum)
{
    // Without an explicit minimum the smaller value is used: min(12, 30) = 12 here, min(40, 30) =
    // 30 on the next line.
    EXPECT_EQ(InputGainState(12, 30).minDB, 12);
    EXPECT_EQ(InputGainState(40, 30).minDB, 30);
    EXPECT_EQ(InputGainState(12, 30, -10.0, true), (InputGainState{12, 30, -10.0, true}));
    EXPECT_NE(InputGainState(12, 30, -10.0, true), InputGainState(12, 30, -10.0, false));
}

TEST(CalibrationProfile, SineCorrectionIsTwentyLogTwo)
{
    // About 6.0206 dB, the term that appears in the file-based offsets of the table below.
    EXPECT_DOUBLE_EQ(CalibrationProfile::aes17SineReferenceCorrectionDB, 20.0 * std::log10(2.0));
}

// Each row: what the profile holds and the device gain, and the offset and source expected.
struct OffsetCase {
    const char* what;
    std::optional<double> sensFactorDB; // a file is present when this or hasFile says so
    bool hasFile;
    std::optional<double> referenceOffsetDB;
    std::optional<double> referenceGainDB;
    std::optional<InputGainState> gain;
    double expectedOffsetDB;
    CalibrationSource expectedSource;
    double expectedCompensationDB;
};

TEST(CalibrationProfile, BroadbandOffsetTable)
{
    const InputGainState at30(30, 30, -10.0);
    const InputGainState at20(20, 30, -10.0);
    // With a file the offset is reference SPL - sensitivity factor + sine correction +
    // compensation: 94 + 1.5 + 6.0206 = 101.5206, and 10 more when the device is at 20 of 30 dB.
    // With a reference it is the reference's offset plus the gain it was taken at minus the
    // present gain: 120 + (24 - 18) = 126. Where either gain is unknown the compensation is 0.
    const OffsetCase cases[] = {
        {"file at full gain", -1.5, true, {}, {}, at30, 101.5206, CalibrationSource::micCalFileSensFactor, 0},
        {"file 10 dB below full gain", -1.5, true, {}, {}, at20, 111.5206, CalibrationSource::micCalFileSensFactor, 10},
        {"file, gain unknown", -1.5, true, {}, {}, {}, 101.5206, CalibrationSource::micCalFileSensFactor, 0},
        {"reference at 24 dB, device at 18 dB", {}, false, 120, 24.0, InputGainState(18, 30), 126,
            CalibrationSource::referenceTone, 6},
        {"reference at 24 dB, device reports none", {}, false, 120, 24.0, {}, 120, CalibrationSource::referenceTone, 0},
        {"reference without gain is never compensated", {}, false, 120, {}, InputGainState(0, 30), 120,
            CalibrationSource::referenceTone, 0},
        {"reference wins over the file", -1.5, true, 120, 24.0, InputGainState(24, 30), 120,
            CalibrationSource::referenceTone, 0},
        {"file without sensitivity factor", {}, true, {}, {}, at20, 0, CalibrationSource::none, 0},
        {"gain but nothing else", {}, false, {}, {}, at20, 0, CalibrationSource::none, 0},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.what);
        CalibrationProfile profile("Test", 94.0);
        // `hasFile` decides whether the profile gets a file, which allows a row with a file that
        // has no factor; such a file gives no offset and counts as no source.
        if (c.hasFile)
            profile.micCalFile = fileWithSensFactor(c.sensFactorDB);
        if (c.referenceOffsetDB)
            profile.reference = referenceAt(*c.referenceOffsetDB, c.referenceGainDB);
        profile.inputGain = c.gain;
        // The table gives the offsets to four decimals, so the tolerance is half a unit of the
        // last one.
        EXPECT_NEAR(profile.broadbandOffsetDB(), c.expectedOffsetDB, 5e-5);
        EXPECT_EQ(profile.calibrationSource(), c.expectedSource);
        EXPECT_DOUBLE_EQ(profile.inputGainCompensationDB(), c.expectedCompensationDB);
    }
}

TEST(CalibrationProfile, CalibratedGainAndStaleness)
{
    CalibrationProfile profile("Test", 94.0);
    EXPECT_FALSE(profile.calibratedInputGainDB());
    profile.micCalFile = fileWithSensFactor(-1.5);
    EXPECT_FALSE(profile.calibratedInputGainDB()); // gain unknown
    profile.inputGain = InputGainState(12, 30);
    // A file's factor holds for the maximum gain, so the answer is 30 and not the current 12.
    EXPECT_EQ(profile.calibratedInputGainDB(), 30.0);
    profile.reference = referenceAt(120, std::nullopt, "dev-a");
    // A reference takes over even when it has no gain: there is no falling back to the file's 30
    // dB, and so nothing to compensate.
    EXPECT_FALSE(profile.calibratedInputGainDB()); // the reference's own (absent) gain
    EXPECT_EQ(profile.inputGainCompensationDB(), 0.0);

    // Staleness needs two known devices that differ. A missing current device, a reference without
    // a device, or no reference at all each give false, as the lines below go through in turn.
    EXPECT_TRUE(profile.isStale("dev-b"));
    EXPECT_FALSE(profile.isStale("dev-a"));
    EXPECT_FALSE(profile.isStale(std::nullopt));
    profile.reference = referenceAt(120, std::nullopt);
    EXPECT_FALSE(profile.isStale("dev-b"));
    profile.reference.reset();
    EXPECT_FALSE(profile.isStale("dev-b"));
}

TEST(CalibrationProfile, MicCorrectionComesFromTheFileEvenWithAReference)
{
    CalibrationProfile profile("Test", 94.0);
    EXPECT_EQ(profile.micCorrectionDB(150), 0.0);
    profile.micCalFile = fileWithSensFactor(std::nullopt);
    profile.reference = referenceAt(120, 24.0);
    // 150 Hz lies midway between (100, 1) and (200, 3), hence 2. The file has no sensitivity
    // factor and no input gain is set, so the offset is the reference's 120 unchanged.
    EXPECT_DOUBLE_EQ(profile.micCorrectionDB(150), 2.0);
    EXPECT_DOUBLE_EQ(profile.broadbandOffsetDB(), 120.0);
}

TEST(CalibrationProfile, StoredFormLeavesOutTheInputGain)
{
    using namespace std::chrono;
    // sys_days counts in UTC, so the expected text ends in Z whatever the time zone of the
    // machine.
    const system_clock::time_point at = sys_days{year{2026} / 12 / 14} + hours{9};
    CalibrationProfile profile(
        "Stage left", fileWithSensFactor(-1.5), ReferenceCalibration(120, "dev", "Device", at, 24.0), 100.0);
    profile.inputGain = InputGainState(18, 30);

    for (const DateCoding coding : {DateCoding::iso8601, DateCoding::referenceSeconds}) {
        const Json json = profile.toJSON(coding);
        // The name, the file, the reference and the reference SPL. The device fields are unset
        // here and get no key.
        EXPECT_EQ(json.size(), 4u);
        EXPECT_FALSE(json.contains("inputGain"));
        // Going through text, not just the Json object, also covers what printing and parsing do
        // to the numbers.
        CalibrationProfile decoded = CalibrationProfile::fromJSON(Json::parse(json.dump()), coding);
        EXPECT_FALSE(decoded.inputGain);
        // Unequal until the gain is put back, then equal: the gain is the one thing the stored
        // form loses.
        EXPECT_NE(decoded, profile);
        decoded.inputGain = profile.inputGain;
        EXPECT_EQ(decoded, profile);
    }
    EXPECT_EQ(profile.toJSON(DateCoding::iso8601).at("reference").at("calibratedAt"), "2026-12-14T09:00:00Z");

    // Absent parts are left out when written, but an explicit null reads the same as a missing
    // key, and an integer 94 is accepted for 94.0.
    const CalibrationProfile plain("Uncalibrated", 94.0);
    EXPECT_EQ(
        plain.toJSON(DateCoding::iso8601), Json::parse(R"({"name": "Uncalibrated", "micCalFileReferenceSPL": 94.0})"));
    EXPECT_EQ(
        CalibrationProfile::fromJSON(
            Json::parse(
                R"({"name": "Uncalibrated", "micCalFile": null, "reference": null, "micCalFileReferenceSPL": 94})"),
            DateCoding::iso8601),
        plain);

    // In order: a required key missing, a value of the wrong type, a nested record that is
    // incomplete or of the wrong shape, and a document that is no object. Malformed optional parts
    // must throw, not be dropped as if absent.
    const char* bad[] = {
        R"({"micCalFileReferenceSPL": 94})",
        R"({"name": "x"})",
        R"({"name": 1, "micCalFileReferenceSPL": 94})",
        R"({"name": "x", "micCalFileReferenceSPL": "94"})",
        R"({"name": "x", "micCalFileReferenceSPL": 94, "micCalFile": {}})",
        R"({"name": "x", "micCalFileReferenceSPL": 94, "reference": {"offsetDB": 1}})",
        R"({"name": "x", "micCalFileReferenceSPL": 94, "reference": []})",
        R"("x")",
    };
    for (const char* text : bad)
        EXPECT_THROW(CalibrationProfile::fromJSON(Json::parse(text), DateCoding::iso8601), DecodeError) << text;

    // The device a file was loaded for: written when known, read back, and absent in
    // records stored before it was kept.
    CalibrationProfile withDevice("Stage left", fileWithSensFactor(-1.5), std::nullopt, 94.0);
    withDevice.micCalFileDeviceUID = "alsa_input.usb-mic";
    withDevice.micCalFileDeviceName = "USB Mic";
    const Json stored = withDevice.toJSON(DateCoding::iso8601);
    EXPECT_EQ(stored.at("micCalFileDeviceUID"), "alsa_input.usb-mic");
    EXPECT_EQ(stored.at("micCalFileDeviceName"), "USB Mic");
    EXPECT_EQ(CalibrationProfile::fromJSON(stored, DateCoding::iso8601), withDevice);
    Json older = stored;
    older.erase("micCalFileDeviceUID");
    older.erase("micCalFileDeviceName");
    const CalibrationProfile decodedOlder = CalibrationProfile::fromJSON(older, DateCoding::iso8601);
    EXPECT_FALSE(decodedOlder.micCalFileDeviceUID);
    EXPECT_FALSE(decodedOlder.micCalFileDeviceName);
    EXPECT_EQ(decodedOlder.micCalFile, withDevice.micCalFile);
    for (const char* key : {"micCalFileDeviceUID", "micCalFileDeviceName"}) {
        Json wrong = stored;
        // A key that is present with a non-string value is an error, unlike a missing one.
        wrong[key] = 1;
        EXPECT_THROW(CalibrationProfile::fromJSON(wrong, DateCoding::iso8601), DecodeError) << key;
    }

    // JSON has no NaN, and "\xC3" opens a two-byte UTF-8 sequence that never ends; both must fail
    // when encoded, not when the text is written out later.
    EXPECT_THROW(CalibrationProfile("x", NAN).toJSON(DateCoding::iso8601), EncodeError);
    EXPECT_THROW(CalibrationProfile("\xC3", 94).toJSON(DateCoding::iso8601), EncodeError);
}

namespace {

class LoadMicCalFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep test processes that run at the same time out of
        // each other's folders.
        folder = std::filesystem::temp_directory_path()
            / ("tonvista-calfile-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path write(const std::string& name, const std::string& bytes)
    {
        const auto path = folder / name;
        // Binary mode keeps the bytes exactly as given. The temporary stream is closed at the end
        // of the statement, so the content is in the file before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::filesystem::path folder;
};

} // namespace

TEST_F(LoadMicCalFile, ReadsTheFileIntoTheProfile)
{
    CalibrationProfile profile("Main", 94.0);
    profile.reference = referenceAt(120, 24.0);
    // A name with spaces and non-ASCII letters, CR LF line ends and a third column that is
    // ignored.
    profile.loadMicCalFile(
        write("Mic ünïcode 7000123.txt", "\"Sens Factor =-1.25dB, SERNO: 7000123\"\r\n20 -0.5 3\r\n1000 0 0\r\n"));
    ASSERT_TRUE(profile.micCalFile);
    EXPECT_EQ(profile.micCalFile->sensFactorDB, -1.25);
    EXPECT_EQ(profile.micCalFile->serialNumber, "7000123");
    EXPECT_EQ(profile.micCalFile->fileName, "Mic ünïcode 7000123.txt"); // named for the user, and stored
    // The file name has to survive the JSON form as well, or this comparison fails.
    EXPECT_EQ(MicCalFile::fromJSON(profile.micCalFile->toJSON()), *profile.micCalFile);
    EXPECT_EQ(profile.micCalFile->points.size(), 2u);
    EXPECT_TRUE(profile.reference); // the reference and reference SPL stay
    EXPECT_EQ(profile.micCalFileReferenceSPL, 94.0);
}

TEST_F(LoadMicCalFile, ErrorsLeaveTheProfileUnchanged)
{
    CalibrationProfile profile("Main", 94.0);
    profile.loadMicCalFile(write("good.txt", "20 1\n"));
    // Taken after a successful load, so the comparisons also show that a failed load keeps the
    // earlier file instead of clearing it.
    const CalibrationProfile before = profile;

    struct Case {
        std::filesystem::path path;
        bool isReadError;
    };
    std::filesystem::create_directories(folder / "a folder");
    // The flag separates files that can't be read as text (filesystem_error) from readable text
    // without data (ParseError). Strings with embedded NUL bytes are given an explicit length,
    // since construction from a plain literal would stop at the first NUL.
    const Case cases[] = {
        {folder / "missing.txt", true},
        {folder / "a folder", true},
        {write("latin1.txt",
             "\"SERNO: M\xFC"
             "ller\"\n20 1\n"),
            true}, // not UTF-8
        {write("binary.bin",
             std::string("\x7F"
                         "ELF\x02\x01\x01\x00\x00\x00\xFF\xFF\x80",
                 13)),
            true},
        {write("control-bytes.bin", std::string("\x00\x01\x02\x1B[0m\x00\x7F\t\x00", 12)), false}, // UTF-8, no data
        {write("empty.txt", ""), false},
        {write("header-only.txt", "\"Sens Factor =-1.25dB, SERNO: 123\"\n*\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        try {
            profile.loadMicCalFile(c.path);
            ADD_FAILURE() << "loaded";
        } catch (const std::filesystem::filesystem_error& e) {
            EXPECT_TRUE(c.isReadError) << e.what();
            // Code that reports the error needs the path both as a field and inside the message.
            EXPECT_EQ(e.path1(), c.path);
            EXPECT_NE(std::string(e.what()).find(c.path.string()), std::string::npos) << e.what();
        } catch (const MicCalFile::ParseError& e) {
            EXPECT_FALSE(c.isReadError) << e.what();
        }
        // One profile goes through all the cases, so a change left by any of them fails here,
        // under that case's trace.
        EXPECT_EQ(profile, before);
    }
}

TEST_F(LoadMicCalFile, HugeFileIsRefusedUnread)
{
    // 2 MB of points, in a sparse file: only a file that is read gets its blocks.
    const auto path = write("huge.txt", "20 1\n");
    // The first line is a valid point, so the size is the only ground for refusal expected here;
    // 2,000,000 bytes are the 2.0 MB of the message.
    std::filesystem::resize_file(path, 2'000'000);
    CalibrationProfile profile("Main", 94.0);
    try {
        profile.loadMicCalFile(path);
        ADD_FAILURE() << "loaded";
    } catch (const MicCalFile::ParseError& e) {
        EXPECT_EQ(e.kind(), MicCalFile::ParseError::Kind::tooLarge);
        EXPECT_STREQ(
            e.what(), "The calibration file is 2.0 MB, larger than any microphone calibration file (at most 1 MB).");
    }
    EXPECT_FALSE(profile.micCalFile);
}

// Something that is no file (a pipe nobody writes, a device, a file the kernel makes up as it
// is read) is refused at once, never waited on.
TEST_F(LoadMicCalFile, SpecialFilesAreRefusedWithoutWaiting)
{
    const auto fifo = folder / "pipe.txt";
    // Opening a pipe for reading normally blocks until a writer opens it, and none does here: a
    // plain open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::filesystem::path path;
        MicCalFile::ParseError::Kind kind;
    };
    // The first two are refused for what they are. The status file reports a size of 0 yet has
    // text when read, so it gets as far as the parser and fails for want of points.
    const Case cases[] = {
        {fifo, MicCalFile::ParseError::Kind::notAFile}, {"/dev/zero", MicCalFile::ParseError::Kind::notAFile},
        {"/proc/self/status", MicCalFile::ParseError::Kind::noValidDataPoints}, // "empty" to stat
    };
    for (const Case& c : cases) {
        // Skips the system paths on machines that don't have them; a pipe counts as existing.
        if (!std::filesystem::exists(c.path))
            continue;
        SCOPED_TRACE(c.path.string());
        CalibrationProfile profile("Main", 94.0);
        try {
            profile.loadMicCalFile(c.path);
            ADD_FAILURE() << "loaded";
        } catch (const MicCalFile::ParseError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
        EXPECT_FALSE(profile.micCalFile);
    }
}
