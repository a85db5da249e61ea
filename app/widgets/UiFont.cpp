/*
 * Copies the application's font and changes only size and weight, so the family follows the
 * application's setting.
 */
#include "widgets/UiFont.h"

#include <QApplication>

namespace tonvista {

QFont uiFont(qreal points, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

} // namespace tonvista
