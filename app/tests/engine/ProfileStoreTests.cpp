// The profile store over a private folder: file names made safe and unique, the listing
// (what it skips, its order, the first file of a name winning), the file form and its strict
// reading, save, delete, import, export and load, and the active profile with its stored key.
// Writes that fail name the file and the reason and leave the stored profiles as they were;
// the failures are made so that root meets them too (FileFailures.h).

#include "EngineFixture.h"
#include "FileFailures.h"
#include "FullDisk.h"
#include "engine/profiles/ProfileStore.h"
#include "sonacore/JsonCoding.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <optional>

using namespace tonvista;
using namespace tonvista::test;
using Key = SettingKey;

namespace {

// QUuid keeps the value and not the spelling, so the lower-case digits here have no effect on the
// output. The saved-file test looks for the upper-case form in the bytes, which only the writer
// can have produced.
const QUuid drumsID{"0f8e6a2c-1b3d-4e5f-a6b7-c8d9e0f1a2b3"};

// Tests work through one engine and one store. Files that the first listing should see go into the
// folder before makeStore(), which reads it; files changed later need reload() or a store
// operation to show. Members are destroyed in reverse order, so the store goes before the scratch
// folder is removed.
class ProfileStoreTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
        // empty path.
        ASSERT_TRUE(scratch.isValid());
        // Only the path is formed. The folder is left unmade on purpose, because one test checks
        // that merely constructing a store does not create it.
        profilesFolder = scratch.filePath(QStringLiteral("data/Tonvista/Profiles"));
    }

    ProfileStore& makeStore()
    {
        // A test that needs settings in place first calls makeEngine() itself, and that engine is
        // kept. Making another here would lose what the test had set.
        if (!engine)
            makeEngine();
        // The folder is taken from the member at this moment, so a test that redirects
        // profilesFolder must do it before calling makeStore(). A second call replaces the earlier
        // store and ends references to it.
        store = std::make_unique<ProfileStore>(engine->settings().store(), profilesFolder);
        return *store;
    }

    QString inFolder(const QString& name) const { return QDir(profilesFolder).filePath(name); }

    QStringList fileNames() const
    {
        // Hidden and System are needed to see everything a save could leave behind: names with a
        // leading dot, and dangling links, which a plain listing of files omits. Exact comparisons
        // against this list therefore also catch stray partial files after a failed write.
        auto names = QDir(profilesFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        return names;
    }

    QStringList listedNames() const
    {
        // The store's own order is kept, so comparing the result with a list checks the sorting
        // along with the contents.
        QStringList names;
        for (const auto& p : store->profiles())
            names << p.name;
        return names;
    }

    static QByteArray profileText(
        const QString& name, const QByteArray& settings = "{}", const QByteArray& format = "1")
    {
        // The arguments are pasted in as raw JSON text without escaping. A caller that wants a
        // newline in the name has to pass the two characters backslash and n, and a format of
        // "1.5" would arrive as a number. The date is fixed so that a test can compare it after an
        // import.
        return "{\"format\":" + format + ",\"name\":\"" + name.toUtf8() + "\",\"savedAt\":\"2026-12-15T09:30:00Z\","
            + "\"settings\":" + settings + "}";
    }

    void putFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // An ASSERT leaves only this helper; the calling test runs on after it, though it is
        // marked as failed. The file is flushed and closed when the QFile goes out of scope, so
        // its bytes are complete once the call returns.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. A file that does not open gives an empty array along with the
        // failure.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

    // makeFull is called once, after the profile and its export have been written, with the size
    // in bytes of the saved profile. The reason is the text expected after the path in both
    // messages.
    void expectSaveAndExportRefused(
        const QString& diskFolder, const std::function<void(qint64 fileSize)>& makeFull, const QString& reason);

    QTemporaryDir scratch;
    QString profilesFolder;
    std::unique_ptr<ProfileStore> store;
};

