#pragma once
// A row of exclusive segments, one of which is chosen (or none, while the host's value
// matches no segment). The user chooses with the mouse or, with focus, the arrow keys,
// Home and End; each choice of another segment emits activated(). Setting the index from
// the host emits nothing, so a picker mirroring a setting never writes it back by itself.

#include <QList>
#include <QRectF>
#include <QStringList>
#include <QWidget>

namespace tonvista {

// The room a segment leaves on each side of its label at the picker's ideal width.
inline constexpr int segmentLabelPadding = 10;

// The segments' rectangles: `count` equal slices of `bounds`, left to right.
QList<QRectF> segmentRects(const QRectF& bounds, int count);
// The segment under x, or -1 outside them all.
int segmentAt(const QList<QRectF>& rects, QPointF point);
// The index an arrow, Home or End key leads to from `current` (-1: none chosen) among
// `count` segments; `current` for other keys and at the ends (no wrapping).
int segmentAfterKey(int current, int count, int key);

class SegmentedPicker final : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedPicker(const QStringList& segments = {}, QWidget* parent = nullptr);

    // Replaces the segments; the chosen index is kept when it still exists, else none.
    void setSegments(const QStringList& segments);
    QStringList segments() const { return segments_; }
    int count() const { return int(segments_.size()); }

    int currentIndex() const { return current_; }
    // -1 (or any index out of range) chooses none. Emits nothing.
    void setCurrentIndex(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user chose segment `index`, different from the one chosen before.
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(int index);

    QStringList segments_;
    int current_ = -1;
    int pressed_ = -1;
};

// The picker's face in a box of `size`: the track on the control background, the chosen
// segment filled with the accent colour, thin dividers between unchosen neighbours, the
// labels centred in their slices in the painter's font, and a focus ring when `focused`.
void paintSegmentedPicker(QPainter& painter, const QSizeF& size, const QStringList& segments, int current, int pressed,
    bool focused, bool enabled);

} // namespace tonvista
