#include "help/HelpCommands.h"

#include "help/AboutWindowView.h"
#include "help/HelpWindowView.h"
#include "help/ReleaseNotesWindowView.h"
#include "help/UpdateController.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace tonvista {

namespace {

QWidget* present(QWidget* window, QWidget* owner)
{
    if (owner)
        window->setParent(owner, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// The menu of that title on the bar, made when there is none yet.
QMenu* menuTitled(QMenuBar& menuBar, const QString& title)
{
    for (QAction* action : menuBar.actions())
        if (action->menu() && action->text() == title)
            return action->menu();
    return menuBar.addMenu(title);
}

} // namespace

QWidget* openAboutWindow(QWidget* owner)
{
    // Its size is fixed already (setFixedSize); no flag is changed once it is shown, since
    // that would hide it again.
    return present(new AboutWindowView(), owner);
}

QWidget* openHelpWindow(QWidget* owner) { return present(new HelpWindowView(), owner); }

QWidget* openReleaseNotesWindow(QWidget* owner) { return present(new ReleaseNotesWindowView(), owner); }

void addHelpCommands(QMenuBar& menuBar, QWidget& owner, UpdateController& updates)
{
    QWidget* ownerPointer = &owner;
    QMenu* app = menuTitled(menuBar, QStringLiteral("Tonvista"));
    app->addAction(QStringLiteral("About Tonvista"), &owner, [ownerPointer] { openAboutWindow(ownerPointer); });
    app->addAction(QStringLiteral("Check for Updates…"), &updates, [&updates] { updates.checkForUpdates(); });

    QMenu* help = menuTitled(menuBar, QStringLiteral("Help"));
    QAction* helpAction
        = help->addAction(QStringLiteral("Tonvista Help"), &owner, [ownerPointer] { openHelpWindow(ownerPointer); });
    helpAction->setShortcut(QKeySequence(Qt::Key_F1));
    help->addAction(
        QStringLiteral("What's New in Tonvista"), &owner, [ownerPointer] { openReleaseNotesWindow(ownerPointer); });
}

} // namespace tonvista
