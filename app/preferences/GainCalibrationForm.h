#pragma once
// The small form parts of the Audio tab's gain and calibration controls: a titled section
// (a heading over a rounded box of rows), captions, labelled rows, status colours and the
// 0.4 opacity of a control that cannot be used.

#include "preferences/AudioSettingsForm.h"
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

// A plain-text label in the form's default font.
QLabel* makeLabel(const QString& text, QWidget* parent);
// A row: the label at the leading edge, the value at the trailing edge.
QWidget* makeLabelledRow(const QString& label, QLabel* value, QWidget* parent, QLabel** labelOut = nullptr);
// A button; `destructive` draws its text in the system red.
QPushButton* makeButton(const QString& text, QWidget* parent, bool destructive = false);

} // namespace tonvista
