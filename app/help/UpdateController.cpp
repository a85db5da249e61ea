/*
 * Runs update checks from two triggers, a timer and the user, through one shared checker, so at
 * most one check runs at a time. Both paths end in finished(), which records the time, decides
 * whether to speak, and passes the worded answer to the presenter before emitting the signal. The
 * flag userAsked_ carries the user's request from the start of a check to its result. Automatic
 * checks stay off until startAutomaticChecks() is called.
 */
#include "help/UpdateController.h"

#include "kit/FrontWindow.h"
#include "updates/UpdateFeed.h"

#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

namespace tonvista {

namespace {

const QString feedKey = QStringLiteral("Tonvista.updateFeedURL");
const QString lastCheckKey = QStringLiteral("Tonvista.updateLastCheckTime");

QString defaultSettingsPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Tonvista/Updates.conf"));
}

void showInMessageBox(const UpdateAnswer& answer, bool)
{
    // Over the window the check was asked from (the window the user acts in).
    auto* box = new QMessageBox(
        QMessageBox::Information, QStringLiteral("Tonvista"), answer.headline, QMessageBox::NoButton, actingWindow());
    // The headline may carry error text from the check, which must not be read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(answer.detail);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (answer.downloadPage) {
        QPushButton* open = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
        // Copied because the click comes later, when `answer` may no longer exist.
        const QUrl page = *answer.downloadPage;
        QObject::connect(open, &QPushButton::clicked, open, [page] { QDesktopServices::openUrl(page); });
        box->addButton(QMessageBox::Close);
    } else {
        box->addButton(QMessageBox::Ok);
    }
    bringToFront(*box, box->parentWidget());
}

} // namespace

UpdateAnswer updateAnswer(const UpdateCheckResult& result, const QString& currentVersion)
{
    using Kind = UpdateCheckResult::Kind;
    switch (result.kind) {
    case Kind::newerAvailable:
        // A download address that isSecureDownloadURL() refuses still yields the news, but without
        // the button that opens the page.
        return {QStringLiteral("A new version of Tonvista is available."),
            QStringLiteral("Tonvista %1 is available; you have %2. Its download page tells how to install it.")
                .arg(result.latestVersion, currentVersion),
            isSecureDownloadURL(result.downloadURL) ? std::optional<QUrl>(result.downloadURL) : std::nullopt};
    case Kind::upToDate:
        return {QStringLiteral("You're up to date."),
            QStringLiteral("Tonvista %1 is the newest version available.").arg(currentVersion), std::nullopt};
    case Kind::failed:
        return {QStringLiteral("Couldn't check for updates: ") + result.error, {}, std::nullopt};
    case Kind::notConfigured:
        break;
    }
    return {QStringLiteral("Update checks aren't set up in this build."), {}, std::nullopt};
}

UpdateController::UpdateController(QObject* parent) : UpdateController(Options{}, parent) { }

UpdateController::UpdateController(Options options, QObject* parent) : QObject(parent), options_(std::move(options))
{
    // Empty options are filled in first, since the settings and the checker below are built from
    // them.
    if (options_.settingsFilePath.isEmpty())
        options_.settingsFilePath = defaultSettingsPath();
    if (options_.currentVersion.isEmpty())
        options_.currentVersion = applicationVersion();
    if (!options_.present)
        options_.present = showInMessageBox;
    settings_ = std::make_unique<QSettings>(options_.settingsFilePath, QSettings::IniFormat);
    checker_ = new UpdateChecker(options_.currentVersion, options_.checker, this);
    timer_ = new QTimer(this);
    // Single shot because the waits differ: the first is firstAutomaticDelay, and each tick then
    // sets the next one itself.
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &UpdateController::automaticTick);
    connect(checker_, &UpdateChecker::finished, this, &UpdateController::finished);
}

UpdateController::~UpdateController() = default;

QUrl UpdateController::feedURL() const
{
    const QVariant value = settings_->value(feedKey);
    // A missing key gives an invalid variant, and an unquoted INI value with a comma gives a
    // string list; both count as no feed.
    if (value.typeId() != QMetaType::QString)
        return {};
    return QUrl(value.toString().trimmed(), QUrl::StrictMode);
}

std::optional<QDateTime> UpdateController::lastCheckTime() const
{
    const QDateTime time = QDateTime::fromString(settings_->value(lastCheckKey).toString(), Qt::ISODate);
    return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}

QDateTime UpdateController::now() const
{
    return options_.now ? options_.now() : QDateTime::currentDateTimeUtc();
}

bool UpdateController::automaticCheckDue(const QDateTime& at) const
{
    if (feedURL().isEmpty())
        return false;
    const auto last = lastCheckTime();
    // A last check in the future (a clock put back) does not hold the checks off.
    if (!last || *last > at)
        return true;
    // With the default 24 hours the limit is 86400 s: last checked at 10:00:00, a check is due
    // from 10:00:00 the next day, not at 09:59:59.
    return last->secsTo(at) >= std::chrono::duration_cast<std::chrono::seconds>(options_.automaticInterval).count();
}

void UpdateController::checkForUpdates()
{
    // Set even while a check is running: an automatic check under way then answers the user, and
    // no second one is started.
    userAsked_ = true;
    if (!checker_->isChecking())
        checker_->check(feedURL());
}

void UpdateController::startAutomaticChecks()
{
    timer_->start(options_.firstAutomaticDelay);
}

void UpdateController::automaticTick()
{
    if (!checker_->isChecking() && automaticCheckDue(now()))
        checker_->check(feedURL());
    // Looked at again within the hour, so a day's check is never more than an hour late.
    timer_->start(std::chrono::hours(1));
}

void UpdateController::finished(const UpdateCheckResult& result)
{
    // Cleared before presenting, so the request counts for one result only and a new one made by
    // the presenter is kept.
    const bool userAsked = std::exchange(userAsked_, false);
    // A failed check is recorded too, so the next automatic one waits the full interval; an
    // unconfigured one leaves the time untouched.
    if (result.kind != UpdateCheckResult::Kind::notConfigured) {
        settings_->setValue(lastCheckKey, now().toUTC().toString(Qt::ISODate));
        settings_->sync();
    }
    if (userAsked || result.kind == UpdateCheckResult::Kind::newerAvailable)
        options_.present(updateAnswer(result, options_.currentVersion), userAsked);
    emit checkFinished(result, userAsked);
}

} // namespace tonvista
