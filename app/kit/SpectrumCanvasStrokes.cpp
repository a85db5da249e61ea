// The spectrum canvas's ink: each trace's columns stroked with its pen (a run of rows per
// pixel column, a steep neighbour's pen reaching in), the bars blended under their gradient
// where their edges are not on whole pixels, and the bands' top lines.

#include "kit/SpectrumCanvas.h"

#include "kit/SpectrumCanvasPixels.h"
#include "kit/SpectrumGeometry.h"
#include "kit/raster/Pixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace tonvista {

using spectrumcanvas::barRect;
using spectrumcanvas::blendRowsBelow;
using spectrumcanvas::ceilOf;
using spectrumcanvas::noRow;

namespace {

// A column whose ink run is at least this tall holds a steep stretch of a trace, whose pen
// reaches sideways into the neighbouring columns.
constexpr float steepRise = 3.0f;

// How much of pixel row y the run from top to bottom covers.
inline float rowOverlap(int y, float top, float bottom)
{
    return std::max(0.0f, std::min(y + 1.0f, bottom) - std::max(static_cast<float>(y), top));
}

// What a stroke inks its columns with, the same for every column.
struct Pen {
    std::uint32_t src; // premultiplied
    bool opaque;
    // A pen wider than a pixel reaches into the neighbouring columns by the rest of its
    // width: its coverage there, and the ink of that coverage.
    float spill;
    std::uint32_t spillInk;
    const std::uint32_t* inks;          // the pen's colour at each coverage alpha
    const std::uint32_t* gradient;      // the fill's colour per row (none without a fill)
    const std::uint32_t* solidUnderBar; // under a bar, a pixel the pen covers whole
    qsizetype stride;
    float height;
};

// The rows one column's stroke reaches: its own run's and those of the neighbours whose pen
// reaches in.
struct ColumnInk {
    int rowsFrom; // the rows at the ends of everything that reaches the column
    int rowsTo;
    int solidFrom; // the rows its own run covers whole
    int solidTo;
    int underFrom; // the first row under a bar
    int spillFrom; // the rows only a neighbour's pen reaches, and reaches whole
    int spillTo;
    float ownTop; // the runs (an absent one lies outside every row)
    float ownBottom;
    float leftTop;
    float leftBottom;
    float rightTop;
    float rightBottom;
    bool neighbours; // a neighbour's pen reaches in
};

// Where column c's stroke reaches, from every column's run [tops, bottoms) (empty where top
// > bottom); false where nothing does. `barTops`: the first row of a bar per column, for a
// stroke under the bars.
__attribute__((always_inline)) inline bool columnInk(int c, int width, const float* tops, const float* bottoms,
    bool dense, const Pen& pen, const int* barTops, ColumnInk& ink)
{
    const bool own = tops[c] <= bottoms[c];
    // Where several bins share a column the trace's zigzag covers it whole already.
    // Only a steep neighbour's pen reaches in visibly: a flat one's reach is its corner.
    const bool spills = pen.spill > 0.0f && !dense;
    const auto steep = [&](int n) { return bottoms[n] - tops[n] >= steepRise; };
    const bool left = spills && c > 0 && tops[c - 1] <= bottoms[c - 1] && steep(c - 1);
    const bool right = spills && c + 1 < width && tops[c + 1] <= bottoms[c + 1] && steep(c + 1);
    if (!own && !left && !right)
        return false;
    const float height = pen.height;
    float from = own ? tops[c] : height;
    float to = own ? bottoms[c] : 0.0f;
    if (left) {
        from = std::min(from, tops[c - 1]);
        to = std::max(to, bottoms[c - 1]);
    }
    if (right) {
        from = std::min(from, tops[c + 1]);
        to = std::max(to, bottoms[c + 1]);
    }
    // Rows the column's own run covers whole, between the rows at its ends (and those
    // only a neighbour's pen reaches).
    ink.rowsFrom = static_cast<int>(from);
    ink.rowsTo = ceilOf(to);
    ink.ownTop = own ? tops[c] : 2.0f * height + 2.0f;
    ink.ownBottom = own ? bottoms[c] : -1.0f;
    ink.solidFrom = own ? std::clamp(ceilOf(ink.ownTop), ink.rowsFrom, ink.rowsTo) : ink.rowsTo;
    ink.solidTo = own ? std::clamp(static_cast<int>(ink.ownBottom), ink.solidFrom, ink.rowsTo) : ink.rowsTo;
    ink.underFrom = barTops ? barTops[c] : noRow;
    // An absent neighbour's run lies outside every row.
    ink.leftTop = left ? tops[c - 1] : 2.0f * height + 2.0f;
    ink.leftBottom = left ? bottoms[c - 1] : -1.0f;
    ink.rightTop = right ? tops[c + 1] : 2.0f * height + 2.0f;
    ink.rightBottom = right ? bottoms[c + 1] : -1.0f;
    // Rows only a neighbour's pen reaches, and reaches whole, take its share of ink.
    ink.spillFrom = ink.rowsTo;
    ink.spillTo = ink.rowsTo;
    ink.neighbours = left || right;
    if (ink.neighbours) {
        ink.spillFrom = ceilOf(std::min(ink.leftTop, ink.rightTop));
        ink.spillTo = static_cast<int>(std::max(ink.leftBottom, ink.rightBottom));
    }
    return true;
}

// The rows of a column covered whole: the pen's colour, and under a bar the bar's row
// colour over it.
__attribute__((always_inline)) inline void inkSolidRows(std::uint32_t* pixels, const ColumnInk& ink, const Pen& pen)
{
    const qsizetype stride = pen.stride;
    const int barFrom = std::clamp(ink.underFrom, ink.solidFrom, ink.solidTo);
    if (pen.opaque) {
        for (int y = ink.solidFrom; y < barFrom; ++y)
            pixels[y * stride] = pen.src;
        for (int y = barFrom; y < ink.solidTo; ++y)
            pixels[y * stride] = pen.solidUnderBar[static_cast<std::size_t>(y)];
    } else {
        for (int y = ink.solidFrom; y < barFrom; ++y)
            raster::blendOver(pixels[y * stride], pen.src);
        for (int y = barFrom; y < ink.solidTo; ++y) {
            std::uint32_t& pixel = pixels[y * stride];
            pixel = raster::inkUnderFill(pixel, pen.src, pen.gradient[y]);
        }
    }
}

// The rows at a column's ends, covered in part: by the column's own run, and where a
// neighbour's pen reaches in, by the larger share of ink.
__attribute__((always_inline)) inline void inkEdgeRows(std::uint32_t* pixels, const ColumnInk& ink, const Pen& pen)
{
    const qsizetype stride = pen.stride;
    const std::uint32_t* inks = pen.inks;
    if (!ink.neighbours) {
        // The column's own run alone: at most one row at each end (its top and bottom
        // rows), with only its own share of ink.
        const auto ownEdgeRow = [&](int y) __attribute__((always_inline))
        {
            const float coverage = rowOverlap(y, ink.ownTop, ink.ownBottom);
            const std::uint32_t shade = inks[static_cast<std::uint32_t>(std::min(coverage, 1.0f) * 255.0f + 0.5f)];
            if (shade == 0)
                return;
            std::uint32_t& pixel = pixels[y * stride];
            pixel = y < ink.underFrom ? raster::sourceOver(shade, pixel)
                                      : raster::inkUnderFill(pixel, shade, pen.gradient[y]);
        };
        if (ink.rowsFrom < ink.solidFrom)
            ownEdgeRow(ink.rowsFrom);
        if (ink.solidTo < ink.rowsTo)
            ownEdgeRow(ink.solidTo);
        return;
    }
    const auto edgeRow = [&](int y) __attribute__((always_inline))
    {
        const float ownCoverage = rowOverlap(y, ink.ownTop, ink.ownBottom);
        float coverage;
        if (ownCoverage <= 0.0f && y >= ink.spillFrom && y < ink.spillTo)
            coverage = -1.0f; // the neighbour's share, whole
        else
            coverage = std::max({ownCoverage, pen.spill * rowOverlap(y, ink.leftTop, ink.leftBottom),
                pen.spill * rowOverlap(y, ink.rightTop, ink.rightBottom)});
        std::uint32_t shade = pen.spillInk;
        if (coverage >= 0.0f)
            shade = inks[static_cast<std::uint32_t>(std::min(coverage, 1.0f) * 255.0f + 0.5f)];
        if (shade == 0)
            return;
        std::uint32_t& pixel = pixels[y * stride];
        pixel = y < ink.underFrom ? raster::sourceOver(shade, pixel)
                                  : raster::inkUnderFill(pixel, shade, pen.gradient[y]);
    };
    for (int y = ink.rowsFrom; y < ink.solidFrom; ++y)
        edgeRow(y);
    for (int y = ink.solidTo; y < ink.rowsTo; ++y)
        edgeRow(y);
}

} // namespace

