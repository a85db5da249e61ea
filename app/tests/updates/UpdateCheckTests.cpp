// The update check: version order, the feed's form, the answers, and real transfers from a
// small HTTP server on the loopback address (newer, same, older, malformed, not found,
// stalled, too large), the address rules, and the controller's settings and timing.

#include "help/UpdateController.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdateFeed.h"
#include "updates/UpdateVersion.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace tonvista {
namespace {

using namespace std::chrono_literals;
using Kind = UpdateCheckResult::Kind;

// Qt allows one application object per process, so an existing one is reused and a new one is made
// only when the cast finds none. The new object is not deleted here. Tests call this before they
// make sockets or wait on signals, because both need Qt's event handling.
QApplication& application()
{
    // Static because QApplication keeps a reference to argc and uses the argv strings for as long
    // as it lives; locals would be gone when this function returns.
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QApplication::instance());
    if (!app)
        app = new QApplication(argc, argv);
    return *app;
}

// Answers every request with one scripted response, or keeps the connection open without
// a word (stall). Counts the requests it was sent.
class FeedServer : public QObject {
public:
    struct Response {
        // Any status other than 200 is sent with the reason "Not Found", so 404 is the value that
        // reads naturally.
        int status = 200;
        QByteArray body;
        bool stall = false;
        // A Content-Length that differs from the body; -1: none (the body ends with the connection).
        std::optional<qint64> declaredLength;
    };

    // Port 0 lets the system choose a free port, so servers in different tests don't collide;
    // url() then reads the chosen port back.
    FeedServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the loop takes
            // them until nextPendingConnection() returns null.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // A pending socket starts out as a child of the QTcpServer. Under this object it
                // stays alive, even when stalled, until the FeedServer itself is destroyed.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request can arrive in pieces, so bytes are gathered until the blank line
                    // that ends the HTTP headers. The buffer is shared by all connections, which
                    // works as long as requests come one after another.
                    request_ += socket->readAll();
                    if (!request_.contains("\r\n\r\n"))
                        return;
                    // Counted before the stall branch, so a request that never gets an answer
                    // still shows in the total.
                    ++requests;
                    request_.clear();
                    // Nothing is written and the socket stays open, so the client sees neither
                    // data nor an end and has to rely on its own timeout.
                    if (response.stall)
                        return;
                    const QByteArray reason = response.status == 200 ? "OK" : "Not Found";
                    // An empty optional does not compare equal to -1, so this is true only when a
                    // test asked for a response without Content-Length.
                    const bool untold = response.declaredLength == -1;
                    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " + reason + "\r\n"
                        + "Content-Type: application/json\r\nConnection: close\r\n";
                    // With no declared length the real body size is sent; with 100'000'000
                    // declared, that number goes out over a body of a few dozen bytes.
                    if (!untold)
                        head += "Content-Length: "
                            + QByteArray::number(response.declaredLength.value_or(response.body.size())) + "\r\n";
                    socket->write(head + "\r\n" + response.body);
                    socket->flush();
                    // disconnectFromHost() closes after the pending bytes are written, which also
                    // marks the end of a body without a length. With a false length the connection
                    // stays open, so the client's refusal can't come from an early close.
                    if (!response.declaredLength || untold)
                        socket->disconnectFromHost();
                });
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server_.serverPort())); }

    // Read when a request is complete, so a test sets it before starting the check. It stays in
    // force for later requests until it is replaced.
    Response response;
    int requests = 0;

private:
    QTcpServer server_;
    QByteArray request_;
};

// With the defaults the answer is sent at once and its Content-Length matches the body. Passing -1
// as `declared` leaves the header out.
FeedServer::Response respond(int status, QByteArray body, bool stall = false, std::optional<qint64> declared = {})
{
    FeedServer::Response r;
    r.status = status;
    r.body = std::move(body);
    r.stall = stall;
    r.declaredLength = declared;
    return r;
}

// The arguments are pasted in without JSON escaping, so they must not hold quotes or backslashes.
// feed("1.4.0") gives an object with that version and the default https page.
QByteArray feed(const char* version, const char* url = "https://example.org/tonvista/download")
{
    return QByteArray("{\"version\": \"") + version + "\", \"downloadURL\": \"" + url + "\"}";
}

