// Pictures of the help, about and release-notes windows for a person to look at: written
// only when TONVISTA_SHOTS names a folder (otherwise the test does nothing).

#include "help/AboutWindowView.h"
#include "help/HelpNavigation.h"
#include "help/HelpWindowView.h"
#include "help/ReleaseNotesWindowView.h"
#include "kit/Theme.h"

#include "ViewTestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStyleFactory>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

// Skips unless an environment variable names a folder; otherwise it shows the help, about and
// release-notes windows in turn and saves a grab of each there. Style and palette are set before
// any window is built, and settle() runs before each grab so that the picture shows the finished
// page.
TEST(HelpScreenshotHarness, WritesPicturesWhenAsked)
{
    const QString folder = qEnvironmentVariable("TONVISTA_SHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "TONVISTA_SHOTS is not set";
    testing::application();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(Theme::palette());
    // Outside a running event loop processEvents() leaves deferred deletions waiting, so they are
    // sent explicitly; otherwise a replaced page could linger.
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    };

    HelpWindowView help;
    help.show();
    for (const char* topic : {"Getting Started", "Calibration", "Keyboard Shortcuts", "Updates"}) {
        help.navigation().setSelection(QString::fromUtf8(topic));
        settle();
        QString name = QString::fromUtf8(topic).toLower().replace(' ', '-');
        // "Keyboard Shortcuts" gives help30-help-keyboard-shortcuts.png. Saving fails, and so does
        // the test, if the folder does not exist.
        EXPECT_TRUE(help.grab().save(folder + "/help30-help-" + name + ".png"));
    }
    help.navigation().setSelection(std::nullopt);
    settle();
    EXPECT_TRUE(help.grab().save(folder + "/help30-help-none.png"));

    AboutWindowView about;
    about.show();
    settle();
    EXPECT_TRUE(about.grab().save(folder + "/help30-about.png"));

    ReleaseNotesWindowView notes;
    notes.show();
    settle();
    EXPECT_TRUE(notes.grab().save(folder + "/help30-release-notes.png"));
}

} // namespace
} // namespace tonvista
