#include "modules/levelhistory/LevelHistoryGraph.h"

#include "bindings/ChannelColorDot.h"
#include "kit/LaidOutText.h"
#include "kit/SpectrumGeometry.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"
#include "kit/raster/LineRaster.h"
#include "kit/raster/PixelTarget.h"
#include "kit/raster/Rows.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace tonvista {

namespace {

constexpr double minimumSpanSeconds = 10.0;

QFont monoFont(int pixels, QFont::Weight weight)
{
    // Made once per size and weight (again when the system's fixed font changes), so that
    // every drawing hands the same font on: the kept layouts of its texts (LaidOutText.h)
    // and its metrics are then found by the font's identity, not by comparing its
    // description.
    struct Made {
        QFont system;
        int pixels;
        QFont::Weight weight;
        QFont font;
    };
    thread_local std::vector<Made> made;
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const Made& m : made) {
        if (m.pixels == pixels && m.weight == weight && m.system == system)
            return m.font;
    }
    if (made.size() >= 8)
        made.clear();
    QFont font = system;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    made.push_back({system, pixels, weight, font});
    return font;
}

// The marks' labels.
QFont markFont()
{
    return monoFont(9, QFont::Medium);
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// Text whose anchor point sits at `anchor`: `h` is the anchor's horizontal place in the
// text (0 leading, 0.5 centre, 1 trailing), `v` its vertical place (0 top, 0.5 centre).
// `metrics` are the painter's font's. Drawn from its top-left corner, which places it as
// a single line left-aligned and centred in a box of its own size would.
void drawAnchoredText(
    QPainter& p, const QFontMetricsF& metrics, const QString& text, const QPointF& anchor, double h, double v)
{
    const LaidOutText& laidOut = laidOutText(p.font(), text); // shaped once per text and font
    const QPointF topLeft(anchor.x() - h * laidOut.width, anchor.y() - v * metrics.height());
    p.drawStaticText(topLeft, laidOut.text);
}

// The x of a time on the grid: on a grid fixed to the session's time counted in columns
// from the first one, so that a time line keeps its pixel when the view moves by whole
// columns.
double gridX(double t, const LevelHistoryColumnGrid& grid, const QRectF& plot)
{
    if (!grid.firstColumn)
        return levelHistoryX(t, grid.range, plot);
    return plot.left()
        + (t / grid.columnSeconds - static_cast<double>(*grid.firstColumn)) * (plot.width() / grid.columns);
}

// Calls f(t, x) for every time line, each time a whole multiple of the step.
template <typename F>
void forEachTimeLine(const QRectF& plot, const LevelHistoryColumnGrid& grid, F&& f)
{
    const LevelHistoryTimeRange& time = grid.range;
    const double s = levelHistoryTimeStep(time.to - time.from, plot.width());
    for (double j = std::ceil(time.from / s); s * j <= time.to + 0.001; j += 1.0)
        f(s * j, gridX(s * j, grid, plot));
}

// Pixel columns [first, end) of the device.
struct PixelColumns {
    int first;
    int end;
    bool holds(double x) const { return std::floor(x) >= first && std::floor(x) < end; }
};

// Draws the grid's lines. On the device's pixels, returns the y of every pixel row a level
// line filled; there `only` keeps the drawing to some pixel columns of the plot, and
// `outside` draws the time lines whose pixels lie outside the plot's columns instead.
std::vector<int> drawGridLines(QPainter& p, const QRectF& plot, const LevelHistoryColumnGrid& grid,
    const LevelRange& levels, bool onPixels, const std::optional<PixelColumns>& only = std::nullopt,
    bool outside = false)
{
    std::vector<int> levelRows;
    const QPen gridPen(Theme::gridLine(), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    const PixelColumns plotColumns{static_cast<int>(plot.left()), static_cast<int>(plot.right())};
    const double step = levelHistoryLevelStep(levels);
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
        if (outside ? plotColumns.holds(x) : only && !only->holds(x))
            return;
        p.fillRect(QRectF(std::floor(x), plot.top(), 1.0, plot.height()), Theme::gridLine());
    });
    return levelRows;
}

// A time label reaches this far from its time line at most, pixels ("10:00:00" at its
// anchor's far side, and a glyph's overhang).
constexpr int timeLabelReach = 48;

// Draws the grid's labels and the unit, in the margins; of the level labels only those that
// reach pixel row `fromRow` or below it, and of the time labels, with `only`, those that may
// reach its pixel columns.
void drawGridLabels(QPainter& p, const QRectF& plot, const LevelHistoryColumnGrid& grid, const LevelRange& levels,
    const QString& unitLabel, int fromRow = std::numeric_limits<int>::min(),
    const std::optional<PixelColumns>& only = std::nullopt)
{
    const QFont font = monoFont(9, QFont::Medium);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    p.setPen(Theme::axisText());
    const double step = levelHistoryLevelStep(levels);
    for (double v = levels.low; v <= levels.high + 0.001; v += step) {
        const double y = levelHistoryY(v, levels, plot);
        if (y + metrics.height() < fromRow)
            continue;
        drawAnchoredText(
            p, metrics, QString::number(static_cast<long long>(v)), QPointF(plot.left() - 4.0, y), 1.0, 0.5);
    }
    drawAnchoredText(p, metrics, unitLabel, QPointF(plot.left() - 4.0, plot.bottom() + 3.0), 1.0, 0.0);
    forEachTimeLine(plot, grid, [&](double t, double x) {
        if (only && (x + timeLabelReach < only->first || x - timeLabelReach >= only->end))
            return;
        const double h = x > plot.right() - 20.0 ? 1.0 : x < plot.left() + 20.0 ? 0.0 : 0.5;
        drawAnchoredText(p, metrics, levelHistoryTimeLabel(t), QPointF(x, plot.bottom() + 3.0), h, 0.0);
    });
}

// A line through the columns' maxima (the secondary line or an overlay).
struct LevelLine {
    const LevelColumns* columns;
    QColor color;
    double width;
};

// Time under the measuring range: a strip this high at the plot's bottom, in this colour.
constexpr double underRangeStripPoints = 4.0;
sonacore::RGBAColor underRangeColor()
{
    const QColor c = Theme::axisText();
    return sonacore::RGBAColor{c.redF(), c.greenF(), c.blueF(), 1.0};
}

// The segments of a line through the columns' maxima, broken where a column has no value.
// Only those between columns [first, end), when given.
std::vector<QLineF> lineSegments(const QRectF& plot, const LevelColumns& columns, const LevelRange& levels,
    std::size_t first = 0, std::size_t end = SIZE_MAX)
{
    std::vector<QLineF> segments;
    if (columns.empty())
        return segments;
    const double w = plot.width() / static_cast<double>(columns.size());
    end = std::min(end, columns.size());
    segments.reserve(end > first ? end - first : 0);
    std::optional<QPointF> previous;
    for (std::size_t i = first; i < end; ++i) {
        if (!columns[i] || !std::isfinite(columns[i]->max)) {
            previous.reset(); // no value, or only time under range: no level to draw through
            continue;
        }
        const QPointF point(
            plot.left() + w * (static_cast<double>(i) + 0.5), levelHistoryY(columns[i]->max, levels, plot));
        if (previous)
            segments.emplace_back(*previous, point);
        previous = point;
    }
    return segments;
}

// A line wider than a hairline is drawn as hairlines laid side by side, each segment
// offset along its own normal, so that together they cover the width: for 1.5 pt, two
// hairlines half a point apart. Calls `strand` once per hairline with its segments.
template <typename Strand>
void forEachStrand(const std::vector<QLineF>& segments, double width, Strand&& strand)
{
    const int strands = std::max(static_cast<int>(std::lround(width * 2.0)) - 1, 1); // 1 pt: 1, 1.5 pt: 2
    if (strands == 1) {
        strand(segments);
        return;
    }
    std::vector<QLineF> offset(segments.size());
    for (int k = 0; k < strands; ++k) {
        // Strand centres spread evenly so that their outer edges lie width / 2 from the line.
        const double shift = (static_cast<double>(k) / (strands - 1) - 0.5) * (width - 1.0);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const QPointF d = segments[i].p2() - segments[i].p1();
            const double length = std::hypot(d.x(), d.y());
            const QPointF normal = length > 0.0 ? QPointF(-d.y() / length, d.x() / length) : QPointF(0.0, 1.0);
            offset[i] = segments[i].translated(normal * shift);
        }
        strand(offset);
    }
}

