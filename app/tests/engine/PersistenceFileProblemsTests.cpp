// The settings file as a whole: a file that cannot be read as settings is moved aside (never
// over another file) and the store starts empty; single bad values do not move it, but once the
// engine's settings have read them, those that cannot be read (and the line of a file cut
// short) count as damage: the file is copied aside byte for byte, they are named and dropped,
// the others kept; writes that fail are told once, keep working in memory and are all saved
// by the next write that succeeds.
// Failures are made so that root meets them too (FileFailures.h): a parent folder that is a
// regular file, or the immutable attribute.

#include "FileFailures.h"
#include "FullDisk.h"
#include "engine/settings/ChannelConfig.h"
#include "engine/settings/EngineEnums.h"
#include "engine/settings/EngineSettings.h"
#include "engine/settings/PersistenceCoding.h"
#include "engine/settings/SettingLabels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <linux/capability.h>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>

using namespace tonvista;
using Key = Persistence::Key;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The files beside the settings file whose names mark a damaged copy.
QStringList damagedCopies(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("Tonvista.conf.damaged-*")}, QDir::Files, QDir::Name);
}

// Each case in a folder of its own: QSettings keeps what it read of a file for the process.
struct Folder {
    QTemporaryDir dir;
    QString settings = dir.filePath("Tonvista/Tonvista.conf");
    QString folder = dir.filePath("Tonvista");
};

// For its lifetime, this thread meets file permissions as an ordinary user does, also when the
// tests run as root (root reads a file of mode 000 otherwise).
class AsOrdinaryUser {
public:
    AsOrdinaryUser()
    {
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &header_, lowered);
    }
    ~AsOrdinaryUser() { ::syscall(SYS_capset, &header_, saved_); }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

} // namespace

TEST(PersistenceDamagedFile, AFileThatCannotBeOpenedIsMovedAsideWithTheSystemsReason)
{
    Folder f;
    writeFile(f.settings, "[General]\nTonvista.channelIndex=@ByteArray(2)\n");
    ASSERT_TRUE(QFile::setPermissions(f.settings, QFileDevice::Permissions()));
    std::optional<SettingsFileProblems> problems;
    {
        AsOrdinaryUser user;
        problems = Persistence(f.settings).problems();
    }
    const QStringList copies = damagedCopies(f.folder);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(problems->damagedReason, QStringLiteral("Permission denied"));
    EXPECT_EQ(settingsDamagedNotice(*problems),
        QStringLiteral("The settings file couldn\u2019t be read (permission denied) and was moved to %1. Tonvista "
                       "started with default settings.")
            .arg(f.folder + u'/' + copies[0]));
}

TEST(PersistenceDamagedFile, FileThatIsNotSettingsIsMovedAsideAndTheStoreStartsEmpty)
{
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"JSON", R"({"Tonvista.channelIndex": 2, "viewMode": "Line"})"},
        {"binary data", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 20)},
        {"free text", "These are not the settings you are looking for.\n"},
        {"another program's INI file", "<?xml version=\"1.0\"?><plist/>\n"},
        {"settings with a line torn by a crash",
            "[General]\nTonvista.channelIndex=@ByteArray(2)\nTonvista.viewMo\x01\x02 garbage\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        writeFile(f.settings, c.bytes);
        Persistence store(f.settings);

        const QStringList copies = damagedCopies(f.folder);
        ASSERT_EQ(copies.size(), 1);
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^Tonvista\\.conf\\.damaged-\\d{8}-\\d{6}$")).match(copies[0]).hasMatch())
            << copies[0].toStdString();
        const QString copy = f.folder + u'/' + copies[0];
        EXPECT_EQ(readAll(copy), c.bytes);
        EXPECT_FALSE(QFile::exists(f.settings));
        EXPECT_EQ(store.problems().damagedMovedTo, copy);
        EXPECT_FALSE(store.problems().saveFailure);
        EXPECT_FALSE(store.load<int>(Key::channelIndex)); // defaults, nothing read from the copy

        // The store goes on in a new file; the copy stays as it was.
        store.save(Key::channelIndex, 3);
        EXPECT_FALSE(store.problems().saveFailure);
        EXPECT_TRUE(readAll(f.settings).contains("Tonvista.channelIndex"));
        EXPECT_EQ(readAll(copy), c.bytes);
    }
}

