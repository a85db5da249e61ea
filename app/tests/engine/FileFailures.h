#pragma once
// File-system failures that stop root too (the tests run as root, where file modes stop
// nothing):
//   - blockedPath: a path whose parent folder is a regular file ("Not a directory"), always
//     available; removing the blocking file clears it;
//   - Immutable: the immutable attribute (chattr +i) on a file or folder for the guard's life
//     ("Operation not permitted" for every change, root's included), where the file system
//     and the process's capabilities allow it; tests skip cleanly when they do not.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <fcntl.h>
#include <unistd.h>

namespace tonvista::test {

// "<folder>/blocker/<rest>" with "<folder>/blocker" made a regular file.
inline QString blockedPath(const QString& folder, const QString& rest)
{
    QFile blocker(folder + QStringLiteral("/blocker"));
    blocker.open(QIODevice::WriteOnly);
    blocker.write("a file where a folder should be\n");
    return blocker.fileName() + u'/' + rest;
}

class Immutable {
public:
    explicit Immutable(const QString& path) : path_(QFile::encodeName(path)) { active_ = setFlag(true); }
    ~Immutable() { release(); }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;

    // False when the file system or the process cannot set the attribute.
    bool active() const { return active_; }
    void release()
    {
        if (active_)
            setFlag(false);
        active_ = false;
    }

private:
    bool setFlag(bool on) const
    {
        const int fd = ::open(path_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QByteArray path_;
    bool active_ = false;
};

} // namespace tonvista::test