// Runs one check and waits for its answer (the checker itself gives up after its timeout).
UpdateCheckResult runCheck(UpdateChecker& checker, const QUrl& url)
{
    // The spy has to exist before check() is called, or an answer sent from inside it would go
    // unseen and the isEmpty() test below would prove nothing.
    QSignalSpy spy(&checker, &UpdateChecker::finished);
    EXPECT_TRUE(checker.check(url));
    EXPECT_TRUE(spy.isEmpty()); // never answered from inside check()
    // The wait ends as soon as the signal arrives. Its 20 s limit lies above the 10 s default of
    // loopbackOptions(), so a timeout in the checker is still received as an answer.
    EXPECT_TRUE(spy.wait(20000));
    // Without a signal a default result is returned, since front() on an empty spy is not allowed;
    // the failed wait has already been recorded.
    return spy.isEmpty() ? UpdateCheckResult{} : spy.front().front().value<UpdateCheckResult>();
}

UpdateChecker::Options loopbackOptions(std::chrono::milliseconds timeout = 10s)
{
    UpdateChecker::Options options;
    options.allowLoopbackHttp = true;
    options.timeout = timeout;
    return options;
}

TEST(UpdateVersion, OrdersDottedVersionsAndRefusesAnythingElse)
{
    struct Case {
        const char* a;
        const char* b;
        // nullopt means the pair can't be ordered because one side is not a valid version, which
        // is different from equal.
        std::optional<std::strong_ordering> order;
    };
    const auto less = std::strong_ordering::less;
    const auto equal = std::strong_ordering::equal;
    const auto greater = std::strong_ordering::greater;
    const std::vector<Case> cases{
        {"0.1.0", "0.1.0", equal}, {"1.3", "1.3.0", equal}, {"1.3.0.0", "1.3", equal}, {"1.3.1", "1.3.0", greater},
        {"1.10.0", "1.9.9", greater}, // numbers, not text
        {"0.9", "0.10", less}, {"2", "1.99.99", greater}, {"1.3.0", "1.3.0.1", less}, {"007.1", "7.1", equal},
        {"999999999.0", "1.0", greater}, {"v1.3.0", "1.3.0", std::nullopt}, {"1.3.0-beta", "1.3.0", std::nullopt},
        {"1..3", "1.3", std::nullopt}, {"", "1.0", std::nullopt}, {"1.3.", "1.3", std::nullopt},
        {" 1.3", "1.3", std::nullopt}, {"1.2.3.4.5", "1.2", std::nullopt}, {"1.-2", "1.2", std::nullopt},
        {"1234567890.0", "1.0", std::nullopt}, // ten digits
        {"1.٣", "1.3", std::nullopt},          // a digit of another script
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.order) << c.a << " vs " << c.b;
}

