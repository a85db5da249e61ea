// The about window (version line, logo place, links, notice year) and the release notes
// (their list, the LATEST badge, the dividers, wrapping).

#include "help/AboutWindowView.h"
#include "help/LicenseWindowView.h"
#include "help/ReleaseNotesWindowView.h"
#include "kit/AppVersion.h"
#include "kit/Theme.h"
#include "modules/levelhistory/LevelHistoryReport.h"

#include "ViewTestSupport.h"

#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QLayout>
#include <QSet>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

TEST(AboutWindow, VersionLineFallsBackToZeroOneZeroAndOne)
{
    struct Case {
        std::optional<QString> version;
        std::optional<QString> build;
        const char* line;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, "Version 0.1.0 (1)"},
        {QString(), QString(), "Version 0.1.0 (1)"},
        {QStringLiteral("1.3.1"), std::nullopt, "Version 1.3.1 (1)"},
        {std::nullopt, QStringLiteral("42"), "Version 0.1.0 (42)"},
        {QStringLiteral("2.0"), QStringLiteral("7"), "Version 2.0 (7)"},
    };
    // Streaming the expected line names the failing row, since all the rows share this one check.
    for (const Case& c : cases)
        EXPECT_EQ(aboutVersionLine(c.version, c.build), QString::fromUtf8(c.line)) << c.line;

    // This build: the project's version, and "1" while no build number is given.
    const AboutContent current = AboutContent::current(QDate(2026, 12, 15));
    EXPECT_EQ(
        aboutVersionLine(current.version, current.build), QStringLiteral("Version %1 (1)").arg(applicationVersion()));
}

TEST(AboutWindow, NoticeTakesTheYearFromTheClock)
{
    testing::application();
    // The year follows the date passed in, which lets a test fix it; without an argument it is
    // today's.
    EXPECT_EQ(AboutContent::current(QDate(2031, 3, 2)).year, 2031);
    EXPECT_EQ(AboutContent::current().year, QDate::currentDate().year());
    AboutContent content = AboutContent::current(QDate(2031, 3, 2));
    AboutWindowView window(content);
    EXPECT_EQ(window.noticeLabel().text(), QString::fromUtf8("© 2031 The Tonvista Project"));
    EXPECT_EQ(window.versionLabel().text(), QStringLiteral("Version %1 (1)").arg(applicationVersion()));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("About Tonvista"));
    EXPECT_EQ(window.size(), QSize(300, 320));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
}

TEST(AboutWindow, KeepsItsLayoutWithoutALogo)
{
    testing::application();
    EXPECT_FALSE(shippedLogo().isNull());
    // The readme and licence are cleared before the copy is made, so the two contents differ in
    // the logo alone. Any difference in geometry below must then come from the logo.
    AboutContent withLogo = AboutContent::current(QDate(2026, 1, 1));
    withLogo.readme.reset();
    withLogo.license.clear();
    AboutContent without = withLogo;
    without.logo = QImage();

    AboutWindowView a(withLogo);
    AboutWindowView b(without);
    // These windows are never shown, so nothing has laid them out yet. Polishing applies the style
    // and fonts, and activating the layout then gives the children their final places; without
    // both, the geometries compared below would mean little.
    for (AboutWindowView* w : {&a, &b}) {
        w->ensurePolished();
        w->layout()->activate();
    }
    EXPECT_TRUE(a.logo().hasLogo());
    EXPECT_FALSE(b.logo().hasLogo());
    // The empty logo keeps its full 84 by 84 square, which is what holds the labels below it in
    // place.
    EXPECT_EQ(b.logo().size(), QSize(84, 84));
    EXPECT_EQ(a.logo().geometry(), b.logo().geometry());
    EXPECT_EQ(a.versionLabel().geometry(), b.versionLabel().geometry());
    EXPECT_EQ(a.noticeLabel().geometry(), b.noticeLabel().geometry());

    // The logo is clipped to a circle: a corner of its square stays the background.
    QImage image = testing::blankImage(300, 320);
    a.render(&image);
    const QPoint topLeft = a.logo().geometry().topLeft();
    // The square's centre is (42, 42) and the circle's radius 42. The point (2, 2) lies about 57
    // pixels from the centre, so it is outside the circle and must show the background.
    EXPECT_TRUE(testing::near(image.pixelColor(topLeft + QPoint(2, 2)), Theme::background(), 2));
    // The point (42, 70) is 28 pixels straight below the centre, well inside the circle, so the
    // logo must have painted it.
    EXPECT_FALSE(testing::near(image.pixelColor(topLeft + QPoint(42, 70)), Theme::background(), 10));
    QImage empty = testing::blankImage(300, 320);
    b.render(&empty);
    // The same point without a logo is plain background, which shows that the colour found above
    // came from the logo and not from the window.
    EXPECT_TRUE(testing::near(empty.pixelColor(topLeft + QPoint(42, 70)), Theme::background(), 2));
}

