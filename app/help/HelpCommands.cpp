#include "help/HelpCommands.h"

#include "help/AboutWindowView.h"
#include "help/HelpWindowView.h"
#include "help/LicenseWindowView.h"
#include "help/ReleaseNotesWindowView.h"
#include "kit/FrontWindow.h"
#include "kit/WindowPlacement.h"

namespace tonvista {

namespace {

// A small window that belongs to the one it was opened from (the main window when none) is
// kept in front of it; a peer window (Help, read beside the others) is only brought forward.
QWidget* present(QWidget* window, QWidget* owner, bool peer = false)
{
    if (owner)
        window->setParent(owner, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    placeNewWindow(window, owner);
    if (peer)
        bringPeerToFront(*window);
    else
        bringToFront(*window, owner);
    return window;
}

} // namespace

QWidget* openAboutWindow(QWidget* owner)
{
    // Its size is fixed already (setFixedSize); no flag is changed once it is shown, since
    // that would hide it again.
    return present(new AboutWindowView(), owner);
}

QWidget* openHelpWindow(QWidget* owner)
{
    return present(new HelpWindowView(), owner, true);
}

QWidget* openReleaseNotesWindow(QWidget* owner)
{
    return present(new ReleaseNotesWindowView(), owner);
}

QWidget* openLicenseWindow(QWidget* owner, const QString& text)
{
    return present(new LicenseWindowView(text), owner);
}

} // namespace tonvista
