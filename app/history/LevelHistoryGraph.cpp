#include "history/LevelHistoryGraph.h"

#include "panels/ChannelColorDot.h"
#include "widgets/LaidOutText.h"
#include "widgets/SpectrumGeometry.h"
#include "widgets/Theme.h"
#include "widgets/UiFont.h"
#include "widgets/raster/LineRaster.h"
#include "widgets/raster/PixelTarget.h"
#include "widgets/raster/Rows.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tonvista {

namespace {

constexpr double minimumSpanSeconds = 10.0;

QFont monoFont(int pixels, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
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

// Draws the grid and its labels. On the device's pixels, returns the y of every pixel row
// a level line filled.
std::vector<int> drawGrid(QPainter& p, const QRectF& plot, const LevelHistoryTimeRange& time, const LevelRange& levels,
    const QString& unitLabel, bool onPixels)
{
    std::vector<int> levelRows;
    const QFont font = monoFont(9, QFont::Medium);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const QPen gridPen(Theme::gridLine(), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    // On the device's pixels an aliased 1 pt line between whole-pixel ends lights the
    // pixel row (or column) its position falls in, from its start up to its end: filled
    // as that rectangle it costs a fraction of the stroke.
    const auto gridLine = [&](const QPointF& from, const QPointF& to) {
        if (!onPixels) {
            p.setPen(gridPen);
            p.drawLine(from, to);
        } else if (from.y() == to.y()) {
            p.fillRect(QRectF(from.x(), std::floor(from.y()), to.x() - from.x(), 1.0), Theme::gridLine());
            levelRows.push_back(static_cast<int>(std::floor(from.y())));
        } else {
            p.fillRect(QRectF(std::floor(from.x()), from.y(), 1.0, to.y() - from.y()), Theme::gridLine());
        }
    };

    const double step = levelHistoryLevelStep(levels);
    for (double v = levels.low; v <= levels.high + 0.001; v += step) {
        const double y = levelHistoryY(v, levels, plot);
        gridLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(Theme::axisText());
        drawAnchoredText(
            p, metrics, QString::number(static_cast<long long>(v)), QPointF(plot.left() - 4.0, y), 1.0, 0.5);
    }
    p.setPen(Theme::axisText());
    drawAnchoredText(p, metrics, unitLabel, QPointF(plot.left() - 4.0, plot.bottom() + 3.0), 1.0, 0.0);

    const double span = time.to - time.from;
    const double s = levelHistoryTimeStep(span, plot.width());
    for (double t = s * std::ceil(time.from / s); t <= time.to + 0.001; t += s) {
        const double x = levelHistoryX(t, time, plot);
        gridLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(Theme::axisText());
        const double h = x > plot.right() - 20.0 ? 1.0 : x < plot.left() + 20.0 ? 0.0 : 0.5;
        drawAnchoredText(p, metrics, levelHistoryTimeLabel(t), QPointF(x, plot.bottom() + 3.0), h, 0.0);
    }
    return levelRows;
}

// A line through the columns' maxima (the secondary line or an overlay).
struct LevelLine {
    const LevelColumns* columns;
    QColor color;
    double width;
};

// The segments of a line through the columns' maxima, broken where a column has no value.
std::vector<QLineF> lineSegments(const QRectF& plot, const LevelColumns& columns, const LevelRange& levels)
{
    std::vector<QLineF> segments;
    if (columns.empty())
        return segments;
    const double w = plot.width() / static_cast<double>(columns.size());
    segments.reserve(columns.size());
    std::optional<QPointF> previous;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i]) {
            previous.reset();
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
        const sonacore::RGBAColor columnGrade
            = in.trafficLight.color(columns[i]->max + in.displayOffsetDB - in.trafficLightOffsetDB);
        if (grade && !(*grade == columnGrade))
            fill();
        grade = columnGrade;
        const double x = plot.left() + width * static_cast<double>(i);
        const double yMax = clampY(levelHistoryY(columns[i]->max, levels, plot));
        const double yMin = clampY(levelHistoryY(columns[i]->min, levels, plot));
        if (yMax < plot.bottom())
            faint.addRect(QRectF(x, yMax, width, plot.bottom() - yMax));
        band.addRect(QRectF(x, yMax, width, std::max(yMin - yMax, 1.0)));
    }
    fill();
}

// The columns are one point wide and as tall as the plot: filled rectangle by rectangle
// they cost a scanline span per pixel row each. They are written as pixels instead (one
// per column, the device's pixels in height) into an image of the plot drawn at once, or,
// when the painter draws on the device's pixels into an image (a raster device at scale 1
// and whole-pixel offsets), blended straight into that image's pixels. On the device's
// pixels the lines are drawn into them too, over the columns; otherwise the painter
// strokes them after the image. On a device that keeps shapes (a PDF page) the columns are
// filled rectangles instead of an image. Returns whether the lines were drawn.
bool drawColumnsAndLines(QPainter& p, const QRectF& plot, const LevelColumns& columns, const LevelRange& levels,
    const LevelHistoryGraphInputs& in, const std::vector<LevelLine>& lines, bool onPixels,
    const std::vector<int>& levelRows)
{
    if (columns.empty())
        return false;
    if (keepsShapes(p)) {
        drawColumnsAsShapes(p, plot, columns, levels, in);
        return false;
    }
    const double scale = p.device() ? std::max(p.device()->devicePixelRatioF(), 1.0) : 1.0;
    const bool linesInImage = onPixels && plot.width() == static_cast<double>(columns.size());
    // Pixel rows above the plot, for a line at its top edge.
    const int pad = linesInImage ? 2 : 0;
    // The plot and one point under it, where the band of a column at the bottom edge lies.
    const QRectF area(plot.left(), plot.top() - pad, plot.width(), plot.height() + 1.0 + pad);
    const int plotRows = std::max(static_cast<int>(std::lround((plot.height() + 1.0) * scale)), 1);
    const int rows = plotRows + pad;
    const std::size_t n = columns.size();
    // Where the pixels go: the device's own, or an image of the plot drawn afterwards.
    raster::PixelTarget target(p, area, QSize(static_cast<int>(n), rows), linesInImage);
    const raster::PixelArea& pixels = target.area();
    const bool direct = target.isDirect();
    // Pixel rows of a y in the plot: the rectangle [top, bottom) covers the rows whose
    // centres it holds, as an aliased fill does.
    const auto row = [&](double y) {
        return std::clamp(static_cast<int>(std::lround((y - plot.top()) * scale)), 0, plotRows) + pad;
    };
    std::vector<int> tops(n, rows); // rows above `tops` are clear: an absent column is clear
    std::vector<int> bandEnds(n, rows);
    std::vector<QRgb> faints(n, 0), bandsOverFaint(n, 0), bandsAlone(n, 0);
    const std::vector<QRgb> clear(n, 0);
    std::optional<sonacore::RGBAColor> previous;
    for (std::size_t i = 0; i < n; ++i) {
        if (!columns[i])
            continue;
        const double yMax = levelHistoryY(columns[i]->max, levels, plot);
        const double yMin = levelHistoryY(columns[i]->min, levels, plot);
        tops[i] = row(yMax);
        bandEnds[i] = std::min(std::max(row(yMax + std::max(yMin - yMax, 1.0)), tops[i] + 1), rows);
        // Graded by the column's recorded maximum; neighbours mostly share a grade.
        const sonacore::RGBAColor grade
            = in.trafficLight.color(columns[i]->max + in.displayOffsetDB - in.trafficLightOffsetDB);
        if (previous && *previous == grade && i > 0 && columns[i - 1]) {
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
    std::vector<raster::LineRaster> rasters;
    // Segment positions band after band: band b's are bandOrder[bandStarts[b], bandStarts[b + 1]).
    std::vector<int> bandStarts(static_cast<std::size_t>(bandCount) + 1, 0);
    std::vector<int> bandOrder;
    if (linesInImage) {
        const QPointF origin = area.topLeft();
        rasters.reserve(lines.size());
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const LevelLine& l = lines[k];
            rasters.emplace_back(pixels, l.color, l.width);
            const std::vector<QLineF> lineSegs = lineSegments(plot, *l.columns, levels);
            segments.reserve(segments.size() + lineSegs.size());
            for (std::size_t j = 0; j < lineSegs.size(); ++j) {
                const QPointF a = lineSegs[j].p1() - origin;
                const QPointF b = lineSegs[j].p2() - origin;
                const bool endsLine = j + 1 == lineSegs.size() || lineSegs[j + 1].p1() != lineSegs[j].p2();
                const double top = std::min(a.y(), b.y()) - l.width;
                const double bottom = std::max(a.y(), b.y()) + l.width;
                if (bottom < 0.0 || top >= rows)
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
        std::vector<int> next(bandStarts.begin(), bandStarts.end() - 1);
        for (std::size_t j = 0; j < segments.size(); ++j) {
            for (int band = segments[j].firstBand; band <= segments[j].lastBand; ++band)
                bandOrder[static_cast<std::size_t>(next[static_cast<std::size_t>(band)]++)] = static_cast<int>(j);
        }
    }
    const int faintEnd = row(plot.bottom());
    // Rows above every column's top are clear, rows under every band hold what lies below
    // the bands: written whole.
    const int clearEnd = *std::min_element(tops.begin(), tops.end());
    const int belowFirst = *std::max_element(bandEnds.begin(), bandEnds.end());
    // A row of pixels: `above` over each column's top, `band` down to its band's end,
    // `below` under it.
    const auto selectRow = [&](QRgb* line, int r, const QRgb* above, const QRgb* band, const QRgb* below) {
        raster::pickRow(line, n, r, tops.data(), bandEnds.data(), above, band, below);
    };
    // On the device, the plot's own pixels under the columns (background and time lines)
    // are those of any row between the plot's top and bottom that no level line crossed;
    // over them the columns' colours are worked out once per column and written as they
    // are. Rows a level line crossed, and those outside the plot, are blended.
    std::vector<char> blended(direct ? static_cast<std::size_t>(rows) : 0, 1);
    std::vector<QRgb> base, baseBand, baseFaint;
    if (direct) {
        std::fill(blended.begin() + pad, blended.begin() + std::max(faintEnd, pad), 0);
        const int areaTop = static_cast<int>(area.top());
        for (int y : levelRows) {
            if (y - areaTop >= 0 && y - areaTop < rows)
                blended[static_cast<std::size_t>(y - areaTop)] = 1;
        }
        const auto plain = std::find(blended.begin(), blended.end(), 0);
        if (plain != blended.end()) {
            const QRgb* row = pixels.row(static_cast<int>(plain - blended.begin()));
            base.assign(row, row + n);
            baseBand.resize(n);
            baseFaint.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                baseBand[i] = raster::sourceOver(bandsOverFaint[i], base[i]);
                baseFaint[i] = raster::sourceOver(faints[i], base[i]);
            }
        }
    }
    // The columns' pixels of a row to blend.
    std::vector<QRgb> rowPixels(direct ? n : 0);
    for (int bandFirst = 0; bandFirst < rows; bandFirst += bandRows) {
        const int bandEnd = std::min(bandFirst + bandRows, rows);
        for (int r = bandFirst; r < bandEnd; ++r) {
            QRgb* const out = pixels.row(r);
            const bool inFaint = r < faintEnd;
            const QRgb* band = inFaint ? bandsOverFaint.data() : bandsAlone.data();
            const QRgb* below = inFaint ? faints.data() : clear.data();
            if (!direct) {
                if (r < clearEnd || r >= belowFirst)
                    std::memcpy(out, r < clearEnd ? clear.data() : below, n * sizeof(QRgb));
                else
                    selectRow(out, r, clear.data(), band, below);
            } else if (r < clearEnd) {
                // Nothing of the columns here.
            } else if (!blended[static_cast<std::size_t>(r)] && !base.empty()) {
                if (r >= belowFirst)
                    std::memcpy(out, baseFaint.data(), n * sizeof(QRgb));
                else
                    selectRow(out, r, base.data(), baseBand.data(), baseFaint.data());
            } else if (r >= belowFirst) {
                if (below != clear.data())
                    raster::blendRow(out, below, n);
            } else {
                selectRow(rowPixels.data(), r, clear.data(), band, below);
                raster::blendRow(out, rowPixels.data(), n);
            }
        }
        for (raster::LineRaster& lineRaster : rasters)
            lineRaster.setRows(bandFirst, bandEnd);
        const auto band = static_cast<std::size_t>(bandFirst / bandRows);
        for (int j = bandStarts[band]; j < bandStarts[band + 1]; ++j) {
            const Segment& segment = segments[static_cast<std::size_t>(bandOrder[static_cast<std::size_t>(j)])];
            rasters[static_cast<std::size_t>(segment.line)].draw(segment.a, segment.b, segment.endsLine);
        }
    }
    target.finish(p);
    return linesInImage;
}

void drawExtremeMarkers(QPainter& p, const QRectF& plot, const LevelHistoryTimeRange& time, const LevelRange& levels,
    const LevelHistoryGraphInputs& in)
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
        const double y = levelHistoryY(level, levels, plot);
        const double tip = isMax ? y - 2.0 : y + 2.0;
        const double base = isMax ? y - 10.0 : y + 10.0;
        const QPolygonF triangle({QPointF(x, tip), QPointF(x - 5.0, base), QPointF(x + 5.0, base)});
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::primaryText());
        p.drawPolygon(triangle);
        p.setPen(Theme::axisText());
        const QString label = QStringLiteral("%1 %2").arg(isMax ? "MAX" : "MIN", levelHistoryLevelText(level));
        const double labelY = isMax ? y - 6.0 : y + 6.0;
        if (x <= plot.right() - 60.0)
            drawAnchoredText(p, metrics, label, QPointF(x + 8.0, labelY), 0.0, 0.5);
        else
            drawAnchoredText(p, metrics, label, QPointF(x - 8.0, labelY), 1.0, 0.5);
    };
    mark(extremes.max, true);
    mark(extremes.min, false);
}

