#pragma once
// Helpers for tests of the settings store: a private folder, and INI files seeded by hand the
// way the store (or a person) left them, before any QSettings opens them.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tonvista::test {

class StoreFolder {
public:
    StoreFolder() { EXPECT_TRUE(m_dir.isValid()); }

    // A path no QSettings in this process has seen yet.
    QString freshPath() { return m_dir.filePath(QStringLiteral("store-%1.conf").arg(++m_count)); }

    // Writes `lines` as the [General] section of a new INI file and returns its path.
    QString seed(const QByteArray& lines)
    {
        const QString path = freshPath();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\n" + lines);
        return path;
    }

    // A copy of `path` under a new name: what the next launch of the program reads (QSettings
    // caches a file's contents within one process).
    QString relaunch(const QString& path)
    {
        const QString copy = freshPath();
        EXPECT_TRUE(QFile::copy(path, copy));
        return copy;
    }

private:
    QTemporaryDir m_dir;
    int m_count = 0;
};

} // namespace tonvista::test
