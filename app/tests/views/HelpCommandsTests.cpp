// The menu commands of the help, about, release-notes and update windows.

#include "help/AboutWindowView.h"
#include "help/HelpCommands.h"
#include "help/HelpWindowView.h"
#include "help/ReleaseNotesWindowView.h"
#include "help/UpdateController.h"

#include "ViewTestSupport.h"

#include <QAction>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

QAction* item(QMenuBar& bar, const QString& menu, const QString& text)
{
    for (QAction* m : bar.actions())
        if (m->menu() && m->text() == menu)
            for (QAction* a : m->menu()->actions())
                if (a->text() == text)
                    return a;
    return nullptr;
}

TEST(HelpCommands, MenusOpenOneMoreShownWindowEachTime)
{
    testing::application();
    QTemporaryDir dir;
    UpdateController::Options options;
    options.settingsFilePath = QDir(dir.path()).filePath("Updates.conf");
    std::vector<UpdateAnswer> shown;
    options.present = [&shown](const UpdateAnswer& answer, bool) { shown.push_back(answer); };
    UpdateController updates(options);

    QMainWindow window;
    addHelpCommands(*window.menuBar(), window, updates);
    QMenuBar& bar = *window.menuBar();
    ASSERT_NE(item(bar, "Tonvista", "About Tonvista"), nullptr);
    ASSERT_NE(item(bar, "Tonvista", QString::fromUtf8("Check for Updates…")), nullptr);
    QAction* help = item(bar, "Help", "Tonvista Help");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->shortcut(), QKeySequence(Qt::Key_F1));
    ASSERT_NE(item(bar, "Help", QString::fromUtf8("What's New in Tonvista")), nullptr);

    // Each command opens one more window, shown, owned by the main window.
    for (int i = 0; i < 2; ++i) {
        item(bar, "Tonvista", "About Tonvista")->trigger();
        help->trigger();
        item(bar, "Help", QString::fromUtf8("What's New in Tonvista"))->trigger();
    }
    const auto abouts = window.findChildren<AboutWindowView*>();
    const auto helps = window.findChildren<HelpWindowView*>();
    const auto notes = window.findChildren<ReleaseNotesWindowView*>();
    ASSERT_EQ(abouts.size(), 2);
    ASSERT_EQ(helps.size(), 2);
    ASSERT_EQ(notes.size(), 2);
    for (QWidget* w : {static_cast<QWidget*>(abouts[0]), static_cast<QWidget*>(helps[0]), static_cast<QWidget*>(notes[0])}) {
        EXPECT_TRUE(w->isVisible()) << w->windowTitle().toStdString();
        EXPECT_TRUE(w->isWindow());
        EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
    }

    // "Check for Updates…" answers even without a feed.
    item(bar, "Tonvista", QString::fromUtf8("Check for Updates…"))->trigger();
    for (int i = 0; i < 5 && shown.empty(); ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].headline, QStringLiteral("Update checks aren't set up in this build."));
}

} // namespace
} // namespace tonvista
