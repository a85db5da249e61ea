// The settings file as a whole: a file that cannot be read as settings is moved aside (never
// over another file) and the store starts empty; single bad values do not move it; writes that
// fail are told once, keep working in memory and are all saved by the next write that succeeds.
// Failures are made so that root meets them too (FileFailures.h): a parent folder that is a
// regular file, or the immutable attribute.

#include "FileFailures.h"
#include "engine/settings/EngineEnums.h"
#include "engine/settings/PersistenceCoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace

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

// Method: the immutable attribute on the settings folder (skipped where it cannot be set).
TEST(PersistenceDamagedFile, AFileThatCannotBeMovedIsLeftUntouchedAndTheRunKeepsItsSettingsElsewhere)
{
    Folder f;
    const QByteArray damaged = "not settings at all\n";
    writeFile(f.settings, damaged);
    test::Immutable locked(f.folder);
    if (!locked.active())
        GTEST_SKIP() << "the file system does not take the immutable attribute here";
    {
        Persistence store(f.settings);
        EXPECT_EQ(store.problems().damagedFile, f.settings);
        EXPECT_FALSE(store.problems().damagedMovedTo);
        EXPECT_EQ(store.problems().damagedMoveFailure, QStringLiteral("Operation not permitted"));
        EXPECT_EQ(store.filePath(), f.settings);
        EXPECT_FALSE(store.load<int>(Key::channelIndex));

        // Changes work for the run and do not touch the damaged file.
        EXPECT_TRUE(store.save(Key::channelIndex, 5));
        EXPECT_EQ(store.load<int>(Key::channelIndex), 5);
        EXPECT_FALSE(store.problems().saveFailure);
    }
    locked.release();
    EXPECT_EQ(readAll(f.settings), damaged);
    EXPECT_TRUE(damagedCopies(f.folder).isEmpty());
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
        EXPECT_EQ(store.problems().saveFailure, f.settings + QStringLiteral(": Operation not permitted"));
        EXPECT_EQ(store.load<int>(Key::channelIndex), 6);
        locked.release();
        store.remove(Key::deviceUID);
        EXPECT_FALSE(store.problems().saveFailure);
        EXPECT_TRUE(readAll(f.settings).contains("Tonvista.channelIndex=@ByteArray(6)"));
    }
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
}
