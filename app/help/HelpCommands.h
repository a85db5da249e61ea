#pragma once
// What the help, about, release-notes and licence commands open: one more window of its kind each
// time, shown, deleted when it is closed, owned by `owner` when one is given. Given the
// store of where windows were left, each comes back where the last window of its kind was
// left (kit/WindowGeometryKeeper: under "help", "about", "release-notes" and "license"),
// in this run and the next; without one, or the first time, it opens centred.

class QString;
class QWidget;

namespace tonvista {

class WindowGeometryStore;

// New windows, shown; each is deleted when it is closed.
QWidget* openAboutWindow(QWidget* owner, WindowGeometryStore* geometries);
QWidget* openHelpWindow(QWidget* owner, WindowGeometryStore* geometries);
QWidget* openReleaseNotesWindow(QWidget* owner, WindowGeometryStore* geometries);
// The licence window showing `text` (the shipped licence: shippedLicenseText()).
QWidget* openLicenseWindow(QWidget* owner, const QString& text, WindowGeometryStore* geometries);

} // namespace tonvista
