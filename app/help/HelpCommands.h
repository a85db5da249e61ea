#pragma once
// The menu commands of the help, about and update windows: "About Tonvista" and "Check for
// Updates…" in the "Tonvista" menu, "Tonvista Help" (F1) and "What's New in Tonvista" in
// the "Help" menu. Each opens one more window of its kind, owned by `owner`.

class QMenuBar;
class QWidget;

namespace tonvista {

class UpdateController;

void addHelpCommands(QMenuBar& menuBar, QWidget& owner, UpdateController& updates);

// New windows, shown; each is deleted when it is closed.
QWidget* openAboutWindow(QWidget* owner);
QWidget* openHelpWindow(QWidget* owner);
QWidget* openReleaseNotesWindow(QWidget* owner);

} // namespace tonvista