TEST(PersistenceDamagedFile, ASecondDamagedFileNeverReplacesTheFirstCopy)
{
    Folder f;
    writeFile(f.settings, "first damaged file\n");
    {
        Persistence store(f.settings);
    }
    writeFile(f.settings, "second damaged file\n");
    Persistence store(f.settings);

    const QStringList copies = damagedCopies(f.folder);
    ASSERT_EQ(copies.size(), 2);
    QStringList contents;
    for (const QString& name : copies)
        contents << QString::fromUtf8(readAll(f.folder + u'/' + name));
    contents.sort();
    EXPECT_EQ(contents, QStringList({"first damaged file\n", "second damaged file\n"}));
}

TEST(PersistenceDamagedFile, SingleBadValuesFallBackOneByOneAndTheFileStays)
{
    const QByteArray cases[] = {
        "",            // a file emptied by hand
        "[General]\n", // every setting removed
        "[General]\nTonvista.channelIndex=@ByteArray(2)\nTonvista.viewMode=\"@ByteArray(\\\"Sideways\\\")\"\n"
        "Tonvista.showPeakHold=true\nTonvista.leqIntegrationSeconds=@ByteArray({)\nTonvista.unknownKey=1\n",
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        Folder f;
        writeFile(f.settings, bytes);
        Persistence store(f.settings);
        EXPECT_TRUE(damagedCopies(f.folder).isEmpty());
        EXPECT_EQ(store.problems(), SettingsFileProblems());
        EXPECT_EQ(readAll(f.settings), bytes);
        if (bytes.contains("channelIndex")) {
            EXPECT_EQ(store.load<int>(Key::channelIndex), 2);          // the good value
            EXPECT_FALSE(store.load<SpectrumViewMode>(Key::viewMode)); // no such mode
            EXPECT_FALSE(store.load<bool>(Key::showPeakHold));         // not JSON data
        }
    }
}

// A file as the program writes it (keys in alphabetical order): the main input's device, two
// extra channels, and settings stored after them.
QByteArray fileWithTwoExtraChannels()
{
    Folder f;
    Persistence store(f.settings);
    EngineSettings settings(store);
    settings.selectedDeviceUID.set(std::string("usb-mic"));
    ChannelConfig left;
    left.id = QUuid::createUuid();
    left.name = "Stage left";
    ChannelConfig right = left;
    right.id = QUuid::createUuid();
    right.name = "Stage right";
    settings.extraChannels.set({left, right});
    settings.graphOrder.set(GraphOrder::spectrogramFirst);
    settings.levelHistoryPlacement.set(ModulePlacement::hidden);
    return readAll(f.settings);
}

TEST(PersistenceDamagedFile, UnreadableValuesAndAFileCutShortAreKeptAsideNamedAndDropped)
{
    const QByteArray full = fileWithTwoExtraChannels();
    const qsizetype channels = full.indexOf("Tonvista.extraChannels=");
    const qsizetype after = full.indexOf("Tonvista.graphOrder=");
    ASSERT_GT(channels, full.indexOf("Tonvista.deviceUID="));
    ASSERT_GT(after, channels);

    const struct {
        const char* what;
        QByteArray bytes;
        QStringList unreadable;
        bool cutShort;
        std::optional<QString> cutSetting;
    } cases[] = {
        {"the whole file", full, {}, false, std::nullopt},
        // As `head -c` leaves it: the file ends halfway through the extra channels' value.
        {"cut inside a value", full.left((channels + after) / 2), {"extraChannels"}, true, "extraChannels"},
        {"cut inside a name (the INI reader's format error)", full.left(after + 12), {}, true, std::nullopt},
        {"values in the wrong form",
            "[General]\nTonvista.channelIndex=@ByteArray(2)\nTonvista.deviceUID=@ByteArray(usb-mic)\n"
            "Tonvista.levelHistoryChannelID=not an identifier\nTonvista.showPeakHold=true\n"
            "Tonvista.spectrogramTimeSpanSeconds=abc\nTonvista.targetCurveReferenceDBFS=-20 dBFS\n"
            "Tonvista.viewMode=\"@ByteArray(\\\"Sideways\\\")\"\n",
            {"deviceUID", "levelHistoryChannelID", "viewMode", "showPeakHold", "targetCurveReferenceDBFS",
                "spectrogramTimeSpanSeconds"},
            false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        writeFile(f.settings, c.bytes);
        Persistence store(f.settings);
        EngineSettings settings(store);
        const SettingsFileProblems& problems = store.problems();
        EXPECT_EQ(problems.unreadableSettings, c.unreadable);
        EXPECT_EQ(problems.cutShort, c.cutShort);
        EXPECT_EQ(problems.cutSetting, c.cutSetting);
        EXPECT_FALSE(problems.damagedMovedTo);
        EXPECT_FALSE(problems.saveFailure);
        const QStringList copies = damagedCopies(f.folder);
        if (c.unreadable.isEmpty() && !c.cutShort) {
            EXPECT_TRUE(copies.isEmpty());
            EXPECT_FALSE(settingsDamagedNotice(problems));
            EXPECT_EQ(readAll(f.settings), c.bytes);
            continue;
        }
        // The file as it was, byte for byte, beside the settings file.
        ASSERT_EQ(copies.size(), 1);
        const QString copy = f.folder + u'/' + copies[0];
        EXPECT_EQ(problems.damagedCopiedTo, copy);
        EXPECT_EQ(readAll(copy), c.bytes);

        // What could be read stays; what could not is on its default and no longer in the file,
        // which is written again whole (nothing comes back in another form).
        const QByteArray now = readAll(f.settings);
        EXPECT_TRUE(now.endsWith('\n'));
        EXPECT_FALSE(now.contains("@@"));
        for (const QString& name : c.unreadable)
            EXPECT_FALSE(now.contains(("Tonvista." + name + "=").toUtf8())) << name.toStdString();
        if (c.cutShort) {
            EXPECT_EQ(settings.selectedDeviceUID(), std::optional<std::string>("usb-mic"));
            EXPECT_EQ(settings.extraChannels().size(), c.unreadable.contains("extraChannels") ? 0u : 2u);
            EXPECT_EQ(settings.graphOrder(), GraphOrder::rtaFirst); // stored after the cut
        } else {
            EXPECT_EQ(settings.selectedChannelIndex(), 2);
            EXPECT_FALSE(settings.selectedDeviceUID());
            EXPECT_EQ(settings.spectrogramTimeSpanSeconds(), 2.0);
            EXPECT_EQ(settings.mainDisplay().targetCurveReferenceDBFS, -20.0);
        }

        const auto notice = settingsDamagedNotice(problems);
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->endsWith(QStringLiteral("The file as it was is kept as %1.").arg(copy)))
            << notice->toStdString();
        // Named as the user knows them.
        for (const QString& name : c.unreadable)
            EXPECT_TRUE(notice->contains(settingLabel(name))) << name.toStdString();
    }
}