// Each column's run of ink, into spanTops_ and spanBottoms_ (empty where top > bottom). A pen
// crossing a column at a slant inks a taller run than it is wide; a steep or zigzagging
// column is covered from its highest to its lowest point plus half the pen.
void SpectrumCanvas::inkSpans(const std::vector<Column>& columns, double penWidth)
{
    const int width = image_.width();
    const auto height = static_cast<float>(image_.height());
    const double half = penWidth / 2.0;
    int c = 0;
#if defined(__SSE2__)
    // Four columns at once, in the same double arithmetic (the square root is rounded
    // exactly either way) and the same order of minima and maxima as one at a time below.
    static_assert(sizeof(Column) == 16 && offsetof(Column, top) == 0 && offsetof(Column, bottom) == 4);
    {
        const __m128d penWidths = _mm_set1_pd(penWidth);
        const __m128d halves = _mm_set1_pd(half);
        const __m128d ones = _mm_set1_pd(1.0);
        const __m128d zeros = _mm_setzero_pd();
        const __m128 heights = _mm_set1_ps(height);
        // The reach of two columns' rises, with their ends moved out by it.
        const auto reachOut = [&](__m128d columnTops, __m128d columnBottoms, __m128& outTops, __m128& outBottoms) {
            const __m128d rise = _mm_sub_pd(columnBottoms, columnTops);
            const __m128d stroke = _mm_mul_pd(penWidths, _mm_sqrt_pd(_mm_add_pd(ones, _mm_mul_pd(rise, rise))));
            const __m128d reach
                = _mm_min_pd(_mm_max_pd(_mm_div_pd(_mm_sub_pd(stroke, rise), _mm_set1_pd(2.0)), zeros), halves);
            outTops = _mm_cvtpd_ps(_mm_sub_pd(columnTops, reach));
            outBottoms = _mm_cvtpd_ps(_mm_add_pd(columnBottoms, reach));
        };
        const auto* ends = reinterpret_cast<const float*>(columns.data());
        for (; c + 4 <= width; c += 4) {
            // Each column's (top, bottom, …): the tops and bottoms of the four gathered.
            const __m128 first = _mm_unpacklo_ps(_mm_loadu_ps(ends + 4 * c), _mm_loadu_ps(ends + 4 * c + 4));
            const __m128 second = _mm_unpacklo_ps(_mm_loadu_ps(ends + 4 * c + 8), _mm_loadu_ps(ends + 4 * c + 12));
            const __m128 columnTops = _mm_movelh_ps(first, second);
            const __m128 columnBottoms = _mm_movehl_ps(second, first);
            __m128 lowTops, lowBottoms, highTops, highBottoms;
            reachOut(_mm_cvtps_pd(first), _mm_cvtps_pd(_mm_movehl_ps(first, first)), lowTops, lowBottoms);
            reachOut(_mm_cvtps_pd(second), _mm_cvtps_pd(_mm_movehl_ps(second, second)), highTops, highBottoms);
            __m128 tops = _mm_max_ps(_mm_movelh_ps(lowTops, highTops), _mm_setzero_ps());
            __m128 bottoms = _mm_min_ps(_mm_movelh_ps(lowBottoms, highBottoms), heights);
            // An empty column's run lies outside every row.
            const __m128 empty = _mm_cmplt_ps(columnBottoms, columnTops);
            tops = _mm_or_ps(_mm_and_ps(empty, _mm_set1_ps(1.0f)), _mm_andnot_ps(empty, tops));
            bottoms = _mm_andnot_ps(empty, bottoms);
            _mm_storeu_ps(spanTops_.data() + c, tops);
            _mm_storeu_ps(spanBottoms_.data() + c, bottoms);
        }
    }
#endif
    for (; c < width; ++c) {
        const Column& column = columns[static_cast<std::size_t>(c)];
        float& top = spanTops_[static_cast<std::size_t>(c)];
        float& bottom = spanBottoms_[static_cast<std::size_t>(c)];
        if (column.empty()) {
            top = 1.0f;
            bottom = 0.0f;
            continue;
        }
        const double rise = column.bottom - column.top;
        const double reach = std::min(half, std::max(0.0, (penWidth * std::sqrt(1.0 + rise * rise) - rise) / 2.0));
        top = std::max(0.0f, static_cast<float>(column.top - reach));
        bottom = std::min(height, static_cast<float>(column.bottom + reach));
    }
}