TEST(ProfileFileNames, SafeFormOfTheName)
{
    // Each unsuitable character is replaced by one dash, and a name that starts with a dot gets an
    // underscore in front. For "../../x" the two slashes give "..-..-x", and the leading dot then
    // makes it "_..-..-x". Letters and emoji beyond ASCII pass through unchanged.
    const struct {
        QString name;
        QString base;
    } rows[] = {
        {"Rehearsal", "Rehearsal"},
        {"A/B", "A-B"},
        {"A:B", "A-B"},
        {".hidden", "_.hidden"},
        {"//", "--"},
        {"../../x", "_..-..-x"},
        {"a\\b?c%d*e|f\"g<h>i", "a-b-c-d-e-f-g-h-i"},
        {QString("tab\there"), "tab-here"},
        {QString::fromUtf8("zero\u200Bwidth"), "zero-width"}, // a format character
        {QString::fromUtf8("Bühne 🎤"), QString::fromUtf8("Bühne 🎤")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(profileFileBaseName(row.name), row.base) << row.name.toStdString();
}

TEST(ProfileNames, OrderIgnoresCaseAndComparesDigitRunsByValue)
{
    // Runs of digits count as numbers: "Show 2" comes before "Show 10" because 2 is less than 10,
    // although the character 1 sorts before 2. Leading zeros add nothing, so "Take 007" equals
    // "Take 7". A name that is the beginning of another comes first.
    const struct {
        const char* a;
        const char* b;
        int sign;
    } rows[] = {
        {"Show 2", "Show 10", -1},
        {"show 10", "Show 9", 1},
        {"alpha", "Beta", -1},
        {"ALPHA", "alpha", 0},
        {"Show", "Show 2", -1},
        {"Take 007", "Take 8", -1},
        {"Take 007", "Take 7", 0},
        {"2 Mics", "10 Mics", -1},
        {"Mix 1b", "Mix 1a", 1},
    };
    for (const auto& row : rows) {
        const int c = compareProfileNames(row.a, row.b);
        // Only the sign of the result is part of the contract, so it is folded to -1, 0 or 1
        // before the comparison.
        EXPECT_EQ((c > 0) - (c < 0), row.sign) << row.a << " vs " << row.b;
    }
}

TEST_F(ProfileStoreTest, SavingNamesTheFilesSafelyAndUniquely)
{
    auto& s = makeStore();
    EXPECT_FALSE(QDir(profilesFolder).exists()); // nothing creates it but a write
    // Blanks and line ends around the name are dropped before it is used, which is why the next
    // save, with the bare name, reaches the same file.
    s.saveCurrent(*engine, "  Rehearsal \n");
    s.saveCurrent(*engine, "Rehearsal"); // the same file again
    s.saveCurrent(*engine, "A/B");
    // "A/B" and "A:B" share the safe form "A-B". The file already there belongs to a profile of
    // another name, so this save must move on to "A-B 2.json" and not overwrite it.
    s.saveCurrent(*engine, "A:B");
    s.saveCurrent(*engine, ".hidden");
    s.saveCurrent(*engine, "//");
    // Placed after the store was made and holding no profile, so the listing gives no hint of it.
    // The save of "Show" has to notice the file itself and leave its bytes alone.
    putFile(inFolder("Show.json"), "not a profile");
    s.saveCurrent(*engine, "Show");
    // An existence check that follows links reports nothing at this path, since the target is
    // missing. The save must look at the link itself, or it would write over it or through it.
    ASSERT_EQ(::symlink("/nonexistent/target", inFolder("Ghost.json").toLocal8Bit().constData()), 0);
    s.saveCurrent(*engine, "Ghost"); // a dangling link is in the way all the same
    s.saveCurrent(*engine, "   ");   // blank: nothing, no message

    EXPECT_FALSE(s.errorMessage());
    // The names are in character order: a space sorts before a dot, so "A-B 2.json" precedes
    // "A-B.json", and the underscore comes after the capital letters.
    EXPECT_EQ(fileNames(),
        (QStringList{"--.json", "A-B 2.json", "A-B.json", "Ghost 2.json", "Ghost.json", "Rehearsal.json", "Show 2.json",
            "Show.json", "_.hidden.json"}));
    EXPECT_EQ(fileBytes(inFolder("Show.json")), "not a profile");
    // The listing shows the names stored inside the files, so "//" and ".hidden" appear as typed
    // although their files are called "--.json" and "_.hidden.json".
    EXPECT_EQ(listedNames(), (QStringList{".hidden", "//", "A/B", "A:B", "Ghost", "Rehearsal", "Show"}));
    EXPECT_EQ(s.filePath("A:B"), inFolder("A-B 2.json"));
    EXPECT_EQ(s.profileNamed("Rehearsal")->name, "Rehearsal");
    // The last save that wrote a file sets the active profile. The blank name that followed wrote
    // nothing and so did not change it.
    EXPECT_EQ(s.activeProfileName(), "Ghost");
}

TEST_F(ProfileStoreTest, ListingSkipsWhatIsNotAProfileFileAndSortsByName)
{
    putFile(inFolder("b.json"), profileText("Show 10"));
    putFile(inFolder("a.json"), profileText("Show 2"));
    putFile(inFolder("c.json"), profileText("show 3"));
    // From here the entries differ from a good profile file in one respect each: the case of the
    // extension, a name that is blank once its escapes are read, text that breaks off, no
    // extension, and nothing before the extension. None of them may be listed.
    putFile(inFolder("Upper.JSON"), profileText("Upper case extension"));
    putFile(inFolder("blank.json"), profileText(" \\n\\t "));
    putFile(inFolder("damaged.json"), "{\"format\":1,");
    putFile(inFolder("noext"), profileText("No extension"));
    putFile(inFolder(".json"), profileText("Only an extension"));
    // A leading dot alone does not exclude a file. With a stem before the extension it counts as a
    // profile, unlike ".json" above.
    putFile(inFolder(".dotted.json"), profileText("Hidden file"));
    // The link's target is itself a complete profile, so its absence from the listing shows that
    // links are passed over for being links and not for their contents.
    putFile(scratch.filePath("elsewhere.json"), profileText("Through a link"));
    ASSERT_EQ(::symlink(scratch.filePath("elsewhere.json").toLocal8Bit().constData(),
                  inFolder("link.json").toLocal8Bit().constData()),
        0);
    ASSERT_EQ(::mkfifo(inFolder("pipe.json").toLocal8Bit().constData(), 0600), 0); // would block a read
    QDir().mkpath(inFolder("folder.json"));
    // A format number other than 1 is no reason to skip a file. The number is kept with the
    // profile.
    putFile(inFolder("format2.json"), profileText("Later format", "{}", "2"));

    auto& s = makeStore();
    EXPECT_EQ(listedNames(), (QStringList{"Hidden file", "Later format", "Show 2", "show 3", "Show 10"}));
    EXPECT_EQ(s.profileNamed("Later format")->format, 2); // kept as read
}

TEST_F(ProfileStoreTest, FirstFileOfANameWinsAndTheOtherAppearsWhenItGoes)
{
    putFile(inFolder("one.json"), profileText("Show", R"({"octaveFraction":6})"));
    putFile(inFolder("two.json"), profileText("Show", R"({"octaveFraction":12})"));
    auto& s = makeStore();
    ASSERT_EQ(s.profiles().size(), 1u);
    // The test does not fix which of the two files is listed first, only that one is and that the
    // other replaces it. The path is copied because it is compared after the deletion.
    const QString winner = *s.filePath("Show");
    // profileNamed gives a pointer into the store's list. The profile is copied, since the
    // deletion changes that list and the settings are still needed for the last comparison.
    const auto first = *s.profileNamed("Show");
    s.deleteProfile(first);
    // No reload() is called here: deleting has to bring up the remaining file of the same name by
    // itself.
    ASSERT_EQ(s.profiles().size(), 1u);
    EXPECT_NE(*s.filePath("Show"), winner);
    EXPECT_NE(s.profileNamed("Show")->settings, first.settings);
}

TEST_F(ProfileStoreTest, ActiveProfileIsStoredAndClearedWhenItsFileGoes)
{
    auto& s = makeStore();
    s.saveCurrent(*engine, "Live");
    s.saveCurrent(*engine, "Studio");
    EXPECT_EQ(s.activeProfileName(), "Studio");
    EXPECT_EQ(engine->settings().store().loadString(Key::activeProfileName), "Studio");
    EXPECT_EQ(stored()->value("Tonvista.activeProfileName").toString(), "Studio"); // flushed at once

    // Loading a profile makes it the active one, just as saving does, and the stored key follows.
    s.load(*s.profileNamed("Live"), *engine);
    EXPECT_EQ(s.activeProfileName(), "Live");
    EXPECT_EQ(stored()->value("Tonvista.activeProfileName").toString(), "Live");

    // A second store over the same settings starts where this one left off.
    EXPECT_EQ(ProfileStore(engine->settings().store(), profilesFolder).activeProfileName(), "Live");

    s.deleteProfile(*s.profileNamed("Live"));
    EXPECT_FALSE(s.activeProfileName());
    EXPECT_FALSE(engine->settings().store().contains(Key::activeProfileName));

    // Removed behind the store's back: the next re-read clears it.
    s.load(*s.profileNamed("Studio"), *engine);
    // The file is removed directly, so the store still lists the profile and holds it as active
    // until reload() finds the file gone and clears both the name and the stored key.
    ASSERT_TRUE(QFile::remove(*s.filePath("Studio")));
    s.reload();
    EXPECT_FALSE(s.activeProfileName());
    EXPECT_FALSE(stored()->contains("Tonvista.activeProfileName"));
}

TEST_F(ProfileStoreTest, IncludeAudioOptionIsStoredAndReadBack)
{
    auto& s = makeStore();
    // Without a stored value the option counts as on, so a profile's audio set-up is applied
    // unless the user has turned it off.
    EXPECT_TRUE(s.includeAudioAndCalibration()); // nothing stored yet
    s.setIncludeAudioAndCalibration(false);
    EXPECT_EQ(stored()->value("Tonvista.profilesIncludeAudioAndCalibration").toByteArray(), "false");
    EXPECT_FALSE(ProfileStore(engine->settings().store(), profilesFolder).includeAudioAndCalibration());
}

TEST_F(ProfileStoreTest, SavedFileHasFourMembersSortedKeysUTCSecondsAndNoNull)
{
    auto& e = makeEngine();
    auto drums = ChannelConfig();
    drums.id = drumsID;
    drums.name = "Drums";
    e.settings().extraChannels.set({drums});
    e.settings().splMeterChannelID.set(drumsID);
    e.settings().channelWindowLayouts.set({{drumsID, ChannelWindowLayout()}});
    auto& s = makeStore();
    // Rounded down because the file keeps whole seconds. If the clock read 10.3 here and the save
    // happened at 10.7, the file would say 10, and an unrounded start would wrongly look later
    // than the save.
    const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    s.saveCurrent(e, "Live");
    const QByteArray bytes = fileBytes(inFolder("Live.json"));

    const auto object = sonacore::Json::parse(bytes.toStdString());
    ASSERT_TRUE(object.is_object());
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "name", "savedAt", "settings"}));
    EXPECT_EQ(object.at("format"), 1);
    EXPECT_EQ(object.at("name"), "Live");
    const QString savedAt = QString::fromStdString(object.at("savedAt").get<std::string>());
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)").match(savedAt).hasMatch()) << bytes.data();
    const auto date = sonacore::json::parseISO8601(savedAt.toStdString());
    ASSERT_TRUE(date);
    EXPECT_GE(*date, before);
    // The copy in memory must carry the same whole-second date as the file. With fractions kept in
    // memory, the profile would change its date at the next reading.
    EXPECT_EQ(s.profileNamed("Live")->savedAt, *date); // whole seconds both ways

    // A setting without a value is left out of the file altogether. The reader accepts null as
    // absent, but the writer does not produce it.
    EXPECT_FALSE(bytes.contains("null"));
    EXPECT_TRUE(bytes.contains("\n    \"")); // indented, one member a line
    EXPECT_TRUE(bytes.contains("0F8E6A2C-1B3D-4E5F-A6B7-C8D9E0F1A2B3"));
    EXPECT_FALSE(bytes.contains("0f8e6a2c"));
    // Keys sorted at every depth: the text comes back identical through a sorted writer.
    EXPECT_EQ(bytes.toStdString(), object.dump(2) + "\n");
    const auto settings = object.at("settings");
    EXPECT_LT(bytes.indexOf("\"audioInput\""), bytes.indexOf("\"calibration\""));
    EXPECT_FALSE(settings.contains("spectrogramFloorDB"));
}

