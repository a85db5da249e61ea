#include "modules/levelhistory/LevelHistoryGraphView.h"

#include "kit/WindowSight.h"
#include "modules/levelhistory/LevelHistoryViewport.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace tonvista {

namespace {

// A press becomes a drag once the pointer has moved this far, points.
constexpr double dragStartDistance = 3.0;
// One notch of a mouse wheel, in Qt's eighths of a degree.
constexpr double wheelNotch = 120.0;

} // namespace

LevelHistoryGraphView::LevelHistoryGraphView(LevelHistoryViewport& viewport, QWidget* parent)
    : QWidget(parent), viewport_(&viewport)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setToolTip(QStringLiteral("Scroll or pinch to zoom, drag to pan, double-click to reset"));
    connect(&viewport, &LevelHistoryViewport::changed, this, qOverload<>(&QWidget::update));
}

void LevelHistoryGraphView::setInputs(LevelHistoryGraphInputs inputs)
{
    inputs_ = std::move(inputs);
    // On a screen at scale 1 the kept picture is brought up to date now, and only what
    // changed is repainted: mostly the columns at the live edge and the hover readout. When
    // the plot moved by whole columns its pixels in the window move along (a copy within
    // the window's own pixels, a fraction of the cost of painting them again), and only
    // what that leaves is repainted: the new columns, what lies over the plot, the time
    // labels. While the window is not seen the picture is left as it is: the paint when it
    // is seen again brings it up to date once.
    if (updatesKeptPictureInPlace(*this) && picture_.update(size(), paintedInputs())) {
        if (const auto moved = picture_.takeScroll())
            scroll(moved->dx, 0, moved->area);
        update(picture_.takeChanged());
    } else {
        update();
    }
}

LevelHistoryGraphInputs LevelHistoryGraphView::paintedInputs() const
{
    LevelHistoryGraphInputs in = inputs_;
    in.custom = viewport_ ? viewport_->custom() : std::nullopt;
    in.hoverX = hoverX_;
    return in;
}

void LevelHistoryGraphView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    picture_.paint(painter, size(), paintedInputs(), event->region());
}

bool LevelHistoryGraphView::historyEmpty() const
{
    return !inputs_.recorder || inputs_.recorder->isEmpty() || !viewport_;
}

LevelHistoryPointerContext LevelHistoryGraphView::pointerContext() const
{
    return {viewport_.data(), inputs_.recorder ? inputs_.recorder->duration() : 0.0, inputs_.windowSeconds,
        levelHistoryPlotRect(QSizeF(size()))};
}

void LevelHistoryGraphView::setHover(std::optional<double> x)
{
    if (x == hoverX_)
        return;
    hoverX_ = x;
    update();
}

bool LevelHistoryGraphView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && !historyEmpty()) {
            if (pinchLevelHistory(pointerContext(), gesture->value(), gesture->position().x()))
                emit zoomedOutToSession();
        }
        // Every gesture over the graph (begin and end included) stops here.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void LevelHistoryGraphView::wheelEvent(QWheelEvent* event)
{
    event->accept(); // also while empty: a scroll over the graph never reaches what is behind it
    if (historyEmpty())
        return;
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / wheelNotch;
    if (scrollLevelHistory(pointerContext(), delta.x(), delta.y(), event->position().x(), precise))
        emit zoomedOutToSession();
}

void LevelHistoryGraphView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressPosition_ = event->position();
    dragging_ = false;
    event->accept();
}

void LevelHistoryGraphView::mouseMoveEvent(QMouseEvent* event)
{
    setHover(event->position().x());
    if (!pressPosition_ || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF moved = event->position() - *pressPosition_;
    if (!dragging_ && std::hypot(moved.x(), moved.y()) < dragStartDistance)
        return;
    dragging_ = true;
    if (!historyEmpty())
        dragLevelHistory(pointerContext(), moved.x());
    event->accept();
}

void LevelHistoryGraphView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressPosition_.reset();
    dragging_ = false;
    if (viewport_)
        viewport_->setDragStartRange(std::nullopt);
    event->accept();
}

void LevelHistoryGraphView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    if (viewport_)
        viewport_->setCustom(std::nullopt); // the preset stays
    event->accept();
}

void LevelHistoryGraphView::leaveEvent(QEvent* event)
{
    setHover(std::nullopt);
    QWidget::leaveEvent(event);
}

} // namespace tonvista