// The line stroked by the painter: hairlines, the raster engine's fast anti-aliased line
// (about twenty times cheaper than a wide stroke here).
void drawLine(QPainter& p, const QRectF& plot, const LevelLine& line, const LevelRange& levels)
{
    const std::vector<QLineF> segments = lineSegments(plot, *line.columns, levels);
    if (segments.empty())
        return;
    QPen pen(line.color, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    pen.setMiterLimit(10.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen);
    forEachStrand(segments, line.width,
        [&](const std::vector<QLineF>& strand) { p.drawLines(strand.data(), static_cast<int>(strand.size())); });
}

// Whether the painter's device keeps shapes rather than pixels (a PDF page, a printer,
// SVG): the graph is then drawn as shapes, sharp at any scale.
bool keepsShapes(QPainter& p)
{
    const QPaintEngine* engine = p.paintEngine();
    if (!engine)
        return false;
    const QPaintEngine::Type type = engine->type();
    return type == QPaintEngine::Pdf || type == QPaintEngine::SVG;
}

// The columns as filled rectangles, the colours of drawColumnsAndLines: the faint fill
// from each column's maximum down to the plot's bottom, the band from its maximum to its
// minimum (at least 1 pt) over it. One path per run of columns of one grade, so that the
// rectangles of a run are filled at once, without seams between them.
void drawColumnsAsShapes(QPainter& p, const QRectF& plot, const LevelColumns& columns, const LevelRange& levels,
    const LevelHistoryGraphInputs& in)
{
    const double width = plot.width() / static_cast<double>(columns.size());
    const auto clampY = [&](double y) { return std::clamp(y, plot.top(), plot.bottom() + 1.0); };
    QPainterPath faint;
    QPainterPath band;
    std::optional<sonacore::RGBAColor> grade;
    const auto fill = [&] {
        if (grade) {
            const QColor color = qColor(*grade);
            p.fillPath(faint, withOpacity(color, 0.18));
            p.fillPath(band, withOpacity(color, 0.9));
        }
        faint = QPainterPath();
        band = QPainterPath();
        faint.setFillRule(Qt::WindingFill);
        band.setFillRule(Qt::WindingFill);
        grade.reset();
    };
    fill();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i]) {
            fill();
            continue;
        }
        const bool onlyUnderRange = !std::isfinite(columns[i]->max);
        const sonacore::RGBAColor columnGrade = onlyUnderRange
            ? underRangeColor()
            : in.trafficLight.color(columns[i]->max + in.displayOffsetDB - in.trafficLightOffsetDB);
        if (grade && !(*grade == columnGrade))
            fill();
        grade = columnGrade;
        const double x = plot.left() + width * static_cast<double>(i);
        const double yMax = onlyUnderRange ? plot.bottom() - underRangeStripPoints
                                           : clampY(levelHistoryY(columns[i]->max, levels, plot));
        const double yMin = clampY(levelHistoryY(columns[i]->min, levels, plot));
        if (yMax < plot.bottom())
            faint.addRect(QRectF(x, yMax, width, plot.bottom() - yMax));
        band.addRect(QRectF(x, yMax, width, std::max(yMin - yMax, 1.0)));
    }
    fill();
}

// Line rasters kept from drawing to drawing: their tables take longer to make than a
// frame's few new segments to draw. Per thread, one per colour and width in use.
struct KeptLineRaster {
    QRgba64 color;
    double width;
    std::unique_ptr<raster::LineRaster> raster;
};
std::vector<KeptLineRaster>& keptLineRasters()
{
    thread_local std::vector<KeptLineRaster> kept;
    return kept;
}

// A line raster of `color` and `width` drawing into `area`, valid until the next drawing
// begins (which may forget the kept ones, when there are many, before it asks for any).
raster::LineRaster& lineRaster(const raster::PixelArea& area, const QColor& color, double width)
{
    std::vector<KeptLineRaster>& kept = keptLineRasters();
    const QRgba64 rgba = color.rgba64();
    for (KeptLineRaster& k : kept) {
        if (k.color == rgba && k.width == width) {
            k.raster->setArea(area);
            return *k.raster;
        }
    }
    kept.push_back({rgba, width, std::make_unique<raster::LineRaster>(area, color, width)});
    return *kept.back().raster;
}

// The buffers of drawColumnsAndLines(), kept from drawing to drawing (per thread).
struct ColumnScratch {
    std::vector<int> tops, bandEnds, bandStarts, bandOrder, next;
    std::vector<QRgb> faints, bandsOverFaint, bandsAlone, clear, base, baseBand, baseFaint, rowPixels;
    std::vector<char> blended;
};
ColumnScratch& columnScratch()
{
    thread_local ColumnScratch scratch;
    return scratch;
}