TEST_F(ProfileStoreTest, SaveWriteReadApplyOnAFreshEngineGivesBackEverySetting)
{
    auto& e = makeEngine();
    // The settings from here on reach across the parts of a snapshot: input device, calibration
    // with its reference, extra channels, display, Leq, module placement and channel choices. A
    // new kind of setting belongs here as well, so that losing it on the way through the file
    // shows up.
    e.settings().selectedDeviceUID.set("interface");
    e.settings().selectedChannelIndex.set(5);
    e.settings().mainInputRightChannelIndex.set(6);
    e.settings().mainInputIsStereo.set(true);
    sonacore::CalibrationProfile calibration("Studio", 100.0);
    calibration.reference = sonacore::ReferenceCalibration(
        11.5, "interface", "Studio Interface", std::chrono::sys_seconds{std::chrono::seconds{1'780'000'000}}, -2.0);
    e.settings().calibration.set(calibration);
    auto drums = ChannelConfig();
    drums.id = drumsID;
    drums.name = "Drums";
    drums.deviceUID = "dante";
    drums.channelIndex = 12;
    e.settings().extraChannels.set({drums});
    e.settings().mainDisplay.edit(
        [&](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::twelfthOctave; });
    e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.metricMode = MetricMode::leq; });
    e.configureLeq(sonacore::Weighting::c, 900.0);
    e.settings().loudnessReadout.set(sonacore::LoudnessMetric::integrated);
    // An empty optional has to come back empty too. The file holds no nulls, so this state travels
    // as an absent key.
    e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.targetCurveName = std::nullopt; });
    e.settings().levelHistoryChannelID.set(drumsID);
    e.settings().rtaOverlayChannelIDs.set({drumsID});
    e.settings().spectrogramTimeSpanSeconds.set(6.0);
    e.settings().rtaPlacement.set(ModulePlacement::hidden);
    e.settings().levelHistoryZoom.set(LevelHistoryZoom::last15Min);
    e.saveSpectrogramColorPreset("Mine");
    auto& s = makeStore();
    s.saveCurrent(e, "Everything");
    ASSERT_FALSE(s.errorMessage());

    // A fresh engine and store over the same folder: read from the file, then applied.
    QString path;
    // The path is assigned inside the argument so that the same settings location can be opened
    // again below for the relaunch.
    auto fresh = std::make_unique<MeterEngine>(
        std::make_unique<Persistence>(path = folder.freshPath()), std::make_unique<FakeDevices>(typicalDevices()));
    ProfileStore other(fresh->settings().store(), profilesFolder);
    ASSERT_EQ(other.profiles().size(), 1u);
    // The fresh engine must differ before the load. Otherwise the equality below would hold even
    // if loading did nothing.
    EXPECT_NE(fresh->captureSettings(), e.captureSettings());
    other.load(other.profiles().front(), *fresh);
    EXPECT_EQ(fresh->captureSettings(), e.captureSettings());
    EXPECT_EQ(other.activeProfileName(), "Everything");
    // A third engine starts from the settings location the fresh one used, without touching the
    // profile. Equality here shows that a load also reaches the stored settings, not only the
    // engine's memory.
    MeterEngine relaunched(
        std::make_unique<Persistence>(folder.relaunch(path)), std::make_unique<FakeDevices>(typicalDevices()));
    EXPECT_EQ(relaunched.captureSettings(), e.captureSettings());
}