void drawHover(QPainter& p, const QRectF& plot, const LevelHistoryTimeRange& time, const LevelColumns& primary,
    const LevelColumns& secondary, const LevelHistoryGraphInputs& in, bool onPixels)
{
    if (!in.hoverX)
        return;
    const std::optional<QString> text
        = levelHistoryHoverText(*in.hoverX, plot, time, primary, secondary, in.recorder, in.unitLabel);
    if (!text)
        return;
    const double x = *in.hoverX;
    const QColor lineColor = withOpacity(Theme::primaryText(), 0.6);
    if (onPixels && x == std::floor(x)) {
        // The smoothed 1 pt line at a whole x covers the pixel columns either side of it by
        // half each, the rasterizer's coverage 127 left and 128 right: blended as those
        // two columns of pixels it costs a small part of the stroke.
        const QRgb color = qPremultiply(lineColor.rgba64()).toArgb32();
        QImage strip(2, static_cast<int>(plot.height()), QImage::Format_ARGB32_Premultiplied);
        const std::array<QRgb, 2> halves{raster::scaled(color, 127), raster::scaled(color, 128)};
        for (int r = 0; r < strip.height(); ++r)
            std::copy(halves.begin(), halves.end(), reinterpret_cast<QRgb*>(strip.scanLine(r)));
        p.drawImage(QPointF(x - 1.0, plot.top()), strip);
    } else {
        p.setPen(QPen(lineColor, 1.0, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }

    p.setFont(monoFont(11, QFont::Medium));
    const QFontMetricsF metrics(p.font());
    // One line: its advance and the font's height are the size a layout of it measures,
    // at a small part of the layout's cost.
    const double advance = metrics.horizontalAdvance(*text);
    const bool fits = advance <= 400.0 && metrics.height() <= 30.0 && !text->contains(QLatin1Char('\n'));
    const QSizeF size(std::min(advance, 400.0), std::min(metrics.height(), 30.0));
    const QRectF box = x <= plot.right() - 160.0 ? QRectF(QPointF(x + 6.0, plot.top()), size)
                                                 : QRectF(QPointF(x - 6.0 - size.width(), plot.top()), size);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(Theme::panelBackground(), 0.95));
    p.drawRoundedRect(box.adjusted(-5.0, -3.0, 5.0, 3.0), 4.0, 4.0);
    p.setPen(Qt::white);
    // A line that fits its box is drawn from its baseline, as the box would place it,
    // without laying it out again.
    if (fits)
        p.drawText(QPointF(box.left(), box.top() + metrics.ascent()), *text);
    else
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, *text);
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

double levelHistoryY(double levelDB, const LevelRange& range, const QRectF& plot)
{
    const double clamped = std::min(std::max(levelDB, range.low), range.high);
    return plot.bottom() - plot.height() * ((clamped - range.low) / (range.high - range.low));
}

double levelHistoryX(double seconds, const LevelHistoryTimeRange& range, const QRectF& plot)
{
    return plot.left() + ((seconds - range.from) / (range.to - range.from)) * plot.width();
}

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
            out.push_back(
                LevelColumn{static_cast<double>(entry->min) - offsetDB, static_cast<double>(entry->max) - offsetDB});
        else
            out.push_back(std::nullopt);
    }
    return out;
}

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
            if (!column)
                continue;
            smallest = any ? std::min(smallest, column->min) : column->min;
            largest = any ? std::max(largest, column->max) : column->max;
            any = true;
        }
    }
    if (!any)
        return readsSPL ? LevelRange{30.0, 110.0} : LevelRange{-80.0, 0.0};
    double lo = std::floor((smallest - 3.0) / 10.0) * 10.0;
    double hi = std::ceil((largest + 3.0) / 10.0) * 10.0;
    if (hi - lo < 20.0) {
        lo = std::floor(((lo + hi) * 0.5) / 10.0) * 10.0 - 10.0;
        hi = lo + 20.0;
    }
    return {lo, hi};
}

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

