#pragma once
// The pieces the settings tabs are built from: a scrolling grouped form of titled sections,
// captions, a colour well that edits through the shared colour panel, a stepper, and the
// 0.4 opacity of disabled controls.

#include "panels/rta/ColorPanelEditor.h"
#include "widgets/DisabledLook.h"

#include "sonacore/Metrics/RGBAColor.h"

#include <QAbstractButton>
#include <QFont>
#include <QScrollArea>
#include <QString>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tonvista {

// The caption font.
QFont settingsCaptionFont();
// Caption text: the caption font in the theme's secondary text colour, wrapped, plain text.
QLabel* settingsCaption(const QString& text, QWidget* parent = nullptr);
// Sliders, pickers and steppers in a scrolling form take the mouse wheel only once they have
// the keyboard focus (a click or Tab gives it); before that the wheel scrolls the form, so
// that scrolling past a control never changes a setting.
void guardWheel(QWidget& control);
// A number as the C library's "%g" writes it, never "-0".
QString formatG(double value);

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
