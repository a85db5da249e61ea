#pragma once
// The pieces every settings tab is built from, in one place: the scrolling page of titled
// sections (SettingsForm), the Audio tab's sections (FormSection, and addFormSection for the
// gain and calibration boxes), section headings, rows, labels, captions, buttons, a colour well
// that edits through the shared colour panel, a stepper, and the 0.4 opacity of disabled
// controls. Main thread only.

#include "kit/DisabledLook.h"
#include "modules/rta/ColorPanelEditor.h"

#include "sonacore/Metrics/RGBAColor.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QScrollArea>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tonvista {

// The caption font.
QFont settingsCaptionFont();
// Caption text: the caption font in the theme's secondary text colour, wrapped, plain text.
QLabel* settingsCaption(const QString& text, QWidget* parent = nullptr);
// Sliders, pickers and steppers in a scrolling form never take the mouse wheel, focused or
// not: the wheel scrolls the form, so that scrolling past a control never changes a setting
// (kit/PageWheel.h). A click or Tab gives them the keyboard focus.
void guardWheel(QWidget& control);
// A number as the C library's "%g" writes it, never "-0".
QString formatG(double value);

// ---- Rows, labels and captions

// The layout of a row of controls: left to right, no margins, `spacing` apart.
QHBoxLayout* rowLayout(QWidget* row, int spacing = 8);
// A plain-text label in the form's default font.
QLabel* makeLabel(const QString& text, QWidget* parent);
// A row: the label at the leading edge, the value at the trailing edge.
QWidget* makeLabelledRow(const QString& label, QLabel* value, QWidget* parent, QLabel** labelOut = nullptr);
// A button; `destructive` draws its text in the system red.
QPushButton* makeButton(const QString& text, QWidget* parent, bool destructive = false);
// A caption: the caption font in the theme's secondary text colour, wrapped, plain text.
QLabel* makeCaption(const QString& text, QWidget* parent = nullptr);
// A caption-sized note in the given colour.
QLabel* makeColoredCaption(const QString& text, const QColor& color, QWidget* parent = nullptr);
// Opacity of a widget dimmed by showEnabled (1 when none was set).
double dimmedOpacity(const QWidget& widget);

// ---- Sections

// The title over a section's rounded box of rows: plain text, semibold, in the secondary text
// colour, inset to the box's corner.
QLabel* makeSectionHeading(const QString& title, QWidget* parent);

// A tab's page: a vertical list of titled sections in a scroll area.
class SettingsForm : public QScrollArea {
    Q_OBJECT

public:
    explicit SettingsForm(QWidget* parent = nullptr);

    // Appends a section under `title` and returns the layout of its rows.
    QVBoxLayout* addSection(const QString& title);
    // Ends the page (the sections stay at the top).
    void finish();

private:
    QWidget* page_;
    QVBoxLayout* column_;
};

// One section of the Audio tab's form: its title (when it has one) above a rounded group of
// rows.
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

// A titled section of the gain and calibration controls added to `page`: its heading (none
// for an empty title) and a rounded box whose row layout is returned.
QVBoxLayout* addFormSection(QVBoxLayout& page, const QString& title, QWidget* parent);
// A box of rows without heading (the rows an enclosing section holds).
QVBoxLayout* rowsLayout(QWidget& owner);

// ---- Controls

// A colour swatch without a label. A click opens the shared colour panel, with opacity, on
// the colour shown; the panel's picks go to the writer (which outlives the well: it holds
// what it writes to, never the widget). The panel's echo of the colour it opened on is not
// a pick, so a colour is never rewritten merely for having been shown.
class ColorWell final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ColorWell(QWidget* parent = nullptr);

    void setColor(const sonacore::RGBAColor& color);
    const sonacore::RGBAColor& color() const noexcept { return color_; }
    void setWriter(ColorPanelEditor::Callback writer) { writer_ = std::move(writer); }
    const ColorPanelEditor::Callback& writer() const noexcept { return writer_; }

    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    sonacore::RGBAColor color_;
    ColorPanelEditor::Callback writer_;
};

// Up and down arrows that step a value: stepped(+1) or stepped(-1), repeating while held.
class Stepper final : public QWidget {
    Q_OBJECT

public:
    explicit Stepper(QWidget* parent = nullptr);

    QToolButton* upButton() const noexcept { return up_; }
    QToolButton* downButton() const noexcept { return down_; }

signals:
    void stepped(int direction);

private:
    QToolButton* up_;
    QToolButton* down_;
};

} // namespace tonvista
