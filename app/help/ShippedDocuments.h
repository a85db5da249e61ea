#pragma once
// The documents shipped beside the program: the README, which the about and help windows
// link to, and the licence (which the about window shows from the program's own
// resources). An installed program keeps them in ../share/doc/tonvista beside its own
// folder (/usr/bin/tonvista → /usr/share/doc/tonvista); the build tree is laid out the
// same way.

#include <QString>
#include <QUrl>

#include <optional>

namespace tonvista {

// The folder searched (tests point it elsewhere; empty: beside the program).
void setShippedDocumentsFolder(const QString& folder);
QString shippedDocumentsFolder();

// The file URL of the shipped README; none when it is not there.
std::optional<QUrl> readmeURL();

// The README link's label.
QString readmeLinkLabel();

} // namespace tonvista
