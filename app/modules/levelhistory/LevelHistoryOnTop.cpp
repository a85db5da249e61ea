#include "modules/levelhistory/LevelHistoryOnTop.h"

#include "kit/LaidOutText.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"
#include "kit/raster/Pixels.h"
#include "modules/levelhistory/LevelHistoryText.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace tonvista {

namespace levelhistory {

namespace {

// The pixels around (x, y): `left` and `right` of it, `above` and `below` it.
QRect aroundPoint(double x, double y, double left, double right, double above, double below)
{
    return QRect(QPoint(static_cast<int>(std::floor(x - left)), static_cast<int>(std::floor(y - above))),
        QPoint(static_cast<int>(std::ceil(x + right)), static_cast<int>(std::ceil(y + below))));
}

// Where each thing drawn over the graph may draw (onTopArea() is their union): an extreme
// marker at (x, y) with its label on either side, the hover line at x, and its readout, at
// most 400 × 30 and 5 × 3 around, on one side of the line from a point off it (and its
// smoothed edge a pixel further).
QRect markerArea(double x, double y)
{
    return aroundPoint(x, y, 160.0, 160.0, 20.0, 20.0); // labels of a few characters
}
QRect hoverLineArea(double x, const QRectF& plot)
{
    return aroundPoint(x, plot.top(), 3.0, 3.0, 1.0, plot.height() + 1.0);
}
// A mark's line at x over the plot's height and its label at the top, anywhere across the
// plot (a label goes to whichever side has room, or inside the plot).
QRegion markArea(double x, const QRectF& plot)
{
    // A label in any of its rows (of 9 px text).
    return QRegion(hoverLineArea(x, plot))
        + QRectF(plot.left() - 1.0, plot.top() - 1.0, plot.width() + 2.0, 16.0 * levelHistoryMarkRows + 2.0)
              .toAlignedRect();
}
// The readout at the plot's top, or lowered below the extreme markers it would cover: as far
// down as the lowest of them in its way reaches.
QRect readoutArea(double x, const QRectF& plot, const std::vector<QRectF>& keepClear)
{
    // A readout of any width fits on its first side here; elsewhere it may take either.
    constexpr double reach = 6.0 + 400.0 + 5.0;
    QRect area;
    if (x <= plot.right() - 160.0 && x + reach <= plot.right())
        area = aroundPoint(x, plot.top(), -(6.0 - 5.0 - 1.0), reach + 2.0, 5.0, 35.0);
    else if (x > plot.right() - 160.0 && x - reach >= plot.left())
        area = aroundPoint(x, plot.top(), reach + 2.0, -(6.0 - 5.0 - 1.0), 5.0, 35.0);
    else
        area = aroundPoint(x, plot.top(), reach + 2.0, reach + 2.0, 5.0, 35.0);
    double lowered = 0.0;
    for (const QRectF& r : keepClear) {
        if (r.right() >= area.left() && r.left() <= area.right() + 1)
            lowered = std::max(lowered, r.bottom() + 4.0 - plot.top());
    }
    return area.adjusted(0, 0, 0, static_cast<int>(std::ceil(lowered)));
}

// Calls draw() under a clip of `rect` alone when that lies wholly in `painted` (what the
// painter's clip of many rectangles lets through): the painter then fills, blends and
// draws text row by row instead of span by span, to the same pixels. Without `painted`,
// or where the rectangle reaches out of it, under the painter's clip as it stands; not at
// all where the rectangle lies wholly outside `painted`.
template <typename Draw>
void within(QPainter& p, const QRegion* painted, const QRect& rect, Draw&& draw)
{
    if (painted && !painted->intersects(rect))
        return; // nothing of it would show
    if (!painted || painted->rectCount() <= 1 || painted->intersected(rect) != QRegion(rect)) {
        draw();
        return;
    }
    p.save();
    p.setClipRect(rect);
    draw();
    p.restore();
}

// Where an extreme's marker points and from which side. The maximum's triangle points down
// at its level from above, the minimum's up from below, with the label beside the triangle.
// A minimum whose marker would reach under the plot, into the time labels, points down
// from above like the maximum; an extreme under the measuring range (the maximum too, in
// digital silence) points at the strip that stands for that time.
struct ExtremeMarkerPlace {
    double y;
    bool pointsDown;
};
ExtremeMarkerPlace extremeMarkerPlace(double level, bool isMax, const LevelRange& levels, const QRectF& plot)
{
    if (sonacore::measuringRange::isUnderRange(level))
        return {plot.bottom() - levelHistoryUnderRangeStripPoints, true};
    if (isMax)
        return {levelHistoryY(level, levels, plot), true};
    const double y = levelHistoryY(level, levels, plot);
    return {y, y + 12.0 > plot.bottom()};
}

// An extreme marker as drawn: its triangle and its label.
struct ExtremeMarker {
    QPointF at; // x, and the y of its level
    QPolygonF triangle;
    QString label;
    QRectF labelRect;
    QRectF box; // the triangle and the label
};

QFont extremeLabelFont()
{
    return monoFont(9, QFont::Medium);
}

// Between a marker's label and the plot's sides (the level labels stand left of it).
constexpr double labelInset = 2.0;

// The left edge of an extreme marker's label `width` wide beside its triangle at x: right of
// it (`right`) or left of it; on the other side where the plot has no room on that one, and
// inside the plot, against the side it would cross, where neither has.
double extremeLabelLeft(double x, double width, const QRectF& plot, bool right)
{
    const double rightOf = x + 8.0;
    const double leftOf = x - 8.0 - width;
    const bool rightFits = rightOf + width <= plot.right() - labelInset;
    const bool leftFits = leftOf >= plot.left() + labelInset;
    const double left
        = right ? (rightFits || !leftFits ? rightOf : leftOf) : (leftFits || !rightFits ? leftOf : rightOf);
    return std::clamp(left, plot.left() + labelInset, std::max(plot.left(), plot.right() - labelInset - width));
}

// A label's top held inside the plot's height.
double insidePlotTop(double top, double height, const QRectF& plot)
{
    return std::clamp(top, plot.top(), std::max(plot.top(), plot.bottom() - height));
}

// Whether two things drawn meet by more than a pixel's edge.
bool meet(const QRectF& a, const QRectF& b)
{
    const QRectF both = a.intersected(b);
    return both.width() > 1.0 && both.height() > 1.0;
}

// An extreme marker's label where it meets none of `taken`: where it stands, else on the
// other side of its triangle at x, else moved up past what it meets, else down, as far as
// the plot reaches; where none is clear, where it stands.
QRectF clearExtremeLabel(const QRectF& label, double x, const std::vector<QRectF>& taken, const QRectF& plot)
{
    const auto clear = [&](const QRectF& r) {
        return r.top() >= plot.top() - 0.5 && r.bottom() <= plot.bottom() + 0.5
            && std::none_of(taken.begin(), taken.end(), [&](const QRectF& t) { return meet(r, t); });
    };
    if (clear(label))
        return label;
    QRectF other = label;
    other.moveLeft(extremeLabelLeft(x, label.width(), plot, label.left() < x));
    if (clear(other))
        return other;
    for (const bool up : {true, false}) {
        QRectF moved = label;
        for (std::size_t step = 0; step <= taken.size(); ++step) {
            const auto hit = std::find_if(taken.begin(), taken.end(), [&](const QRectF& t) { return meet(moved, t); });
            if (hit == taken.end())
                break;
            if (up)
                moved.moveBottom(hit->top() - 1.0);
            else
                moved.moveTop(hit->bottom() + 1.0);
        }
        if (clear(moved))
            return moved;
    }
    return label;
}

// The markers of the extremes within the visible range, the maximum first. Their labels stay
// inside the plot, clear of the level and time labels around it: a label shortened to the
// plot's width where the plot is narrower than it.
std::vector<ExtremeMarker> extremeMarkers(
    const QRectF& plot, const LevelHistoryTimeRange& time, const LevelRange& levels, const LevelHistoryGraphInputs& in)
{
    std::vector<ExtremeMarker> markers;
    if (!in.recorder)
        return markers;
    const sonacore::SPLHistoryRecorder::Extremes extremes = in.recorder->extremes(in.metricIndex);
    const QFont font = extremeLabelFont();
    const double labelHeight = QFontMetricsF(font).height();
    const double room = plot.width() - 2.0 * labelInset;
    const auto mark = [&](const std::optional<sonacore::LevelHistoryExtreme>& extreme, bool isMax) {
        if (!extreme || extreme->elapsed < time.from || extreme->elapsed > time.to)
            return;
        const double x = levelHistoryX(extreme->elapsed, time, plot);
        const double level = extreme->levelDB - in.displayOffsetDB;
        const auto [y, pointsDown] = extremeMarkerPlace(level, isMax, levels, plot);
        const double tip = pointsDown ? y - 2.0 : y + 2.0;
        const double base = pointsDown ? y - 10.0 : y + 10.0;
        ExtremeMarker m;
        m.at = QPointF(x, y);
        m.triangle = QPolygonF({QPointF(x, tip), QPointF(x - 5.0, base), QPointF(x + 5.0, base)});
        m.label = QStringLiteral("%1 %2").arg(isMax ? "MAX" : "MIN", levelHistoryReadingText(level, in.floorDB));
        double labelWidth = laidOutText(font, m.label).width;
        if (labelWidth > room) {
            m.label = QFontMetricsF(font).elidedText(m.label, Qt::ElideRight, std::max(room, 0.0));
            labelWidth = laidOutText(font, m.label).width;
        }
        const double labelY = insidePlotTop((pointsDown ? y - 6.0 : y + 6.0) - 0.5 * labelHeight, labelHeight, plot);
        const double labelLeft = extremeLabelLeft(x, labelWidth, plot, x <= plot.right() - 60.0);
        m.labelRect = QRectF(labelLeft, labelY, labelWidth, labelHeight);
        m.box = m.triangle.boundingRect().united(m.labelRect);
        markers.push_back(std::move(m));
    };
    mark(extremes.max, true);
    mark(extremes.min, false);
    // Near each other (both under range at one moment, say), each label keeps clear of both
    // triangles and the maximum's label: the maximum's placed first.
    if (markers.size() == 2) {
        for (std::size_t i = 0; i < 2; ++i) {
            ExtremeMarker& m = markers[i];
            std::vector<QRectF> taken{markers[0].triangle.boundingRect(), markers[1].triangle.boundingRect()};
            if (i == 1)
                taken.push_back(markers[0].labelRect);
            m.labelRect = clearExtremeLabel(m.labelRect, m.at.x(), taken, plot);
            m.box = m.triangle.boundingRect().united(m.labelRect);
        }
    }
    return markers;
}

// Where a marker may draw: around its point, and its label wherever that went.
QRect markerArea(const ExtremeMarker& m)
{
    return markerArea(m.at.x(), m.at.y()).united(m.box.toAlignedRect().adjusted(-2, -2, 2, 2));
}

std::vector<QRectF> markerBoxes(const std::vector<ExtremeMarker>& markers)
{
    std::vector<QRectF> boxes;
    for (const ExtremeMarker& m : markers)
        boxes.push_back(m.box);
    return boxes;
}

void drawExtremeMarkers(QPainter& p, const std::vector<ExtremeMarker>& markers, const QRegion* painted)
{
    p.setFont(extremeLabelFont());
    for (const ExtremeMarker& m : markers) {
        within(p, painted, markerArea(m), [&] {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::primaryText());
            p.drawPolygon(m.triangle);
            p.setPen(Theme::axisText());
            p.drawStaticText(m.labelRect.topLeft(), laidOutText(p.font(), m.label).text);
        });
    }
}

// The marked moments in the range: a dashed line across the plot and the label at its top,
// right of the line (left of it near the plot's right edge).
void drawMarks(QPainter& p, const QRectF& plot, const LevelHistoryTimeRange& time, const LevelHistoryGraphInputs& in,
    const std::vector<QRectF>& keepClear, const QRegion* painted)
{
    if (in.marks.empty())
        return;
    p.setFont(markFont());
    const QFontMetricsF metrics(p.font());
    QPen line(Theme::withOpacity(Theme::accent(), 0.85), 1.0, Qt::DashLine);
    line.setCapStyle(Qt::FlatCap);
    // Laid out over every mark in range, painted or not, so that a partial paint puts each
    // label where a whole one does.
    const std::vector<std::optional<QRectF>> labels = levelHistoryMarkLabels(in.marks, time, plot, keepClear);
    for (std::size_t i = 0; i < in.marks.size(); ++i) {
        const LevelHistoryMark& mark = in.marks[i];
        if (mark.elapsed < time.from || mark.elapsed > time.to)
            continue;
        const double x = levelHistoryX(mark.elapsed, time, plot);
        if (painted && !painted->intersects(markArea(x, plot)))
            continue;
        p.setPen(line);
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        if (labels[i]) {
            p.setPen(Theme::accent());
            // A label wider than the plot is shortened to the room it was given.
            const QString text = laidOutText(p.font(), mark.label).width <= labels[i]->width()
                ? mark.label
                : metrics.elidedText(mark.label, Qt::ElideRight, labels[i]->width());
            drawAnchoredText(p, metrics, text, labels[i]->topLeft(), 0.0, 0.0);
        }
    }
}

// The hover readout's text in its parts, each beginning with its gap to the one before: the
// time, the wall-clock time, the column's levels and the secondary line's level (the last
// three may be empty). The time and the clock change once a second, the levels with the
// column: laid out part by part, each part is laid out once per text.
std::optional<std::array<QString, 4>> hoverTextParts(double x, const QRectF& plot, const LevelHistoryTimeRange& range,
    const LevelColumns& primary, const LevelColumns& secondary, const sonacore::SPLHistoryRecorder* recorder,
    const QString& unitLabel, double floorDB)
{
    const std::optional<std::size_t> hovered = levelHistoryHoverColumn(x, plot, primary.size());
    if (!hovered)
        return std::nullopt;
    const std::size_t i = *hovered;
    const double t = range.from + (x - plot.left()) / plot.width() * (range.to - range.from);

    std::array<QString, 4> parts;
    parts[0] = levelHistoryTimeLabel(t);
    if (recorder) {
        if (const auto wall = levelHistoryWallTime(*recorder, t)) {
            // The clock reads whole seconds: its text is made once per second shown (local
            // time asks the system's time zone every time, which costs more than the rest of
            // the readout).
            thread_local std::optional<qint64> clockSecond;
            thread_local QString clockText;
            const qint64 second = wall->toSecsSinceEpoch();
            if (clockSecond != second) {
                clockText = QStringLiteral("  (%1)").arg(levelHistoryClockText(*wall));
                clockSecond = second;
            }
            parts[1] = clockText;
        }
    }
    const QString under = QStringLiteral("< ") + levelHistoryLevelText(floorDB);
    if (const auto& column = primary[i]; column && column->underRange) {
        if (std::isfinite(column->max))
            parts[2] = QStringLiteral("  %1\u2013%2 %3").arg(under, levelHistoryLevelText(column->max), unitLabel);
        else
            parts[2] = QStringLiteral("  %1 %2").arg(under, unitLabel);
    } else if (column) {
        if (column->max - column->min >= 0.1)
            parts[2] = QStringLiteral("  %1\u2013%2 %3")
                           .arg(levelHistoryLevelText(column->min), levelHistoryLevelText(column->max), unitLabel);
        else
            parts[2] = QStringLiteral("  %1 %2").arg(levelHistoryLevelText(column->max), unitLabel);
    }
    if (secondary.size() == primary.size() && secondary[i])
        parts[3] = QStringLiteral("  M max %1")
                       .arg(std::isfinite(secondary[i]->max) ? levelHistoryLevelText(secondary[i]->max) : under);
    return parts;
}

void drawReadout(QPainter& p, const QRectF& plot, double x, const std::array<QString, 4>& parts,
    const std::vector<QRectF>& keepClear);

// The hover line and its readout. With `painted` (what the painter's clip lets through),
// the line's pixels and the readout are each drawn under a clip of their own where they lie
// wholly in it.
void drawHover(QPainter& p, const QRectF& plot, const LevelHistoryTimeRange& time, const LevelColumns& primary,
    const LevelColumns& secondary, const LevelHistoryGraphInputs& in, const std::vector<QRectF>& keepClear,
    bool onPixels, const QRegion* painted)
{
    if (!in.hoverX)
        return;
    const auto parts
        = hoverTextParts(*in.hoverX, plot, time, primary, secondary, in.recorder, in.unitLabel, in.floorDB);
    if (!parts)
        return;
    const double x = *in.hoverX;
    const QColor lineColor = Theme::withOpacity(Theme::primaryText(), 0.6);
    if (onPixels && x == std::floor(x)) {
        // The smoothed 1 pt line at a whole x covers the pixel columns either side of it by
        // half each, the rasterizer's coverage 127 left and 128 right: blended as those
        // two columns of pixels it costs a small part of the stroke.
        const QRgb color = qPremultiply(lineColor.rgba64()).toArgb32();
        const std::array<QRgb, 2> halves{raster::scaled(color, 127), raster::scaled(color, 128)};
        // Made again only for another height or colour.
        thread_local QImage strip;
        const int height = static_cast<int>(plot.height());
        const auto* first = strip.isNull() ? nullptr : reinterpret_cast<const QRgb*>(strip.constScanLine(0));
        if (strip.height() != height || !first || first[0] != halves[0] || first[1] != halves[1]) {
            strip = QImage(2, height, QImage::Format_ARGB32_Premultiplied);
            for (int r = 0; r < strip.height(); ++r)
                std::copy(halves.begin(), halves.end(), reinterpret_cast<QRgb*>(strip.scanLine(r)));
        }
        const QPointF at(x - 1.0, plot.top());
        if (!painted) {
            p.drawImage(at, strip);
        } else {
            // Piece by piece, each under a clip of its own.
            for (const QRect& piece : painted->intersected(QRect(at.toPoint(), strip.size())))
                within(p, painted, piece, [&] { p.drawImage(at, strip); });
        }
    } else {
        within(p, painted, hoverLineArea(x, plot), [&] {
            p.setPen(QPen(lineColor, 1.0, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        });
    }
    within(p, painted, readoutArea(x, plot, keepClear), [&] { drawReadout(p, plot, x, *parts, keepClear); });
}

// The hover readout at x, of these parts: a box beside the line with the text in it, clear
// of the extreme markers where the plot has the room.
void drawReadout(QPainter& p, const QRectF& plot, double x, const std::array<QString, 4>& parts,
    const std::vector<QRectF>& keepClear)
{
    const QFont font = monoFont(11, QFont::Medium);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    // One line: its parts' advances and the font's height are the size a layout of it
    // measures. Each part is laid out once per text: the time and clock change once a
    // second, the levels with the column under the pointer (every frame or two while the
    // window follows the recording).
    std::array<double, 4> widths{};
    double advance = 0.0;
    bool oneLine = true;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const QString& part = parts[k];
        if (part.isEmpty())
            continue;
        widths[k] = laidOutText(font, part).width;
        advance += widths[k];
        oneLine = oneLine && !part.contains(QLatin1Char('\n'));
    }
    const bool fits = advance <= 400.0 && metrics.height() <= 30.0 && oneLine;
    const QSizeF size(std::min(advance, 400.0), std::min(metrics.height(), 30.0));
    const QRectF box = levelHistoryReadoutRect(x, plot, size, keepClear);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::withOpacity(Theme::panelBackground(), 0.95));
    p.drawRoundedRect(levelHistoryReadoutPlate(box), 4.0, 4.0);
    p.setPen(Qt::white);
    // A line that fits its box is drawn from its top-left corner, as the box would place it,
    // part after part.
    if (fits) {
        double left = box.left();
        for (std::size_t k = 0; k < parts.size(); ++k) {
            if (parts[k].isEmpty())
                continue;
            p.drawStaticText(QPointF(left, box.top()), laidOutText(font, parts[k]).text);
            left += widths[k];
        }
    } else {
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, parts[0] + parts[1] + parts[2] + parts[3]);
    }
}

} // namespace

