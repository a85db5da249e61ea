#pragma once
// What changed in each version, newest first, built into the program.

#include <QString>
#include <QStringList>

#include <vector>

namespace tonvista {

struct ReleaseNote {
    QString version;        // unique, e.g. "1.3.1"
    QString date;           // shown as it stands, e.g. "October 8, 2026", or "Initial release"
    QStringList highlights; // plain text, one paragraph each
    bool operator==(const ReleaseNote&) const = default;
};

const std::vector<ReleaseNote>& releaseNotes();

} // namespace tonvista