TEST(AboutWindow, LinksTheReadmeAndOpensTheShippedLicence)
{
    testing::application();
    AboutContent content = AboutContent::current(QDate(2026, 1, 1));
    content.readme.reset();
    content.license.clear();
    AboutWindowView plain(content);
    EXPECT_EQ(plain.websiteLink().textFormat(), Qt::PlainText);
    EXPECT_EQ(plain.websiteLink().text(), QStringLiteral("README.md"));
    // An empty licence text makes no link at all, so callers must expect a null pointer here.
    EXPECT_EQ(plain.licenseLink(), nullptr);

    content.readme = QUrl::fromLocalFile(QStringLiteral("/usr/share/doc/tonvista/README.md"));
    content.license = QStringLiteral("The licence's own words.");
    AboutWindowView linked(content);
    EXPECT_TRUE(
        linked.websiteLink().text().contains(QStringLiteral("href=\"file:///usr/share/doc/tonvista/README.md\"")));
    ASSERT_NE(linked.licenseLink(), nullptr);
    EXPECT_TRUE(linked.licenseLink()->text().contains(QStringLiteral(">License Agreement</a>")));
    EXPECT_TRUE(linked.licenseLink()->text().contains(Theme::accent().name()));

    // The link opens the licence in a reading window of the program's own, not a web page.
    Q_EMIT linked.licenseLink()->linkActivated(QStringLiteral("#license"));
    LicenseWindowView* window = nullptr;
    // The signal hands back no window, so the licence window is looked up among the visible
    // top-level ones.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<LicenseWindowView*>(w); found && found->isVisible())
            window = found;
    }
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("License Agreement"));
    EXPECT_EQ(window->toPlainText(), content.license);
    EXPECT_TRUE(window->isReadOnly());
    // The window belongs to nobody who would delete it here, so it must delete itself on closing.
    // The pointer must not be used after close() below.
    EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
    window->close();
}

// The program ships the GNU GPL, version 3, as the repository's LICENSE holds it, and this
// build's about window links to it.
TEST(AboutWindow, ShipsTheGPLVersion3)
{
    testing::application();
    const QString text = shippedLicenseText();
    EXPECT_TRUE(text.contains(QStringLiteral("GNU GENERAL PUBLIC LICENSE")));
    EXPECT_TRUE(text.contains(QStringLiteral("Version 3, 29 June 2007")));
    EXPECT_TRUE(text.contains(QStringLiteral("END OF TERMS AND CONDITIONS")));
    EXPECT_EQ(AboutContent::current(QDate(2026, 1, 1)).license, text);
    AboutWindowView window(AboutContent::current(QDate(2026, 1, 1)));
    EXPECT_NE(window.licenseLink(), nullptr);
}

// One version: the project's, compiled in, is the newest release note's, and the about
// window, the reports and the update check show it.
TEST(ReleaseNotes, NewestIsThisBuildsVersion)
{
    testing::application();
    // Stops the test on an empty list, because front() on an empty vector is undefined.
    ASSERT_FALSE(releaseNotes().empty());
    EXPECT_EQ(releaseNotes().front().version, applicationVersion())
        << "the project's version in CMakeLists.txt and the newest release note differ";
    AboutWindowView about(AboutContent::current(QDate(2026, 1, 1)));
    EXPECT_EQ(about.versionLabel().text(), QStringLiteral("Version %1 (1)").arg(releaseNotes().front().version));
    EXPECT_EQ(LevelHistoryReport::appVersion(), releaseNotes().front().version);
}

TEST(ReleaseNotes, VersionsDatesAndCountsNewestFirst)
{
    struct Row {
        const char* version;
        const char* date;
        int highlights;
    };
    const std::vector<Row> expected{
        {"1.3.1", "October 8, 2026", 4},
        {"1.3.0", "October 7, 2026", 28},
        {"1.2.0", "October 3, 2026", 8},
        {"1.1.1", "September 30, 2026", 5},
        {"1.1.0", "September 30, 2026", 9},
        {"1.0.0", "Initial release", 7},
    };
    const auto& notes = releaseNotes();
    // The loop indexes both lists with the same i, so a differing length must end the test here.
    ASSERT_EQ(notes.size(), expected.size());
    // A set drops duplicates, so its size equals the number of notes only if no version appears
    // twice. Dates may repeat: 1.1.1 and 1.1.0 share one.
    QSet<QString> versions;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].version, QString::fromUtf8(expected[i].version));
        EXPECT_EQ(notes[i].date, QString::fromUtf8(expected[i].date));
        EXPECT_EQ(notes[i].highlights.size(), expected[i].highlights) << expected[i].version;
        versions.insert(notes[i].version);
        for (const QString& h : notes[i].highlights) {
            EXPECT_FALSE(h.contains(QStringLiteral("**"))) << h.toStdString();
            // The match is case-sensitive and finds parts of words, so "signed" also rules out
            // "designed" and "assigned" in a highlight.
            for (const char* word : {"Mac", "⌘", "⌥", "⇧", "Dock", "notari", "signed", "Audio MIDI", "System Settings"})
                EXPECT_FALSE(h.contains(QString::fromUtf8(word))) << word << " in " << h.toStdString();
        }
    }
    EXPECT_EQ(versions.size(), qsizetype(notes.size()));
}

