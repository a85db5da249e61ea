/*
 * Supplies the application's fixed colours and fonts, and applies them to palettes and labels.
 * Each colour and font function builds its value on the first call, keeps it in a local static and
 * returns a reference to that one object. The fonts start from the application's font, so they
 * must first be asked for once QApplication has it; a later change of that font does not reach
 * them. palette() gathers the colours into Qt's roles, while SectionLabel and setTextColor() alter
 * a widget's own copy.
 */
#include "kit/Theme.h"

#include <QApplication>

#include <algorithm>

namespace tonvista::Theme {

namespace {

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
}

// One point of the views is one device-independent pixel.
QFont systemFont(int points, QFont::Weight weight)
{
    QFont font = QApplication::font();
    // The pixel size replaces the application font's own size, so its family carries over but its
    // size does not; callers must pass a positive number, as Qt requires.
    font.setPixelSize(points);
    font.setWeight(weight);
    return font;
}

} // namespace

const QColor& background()
{
    static const QColor c = rgb(0.039, 0.043, 0.058);
    return c;
}

const QColor& panelBackground()
{
    static const QColor c = rgb(0.055, 0.062, 0.082);
    return c;
}

const QColor& controlBackground()
{
    static const QColor c = rgb(0.09, 0.1, 0.13);
    return c;
}

const QColor& gridLine()
{
    static const QColor c = rgb(0.14, 0.16, 0.2);
    return c;
}

const QColor& gridLineStrong()
{
    static const QColor c = rgb(0.24, 0.27, 0.33);
    return c;
}

const QColor& axisText()
{
    static const QColor c = rgb(0.52, 0.56, 0.63);
    return c;
}

const QColor& primaryText()
{
    static const QColor c = rgb(0.93, 0.94, 0.96);
    return c;
}

const QColor& accent()
{
    static const QColor c = rgb(0.2, 0.55, 1.0);
    return c;
}

const QColor& peakHold()
{
    static const QColor c = rgb(1.0, 0.6, 0.2);
    return c;
}

const QColor& targetCurve()
{
    static const QColor c = rgb(1.0, 0.35, 0.55);
    return c;
}

const QColor& ringAlert()
{
    static const QColor c = rgb(1.0, 0.25, 0.2);
    return c;
}

const QColor& systemGreen()
{
    static const QColor c(48, 209, 88);
    return c;
}

const QColor& systemOrange()
{
    static const QColor c(255, 159, 10);
    return c;
}

const QColor& systemRed()
{
    static const QColor c(255, 69, 58);
    return c;
}

const QFont& sectionLabelFont()
{
    static const QFont font = systemFont(11, QFont::DemiBold);
    return font;
}

const QFont& readoutFont()
{
    static const QFont font = systemFont(56, QFont::Bold);
    return font;
}

QGradientStops spectrumFillGradient(const QColor& c)
{
    QColor top = c;
    // Scales the opacity `c` already has: for a colour at 0.5 this stop gets 0.425 and the middle
    // one 0.325.
    top.setAlphaF(c.alphaF() * 0.85f);
    QColor middle = c;
    middle.setAlphaF(c.alphaF() * 0.65f);
    // Independent of `c`: even a fully transparent trace colour ends in this dark stop.
    QColor bottom = QColor::fromRgbF(0.02f, 0.03f, 0.05f, 0.9f);
    return {{0.0, top}, {0.8, middle}, {1.0, bottom}};
}

QPalette palette()
{
    QPalette p;
    p.setColor(QPalette::Window, background());
    p.setColor(QPalette::WindowText, primaryText());
    p.setColor(QPalette::Base, controlBackground());
    p.setColor(QPalette::AlternateBase, panelBackground());
    p.setColor(QPalette::ToolTipBase, panelBackground());
    p.setColor(QPalette::ToolTipText, primaryText());
    p.setColor(QPalette::PlaceholderText, axisText());
    p.setColor(QPalette::Text, primaryText());
    p.setColor(QPalette::Button, controlBackground());
    p.setColor(QPalette::ButtonText, primaryText());
    p.setColor(QPalette::BrightText, ringAlert());
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, primaryText());
    p.setColor(QPalette::Link, accent());
    p.setColor(QPalette::Light, gridLineStrong());
    p.setColor(QPalette::Midlight, gridLineStrong());
    p.setColor(QPalette::Mid, gridLine());
    p.setColor(QPalette::Dark, background());
    p.setColor(QPalette::Shadow, background());
    // Must come after the calls above: setColor() without a group writes the active, inactive and
    // disabled groups alike, and would overwrite these dimmer texts.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, axisText());
    return p;
}

} // namespace tonvista::Theme

namespace tonvista {

SectionLabel::SectionLabel(const QString& text, QWidget* parent) : ElidedLabel(parent)
{
    // A copy, so that the letter spacing does not reach the shared font.
    QFont font = Theme::sectionLabelFont();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    setFont(font);
    // Inside a member this is QWidget::palette(), the label's own, not Theme::palette().
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Theme::axisText());
    setPalette(p);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSectionText(text);
}

} // namespace tonvista

namespace tonvista {

void setTextColor(QWidget& widget, const QColor& color)
{
    QPalette p = widget.palette();
    // Labels draw with WindowText and editors with Text, so both are set; without a group given,
    // the colour also holds while the widget is disabled.
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget.setPalette(p);
}

} // namespace tonvista
