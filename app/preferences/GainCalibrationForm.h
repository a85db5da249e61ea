#pragma once
// The small form parts of the Audio tab's gain and calibration controls: a titled section
// (a heading over a rounded box of rows), captions, labelled rows, status colours and the
// 0.4 opacity of a control that cannot be used.

#include "widgets/DisabledLook.h"
#include <QColor>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tonvista {

// A titled section added to `page`: its heading (none for an empty title) and a rounded box
// whose row layout is returned.
QVBoxLayout* addFormSection(QVBoxLayout& page, const QString& title, QWidget* parent);
// A box of rows without heading (the rows an enclosing section holds).
QVBoxLayout* rowsLayout(QWidget& owner);

// A caption: the caption font in `color` (the theme's axis text unless given), wrapped.
QLabel* makeCaption(const QString& text, QWidget* parent, const QColor& color = QColor());
// A plain-text label in the form's default font.
QLabel* makeLabel(const QString& text, QWidget* parent);
// Sets a label's text colour.
void setTextColor(QLabel& label, const QColor& color);
// A row: the label at the leading edge, the value at the trailing edge.
QWidget* makeLabelledRow(const QString& label, QLabel* value, QWidget* parent, QLabel** labelOut = nullptr);
// A button; `destructive` draws its text in the system red.
QPushButton* makeButton(const QString& text, QWidget* parent, bool destructive = false);

} // namespace tonvista
