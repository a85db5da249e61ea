#pragma once
// One look at the update feed: fetches it, reads it and compares its version with this
// build's. It only reports: nothing is downloaded but the feed, nothing is run. A check
// gives up after a time limit, refuses a body over a size limit, and reads feeds from https
// addresses only (plain http only from this computer's loopback address, and only when the
// options allow it, as the tests' local server needs). Main thread only.

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace tonvista {

struct UpdateCheckResult {
    enum class Kind {
        newerAvailable, // the feed names a newer version than this build
        upToDate,       // the feed names this version or an older one
        failed,         // the feed could not be fetched or read (`error` says why)
        notConfigured,  // no feed address is set
    };
    Kind kind = Kind::notConfigured;
    QString latestVersion; // the feed's version (newerAvailable, upToDate)
    QUrl downloadURL;      // the feed's download page, https (newerAvailable)
    QString error;         // a sentence end, e.g. "the server did not answer in time." (failed)
    bool operator==(const UpdateCheckResult&) const = default;
};

class UpdateChecker final : public QObject {
    Q_OBJECT

public:
    struct Options {
        // The whole check, from the request to the last byte.
        std::chrono::milliseconds timeout{15000};
        qint64 maxBodyBytes = 64 * 1024;
        // Lets plain http through when the host is a loopback address (tests only).
        bool allowLoopbackHttp = false;
    };

    UpdateChecker(QString currentVersion, Options options, QObject* parent = nullptr);
    ~UpdateChecker() override;

    // Starts a check of `feed`; false (and nothing happens) while one is running. The answer
    // always comes later, through finished(), never from inside this call.
    bool check(const QUrl& feed);
    bool isChecking() const noexcept { return reply_ != nullptr || pendingAnswer_; }

    const QString& currentVersion() const noexcept { return currentVersion_; }

    // Whether a feed at `url` may be fetched under these options; none when it may, else why not.
    static std::optional<QString> refusalOf(const QUrl& url, bool allowLoopbackHttp);

signals:
    void finished(const tonvista::UpdateCheckResult& result);

private:
    void answerLater(UpdateCheckResult result);
    void replyFinished();
    void abortWith(const QString& reason);

    QString currentVersion_;
    Options options_;
    QNetworkAccessManager* network_;
    QTimer* deadline_;
    QNetworkReply* reply_ = nullptr;
    QByteArray body_;
    QString abortReason_;
    bool pendingAnswer_ = false;
};

} // namespace tonvista