void drawOnTop(QPainter& painter, const QSize& size, const QRectF& plot, const LevelHistoryTimeRange& range,
    const LevelRange& levels, const LevelColumns& primary, const LevelColumns& secondary,
    const LevelHistoryGraphInputs& in, bool onPixels, const QRegion* painted)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const std::vector<ExtremeMarker> markers = extremeMarkers(plot, range, levels, in);
    const std::vector<QRectF> boxes = markerBoxes(markers);
    drawMarks(painter, plot, range, in, boxes, painted);
    drawExtremeMarkers(painter, markers, painted);
    drawHover(painter, plot, range, primary, secondary, in, boxes, onPixels, painted);
    if (!in.recorder || in.recorder->isEmpty()) {
        painter.setFont(uiFont(12));
        painter.setPen(Theme::axisText());
        painter.drawText(QRectF(QPointF(0, 0), QSizeF(size)), Qt::AlignCenter | Qt::TextSingleLine,
            QString::fromLatin1(levelHistoryEmptyMessage));
    }
}

std::vector<QRectF> extremeMarkerLabels(
    const QRectF& plot, const LevelHistoryTimeRange& range, const LevelRange& levels, const LevelHistoryGraphInputs& in)
{
    std::vector<QRectF> labels;
    for (const ExtremeMarker& m : extremeMarkers(plot, range, levels, in))
        labels.push_back(m.labelRect);
    return labels;
}

