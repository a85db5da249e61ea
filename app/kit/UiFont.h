#pragma once
// The desktop's sans font at a size and weight given in the views' points, where one point
// is one device-independent pixel: the font's pixel size is the point size, so that text
// fits the fixed boxes the views give it (a 64-point value box holds "-100 dBFS" at 11
// points) whatever the screen's dots per inch.

#include <QFont>

namespace tonvista {

QFont uiFont(qreal points, QFont::Weight weight = QFont::Normal);

} // namespace tonvista
