#pragma once
// How the desktop knows Tonvista: the desktop entry's name (the launcher's entry, which
// Wayland compositors tie the windows to) and the application's icon, the about window's
// logo at the icon theme's sizes. The same files are installed for the launcher
// (app/desktop).

#include <QIcon>
#include <QString>

namespace tonvista {

// "org.tonvista.Tonvista": the desktop entry's file name without ".desktop", and the icon's
// name in the icon theme.
QString applicationId();
// The installed icon of the theme when there is one, else the icons built into the program.
QIcon applicationIcon();
// Gives the application its desktop entry name and icon: every window carries the icon.
void applyApplicationIdentity();

} // namespace tonvista
