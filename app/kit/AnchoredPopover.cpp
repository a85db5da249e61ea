/*
 * Places a framed pop-up next to a control and holds one content widget in it. Opening measures
 * the popover, has popoverGeometry() pick a spot on the anchor's screen, then shows and activates
 * it. Set the content before opening, since its size decides the position.
 */
#include "kit/AnchoredPopover.h"

#include "kit/PageWheel.h"
#include "kit/Theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace tonvista {

namespace {

constexpr int anchorGap = 6;

} // namespace

QRect popoverGeometry(const QRect& anchor, const QSize& size, const QRect& screen, int gap)
{
    int x = anchor.center().x() + 1 - size.width() / 2;
    // The + 1 terms are there because QRect's bottom and right are the last pixels inside. With a
    // control 20 high at y 700, a gap of 6 and a screen from 0 to 800, y is 726 and 74 remain
    // below; a popover 200 high finds 694 above and goes to y 494.
    int y = anchor.bottom() + 1 + gap;
    const int roomBelow = screen.bottom() + 1 - y;
    const int roomAbove = anchor.top() - gap - screen.top();
    if (size.height() > roomBelow && roomAbove > roomBelow)
        y = anchor.top() - gap - size.height();
    // Right and bottom edges first, so that a popover larger than the screen keeps its
    // top-left corner on it.
    x = std::max(std::min(x, screen.right() + 1 - size.width()), screen.left());
    y = std::max(std::min(y, screen.bottom() + 1 - size.height()), screen.top());
    return {QPoint(x, y), size};
}

AnchoredPopover::AnchoredPopover(QWidget* parent) : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    // Kept and reopened by its owner: closing only hides it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    passWheelToPages();
    auto* layout = new QVBoxLayout(this);
    // One pixel on each side keeps the content off the border that paintEvent() draws.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    setAutoFillBackground(false);
}

void AnchoredPopover::setContent(QWidget* content)
{
    // Deletion waits for the event loop, so content can be replaced from one of its own signals.
    if (content_)
        content_->deleteLater();
    content_ = content;
    if (content)
        layout()->addWidget(content);
}

void AnchoredPopover::openAnchoredTo(QWidget* anchor)
{
    anchor_ = anchor;
    adjustSize();
    QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen* screen = anchor->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(anchorRect.topLeft(), QSize(1 << 14, 1 << 14));
    setGeometry(popoverGeometry(anchorRect, sizeHint().expandedTo(minimumSizeHint()), available, anchorGap));
    show();
    activateWindow();
}

void AnchoredPopover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void AnchoredPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    emit closed();
}

void AnchoredPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::panelBackground());
    painter.setPen(QPen(Theme::gridLineStrong(), 1.0));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace tonvista