// The columns are one point wide and as tall as the plot: filled rectangle by rectangle
// they cost a scanline span per pixel row each. They are written as pixels instead (one
// per column, the device's pixels in height) into an image of the plot drawn at once, or,
// when the painter draws on the device's pixels into an image (a raster device at scale 1
// and whole-pixel offsets), blended straight into that image's pixels. On the device's
// pixels the lines are drawn into them too, over the columns; otherwise the painter
// strokes them after the image. On a device that keeps shapes (a PDF page) the columns are
// filled rectangles instead of an image. Returns whether the lines were drawn.
// With `window` (columns [first, end), straight into the device's pixels only) just the
// pixels of those columns are written, as a drawing of all of them writes them, over a
// background and grid drawn there already. With `into` (and no painter) the pixels are
// those rows instead, the device's pixels at scale 1 from the plot's top left corner less
// two rows.
bool drawColumnsAndLines(QPainter* p, const QRectF& plot, const LevelColumns& columns, const LevelRange& levels,
    const LevelHistoryGraphInputs& in, const std::vector<LevelLine>& lines, bool onPixels,
    const std::vector<int>& levelRows, std::optional<PixelColumns> window = std::nullopt,
    const raster::PixelArea* into = nullptr)
{
    if (columns.empty())
        return false;
    if (p && keepsShapes(*p)) {
        drawColumnsAsShapes(*p, plot, columns, levels, in);
        return false;
    }
    const double scale = p && p->device() ? std::max(p->device()->devicePixelRatioF(), 1.0) : 1.0;
    const bool linesInImage = onPixels && plot.width() == static_cast<double>(columns.size());
    // Pixel rows above the plot, for a line at its top edge.
    const int pad = linesInImage ? 2 : 0;
    // The plot and one point under it, where the band of a column at the bottom edge lies.
    const QRectF area(plot.left(), plot.top() - pad, plot.width(), plot.height() + 1.0 + pad);
    const int plotRows = std::max(static_cast<int>(std::lround((plot.height() + 1.0) * scale)), 1);
    const int rows = plotRows + pad;
    const std::size_t n = columns.size();
    // Where the pixels go: the device's own, or an image of the plot drawn afterwards.
    std::optional<raster::PixelTarget> target;
    if (!into)
        target.emplace(*p, area, QSize(static_cast<int>(n), rows), linesInImage);
    const raster::PixelArea pixels = into ? *into : target->area();
    const bool direct = into || target->isDirect();
    if (!direct || !linesInImage)
        window.reset(); // an image of the plot is drawn whole
    // The columns written: [c0, c1), m of them.
    const std::size_t c0 = window ? static_cast<std::size_t>(std::clamp(window->first, 0, static_cast<int>(n))) : 0;
    const std::size_t c1
        = window ? static_cast<std::size_t>(std::clamp(window->end, static_cast<int>(c0), static_cast<int>(n))) : n;
    const std::size_t m = c1 - c0;
    if (m == 0)
        return linesInImage;
    // Pixel rows of a y in the plot: the rectangle [top, bottom) covers the rows whose
    // centres it holds, as an aliased fill does.
    const auto row = [&](double y) {
        return std::clamp(static_cast<int>(std::lround((y - plot.top()) * scale)), 0, plotRows) + pad;
    };
    ColumnScratch& scratch = columnScratch();
    std::vector<int>& tops = scratch.tops; // rows above `tops` are clear: an absent column is clear
    std::vector<int>& bandEnds = scratch.bandEnds;
    std::vector<QRgb>& faints = scratch.faints;
    std::vector<QRgb>& bandsOverFaint = scratch.bandsOverFaint;
    std::vector<QRgb>& bandsAlone = scratch.bandsAlone;
    std::vector<QRgb>& clear = scratch.clear;
    // Only columns [c0, c1) are read: only those are set.
    const auto begin = static_cast<std::ptrdiff_t>(c0);
    const auto end = static_cast<std::ptrdiff_t>(c1);
    for (std::vector<int>* rowsOf : {&tops, &bandEnds}) {
        rowsOf->resize(n);
        std::fill(rowsOf->begin() + begin, rowsOf->begin() + end, rows);
    }
    for (std::vector<QRgb>* colours : {&faints, &bandsOverFaint, &bandsAlone, &clear}) {
        colours->resize(n);
        std::fill(colours->begin() + begin, colours->begin() + end, 0);
    }
    std::optional<sonacore::RGBAColor> previous;
    for (std::size_t i = c0; i < c1; ++i) {
        if (!columns[i])
            continue;
        // Only time under range: the strip at the bottom.
        const bool onlyUnderRange = !std::isfinite(columns[i]->max);
        const double yMax
            = onlyUnderRange ? plot.bottom() - underRangeStripPoints : levelHistoryY(columns[i]->max, levels, plot);
        const double yMin = levelHistoryY(columns[i]->min, levels, plot);
        tops[i] = row(yMax);
        bandEnds[i] = std::min(std::max(row(yMax + std::max(yMin - yMax, 1.0)), tops[i] + 1), rows);
        // Graded by the column's recorded maximum; neighbours mostly share a grade.
        const sonacore::RGBAColor grade = onlyUnderRange
            ? underRangeColor()
            : in.trafficLight.color(columns[i]->max + in.displayOffsetDB - in.trafficLightOffsetDB);
        if (previous && *previous == grade && i > c0 && columns[i - 1]) {
            faints[i] = faints[i - 1];
            bandsOverFaint[i] = bandsOverFaint[i - 1];
            bandsAlone[i] = bandsAlone[i - 1];
            continue;
        }
        previous = grade;
        const QColor color = qColor(grade);
        faints[i] = raster::overExact(qRgba(0, 0, 0, 0), color, 0.18);
        bandsOverFaint[i] = raster::overExact(faints[i], color, 0.9);
        bandsAlone[i] = raster::overExact(qRgba(0, 0, 0, 0), color, 0.9);
    }
    // In bands of rows that stay in the cache while the columns and then the lines over
    // them are drawn. Row by row, so that the writes run along the image's memory; every
    // pixel is written.
    constexpr int bandRows = 32;
    const int bandCount = (rows + bandRows - 1) / bandRows;
    // The lines' segments in image pixels, listed under every band of rows they reach, line
    // after line and in order along each line.
    struct Segment {
        QPointF a;
        QPointF b;
        bool endsLine;
        int line;
        int firstBand;
        int lastBand;
    };
    std::vector<Segment> segments;
    std::vector<raster::LineRaster*> rasters;
    // Segment positions band after band: band b's are bandOrder[bandStarts[b], bandStarts[b + 1]).
    std::vector<int>& bandStarts = scratch.bandStarts;
    std::vector<int>& bandOrder = scratch.bandOrder;
    bandStarts.assign(static_cast<std::size_t>(bandCount) + 1, 0);
    if (linesInImage) {
        const QPointF origin = area.topLeft();
        if (keptLineRasters().size() > 16)
            keptLineRasters().clear();
        rasters.reserve(lines.size());
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const LevelLine& l = lines[k];
            rasters.push_back(&lineRaster(pixels, l.color, l.width));
            // The segments that reach the columns drawn: those between their neighbours up
            // to three columns away, where a segment's end within the columns is known.
            const std::vector<QLineF> lineSegs = lineSegments(plot, *l.columns, levels, c0 >= 3 ? c0 - 3 : 0, c1 + 3);
            segments.reserve(segments.size() + lineSegs.size());
            for (std::size_t j = 0; j < lineSegs.size(); ++j) {
                const QPointF a = lineSegs[j].p1() - origin;
                const QPointF b = lineSegs[j].p2() - origin;
                const bool endsLine = j + 1 == lineSegs.size() || lineSegs[j + 1].p1() != lineSegs[j].p2();
                const double top = std::min(a.y(), b.y()) - l.width;
                const double bottom = std::max(a.y(), b.y()) + l.width;
                if (bottom < 0.0 || top >= rows)
                    continue;
                // A segment reaches a pixel column past its ends at most.
                if (std::max(a.x(), b.x()) + 2.0 < static_cast<double>(c0)
                    || std::min(a.x(), b.x()) - 2.0 >= static_cast<double>(c1))
                    continue;
                const int firstBand = std::clamp(raster::floorToInt(top) / bandRows, 0, bandCount - 1);
                const int lastBand = std::clamp(raster::floorToInt(bottom) / bandRows, 0, bandCount - 1);
                segments.push_back({a, b, endsLine, static_cast<int>(k), firstBand, lastBand});
                for (int band = firstBand; band <= lastBand; ++band)
                    ++bandStarts[static_cast<std::size_t>(band) + 1];
            }
        }
        for (std::size_t band = 1; band < bandStarts.size(); ++band)
            bandStarts[band] += bandStarts[band - 1];
        bandOrder.resize(static_cast<std::size_t>(bandStarts.back()));
        std::vector<int>& next = scratch.next;
        next.assign(bandStarts.begin(), bandStarts.end() - 1);
        for (std::size_t j = 0; j < segments.size(); ++j) {
            for (int band = segments[j].firstBand; band <= segments[j].lastBand; ++band)
                bandOrder[static_cast<std::size_t>(next[static_cast<std::size_t>(band)]++)] = static_cast<int>(j);
        }
    }
    const int faintEnd = row(plot.bottom());
    // Rows above every column's top are clear, rows under every band hold what lies below
    // the bands: written whole.
    const int clearEnd = *std::min_element(
        tops.begin() + static_cast<std::ptrdiff_t>(c0), tops.begin() + static_cast<std::ptrdiff_t>(c1));
    const int belowFirst = *std::max_element(
        bandEnds.begin() + static_cast<std::ptrdiff_t>(c0), bandEnds.begin() + static_cast<std::ptrdiff_t>(c1));
    // A row of pixels: `above` over each column's top, `band` down to its band's end,
    // `below` under it.
    const auto selectRow = [&](QRgb* line, int r, const QRgb* above, const QRgb* band, const QRgb* below) {
        raster::pickRow(line, m, r, tops.data() + c0, bandEnds.data() + c0, above + c0, band + c0, below + c0);
    };
    // On the device, the plot's own pixels under the columns (background and time lines)
    // are those of any row between the plot's top and bottom that no level line crossed;
    // over them the columns' colours are worked out once per column and written as they
    // are. Rows a level line crossed, and those outside the plot, are blended.
    std::vector<char>& blended = scratch.blended;
    blended.assign(direct ? static_cast<std::size_t>(rows) : 0, 1);
    std::vector<QRgb>& base = scratch.base;
    std::vector<QRgb>& baseBand = scratch.baseBand;
    std::vector<QRgb>& baseFaint = scratch.baseFaint;
    base.clear();
    if (direct) {
        std::fill(blended.begin() + pad, blended.begin() + std::max(faintEnd, pad), 0);
        const int areaTop = static_cast<int>(area.top());
        for (int y : levelRows) {
            if (y - areaTop >= 0 && y - areaTop < rows)
                blended[static_cast<std::size_t>(y - areaTop)] = 1;
        }
        const auto plain = std::find(blended.begin(), blended.end(), 0);
        if (plain != blended.end()) {
            // Only the columns written are read.
            const QRgb* row = pixels.row(static_cast<int>(plain - blended.begin()));
            base.resize(n);
            std::copy(row + c0, row + c1, base.begin() + static_cast<std::ptrdiff_t>(c0));
            baseBand.resize(n);
            baseFaint.resize(n);
            for (std::size_t i = c0; i < c1; ++i) {
                baseBand[i] = raster::sourceOver(bandsOverFaint[i], base[i]);
                baseFaint[i] = raster::sourceOver(faints[i], base[i]);
            }
        }
    }
    // The columns' pixels of a row to blend.
    std::vector<QRgb>& rowPixels = scratch.rowPixels;
    rowPixels.resize(direct ? n : 0);
    for (int bandFirst = 0; bandFirst < rows; bandFirst += bandRows) {
        const int bandEnd = std::min(bandFirst + bandRows, rows);
        for (int r = bandFirst; r < bandEnd; ++r) {
            QRgb* const out = pixels.row(r) + c0;
            const bool inFaint = r < faintEnd;
            const QRgb* band = inFaint ? bandsOverFaint.data() : bandsAlone.data();
            const QRgb* below = inFaint ? faints.data() : clear.data();
            if (!direct) {
                if (r < clearEnd || r >= belowFirst)
                    std::memcpy(out, (r < clearEnd ? clear.data() : below) + c0, m * sizeof(QRgb));
                else
                    selectRow(out, r, clear.data(), band, below);
            } else if (r < clearEnd) {
                // Nothing of the columns here.
            } else if (!blended[static_cast<std::size_t>(r)] && !base.empty()) {
                if (r >= belowFirst)
                    std::memcpy(out, baseFaint.data() + c0, m * sizeof(QRgb));
                else
                    selectRow(out, r, base.data(), baseBand.data(), baseFaint.data());
            } else if (r >= belowFirst) {
                if (below != clear.data())
                    raster::blendRow(out, below + c0, m);
            } else {
                selectRow(rowPixels.data(), r, clear.data(), band, below);
                raster::blendRow(out, rowPixels.data(), m);
            }
        }
        for (raster::LineRaster* lineRaster : rasters) {
            lineRaster->setRows(bandFirst, bandEnd);
            lineRaster->setColumns(static_cast<int>(c0), static_cast<int>(c1));
        }
        const auto band = static_cast<std::size_t>(bandFirst / bandRows);
        for (int j = bandStarts[band]; j < bandStarts[band + 1]; ++j) {
            const Segment& segment = segments[static_cast<std::size_t>(bandOrder[static_cast<std::size_t>(j)])];
            rasters[static_cast<std::size_t>(segment.line)]->draw(segment.a, segment.b, segment.endsLine);
        }
    }
    if (target)
        target->finish(*p);
    return linesInImage;
}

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
// A mark's line at x over the plot's height and its label at the top on either side.
QRegion markArea(double x, const QRectF& plot)
{
    // A label in any of its rows (of 9 px text).
    return QRegion(hoverLineArea(x, plot)) + aroundPoint(x, plot.top(), 200.0, 200.0, 1.0, 16.0 * levelHistoryMarkRows);
}
QRect readoutArea(double x, const QRectF& plot)
{
    // A readout of any width fits on its first side here; elsewhere it may take either.
    constexpr double reach = 6.0 + 400.0 + 5.0;
    if (x <= plot.right() - 160.0 && x + reach <= plot.right())
        return aroundPoint(x, plot.top(), -(6.0 - 5.0 - 1.0), reach + 2.0, 5.0, 35.0);
    if (x > plot.right() - 160.0 && x - reach >= plot.left())
        return aroundPoint(x, plot.top(), reach + 2.0, -(6.0 - 5.0 - 1.0), 5.0, 35.0);
    return aroundPoint(x, plot.top(), reach + 2.0, reach + 2.0, 5.0, 35.0);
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
// from above like the maximum; one under the measuring range points at the strip that
// stands for that time.
struct ExtremeMarkerPlace {
    double y;
    bool pointsDown;
};
ExtremeMarkerPlace extremeMarkerPlace(double level, bool isMax, const LevelRange& levels, const QRectF& plot)
{
    if (isMax)
        return {levelHistoryY(level, levels, plot), true};
    if (sonacore::measuringRange::isUnderRange(level))
        return {plot.bottom() - underRangeStripPoints, true};
    const double y = levelHistoryY(level, levels, plot);
    return {y, y + 12.0 > plot.bottom()};
}

void drawExtremeMarkers(QPainter& p, const QRectF& plot, const LevelHistoryTimeRange& time, const LevelRange& levels,
    const LevelHistoryGraphInputs& in, const QRegion* painted)
{
    if (!in.recorder)
        return;
    const sonacore::SPLHistoryRecorder::Extremes extremes = in.recorder->extremes(in.metricIndex);
    p.setFont(monoFont(9, QFont::Medium));
    const QFontMetricsF metrics(p.font());
    const auto mark = [&](const std::optional<sonacore::LevelHistoryExtreme>& extreme, bool isMax) {
        if (!extreme || extreme->elapsed < time.from || extreme->elapsed > time.to)
            return;
        const double x = levelHistoryX(extreme->elapsed, time, plot);
        const double level = extreme->levelDB - in.displayOffsetDB;
        const auto [y, pointsDown] = extremeMarkerPlace(level, isMax, levels, plot);
        const double tip = pointsDown ? y - 2.0 : y + 2.0;
        const double base = pointsDown ? y - 10.0 : y + 10.0;
        within(p, painted, markerArea(x, y), [&] {
            const QPolygonF triangle({QPointF(x, tip), QPointF(x - 5.0, base), QPointF(x + 5.0, base)});
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::primaryText());
            p.drawPolygon(triangle);
            p.setPen(Theme::axisText());
            const QString label
                = QStringLiteral("%1 %2").arg(isMax ? "MAX" : "MIN", levelHistoryReadingText(level, in.floorDB));
            const double labelY = pointsDown ? y - 6.0 : y + 6.0;
            if (x <= plot.right() - 60.0)
                drawAnchoredText(p, metrics, label, QPointF(x + 8.0, labelY), 0.0, 0.5);
            else
                drawAnchoredText(p, metrics, label, QPointF(x - 8.0, labelY), 1.0, 0.5);
        });
    };
    mark(extremes.max, true);
    mark(extremes.min, false);
}

