#pragma once
// The application's style: Fusion, with a clear focus ring (2 pixels in the accent colour)
// on every control reached with the keyboard, where Fusion draws a faint tint or none. Drawn
// only after the keyboard moved the focus in the window (Tab, a shortcut), as Fusion does, so
// a click shows no ring.

#include <QProxyStyle>

namespace tonvista {

class FocusRingStyle final : public QProxyStyle {
    Q_OBJECT

public:
    FocusRingStyle();

    void drawPrimitive(
        PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override;
    void drawControl(
        ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget) const override;
};

// Sets the application's style (FocusRingStyle) and palette (Theme::palette()).
void applyApplicationStyle();

} // namespace tonvista
