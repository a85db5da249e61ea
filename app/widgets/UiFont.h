#pragma once
// The desktop's sans font at a size and weight, as the theme's own fonts are made.

#include <QFont>

namespace tonvista {

QFont uiFont(qreal points, QFont::Weight weight = QFont::Normal);

} // namespace tonvista
