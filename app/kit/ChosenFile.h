#pragma once
// Files chosen in a file dialog: what may be chosen, and dialogs that never wait on a file.
//
// Only a regular file, or a name where nothing is yet (a new file to save), can be chosen.
// Anything under /proc, /sys or /dev, and a pipe, device or socket anywhere, is refused at once
// with a message: reading one can wait for ever (/proc/kmsg, a pipe nobody writes) or never
// end (/dev/zero).
//
// The desktop's own dialog is used where the platform offers one (its file-chooser portal,
// GTK's or KDE's dialog); otherwise Qt's, which prepareFileDialog keeps from reading the files
// it lists (Qt's default icons and type names come from reading a file's first bytes).

#include <QString>
#include <QStringList>

#include <optional>

class QFileDialog;

namespace tonvista {

// Why `path` cannot be chosen (the user's message), none for a usable choice. Looks only at
// the path and the file's type (stat), never opens it.
std::optional<QString> refusedChosenFileMessage(const QString& path);

// Makes Qt's own dialog list files without reading them (any dialog, before exec).
void prepareFileDialog(QFileDialog& dialog);

// Runs the dialog until the user chooses usable files or cancels: a refused choice is told in a
// message over the dialog's parent and the dialog comes back. The chosen files; empty when
// cancelled.
QStringList execFileDialog(QFileDialog& dialog);

} // namespace tonvista
