// Writing a file whole or not at all: on a real full disk (a small tmpfs), a nearly full one,
// a read-only one, under a file-size limit and where nothing may be written, the previous
// file stays byte for byte, nothing is left beside it, and the failure says why in words; a
// write that succeeds keeps the old file's permissions, follows a link and takes a file name
// of the full 255 bytes.

#include "FileFailures.h"
#include "FullDisk.h"
#include "engine/files/WholeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <functional>

using namespace tonvista;
using namespace tonvista::test;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// An old report of 8,000 bytes and the new one that does not fit.
const QByteArray oldBytes = QByteArray(8000, 'o');
const QByteArray newBytes = QByteArray(64 * 1024, 'n');

// Writes the new bytes over the old file and checks what the user is left with.
void expectRefused(const QString& folder, const QString& path, const QString& message)
{
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const auto failure = writeWholeFile(path, newBytes);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), message);
    EXPECT_EQ(readAll(path), oldBytes) << "the previous file byte for byte";
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before)
        << "no temporary file left behind";
}

TEST(WholeFileWriter, OnAFullNearlyFullOrReadOnlyDiskKeepsThePreviousFile)
{
    const struct {
        const char* name;
        std::function<void(SmallDisk&, const QString&)> make;
        const char* message;
    } cases[] = {
        {"full to the last byte", [](SmallDisk& disk, const QString&) { disk.fill(); },
            "Not saved: the disk is full. The previous file is kept."},
        {"a few pages left, fewer than the file needs", [](SmallDisk& disk, const QString&) { disk.fill(12 * 1024); },
            "Not saved: the disk is full. The previous file is kept."},
        {"mounted read-only",
            [](SmallDisk&, const QString& folder) {
                ASSERT_EQ(
                    ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
                    0);
            },
            "Not saved: the disk is read-only. The previous file is kept."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir scratch;
        const QString folder = scratch.filePath(QStringLiteral("disk"));
        SmallDisk disk(folder);
        if (!disk.mounted())
            GTEST_SKIP() << disk.failure() << "; the file-size limit below fails the same writer";
        const QString path = folder + QStringLiteral("/report.txt");
        put(path, oldBytes);
        c.make(disk, folder);
        expectRefused(folder, path, QString::fromUtf8(c.message));
    }
}

TEST(WholeFileWriter, UnderAFileSizeLimitKeepsThePreviousFile)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("report.txt"));
    put(path, oldBytes);
    FileSizeLimit limit(16 * 1024);
    ASSERT_TRUE(limit.active());
    expectRefused(scratch.path(), path,
        QStringLiteral("Not saved: the file is larger than this system allows. The previous file is kept."));
}

TEST(WholeFileWriter, WhereNothingMayBeWrittenSaysWhy)
{
    QTemporaryDir scratch;
    // A folder where the file should be.
    const QString folderInTheWay = scratch.filePath(QStringLiteral("report.txt"));
    ASSERT_TRUE(QDir().mkpath(folderInTheWay));
    auto failure = writeWholeFile(folderInTheWay, newBytes);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), QStringLiteral("Not saved: a folder or a special file is in the way."));
    EXPECT_TRUE(QFileInfo(folderInTheWay).isDir());

    // A regular file where the folder should be: no file was there, so none is "kept".
    failure = writeWholeFile(blockedPath(scratch.path(), QStringLiteral("report.txt")), newBytes);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), QStringLiteral("Not saved: not a directory."));

    // A folder no one may change, root included.
    const QString locked = scratch.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    const QString path = locked + QStringLiteral("/report.txt");
    put(path, oldBytes);
    Immutable immutable(locked);
    if (!immutable.active())
        GTEST_SKIP() << "the file system has no immutable attribute";
    expectRefused(
        locked, path, QStringLiteral("Not saved: there is no permission to write there. The previous file is kept."));
}

TEST(WholeFileWriter, ReplacesKeepingModeFollowingLinksWithNamesOfFullLength)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("profile.json"));
    put(path, oldBytes);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_FALSE(writeWholeFile(path, newBytes));
    EXPECT_EQ(readAll(path), newBytes);
    struct stat written { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, 0640u);

    const QString link = scratch.filePath(QStringLiteral("link.json"));
    ASSERT_TRUE(QFile::link(path, link));
    ASSERT_FALSE(writeWholeFile(link, oldBytes));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(path), oldBytes);

    // 255 bytes of name: a temporary named after it would not fit. A new file takes its mode
    // from the umask, as any file the program makes.
    const QString longest = scratch.filePath(QString(250, u'x') + QStringLiteral(".json"));
    const mode_t mask = ::umask(027);
    const auto longWritten = writeWholeFile(longest, newBytes);
    ::umask(mask);
    ASSERT_FALSE(longWritten);
    EXPECT_EQ(readAll(longest), newBytes);
    ASSERT_EQ(::stat(QFile::encodeName(longest).constData(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden).size(), 3)
        << "no temporary file left behind"; // profile.json, its link, the long one
}

} // namespace