TEST(ReleaseNotes, LatestBadgeOnTheFirstEntryOnlyAndDividersBetweenEntries)
{
    testing::application();
    ReleaseNotesWindowView window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("What's New in Tonvista"));
    EXPECT_EQ(window.minimumSize(), QSize(420, 360));
    window.resize(560, 4000); // everything laid out at once
    window.show();
    QCoreApplication::processEvents();

    const auto& entries = window.entries();
    ASSERT_EQ(entries.size(), 6u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i]->isLatest(), i == 0);
        // Labels are found by object name, so renaming "latestBadge" or "dateLabel" in the view
        // breaks these lookups.
        const auto badges = entries[i]->findChildren<QLabel*>(QStringLiteral("latestBadge"));
        EXPECT_EQ(badges.size(), i == 0 ? 1 : 0) << i;
        if (i == 0) {
            EXPECT_EQ(badges.front()->text(), QStringLiteral("LATEST"));
        }
    }
    // Same dates stand beside their own versions.
    EXPECT_EQ(
        entries[3]->findChild<QLabel*>(QStringLiteral("dateLabel"))->text(), QStringLiteral("September 30, 2026"));
    EXPECT_EQ(
        entries[4]->findChild<QLabel*>(QStringLiteral("dateLabel"))->text(), QStringLiteral("September 30, 2026"));
    EXPECT_EQ(entries[5]->findChild<QLabel*>(QStringLiteral("dateLabel"))->text(), QStringLiteral("Initial release"));

    // One divider after each entry but the last, lying between it and the next.
    const auto& dividers = window.dividers();
    ASSERT_EQ(dividers.size(), 5u);
    for (std::size_t i = 0; i < dividers.size(); ++i) {
        // Entries and dividers are mapped to the same ancestor so that their heights can be
        // compared. With five dividers and six entries, i + 1 stays in range.
        const QWidget* root = window.widget();
        const int dividerY = dividers[i]->mapTo(root, QPoint(0, 0)).y();
        const int entryBottom = entries[i]->mapTo(root, QPoint(0, entries[i]->height())).y();
        const int nextTop = entries[i + 1]->mapTo(root, QPoint(0, 0)).y();
        EXPECT_GT(dividerY, entryBottom) << i;
        EXPECT_LT(dividerY, nextTop) << i;
    }
}

TEST(ReleaseNotes, ANewerEntryTakesTheBadgeAndLongHighlightsWrap)
{
    testing::application();
    // A copy, so the program's own list stays as it is for the other tests.
    std::vector<ReleaseNote> notes = releaseNotes();
    // The new note goes in front because the first entry is taken as the latest. Its highlight is
    // 17 characters repeated 12 times plus "end.", 208 in all, far too long for one line in a 420
    // pixel window.
    notes.insert(notes.begin(),
        ReleaseNote{"1.4.0", "November 2, 2026", {QStringLiteral("A long highlight ").repeated(12) + "end."}});
    ReleaseNotesWindowView window(notes);
    ASSERT_EQ(window.entries().size(), 7u);
    EXPECT_TRUE(window.entries()[0]->isLatest());
    EXPECT_FALSE(window.entries()[1]->isLatest());
    EXPECT_EQ(window.dividers().size(), 6u);

    // At the narrowest window every highlight wraps and keeps all of its text.
    window.resize(420, 360);
    window.show();
    // A wrapped label's height depends on its width, so the layout may need more than one round of
    // events to settle.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // Saves a picture for viewing by eye only when the variable is set. The folder must exist
    // already, as saving does not create it.
    if (qEnvironmentVariableIsSet("TONVISTA_SHOTS"))
        window.grab().save(qEnvironmentVariable("TONVISTA_SHOTS") + "/help30-release-notes-narrow.png");
    for (QLabel* text : window.widget()->findChildren<QLabel*>(QStringLiteral("highlightLabel"))) {
        EXPECT_TRUE(text->wordWrap());
        // The label's right edge, in window coordinates, must stay within the 420 pixel width, or
        // text would run out of sight.
        EXPECT_LE(text->mapTo(&window, QPoint(text->width(), 0)).x(), 420);
        // heightForWidth gives the height the wrapped text needs at its present width. A smaller
        // label would cut off its last lines.
        EXPECT_GE(text->height(), text->heightForWidth(text->width()))
            << text->text().left(40).toStdString() << " w " << text->width() << " maxh " << text->maximumHeight()
            << " y " << text->mapTo(window.widget(), QPoint()).y();
    }
}

} // namespace
} // namespace tonvista
