/*
 * Judges chosen paths by name and stat alone, and reruns a dialog until none of its files is
 * refused. execFileDialog() first installs the icon provider through prepareFileDialog(), then
 * passes the selected paths to refusedChosenFileMessage(), whose empty optional means usable. That
 * check tests the system folders before the file type, so a device node under /dev gets the folder
 * message.
 */
#include "kit/ChosenFile.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>

#include <sys/stat.h>

namespace tonvista {

namespace {

// Icons and type names from the name and stat alone: Qt's own look a file's type up by reading
// its first bytes when its name does not tell, which waits for ever on /proc/kmsg.
class NonReadingIconProvider final : public QFileIconProvider {
public:
    // Overriding one icon() hides the base's other overload by name, so this one is passed on.
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override
    {
        // Tested first because the root is a folder too and would otherwise get the folder icon.
        if (info.isRoot())
            return QFileIconProvider::icon(Drive);
        return QFileIconProvider::icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QStringLiteral("Folder");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
    }
};

bool isUnder(const QString& path, const QString& folder)
{
    // The added slash keeps "/devices/x" from counting as under "/dev".
    return path == folder || path.startsWith(folder + u'/');
}

bool inSystemFolder(const QString& path)
{
    for (const QString& folder : {QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev")}) {
        if (isUnder(path, folder))
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> refusedChosenFileMessage(const QString& path)
{
    const QFileInfo info(path);
    // fileName() is empty for a path ending in a slash; the message then shows the whole path.
    const QString name = info.fileName().isEmpty() ? path : info.fileName();
    // Cleaning resolves "..", so "/home/../proc/kmsg" is compared as "/proc/kmsg".
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    // The place a link leads to counts, not the link's own.
    const QString target = info.exists() ? info.canonicalFilePath() : QString();
    if (inSystemFolder(absolute) || (!target.isEmpty() && inSystemFolder(target)))
        return QStringLiteral("\u201c%1\u201d is a system file (under /proc, /sys or /dev), not a file Tonvista can "
                              "use. Choose a file in one of your folders.")
            .arg(name);

    // stat() follows links, so a link to a pipe is judged as the pipe.
    struct stat status { };
    if (::stat(QFile::encodeName(absolute).constData(), &status) != 0)
        return std::nullopt; // nothing there yet: a new file
    QString kind;
    if (S_ISFIFO(status.st_mode))
        kind = QStringLiteral("a pipe");
    else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        kind = QStringLiteral("a device");
    else if (S_ISSOCK(status.st_mode))
        kind = QStringLiteral("a socket");
    if (kind.isEmpty())
        return std::nullopt;
    return QStringLiteral("\u201c%1\u201d is %2, not a file. Choose a regular file.").arg(name, kind);
}

void prepareFileDialog(QFileDialog& dialog)
{
    // The dialog does not take ownership of its provider, hence one shared static instance.
    static NonReadingIconProvider provider; // outlives every dialog
    dialog.setIconProvider(&provider);
}

QStringList execFileDialog(QFileDialog& dialog)
{
    prepareFileDialog(dialog);
    for (;;) {
        if (dialog.exec() != QDialog::Accepted)
            return {};
        const QStringList files = dialog.selectedFiles();
        std::optional<QString> refused;
        // One refused file sends the whole selection back, and the message names the first.
        for (const QString& file : files) {
            if ((refused = refusedChosenFileMessage(file)))
                break;
        }
        if (!refused)
            return files;
        QMessageBox box(QMessageBox::Warning, dialog.windowTitle(), *refused, QMessageBox::Ok,
            dialog.parentWidget() ? dialog.parentWidget() : &dialog);
        // A file name may contain markup such as "<b>", which must appear as typed.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
}

} // namespace tonvista
