#pragma once
// The one update service of the application: it looks at the update feed automatically (at
// most once a day, and only when a feed address is set) and when the user chooses "Check
// for Updates…". It tells the user about a newer version and offers to open its download
// page in the browser; it never downloads or installs anything. Its two settings, the feed
// address (empty: no checks) and the time of the last check, live in a small settings file
// of its own ($XDG_CONFIG_HOME/Tonvista/Updates.conf, keys "Tonvista.updateFeedURL" and
// "Tonvista.updateLastCheckTime"). Main thread only.

#include "kit/AppVersion.h"
#include "updates/UpdateChecker.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QSettings;
class QTimer;

namespace tonvista {

// What the user is told about a check.
struct UpdateAnswer {
    QString headline;                 // e.g. "Couldn't check for updates: the server did not answer in time."
    QString detail;                   // a line under it, or empty
    std::optional<QUrl> downloadPage; // offered as "Open Download Page"
    bool operator==(const UpdateAnswer&) const = default;
};

// The answer to `result` for this build's `currentVersion`.
UpdateAnswer updateAnswer(const UpdateCheckResult& result, const QString& currentVersion);

class UpdateController final : public QObject {
    Q_OBJECT

public:
    // Shows an answer; `userAsked` tells a "Check for Updates…" from an automatic check.
    using Presenter = std::function<void(const UpdateAnswer& answer, bool userAsked)>;

    struct Options {
        QString settingsFilePath; // empty: $XDG_CONFIG_HOME/Tonvista/Updates.conf
        QString currentVersion;   // empty: applicationVersion()
        UpdateChecker::Options checker{};
        std::chrono::hours automaticInterval{24};
        std::chrono::milliseconds firstAutomaticDelay{10000}; // after launch
        std::function<QDateTime()> now;                       // empty: the system clock
        Presenter present;                                    // empty: a message box
    };

    // The application's controller: its settings file, message boxes.
    explicit UpdateController(QObject* parent = nullptr);
    UpdateController(Options options, QObject* parent = nullptr);
    ~UpdateController() override;

    // "Check for Updates…": checks now and always answers, also when no feed is set.
    void checkForUpdates();

    // Begins the automatic checks: the first shortly after launch when a feed is set and the
    // last check is a day or more ago (or never happened), then again whenever a day has
    // passed. An automatic check speaks up only about a newer version.
    void startAutomaticChecks();

    QUrl feedURL() const;
    std::optional<QDateTime> lastCheckTime() const;
    bool isChecking() const { return checker_->isChecking(); }

    // Whether an automatic check is due at `now`.
    bool automaticCheckDue(const QDateTime& now) const;

signals:
    void checkFinished(const tonvista::UpdateCheckResult& result, bool userAsked);

private:
    void automaticTick();
    void finished(const UpdateCheckResult& result);
    QDateTime now() const;

    Options options_;
    std::unique_ptr<QSettings> settings_;
    UpdateChecker* checker_;
    QTimer* timer_;
    bool userAsked_ = false;
};

} // namespace tonvista
