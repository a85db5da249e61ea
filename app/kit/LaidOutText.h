#pragma once
// Texts laid out once per text and font. Shaping a text costs several times drawing it, and
// the live views draw the same labels, and the same few hundred readings, on every display
// tick: each (font, text) is shaped once into a QStaticText and its advance measured once,
// then drawn from that. Only the texts' layout is kept, never anything of a view; a font's
// texts are dropped when they grow many, and the fonts when there are many. Main thread
// only (the views' painting).

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QStaticText>
#include <QString>

#include <cstdint>

class QPainter;

namespace tonvista {

struct LaidOutText {
    QStaticText text;
    double width = 0.0;  // the text's advance
    double height = 0.0; // the font's line height (ascent + descent)
};

// The layout of `text` in `font`, made on first use. The reference stays valid until the
// next call.
const LaidOutText& laidOutText(const QFont& font, const QString& text);

// How many layouts have been made so far (for tests: a repeated paint makes none).
std::uint64_t laidOutTextCount();

// Draws a laid-out text with its top-left corner at `topLeft` in the painter's pen and
// font (`font` is set on the painter if it differs).
void drawLaidOutText(QPainter& painter, const QPointF& topLeft, const QFont& font, const QString& text);

} // namespace tonvista