// The marked moments in the range: a dashed line across the plot and the label at its top,
// right of the line (left of it near the plot's right edge).
void drawMarks(QPainter& p, const QRectF& plot, const LevelHistoryTimeRange& time, const LevelHistoryGraphInputs& in,
    const QRegion* painted)
{
    if (in.marks.empty())
        return;
    p.setFont(markFont());
    const QFontMetricsF metrics(p.font());
    QPen line(withOpacity(Theme::accent(), 0.85), 1.0, Qt::DashLine);
    line.setCapStyle(Qt::FlatCap);
    // Laid out over every mark in range, painted or not, so that a partial paint puts each
    // label where a whole one does.
    const std::vector<std::optional<QRectF>> labels = levelHistoryMarkLabels(in.marks, time, plot);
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
            drawAnchoredText(p, metrics, mark.label, labels[i]->topLeft(), 0.0, 0.0);
        }
    }
}

std::optional<std::array<QString, 4>> hoverTextParts(double x, const QRectF& plot, const LevelHistoryTimeRange& range,
    const LevelColumns& primary, const LevelColumns& secondary, const sonacore::SPLHistoryRecorder* recorder,
    const QString& unitLabel, double floorDB);

void drawReadout(QPainter& p, const QRectF& plot, double x, const std::array<QString, 4>& parts);

// The hover line and its readout. With `painted` (what the painter's clip lets through),
// the line's pixels and the readout are each drawn under a clip of their own where they lie
// wholly in it.
void drawHover(QPainter& p, const QRectF& plot, const LevelHistoryTimeRange& time, const LevelColumns& primary,
    const LevelColumns& secondary, const LevelHistoryGraphInputs& in, bool onPixels, const QRegion* painted)
{
    if (!in.hoverX)
        return;
    const auto parts
        = hoverTextParts(*in.hoverX, plot, time, primary, secondary, in.recorder, in.unitLabel, in.floorDB);
    if (!parts)
        return;
    const double x = *in.hoverX;
    const QColor lineColor = withOpacity(Theme::primaryText(), 0.6);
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
    within(p, painted, readoutArea(x, plot), [&] { drawReadout(p, plot, x, *parts); });
}

// The hover readout at x, of these parts: a box beside the line with the text in it.
void drawReadout(QPainter& p, const QRectF& plot, double x, const std::array<QString, 4>& parts)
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
    const QRectF box = levelHistoryReadoutRect(x, plot, size);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(Theme::panelBackground(), 0.95));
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

QRectF levelHistoryPlotRect(const QSizeF& size)
{
    return QRectF(levelHistoryLeftGutter, levelHistoryTopInset,
        std::max(size.width() - levelHistoryLeftGutter - 8.0, 1.0),
        std::max(size.height() - levelHistoryTopInset - levelHistoryBottomGutter, 1.0));
}

LevelHistoryTimeRange levelHistoryVisibleRange(
    double duration, std::optional<double> presetWindow, const std::optional<LevelHistoryCustomWindow>& custom)
{
    if (custom) {
        const double s = custom->span;
        const double to = (!custom->end || *custom->end > duration) ? std::max(duration, s) : std::max(*custom->end, s);
        return {to - s, to};
    }
    if (presetWindow) {
        const double to = std::max(duration, *presetWindow);
        return {to - *presetWindow, to};
    }
    return {0.0, std::max(duration, minimumSpanSeconds)};
}

LevelHistoryColumnGrid levelHistoryColumnGrid(double duration, std::optional<double> presetWindow,
    const std::optional<LevelHistoryCustomWindow>& custom, int columns, bool live)
{
    const LevelHistoryTimeRange visible = levelHistoryVisibleRange(duration, presetWindow, custom);
    const int n = std::max(columns, 1);
    const double span = visible.to - visible.from;
    const double width = span / n;
    const LevelHistoryColumnGrid sliced{visible, n, width, std::nullopt};
    if (!std::isfinite(duration) || !(width > 0.0) || !std::isfinite(width))
        return sliced;
    if (custom && custom->end && *custom->end <= duration)
        return sliced; // a window that stays where the user put it
    if (!custom && !presetWindow) {
        double to = visible.to;
        if (live && duration > minimumSpanSeconds) {
            // The span a whole number of a power of two seconds of a 16th to a 32nd of the
            // duration (at least a column): it grows in steps of at most a 16th, each of
            // which draws the graph anew, so that a young session is not drawn whole
            // every few frames.
            const double quantum = std::max(
                std::exp2(std::floor(std::log2(duration / 16.0))), std::exp2(std::ceil(std::log2(duration / n))));
            to = std::max(std::ceil(duration / quantum) * quantum, minimumSpanSeconds);
        }
        return {{0.0, to}, n, to / n, 0};
    }
    // Ending with the column that holds the live edge.
    const double end = std::floor(duration / width) + 1.0;
    if (!(end < 9.0e15))
        return sliced;
    const auto first = std::max(static_cast<std::int64_t>(end) - n, std::int64_t{0});
    return {{static_cast<double>(first) * width, static_cast<double>(first + n) * width}, n, width, first};
}

double levelHistoryY(double levelDB, const LevelRange& range, const QRectF& plot)
{
    const double clamped = std::min(std::max(levelDB, range.low), range.high);
    return plot.bottom() - plot.height() * ((clamped - range.low) / (range.high - range.low));
}

double levelHistoryX(double seconds, const LevelHistoryTimeRange& range, const QRectF& plot)
{
    return plot.left() + ((seconds - range.from) / (range.to - range.from)) * plot.width();
}

std::vector<std::optional<QRectF>> levelHistoryMarkLabels(
    const std::vector<LevelHistoryMark>& marks, const LevelHistoryTimeRange& range, const QRectF& plot)
{
    constexpr double gap = 6.0; // between two labels of a row
    const QFont font = markFont();
    const double rowHeight = QFontMetricsF(font).height();
    std::vector<std::optional<QRectF>> labels(marks.size());
    std::array<std::vector<QRectF>, levelHistoryMarkRows> rows;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (marks[i].elapsed < range.from || marks[i].elapsed > range.to)
            continue;
        const double x = levelHistoryX(marks[i].elapsed, range, plot);
        const double width = laidOutText(font, marks[i].label).width;
        const double left = x <= plot.right() - 160.0 ? x + 4.0 : x - 4.0 - width;
        for (int row = 0; row < levelHistoryMarkRows; ++row) {
            const QRectF rect(left, plot.top() + 1.0 + row * rowHeight, width, rowHeight);
            const QRectF spaced = rect.adjusted(-gap, 0.0, gap, 0.0);
            std::vector<QRectF>& taken = rows[static_cast<std::size_t>(row)];
            if (std::none_of(taken.begin(), taken.end(), [&](const QRectF& r) { return r.intersects(spaced); })) {
                taken.push_back(rect);
                labels[i] = rect;
                break;
            }
        }
    }
    return labels;
}

namespace {

// A column of the recorder's levels less `offsetDB`; time under range is no level.
LevelColumn columnOf(const sonacore::SPLHistoryRecorder::Range& r, double offsetDB)
{
    constexpr double below = -std::numeric_limits<double>::infinity();
    const bool underRange = sonacore::measuringRange::isUnderRange(r.min);
    return LevelColumn{underRange ? below : static_cast<double>(r.min) - offsetDB,
        sonacore::measuringRange::isUnderRange(r.max) ? below : static_cast<double>(r.max) - offsetDB, underRange};
}

} // namespace

LevelColumns levelHistoryColumns(const sonacore::SPLHistoryRecorder* recorder, int metric,
    const LevelHistoryTimeRange& range, int columns, double offsetDB)
{
    LevelColumns out;
    if (!recorder)
        return out;
    const auto envelope = recorder->envelope(metric, range.from, range.to, columns);
    out.reserve(envelope.size());
    for (const auto& entry : envelope) {
        if (entry)
            out.push_back(columnOf(*entry, offsetDB));
        else
            out.push_back(std::nullopt);
    }
    return out;
}

LevelColumns levelHistoryGridColumns(const sonacore::SPLHistoryRecorder* recorder, int metric,
    const LevelHistoryColumnGrid& grid, int first, int count, double offsetDB)
{
    LevelColumns out;
    if (!recorder || count < 1)
        return out;
    std::vector<std::optional<sonacore::SPLHistoryRecorder::Range>> envelope;
    std::size_t skip = 0;
    if (grid.firstColumn) {
        envelope = recorder->envelopeOnGrid(metric, *grid.firstColumn + first, grid.columnSeconds, count);
    } else {
        envelope = recorder->envelope(metric, grid.range.from, grid.range.to, grid.columns);
        skip = static_cast<std::size_t>(std::max(first, 0));
    }
    const std::size_t end = std::min(envelope.size(), skip + static_cast<std::size_t>(count));
    out.reserve(end > skip ? end - skip : 0);
    for (std::size_t k = skip; k < end; ++k) {
        if (const auto& entry = envelope[k])
            out.push_back(columnOf(*entry, offsetDB));
        else
            out.push_back(std::nullopt);
    }
    return out;
}

