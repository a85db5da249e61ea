/*
 * Sizes the application font in whole pixels, at least 1: 11.6 gives 12.
 */
#include "kit/UiFont.h"

#include <QApplication>

namespace tonvista {

QFont uiFont(qreal points, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, qRound(points)));
    font.setWeight(weight);
    return font;
}

} // namespace tonvista
