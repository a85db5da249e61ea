#pragma once
// Running text of the help: plain text in which a span between double asterisks is strong
// (the names of controls, menus, sections and topics). Strong spans are shown brighter
// (primary text) and semibold on the grey running text. A text whose double asterisks do not
// pair up is shown as it stands, asterisks included.

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace tonvista {

struct ProseRun {
    QString text;
    bool strong = false;
    bool operator==(const ProseRun&) const = default;
};

// The runs of `text`, empty runs left out; none when its double asterisks do not pair up.
std::optional<std::vector<ProseRun>> proseRuns(const QString& text);

// Rich text for a label: `text` escaped first, then its strong spans turned into bold spans
// in `strongColor` (nothing turned when they do not pair up). Blanks and line breaks are kept.
QString proseRichText(const QString& text, const QColor& strongColor);

// `text` as the reader sees it: strong marks removed when they pair up.
QString prosePlainText(const QString& text);

} // namespace tonvista
