#include "modules/levelhistory/LevelHistoryText.h"

#include "kit/LaidOutText.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <vector>

namespace tonvista::levelhistory {

QFont monoFont(int pixels, QFont::Weight weight)
{
    // Made once per size and weight (again when the system's fixed font changes), so that
    // every drawing hands the same font on: the kept layouts of its texts (LaidOutText.h)
    // and its metrics are then found by the font's identity, not by comparing its
    // description.
    struct Made {
        QFont system;
        int pixels;
        QFont::Weight weight;
        QFont font;
    };
    thread_local std::vector<Made> made;
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const Made& m : made) {
        if (m.pixels == pixels && m.weight == weight && m.system == system)
            return m.font;
    }
    if (made.size() >= 8)
        made.clear();
    QFont font = system;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    made.push_back({system, pixels, weight, font});
    return font;
}

// The marks' labels.
QFont markFont()
{
    return monoFont(9, QFont::Medium);
}

void drawAnchoredText(
    QPainter& p, const QFontMetricsF& metrics, const QString& text, const QPointF& anchor, double h, double v)
{
    const LaidOutText& laidOut = laidOutText(p.font(), text); // shaped once per text and font
    const QPointF topLeft(anchor.x() - h * laidOut.width, anchor.y() - v * metrics.height());
    p.drawStaticText(topLeft, laidOut.text);
}

} // namespace tonvista::levelhistory
