#pragma once
// The grouped form of the settings window's Audio tab: sections drawn as separate inset
// groups of rows with an optional title above, captions, status texts and the rows that
// are disabled at 0.4 opacity. Main thread only.

#include "widgets/DisabledLook.h"

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;
class QVBoxLayout;

namespace tonvista {

// A caption: the caption font in the theme's secondary text colour, wrapped, plain text.
QLabel* makeCaption(const QString& text, QWidget* parent = nullptr);
// A caption-sized note in the given colour.
QLabel* makeColoredCaption(const QString& text, const QColor& color, QWidget* parent = nullptr);
// A label whose text colour is `color` (status texts).
void setTextColor(QLabel& label, const QColor& color);
// Opacity of a widget dimmed by showEnabled (1 when none was set).
double dimmedOpacity(const QWidget& widget);

// One section of the form: its title (when it has one) above a rounded group of rows.
class FormSection : public QWidget {
    Q_OBJECT

public:
    explicit FormSection(const QString& title = {}, QWidget* parent = nullptr);

    QVBoxLayout* rows() const noexcept { return rows_; }
    QString title() const;
    QLabel* titleLabel() const noexcept { return title_; }
    // A row: `label` at the leading edge, a flexible space, then `content`.
    QWidget* addLabeledRow(const QString& label, QWidget* content);

private:
    QLabel* title_ = nullptr;
    QFrame* box_;
    QVBoxLayout* rows_;
};

} // namespace tonvista