TEST(UpdateFeed, ReadsTheVersionAndAnHttpsDownloadPage)
{
    const auto entry = parseUpdateFeed(feed("1.4.0"));
    ASSERT_TRUE(std::holds_alternative<UpdateFeedEntry>(entry));
    EXPECT_EQ(
        std::get<UpdateFeedEntry>(entry), (UpdateFeedEntry{"1.4.0", QUrl("https://example.org/tonvista/download")}));
    // Keys the parser doesn't know, here "notes", must not make a feed unreadable, so a feed can
    // gain fields.
    EXPECT_TRUE(std::holds_alternative<UpdateFeedEntry>(
        parseUpdateFeed(R"({"version":"2.0","downloadURL":"https://a.example/x","notes":[1,2]})")));

    const QString unreadable = QStringLiteral("the update information is not readable.");
    const QString insecure = QStringLiteral("the download page is not an https address.");
    const std::vector<std::pair<QByteArray, QString>> bad{
        {"", unreadable},
        {"not json", unreadable},
        {"[\"1.4.0\"]", unreadable},
        {R"({"version":"1.4.0"})", unreadable},
        {R"({"downloadURL":"https://example.org"})", unreadable},
        {R"({"version":1.4,"downloadURL":"https://example.org"})", unreadable},
        {R"({"version":"1.4.0-rc1","downloadURL":"https://example.org"})", unreadable},
        {R"({"version":"1.4.0","downloadURL":"http://example.org/dl"})", insecure},
        {R"({"version":"1.4.0","downloadURL":"file:///usr/bin/tonvista"})", insecure},
        {R"x({"version":"1.4.0","downloadURL":"javascript:alert(1)"})x", insecure},
        {R"({"version":"1.4.0","downloadURL":"https://"})", insecure},
    };
    for (const auto& [body, message] : bad) {
        const auto parsed = parseUpdateFeed(body);
        // ASSERT rather than EXPECT, because std::get throws when the variant holds the other
        // alternative.
        ASSERT_TRUE(std::holds_alternative<UpdateFeedError>(parsed)) << body.toStdString();
        EXPECT_EQ(std::get<UpdateFeedError>(parsed).message, message) << body.toStdString();
    }
}

TEST(UpdateAnswer, TellsEachOutcomeAndOffersOnlyAnHttpsDownloadPage)
{
    const QUrl page("https://example.org/tonvista/download");
    const UpdateAnswer newer = updateAnswer({Kind::newerAvailable, "1.4.0", page, {}}, "0.1.0");
    EXPECT_EQ(newer.headline, QStringLiteral("A new version of Tonvista is available."));
    EXPECT_TRUE(newer.detail.contains(QStringLiteral("Tonvista 1.4.0 is available; you have 0.1.0.")));
    EXPECT_EQ(newer.downloadPage, page);
    // The same result with an http page still yields an answer, but without a page to open: the
    // https rule is applied here again, independently of the feed parser.
    EXPECT_EQ(updateAnswer({Kind::newerAvailable, "1.4.0", QUrl("http://example.org/"), {}}, "0.1.0").downloadPage,
        std::nullopt);

    const UpdateAnswer same = updateAnswer({Kind::upToDate, "0.1.0", {}, {}}, "0.1.0");
    EXPECT_EQ(same.headline, QStringLiteral("You're up to date."));
    EXPECT_EQ(same.detail, QStringLiteral("Tonvista 0.1.0 is the newest version available."));
    EXPECT_EQ(same.downloadPage, std::nullopt);

    // The error text is placed after "Couldn't check for updates: ", which is why the checker's
    // messages start in lower case and end with a full stop.
    const UpdateAnswer failed = updateAnswer({Kind::failed, {}, {}, "the server did not answer in time."}, "0.1.0");
    EXPECT_EQ(failed.headline, QStringLiteral("Couldn't check for updates: the server did not answer in time."));

    const UpdateAnswer none = updateAnswer({Kind::notConfigured, {}, {}, {}}, "0.1.0");
    EXPECT_EQ(none.headline, QStringLiteral("Update checks aren't set up in this build."));
    EXPECT_TRUE(none.detail.isEmpty());
    EXPECT_EQ(none.downloadPage, std::nullopt);
}

TEST(UpdateChecker, AnswersNewerSameAndOlderFromTheFeed)
{
    application();
    FeedServer server;
    UpdateChecker checker(QStringLiteral("0.1.0"), loopbackOptions());
    struct Case {
        const char* version;
        Kind kind;
    };
    // 0.1 equals 0.1.0 and 0.0.9 is older than it; both must read as up to date, so an older feed
    // never offers a downgrade.
    for (const Case& c : {Case{"0.2.0", Kind::newerAvailable}, Case{"0.1.0", Kind::upToDate},
             Case{"0.1", Kind::upToDate}, Case{"0.0.9", Kind::upToDate}}) {
        server.response = respond(200, feed(c.version));
        const UpdateCheckResult result = runCheck(checker, server.url());
        EXPECT_EQ(result.kind, c.kind) << c.version;
        // The version is reported as the feed wrote it: "0.1" stays "0.1" and is not padded to
        // "0.1.0".
        EXPECT_EQ(result.latestVersion, QString::fromUtf8(c.version));
        if (c.kind == Kind::newerAvailable) {
            EXPECT_EQ(result.downloadURL, QUrl("https://example.org/tonvista/download"));
        }
    }
    // One request for each of the four cases: the reused checker neither answers from an earlier
    // result nor asks twice.
    EXPECT_EQ(server.requests, 4);
}

TEST(UpdateChecker, ReportsMalformedFeedsMissingPagesStallsAndOversizedBodies)
{
    application();
    FeedServer server;
    // The short timeout keeps the stalled case quick, and the 1024-byte limit lets small bodies
    // count as too large.
    UpdateChecker::Options options = loopbackOptions(400ms);
    options.maxBodyBytes = 1024;
    UpdateChecker checker(QStringLiteral("0.1.0"), options);

    // Several bodies carry 9.9.9, so a missed error would show up as a newer version. The padding
    // is spaces, which JSON allows before a value, so size alone is what makes those feeds fail.
    const std::vector<std::pair<FeedServer::Response, QString>> cases{
        {respond(200, "{\"version\": \"9.9.9\""), "the update information is not readable."},
        {respond(200, feed("9.9.9", "http://example.org/download")), "the download page is not an https address."},
        {respond(404, "<html>Not Found</html>"), "the server answered with status 404."},
        {respond(200, {}, true), "the server did not answer in time."},
        {respond(200, QByteArray(4096, ' ') + feed("9.9.9")), "the update information is too large."},
        // A server that claims a huge body is refused before it is read.
        {respond(200, feed("9.9.9"), false, 100'000'000), "the update information is too large."},
        // One that does not say how long its body is is cut off while it is read.
        {respond(200, QByteArray(64 * 1024, ' ') + feed("9.9.9"), false, -1), "the update information is too large."},
    };
    for (const auto& [response, error] : cases) {
        server.response = response;
        const UpdateCheckResult result = runCheck(checker, server.url());
        EXPECT_EQ(result.kind, Kind::failed) << error.toStdString();
        EXPECT_EQ(result.error, error);
        // The checker must be idle again after every failure, as the next round starts a check on
        // the same object.
        EXPECT_FALSE(checker.isChecking());
    }

    // Nothing listens on a closed port: the connection's failure is reported.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    // The port is read while the server still listens; after close() serverPort() returns 0.
    const QUrl gone(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(closed.serverPort()));
    closed.close();
    const UpdateCheckResult refused = runCheck(checker, gone);
    EXPECT_EQ(refused.kind, Kind::failed);
    EXPECT_TRUE(refused.error.startsWith(QStringLiteral("the connection failed ("))) << refused.error.toStdString();
}

TEST(UpdateChecker, FetchesFromHttpsOnlyAndPlainHttpOnlyOnLoopbackInTests)
{
    application();
    const QString https = QStringLiteral("the update address must be an https address.");
    const QString notWeb = QStringLiteral("the update address is not a web address.");
    struct Case {
        const char* url;
        bool allowLoopbackHttp;
        std::optional<QString> refusal;
    };
    const std::vector<Case> cases{
        {"https://updates.example.org/feed.json", false, std::nullopt},
        {"http://127.0.0.1:8080/feed.json", true, std::nullopt},
        {"http://[::1]:8080/feed.json", true, std::nullopt},
        {"http://localhost/feed.json", true, std::nullopt},
        {"http://127.0.0.1:8080/feed.json", false, https},
        {"http://updates.example.org/feed.json", true, https},
        {"http://10.0.0.1/feed.json", true, https},
        {"ftp://updates.example.org/feed.json", true, https},
        {"file:///etc/passwd", true, notWeb},
        {"feed.json", true, notWeb},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateChecker::refusalOf(QUrl(QString::fromUtf8(c.url)), c.allowLoopbackHttp), c.refusal) << c.url;

    // A refused address is answered without a request.
    FeedServer server;
    server.response = respond(200, feed("9.9.9"));
    // Default options leave loopback http off, so the test server's own address is refused. Its
    // feed offers 9.9.9, so a request that slipped through would give newerAvailable instead of a
    // failure.
    UpdateChecker production(QStringLiteral("0.1.0"), UpdateChecker::Options{});
    const UpdateCheckResult result = runCheck(production, server.url());
    EXPECT_EQ(result.kind, Kind::failed);
    EXPECT_EQ(result.error, https);
    EXPECT_EQ(server.requests, 0);

    // With no address the answer is that checks are not set up.
    EXPECT_EQ(runCheck(production, QUrl()).kind, Kind::notConfigured);
}

// Each test gets a new fixture, so the settings folder and the list of shown answers start empty.
// The settings file, the clock and the display of answers are all handed to the controller through
// options(), and a test stores its settings before it constructs the controller.
class UpdateControllerTest : public ::testing::Test {
protected:
    void SetUp() override { application(); }

    QString settingsPath() const { return QDir(dir_.path()).filePath(QStringLiteral("Updates.conf")); }

    void storeFeed(const QString& url)
    {
        // The local QSettings writes its changes to the file when it is destroyed at the end of
        // this function.
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Tonvista.updateFeedURL"), url);
    }
    void storeLastCheck(const QDateTime& time)
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        // ISO text keeps whole seconds and marks UTC with a Z, so 23 hours before now_ is stored
        // as 2026-12-14T13:00:00Z.
        settings.setValue(QStringLiteral("Tonvista.updateLastCheckTime"), time.toString(Qt::ISODate));
    }

    UpdateController::Options options()
    {
        UpdateController::Options o;
        o.settingsFilePath = settingsPath();
        o.currentVersion = QStringLiteral("0.1.0");
        o.checker = loopbackOptions();
        // No delay, so an automatic check starts as soon as the event loop runs.
        o.firstAutomaticDelay = 0ms;
        // The callbacks hold `this`, so a controller must not outlive the fixture; those in the
        // tests are locals of the test body. The clock reads now_ at each call.
        o.now = [this] { return now_; };
        o.present = [this](const UpdateAnswer& answer, bool userAsked) { shown_.push_back({answer, userAsked}); };
        return o;
    }

    static bool waitFor(UpdateController& controller)
    {
        // The spy is made after the check was started, which works because the answer comes later
        // through the event loop and not from within checkForUpdates().
        QSignalSpy spy(&controller, &UpdateController::checkFinished);
        return spy.wait(20000);
    }

    QTemporaryDir dir_;
    QDateTime now_ = QDateTime(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
    std::vector<std::pair<UpdateAnswer, bool>> shown_;
};

TEST_F(UpdateControllerTest, WithoutAFeedTheCommandSaysChecksArentSetUp)
{
    UpdateController controller(options());
    EXPECT_TRUE(controller.feedURL().isEmpty());
    // No check was ever made, yet none is due: without a feed address there is nothing to ask.
    EXPECT_FALSE(controller.automaticCheckDue(now_));
    controller.checkForUpdates();
    ASSERT_TRUE(waitFor(controller));
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].first.headline, QStringLiteral("Update checks aren't set up in this build."));
    EXPECT_TRUE(shown_[0].second);
    // An answer that checks aren't set up does not count as a check, so no time is remembered.
    EXPECT_EQ(controller.lastCheckTime(), std::nullopt);
}

TEST_F(UpdateControllerTest, TheCommandAlwaysAnswersAndRemembersTheCheck)
{
    FeedServer server;
    storeFeed(server.url().toString());
    UpdateController controller(options());
    EXPECT_EQ(controller.feedURL(), server.url());

    server.response = respond(200, feed("0.1.0"));
    controller.checkForUpdates();
    ASSERT_TRUE(waitFor(controller));
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].first.headline, QStringLiteral("You're up to date."));
    EXPECT_EQ(controller.lastCheckTime(), now_);

    server.response = respond(200, feed("1.0.0"));
    controller.checkForUpdates();
    ASSERT_TRUE(waitFor(controller));
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[1].first.downloadPage, QUrl("https://example.org/tonvista/download"));

    // A failure is shown as well, because the user asked and must get some answer.
    server.response = respond(404, {});
    controller.checkForUpdates();
    ASSERT_TRUE(waitFor(controller));
    ASSERT_EQ(shown_.size(), 3u);
    EXPECT_EQ(
        shown_[2].first.headline, QStringLiteral("Couldn't check for updates: the server answered with status 404."));
}

TEST_F(UpdateControllerTest, AutomaticChecksComeAtMostDailyAndSpeakOnlyOfANewerVersion)
{
    FeedServer server;
    storeFeed(server.url().toString());
    {
        UpdateController controller(options());
        EXPECT_TRUE(controller.automaticCheckDue(now_)); // never checked
    }
    // The last check was 23 hours ago, so none is due now, but one is an hour later, at exactly 24
    // hours. Seen from two days back, that check lies 25 hours in the future, which counts as due;
    // otherwise a clock set back would silence checks for a long time.
    storeLastCheck(now_.addSecs(-23 * 3600));
    {
        UpdateController controller(options());
        EXPECT_FALSE(controller.automaticCheckDue(now_));
        EXPECT_TRUE(controller.automaticCheckDue(now_.addSecs(3600)));
        EXPECT_TRUE(controller.automaticCheckDue(now_.addDays(-2))); // the clock was put back
    }

    // Due: an up-to-date answer stays silent, but the check is remembered.
    storeLastCheck(now_.addDays(-2));
    server.response = respond(200, feed("0.1.0"));
    {
        UpdateController controller(options());
        // A spy of its own instead of waitFor(), since the signal's second argument is needed: it
        // is false for a check the user did not ask for.
        QSignalSpy spy(&controller, &UpdateController::checkFinished);
        controller.startAutomaticChecks();
        ASSERT_TRUE(spy.wait(20000));
        EXPECT_FALSE(spy.front().at(1).toBool());
        EXPECT_TRUE(shown_.empty());
        EXPECT_EQ(controller.lastCheckTime(), now_);
        EXPECT_FALSE(controller.automaticCheckDue(now_));
    }
    // The controllers built earlier were only asked whether a check is due, and that must not send
    // a request.
    EXPECT_EQ(server.requests, 1);

    // A newer version is told about.
    storeLastCheck(now_.addDays(-2));
    server.response = respond(200, feed("0.2.0"));
    UpdateController controller(options());
    controller.startAutomaticChecks();
    ASSERT_TRUE(waitFor(controller));
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_FALSE(shown_[0].second);
    EXPECT_EQ(shown_[0].first.headline, QStringLiteral("A new version of Tonvista is available."));
}

} // namespace
} // namespace tonvista
