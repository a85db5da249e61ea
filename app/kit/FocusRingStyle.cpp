#include "kit/FocusRingStyle.h"

#include "kit/Theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>

namespace tonvista {

namespace {

constexpr qreal ringWidth = 2.0;

void drawKeyboardFocusRing(QPainter& painter, const QRect& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(Theme::accent(), ringWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal inset = ringWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect).adjusted(inset, inset, -inset, -inset), 3.0, 3.0);
    painter.restore();
}

bool keyboardFocused(const QStyleOption& option)
{
    return (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange);
}

} // namespace

FocusRingStyle::FocusRingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) { }

void FocusRingStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    if (element == PE_FrameFocusRect) {
        // A tool button's ring goes round the whole button, with its label (below).
        if (option && painter && (option->state & State_KeyboardFocusChange)
            && !qobject_cast<const QToolButton*>(widget))
            drawKeyboardFocusRing(*painter, option->rect);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void FocusRingStyle::drawControl(
    ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    if (!option || !painter || !widget || !keyboardFocused(*option))
        return;
    // Tool buttons (also those a style sheet draws, which ask for no focus frame) and the
    // frames of lists and other scrolled views, which Fusion leaves unmarked.
    if ((element == CE_ToolButtonLabel && qobject_cast<const QToolButton*>(widget))
        || (element == CE_ShapedFrame && qobject_cast<const QAbstractScrollArea*>(widget)))
        drawKeyboardFocusRing(*painter, widget->rect());
}

void FocusRingStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    // Fusion marks a focused slider's handle and a focused spin box's frame with a tint
    // alone: the ring goes around the whole control.
    if (option && painter && (control == CC_Slider || control == CC_SpinBox) && keyboardFocused(*option))
        drawKeyboardFocusRing(*painter, option->rect);
}

void applyApplicationStyle()
{
    QApplication::setStyle(new FocusRingStyle);
    QApplication::setPalette(Theme::palette());
}

} // namespace tonvista