// Method: the immutable attribute on the settings folder (skipped where it cannot be set).
// Neither a file that is not settings (to be moved) nor one with a value that cannot be read
// (to be copied) can be put aside: each is left as it is, and the run keeps what it could
// read, and its changes, in a temporary file.
TEST(PersistenceDamagedFile, AFileThatCannotBePutAsideIsLeftUntouchedAndTheRunKeepsItsSettingsElsewhere)
{
    const struct {
        const char* what;
        QByteArray bytes;
        QStringList unreadable;
        std::optional<int> channelIndex; // as read
    } cases[] = {
        {"not settings", "not settings at all\n", {}, std::nullopt},
        {"a value cut short", "[General]\nTonvista.channelIndex=@ByteArray(2)\nTonvista.viewMode=@ByteArray(\"Li",
            {"viewMode"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        writeFile(f.settings, c.bytes);
        test::Immutable locked(f.folder);
        if (!locked.active())
            GTEST_SKIP() << "the file system does not take the immutable attribute here";
        {
            Persistence store(f.settings);
            EngineSettings settings(store);
            EXPECT_EQ(store.problems().damagedFile, f.settings);
            EXPECT_FALSE(store.problems().damagedMovedTo);
            EXPECT_FALSE(store.problems().damagedCopiedTo);
            EXPECT_EQ(store.problems().damagedMoveFailure, QStringLiteral("Operation not permitted"));
            EXPECT_EQ(store.problems().unreadableSettings, c.unreadable);
            EXPECT_EQ(store.filePath(), f.settings);
            EXPECT_EQ(store.load<int>(Key::channelIndex), c.channelIndex);

            // Changes work for the run and do not touch the damaged file.
            settings.selectedChannelIndex.set(5);
            EXPECT_EQ(store.load<int>(Key::channelIndex), 5);
            EXPECT_FALSE(store.problems().saveFailure);
        }
        locked.release();
        EXPECT_EQ(readAll(f.settings), c.bytes);
        EXPECT_TRUE(damagedCopies(f.folder).isEmpty());
    }
}

// Method: the settings folder's parent is a regular file ("Not a directory"); removing that
// file lets the next write through.
TEST(PersistenceWriteFailure, FailureIsToldOnceValuesLastAndTheNextGoodWriteSavesThemAll)
{
    QTemporaryDir dir;
    const QString path = test::blockedPath(dir.path(), QStringLiteral("Tonvista/Tonvista.conf"));
    Persistence store(path);
    QSignalSpy told(&store, &Persistence::problemsChanged);

    store.save(Key::channelIndex, 4);
    store.saveDouble(Key::leqIntegrationSeconds, 900.0);
    store.saveString(Key::deviceUID, std::string("usb-mic"));
    EXPECT_EQ(store.problems().saveFailure, path + QStringLiteral(": Not a directory"));
    EXPECT_EQ(told.count(), 1);                       // not once per write
    EXPECT_EQ(store.load<int>(Key::channelIndex), 4); // the run goes on with the new values
    EXPECT_EQ(store.loadDouble(Key::leqIntegrationSeconds), 900.0);

    ASSERT_TRUE(QFile::remove(dir.filePath("blocker")));
    store.save(Key::showPeakHold, false);
    EXPECT_FALSE(store.problems().saveFailure);
    EXPECT_EQ(told.count(), 2);
    const QByteArray saved = readAll(path);
    for (const char* key : {"channelIndex", "leqIntegrationSeconds", "deviceUID", "showPeakHold"})
        EXPECT_TRUE(saved.contains(QByteArray("Tonvista.") + key)) << key;
}

// Method: the immutable attribute, on the settings file and then on its folder (skipped where
// it cannot be set).
TEST(PersistenceWriteFailure, ImmutableFileOrFolderIsToldWithTheSystemsReason)
{
    for (const bool onFolder : {false, true}) {
        SCOPED_TRACE(onFolder ? "folder" : "file");
        Folder f;
        writeFile(f.settings, "[General]\nTonvista.channelIndex=@ByteArray(1)\n");
        Persistence store(f.settings);
        test::Immutable locked(onFolder ? f.folder : f.settings);
        if (!locked.active())
            GTEST_SKIP() << "the file system does not take the immutable attribute here";
        store.save(Key::channelIndex, 6);
        EXPECT_EQ(store.problems().saveFailure,
            f.settings + QStringLiteral(": there is no permission to write there (the previous file is kept)"));
        EXPECT_EQ(store.load<int>(Key::channelIndex), 6);
        locked.release();
        store.remove(Key::deviceUID);
        EXPECT_FALSE(store.problems().saveFailure);
        EXPECT_TRUE(readAll(f.settings).contains("Tonvista.channelIndex=@ByteArray(6)"));
    }
}

namespace {

// A save that cannot fit (a device name of 30,000 characters) over a settings file that
// `makeFull` made unwritable: the file stays byte for byte, the notice says why, the value
// lasts for the run.
void expectSettingsFileKept(const QString& settings, const std::function<void()>& makeFull, const QString& reason)
{
    const QByteArray seed = "[General]\nTonvista.channelIndex=@ByteArray(1)\n";
    writeFile(settings, seed);
    Persistence store(settings);
    makeFull();
    const std::string device(30000, 'y');
    store.saveString(Key::deviceUID, device);
    EXPECT_EQ(readAll(settings), seed);
    EXPECT_EQ(store.problems().saveFailure, settings + QStringLiteral(": ") + reason);
    EXPECT_EQ(settingsSaveNotice(store.problems()),
        QStringLiteral("Settings can\u2019t be saved: ") + settings + QStringLiteral(": ") + reason
            + QStringLiteral(". Changes last until Tonvista quits."));
    EXPECT_EQ(store.loadString(Key::deviceUID), device);
}

} // namespace

// QSettings alone left a cut file on a nearly full disk and said nothing; full to the last
// byte it kept the file.
TEST(PersistenceWriteFailure, FullOrNearlyFullDiskKeepsTheFileAndSaysSo)
{
    for (const long spare : {0L, 12L * 1024}) {
        SCOPED_TRACE(spare);
        Folder f;
        test::SmallDisk disk(f.folder);
        if (!disk.mounted())
            GTEST_SKIP() << disk.failure() << "; UnderAFileSizeLimit fails the same writer";
        expectSettingsFileKept(
            f.settings, [&] { disk.fill(spare); }, QStringLiteral("the disk is full (the previous file is kept)"));
    }
}

TEST(PersistenceWriteFailure, UnderAFileSizeLimitKeepsTheFileAndSaysSo)
{
    Folder f;
    std::optional<test::FileSizeLimit> limit;
    expectSettingsFileKept(
        f.settings, [&] { limit.emplace(8 * 1024); },
        QStringLiteral("the file is larger than this system allows (the previous file is kept)"));
}

TEST(PersistenceNotices, TextsNameTheFileAndTheReason)
{
    SettingsFileProblems none;
    EXPECT_FALSE(settingsSaveNotice(none));
    EXPECT_FALSE(settingsDamagedNotice(none));

    SettingsFileProblems failing;
    failing.saveFailure = QStringLiteral("/home/ana/.config/Tonvista/Tonvista.conf: Permission denied");
    EXPECT_EQ(settingsSaveNotice(failing),
        QStringLiteral("Settings can\u2019t be saved: /home/ana/.config/Tonvista/Tonvista.conf: Permission denied. "
                       "Changes last until Tonvista quits."));

    SettingsFileProblems moved;
    moved.damagedFile = QStringLiteral("/c/Tonvista/Tonvista.conf");
    moved.damagedMovedTo = QStringLiteral("/c/Tonvista/Tonvista.conf.damaged-20261215-093000");
    EXPECT_EQ(settingsDamagedNotice(moved),
        QStringLiteral("The settings file couldn\u2019t be read and was moved to "
                       "/c/Tonvista/Tonvista.conf.damaged-20261215-093000. Tonvista started with default settings."));

    SettingsFileProblems stuck;
    stuck.damagedFile = QStringLiteral("/c/Tonvista/Tonvista.conf");
    stuck.damagedMoveFailure = QStringLiteral("Read-only file system");
    EXPECT_EQ(settingsDamagedNotice(stuck),
        QStringLiteral("The settings file /c/Tonvista/Tonvista.conf couldn\u2019t be read and couldn\u2019t be moved "
                       "aside: Read-only file system. Tonvista started with default settings; changes last until "
                       "Tonvista quits."));

    // Kept with some settings unreadable: the settings named, the copy or why there is none.
    SettingsFileProblems cut;
    cut.damagedFile = QStringLiteral("/c/Tonvista/Tonvista.conf");
    cut.unreadableSettings = QStringList{"viewMode", "extraChannels"};
    cut.cutShort = true;
    cut.cutSetting = QStringLiteral("extraChannels");
    cut.damagedCopiedTo = QStringLiteral("/c/Tonvista/Tonvista.conf.damaged-20261216-120000");
    EXPECT_EQ(settingsDamagedNotice(cut),
        QStringLiteral(
            "The settings file was cut short: Extra channels and every setting stored after it went back to "
            "their defaults. These settings couldn\u2019t be read and went back to their defaults: Main Input RTA "
            "view. "
            "The file as it was is kept as /c/Tonvista/Tonvista.conf.damaged-20261216-120000."));
    SettingsFileProblems unread;
    unread.damagedFile = QStringLiteral("/c/Tonvista/Tonvista.conf");
    unread.unreadableSettings = QStringList{"deviceUID", "showPeakHold"};
    unread.damagedMoveFailure = QStringLiteral("Read-only file system");
    EXPECT_EQ(settingsDamagedNotice(unread),
        QStringLiteral("These settings couldn\u2019t be read and went back to their defaults: Main Input device, Main "
                       "Input peak hold. The file /c/Tonvista/Tonvista.conf couldn\u2019t be kept aside: Read-only "
                       "file system. It is "
                       "left as it was; changes last until Tonvista quits."));
    // Values brought into range at start, and calibration files dropped, named as the user
    // knows them; alone or after the file's own damage.
    SettingsFileProblems adjusted;
    adjusted.adjustedSettings = QStringList{"spectrogramSliceHeightMultiplier", "extraChannels", "calibration"};
    adjusted.droppedCalibrationFiles = QStringList{"Main Input: it holds 10,001 points (at most 10,000)"};
    EXPECT_EQ(settingsDamagedNotice(adjusted),
        QStringLiteral("These settings were out of range and were set within it: Spectrogram slice height. A "
                       "microphone calibration file that no microphone came with was removed from the settings "
                       "\u2014 Main Input: it holds 10,001 points (at most 10,000). Load a valid file in Settings "
                       "\u203a Audio."));
    SettingsFileProblems movedAndAdjusted = moved;
    movedAndAdjusted.adjustedSettings = QStringList{"leqIntegrationSeconds"};
    EXPECT_TRUE(settingsDamagedNotice(movedAndAdjusted)
                    ->endsWith(QStringLiteral("default settings. These settings were out of range and were set "
                                              "within it: Leq integration time.")));

    SettingsFileProblems cutInAName = cut;
    cutInAName.unreadableSettings.clear();
    cutInAName.cutSetting.reset();
    EXPECT_TRUE(settingsDamagedNotice(cutInAName)
                    ->startsWith(QStringLiteral("The settings file was cut short: the settings stored at its end went "
                                                "back to their defaults. The file as it was")));
}