TEST(ProfileFileReading, IsStrict)
{
    // Each argument is a raw JSON token, so a string brings its own quotes: "\"A\"" is the text A,
    // while "5" is the number 5. This is what lets a row give one member the wrong type.
    const auto text = [](const char* format, const char* name, const char* savedAt, const char* settings) {
        return QByteArray("{\"format\":") + format + ",\"name\":" + name + ",\"savedAt\":" + savedAt
            + ",\"settings\":" + settings + "}";
    };
    const char* date = "\"2026-12-15T09:30:00Z\"";
    // The reader is lenient about what a later format could add, such as another format number or
    // an unknown setting, and strict about what it knows. A known setting with a wrong type or an
    // unknown value rejects the whole file; it is not dropped to let the rest load.
    const struct {
        const char* what;
        QByteArray bytes;
        bool readable;
    } rows[] = {
        {"complete", text("1", "\"A\"", date, "{}"), true},
        {"another format number", text("7", "\"A\"", date, "{}"), true},
        {"an integral number written with a point", text("1.0", "\"A\"", date, "{}"), true},
        {"an unknown setting", text("1", "\"A\"", date, R"({"laterSetting":[1,2]})"), true},
        {"nulls are absent fields", text("1", "\"A\"", date, R"({"viewMode":null})"), true},
        {"not JSON", "{\"format\":1", false},
        {"an array", "[]", false},
        {"format as text", text("\"1\"", "\"A\"", date, "{}"), false},
        {"format not integral", text("1.5", "\"A\"", date, "{}"), false},
        {"name a number", text("1", "5", date, "{}"), false},
        {"settings missing", "{\"format\":1,\"name\":\"A\",\"savedAt\":\"2026-12-15T09:30:00Z\"}", false},
        {"savedAt missing", "{\"format\":1,\"name\":\"A\",\"settings\":{}}", false},
        {"savedAt with a space", text("1", "\"A\"", "\"2026-12-15 09:30:00Z\"", "{}"), false},
        {"savedAt with a fraction", text("1", "\"A\"", "\"2026-12-15T09:30:00.5Z\"", "{}"), false},
        {"savedAt with an offset", text("1", "\"A\"", "\"2026-12-15T09:30:00+01:00\"", "{}"), false},
        {"savedAt as seconds", text("1", "\"A\"", "787484200", "{}"), false},
        {"settings of the wrong type", text("1", "\"A\"", date, "[]"), false},
        {"a setting of the wrong type", text("1", "\"A\"", date, R"({"showPeakHold":"yes"})"), false},
        {"an unknown enumeration text", text("1", "\"A\"", date, R"({"metricMode":"Loudest"})"), false},
        {"an unknown band count", text("1", "\"A\"", date, R"({"octaveFraction":5})"), false},
        {"an integer setting not integral", text("1", "\"A\"", date, R"({"mainInputRightChannelIndex":2.5})"), false},
        {"audioInput without channelIndex", text("1", "\"A\"", date, R"({"audioInput":{"deviceUID":"x"}})"), false},
        {"a malformed identifier", text("1", "\"A\"", date, R"({"rtaChannelID":"main"})"), false},
        {"a damaged channel", text("1", "\"A\"", date, R"({"channels":[{"name":"No id"}]})"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.readable) {
            EXPECT_NO_THROW(ProfileStore::decode(row.bytes));
        } else {
            // The exception type matters: any other exception, such as one from the JSON parser
            // itself, fails the row too.
            EXPECT_THROW(ProfileStore::decode(row.bytes), sonacore::DecodeError);
        }
    }
    // The device may be absent from audioInput and reads as no device, whereas a missing
    // channelIndex was refused above. Format 7 comes back as 7.
    const auto read = ProfileStore::decode(text("7", "\"A\"", date, R"({"audioInput":{"channelIndex":0}})"));
    EXPECT_EQ(read.format, 7);
    EXPECT_EQ(read.settings.audioInput, (SettingsSnapshot::AudioInput{std::nullopt, 0}));
}

TEST_F(ProfileStoreTest, SettingThatCannotBeWrittenFailsTheSaveInThePanesOwnMessage)
{
    auto& e = makeEngine();
    auto& s = makeStore();
    s.saveCurrent(e, "Good");
    // JSON has no way to write NaN, so this one value makes the whole save fail. The message has
    // to name the setting's key.
    e.settings().mainDisplay.edit(
        [&](ChannelDisplaySettings& d) { d.targetCurveReferenceDB = std::numeric_limits<double>::quiet_NaN(); });
    s.saveCurrent(e, "Broken");
    s.saveCurrent(e, "Good"); // an overwrite fails the same way and leaves the file
    // Both saves failed, and the message of the later one, for "Good", has replaced that for
    // "Broken".
    ASSERT_TRUE(s.errorMessage());
    EXPECT_TRUE(s.errorMessage()->startsWith(QString::fromUtf8("Couldn\u2019t save \"Good\": ")))
        << s.errorMessage()->toStdString();
    EXPECT_TRUE(s.errorMessage()->contains("targetCurveReferenceDB"));
    EXPECT_FALSE(e.status().errorMessage()); // no alert in the main window
    // The refused save left neither Broken.json nor a partial file, and the active profile stays
    // the last one that was really saved.
    EXPECT_EQ(fileNames(), QStringList{"Good.json"});
    EXPECT_EQ(s.activeProfileName(), "Good");
    EXPECT_FALSE(fileBytes(inFolder("Good.json")).contains("null"));
    // A later success does not clear the message; only the pane does.
    e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.targetCurveReferenceDB = 80.0; });
    s.saveCurrent(e, "Fixed");
    EXPECT_TRUE(s.errorMessage());
    s.clearErrorMessage();
    EXPECT_FALSE(s.errorMessage());
}

