#pragma once
// Windows come back as they were left: each window of the application is stored under its
// name (WindowGeometryStore) when the user has moved or resized it (once the move has
// settled) and when it closes, and a window opened again later, in this run or the next, is
// placed where it was left (kit/WindowPlacement: on a screen that is there, inside its free
// area). A minimised, maximised or full-screen window keeps the place it had before.
// Main thread only.

#include <QString>

#include <string>

class QUuid;
class QWidget;

namespace tonvista {

class WindowGeometryStore;

// The names windows are stored under: "main", the module windows' scene identifiers,
// "settings", and "channel:" followed by the channel's identifier.
std::string channelWindowGeometryName(const QUuid& channelID);

// Places `window` (not yet shown) as it was left under `name`, when it was: true; false when
// nothing usable is stored (the caller places it as a new window). From now on the window's
// geometry is stored under `name`.
bool keepWindowGeometry(QWidget& window, WindowGeometryStore& store, const std::string& name);

} // namespace tonvista