QString levelHistoryLevelText(double value)
{
    return spectrum::formatFixed(value, 1);
}

std::optional<QString> levelHistoryHoverText(double x, const QRectF& plot, const LevelHistoryTimeRange& range,
    const LevelColumns& primary, const LevelColumns& secondary, const sonacore::SPLHistoryRecorder* recorder,
    const QString& unitLabel)
{
    if (x < plot.left() || x > plot.right() || primary.empty())
        return std::nullopt;
    const double fraction = (x - plot.left()) / plot.width();
    const double t = range.from + fraction * (range.to - range.from);
    const auto n = static_cast<long long>(primary.size());
    const auto i
        = static_cast<std::size_t>(std::clamp(static_cast<long long>(fraction * static_cast<double>(n)), 0LL, n - 1));

    QString text = levelHistoryTimeLabel(t);
    if (recorder) {
        if (const auto wall = levelHistoryWallTime(*recorder, t))
            text += QStringLiteral("  (%1)").arg(levelHistoryClockText(*wall));
    }
    if (const auto& column = primary[i]) {
        if (column->max - column->min >= 0.1)
            text += QStringLiteral("  %1\u2013%2 %3")
                        .arg(levelHistoryLevelText(column->min), levelHistoryLevelText(column->max), unitLabel);
        else
            text += QStringLiteral("  %1 %2").arg(levelHistoryLevelText(column->max), unitLabel);
    }
    if (secondary.size() == primary.size() && secondary[i])
        text += QStringLiteral("  M max %1").arg(levelHistoryLevelText(secondary[i]->max));
    return text;
}