TEST_F(ProfileStoreTest, ImportGivesUniqueNamesAndNamesTheInvalidFiles)
{
    auto& s = makeStore();
    s.saveCurrent(*engine, "Show");
    // With "Show" and "Show (2)" both taken, the imported "Show" has to go on to "Show (3)".
    s.saveCurrent(*engine, "Show (2)");
    const QString show = scratch.filePath("in/show.json");
    const QString newA = scratch.filePath("in/new-a.json");
    const QString newB = scratch.filePath("in/new-b.json");
    const QString blank = scratch.filePath("in/blank.json");
    const QString bad = scratch.filePath("in/bad.json");
    putFile(show, profileText("Show", R"({"octaveFraction":24})", "3"));
    putFile(newA, profileText("New"));
    putFile(newB, profileText("New"));
    putFile(blank, profileText("  "));
    putFile(bad, "[1,2]");
    // Good and bad files are mixed to show that a bad one does not stop those after it. The two
    // files named "New" arrive in the same call, so the second must see the first and become "New
    // (2)".
    s.importFiles({show, bad, newA, blank, newB, scratch.filePath("in/missing.json")});

    EXPECT_EQ(listedNames(), (QStringList{"New", "New (2)", "Show", "Show (2)", "Show (3)"}));
    // Problems are grouped by kind, one line each, and within a line the files keep the order in
    // which they were chosen. A blank name counts as an invalid profile, while a missing file is a
    // reading problem with the system's reason.
    EXPECT_EQ(s.errorMessage(),
        QString::fromUtf8("Not a valid Tonvista profile: bad.json, blank.json\n"
                          "Couldn\u2019t read: missing.json (No such file or directory)"));
    const auto* imported = s.profileNamed("Show (3)");
    EXPECT_EQ(imported->format, 3); // format and date as they were
    EXPECT_EQ(imported->savedAt, *sonacore::json::parseISO8601("2026-12-15T09:30:00Z"));
    EXPECT_EQ(imported->settings.mainDisplay.get<&ChannelDisplaySettings::octaveFraction>(),
        sonacore::OctaveFraction::twentyFourthOctave);
    EXPECT_EQ(s.activeProfileName(), "Show (2)"); // an import does not change it
}

TEST_F(ProfileStoreTest, ImportThatFailsToWriteAndRejectsAFileReportsBoth)
{
    // The profile folder's place is taken by a file: nothing can be written there.
    putFile(scratch.filePath("data/Tonvista/Profiles"), "in the way");
    // The store is made with a regular file where its folder should be. That must not fail; the
    // listing is just empty, and the trouble shows only when something is written.
    auto& s = makeStore();
    const QString good = scratch.filePath("in/good.json");
    const QString bad = scratch.filePath("in/bad.json");
    putFile(good, profileText("Good"));
    putFile(bad, "nonsense");
    s.importFiles({good, bad});
    ASSERT_TRUE(s.errorMessage());
    const QStringList lines = s.errorMessage()->split(u'\n');
    // The count is asserted before the lines are indexed. The failed write comes first and the
    // rejected file second.
    ASSERT_EQ(lines.size(), 2) << s.errorMessage()->toStdString();
    EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8("Couldn\u2019t save \"Good\": "))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "Not a valid Tonvista profile: bad.json");
    EXPECT_TRUE(s.profiles().empty());
}

