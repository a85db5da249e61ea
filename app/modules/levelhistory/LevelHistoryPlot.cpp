/*
 * Works out what one drawing of the graph shows and paints its grid, labels and stroked lines.
 * Each stage feeds the next: the plot rectangle and the inputs give the column grid, the grid
 * gives the columns' values, and those give the level range that places every level line, label
 * and segment. The grid's lines and labels step through the same levels and times, so that each
 * label meets its line. Where points are device pixels the grid is filled as one-pixel rectangles,
 * elsewhere it is stroked. Nothing is kept between calls; the column lists and lines returned here
 * point into the Frame they were made from, which must outlive them.
 */
#include "modules/levelhistory/LevelHistoryPlot.h"

#include "bindings/ChannelColorDot.h"
#include "kit/LaidOutText.h"
#include "kit/Theme.h"
#include "modules/levelhistory/LevelHistoryText.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace tonvista::levelhistory {

namespace {

// A line wider than a hairline is drawn as hairlines laid side by side, each segment
// offset along its own normal, so that together they cover the width: for 1.5 pt, two
// hairlines half a point apart. Calls `strand` once per hairline with its segments.
template <typename Strand>
void forEachStrand(const std::vector<QLineF>& segments, double width, Strand&& strand)
{
    // A width of 2 pt gives three strands, shifted by -0.5, 0 and 0.5; 1.5 pt gives two, at -0.25
    // and 0.25.
    const int strands = std::max(static_cast<int>(std::lround(width * 2.0)) - 1, 1); // 1 pt: 1, 1.5 pt: 2
    // Returning here also keeps strands - 1 below from being a zero divisor.
    if (strands == 1) {
        strand(segments);
        return;
    }
    // One buffer is refilled for every strand, so `strand` must use its segments before it
    // returns.
    std::vector<QLineF> offset(segments.size());
    for (int k = 0; k < strands; ++k) {
        // Strand centres spread evenly so that their outer edges lie width / 2 from the line.
        const double shift = (static_cast<double>(k) / (strands - 1) - 0.5) * (width - 1.0);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const QPointF d = segments[i].p2() - segments[i].p1();
            const double length = std::hypot(d.x(), d.y());
            // A segment without length has no direction; a fixed normal avoids dividing by zero.
            const QPointF normal = length > 0.0 ? QPointF(-d.y() / length, d.x() / length) : QPointF(0.0, 1.0);
            offset[i] = segments[i].translated(normal * shift);
        }
        strand(offset);
    }
}

} // namespace

LevelHistoryColumnGrid gridOf(const QRectF& plot, const LevelHistoryGraphInputs& in)
{
    // Without a recorder the grid is laid out for an empty session.
    const double duration = in.recorder ? in.recorder->duration() : 0.0;
    // One column per whole point of width, a fraction being cut: 640.5 pt gives 640 columns. At
    // least one is kept, because the width is divided by the column count elsewhere.
    const int columns = std::max(static_cast<int>(plot.width()), 1);
    return levelHistoryColumnGrid(duration, in.windowSeconds, in.custom, columns, in.live);
}

std::vector<const LevelColumns*> columnListsOf(const Frame& f)
{
    std::vector<const LevelColumns*> lists{&f.primary, &f.secondary};
    for (const LevelColumns& overlay : f.overlays)
        lists.push_back(&overlay);
    return lists;
}

LevelRange levelsOf(const Frame& f, const LevelHistoryGraphInputs& in)
{
    return levelHistoryYRange(columnListsOf(f), in.fixedDBRange, in.readsSPL, in.floorDB);
}

void columnsOf(const LevelHistoryColumnGrid& grid, const LevelHistoryGraphInputs& in, int first, int count,
    LevelColumns& primary, LevelColumns& secondary, std::vector<LevelColumns>& overlays)
{
    primary = levelHistoryGridColumns(in.recorder, in.metricIndex, grid, first, count, in.displayOffsetDB);
    // Overlay k keeps index k of the inputs; linesOf() relies on that to give each line its
    // colour.
    overlays.resize(in.overlays.size());
    for (std::size_t k = 0; k < in.overlays.size(); ++k) {
        const LevelHistoryOverlay& overlay = in.overlays[k];
        overlays[k] = levelHistoryGridColumns(
            overlay.recorder, overlay.metricIndex, grid, first, count, overlay.displayOffsetDB);
    }
    // Without a secondary metric the list is emptied, so values from an earlier call do not linger
    // and its line gets no segments.
    secondary = in.secondaryMetricIndex
        ? levelHistoryGridColumns(in.recorder, *in.secondaryMetricIndex, grid, first, count, in.displayOffsetDB)
        : LevelColumns{};
}

Frame frameOf(const QSize& size, const LevelHistoryGraphInputs& in)
{
    Frame f;
    f.plot = levelHistoryPlotRect(QSizeF(size));
    f.grid = gridOf(f.plot, in);
    columnsOf(f.grid, in, 0, f.grid.columns, f.primary, f.secondary, f.overlays);
    // Must come last: the range is read from the columns filled just above.
    f.levels = levelsOf(f, in);
    return f;
}

