#pragma once
// The level-history graph's plot: what one drawing shows (its columns, their values and
// the level range), the grid's lines and labels, the columns and the lines over them. The
// columns and lines are written as pixels where the painter allows it
// (LevelHistoryPlotPixels.cpp), else drawn as an image or as shapes; the grid, labels and a
// painter's lines are in LevelHistoryPlot.cpp.

#include "kit/raster/PixelTarget.h"
#include "modules/levelhistory/LevelHistoryGraph.h"

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

class QPainter;

namespace tonvista::levelhistory {

// What one drawing shows: the plot, its columns and their values, and the level range.
struct Frame {
    QRectF plot;
    LevelHistoryColumnGrid grid;
    LevelColumns primary;
    LevelColumns secondary;
    std::vector<LevelColumns> overlays;
    LevelRange levels;
};

LevelHistoryColumnGrid gridOf(const QRectF& plot, const LevelHistoryGraphInputs& in);
// Every list of the frame's columns: the primary, the secondary, then the overlays.
std::vector<const LevelColumns*> columnListsOf(const Frame& f);
LevelRange levelsOf(const Frame& f, const LevelHistoryGraphInputs& in);
// The values of columns [first, first + count) of every list.
void columnsOf(const LevelHistoryColumnGrid& grid, const LevelHistoryGraphInputs& in, int first, int count,
    LevelColumns& primary, LevelColumns& secondary, std::vector<LevelColumns>& overlays);
Frame frameOf(const QSize& size, const LevelHistoryGraphInputs& in);

// A line through the columns' maxima (the secondary line or an overlay).
struct LevelLine {
    const LevelColumns* columns;
    QColor color;
    double width;
};
// The secondary line and the overlays' lines of a drawing.
std::vector<LevelLine> linesOf(const Frame& f, const LevelHistoryGraphInputs& in);

// The x of a time on the grid: on a grid fixed to the session's time counted in columns
// from the first one, so that a time line keeps its pixel when the view moves by whole
// columns.
inline double gridX(double t, const LevelHistoryColumnGrid& grid, const QRectF& plot)
{
    if (!grid.firstColumn)
        return levelHistoryX(t, grid.range, plot);
    return plot.left()
        + (t / grid.columnSeconds - static_cast<double>(*grid.firstColumn)) * (plot.width() / grid.columns);
}

// Calls f(t, x) for every time line, each time a whole multiple of the step.
template <typename F>
inline void forEachTimeLine(const QRectF& plot, const LevelHistoryColumnGrid& grid, F&& f)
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

// The plot's pixels: every column and line, and the grid under them, in pixel rows
// [top - 2, bottom + 1) (room for a line at the top edge and a band at the bottom edge).
inline QRect plotStrip(const QRectF& plot)
{
    return QRect(static_cast<int>(plot.left()), static_cast<int>(plot.top()) - 2, static_cast<int>(plot.width()),
        static_cast<int>(plot.height()) + 3);
}

// Whether the painter's points are the device's pixels (a raster device at scale 1, moved
// by whole pixels) and the plot starts on a pixel: then the grid is filled and the lines
// are drawn with the columns.
bool drawsOnPixels(QPainter& painter, const QRectF& plot);

// Draws the grid's lines. On the device's pixels, returns the y of every pixel row a level
// line filled; there `only` keeps the drawing to some pixel columns of the plot, and
// `outside` draws the time lines whose pixels lie outside the plot's columns instead.
std::vector<int> drawGridLines(QPainter& p, const QRectF& plot, const LevelHistoryColumnGrid& grid,
    const LevelRange& levels, bool onPixels, const std::optional<PixelColumns>& only = std::nullopt,
    bool outside = false);

// A time label reaches this far from its time line at most, pixels ("10:00:00" at its
// anchor's far side, and a glyph's overhang).
inline constexpr int timeLabelReach = 48;

// A level label of the grid: its text and where it stands, in the margin left of the plot.
struct LevelLabel {
    double level;
    QString text;
    QRectF rect;
};
// The level labels of `plot`, lowest first: each right-aligned beside the plot and centred
// on its line, held inside the graph and above the unit's label under the plot (the lowest
// one raised off its line for it); where two would meet, the axis's ends keep theirs and
// the levels between go, taken from the top.
std::vector<LevelLabel> levelLabels(const QRectF& plot, const LevelRange& levels);

// Draws the grid's labels and the unit, in the margins; of the level labels only those that
// reach pixel row `fromRow` or below it, and of the time labels, with `only`, those that may
// reach its pixel columns.
void drawGridLabels(QPainter& p, const QRectF& plot, const LevelHistoryColumnGrid& grid, const LevelRange& levels,
    const QString& unitLabel, int fromRow = std::numeric_limits<int>::min(),
    const std::optional<PixelColumns>& only = std::nullopt);

// The segments of a line through the columns' maxima, broken where a column has no value.
// Only those between columns [first, end), when given.
std::vector<QLineF> lineSegments(const QRectF& plot, const LevelColumns& columns, const LevelRange& levels,
    std::size_t first = 0, std::size_t end = SIZE_MAX);

// The line stroked by the painter: hairlines, the raster engine's fast anti-aliased line
// (about twenty times cheaper than a wide stroke here).
void drawLine(QPainter& p, const QRectF& plot, const LevelLine& line, const LevelRange& levels);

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
    const raster::PixelArea* into = nullptr);

// The pixels the painter gives the plot's background and grid in an image of `format`:
// the background, a grid line over it, and two (a time line over a level line).
std::array<QRgb, 3> gridPixels(QImage::Format format);

// Draws columns [first, end) of the plot again, as a drawing of the whole gives them, into
// `pixels`: the plot's pixel rows (plotStrip()), plot column c at pixels.row(r)[c]. The
// background and grid under them are written as the pixels `grid` (gridPixels()) rather
// than filled: a narrow strip costs a painter more to set up than to fill.
void drawPlotColumns(const raster::PixelArea& pixels, const Frame& f, const LevelHistoryGraphInputs& in, int first,
    int end, const std::array<QRgb, 3>& grid);

} // namespace tonvista::levelhistory
