/*
 * Finds the shipped README by looking in one folder, either an override held for the whole process
 * or a path worked out from the program's own location.
 */
#include "help/ShippedDocuments.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tonvista {

namespace {

QString& folderOverride()
{
    // An empty string means no override, so setting an empty folder brings the default back.
    static QString folder;
    return folder;
}

std::optional<QUrl> firstPresent(std::initializer_list<const char*> names)
{
    const QDir folder(shippedDocumentsFolder());
    // The first name that is a readable regular file wins; a directory of that name is passed
    // over.
    for (const char* name : names) {
        const QFileInfo file(folder.filePath(QString::fromLatin1(name)));
        if (file.isFile() && file.isReadable())
            return QUrl::fromLocalFile(file.absoluteFilePath());
    }
    return std::nullopt;
}

} // namespace

void setShippedDocumentsFolder(const QString& folder)
{
    folderOverride() = folder;
}

QString shippedDocumentsFolder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    // Needs the application object to exist.
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/doc/tonvista"));
}

std::optional<QUrl> readmeURL()
{
    return firstPresent({"README.md"});
}

QString readmeLinkLabel()
{
    return QStringLiteral("README.md");
}

} // namespace tonvista