std::vector<LevelLine> linesOf(const Frame& f, const LevelHistoryGraphInputs& in)
{
    std::vector<LevelLine> lines;
    lines.reserve(f.overlays.size() + 1);
    // The secondary line goes first, so the overlays are drawn over it. It is listed even when its
    // columns are empty, which simply yields no segments.
    lines.push_back({&f.secondary, Theme::withOpacity(Theme::primaryText(), 0.75), 1.0});
    for (std::size_t k = 0; k < f.overlays.size(); ++k)
        lines.push_back({&f.overlays[k], qColor(in.overlays[k].color), 1.5});
    return lines;
}

bool drawsOnPixels(QPainter& painter, const QRectF& plot)
{
    // A scale or rotation, a fractional offset or a plot edge between pixels would each make a
    // filled rectangle differ from the pixel it stands for, so one of them is enough to refuse.
    const QTransform device = painter.deviceTransform();
    const auto whole = [](double v) { return v == std::floor(v); };
    return painter.device() && painter.device()->devicePixelRatioF() == 1.0 && painter.paintEngine()
        && painter.paintEngine()->type() == QPaintEngine::Raster && device.type() <= QTransform::TxTranslate
        && whole(device.dx()) && whole(device.dy()) && whole(plot.left()) && whole(plot.top()) && whole(plot.right())
        && whole(plot.bottom());
}