void paintLevelHistory(QPainter& painter, const QSize& size, const LevelHistoryGraphInputs& in)
{
    painter.save();
    painter.fillRect(QRect(QPoint(0, 0), size), Theme::background());

    const QRectF plot = levelHistoryPlotRect(QSizeF(size));
    const double duration = in.recorder ? in.recorder->duration() : 0.0;
    const LevelHistoryTimeRange time = levelHistoryVisibleRange(duration, in.windowSeconds, in.custom);
    const int columns = std::max(static_cast<int>(plot.width()), 1);

    const LevelColumns primary = levelHistoryColumns(in.recorder, in.metricIndex, time, columns, in.displayOffsetDB);
    std::vector<LevelColumns> overlays;
    overlays.reserve(in.overlays.size());
    for (const LevelHistoryOverlay& overlay : in.overlays)
        overlays.push_back(
            levelHistoryColumns(overlay.recorder, overlay.metricIndex, time, columns, overlay.displayOffsetDB));
    const LevelColumns secondary = in.secondaryMetricIndex
        ? levelHistoryColumns(in.recorder, *in.secondaryMetricIndex, time, columns, in.displayOffsetDB)
        : LevelColumns{};

    std::vector<const LevelColumns*> lists{&primary, &secondary};
    for (const LevelColumns& overlay : overlays)
        lists.push_back(&overlay);
    const LevelRange levels = levelHistoryYRange(lists, in.fixedDBRange, in.readsSPL);

    // Grid and columns on whole pixels; lines, markers and text smoothed.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Whether the painter's points are the device's pixels (a raster device at scale 1,
    // moved by whole pixels) and the plot starts on a pixel: then the grid is filled and
    // the lines are drawn with the columns.
    const QTransform device = painter.deviceTransform();
    const auto whole = [](double v) { return v == std::floor(v); };
    const bool onPixels = painter.device() && painter.device()->devicePixelRatioF() == 1.0 && painter.paintEngine()
        && painter.paintEngine()->type() == QPaintEngine::Raster && device.type() <= QTransform::TxTranslate
        && whole(device.dx()) && whole(device.dy()) && whole(plot.left()) && whole(plot.top()) && whole(plot.right())
        && whole(plot.bottom());
    const std::vector<int> levelRows = drawGrid(painter, plot, time, levels, in.unitLabel, onPixels);
    std::vector<LevelLine> lines;
    lines.reserve(overlays.size() + 1);
    lines.push_back({&secondary, withOpacity(Theme::primaryText(), 0.75), 1.0});
    for (std::size_t k = 0; k < overlays.size(); ++k)
        lines.push_back({&overlays[k], qColor(in.overlays[k].color), 1.5});
    const bool linesDrawn = drawColumnsAndLines(painter, plot, primary, levels, in, lines, onPixels, levelRows);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (!linesDrawn) {
        for (const LevelLine& line : lines)
            drawLine(painter, plot, line, levels);
    }
    drawExtremeMarkers(painter, plot, time, levels, in);
    drawHover(painter, plot, time, primary, secondary, in, onPixels);

    if (!in.recorder || in.recorder->isEmpty()) {
        painter.setFont(uiFont(12));
        painter.setPen(Theme::axisText());
        painter.drawText(QRectF(QPointF(0, 0), QSizeF(size)), Qt::AlignCenter | Qt::TextSingleLine,
            QString::fromLatin1(levelHistoryEmptyMessage));
    }
    painter.restore();
}

} // namespace tonvista
