#pragma once
// Labels shared by the help's windows.

class QColor;
class QFont;
class QLabel;
class QString;
class QWidget;

namespace tonvista {

// A plain-text label in `font` and `color`.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

} // namespace tonvista