std::vector<int> drawGridLines(QPainter& p, const QRectF& plot, const LevelHistoryColumnGrid& grid,
    const LevelRange& levels, bool onPixels, const std::optional<PixelColumns>& only, bool outside)
{
    std::vector<int> levelRows;
    const QPen gridPen(Theme::gridLine(), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    const PixelColumns plotColumns{static_cast<int>(plot.left()), static_cast<int>(plot.right())};
    const double step = levelHistoryLevelStep(levels);
    // The small tolerance keeps the top line when repeated adding lands just above `high`.
    // levelLabels() and drawPlotColumns() step in the same way and must stay in line with this
    // loop.
    for (double v = levels.low; v <= levels.high + 0.001; v += step) {
        const double y = levelHistoryY(v, levels, plot);
        if (!onPixels) {
            p.setPen(gridPen);
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            continue;
        }
        // On the device's pixels an aliased 1 pt line between whole-pixel ends lights the
        // pixel row (or column) its position falls in, from its start up to its end: filled
        // as that rectangle it costs a fraction of the stroke.
        levelRows.push_back(static_cast<int>(std::floor(y)));
        if (outside)
            continue;
        const double from = only ? only->first : plot.left();
        const double to = only ? only->end : plot.right();
        p.fillRect(QRectF(from, std::floor(y), to - from, 1.0), Theme::gridLine());
    }
    forEachTimeLine(plot, grid, [&](double, double x) {
        if (!onPixels) {
            p.setPen(gridPen);
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
            return;
        }
        // A time line exactly at the right edge falls outside the plot's columns: with a plot from
        // 40 to 640, x = 640 lights pixel column 640, while the plot holds 40 to 639. With
        // `outside` set, `only` plays no part.
        if (outside ? plotColumns.holds(x) : only && !only->holds(x))
            return;
        p.fillRect(QRectF(std::floor(x), plot.top(), 1.0, plot.height()), Theme::gridLine());
    });
    return levelRows;
}

namespace {

QFont gridLabelFont()
{
    return monoFont(9, QFont::Medium);
}

// The unit's label and the time labels start this far under the plot.
constexpr double underPlotLabelGap = 3.0;
// Between a level label and the plot's left edge.
constexpr double levelLabelGap = 4.0;

} // namespace

std::vector<LevelLabel> levelLabels(const QRectF& plot, const LevelRange& levels)
{
    const QFont font = gridLabelFont();
    const QFontMetricsF metrics(font);
    const double height = metrics.height();
    std::vector<LevelLabel> all;
    const double step = levelHistoryLevelStep(levels);
    for (double v = levels.low; v <= levels.high + 0.001; v += step) {
        QString text = QString::number(static_cast<long long>(v));
        const double width = laidOutText(font, text).width;
        const double y = levelHistoryY(v, levels, plot);
        // With a height of 12 and the plot's bottom at 200, a label centred on y = 200 would reach
        // down to 206; it is raised to 191 so that it ends at 203, where the unit's label starts.
        const double top = std::max(std::min(y - height / 2.0, plot.bottom() + underPlotLabelGap - height), 0.0);
        all.push_back({v, std::move(text), QRectF(plot.left() - levelLabelGap - width, top, width, height)});
    }
    if (all.empty())
        return all;
    // The ends first, then the levels between from the top down.
    std::vector<std::size_t> order{0};
    if (all.size() > 1)
        order.push_back(all.size() - 1);
    // Five labels are tried in the order 0, 4, 3, 2, 1. With one or two labels the loop body does
    // not run.
    for (std::size_t i = all.size() - 1; i-- > 1;)
        order.push_back(i);
    std::vector<bool> kept(all.size(), false);
    // A label is kept only if it meets none kept before it, so earlier places in the order win:
    // the lowest label stays in any case, the highest unless it meets the lowest.
    for (std::size_t i : order) {
        bool clear = true;
        for (std::size_t j = 0; j < all.size(); ++j)
            clear = clear && !(kept[j] && all[j].rect.intersects(all[i].rect));
        kept[i] = clear;
    }
    std::vector<LevelLabel> labels;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (kept[i])
            labels.push_back(std::move(all[i]));
    return labels;
}

void drawGridLabels(QPainter& p, const QRectF& plot, const LevelHistoryColumnGrid& grid, const LevelRange& levels,
    const QString& unitLabel, int fromRow, const std::optional<PixelColumns>& only)
{
    const QFont font = gridLabelFont();
    p.setFont(font);
    const QFontMetricsF metrics(font);
    p.setPen(Theme::axisText());
    for (const LevelLabel& label : levelLabels(plot, levels)) {
        // One label height of slack is left, so a label just above the row is still drawn.
        if (label.rect.bottom() + metrics.height() < fromRow)
            continue;
        drawAnchoredText(p, metrics, label.text, QPointF(label.rect.right(), label.rect.top()), 1.0, 0.0);
    }
    const double under = plot.bottom() + underPlotLabelGap;
    drawAnchoredText(p, metrics, unitLabel, QPointF(plot.left() - levelLabelGap, under), 1.0, 0.0);
    forEachTimeLine(plot, grid, [&](double t, double x) {
        if (only && (x + timeLabelReach < only->first || x - timeLabelReach >= only->end))
            return;
        // Within 20 points of the plot's right or left edge the label ends or starts at its line
        // instead of being centred, which limits how far it runs past the plot.
        const double h = x > plot.right() - 20.0 ? 1.0 : x < plot.left() + 20.0 ? 0.0 : 0.5;
        drawAnchoredText(p, metrics, levelHistoryTimeLabel(t), QPointF(x, under), h, 0.0);
    });
}

std::vector<QLineF> lineSegments(
    const QRectF& plot, const LevelColumns& columns, const LevelRange& levels, std::size_t first, std::size_t end)
{
    std::vector<QLineF> segments;
    if (columns.empty())
        return segments;
    // The width comes from the whole list, not from [first, end), so a partial call places its
    // points exactly where a full one does.
    const double w = plot.width() / static_cast<double>(columns.size());
    end = std::min(end, columns.size());
    segments.reserve(end > first ? end - first : 0);
    std::optional<QPointF> previous;
    for (std::size_t i = first; i < end; ++i) {
        if (!columns[i] || !std::isfinite(columns[i]->max)) {
            previous.reset(); // no value, or only time under range: no level to draw through
            continue;
        }
        // Points stand at the column's centre: with the plot's left at 40 and columns one point
        // wide, column 0 is at 40.5.
        const QPointF point(
            plot.left() + w * (static_cast<double>(i) + 0.5), levelHistoryY(columns[i]->max, levels, plot));
        // Consecutive segments share the identical point, which bandSegments() compares to find
        // where a line ends. With column 2 absent out of 0 to 4, the segments are 0-1 and 3-4; a
        // lone value between two gaps gives none.
        if (previous)
            segments.emplace_back(*previous, point);
        previous = point;
    }
    return segments;
}

void drawLine(QPainter& p, const QRectF& plot, const LevelLine& line, const LevelRange& levels)
{
    const std::vector<QLineF> segments = lineSegments(plot, *line.columns, levels);
    if (segments.empty())
        return;
    // The pen stays one point wide whatever the line's width; the strands make up the rest. Pen
    // and brush are left changed on the painter.
    QPen pen(line.color, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    pen.setMiterLimit(10.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen);
    forEachStrand(segments, line.width,
        [&](const std::vector<QLineF>& strand) { p.drawLines(strand.data(), static_cast<int>(strand.size())); });
}

std::array<QRgb, 3> gridPixels(QImage::Format format)
{
    // Letting the painter blend the three cases keeps these pixels equal to a real fill's. They
    // are read back as QRgb, so `format` must have 32 bits per pixel.
    QImage probe(3, 1, format);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&probe);
        p.fillRect(QRect(0, 0, 3, 1), Theme::background());
        p.fillRect(QRectF(1.0, 0.0, 2.0, 1.0), Theme::gridLine());
        p.fillRect(QRectF(2.0, 0.0, 1.0, 1.0), Theme::gridLine());
    }
    const auto* pixels = reinterpret_cast<const QRgb*>(probe.constScanLine(0));
    return {pixels[0], pixels[1], pixels[2]};
}

} // namespace tonvista::levelhistory