namespace {
LevelRange levelRangeAround(double smallest, double largest);
} // namespace

LevelRange levelHistoryYRange(
    const std::vector<const LevelColumns*>& lists, const std::optional<LevelRange>& fixed, bool readsSPL)
{
    if (fixed)
        return *fixed;
    bool any = false;
    double smallest = 0.0;
    double largest = 0.0;
    for (const LevelColumns* list : lists) {
        if (!list)
            continue;
        for (const auto& column : *list) {
            if (!column || !std::isfinite(column->max))
                continue;
            // A column that reaches under range keeps only its measured level.
            const double low = std::isfinite(column->min) ? column->min : column->max;
            smallest = any ? std::min(smallest, low) : low;
            largest = any ? std::max(largest, column->max) : column->max;
            any = true;
        }
    }
    if (!any)
        return readsSPL ? LevelRange{30.0, 110.0} : LevelRange{-80.0, 0.0};
    return levelRangeAround(smallest, largest);
}

namespace {

// The automatic level range around values from `smallest` to `largest`.
LevelRange levelRangeAround(double smallest, double largest)
{
    double lo = std::floor((smallest - 3.0) / 10.0) * 10.0;
    double hi = std::ceil((largest + 3.0) / 10.0) * 10.0;
    if (hi - lo < 20.0) {
        lo = std::floor(((lo + hi) * 0.5) / 10.0) * 10.0 - 10.0;
        hi = lo + 20.0;
    }
    return {lo, hi};
}

} // namespace

double levelHistoryLevelStep(const LevelRange& range)
{
    return range.high - range.low > 80.0 ? 20.0 : 10.0;
}

double levelHistoryTimeStep(double span, double width)
{
    static constexpr std::array<double, 17> steps{
        1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200};
    const double maxLabels = std::max(width / 80.0, 1.0);
    for (double s : steps) {
        if (span / s <= maxLabels)
            return s;
    }
    return 86400.0;
}

QString levelHistoryTimeLabel(double seconds)
{
    const long long s = std::isfinite(seconds) && seconds > 0.0 ? static_cast<long long>(std::floor(seconds)) : 0;
    const auto two = [](long long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(s / 60).arg(two(s % 60));
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(two((s / 60) % 60)).arg(two(s % 60));
}

std::optional<QDateTime> levelHistoryWallTime(const sonacore::SPLHistoryRecorder& recorder, double elapsed)
{
    if (!recorder.sessionStartDate() || !std::isfinite(elapsed))
        return std::nullopt;
    using namespace std::chrono;
    const auto at = *recorder.sessionStartDate() + duration_cast<system_clock::duration>(duration<double>(elapsed));
    return QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(at.time_since_epoch()).count(), QTimeZone::utc());
}

QString levelHistoryClockText(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QString levelHistoryReadingText(double value, double floorDB)
{
    if (sonacore::measuringRange::isUnderRange(value))
        return QStringLiteral("< ") + levelHistoryLevelText(floorDB);
    return levelHistoryLevelText(value);
}

QString levelHistoryLevelText(double value)
{
    return spectrum::formatFixed(value, 1);
}

QString levelHistorySignedLevelText(double value)
{
    const QString text = levelHistoryLevelText(value);
    return text.startsWith(QLatin1Char('-')) ? text : QStringLiteral("+") + text;
}

namespace {

// The hover readout's text in its parts, each beginning with its gap to the one before: the
// time, the wall-clock time, the column's levels and the secondary line's level (the last
// three may be empty). The time and the clock change once a second, the levels with the
// column: laid out part by part, each part is laid out once per text.
std::optional<std::array<QString, 4>> hoverTextParts(double x, const QRectF& plot, const LevelHistoryTimeRange& range,
    const LevelColumns& primary, const LevelColumns& secondary, const sonacore::SPLHistoryRecorder* recorder,
    const QString& unitLabel, double floorDB)
{
    if (x < plot.left() || x > plot.right() || primary.empty())
        return std::nullopt;
    const double fraction = (x - plot.left()) / plot.width();
    const double t = range.from + fraction * (range.to - range.from);
    const auto n = static_cast<long long>(primary.size());
    const auto i
        = static_cast<std::size_t>(std::clamp(static_cast<long long>(fraction * static_cast<double>(n)), 0LL, n - 1));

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
                       .arg(std::isfinite(secondary[i]->max) ? levelHistoryLevelText(secondary[i]->max)
                                                             : QStringLiteral("< ") + levelHistoryLevelText(floorDB));
    return parts;
}

} // namespace

QRectF levelHistoryReadoutRect(double x, const QRectF& plot, const QSizeF& text)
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
    const auto parts = hoverTextParts(x, plot, range, primary, secondary, recorder, unitLabel, floorDB);
    if (!parts)
        return std::nullopt;
    return (*parts)[0] + (*parts)[1] + (*parts)[2] + (*parts)[3];
}

namespace {

// What one drawing shows: the plot, its columns and their values, and the level range.
struct Frame {
    QRectF plot;
    LevelHistoryColumnGrid grid;
    LevelColumns primary;
    LevelColumns secondary;
    std::vector<LevelColumns> overlays;
    LevelRange levels;
};

LevelHistoryColumnGrid gridOf(const QRectF& plot, const LevelHistoryGraphInputs& in)
{
    const double duration = in.recorder ? in.recorder->duration() : 0.0;
    const int columns = std::max(static_cast<int>(plot.width()), 1);
    return levelHistoryColumnGrid(duration, in.windowSeconds, in.custom, columns, in.live);
}

LevelRange levelsOf(const Frame& f, const LevelHistoryGraphInputs& in)
{
    std::vector<const LevelColumns*> lists{&f.primary, &f.secondary};
    for (const LevelColumns& overlay : f.overlays)
        lists.push_back(&overlay);
    return levelHistoryYRange(lists, in.fixedDBRange, in.readsSPL);
}

// The values of columns [first, first + count) of every list.
void columnsOf(const LevelHistoryColumnGrid& grid, const LevelHistoryGraphInputs& in, int first, int count,
    LevelColumns& primary, LevelColumns& secondary, std::vector<LevelColumns>& overlays)
{
    primary = levelHistoryGridColumns(in.recorder, in.metricIndex, grid, first, count, in.displayOffsetDB);
    overlays.resize(in.overlays.size());
    for (std::size_t k = 0; k < in.overlays.size(); ++k) {
        const LevelHistoryOverlay& overlay = in.overlays[k];
        overlays[k] = levelHistoryGridColumns(
            overlay.recorder, overlay.metricIndex, grid, first, count, overlay.displayOffsetDB);
    }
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
    f.levels = levelsOf(f, in);
    return f;
}

std::vector<LevelLine> linesOf(const Frame& f, const LevelHistoryGraphInputs& in)
{
    std::vector<LevelLine> lines;
    lines.reserve(f.overlays.size() + 1);
    lines.push_back({&f.secondary, withOpacity(Theme::primaryText(), 0.75), 1.0});
    for (std::size_t k = 0; k < f.overlays.size(); ++k)
        lines.push_back({&f.overlays[k], qColor(in.overlays[k].color), 1.5});
    return lines;
}

// Whether the painter's points are the device's pixels (a raster device at scale 1, moved
// by whole pixels) and the plot starts on a pixel: then the grid is filled and the lines
// are drawn with the columns.
bool drawsOnPixels(QPainter& painter, const QRectF& plot)
{
    const QTransform device = painter.deviceTransform();
    const auto whole = [](double v) { return v == std::floor(v); };
    return painter.device() && painter.device()->devicePixelRatioF() == 1.0 && painter.paintEngine()
        && painter.paintEngine()->type() == QPaintEngine::Raster && device.type() <= QTransform::TxTranslate
        && whole(device.dx()) && whole(device.dy()) && whole(plot.left()) && whole(plot.top()) && whole(plot.right())
        && whole(plot.bottom());
}

// The markers, the hover readout and the empty message, over the rest; with `painted`
// (what the painter's clip lets through, when that is many rectangles), each marker, the
// hover line and its readout under a clip of their own where they lie wholly in it.
void drawOnTop(QPainter& painter, const QSize& size, const QRectF& plot, const LevelHistoryTimeRange& range,
    const LevelRange& levels, const LevelColumns& primary, const LevelColumns& secondary,
    const LevelHistoryGraphInputs& in, bool onPixels, const QRegion* painted = nullptr)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    drawMarks(painter, plot, range, in, painted);
    drawExtremeMarkers(painter, plot, range, levels, in, painted);
    drawHover(painter, plot, range, primary, secondary, in, onPixels, painted);
    if (!in.recorder || in.recorder->isEmpty()) {
        painter.setFont(uiFont(12));
        painter.setPen(Theme::axisText());
        painter.drawText(QRectF(QPointF(0, 0), QSizeF(size)), Qt::AlignCenter | Qt::TextSingleLine,
            QString::fromLatin1(levelHistoryEmptyMessage));
    }
}