TEST_F(ProfileStoreTest, ExportSuggestsTheSafeNameAndWritesTheProfileUnchanged)
{
    putFile(inFolder("odd.json"), profileText("../../x", R"({"showPeakHold":false})", "4"));
    auto& s = makeStore();
    const auto profile = *s.profileNamed("../../x");
    // The suggestion passes the profile's name through the same safe form as the store's own
    // files, so a name with slashes cannot point to another folder.
    EXPECT_EQ(ProfileStore::suggestedExportFileName(profile), "_..-..-x.json");

    const QString target = scratch.filePath("export/_..-..-x.json");
    QDir().mkpath(scratch.filePath("export"));
    EXPECT_TRUE(s.exportProfile(profile, target));
    const auto written = ProfileStore::decode(fileBytes(target));
    // The export is a copy and not a new save: format 4 stays 4, and the date is not renewed.
    EXPECT_EQ(written, profile); // its own name, format and date

    // An export does not create missing folders, unlike a save, which makes the profile folder
    // when needed.
    EXPECT_FALSE(s.exportProfile(profile, scratch.filePath("no/such/folder/x.json")));
    ASSERT_TRUE(s.errorMessage());
    EXPECT_TRUE(s.errorMessage()->startsWith(QString::fromUtf8("Couldn\u2019t export \"../../x\": ")));
}

TEST_F(ProfileStoreTest, LoadWithoutAudioKeepsTheInputAndCalibration)
{
    auto& e = makeEngine();
    e.settings().selectedDeviceUID.set("interface");
    e.settings().selectedChannelIndex.set(3);
    e.settings().mainDisplay.edit(
        [&](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::sixthOctave; });
    auto& s = makeStore();
    s.saveCurrent(e, "Band");
    // Both an audio setting and a display setting are moved away from the profile's values. The
    // first load must then bring back only the display, which separates a partial load from one
    // that does nothing.
    e.settings().selectedDeviceUID.set("usbmic");
    e.settings().selectedChannelIndex.set(1);
    e.settings().mainDisplay.edit(
        [&](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::oneOctave; });

    s.setIncludeAudioAndCalibration(false);
    s.load(*s.profileNamed("Band"), e);
    EXPECT_EQ(e.settings().selectedDeviceUID(), "usbmic");
    EXPECT_EQ(e.settings().selectedChannelIndex(), 1);
    EXPECT_EQ(e.settings().mainDisplay().octaveFraction, sonacore::OctaveFraction::sixthOctave);

    s.setIncludeAudioAndCalibration(true);
    // The same file now also changes the input, so it held the audio set-up all along. The option
    // is applied at loading, and turning it back on needs no new save.
    s.load(*s.profileNamed("Band"), e);
    EXPECT_EQ(e.settings().selectedDeviceUID(), "interface");
    EXPECT_EQ(e.settings().selectedChannelIndex(), 3);
}

