/*
 * Turns the feed's JSON into a version and a download address, or into an error whose message
 * UpdateChecker passes on as it is. Both values must hold up before an entry is returned, so
 * callers need not test them again.
 */
#include "updates/UpdateFeed.h"

#include "updates/UpdateVersion.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace tonvista {

namespace {

UpdateFeedError unreadable()
{
    return {QStringLiteral("the update information is not readable.")};
}

} // namespace

std::variant<UpdateFeedEntry, UpdateFeedError> parseUpdateFeed(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Valid JSON with an array at the top is refused too.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return unreadable();
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue download = object.value(QStringLiteral("downloadURL"));
    // A missing key gives an undefined value, which is not a string, so it fails here like a wrong
    // type.
    if (!version.isString() || !download.isString() || !parseVersion(version.toString()))
        return unreadable();
    const QUrl url(download.toString(), QUrl::StrictMode);
    if (!isSecureDownloadURL(url))
        return UpdateFeedError{QStringLiteral("the download page is not an https address.")};
    return UpdateFeedEntry{version.toString(), url};
}

// QUrl lower-cases the scheme, so HTTPS passes as well.
bool isSecureDownloadURL(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

} // namespace tonvista