// Where drawOnTop() may draw: around each extreme marker in the range (its triangle and
// label on either side), the hover line and its readout, and everything while the history
// is empty (the message).
QRegion onTopArea(const QSize& size, const QRectF& plot, const LevelHistoryTimeRange& range, const LevelRange& levels,
    const LevelHistoryGraphInputs& in)
{
    if (!in.recorder || in.recorder->isEmpty())
        return QRegion(QRect(QPoint(0, 0), size));
    QRegion area;
    const sonacore::SPLHistoryRecorder::Extremes extremes = in.recorder->extremes(in.metricIndex);
    for (const bool isMax : {true, false}) {
        const std::optional<sonacore::LevelHistoryExtreme>& extreme = isMax ? extremes.max : extremes.min;
        if (!extreme || extreme->elapsed < range.from || extreme->elapsed > range.to)
            continue;
        const double x = levelHistoryX(extreme->elapsed, range, plot);
        area += markerArea(x, extremeMarkerPlace(extreme->levelDB - in.displayOffsetDB, isMax, levels, plot).y);
    }
    for (const LevelHistoryMark& mark : in.marks) {
        if (mark.elapsed >= range.from && mark.elapsed <= range.to)
            area += markArea(levelHistoryX(mark.elapsed, range, plot), plot);
    }
    if (in.hoverX && *in.hoverX >= plot.left() && *in.hoverX <= plot.right()) {
        area += hoverLineArea(*in.hoverX, plot);
        area += readoutArea(*in.hoverX, plot);
    }
    return area;
}

// The plot's pixels: every column and line, and the grid under them, in pixel rows
// [top - 2, bottom + 1) (room for a line at the top edge and a band at the bottom edge).
QRect plotStrip(const QRectF& plot)
{
    return QRect(static_cast<int>(plot.left()), static_cast<int>(plot.top()) - 2, static_cast<int>(plot.width()),
        static_cast<int>(plot.height()) + 3);
}

// The pixels the painter gives the plot's background and grid in an image of `format`:
// the background, a grid line over it, and two (a time line over a level line).
std::array<QRgb, 3> gridPixels(QImage::Format format)
{
    QImage probe(3, 1, format);
    {
        QPainter p(&probe);
        p.fillRect(QRect(0, 0, 3, 1), Theme::background());
        p.fillRect(QRectF(1.0, 0.0, 2.0, 1.0), Theme::gridLine());
        p.fillRect(QRectF(2.0, 0.0, 1.0, 1.0), Theme::gridLine());
    }
    const auto* pixels = reinterpret_cast<const QRgb*>(probe.constScanLine(0));
    return {pixels[0], pixels[1], pixels[2]};
}

// Draws columns [first, end) of the plot again, as a drawing of the whole gives them, into
// `pixels`: the plot's pixel rows (plotStrip()), plot column c at pixels.row(r)[c]. The
// background and grid under them are written as the pixels `grid` (gridPixels()) rather
// than filled: a narrow strip costs a painter more to set up than to fill.
void drawPlotColumns(const raster::PixelArea& pixels, const Frame& f, const LevelHistoryGraphInputs& in, int first,
    int end, const std::array<QRgb, 3>& grid)
{
    if (first >= end)
        return;
    const QRect strip = plotStrip(f.plot);
    const int left = strip.left();
    // The pixel rows of the level lines and of the time lines, as drawGridLines() fills them.
    std::vector<int> levelRows;
    std::array<char, 1024> levelRowFlags{};
    std::vector<char> manyRowFlags;
    char* isLevel = levelRowFlags.data();
    if (static_cast<std::size_t>(strip.height()) > levelRowFlags.size()) {
        manyRowFlags.assign(static_cast<std::size_t>(strip.height()), 0);
        isLevel = manyRowFlags.data();
    }
    const double step = levelHistoryLevelStep(f.levels);
    for (double v = f.levels.low; v <= f.levels.high + 0.001; v += step) {
        const int y = static_cast<int>(std::floor(levelHistoryY(v, f.levels, f.plot)));
        levelRows.push_back(y);
        if (y >= strip.top() && y <= strip.bottom())
            isLevel[y - strip.top()] = 1;
    }
    const int timeTop = static_cast<int>(f.plot.top());
    const int timeEnd = timeTop + static_cast<int>(f.plot.height());
    for (int y = strip.top(); y <= strip.bottom(); ++y) {
        QRgb* const row = pixels.row(y - strip.top());
        std::fill(row + first, row + end, isLevel[y - strip.top()] ? grid[1] : grid[0]);
    }
    const PixelColumns only{left + first, left + end};
    forEachTimeLine(f.plot, f.grid, [&](double, double x) {
        if (!only.holds(x))
            return;
        const int column = static_cast<int>(std::floor(x)) - left;
        for (int y = timeTop; y < timeEnd; ++y)
            pixels.row(y - strip.top())[column] = isLevel[y - strip.top()] ? grid[2] : grid[1];
    });
    drawColumnsAndLines(
        nullptr, f.plot, f.primary, f.levels, in, linesOf(f, in), true, levelRows, PixelColumns{first, end}, &pixels);
}

bool sameDrawing(const LevelHistoryGraphInputs& a, const LevelHistoryGraphInputs& b)
{
    if (a.overlays.size() != b.overlays.size())
        return false;
    for (std::size_t k = 0; k < a.overlays.size(); ++k) {
        const LevelHistoryOverlay& x = a.overlays[k];
        const LevelHistoryOverlay& y = b.overlays[k];
        if (x.id != y.id || x.recorder != y.recorder || x.metricIndex != y.metricIndex || !(x.color == y.color)
            || x.displayOffsetDB != y.displayOffsetDB)
            return false;
    }
    return a.recorder == b.recorder && a.metricIndex == b.metricIndex && a.displayOffsetDB == b.displayOffsetDB
        && a.unitLabel == b.unitLabel && a.readsSPL == b.readsSPL && a.trafficLight == b.trafficLight
        && a.trafficLightOffsetDB == b.trafficLightOffsetDB && a.secondaryMetricIndex == b.secondaryMetricIndex
        && a.fixedDBRange == b.fixedDBRange && a.live == b.live;
}

} // namespace

void paintLevelHistory(QPainter& painter, const QSize& size, const LevelHistoryGraphInputs& in)
{
    painter.save();
    painter.fillRect(QRect(QPoint(0, 0), size), Theme::background());
    const Frame f = frameOf(size, in);

    // Grid and columns on whole pixels; lines, markers and text smoothed.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const bool onPixels = drawsOnPixels(painter, f.plot);
    const std::vector<int> levelRows = drawGridLines(painter, f.plot, f.grid, f.levels, onPixels);
    drawGridLabels(painter, f.plot, f.grid, f.levels, in.unitLabel);
    const std::vector<LevelLine> lines = linesOf(f, in);
    const bool linesDrawn = drawColumnsAndLines(&painter, f.plot, f.primary, f.levels, in, lines, onPixels, levelRows);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (!linesDrawn) {
        for (const LevelLine& line : lines)
            drawLine(painter, f.plot, line, f.levels);
    }
    drawOnTop(painter, size, f.plot, f.grid.range, f.levels, f.primary, f.secondary, in, onPixels);
    painter.restore();
}

LevelHistoryGraphPicture::RecorderMark LevelHistoryGraphPicture::markOf(const sonacore::SPLHistoryRecorder* recorder)
{
    if (!recorder)
        return {};
    return {
        recorder, recorder->duration(), recorder->bucketSeconds(), recorder->isEmpty(), recorder->sessionStartDate()};
}