void SpectrumCanvas::strokeColumns(
    const std::vector<Column>& columns, const QColor& color, double penWidth, bool underBars)
{
    inkSpans(columns, penWidth);
    const std::uint32_t src = raster::premultiplied(color);
    auto* bits = reinterpret_cast<std::uint32_t*>(image_.bits());
    const int width = image_.width();
    // A pen wider than a pixel reaches into the neighbouring columns by the rest of its width.
    const float spill = static_cast<float>(std::clamp((penWidth - 1.0) / 2.0, 0.0, 1.0));
    // The pen's colour at each coverage alpha, worked out once for all the columns' ends.
    std::array<std::uint32_t, 256> inks;
    for (std::uint32_t alpha = 0; alpha < 256; ++alpha)
        inks[alpha] = alpha == 255 ? src : raster::scaled(src, alpha);
    const std::uint32_t* gradient = gradient_ ? gradient_->data() : nullptr;
    // Under a bar, a pixel the pen covers whole is the bar's row colour over the pen's.
    if (underBars) {
        solidUnderBar_.resize(gradient_->size());
        for (std::size_t y = 0; y < solidUnderBar_.size(); ++y) {
            solidUnderBar_[y] = src;
            raster::blendOver(solidUnderBar_[y], gradient[y]);
        }
    }
    const Pen pen{src, (src >> 24) == 255, spill, inks[raster::coverageAlpha(spill)], inks.data(), gradient,
        solidUnderBar_.data(), image_.bytesPerLine() / 4, static_cast<float>(image_.height())};
    const float* tops = spanTops_.data();
    const float* bottoms = spanBottoms_.data();
    const int* underFrom = underBars ? barTops_.data() : nullptr;
    for (int c = 0; c < width; ++c) {
        ColumnInk ink;
        if (!columnInk(c, width, tops, bottoms, columns[static_cast<std::size_t>(c)].dense, pen, underFrom, ink))
            continue;
        inkSolidRows(bits + c, ink, pen);
        inkEdgeRows(bits + c, ink, pen);
    }
}

