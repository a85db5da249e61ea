#include "modules/levelhistory/LevelHistoryPlot.h"

#include "bindings/ChannelColorDot.h"
#include "kit/Theme.h"
#include "kit/raster/LineRaster.h"
#include "kit/raster/Pixels.h"
#include "kit/raster/Rows.h"
#include "modules/levelhistory/LevelHistoryText.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace tonvista::levelhistory {

namespace {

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

// Time under the measuring range: the strip at the plot's bottom in this colour.
sonacore::RGBAColor underRangeColor()
{
    const QColor c = Theme::axisText();
    return sonacore::RGBAColor{c.redF(), c.greenF(), c.blueF(), 1.0};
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
            p.fillPath(faint, Theme::withOpacity(color, 0.18));
            p.fillPath(band, Theme::withOpacity(color, 0.9));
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
        const double yMax = onlyUnderRange ? plot.bottom() - levelHistoryUnderRangeStripPoints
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

// One pass of drawColumnsAndLines(): where its pixels go and which columns it writes.
struct ColumnPass {
    QRectF plot;
    double scale = 1.0;
    int pad = 0;      // pixel rows above the plot, for a line at its top edge
    int plotRows = 1; // the plot's pixel rows and one point under it
    int rows = 1;     // the pixel rows written
    QRectF area;      // the plot and one point under it, and the rows above it
    raster::PixelArea pixels;
    bool direct = false; // the device's own pixels (or `into`), not an image of the plot
    std::size_t n = 0;
    std::size_t c0 = 0; // the columns written: [c0, c1), m of them
    std::size_t c1 = 0;
    std::size_t m = 0;

    // Pixel rows of a y in the plot: the rectangle [top, bottom) covers the rows whose
    // centres it holds, as an aliased fill does.
    int row(double y) const
    {
        return std::clamp(static_cast<int>(std::lround((y - plot.top()) * scale)), 0, plotRows) + pad;
    }
};

// Each column's rows (rows above `tops` are clear: an absent column is clear, down to
// `bandEnds` its band) and colours (the faint fill, the band over it and alone), graded by
// the column's recorded maximum.
void gradeColumns(const ColumnPass& pass, const LevelColumns& columns, const LevelRange& levels,
    const LevelHistoryGraphInputs& in, ColumnScratch& scratch)
{
    std::vector<int>& tops = scratch.tops;
    std::vector<int>& bandEnds = scratch.bandEnds;
    std::vector<QRgb>& faints = scratch.faints;
    std::vector<QRgb>& bandsOverFaint = scratch.bandsOverFaint;
    std::vector<QRgb>& bandsAlone = scratch.bandsAlone;
    const std::size_t n = pass.n;
    const std::size_t c0 = pass.c0;
    const std::size_t c1 = pass.c1;
    const int rows = pass.rows;
    // Only columns [c0, c1) are read: only those are set.
    const auto begin = static_cast<std::ptrdiff_t>(c0);
    const auto end = static_cast<std::ptrdiff_t>(c1);
    for (std::vector<int>* rowsOf : {&tops, &bandEnds}) {
        rowsOf->resize(n);
        std::fill(rowsOf->begin() + begin, rowsOf->begin() + end, rows);
    }
    for (std::vector<QRgb>* colours : {&faints, &bandsOverFaint, &bandsAlone, &scratch.clear}) {
        colours->resize(n);
        std::fill(colours->begin() + begin, colours->begin() + end, 0);
    }
    const QRectF& plot = pass.plot;
    std::optional<sonacore::RGBAColor> previous;
    for (std::size_t i = c0; i < c1; ++i) {
        if (!columns[i])
            continue;
        // Only time under range: the strip at the bottom.
        const bool onlyUnderRange = !std::isfinite(columns[i]->max);
        const double yMax = onlyUnderRange ? plot.bottom() - levelHistoryUnderRangeStripPoints
                                           : levelHistoryY(columns[i]->max, levels, plot);
        const double yMin = levelHistoryY(columns[i]->min, levels, plot);
        tops[i] = pass.row(yMax);
        bandEnds[i] = std::min(std::max(pass.row(yMax + std::max(yMin - yMax, 1.0)), tops[i] + 1), rows);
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
}

// The columns and then the lines over them are drawn in bands of rows that stay in the
// cache.
constexpr int bandRows = 32;

// A line's segment in image pixels, listed under every band of rows it reaches.
struct Segment {
    QPointF a;
    QPointF b;
    bool endsLine;
    int line;
    int firstBand;
    int lastBand;
};

// The lines' segments that reach the columns written, line after line and in order along
// each line, with each line's raster; their positions band after band: band b's are
// bandOrder[bandStarts[b], bandStarts[b + 1]).
void bandSegments(const ColumnPass& pass, const std::vector<LevelLine>& lines, const LevelRange& levels,
    ColumnScratch& scratch, std::vector<Segment>& segments, std::vector<raster::LineRaster*>& rasters)
{
    std::vector<int>& bandStarts = scratch.bandStarts;
    std::vector<int>& bandOrder = scratch.bandOrder;
    const int bandCount = static_cast<int>(bandStarts.size()) - 1;
    const std::size_t c0 = pass.c0;
    const std::size_t c1 = pass.c1;
    const QPointF origin = pass.area.topLeft();
    if (keptLineRasters().size() > 16)
        keptLineRasters().clear();
    rasters.reserve(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const LevelLine& l = lines[k];
        rasters.push_back(&lineRaster(pass.pixels, l.color, l.width));
        // The segments that reach the columns drawn: those between their neighbours up
        // to three columns away, where a segment's end within the columns is known.
        const std::vector<QLineF> lineSegs = lineSegments(pass.plot, *l.columns, levels, c0 >= 3 ? c0 - 3 : 0, c1 + 3);
        segments.reserve(segments.size() + lineSegs.size());
        for (std::size_t j = 0; j < lineSegs.size(); ++j) {
            const QPointF a = lineSegs[j].p1() - origin;
            const QPointF b = lineSegs[j].p2() - origin;
            const bool endsLine = j + 1 == lineSegs.size() || lineSegs[j + 1].p1() != lineSegs[j].p2();
            const double top = std::min(a.y(), b.y()) - l.width;
            const double bottom = std::max(a.y(), b.y()) + l.width;
            if (bottom < 0.0 || top >= pass.rows)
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

// On the device, the plot's own pixels under the columns (background and time lines) are
// those of any row between the plot's top and bottom that no level line crossed; over them
// the columns' colours are worked out once per column (`base`, `baseBand`, `baseFaint`) and
// written as they are. Rows a level line crossed (`blended`), and those outside the plot,
// are blended.
void plainRowPixels(const ColumnPass& pass, const std::vector<int>& levelRows, int faintEnd, ColumnScratch& scratch)
{
    std::vector<char>& blended = scratch.blended;
    blended.assign(pass.direct ? static_cast<std::size_t>(pass.rows) : 0, 1);
    std::vector<QRgb>& base = scratch.base;
    base.clear();
    if (!pass.direct)
        return;
    const int pad = pass.pad;
    std::fill(blended.begin() + pad, blended.begin() + std::max(faintEnd, pad), 0);
    const int areaTop = static_cast<int>(pass.area.top());
    for (int y : levelRows) {
        if (y - areaTop >= 0 && y - areaTop < pass.rows)
            blended[static_cast<std::size_t>(y - areaTop)] = 1;
    }
    const auto plain = std::find(blended.begin(), blended.end(), 0);
    if (plain == blended.end())
        return;
    // Only the columns written are read.
    const std::size_t c0 = pass.c0;
    const std::size_t c1 = pass.c1;
    const QRgb* row = pass.pixels.row(static_cast<int>(plain - blended.begin()));
    base.resize(pass.n);
    std::copy(row + c0, row + c1, base.begin() + static_cast<std::ptrdiff_t>(c0));
    scratch.baseBand.resize(pass.n);
    scratch.baseFaint.resize(pass.n);
    for (std::size_t i = c0; i < c1; ++i) {
        scratch.baseBand[i] = raster::sourceOver(scratch.bandsOverFaint[i], base[i]);
        scratch.baseFaint[i] = raster::sourceOver(scratch.faints[i], base[i]);
    }
}

// Writes the columns' pixels and the lines over them, band of rows after band, row by row
// so that the writes run along the image's memory; every pixel is written.
void writeBands(const ColumnPass& pass, int faintEnd, ColumnScratch& scratch, const std::vector<Segment>& segments,
    const std::vector<raster::LineRaster*>& rasters)
{
    const std::size_t c0 = pass.c0;
    const std::size_t c1 = pass.c1;
    const std::size_t m = pass.m;
    const int rows = pass.rows;
    const bool direct = pass.direct;
    const std::vector<int>& tops = scratch.tops;
    const std::vector<int>& bandEnds = scratch.bandEnds;
    const std::vector<QRgb>& clear = scratch.clear;
    const std::vector<char>& blended = scratch.blended;
    const std::vector<QRgb>& base = scratch.base;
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
    // The columns' pixels of a row to blend.
    std::vector<QRgb>& rowPixels = scratch.rowPixels;
    rowPixels.resize(direct ? pass.n : 0);
    for (int bandFirst = 0; bandFirst < rows; bandFirst += bandRows) {
        const int bandEnd = std::min(bandFirst + bandRows, rows);
        for (int r = bandFirst; r < bandEnd; ++r) {
            QRgb* const out = pass.pixels.row(r) + c0;
            const bool inFaint = r < faintEnd;
            const QRgb* band = inFaint ? scratch.bandsOverFaint.data() : scratch.bandsAlone.data();
            const QRgb* below = inFaint ? scratch.faints.data() : clear.data();
            if (!direct) {
                if (r < clearEnd || r >= belowFirst)
                    std::memcpy(out, (r < clearEnd ? clear.data() : below) + c0, m * sizeof(QRgb));
                else
                    selectRow(out, r, clear.data(), band, below);
            } else if (r < clearEnd) {
                // Nothing of the columns here.
            } else if (!blended[static_cast<std::size_t>(r)] && !base.empty()) {
                if (r >= belowFirst)
                    std::memcpy(out, scratch.baseFaint.data() + c0, m * sizeof(QRgb));
                else
                    selectRow(out, r, base.data(), scratch.baseBand.data(), scratch.baseFaint.data());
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
        const std::vector<int>& bandStarts = scratch.bandStarts;
        for (int j = bandStarts[band]; j < bandStarts[band + 1]; ++j) {
            const Segment& segment = segments[static_cast<std::size_t>(scratch.bandOrder[static_cast<std::size_t>(j)])];
            rasters[static_cast<std::size_t>(segment.line)]->draw(segment.a, segment.b, segment.endsLine);
        }
    }
}

} // namespace

bool drawColumnsAndLines(QPainter* p, const QRectF& plot, const LevelColumns& columns, const LevelRange& levels,
    const LevelHistoryGraphInputs& in, const std::vector<LevelLine>& lines, bool onPixels,
    const std::vector<int>& levelRows, std::optional<PixelColumns> window, const raster::PixelArea* into)
{
    if (columns.empty())
        return false;
    if (p && keepsShapes(*p)) {
        drawColumnsAsShapes(*p, plot, columns, levels, in);
        return false;
    }
    ColumnPass pass;
    pass.plot = plot;
    pass.scale = p && p->device() ? std::max(p->device()->devicePixelRatioF(), 1.0) : 1.0;
    const bool linesInImage = onPixels && plot.width() == static_cast<double>(columns.size());
    pass.pad = linesInImage ? 2 : 0;
    pass.area = QRectF(plot.left(), plot.top() - pass.pad, plot.width(), plot.height() + 1.0 + pass.pad);
    pass.plotRows = std::max(static_cast<int>(std::lround((plot.height() + 1.0) * pass.scale)), 1);
    pass.rows = pass.plotRows + pass.pad;
    pass.n = columns.size();
    // Where the pixels go: the device's own, or an image of the plot drawn afterwards.
    std::optional<raster::PixelTarget> target;
    if (!into)
        target.emplace(*p, pass.area, QSize(static_cast<int>(pass.n), pass.rows), linesInImage);
    pass.pixels = into ? *into : target->area();
    pass.direct = into || target->isDirect();
    if (!pass.direct || !linesInImage)
        window.reset(); // an image of the plot is drawn whole
    const auto n = static_cast<int>(pass.n);
    pass.c0 = window ? static_cast<std::size_t>(std::clamp(window->first, 0, n)) : 0;
    pass.c1 = window ? static_cast<std::size_t>(std::clamp(window->end, static_cast<int>(pass.c0), n)) : pass.n;
    pass.m = pass.c1 - pass.c0;
    if (pass.m == 0)
        return linesInImage;
    ColumnScratch& scratch = columnScratch();
    gradeColumns(pass, columns, levels, in, scratch);
    std::vector<Segment> segments;
    std::vector<raster::LineRaster*> rasters;
    const int bandCount = (pass.rows + bandRows - 1) / bandRows;
    scratch.bandStarts.assign(static_cast<std::size_t>(bandCount) + 1, 0);
    if (linesInImage)
        bandSegments(pass, lines, levels, scratch, segments, rasters);
    const int faintEnd = pass.row(plot.bottom());
    plainRowPixels(pass, levelRows, faintEnd, scratch);
    writeBands(pass, faintEnd, scratch, segments, rasters);
    if (target)
        target->finish(*p);
    return linesInImage;
}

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

} // namespace tonvista::levelhistory
