#pragma once
// What the help, about, release-notes and licence commands open: one more window of its kind each
// time, shown, deleted when it is closed, owned by `owner` when one is given.

class QString;
class QWidget;

namespace tonvista {

// New windows, shown; each is deleted when it is closed.
QWidget* openAboutWindow(QWidget* owner);
QWidget* openHelpWindow(QWidget* owner);
QWidget* openReleaseNotesWindow(QWidget* owner);
// The licence window showing `text` (the shipped licence: shippedLicenseText()).
QWidget* openLicenseWindow(QWidget* owner, const QString& text);

} // namespace tonvista
