#pragma once
// What the level-history graph's texts share: its fonts (each made once), a colour at an
// opacity, and text placed by an anchor point.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

class QFontMetricsF;
class QPainter;

namespace tonvista::levelhistory {

// The fixed font of the graph's texts at `pixels` and `weight`: the same font each time
// (again when the system's fixed font changes), so that the kept layouts of its texts
// (LaidOutText.h) and its metrics are found by the font's identity.
QFont monoFont(int pixels, QFont::Weight weight);
// The marks' labels.
QFont markFont();

// Text whose anchor point sits at `anchor`: `h` is the anchor's horizontal place in the
// text (0 leading, 0.5 centre, 1 trailing), `v` its vertical place (0 top, 0.5 centre).
// `metrics` are the painter's font's. Drawn from its top-left corner, which places it as
// a single line left-aligned and centred in a box of its own size would.
void drawAnchoredText(
    QPainter& p, const QFontMetricsF& metrics, const QString& text, const QPointF& anchor, double h, double v);

} // namespace tonvista::levelhistory
