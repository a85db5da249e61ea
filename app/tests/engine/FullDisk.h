#pragma once
// Disks that refuse a write, for the tests of writing files whole or not at all:
//   - SmallDisk: a real file system of 256 KiB (tmpfs) mounted over a folder, which fill()
//     fills to the last byte ("No space left on device") or to within a few pages; needs the
//     right to mount (root in most test machines); tests skip with the reason when it is
//     missing;
//   - FileSizeLimit: a file-size limit on the process (RLIMIT_FSIZE) with SIGXFSZ ignored,
//     as the application ignores it, so that a write past it fails with "File too large";
//     always available.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tonvista::test {

class SmallDisk {
public:
    explicit SmallDisk(const QString& folder) : folder_(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        if (::mount("tmpfs", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") == 0)
            mounted_ = true;
        else
            failure_ = std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    // Why it could not be mounted.
    std::string failure() const { return "can't mount a small tmpfs here (" + failure_ + ")"; }

    // Fills the disk with a file "fill" until writes stop with ENOSPC, or until only `spare`
    // bytes are left free (rounded down to whole pages).
    void fill(long spare = 0)
    {
        const int fd = ::open((folder_ + "/fill").constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        const std::string page(4096, 'f');
        while (freeBytes() >= spare + static_cast<long>(page.size())
            && ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) { }
        while (spare == 0 && ::write(fd, "f", 1) > 0) { }
        ::close(fd);
    }

    long freeBytes() const
    {
        struct statvfs disk { };
        if (::statvfs(folder_.constData(), &disk) != 0)
            return 0;
        return static_cast<long>(disk.f_bavail * disk.f_frsize);
    }

private:
    QByteArray folder_;
    bool mounted_ = false;
    std::string failure_;
};

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return active_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
    bool active_ = false;
};

} // namespace tonvista::test