QRegion onTopArea(const QSize& size, const QRectF& plot, const LevelHistoryTimeRange& range, const LevelRange& levels,
    const LevelHistoryGraphInputs& in)
{
    if (!in.recorder || in.recorder->isEmpty())
        return QRegion(QRect(QPoint(0, 0), size));
    QRegion area;
    const std::vector<ExtremeMarker> markers = extremeMarkers(plot, range, levels, in);
    for (const ExtremeMarker& m : markers)
        area += markerArea(m);
    for (const LevelHistoryMark& mark : in.marks) {
        if (mark.elapsed >= range.from && mark.elapsed <= range.to)
            area += markArea(levelHistoryX(mark.elapsed, range, plot), plot);
    }
    if (in.hoverX && *in.hoverX >= plot.left() && *in.hoverX <= plot.right()) {
        area += hoverLineArea(*in.hoverX, plot);
        area += readoutArea(*in.hoverX, plot, markerBoxes(markers));
    }
    return area;
}

} // namespace levelhistory

QRectF levelHistoryReadoutRect(double x, const QRectF& plot, const QSizeF& text, const std::vector<QRectF>& keepClear)
{
    const QRectF placed = levelHistoryReadoutBeside(x, plot, text);
    // Lowered below what it would cover, one thing after another, while the plot has the room.
    QRectF lowered = placed;
    for (std::size_t pass = 0; pass <= keepClear.size(); ++pass) {
        const QRectF plate = levelHistoryReadoutPlate(lowered);
        const auto covered
            = std::find_if(keepClear.begin(), keepClear.end(), [&](const QRectF& r) { return r.intersects(plate); });
        if (covered == keepClear.end())
            return lowered;
        lowered.moveTop(covered->bottom() + 4.0);
        if (levelHistoryReadoutPlate(lowered).bottom() > plot.bottom())
            break;
    }
    return placed;
}