void SpectrumCanvas::blendBars(
    const std::vector<sonacore::OctaveBand>& bands, const std::vector<double>& levels, double offsetDB, RTAScale scale)
{
    const int width = image_.width();
    const int height = image_.height();
    const QSizeF size(width, height);
    const std::vector<BandEdges>& edges = bandEdges(bands);
    const std::vector<std::uint32_t>& gradient = *gradient_;
    std::fill(tops_.begin(), tops_.end(), noRow);
    std::fill(weights_.begin(), weights_.end(), 0);
    int first = width;
    int last = -1;
    int topmost = noRow;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const QRectF bar
            = barRect(edges[i], spectrum::yForLevel(levels[i] - offsetDB, scale, size.height()), size.height());
        const int top = std::max(0, static_cast<int>(std::ceil(bar.top() - 0.5)));
        const int from = std::max(0, static_cast<int>(std::floor(bar.left())));
        const int to = std::min(width, static_cast<int>(std::ceil(bar.right())));
        for (int c = from; c < to; ++c) {
            const double overlap = std::min(bar.right(), c + 1.0) - std::max(bar.left(), double(c));
            const std::uint32_t weight = raster::coverageAlpha(overlap);
            if (weight == 0)
                continue;
            auto& columnTop = tops_[static_cast<std::size_t>(c)];
            auto& columnWeight = weights_[static_cast<std::size_t>(c)];
            columnTop = columnWeight == 0 ? top : std::min(columnTop, top);
            columnWeight = static_cast<std::uint8_t>(std::min(255u, columnWeight + weight));
            first = std::min(first, c);
            last = std::max(last, c);
        }
        topmost = std::min(topmost, top);
    }
    if (last < first)
        return;
    // Whole columns in row spans; the columns a bar's edge covers in part, one by one.
    partial_.clear();
    for (int c = first; c <= last; ++c) {
        const auto i = static_cast<std::size_t>(c);
        if (weights_[i] != 255 && tops_[i] != noRow) {
            partial_.emplace_back(c, tops_[i]);
            tops_[i] = noRow; // left to the pass below
        }
    }
    auto* bits = reinterpret_cast<std::uint32_t*>(image_.bits());
    const qsizetype stride = image_.bytesPerLine() / 4;
    blendRowsBelow(bits, stride, first, last + 1, topmost, height, tops_.data(), gradient.data());
    for (const auto& [c, top] : partial_) {
        const std::uint32_t weight = weights_[static_cast<std::size_t>(c)];
        for (int y = top; y < height; ++y)
            raster::blendOver(bits[y * stride + c], raster::scaled(gradient[static_cast<std::size_t>(y)], weight));
    }
}

