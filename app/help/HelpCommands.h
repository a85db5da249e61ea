#pragma once
// What the help, about and release-notes commands open: one more window of its kind each
// time, shown, deleted when it is closed, owned by `owner` when one is given.

class QWidget;

namespace tonvista {

// New windows, shown; each is deleted when it is closed.
QWidget* openAboutWindow(QWidget* owner);
QWidget* openHelpWindow(QWidget* owner);
QWidget* openReleaseNotesWindow(QWidget* owner);

} // namespace tonvista