QRectF levelHistoryReadoutBeside(double x, const QRectF& plot, const QSizeF& text)
{
    constexpr double gap = 6.0;   // between the line and the text
    constexpr double plate = 5.0; // the plate beside the text
    const QRectF right(QPointF(x + gap, plot.top()), text);
    const QRectF left(QPointF(x - gap - text.width(), plot.top()), text);
    const bool rightFits = right.right() + plate <= plot.right();
    const bool leftFits = left.left() - plate >= plot.left();
    if (x <= plot.right() - 160.0 ? rightFits : !leftFits && rightFits)
        return right;
    if (leftFits)
        return left;
    QRectF inside = right;
    inside.moveRight(plot.right() - plate);
    if (inside.left() - plate < plot.left())
        inside.moveLeft(plot.left() + plate);
    return inside;
}

QRectF levelHistoryReadoutPlate(const QRectF& text)
{
    return text.adjusted(-5.0, -3.0, 5.0, 3.0);
}

std::optional<QString> levelHistoryHoverText(double x, const QRectF& plot, const LevelHistoryTimeRange& range,
    const LevelColumns& primary, const LevelColumns& secondary, const sonacore::SPLHistoryRecorder* recorder,
    const QString& unitLabel, double floorDB)
{
    const auto parts = levelhistory::hoverTextParts(x, plot, range, primary, secondary, recorder, unitLabel, floorDB);
    if (!parts)
        return std::nullopt;
    return (*parts)[0] + (*parts)[1] + (*parts)[2] + (*parts)[3];
}

} // namespace tonvista