void SpectrumCanvas::blendRect(double left, double top, double right, double bottom, const QColor& color)
{
    left = std::max(left, 0.0);
    top = std::max(top, 0.0);
    right = std::min(right, double(image_.width()));
    bottom = std::min(bottom, double(image_.height()));
    if (right <= left || bottom <= top)
        return;
    const std::uint32_t src = raster::premultiplied(color);
    auto* bits = reinterpret_cast<std::uint32_t*>(image_.bits());
    const qsizetype stride = image_.bytesPerLine() / 4;
    const int x0 = static_cast<int>(std::floor(left));
    const int x1 = static_cast<int>(std::ceil(right));
    // Columns wholly inside take the row's coverage; the two end columns their share of it.
    const double leftShare = std::min(x0 + 1.0, right) - left;
    const double rightShare = right - std::max(x1 - 1.0, left);
    for (int y = static_cast<int>(std::floor(top)); y < static_cast<int>(std::ceil(bottom)); ++y) {
        const double rowCoverage = std::min(y + 1.0, bottom) - std::max(double(y), top);
        std::uint32_t* row = bits + y * stride;
        const auto inkAt = [&](double coverage) {
            const std::uint32_t alpha = raster::coverageAlpha(coverage);
            return alpha == 255 ? src : raster::scaled(src, alpha);
        };
        const std::uint32_t edgeInk = inkAt(rowCoverage * leftShare);
        if (edgeInk != 0)
            raster::blendOver(row[x0], edgeInk);
        if (x1 - 1 > x0) {
            const std::uint32_t ink = inkAt(rowCoverage);
            raster::fillSpan(row, image_.width(), x0 + 1, x1 - 1, ink);
            const std::uint32_t endInk = inkAt(rowCoverage * rightShare);
            if (endInk != 0)
                raster::blendOver(row[x1 - 1], endInk);
        }
    }
}

void SpectrumCanvas::bandLines(const std::vector<sonacore::OctaveBand>& bands, const std::vector<double>& levels,
    double offsetDB, RTAScale scale, const QColor& color, double width)
{
    const QSizeF size(image_.size());
    const std::vector<BandEdges>& edges = bandEdges(bands);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (spectrum::isAtPlotBottom(levels[i] - offsetDB, scale))
            continue; // nothing but the plot's bottom edge to mark
        // The top edge of the band's bar, as spectrum::bandTopLine() places it.
        const double y = spectrum::yForLevel(levels[i] - offsetDB, scale, size.height());
        const double from = edges[i].x0 + 0.5;
        const double to = edges[i].x1 - 0.5;
        blendRect(std::min(from, to), y - width / 2.0, std::max(from, to), y + width / 2.0, color);
    }
}

} // namespace tonvista
