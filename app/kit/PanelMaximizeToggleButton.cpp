/*
 * Draws a square symbol button that switches a shared layout value between one panel alone and
 * both panels. No copy of the layout is kept here: the symbol, the tooltip and the next click are
 * each worked out from the binding's value at that moment, through maximizeToggleLook() and
 * maximizeToggleTarget(). A click runs through toggle(), which writes the binding and then asks
 * for a repaint.
 */
#include "kit/PanelMaximizeToggleButton.h"

#include "kit/Theme.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace tonvista {

namespace {

// The symbol goes with 11-point text.
constexpr qreal symbolPoints = 11.0;
constexpr int padding = 2;

} // namespace

PanelLayout maximizeToggleTarget(PanelLayout current, PanelLayout panel)
{
    // While the other panel fills the area alone, a click goes straight to this panel alone,
    // without passing through both.
    return current == panel ? PanelLayout::both : panel;
}

MaximizeToggleLook maximizeToggleLook(bool maximized)
{
    if (maximized)
        return {Symbol::arrowDownRightAndArrowUpLeft, QStringLiteral("Restore split view")};
    return {Symbol::arrowUpLeftAndArrowDownRight, QStringLiteral("Expand to fill this area")};
}

PanelMaximizeToggleButton::PanelMaximizeToggleButton(
    PanelLayout panel, ValueBinding<PanelLayout> layout, QWidget* parent)
    : QAbstractButton(parent), panel_(panel), layout_(std::move(layout))
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &PanelMaximizeToggleButton::toggle);
}

bool PanelMaximizeToggleButton::isMaximized() const
{
    return layout_.get() == panel_;
}

QSize PanelMaximizeToggleButton::sizeHint() const
{
    const int side = symbolPixelSize(symbolPoints) + 2 * padding;
    return {side, side};
}

void PanelMaximizeToggleButton::toggle()
{
    layout_.set(maximizeToggleTarget(layout_.get(), panel_));
    update();
}

bool PanelMaximizeToggleButton::event(QEvent* event)
{
    // The tooltip follows the layout as it is now, not as it was when the button was made.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), maximizeToggleLook(isMaximized()).toolTip, this);
        return true;
    }
    return QAbstractButton::event(event);
}

void PanelMaximizeToggleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (isDown())
        painter.setOpacity(0.6);
    const int side = symbolPixelSize(symbolPoints);
    const QRectF box(QPointF((width() - side) / 2.0, (height() - side) / 2.0), QSizeF(side, side));
    paintSymbol(painter, box, maximizeToggleLook(isMaximized()).symbol, Theme::axisText());
    if (hasFocus()) {
        painter.setPen(QPen(Theme::accent(), 1.0));
        // The half-pixel inset centres the 1-pixel pen on the outermost pixels; on the bare
        // rectangle half of the line would fall outside the widget.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

} // namespace tonvista
