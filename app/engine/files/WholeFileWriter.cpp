/*
 * Replaces a file as a whole: the bytes go to a temporary file in the target's folder, which is
 * then renamed over the target. The order matters: mode and owner are set, the data is written,
 * synced and closed, and only then does the rename make it visible under the real name. A failure
 * before that point removes the temporary file and leaves the previous one as it was. Each error
 * number is sorted into a kind by kindOf, from which reason, description and message build the
 * text shown.
 */
#include "engine/files/WholeFileWriter.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonvista {

namespace {

// Several errors share a kind where the user would be told the same thing; a full disk and an
// exceeded quota are both diskFull. For `other`, the text comes from the error number itself.
FileWriteFailure::Kind kindOf(int error)
{
    using Kind = FileWriteFailure::Kind;
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return Kind::diskFull;
    case EROFS:
        return Kind::readOnly;
    case EACCES:
    case EPERM:
        return Kind::noPermission;
    case EFBIG:
        return Kind::tooLarge;
    case ENAMETOOLONG:
        return Kind::nameTooLong;
    case EISDIR:
        return Kind::notAFile;
    default:
        return Kind::other;
    }
}

// "name" gives ".", "/name" gives "/" and "/a/name" gives "/a".
std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The file a write to `path` replaces: the target of a symbolic link that leads somewhere.
std::string resolvedTarget(const std::string& path)
{
    // lstat looks at the link itself, where stat would follow it. A link that leads nowhere makes
    // realpath fail, and the write then replaces the link.
    struct stat link { };
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The mode a new file gets from the process's umask, read without setting it (umask() would
// change it for every thread meanwhile); the usual 0644 where the kernel doesn't say.
mode_t creationMode()
{
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int value = 0;
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value & 0777);
                break;
            }
        }
        std::fclose(status);
    }
    // A umask of 022 turns 0666 into 0644.
    return 0666 & ~mask;
}

// Writes all of `bytes`, through partial writes and interruptions: 0, or the errno.
int writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Treated as an error, because retrying a write that makes no progress could loop forever.
        if (written == 0)
            return EIO;
        data += written;
        left -= written;
    }
    return 0;
}

} // namespace

QString FileWriteFailure::reason() const
{
    switch (kind) {
    case Kind::diskFull:
        return QStringLiteral("the disk is full");
    case Kind::readOnly:
        return QStringLiteral("the disk is read-only");
    case Kind::noPermission:
        return QStringLiteral("there is no permission to write there");
    case Kind::tooLarge:
        return QStringLiteral("the file is larger than this system allows");
    case Kind::nameTooLong:
        return QStringLiteral("the file name is too long");
    case Kind::notAFile:
        return QStringLiteral("a folder or a special file is in the way");
    case Kind::other:
        break;
    }
    QString text = QString::fromLocal8Bit(std::strerror(error));
    // The second letter is tested so that a message starting with an abbreviation in capitals
    // keeps them.
    if (text.size() > 1 && text[0].isUpper() && text[1].isLower())
        text[0] = text[0].toLower(); // "not a directory"
    return text;
}

QString FileWriteFailure::description() const
{
    QString text = reason() + u'.';
    if (previousKept)
        text += QStringLiteral(" The previous file is kept.");
    return text;
}

QString FileWriteFailure::message() const
{
    return QStringLiteral("Not saved: ") + description();
}

std::optional<FileWriteFailure> writeWholeFile(const QString& path, const QByteArray& bytes)
{
    const std::string target = resolvedTarget(QFile::encodeName(path).toStdString());
    struct stat previous { };
    const bool existed = ::stat(target.c_str(), &previous) == 0;
    // Every failure is returned before the rename has taken effect, so a regular file found here
    // is still in place when one is reported.
    const bool kept = existed && S_ISREG(previous.st_mode);
    auto failed = [kept](int error, std::optional<FileWriteFailure::Kind> kind = std::nullopt) {
        return std::optional<FileWriteFailure>(FileWriteFailure{kind.value_or(kindOf(error)), error, kept});
    };
    if (existed && !S_ISREG(previous.st_mode))
        return failed(S_ISDIR(previous.st_mode) ? EISDIR : EINVAL, FileWriteFailure::Kind::notAFile);

    // In the target's own folder because rename cannot move a file across file systems. mkostemp
    // overwrites the X's in this string with the name it chose.
    std::string temporary = folderOf(target) + "/.tonvista-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    // The error number comes in as an argument, so close and unlink cannot overwrite it.
    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return failed(error);
    };
    // mkostemp creates the file for its owner alone, so the mode must be set explicitly: the
    // previous file's permission bits, or the usual ones for a new file.
    if (::fchmod(fd, existed ? (previous.st_mode & 07777) : creationMode()) != 0)
        return abandon(errno);
    if (existed && (previous.st_uid != ::geteuid() || previous.st_gid != ::getegid())
        && ::fchown(fd, previous.st_uid, previous.st_gid) != 0) {
        // Not allowed: the new file is the writer's own, as any file it makes.
    }
    if (const int error = writeAll(fd, bytes))
        return abandon(error);
    // Synced before the rename; otherwise a crash could leave the real name pointing at data that
    // never reached the disk.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) // EINVAL: a file system without sync
        return abandon(errno);
    // Some file systems report a failed write only here. `abandon` is not used, as it would close
    // the descriptor a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failed(error);
    }
    // Swaps the name in one step, so another process opening the target finds either the old file
    // or the complete new one.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failed(error);
    }
    // The rename itself on the disk; a folder that cannot be synced changes nothing above.
    if (const int folder = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return std::nullopt;
}

} // namespace tonvista
