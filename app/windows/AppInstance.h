#pragma once
// One running Tonvista per settings file. The first launch claims the settings file (a lock
// file in the user's runtime folder, named after the settings file and released when the
// process ends, however it ends) and listens on a local socket beside the lock; a later
// launch on the same settings file finds the lock taken, asks the running instance to bring
// its main window back (the reopen rule, AppContext::reopen) and ends. The claim is
// made before the engine exists, so two engines never read and write one settings file.
//
// Only a lock held by another process means another instance. When the lock cannot be made
// at all (no usable runtime folder, a read-only one), the launch starts normally: one
// instance per settings file is then not guaranteed. Nothing here needs the settings folder
// to be writable.
//
// The runtime folder is $XDG_RUNTIME_DIR; when it is unset, a folder of this user's own in
// the temporary folder ("tonvista-<uid>", mode 0700, refused unless it is ours and private).
//
// Launches with other settings files (another XDG_CONFIG_HOME) are separate instances.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace tonvista {

class AppInstance final : public QObject {
    Q_OBJECT

public:
    // `settingsFilePath`: the settings file this launch would use.
    explicit AppInstance(const QString& settingsFilePath, QObject* parent = nullptr);
    ~AppInstance() override;

    enum class Claim {
        claimed,       // this process is the instance now (and listens for later launches)
        heldByAnother, // another running process holds the lock
        unavailable,   // the lock could not be made: claimFailure() says why
    };
    Claim claim();
    // Why the lock could not be made (after Claim::unavailable).
    const QString& claimFailure() const { return claimFailure_; }
    // For a launch that could not claim: asks the running instance to run the reopen rule.
    // True once it has answered; false when it could not be reached within `timeoutMs`.
    bool askRunningInstanceToReopen(int timeoutMs = 5000) const;
    // What the instance runs when a later launch asks (on the main thread).
    void setReopenHandler(std::function<void()> handler) { reopen_ = std::move(handler); }

    // The runtime folder, none when there is no usable one.
    static QString runtimeFolder();
    // The socket's and the lock's full paths: the runtime folder and a name made from the
    // settings file (empty without a runtime folder).
    const QString& serverName() const { return serverName_; }
    const QString& lockFilePath() const { return lockPath_; }
    bool isListening() const;

private:
    void answer();

    QString serverName_;
    QString lockPath_;
    QString claimFailure_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    std::function<void()> reopen_;
};

} // namespace tonvista
