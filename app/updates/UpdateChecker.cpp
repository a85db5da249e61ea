/*
 * Gets the update feed with one asynchronous request and turns the outcome into one queued result.
 * check() settles a missing or refused address without the network; otherwise it starts the
 * request and the deadline. A timeout or an oversized body goes through abortWith(), which ends in
 * replyFinished() just as a normal end does. There the abort reason, status, network error, size
 * and content are judged in that order, and each path leaves through answerLater().
 */
#include "updates/UpdateChecker.h"

#include "updates/UpdateFeed.h"
#include "updates/UpdateVersion.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace tonvista {

namespace {

UpdateCheckResult failure(const QString& why)
{
    return {UpdateCheckResult::Kind::failed, {}, {}, why};
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

UpdateChecker::UpdateChecker(QString currentVersion, Options options, QObject* parent)
    : QObject(parent)
    , currentVersion_(std::move(currentVersion))
    , options_(options)
    , network_(new QNetworkAccessManager(this))
    , deadline_(new QTimer(this))
{
    // Started once per check and not restarted by arriving data, so a slow trickle of bytes cannot
    // extend the limit.
    deadline_->setSingleShot(true);
    connect(
        deadline_, &QTimer::timeout, this, [this] { abortWith(QStringLiteral("the server did not answer in time.")); });
}

UpdateChecker::~UpdateChecker()
{
    // abort() emits finished() at once, so the reply is disconnected first; otherwise
    // replyFinished() would run on a half-destroyed checker.
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

std::optional<QString> UpdateChecker::refusalOf(const QUrl& url, bool allowLoopbackHttp)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("the update address is not a web address.");
    if (url.scheme() == QLatin1String("https"))
        return std::nullopt;
    if (url.scheme() == QLatin1String("http") && allowLoopbackHttp && isLoopbackHost(url.host()))
        return std::nullopt;
    return QStringLiteral("the update address must be an https address.");
}

bool UpdateChecker::check(const QUrl& feed)
{
    if (isChecking())
        return false;
    // A default result has the kind notConfigured.
    if (feed.isEmpty()) {
        answerLater({});
        return true;
    }
    if (const auto refusal = refusalOf(feed, options_.allowLoopbackHttp)) {
        answerLater(failure(*refusal));
        return true;
    }

    QNetworkRequest request(feed);
    // A redirect may not lead from https to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Tonvista/") + currentVersion_);
    // A reason left from an earlier check would silence abortWith() and make replyFinished()
    // report the old failure.
    body_.clear();
    abortReason_.clear();
    reply_ = network_->get(request);
    // Stops early when the server declares too large a length; the header may be absent, so the
    // bytes are counted as well.
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > options_.maxBodyBytes)
            abortWith(QStringLiteral("the update information is too large."));
    });
    connect(reply_, &QNetworkReply::readyRead, this, [this] {
        // Reads at most one byte past the limit, enough to prove the excess: with a limit of 65536
        // and 65000 bytes held, up to 537 are read, and 65537 aborts.
        body_ += reply_->read(options_.maxBodyBytes + 1 - body_.size());
        if (body_.size() > options_.maxBodyBytes)
            abortWith(QStringLiteral("the update information is too large."));
    });
    connect(reply_, &QNetworkReply::finished, this, &UpdateChecker::replyFinished);
    deadline_->start(options_.timeout);
    return true;
}

void UpdateChecker::abortWith(const QString& reason)
{
    // The first reason wins, and nothing happens once the reply has finished.
    if (!reply_ || !abortReason_.isEmpty())
        return;
    abortReason_ = reason;
    reply_->abort(); // finishes the reply, which answers with the reason
}

void UpdateChecker::replyFinished()
{
    deadline_->stop();
    // reply_ is cleared before answering, and isChecking() stays true because each path below sets
    // pendingAnswer_. The reply is emitting its signal here, so it is deleted later.
    QNetworkReply* reply = std::exchange(reply_, nullptr);
    reply->deleteLater();

    if (!abortReason_.isEmpty()) {
        answerLater(failure(abortReason_));
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt also reports statuses such as 404 as errors, so the status is tested first. It is 0 when
    // no HTTP response came, which leaves the case to the error below.
    if (status != 0 && (status < 200 || status > 299)) {
        answerLater(failure(QStringLiteral("the server answered with status %1.").arg(status)));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        QString text = reply->errorString();
        if (!text.endsWith(QLatin1Char('.')))
            text += QLatin1Char('.');
        answerLater(failure(QStringLiteral("the connection failed (%1)").arg(text.chopped(1)) + QLatin1Char('.')));
        return;
    }
    // Takes what readyRead left unread, under the same bound.
    body_ += reply->read(options_.maxBodyBytes + 1 - body_.size());
    if (body_.size() > options_.maxBodyBytes) {
        answerLater(failure(QStringLiteral("the update information is too large.")));
        return;
    }

    const auto parsed = parseUpdateFeed(body_);
    if (const auto* error = std::get_if<UpdateFeedError>(&parsed)) {
        answerLater(failure(error->message));
        return;
    }
    const auto& entry = std::get<UpdateFeedEntry>(parsed);
    const auto order = compareVersions(entry.version, currentVersion_);
    // The parser has already accepted the feed's version, so a missing order is blamed on this
    // build's.
    if (!order) {
        answerLater(failure(QStringLiteral("this build's version is not readable.")));
        return;
    }
    if (*order == std::strong_ordering::greater)
        answerLater({UpdateCheckResult::Kind::newerAvailable, entry.version, entry.downloadURL, {}});
    else
        answerLater({UpdateCheckResult::Kind::upToDate, entry.version, {}, {}});
}

void UpdateChecker::answerLater(UpdateCheckResult result)
{
    // Keeps check() refusing until the answer is out. It is cleared before the signal, so a slot
    // may start the next check; the queued call is dropped if the checker is destroyed first.
    pendingAnswer_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, result = std::move(result)] {
            pendingAnswer_ = false;
            emit finished(result);
        },
        Qt::QueuedConnection);
}

} // namespace tonvista
