/*
 * Looks a text up in two steps, first its font by a linear search, then the text in that font's
 * hash, and lays it out only on a miss. Drawing goes through the same lookup. Both levels are
 * bounded by emptying them when full, not by dropping the oldest entry.
 */
#include "kit/LaidOutText.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <vector>

namespace tonvista {

namespace {

struct FontTexts {
    QFont font;
    double height = 0.0;
    QHash<QString, LaidOutText> texts;
};

// Readings change every tick, so one font may see many texts: 512 cover a readout's
// values over a wide level range before the set is dropped and refilled.
constexpr qsizetype maxTextsPerFont = 512;
constexpr std::size_t maxFonts = 32;

std::vector<FontTexts>& cache()
{
    static std::vector<FontTexts> fonts;
    return fonts;
}

std::uint64_t layouts = 0;

} // namespace

const LaidOutText& laidOutText(const QFont& font, const QString& text)
{
    std::vector<FontTexts>& fonts = cache();
    auto fontTexts = std::find_if(fonts.begin(), fonts.end(), [&](const FontTexts& f) { return f.font == font; });
    if (fontTexts == fonts.end()) {
        // Emptied before the insertion, so the iterator taken from insert() is valid; every font's
        // texts go with it.
        if (fonts.size() >= maxFonts)
            fonts.clear();
        fontTexts = fonts.insert(fonts.end(), FontTexts{font, QFontMetricsF(font).height(), {}});
    }
    auto found = fontTexts->texts.constFind(text);
    if (found != fontTexts->texts.constEnd())
        return *found;
    // Only this font's texts go: the 513th distinct text empties the set and is then its single
    // entry.
    if (fontTexts->texts.size() >= maxTextsPerFont)
        fontTexts->texts.clear();
    ++layouts;
    QStaticText laidOut(text);
    laidOut.setTextFormat(Qt::PlainText);
    // Lays the text out now, for this font and no transform, instead of at the first draw.
    laidOut.prepare(QTransform(), font);
    const double width = QFontMetricsF(font).horizontalAdvance(text);
    return *fontTexts->texts.insert(text, LaidOutText{laidOut, width, fontTexts->height});
}

std::uint64_t laidOutTextCount()
{
    return layouts;
}

void drawLaidOutText(QPainter& painter, const QPointF& topLeft, const QFont& font, const QString& text)
{
    const LaidOutText& laidOut = laidOutText(font, text);
    // The painter's font must match the prepared one, or QStaticText lays the text out again. It
    // stays set on the painter afterwards.
    if (painter.font() != font)
        painter.setFont(font);
    painter.drawStaticText(topLeft, laidOut.text);
}

} // namespace tonvista