bool LevelHistoryGraphPicture::update(const QSize& size, const LevelHistoryGraphInputs& in)
{
    work_ = Work{};
    const QRectF plot = levelHistoryPlotRect(QSizeF(size));
    // The picture needs its margins around a plot of at least a pixel.
    const bool fits = size.width() > static_cast<int>(levelHistoryLeftGutter) + 8
        && size.height() > static_cast<int>(levelHistoryTopInset + levelHistoryBottomGutter);
    if (!fits) {
        valid_ = false;
        return false;
    }
    work_.kept = true;

    Frame f;
    f.plot = plot;
    f.grid = gridOf(plot, in);
    const int n = f.grid.columns;
    std::vector<RecorderMark> marks{markOf(in.recorder)};
    for (const LevelHistoryOverlay& overlay : in.overlays)
        marks.push_back(markOf(overlay.recorder));
    const std::vector<QRgb> theme{
        Theme::background().rgba(), Theme::gridLine().rgba(), Theme::axisText().rgba(), Theme::primaryText().rgba()};

    if (valid_ && image_.size() == size && marks == marks_ && f.grid == grid_ && theme == themeKey_
        && sameDrawing(key_, in)) {
        // Nothing recorded or set since: only the hover can have moved.
        key_.hoverX = in.hoverX;
        markOnTop(size, plot, in);
        return true;
    }
    bool whole = !valid_ || image_.size() != size || !sameDrawing(key_, in) || theme != themeKey_
        || marks.size() != marks_.size() || f.grid.columns != grid_.columns
        || f.grid.columnSeconds != grid_.columnSeconds
        || f.grid.firstColumn.has_value() != grid_.firstColumn.has_value();
    // The first column whose values may have changed, of the new grid.
    int changedFrom = n;
    int shift = 0;
    // The first and last column whose values changed (those that came in with a move too).
    int firstChange = n;
    int lastChange = -1;
    if (!whole) {
        if (f.grid.firstColumn) {
            const std::int64_t moved = *f.grid.firstColumn - *grid_.firstColumn;
            whole = moved < 0 || moved >= n;
            shift = whole ? 0 : static_cast<int>(moved);
        } else {
            whole = !(f.grid.range == grid_.range);
        }
    }
    for (std::size_t k = 0; k < marks.size() && !whole; ++k) {
        const RecorderMark& now = marks[k];
        const RecorderMark& then = marks_[k];
        if (!now.recorder)
            continue; // no recorder: no columns, then or now
        // A new session, merged buckets or a history that went back draw the whole.
        if (now.recorder != then.recorder || now.start != then.start || now.bucketSeconds != then.bucketSeconds
            || now.duration < then.duration || (then.empty && !now.empty)) {
            whole = true;
            break;
        }
        if (now.duration == then.duration && now.empty == then.empty)
            continue; // nothing recorded since
        // Recording adds to the bucket that was open and those after it, from the one
        // before it to be safe.
        const double changed = (std::floor(then.duration / then.bucketSeconds) - 1.0) * then.bucketSeconds;
        const double at = f.grid.firstColumn
            ? std::floor(changed / f.grid.columnSeconds) - static_cast<double>(*f.grid.firstColumn)
            : std::floor((changed - f.grid.range.from) / f.grid.columnSeconds);
        changedFrom = std::min(changedFrom, static_cast<int>(std::clamp(at - 1.0, 0.0, static_cast<double>(n))));
    }

    if (whole) {
        columnsOf(f.grid, in, 0, n, f.primary, f.secondary, f.overlays);
    } else {
        // The kept values moved along, the new and changed ones asked for.
        const int keep = std::min(n - shift, changedFrom);
        changedFrom = keep;
        f.primary = std::move(primary_);
        f.secondary = std::move(secondary_);
        f.overlays = std::move(overlays_);
        if (shift > 0) {
            firstChange = n - shift;
            lastChange = n - 1;
        }
        LevelColumns primary;
        LevelColumns secondary;
        std::vector<LevelColumns> overlays;
        if (f.grid.firstColumn) {
            columnsOf(f.grid, in, keep, n - keep, primary, secondary, overlays);
        } else {
            columnsOf(f.grid, in, 0, n, primary, secondary, overlays);
            const auto from = [&](LevelColumns& all) {
                all.erase(all.begin(), all.begin() + std::min(keep, static_cast<int>(all.size())));
            };
            from(primary);
            from(secondary);
            std::for_each(overlays.begin(), overlays.end(), from);
        }
        const auto update = [&](LevelColumns& kept, LevelColumns& fresh) {
            if (kept.empty() && fresh.empty())
                return;
            if (kept.size() != static_cast<std::size_t>(n) || fresh.size() != static_cast<std::size_t>(n - keep)) {
                whole = true; // a list that appeared or went (no recorder or metric)
                return;
            }
            // The columns whose values changed, of the new grid.
            for (int i = keep; i < n - shift; ++i) {
                if (kept[static_cast<std::size_t>(i + shift)] != fresh[static_cast<std::size_t>(i - keep)]) {
                    firstChange = std::min(firstChange, i);
                    lastChange = std::max(lastChange, i);
                }
            }
            kept.erase(kept.begin(), kept.begin() + shift);
            kept.resize(static_cast<std::size_t>(keep));
            kept.insert(kept.end(), fresh.begin(), fresh.end());
        };
        update(f.primary, primary);
        update(f.secondary, secondary);
        for (std::size_t k = 0; k < overlays.size() && k < f.overlays.size(); ++k)
            update(f.overlays[k], overlays[k]);
        if (f.overlays.size() != overlays.size())
            whole = true;
        if (whole)
            columnsOf(f.grid, in, 0, n, f.primary, f.secondary, f.overlays);
    }
    {
        std::vector<const LevelColumns*> lists{&f.primary, &f.secondary};
        for (const LevelColumns& overlay : f.overlays)
            lists.push_back(&overlay);
        f.levels = foldLevels(lists, n, in, changedFrom, shift, whole);
    }
    if (!whole && !(f.levels == levels_))
        whole = true;

    const bool labels = whole || !(f.grid == grid_);
    const QRect strip = plotStrip(plot);
    if (whole) {
        // A picture of the same size is drawn over where it is (its memory is kept: a new
        // one would come as fresh pages, each faulted in and cleared by the system).
        if (image_.size() != size || image_.format() != format_)
            image_ = QImage(size, format_);
        image_.setDevicePixelRatio(1.0);
        gridPixels_ = gridPixels(format_);
    }
    {
        // A painter on the picture only for what is drawn around the plot: the plot's
        // columns are written into the ring.
        std::optional<QPainter> painter;
        if (whole || labels) {
            painter.emplace(&image_);
            painter->setRenderHint(QPainter::Antialiasing, false);
            painter->setRenderHint(QPainter::TextAntialiasing, true);
        }
        if (whole) {
            QPainter& p = *painter;
            p.fillRect(QRect(QPoint(0, 0), size), Theme::background());
            const std::vector<int> levelRows = drawGridLines(p, plot, f.grid, f.levels, true);
            drawColumnsAndLines(&p, plot, f.primary, f.levels, in, linesOf(f, in), true, levelRows);
            const QSize ringSize(strip.width(), strip.height() + 1);
            if (ring_.size() != ringSize || ring_.format() != format_)
                ring_ = QImage(ringSize, format_);
            origin_ = 0;
            toRing(0, n);
            work_.whole = true;
            work_.drawnColumns = n;
        } else {
            // The kept columns move left: the ring's first column moves right.
            origin_ = (origin_ + shift) % n;
            // After a move the first columns lose the line segments that came into them
            // from the left; the last kept ones may change their line's end or be reached
            // by a new segment.
            const int head = shift > 0 ? std::min(3, n) : 0;
            // Around the columns whose values changed, as far as their lines reach: the
            // rest keep their pixels (the open bucket's value mostly changes one column,
            // and the whole session's span runs ahead of the live edge).
            const int tail = firstChange < n ? std::max(firstChange - 3, 0) : n;
            const int end = shift > 0 ? n : std::clamp(lastChange + 4, tail, n);
            // Straight into the ring, in at most two runs of its columns.
            const auto draw = [&](int first, int last) {
                for (int c = first; c < last;) {
                    const int at = (c + origin_) % n;
                    const int count = std::min(last - c, n - at);
                    drawPlotColumns(ringColumns(c, at), f, in, c, c + count, gridPixels_);
                    c += count;
                }
            };
            if (tail <= head) {
                draw(0, end);
            } else {
                draw(0, head);
                draw(tail, end);
            }
            const auto columnsArea = [&](int first, int last) {
                return QRect(strip.left() + first, strip.top(), std::max(last - first, 0), strip.height());
            };
            if (shift > 0) {
                // The plot's pixels on screen may move along with it (takeScroll()): what was
                // still to be repainted there moves with them, and the markers, readout and
                // message, which stay, are repainted where they are and where their pixels
                // went. Of the plot only the columns drawn are new.
                const QRegion waiting = changed_.intersected(strip);
                changed_ = changed_.subtracted(strip);
                changed_ += waiting.translated(-shift, 0).intersected(strip);
                changed_ += onTop_.area;
                changed_ += onTop_.area.intersected(strip).translated(-shift, 0).intersected(strip);
                scrolled_ += shift;
                scrollArea_ = strip;
            }
            if (tail <= head) {
                changed_ += columnsArea(0, end);
            } else {
                changed_ += columnsArea(0, head); // empty areas add nothing
                changed_ += columnsArea(tail, end);
            }
            work_.shiftedColumns = shift;
            work_.drawnColumns = tail <= head ? end : head + (end - tail);
        }
        if (whole) {
            QPainter& p = *painter;
            // Everything around the plot's pixels: background, time lines on its edges, labels.
            const QRegion margins = QRegion(QRect(QPoint(0, 0), size)).subtracted(strip);
            for (const QRect& r : margins)
                p.fillRect(r, Theme::background());
            drawGridLines(p, plot, f.grid, f.levels, true, std::nullopt, true);
            drawGridLabels(p, plot, f.grid, f.levels, in.unitLabel);
        } else if (labels) {
            QPainter& p = *painter;
            // The time grid moved under the same levels: the margin under the plot (time
            // labels, the unit, the foot of the lowest level labels) and the one right of it
            // (a time line on the plot's right edge) are drawn again.
            const int below = strip.bottom() + 1;
            const QRect under(0, below, size.width(), size.height() - below);
            const QRect right(strip.right() + 1, 0, size.width() - strip.right() - 1, below);
            p.fillRect(right, Theme::background());
            drawGridLines(p, plot, f.grid, f.levels, true, std::nullopt, true);
            // Moved by whole columns, the time labels between the plot's ends keep their
            // pixels and move along with it: only the ends, where labels come, go and change
            // their anchor, and the left margin are drawn again.
            const int zone = 2 * timeLabelReach + shift;
            const int plotEnd = strip.right() + 1;
            const bool moves = shift > 0 && grid_.firstColumn && plotEnd - strip.left() > 2 * zone + shift;
            const int from = moves ? strip.left() + zone : size.width();
            const int to = moves ? plotEnd - zone : size.width();
            if (moves) {
                uchar* const bits = image_.bits();
                const qsizetype stride = image_.bytesPerLine();
                for (int y = below; y < size.height(); ++y) {
                    auto* line = reinterpret_cast<QRgb*>(bits + static_cast<qsizetype>(y) * stride);
                    std::memmove(line + from, line + from + shift, static_cast<std::size_t>(to - from) * sizeof(QRgb));
                }
            }
            for (const QRect& zoneRect :
                {QRect(0, below, from, under.height()), QRect(to, below, size.width() - to, under.height())}) {
                if (zoneRect.isEmpty())
                    continue;
                p.setClipping(false);
                p.fillRect(zoneRect, Theme::background());
                p.setClipRect(zoneRect);
                drawGridLabels(p, plot, f.grid, f.levels, in.unitLabel, below,
                    PixelColumns{zoneRect.left(), zoneRect.left() + zoneRect.width()});
            }
            p.setClipping(false);
            changed_ += under;
            changed_ += right;
        }
        work_.labels = labels;
    }
    if (whole) {
        changed_ = QRegion(QRect(QPoint(0, 0), size));
        scrolled_ = 0; // repainted whole
    }

    valid_ = true;
    key_ = in;
    themeKey_ = theme;
    marks_ = std::move(marks);
    grid_ = f.grid;
    primary_ = std::move(f.primary);
    secondary_ = std::move(f.secondary);
    overlays_ = std::move(f.overlays);
    levels_ = f.levels;
    markOnTop(size, plot, in);
    return true;
}

raster::PixelArea LevelHistoryGraphPicture::ringColumns(int first, int at)
{
    // From the row under the spare one, so that the rows start inside the image even where
    // plot column 0 would lie left of the ring's first column.
    const qsizetype stride = ring_.bytesPerLine();
    return {ring_.bits() + stride + static_cast<qsizetype>(at - first) * static_cast<qsizetype>(sizeof(QRgb)), stride,
        ring_.width(), ring_.height() - 1};
}

