#pragma once
// One running Tonvista per settings file. The first launch claims the settings file (a lock
// file beside it, released when the process ends, however it ends) and listens on a local
// socket in the user's runtime folder; a later launch on the same settings file finds the
// lock taken, asks the running instance to bring its main window back (the reopen rule,
// MainWindow::handleReopen) and ends. The claim is made before the engine exists, so two
// engines never read and write one settings file.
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

    // Claims the settings file; true when this process is now its instance (it then listens
    // for later launches), false when another running process holds it.
    bool claim();
    // For a launch that could not claim: asks the running instance to run the reopen rule.
    // True once it has answered; false when it could not be reached within `timeoutMs`.
    bool askRunningInstanceToReopen(int timeoutMs = 5000) const;
    // What the instance runs when a later launch asks (on the main thread).
    void setReopenHandler(std::function<void()> handler) { reopen_ = std::move(handler); }

    // The socket's full path: the runtime folder and a name made from the settings file.
    const QString& serverName() const { return serverName_; }
    const QString& lockFilePath() const { return lockPath_; }
    bool isListening() const;

private:
    void answer();

    QString serverName_;
    QString lockPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    std::function<void()> reopen_;
};

} // namespace tonvista
