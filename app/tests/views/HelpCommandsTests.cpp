// What the help, about, release-notes and update commands open and answer.

#include "help/AboutWindowView.h"
#include "help/HelpCommands.h"
#include "help/HelpWindowView.h"
#include "help/ReleaseNotesWindowView.h"
#include "help/UpdateController.h"

#include "ViewTestSupport.h"

#include <QDir>
#include <QMainWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

// Runs the three window-opening commands twice against one parent and counts the child windows of
// each kind, then asks an update controller set up without a feed for its answer. The controller
// reports through a callback that appends to a local vector, so the answer can be read after the
// event loop has turned.
TEST(HelpCommands, EachCommandOpensOneMoreShownWindow)
{
    testing::application();
    QTemporaryDir dir;
    UpdateController::Options options;
    // Puts the controller's settings in the temporary folder, which disappears with dir at the end
    // of the test.
    options.settingsFilePath = QDir(dir.path()).filePath("Updates.conf");
    std::vector<UpdateAnswer> shown;
    options.present = [&shown](const UpdateAnswer& answer, bool) { shown.push_back(answer); };
    UpdateController updates(options);

    // Each command opens one more window, shown, owned by the window given.
    QMainWindow window;
    for (int i = 0; i < 2; ++i) {
        openAboutWindow(&window, nullptr);
        openHelpWindow(&window, nullptr);
        openReleaseNotesWindow(&window, nullptr);
    }
    const auto abouts = window.findChildren<AboutWindowView*>();
    const auto helps = window.findChildren<HelpWindowView*>();
    const auto notes = window.findChildren<ReleaseNotesWindowView*>();
    ASSERT_EQ(abouts.size(), 2);
    ASSERT_EQ(helps.size(), 2);
    ASSERT_EQ(notes.size(), 2);
    for (QWidget* w :
        {static_cast<QWidget*>(abouts[0]), static_cast<QWidget*>(helps[0]), static_cast<QWidget*>(notes[0])}) {
        EXPECT_TRUE(w->isVisible()) << w->windowTitle().toStdString();
        EXPECT_TRUE(w->isWindow());
        EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
    }

    // "Check for Updates…" answers even without a feed.
    updates.checkForUpdates();
    // The answer may come through the event loop, so up to five passes are made, ending early once
    // one arrives.
    for (int i = 0; i < 5 && shown.empty(); ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].headline, QStringLiteral("Update checks aren't set up in this build."));
}

} // namespace
} // namespace tonvista
