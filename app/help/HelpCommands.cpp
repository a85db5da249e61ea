#include "help/HelpCommands.h"

#include "help/AboutWindowView.h"
#include "help/HelpWindowView.h"
#include "help/LicenseWindowView.h"
#include "help/ReleaseNotesWindowView.h"
#include "kit/FrontWindow.h"
#include "kit/WindowGeometryKeeper.h"
#include "kit/WindowPlacement.h"

namespace tonvista {

namespace {

// A small window that belongs to the one it was opened from (the main window when none) is
// kept in front of it; a peer window (Help, read beside the others) is only brought forward.
QWidget* present(QWidget* window, QWidget* owner, WindowGeometryStore* geometries, const char* name, bool peer = false)
{
    if (owner)
        window->setParent(owner, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (!geometries || !keepWindowGeometry(*window, *geometries, name))
        placeNewWindow(window, owner);
    if (peer)
        bringPeerToFront(*window);
    else
        bringToFront(*window, owner);
    return window;
}

} // namespace

QWidget* openAboutWindow(QWidget* owner, WindowGeometryStore* geometries)
{
    // Its size is fixed already (setFixedSize); no flag is changed once it is shown, since
    // that would hide it again.
    auto* about = new AboutWindowView();
    about->setWindowGeometries(geometries);
    return present(about, owner, geometries, "about");
}

QWidget* openHelpWindow(QWidget* owner, WindowGeometryStore* geometries)
{
    return present(new HelpWindowView(), owner, geometries, "help", true);
}

QWidget* openReleaseNotesWindow(QWidget* owner, WindowGeometryStore* geometries)
{
    return present(new ReleaseNotesWindowView(), owner, geometries, "release-notes");
}

QWidget* openLicenseWindow(QWidget* owner, const QString& text, WindowGeometryStore* geometries)
{
    return present(new LicenseWindowView(text), owner, geometries, "license");
}

} // namespace tonvista
