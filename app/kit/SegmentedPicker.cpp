/*
 * Shows a row of equal segments and turns mouse and key input into a chosen index. Pointer
 * positions go through segmentRects() and segmentAt(), keys through segmentAfterKey(), and both
 * end in choose(), which emits activated(). Changes from the host through setCurrentIndex() and
 * setSegments() bypass it and stay silent. Painting cuts the box into the same slices as
 * hit-testing, so a click lands on the segment seen under it. The chosen and the pressed index are
 * each -1 for none.
 */
#include "kit/SegmentedPicker.h"

#include "kit/Theme.h"
#include "kit/UiFont.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tonvista {

namespace {

constexpr qreal radius = 6.0;
constexpr int pickerHeight = 24;

const QFont& labelFont()
{
    static const QFont font = uiFont(12);
    return font;
}

} // namespace

QList<QRectF> segmentRects(const QRectF& bounds, int count)
{
    QList<QRectF> rects;
    if (count <= 0)
        return rects;
    // Slices keep fractional edges, so neighbours meet without a gap: a width of 100 with 3
    // segments gives edges at 0, 33.3, 66.7 and 100.
    const qreal width = bounds.width() / count;
    for (int i = 0; i < count; ++i) {
        // The last slice ends exactly at the right edge, whatever the rounding.
        const qreal left = bounds.left() + i * width;
        const qreal right = i + 1 == count ? bounds.right() : bounds.left() + (i + 1) * width;
        rects.append(QRectF(QPointF(left, bounds.top()), QPointF(right, bounds.bottom())));
    }
    return rects;
}

int segmentAt(const QList<QRectF>& rects, QPointF point)
{
    for (int i = 0; i < rects.size(); ++i) {
        const QRectF& r = rects[i];
        // Left and top edges count, right and bottom ones do not, so a shared edge belongs to one
        // segment: with edges at 0, 50 and 100, x = 50 gives 1 and x = 100 gives -1.
        if (point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom())
            return i;
    }
    return -1;
}

int segmentAfterKey(int current, int count, int key)
{
    if (count <= 0)
        return current;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        // With none chosen (-1) an arrow picks the first segment, whichever way it points.
        return current < 0 ? 0 : std::max(current - 1, 0);
    case Qt::Key_Right:
    case Qt::Key_Down:
        return current < 0 ? 0 : std::min(current + 1, count - 1);
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return count - 1;
    default:
        return current;
    }
}

SegmentedPicker::SegmentedPicker(const QStringList& segments, QWidget* parent) : QWidget(parent), segments_(segments)
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(labelFont());
}

void SegmentedPicker::setSegments(const QStringList& segments)
{
    if (segments == segments_)
        return;
    segments_ = segments;
    // The index is kept, not the label: with index 2 chosen, three new segments leave 2 chosen,
    // while two leave none.
    if (current_ >= count())
        current_ = -1;
    // Forgets a press made on the old segments, so its release chooses nothing.
    pressed_ = -1;
    updateGeometry();
    update();
}

void SegmentedPicker::setCurrentIndex(int index)
{
    if (index < 0 || index >= count())
        index = -1;
    if (index == current_)
        return;
    current_ = index;
    update();
}

QSize SegmentedPicker::sizeHint() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& s : segments_)
        widest = std::max(widest, metrics.horizontalAdvance(s));
    // All slices are as wide as the widest label needs: labels of 30 and 50 pixels give 2 * (50 +
    // 20) = 140. With no segments the width of one empty slice remains, 20.
    return {std::max(count(), 1) * (widest + 2 * segmentLabelPadding), pickerHeight};
}

QSize SegmentedPicker::minimumSizeHint() const
{
    return sizeHint();
}

void SegmentedPicker::choose(int index)
{
    // Callers pass their result unchecked: -1 from a press and release outside, or the current
    // index from an arrow key at either end.
    if (index < 0 || index >= count() || index == current_)
        return;
    current_ = index;
    update();
    emit activated(index);
}

void SegmentedPicker::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = segmentAt(segmentRects(rect(), count()), event->position());
    update();
}

void SegmentedPicker::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int released = segmentAt(segmentRects(rect(), count()), event->position());
    const int pressed = pressed_;
    pressed_ = -1;
    update();
    // A press dragged off its segment chooses nothing, as with a button.
    if (released == pressed)
        choose(released);
}

void SegmentedPicker::keyPressEvent(QKeyEvent* event)
{
    const int next = segmentAfterKey(current_, count(), event->key());
    // Asked of the key itself, since an unchanged index could mean a foreign key or an arrow at
    // the end. The arrow is still accepted there and does not go on to the parent.
    const bool handled = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right || event->key() == Qt::Key_Up
        || event->key() == Qt::Key_Down || event->key() == Qt::Key_Home || event->key() == Qt::Key_End;
    if (!handled || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    choose(next);
    event->accept();
}

void SegmentedPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintSegmentedPicker(painter, size(), segments_, current_, pressed_, hasFocus(), isEnabled());
}

void paintSegmentedPicker(QPainter& painter, const QSizeF& size, const QStringList& segments, int current, int pressed,
    bool focused, bool enabled)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!enabled)
        painter.setOpacity(0.4);
    const QRectF bounds(QPointF(0, 0), size);
    QPainterPath track;
    track.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(track, Theme::controlBackground());
    painter.setPen(QPen(Theme::gridLine(), 1.0));
    painter.drawPath(track);

    const QList<QRectF> rects = segmentRects(bounds, int(segments.size()));
    if (current >= 0 && current < rects.size()) {
        QPainterPath chosen;
        chosen.addRoundedRect(rects[current].adjusted(2, 2, -2, -2), radius - 2, radius - 2);
        painter.fillPath(chosen, Theme::accent());
    }
    if (pressed >= 0 && pressed < rects.size() && pressed != current) {
        QPainterPath held;
        held.addRoundedRect(rects[pressed].adjusted(2, 2, -2, -2), radius - 2, radius - 2);
        painter.fillPath(held, Theme::gridLine());
    }
    // Dividers only between two unchosen segments, as the chosen one stands out on its own.
    painter.setPen(QPen(Theme::gridLineStrong(), 1.0, Qt::SolidLine, Qt::FlatCap));
    for (int i = 1; i < rects.size(); ++i) {
        if (i == current || i - 1 == current)
            continue;
        // Rounding and adding a half puts the 1-pixel line on a single column of pixels: 33.3
        // becomes 33.5, which covers 33 to 34.
        const qreal x = std::round(rects[i].left()) + 0.5;
        painter.drawLine(QPointF(x, bounds.top() + 6), QPointF(x, bounds.bottom() - 6));
    }
    for (int i = 0; i < rects.size(); ++i) {
        painter.setPen(i == current ? QColor(Qt::white) : Theme::primaryText());
        painter.drawText(rects[i], Qt::AlignCenter | Qt::TextSingleLine, segments[i]);
    }
    if (focused) {
        QColor ring = Theme::accent();
        ring.setAlphaF(0.7f);
        painter.setPen(QPen(ring, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(track);
    }
    painter.restore();
}

} // namespace tonvista
