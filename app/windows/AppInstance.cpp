#include "windows/AppInstance.h"

#include "kit/AppVersion.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace tonvista {

namespace {

const QByteArray reopenRequest = QByteArrayLiteral("reopen\n");
const QByteArray reopenAnswer = QByteArrayLiteral("ok\n");

// The settings file's path with its folder's links resolved (the folder is made when
// missing, so that the path is the same before and after the file exists).
QString canonicalPath(const QString& path)
{
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
}

} // namespace

QString AppInstance::runtimeFolder()
{
    const QString set = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!set.isEmpty())
        return QFileInfo(set).isDir() ? set : QString();
    // Unset: a private folder of this user's own in the temporary folder. A folder of that
    // name that is a link, belongs to someone else or is open to others is not used.
    const QString folder = QDir::tempPath() + QStringLiteral("/tonvista-%1").arg(::getuid());
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat info { };
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & 0077) != 0)
        return QString();
    return folder;
}

AppInstance::AppInstance(const QString& settingsFilePath, QObject* parent) : QObject(parent)
{
    const QString settings = canonicalPath(settingsFilePath);
    const QByteArray digest = QCryptographicHash::hash(settings.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString runtime = runtimeFolder();
    if (runtime.isEmpty())
        return;
    const QString base = QDir(runtime).filePath(QStringLiteral("tonvista-%1").arg(QString::fromLatin1(digest)));
    serverName_ = base + QStringLiteral(".socket");
    lockPath_ = base + QStringLiteral(".lock");
}

AppInstance::~AppInstance() = default;

AppInstance::Claim AppInstance::claim()
{
    if (lockPath_.isEmpty()) {
        claimFailure_ = QStringLiteral("no usable runtime folder ($XDG_RUNTIME_DIR)");
        return Claim::unavailable;
    }
    lock_ = std::make_unique<QLockFile>(lockPath_);
    // Held for the whole run: never stale by age; a lock left by a process that has ended is
    // taken over.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        const QLockFile::LockError error = lock_->error();
        lock_.reset();
        if (error == QLockFile::LockFailedError)
            return Claim::heldByAnother;
        claimFailure_ = lockPath_ + QStringLiteral(": the lock file can\u2019t be created");
        return Claim::unavailable;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by an instance that ended without cleaning up: ours now.
    QLocalServer::removeServer(serverName_);
    if (!server_->listen(serverName_))
        qWarning("Tonvista %s: later launches cannot reach this one (%s)", qPrintable(applicationVersion()),
            qPrintable(server_->errorString()));
    connect(server_, &QLocalServer::newConnection, this, &AppInstance::answer);
    return Claim::claimed;
}

bool AppInstance::isListening() const
{
    return server_ && server_->isListening();
}

void AppInstance::answer()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto handle = [this, socket] {
            if (!socket->canReadLine() || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            const QByteArray line = socket->readLine(64);
            if (line == reopenRequest && reopen_)
                reopen_();
            socket->write(reopenAnswer);
            socket->flush();
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, handle);
        handle();
    }
}

bool AppInstance::askRunningInstanceToReopen(int timeoutMs) const
{
    // The running instance may be between taking its lock and listening: try again until
    // the deadline.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(serverName_);
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(reopenRequest);
            if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
                return false;
            while (!socket.canReadLine()) {
                if (deadline.hasExpired()
                    || !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                    return false;
            }
            return socket.readLine(64) == reopenAnswer;
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace tonvista