void LevelHistoryGraphPicture::toRing(int first, int end)
{
    const int n = ring_.width();
    if (n == 0 || first >= end)
        return;
    const QRect strip = plotStrip(levelHistoryPlotRect(QSizeF(image_.size())));
    // Rows by their strides: scanLine() checks for a shared image on every row.
    const qsizetype fromStride = image_.bytesPerLine();
    const qsizetype toStride = ring_.bytesPerLine();
    const uchar* const from = image_.constBits() + static_cast<qsizetype>(strip.top()) * fromStride;
    uchar* const to = ring_.bits() + toStride; // below its spare row
    for (int c = first; c < end;) {
        const int at = (c + origin_) % n;
        const int count = std::min(end - c, n - at);
        for (int y = 0; y < strip.height(); ++y) {
            const auto* source = reinterpret_cast<const QRgb*>(from + y * fromStride) + strip.left() + c;
            auto* target = reinterpret_cast<QRgb*>(to + y * toStride) + at;
            std::memcpy(target, source, static_cast<std::size_t>(count) * sizeof(QRgb));
        }
        c += count;
    }
}

LevelRange LevelHistoryGraphPicture::foldLevels(const std::vector<const LevelColumns*>& lists, int columns,
    const LevelHistoryGraphInputs& in, int from, int shift, bool reset)
{
    if (in.fixedDBRange) {
        folds_.clear(); // folded afresh when the range is automatic again
        return *in.fixedDBRange;
    }
    const int n = std::max(columns, 0);
    // Nothing yet: lowest above highest.
    const Fold none{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    const auto join = [](Fold a, const Fold& b) {
        a.lowest = std::min(a.lowest, b.lowest);
        a.highest = std::max(a.highest, b.highest);
        return a;
    };
    const auto columnFold = [&](int i) {
        Fold fold = none;
        for (const LevelColumns* list : lists) {
            if (static_cast<std::size_t>(i) >= list->size())
                continue;
            if (const auto& column = (*list)[static_cast<std::size_t>(i)]; column && std::isfinite(column->max)) {
                // As levelHistoryYRange(): time under range adds nothing.
                fold.lowest = std::min(fold.lowest, std::isfinite(column->min) ? column->min : column->max);
                fold.highest = std::max(fold.highest, column->max);
            }
        }
        return fold;
    };
    if (n == 0)
        return in.readsSPL ? LevelRange{30.0, 110.0} : LevelRange{-80.0, 0.0};
    if (reset || folds_.size() != static_cast<std::size_t>(n)) {
        folds_.assign(static_cast<std::size_t>(n), none);
        foldOrigin_ = 0;
        split_ = 0;
        from = 0;
        shift = 0;
    }
    from = std::clamp(from, 0, n);
    // Kept by plot column as a ring, as the plot's pixels: a move by whole columns moves none.
    foldOrigin_ = (foldOrigin_ + shift) % n;
    const auto at = [&](int i) -> Fold& { return folds_[static_cast<std::size_t>((i + foldOrigin_) % n)]; };
    // Columns [0, split) hold the fold of themselves up to the split, columns [split, n) that
    // from the split up to themselves: the columns leaving on the left and those changing on
    // the right (the live edge) then fold again only themselves, and the whole is the first
    // and the last column's folds together. When the columns that left reach past the split,
    // or a changed one lies before it, the split moves to the first changed column and both
    // sides are folded anew, once in many frames.
    int split = split_ - shift;
    if (split < 0 || from < split) {
        split = from;
        Fold fold = none;
        for (int i = split - 1; i >= 0; --i)
            at(i) = fold = join(columnFold(i), fold);
    }
    split_ = split;
    Fold fold = from > split ? at(from - 1) : none;
    for (int i = from; i < n; ++i)
        at(i) = fold = join(fold, columnFold(i));
    const Fold all = join(split > 0 ? at(0) : none, split < n ? at(n - 1) : none);
    if (!(all.lowest <= all.highest))
        return in.readsSPL ? LevelRange{30.0, 110.0} : LevelRange{-80.0, 0.0};
    return levelRangeAround(all.lowest, all.highest);
}

LevelHistoryGraphPicture::OnTop LevelHistoryGraphPicture::onTopOf(
    const QSize& size, const QRectF& plot, const LevelHistoryGraphInputs& in) const
{
    OnTop onTop;
    onTop.size = size;
    onTop.empty = !in.recorder || in.recorder->isEmpty();
    onTop.displayOffsetDB = in.displayOffsetDB;
    onTop.floorDB = in.floorDB;
    if (in.recorder) {
        const sonacore::SPLHistoryRecorder::Extremes extremes = in.recorder->extremes(in.metricIndex);
        onTop.max = extremes.max;
        onTop.min = extremes.min;
    }
    onTop.marks = in.marks;
    onTop.hoverX = in.hoverX;
    // The readout's text follows from the range and the column under the pointer.
    if (in.hoverX && *in.hoverX >= plot.left() && *in.hoverX <= plot.right() && !primary_.empty()) {
        const auto n = static_cast<long long>(primary_.size());
        const double fraction = (*in.hoverX - plot.left()) / plot.width();
        const auto i = static_cast<std::size_t>(
            std::clamp(static_cast<long long>(fraction * static_cast<double>(n)), 0LL, n - 1));
        onTop.hoverPrimary = primary_[i];
        if (secondary_.size() == primary_.size())
            onTop.hoverSecondary = secondary_[i];
    }
    onTop.range = grid_.range;
    onTop.levels = levels_;
    return onTop;
}

void LevelHistoryGraphPicture::markOnTop(const QSize& size, const QRectF& plot, const LevelHistoryGraphInputs& in)
{
    OnTop now = onTopOf(size, plot, in);
    now.area = onTop_.area;
    if (now == onTop_)
        return; // the same drawn in the same place: repainted only where the picture changed
    now.area = onTopArea(size, plot, grid_.range, levels_, in);
    changed_ += onTop_.area;
    changed_ += now.area;
    onTop_ = std::move(now);
}

std::optional<LevelHistoryGraphPicture::Scroll> LevelHistoryGraphPicture::takeScroll()
{
    if (scrolled_ == 0)
        return std::nullopt;
    const int moved = std::exchange(scrolled_, 0);
    if (moved >= scrollArea_.width()) {
        changed_ += scrollArea_; // nothing on screen stays: repainted
        return std::nullopt;
    }
    return Scroll{scrollArea_, -moved};
}

QRegion LevelHistoryGraphPicture::takeChanged()
{
    if (scrolled_ > 0) {
        // Not moved on screen: the plot is repainted.
        changed_ += scrollArea_;
        scrolled_ = 0;
    }
    return std::exchange(changed_, QRegion());
}

void LevelHistoryGraphPicture::paint(
    QPainter& painter, const QSize& size, const LevelHistoryGraphInputs& in, const QRegion& exposed)
{
    const QRectF plot = levelHistoryPlotRect(QSizeF(size));
    if (!drawsOnPixels(painter, plot) || !update(size, in)) {
        valid_ = false;
        work_.kept = false;
        paintLevelHistory(painter, size, in);
        return;
    }
    if (scrolled_ > 0) {
        // Moved here, where the screen cannot follow: what this paint leaves out is repainted.
        changed_ += scrollArea_;
        scrolled_ = 0;
    }
    // Kept in the pixel format of the painter's image (the window's), so that showing it is
    // a copy of its rows, not a conversion.
    const QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    const QImage::Format format = target && target->devType() == QInternal::Image
            && static_cast<const QImage*>(target)->format() == QImage::Format_ARGB32_Premultiplied
        ? QImage::Format_ARGB32_Premultiplied
        : QImage::Format_RGB32;
    if (format != format_) {
        format_ = format;
        image_.convertTo(format); // opaque: the same pixels
        ring_.convertTo(format);
        gridPixels_ = gridPixels(format);
    }
    painter.save();
    // The picture is opaque: copied as it stands, row by row, rather than blended over
    // what the window held.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The plot's pixels from the ring, the rest from the picture.
    const QRect strip = plotStrip(plot);
    QRegion area = exposed.isEmpty() ? QRegion(QRect(QPoint(0, 0), size)) : exposed;
    // Under a clip of many rectangles the painter copies an image span by span; each
    // rectangle is copied under a clip of its own instead, row by row (within the clip
    // the painter had).
    const bool pieces = area.rectCount() > 1;
    if (pieces && painter.hasClipping())
        area = area.intersected(painter.clipRegion());
    const auto drawImage = [&](const QPoint& to, const QImage& from, const QRect& part) {
        if (pieces)
            painter.setClipRect(QRect(to, part.size()));
        painter.drawImage(to, from, part);
    };
    for (const QRect& r : area.subtracted(strip))
        drawImage(r.topLeft(), image_, r);
    for (const QRect& r : area.intersected(strip)) {
        // Columns [first, end) of the plot: from ring column (first + origin) mod n, in at
        // most two pieces.
        const int n = ring_.width();
        const int first = r.left() - strip.left();
        const int end = first + r.width();
        for (int c = first; c < end;) {
            const int at = (c + origin_) % n;
            const int count = std::min(end - c, n - at);
            drawImage(
                QPoint(strip.left() + c, r.top()), ring_, QRect(at, r.top() - strip.top() + 1, count, r.height()));
            c += count;
        }
    }
    painter.restore();
    painter.save();
    // The markers, readout and message only where they reach what is painted.
    if (exposed.isEmpty() || exposed.intersects(onTop_.area))
        drawOnTop(painter, size, plot, grid_.range, levels_, primary_, secondary_, in, true, pieces ? &area : nullptr);
    painter.restore();
}

} // namespace tonvista