// Method: the immutable attribute on the profile folder (skipped where it cannot be set).
TEST_F(ProfileStoreTest, SaveOverwriteAndDeleteThatFailNameTheFileAndLeaveTheProfiles)
{
    auto& s = makeStore();
    s.saveCurrent(*engine, "Show");
    ASSERT_FALSE(s.errorMessage());
    const QByteArray before = fileBytes(inFolder("Show.json"));
    // The attribute forbids adding, renaming and removing entries in the folder, for root as well,
    // but not writing into an existing file. That the overwrite fails too shows that a save
    // replaces the file through a new entry and does not rewrite it in place.
    Immutable locked(profilesFolder);
    if (!locked.active())
        GTEST_SKIP() << "the file system does not take the immutable attribute here";

    const QString reason = QStringLiteral("there is no permission to write there.");
    // Only the overwrite adds that the previous file is kept, since a new profile has none. A
    // failed delete reports the system's own wording for the error.
    const struct {
        const char* what;
        std::function<void()> act;
        QString message;
    } cases[] = {
        {"new profile", [&] { s.saveCurrent(*engine, "Rehearsal"); },
            QString::fromUtf8("Couldn\u2019t save \"Rehearsal\": ") + inFolder("Rehearsal.json") + ": " + reason},
        {"overwrite", [&] { s.saveCurrent(*engine, "Show"); },
            QString::fromUtf8("Couldn\u2019t save \"Show\": ") + inFolder("Show.json") + ": " + reason
                + " The previous file is kept."},
        {"delete", [&] { s.deleteProfile(*s.profileNamed("Show")); },
            QString::fromUtf8("Couldn\u2019t delete \"Show\": ") + inFolder("Show.json") + ": Operation not permitted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s.clearErrorMessage();
        c.act();
        EXPECT_EQ(s.errorMessage(), c.message);
        EXPECT_EQ(listedNames(), QStringList{"Show"});
        EXPECT_EQ(fileNames(), QStringList{"Show.json"});
        EXPECT_EQ(fileBytes(inFolder("Show.json")), before);
        EXPECT_EQ(s.activeProfileName(), "Show");
    }
}

// Method: the place of the profile folder, and of an export's folder, is under a regular file.
TEST_F(ProfileStoreTest, FolderThatCannotBeMadeAndExportThatFailsNameThePath)
{
    // Set before makeStore(), which takes the folder from this member. The blocking regular file
    // lies in the scratch folder, and the export below aims at a path under it.
    profilesFolder = blockedPath(scratch.path(), QStringLiteral("Tonvista/Profiles"));
    auto& s = makeStore();
    s.saveCurrent(*engine, "Show");
    EXPECT_EQ(
        s.errorMessage(), QString::fromUtf8("Couldn\u2019t save \"Show\": ") + profilesFolder + ": Not a directory");
    EXPECT_FALSE(s.activeProfileName());

    // Built by hand and not listed in the store: an export works from the profile it is given, so
    // it can be tried although nothing could be saved here.
    SettingsProfile profile;
    profile.name = QStringLiteral("Show");
    const QString target = scratch.filePath("blocker/Show.json");
    s.clearErrorMessage();
    EXPECT_FALSE(s.exportProfile(profile, target));
    EXPECT_EQ(s.errorMessage(), QString::fromUtf8("Couldn\u2019t export \"Show\": ") + target + ": not a directory.");
}

// Methods: a FIFO and a folder (not regular files), a dangling link, a link to /proc/self/mem
// (a regular file whose read fails with an I/O error, for root too), a file that is no profile.
TEST_F(ProfileStoreTest, ImportNamesEveryFileItDidNotImportWithItsReason)
{
    auto& s = makeStore();
    QDir().mkpath(scratch.filePath("in/folder.json"));
    ASSERT_EQ(::mkfifo(scratch.filePath("in/pipe.json").toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(::symlink("/nonexistent/target.json", scratch.filePath("in/gone.json").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("/proc/self/mem", scratch.filePath("in/mem.json").toLocal8Bit().constData()), 0);
    putFile(scratch.filePath("in/notes.json"), "shopping list");
    putFile(scratch.filePath("in/good.json"), profileText("Good"));
    // The kinds of failure are interleaved so that the message has to sort them: pipe.json and
    // folder.json are chosen first and last but share a line, in that order.
    QStringList chosen;
    for (const char* name : {"pipe.json", "gone.json", "notes.json", "good.json", "mem.json", "folder.json"})
        chosen << scratch.filePath(QStringLiteral("in/") + name);
    s.importFiles(chosen);

    EXPECT_EQ(listedNames(), QStringList{"Good"}); // the good file still comes in
    EXPECT_EQ(s.errorMessage(),
        QString::fromUtf8("Not a valid Tonvista profile: notes.json\n"
                          "Not a regular file: pipe.json, folder.json\n"
                          "Couldn\u2019t read: gone.json (No such file or directory), mem.json (Input/output error)"));
}

// Any name a user can type saves: the file name is the safe form cut to the file system's 255
// bytes at a character's end and made unique; the name inside the file stays whole and comes
// back as typed.
TEST_F(ProfileStoreTest, NamesOfAnyLengthOrScriptSaveAndComeBackWhole)
{
    const QString emoji = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one family, 18 bytes
    // A base name may take 250 bytes, which with ".json" makes 255. The 63 microphones need 252
    // and lose one, leaving 248. The two long names of n share their first 250 bytes, so the
    // second needs a number, and its base must be cut further to make room for it.
    const QString names[] = {
        QString(298, u'n'),
        QString(63, u'x').replace(u'x', QString::fromUtf8("\U0001F3A4")), // 63 microphones, 4 bytes each
        [&] {
            QString family;
            for (int i = 0; i < 20; ++i)
                family += emoji;
            return family;
        }(),
        QString(85, QChar(0x821E)),                    // CJK, 3 bytes each: 255 bytes
        QString(298, u'n') + QStringLiteral(" other"), // the same first 250 bytes as the first
        QStringLiteral("/ \\ : * ? \" < > |"), QStringLiteral("...leading dots"), QStringLiteral("."),
        QStringLiteral(".."),
        QString::fromUtf8("\u200B\u200B"),                               // only format characters
        QString::fromUtf8("Bu\u0308hne ") + QString(120, QChar(0x0308)), // a letter with many marks
    };
    auto& s = makeStore();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        s.saveCurrent(*engine, name);
        ASSERT_FALSE(s.errorMessage()) << s.errorMessage()->toStdString();
        const QString fileName = QFileInfo(*s.filePath(name)).fileName();
        // The file system's limit counts encoded bytes and not characters, so the length is
        // measured on the encoded name.
        const QByteArray bytes = QFile::encodeName(fileName);
        EXPECT_LE(bytes.size(), 255);
        // A cut through the middle of a character would decode to a replacement character and
        // encode to other bytes, so the round trip fails unless the cut falls between characters.
        EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes) << "whole characters";
        EXPECT_TRUE(fileName.endsWith(QStringLiteral(".json")));
        EXPECT_FALSE(fileName.startsWith(u'.'));
    }
    // As many files as names: no save has overwritten another, although several names reduce to
    // similar safe forms.
    EXPECT_EQ(fileNames().size(), std::size(names));

    // Read back by another store, as at the next launch.
    ProfileStore again(engine->settings().store(), profilesFolder);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(again.profileNamed(name));
        again.load(*again.profileNamed(name), *engine);
        EXPECT_EQ(again.activeProfileName(), name);
    }
    EXPECT_TRUE(again.damagedFiles().empty());
    // Each of these characters takes 3 bytes: 83 make 249, and one more would make 252, beyond the
    // 250 allowed.
    EXPECT_EQ(profileFileBaseName(QString(85, QChar(0x821E))), QString(83, QChar(0x821E))) << "250 bytes at most";
    EXPECT_EQ(profileFileBaseName(QString::fromUtf8("\u200B")), QStringLiteral("-"));
    // An empty name still needs a usable file name, so a fixed word stands in.
    EXPECT_EQ(profileFileBaseName(QString()), QStringLiteral("Profile"));
}

// Files of the folder that hold no readable profile are listed apart with the reason, and
// never loaded: the active profile whose file is damaged is no longer active. Root reads any
// file, so what cannot be read is made of things that are not files.
TEST_F(ProfileStoreTest, DamagedFilesAreListedWithTheirReasonAndNeverLoaded)
{
    const QByteArray whole = profileText("Show A", R"({"octaveFraction":6})");
    const struct {
        const char* fileName;
        std::function<void(const QString&)> make;
        const char* reason;
    } cases[] = {
        {"cut.json", [&](const QString& path) { putFile(path, whole.left(whole.size() / 2)); },
            "the file is cut short"},
        {"empty.json", [&](const QString& path) { putFile(path, {}); }, "the file is empty"},
        {"zeros.json", [&](const QString& path) { putFile(path, QByteArray(4096, '\0')); },
            "the file holds nothing but zero bytes"},
        {"huge.json",
            [&](const QString& path) {
                putFile(path, whole);
                // Enlarging pads with zeros after a complete profile, so the start of the file
                // looks good and only the size gives it away. The message counts in decimal
                // megabytes: 50,000,000 bytes are 50.0 MB.
                QFile(path).resize(50 * 1000 * 1000);
            },
            "the file is far too large for a profile (50.0 MB)"},
        {"text.json", [&](const QString& path) { putFile(path, "shopping list"); }, "the file isn\u2019t JSON"},
        {"partial.json", [&](const QString& path) { putFile(path, R"({"format":1,"name":"Show B"})"); },
            "it isn\u2019t a complete profile (missing key \"savedAt\")"},
        {"folder.json", [&](const QString& path) { QDir().mkpath(path); }, "it isn\u2019t a regular file"},
        {"pipe.json", [&](const QString& path) { ::mkfifo(QFile::encodeName(path).constData(), 0600); },
            "it isn\u2019t a regular file"},
    };
    auto& s = makeStore();
    s.saveCurrent(*engine, "Show A");
    ASSERT_EQ(s.activeProfileName(), "Show A");
    const QString saved = *s.filePath("Show A");
    for (const auto& c : cases)
        c.make(inFolder(c.fileName));
    // The first 40 bytes end just inside the date. The name "Show A" is still there to be read,
    // yet the file must not count as that profile.
    putFile(saved, whole.left(40)); // the active profile's own file cut short
    // The files were changed without the store's knowledge, so it has to read the folder again
    // before its lists mean anything.
    s.reload();

    EXPECT_TRUE(s.profiles().empty());
    EXPECT_FALSE(s.activeProfileName()) << "a damaged profile is never the current one";
    std::map<QString, QString> listed;
    for (const DamagedProfileFile& file : s.damagedFiles())
        listed[file.fileName] = file.reason;
    // The extra one is the active profile's own file. The size is checked before the lookups
    // below, because indexing a map adds an empty entry for a name that is absent.
    EXPECT_EQ(listed.size(), std::size(cases) + 1);
    EXPECT_EQ(listed[QFileInfo(saved).fileName()], "the file is cut short");
    for (const auto& c : cases)
        EXPECT_EQ(listed[c.fileName], QString::fromUtf8(c.reason)) << c.fileName;
}

// A full disk (or a file-size limit) under a save over the same profile and under an export
// over an earlier one: the files stay byte for byte, the profile stays listed and current,
// and the message says why.
void ProfileStoreTest::expectSaveAndExportRefused(
    const QString& diskFolder, const std::function<void(qint64 fileSize)>& makeFull, const QString& reason)
{
    // The folder must be set before makeStore() and lie on the disk that will fill up, as must the
    // exported file.
    profilesFolder = diskFolder + QStringLiteral("/Profiles");
    auto& s = makeStore();
    s.saveCurrent(*engine, "Show A");
    ASSERT_FALSE(s.errorMessage());
    const QString path = *s.filePath("Show A");
    const QString exported = diskFolder + QStringLiteral("/Show A exported.json");
    ASSERT_TRUE(s.exportProfile(*s.profileNamed("Show A"), exported));
    const QByteArray before = fileBytes(path);
    // Changes what a save would write. With the same settings, a file that had been overwritten
    // could hardly be told from one that was kept.
    engine->settings().mainDisplay.edit(
        [](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::sixthOctave; });

    // Space runs out only now, when both files exist, so the two attempts below are overwrites
    // with something to lose.
    makeFull(before.size());
    s.saveCurrent(*engine, "Show A");
    EXPECT_EQ(s.errorMessage(), QString::fromUtf8("Couldn\u2019t save \"Show A\": ") + path + ": " + reason);
    s.clearErrorMessage();
    EXPECT_FALSE(s.exportProfile(*s.profileNamed("Show A"), exported));
    EXPECT_EQ(s.errorMessage(), QString::fromUtf8("Couldn\u2019t export \"Show A\": ") + exported + ": " + reason);

    EXPECT_EQ(fileBytes(path), before);
    // The export is compared with the saved profile's bytes, which works because an export writes
    // the same text as a save.
    EXPECT_EQ(fileBytes(exported), before);
    EXPECT_EQ(listedNames(), QStringList{"Show A"});
    EXPECT_TRUE(s.damagedFiles().empty());
    EXPECT_EQ(s.activeProfileName(), "Show A");
}

TEST_F(ProfileStoreTest, SaveAndExportOnAFullDiskKeepTheFilesAndSayWhy)
{
    const QString folder = scratch.filePath(QStringLiteral("disk"));
    SmallDisk disk(folder);
    // Mounting a small disk is not possible everywhere. The file-size limit in the next test then
    // still covers a write that fails.
    if (!disk.mounted())
        GTEST_SKIP() << disk.failure() << "; UnderAFileSizeLimit fails the same writer";
    expectSaveAndExportRefused(
        folder, [&](qint64) { disk.fill(); }, QStringLiteral("the disk is full. The previous file is kept."));
}

TEST_F(ProfileStoreTest, SaveAndExportUnderAFileSizeLimitKeepTheFilesAndSayWhy)
{
    // Held outside the lambda so that the limit object outlives the call that sets it and lasts
    // through the checks that follow.
    std::optional<FileSizeLimit> limit;
    expectSaveAndExportRefused(
        scratch.filePath(QStringLiteral("disk")), [&](qint64 size) { limit.emplace(size / 2); },
        QStringLiteral("the file is larger than this system allows. The previous file is kept."));
}

} // namespace
