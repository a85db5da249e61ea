/*
 * Paints a small toggle whose selected state comes only from setSelected(). paintEvent() draws
 * either the face at full size or, with the focus, a smaller face inside a ring. Both go through
 * paintCompactToggle(), which works from its arguments alone and leaves the painter's state as it
 * found it.
 */
#include "kit/CompactToggleButton.h"

#include "kit/Theme.h"
#include "kit/UiFont.h"

#include <QPainter>
#include <QPainterPath>

namespace tonvista {

CompactToggleButton::CompactToggleButton(const QString& label, bool selected, QWidget* parent)
    : QAbstractButton(parent), label_(label), selected_(selected)
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The label is painted by hand and never passed to setText(), so assistive tools need the name
    // set here.
    setAccessibleName(label);
}

void CompactToggleButton::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

QSize CompactToggleButton::sizeHint() const
{
    return {30, 26};
}

void CompactToggleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!hasFocus()) {
        paintCompactToggle(painter, size(), label_, selected_, isDown());
        return;
    }
    // With the focus, as on the segmented pickers: the face a gap inside a ring in the
    // accent colour, which a selected face (filled in the accent) does not hide.
    painter.save();
    // The 30 × 26 button's face becomes 26 × 22 at (2, 2), with a radius of 6 - 2 = 4 so that its
    // corners run parallel to the ring's.
    painter.translate(focusGap, focusGap);
    paintCompactToggle(
        painter, QSizeF(size()) - QSizeF(2 * focusGap, 2 * focusGap), label_, selected_, isDown(), 6 - focusGap);
    painter.restore();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::withOpacity(Theme::accent(), 0.7), 1.0));
    painter.setBrush(Qt::NoBrush);
    // The restore above undid the shift, so this is in widget coordinates; the half-pixel inset
    // keeps the 1-wide line whole inside the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void paintCompactToggle(
    QPainter& painter, const QSizeF& size, const QString& label, bool selected, bool pressed, double radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (pressed)
        painter.setOpacity(0.6);
    QPainterPath box;
    box.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    painter.fillPath(box, selected ? Theme::accent() : Theme::controlBackground());
    // Built at the first call and kept for later ones.
    static const QFont font = uiFont(13, QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(selected ? QColor(Qt::white) : Theme::axisText());
    painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter | Qt::TextSingleLine, label);
    painter.restore();
}

} // namespace tonvista
