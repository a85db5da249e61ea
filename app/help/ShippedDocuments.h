#pragma once
// The documents shipped with the program, which the about and help windows link to: the
// README and, when the project has one, its licence. An installed program keeps them in
// ../share/doc/tonvista beside its own folder (/usr/bin/tonvista → /usr/share/doc/tonvista);
// the build tree is laid out the same way.

#include <QString>
#include <QUrl>

#include <optional>

namespace tonvista {

// The folder searched (tests point it elsewhere; empty: beside the program).
void setShippedDocumentsFolder(const QString& folder);
QString shippedDocumentsFolder();

// The file URL of the shipped README; none when it is not there.
std::optional<QUrl> readmeURL();
// The file URL of the shipped licence (LICENSE, LICENSE.md or COPYING); none when there is none.
std::optional<QUrl> licenseURL();

// The README link's label.
QString readmeLinkLabel();

} // namespace tonvista
