#include "kit/SpectrumCanvas.h"

#include "kit/SpectrumGeometry.h"
#include "kit/Theme.h"
#include "kit/raster/Pixels.h"
#include "kit/raster/Rows.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace tonvista {

namespace {

constexpr int noRow = INT_MAX;
// A column whose ink run is at least this tall holds a steep stretch of a trace, whose pen
// reaches sideways into the neighbouring columns.
constexpr float steepRise = 3.0f;

// How much of pixel row y the run from top to bottom covers.
inline float rowOverlap(int y, float top, float bottom)
{
    return std::max(0.0f, std::min(y + 1.0f, bottom) - std::max(static_cast<float>(y), top));
}

// For each row of [y0, y1): the row's colour over every pixel of columns [x0, x1) whose
// top row is at or above it.
void blendRowsBelow(std::uint32_t* bits, qsizetype stride, int x0, int x1, int y0, int y1, const int* tops,
    const std::uint32_t* rowColours)
{
    for (int y = y0; y < y1; ++y)
        raster::blendBelowTops(bits + y * stride, x0, x1, y, tops, rowColours[y]);
}

// ⌈v⌉ and ⌊v⌋ of a value well inside the range of int, without the library's rounding
// (which, without SSE4.1, takes a long sequence): the value cut toward zero, then moved by
// one where the cut went the wrong way.
template <class Real>
inline int ceilOf(Real v)
{
    const int whole = static_cast<int>(v);
    return whole + (static_cast<Real>(whole) < v ? 1 : 0);
}

template <class Real>
inline int floorOf(Real v)
{
    const int whole = static_cast<int>(v);
    return whole - (static_cast<Real>(whole) > v ? 1 : 0);
}

// The column of x; x is never negative on the view's axis.
inline int columnOf(double x)
{
    return x > 0.0 ? static_cast<int>(x) : 0;
}

// Folds the straight piece from a to b (a.x ≤ b.x) into the columns it crosses: each
// column's span takes the piece's heights at the column's edges, and the column whose
// centre the piece crosses takes its fill top there.
__attribute__((always_inline)) inline void foldPiece(SpectrumCanvas::Column* columns, int width, QPointF a, QPointF b)
{
    const double dx = b.x() - a.x();
    const double slope = dx > 0.0 ? (b.y() - a.y()) / dx : 0.0;
    const auto yAt = [&](double x) { return a.y() + slope * (x - a.x()); };
    const int first = columnOf(a.x());
    const int last = std::min(width - 1, columnOf(b.x()));
    for (int c = first; c <= last; ++c) {
        SpectrumCanvas::Column& column = columns[c];
        const double yl = c == first ? a.y() : yAt(c);
        const double yr = c == last ? b.y() : yAt(c + 1.0);
        const auto low = static_cast<float>(std::min(yl, yr));
        const auto high = static_cast<float>(std::max(yl, yr));
        if (column.empty()) {
            column.top = low;
            column.bottom = high;
        } else {
            column.top = std::min(column.top, low);
            column.bottom = std::max(column.bottom, high);
        }
        const double centre = c + 0.5;
        if (!column.hasFill && a.x() <= centre && centre <= b.x()) {
            column.fillTop = ceilOf(yAt(centre) - 0.5);
            column.hasFill = true;
        }
    }
}

// The quadratic curve from `from` through `control` to `to` (x never falls along it), which
// ends in another column than it starts in (a curve within one column is folded with the
// run of pieces it belongs to).
void foldQuadratic(SpectrumCanvas::Column* columns, int width, QPointF from, QPointF control, QPointF to)
{
    // Across several columns: pieces no wider than a column, and the turning point, where
    // the curve is highest or lowest, in its own column.
    const int pieces = std::clamp(static_cast<int>(to.x() - from.x()) + 1, 1, 256);
    // The curve as from + b·t + a·t², stepped by forward differences.
    const double step = 1.0 / pieces;
    const QPointF a = from - 2.0 * control + to;
    const QPointF b = 2.0 * (control - from);
    QPointF previous = from;
    QPointF delta = b * step + a * (step * step);
    const QPointF secondDelta = 2.0 * a * (step * step);
    for (int k = 1; k < pieces; ++k) {
        const QPointF next = previous + delta;
        foldPiece(columns, width, previous, next);
        previous = next;
        delta += secondDelta;
    }
    foldPiece(columns, width, previous, to);
    const double denominator = from.y() - 2.0 * control.y() + to.y();
    if (denominator != 0.0) {
        const double t = (from.y() - control.y()) / denominator;
        if (t > 0.0 && t < 1.0) {
            const double u = 1.0 - t;
            const QPointF turn = u * u * from + 2.0 * u * t * control + t * t * to;
            const int at = columnOf(turn.x());
            if (at < width && !columns[at].empty()) {
                columns[at].top = std::min(columns[at].top, static_cast<float>(turn.y()));
                columns[at].bottom = std::max(columns[at].bottom, static_cast<float>(turn.y()));
            }
        }
    }
}

// A band's bar as spectrum::bandBarRect() places it, from its edges' x.
QRectF barRect(const SpectrumCanvas::BandEdges& edges, double y, double height)
{
    return {edges.x0 + 0.5, y, std::max(edges.x1 - edges.x0 - 1.0, 1.0), height - y};
}

} // namespace

const std::vector<SpectrumCanvas::BandEdges>& SpectrumCanvas::bandEdges(const std::vector<sonacore::OctaveBand>& bands)
{
    const int width = image_.width();
    const auto sameTable = [&](const BandXs& cached) {
        if (cached.width != width || cached.hz.size() != bands.size())
            return false;
        for (std::size_t i = 0; i < bands.size(); ++i) {
            if (cached.hz[i].first != bands[i].lowerEdgeHz || cached.hz[i].second != bands[i].upperEdgeHz)
                return false;
        }
        return true;
    };
    for (const BandXs& cached : bandXs_) {
        if (sameTable(cached))
            return cached.xs;
    }
    if (bandXs_.size() >= 4)
        bandXs_.erase(bandXs_.begin());
    BandXs made{width, {}, {}};
    for (const sonacore::OctaveBand& band : bands) {
        made.hz.emplace_back(band.lowerEdgeHz, band.upperEdgeHz);
        made.xs.push_back(
            {spectrum::xForFrequency(band.lowerEdgeHz, width), spectrum::xForFrequency(band.upperEdgeHz, width)});
    }
    bandXs_.push_back(std::move(made));
    return bandXs_.back().xs;
}

const std::vector<std::uint32_t>& SpectrumCanvas::gradientColumn(const QColor& trace)
{
    const int height = image_.height();
    for (const Gradient& cached : gradients_) {
        if (cached.trace == trace.rgba() && cached.height == height)
            return cached.rows;
    }
    if (gradients_.size() >= 4)
        gradients_.erase(gradients_.begin());
    QImage column(1, height, QImage::Format_ARGB32_Premultiplied);
    column.fill(Qt::transparent);
    {
        QPainter painter(&column);
        QLinearGradient gradient(0.0, 0.0, 0.0, height);
        gradient.setStops(Theme::spectrumFillGradient(trace));
        painter.fillRect(QRectF(0, 0, 1, height), gradient);
    }
    Gradient made{trace.rgba(), height, std::vector<std::uint32_t>(static_cast<std::size_t>(height))};
    for (int y = 0; y < height; ++y)
        made.rows[static_cast<std::size_t>(y)] = reinterpret_cast<const std::uint32_t*>(column.constScanLine(y))[0];
    gradients_.push_back(std::move(made));
    return gradients_.back().rows;
}

void SpectrumCanvas::updateBack(const SpectrumViewInputs& in, QSize size)
{
    BackKey key{size, in.scale, in.spectrogramFloorDB, in.spectrogramCeilingDB};
    if (backKey_ == key)
        return;
    back_ = QImage(size, QImage::Format_RGB32);
    back_.setDevicePixelRatio(1.0);
    {
        QPainter painter(&back_);
        paintSpectrumBackLayer(painter, size, in);
    }
    backKey_ = key;
    ++backBuilds_;
}

void SpectrumCanvas::updateFront(const SpectrumViewInputs& in, QSize size)
{
    FrontKey key{{size, in.scale, in.spectrogramFloorDB, in.spectrogramCeilingDB}, in.targetCurve, 0.0, std::nullopt,
        QFont(), in.cornerCard};
    if (in.targetCurve)
        key.curveLevelDB = in.targetCurveReferenceDB;
    if (in.activeRingAlert)
        key.ringHz = in.activeRingAlert->frequencyHz();
    if (frontKey_ == key)
        return;
    front_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    front_.setDevicePixelRatio(1.0);
    front_.fill(Qt::transparent);
    {
        QPainter painter(&front_);
        paintSpectrumFrontLayer(painter, size, in);
    }
    // The layer is mostly clear: keep the runs of each row that hold something.
    constexpr int joinGap = 8;
    frontRuns_.clear();
    for (int y = 0; y < size.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(front_.constScanLine(y));
        int x = 0;
        while (x < size.width()) {
            while (x < size.width() && row[x] == 0)
                ++x;
            if (x == size.width())
                break;
            const int start = x;
            int end = x;
            while (x < size.width() && x - end <= joinGap) {
                if (row[x] != 0)
                    end = x + 1;
                ++x;
            }
            frontRuns_.push_back({y, start, end});
            x = end;
        }
    }
    frontKey_ = key;
    ++frontBuilds_;
}

void SpectrumCanvas::compositeFront(int from, int to, bool inTiles)
{
    auto* bits = reinterpret_cast<std::uint32_t*>(image_.bits());
    const qsizetype stride = image_.bytesPerLine() / 4;
    for (const Run& run : frontRuns_) {
        if (run.y >= to)
            break;
        if (run.y < from)
            continue;
        const auto* src = reinterpret_cast<const std::uint32_t*>(front_.constScanLine(run.y));
        std::uint32_t* dst = bits + run.y * stride;
        if (!inTiles) {
            raster::blendRow(dst + run.x0, src + run.x0, static_cast<std::size_t>(run.x1 - run.x0));
            continue;
        }
        // Only where the run's tiles redraw its row.
        for (int t = run.x0 / tileColumns; t * tileColumns < run.x1; ++t) {
            const TileRows rows = redrawnTiles_[static_cast<std::size_t>(t)];
            if (run.y < rows.from || run.y >= rows.to)
                continue;
            const int x0 = std::max(run.x0, t * tileColumns);
            const int x1 = std::min(run.x1, (t + 1) * tileColumns);
            raster::blendRow(dst + x0, src + x0, static_cast<std::size_t>(x1 - x0));
        }
    }
}

const SpectrumCanvas::TraceGeometry& SpectrumCanvas::traceGeometry(double sampleRate, int fftSize, std::size_t bins)
{
    const int width = image_.width();
    for (TraceGeometry& cached : geometries_) {
        if (cached.sampleRate == sampleRate && cached.fftSize == fftSize && cached.width == width
            && cached.bins == bins)
            return cached;
    }
    if (geometries_.size() >= 8)
        geometries_.erase(geometries_.begin());
    TraceGeometry made{sampleRate, fftSize, width, bins, 0, {}, {}};
    // The bins from 20 Hz on, up to the last one at or below 20 kHz: the points of the trace.
    std::size_t first = bins;
    for (std::size_t i = 0; i < bins; ++i) {
        const double f = sampleRate * static_cast<double>(i) / fftSize;
        if (f > spectrum::maxHz)
            break;
        if (f >= spectrum::minHz) {
            first = std::min(first, i);
            made.xs.push_back(spectrum::xForFrequency(f, width));
        }
    }
    made.firstBin = first;
    // The quadratic pieces: piece k runs from the midpoint before point k (point 0 for the
    // first) to the midpoint after it.
    const std::vector<double>& x = made.xs;
    for (std::size_t k = 1; k + 1 < x.size(); ++k) {
        Piece piece;
        piece.fromX = k == 1 ? x[0] : (x[k - 1] + x[k]) / 2.0;
        piece.toX = (x[k] + x[k + 1]) / 2.0;
        const int column = columnOf(piece.fromX);
        if (column == columnOf(piece.toX)) {
            piece.column = column;
            const double centre = column + 0.5;
            piece.coversCentre = piece.fromX <= centre && centre <= piece.toX;
        }
        made.pieces.push_back(piece);
    }
    geometries_.push_back(std::move(made));
    return geometries_.back();
}

void SpectrumCanvas::traceColumns(
    std::span<const double> levels, double sampleRate, int fftSize, double offsetDB, RTAScale scale)
{
    const int width = image_.width();
    const double height = image_.height();
    std::fill(columns_.begin(), columns_.end(), Column{});
    tracePoints_ = 0;
    if (levels.empty() || fftSize <= 0)
        return;
    const TraceGeometry& geometry = traceGeometry(sampleRate, fftSize, levels.size());
    const std::size_t count = geometry.xs.size();
    tracePoints_ = count;
    if (count == 0)
        return;
    // y of a level as spectrum::yForLevel() puts it, with the range taken once.
    const spectrum::LevelRange range = spectrum::levelRange(scale);
    const double perDB = height / (range.maxDB - range.minDB);
    ys_.resize(count);
    double* y = ys_.data();
    const double* level = levels.data() + geometry.firstBin;
    for (std::size_t k = 0; k < count; ++k) {
        const double l = level[k] - offsetDB;
        const double clamped = std::isnan(l) ? range.minDB : std::clamp(l, range.minDB, range.maxDB);
        y[k] = height - (clamped - range.minDB) * perDB;
    }
    const double* x = geometry.xs.data();
    Column* columns = columns_.data();
    if (count == 1) {
        foldPiece(columns, width, QPointF(x[0], y[0]), QPointF(x[0], y[0]));
        return;
    }
    // The smoothed trace: a quadratic curve through the midpoint of each pair of
    // neighbours with the earlier point as its control point, a straight line to the end.
    const Piece* pieces = geometry.pieces.data();
    const std::size_t pieceCount = geometry.pieces.size();
    double fromY = y[0];
    std::size_t k = 0;
    while (k < pieceCount) {
        const Piece& piece = pieces[k];
        if (piece.column < 0) {
            const double toY = (y[k + 1] + y[k + 2]) / 2.0;
            foldQuadratic(
                columns, width, QPointF(piece.fromX, fromY), QPointF(x[k + 1], y[k + 1]), QPointF(piece.toX, toY));
            fromY = toY;
            ++k;
            continue;
        }
        // The run of pieces that lie within this one column: the column spans their ends
        // and their turning points.
        const int c = piece.column;
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        const bool filled = c < width && columns[c].hasFill;
        std::optional<int> fillTop;
        std::size_t end = k;
        for (; end < pieceCount && pieces[end].column == c; ++end) {
            const double control = y[end + 1];
            const double toY = (y[end + 1] + y[end + 2]) / 2.0;
            const double lower = std::min(fromY, toY);
            const double higher = std::max(fromY, toY);
            low = std::min(low, lower);
            high = std::max(high, higher);
            // The turning point lies between the ends and the control point: it counts only
            // where the control point lies beyond both ends. It is worked out for every piece
            // and taken where it counts (with noise a branch on it would guess wrong half the
            // time).
            const double denominator = fromY - 2.0 * control + toY;
            const double t = (fromY - control) / (denominator != 0.0 ? denominator : 1.0);
            const double u = 1.0 - t;
            const double turn = u * u * fromY + 2.0 * u * t * control + t * t * toY;
            const bool turns = ((control < lower) | (control > higher)) & (denominator != 0.0) & (t > 0.0) & (t < 1.0);
            low = std::min(low, turns ? turn : low);
            high = std::max(high, turns ? turn : high);
            if (!filled && !fillTop && pieces[end].coversCentre) {
                const Piece& p = pieces[end];
                const double dx = p.toX - p.fromX;
                const double centre = c + 0.5;
                const double at = dx > 0.0 ? fromY + (toY - fromY) * (centre - p.fromX) / dx : fromY;
                fillTop = ceilOf(at - 0.5);
            }
            fromY = toY;
        }
        const std::size_t run = end - k;
        k = end;
        if (c >= width)
            continue;
        Column& column = columns[c];
        if (column.empty()) {
            column.top = static_cast<float>(low);
            column.bottom = static_cast<float>(high);
            column.dense = column.dense || run > 1;
        } else {
            column.dense = true;
            column.top = std::min(column.top, static_cast<float>(low));
            column.bottom = std::max(column.bottom, static_cast<float>(high));
        }
        if (fillTop) {
            column.fillTop = *fillTop;
            column.hasFill = true;
        }
    }
    foldPiece(columns, width, QPointF(pieceCount == 0 ? x[0] : pieces[pieceCount - 1].toX, fromY),
        QPointF(x[count - 1], y[count - 1]));
}

void SpectrumCanvas::strokeColumns(
    const std::vector<Column>& columns, const QColor& color, double penWidth, bool underBars)
{
    const std::uint32_t src = raster::premultiplied(color);
    const bool opaque = (src >> 24) == 255;
    auto* bits = reinterpret_cast<std::uint32_t*>(image_.bits());
    const qsizetype stride = image_.bytesPerLine() / 4;
    const int width = image_.width();
    const auto height = static_cast<float>(image_.height());
    const double half = penWidth / 2.0;
    // Each column's run of ink. A pen crossing a column at a slant inks a taller run than
    // it is wide; a steep or zigzagging column is covered from its highest to its lowest
    // point plus half the pen.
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
    // A pen wider than a pixel reaches into the neighbouring columns by the rest of its width.
    const float spill = static_cast<float>(std::clamp((penWidth - 1.0) / 2.0, 0.0, 1.0));
    // The pen's colour at each coverage alpha, worked out once for all the columns' ends.
    std::array<std::uint32_t, 256> inks;
    for (std::uint32_t alpha = 0; alpha < 256; ++alpha)
        inks[alpha] = alpha == 255 ? src : raster::scaled(src, alpha);
    const std::uint32_t spillInk = inks[raster::coverageAlpha(spill)];
    const float* tops = spanTops_.data();
    const float* bottoms = spanBottoms_.data();
    const std::uint32_t* gradient = gradient_ ? gradient_->data() : nullptr;
    // Under a bar, a pixel the pen covers whole is the bar's row colour over the pen's.
    if (underBars) {
        solidUnderBar_.resize(gradient_->size());
        for (std::size_t y = 0; y < solidUnderBar_.size(); ++y) {
            solidUnderBar_[y] = src;
            raster::blendOver(solidUnderBar_[y], gradient[y]);
        }
    }
    for (int c = 0; c < width; ++c) {
        const bool own = tops[c] <= bottoms[c];
        // Where several bins share a column the trace's zigzag covers it whole already.
        // Only a steep neighbour's pen reaches in visibly: a flat one's reach is its corner.
        const bool spills = spill > 0.0f && !columns[static_cast<std::size_t>(c)].dense;
        const auto steep = [&](int n) { return bottoms[n] - tops[n] >= steepRise; };
        const bool left = spills && c > 0 && tops[c - 1] <= bottoms[c - 1] && steep(c - 1);
        const bool right = spills && c + 1 < width && tops[c + 1] <= bottoms[c + 1] && steep(c + 1);
        if (!own && !left && !right)
            continue;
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
        const auto i = static_cast<std::size_t>(c);
        // Rows the column's own run covers whole, between the rows at its ends (and those
        // only a neighbour's pen reaches).
        const int rowsFrom = static_cast<int>(from);
        const int rowsTo = ceilOf(to);
        const float ownTop = own ? tops[c] : 2.0f * height + 2.0f;
        const float ownBottom = own ? bottoms[c] : -1.0f;
        const int solidFrom = own ? std::clamp(ceilOf(ownTop), rowsFrom, rowsTo) : rowsTo;
        const int solidTo = own ? std::clamp(static_cast<int>(ownBottom), solidFrom, rowsTo) : rowsTo;
        const int underFrom = underBars ? barTops_[i] : noRow;
        // An absent neighbour's run lies outside every row.
        const float leftTop = left ? tops[c - 1] : 2.0f * height + 2.0f;
        const float leftBottom = left ? bottoms[c - 1] : -1.0f;
        const float rightTop = right ? tops[c + 1] : 2.0f * height + 2.0f;
        const float rightBottom = right ? bottoms[c + 1] : -1.0f;
        // Rows only a neighbour's pen reaches, and reaches whole, take its share of ink.
        int spillFrom = rowsTo;
        int spillTo = rowsTo;
        if (left || right) {
            spillFrom = ceilOf(std::min(leftTop, rightTop));
            spillTo = static_cast<int>(std::max(leftBottom, rightBottom));
        }
        std::uint32_t* pixels = bits + c;
        // The rows covered whole: the pen's colour, and under a bar the bar's row colour
        // over it.
        const int barFrom = std::clamp(underFrom, solidFrom, solidTo);
        if (opaque) {
            for (int y = solidFrom; y < barFrom; ++y)
                pixels[y * stride] = src;
            for (int y = barFrom; y < solidTo; ++y)
                pixels[y * stride] = solidUnderBar_[static_cast<std::size_t>(y)];
        } else {
            for (int y = solidFrom; y < barFrom; ++y)
                raster::blendOver(pixels[y * stride], src);
            for (int y = barFrom; y < solidTo; ++y) {
                std::uint32_t& pixel = pixels[y * stride];
                pixel = raster::inkUnderFill(pixel, src, gradient[y]);
            }
        }
        // The rows at the ends, covered in part: by the column's own run, and where a
        // neighbour's pen reaches in, by the larger share of ink.
        const bool neighbours = left || right;
        const auto edgeRow = [&](int y) __attribute__((always_inline))
        {
            const float ownCoverage = rowOverlap(y, ownTop, ownBottom);
            float coverage = ownCoverage;
            if (neighbours) {
                if (ownCoverage <= 0.0f && y >= spillFrom && y < spillTo)
                    coverage = -1.0f; // the neighbour's share, whole
                else
                    coverage = std::max({ownCoverage, spill * rowOverlap(y, leftTop, leftBottom),
                        spill * rowOverlap(y, rightTop, rightBottom)});
            }
            std::uint32_t ink = spillInk;
            if (coverage >= 0.0f)
                ink = inks[static_cast<std::uint32_t>(std::min(coverage, 1.0f) * 255.0f + 0.5f)];
            if (ink == 0)
                return;
            std::uint32_t& pixel = pixels[y * stride];
            pixel = y < underFrom ? raster::sourceOver(ink, pixel) : raster::inkUnderFill(pixel, ink, gradient[y]);
        };
        if (!neighbours) {
            // The column's own run alone: at most one row at each end (its top and bottom
            // rows), with only its own share of ink.
            const auto ownEdgeRow = [&](int y) __attribute__((always_inline))
            {
                const float coverage = rowOverlap(y, ownTop, ownBottom);
                const std::uint32_t ink = inks[static_cast<std::uint32_t>(std::min(coverage, 1.0f) * 255.0f + 0.5f)];
                if (ink == 0)
                    return;
                std::uint32_t& pixel = pixels[y * stride];
                pixel = y < underFrom ? raster::sourceOver(ink, pixel) : raster::inkUnderFill(pixel, ink, gradient[y]);
            };
            if (rowsFrom < solidFrom)
                ownEdgeRow(rowsFrom);
            if (solidTo < rowsTo)
                ownEdgeRow(solidTo);
            continue;
        }
        for (int y = rowsFrom; y < solidFrom; ++y)
            edgeRow(y);
        for (int y = solidTo; y < rowsTo; ++y)
            edgeRow(y);
    }
}

void SpectrumCanvas::updateFills(const QColor& trace, bool twice)
{
    gradient_ = &gradientColumn(trace);
    const FillKey key{*backKey_, trace.rgba(), twice};
    if (fillKey_ && fillKey_->back == key.back && fillKey_->trace == key.trace && (fillKey_->twice || !twice))
        return;
    fillsRebuilt_ = true;
    const int width = back_.width();
    const int height = back_.height();
    const std::vector<int> everywhere(static_cast<std::size_t>(width), 0);
    filled_ = back_.copy();
    blendRowsBelow(reinterpret_cast<std::uint32_t*>(filled_.bits()), filled_.bytesPerLine() / 4, 0, width, 0, height,
        everywhere.data(), gradient_->data());
    filledTwice_ = QImage();
    if (twice) {
        filledTwice_ = filled_.copy();
        blendRowsBelow(reinterpret_cast<std::uint32_t*>(filledTwice_.bits()), filledTwice_.bytesPerLine() / 4, 0, width,
            0, height, everywhere.data(), gradient_->data());
    }
    fillKey_ = key;
}

void SpectrumCanvas::barTops(
    const std::vector<sonacore::OctaveBand>& bands, const std::vector<double>& levels, double offsetDB, RTAScale scale)
{
    const int width = image_.width();
    const QSizeF size(image_.size());
    const std::vector<BandEdges>& edges = bandEdges(bands);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const QRectF bar
            = barRect(edges[i], spectrum::yForLevel(levels[i] - offsetDB, scale, size.height()), size.height());
        const int top = std::max(0, static_cast<int>(std::ceil(bar.top() - 0.5)));
        // The columns whose centres the bar covers.
        const int from = std::max(0, static_cast<int>(std::ceil(bar.left() - 0.5)));
        const int to = std::min(width, static_cast<int>(std::ceil(bar.right() - 0.5)));
        for (int c = from; c < to; ++c)
            barTops_[static_cast<std::size_t>(c)] = std::min(barTops_[static_cast<std::size_t>(c)], top);
    }
}

// Every pixel from the backdrop, or from the backdrop under the gradient once or twice
// where the line's fill, a bar or both cover it.
void SpectrumCanvas::composeFills(int from, int to, bool inTiles)
{
    const int width = image_.width();
    const int* lineTops = lineTops_.data();
    const int* barTops = barTops_.data();
    int topmost = noRow;
    for (int c = 0; c < width; ++c)
        topmost = std::min({topmost, lineTops[c], barTops[c]});
    auto* bits = reinterpret_cast<std::uint32_t*>(image_.bits());
    const qsizetype stride = image_.bytesPerLine() / 4;
    const auto* back = reinterpret_cast<const std::uint32_t*>(back_.constBits());
    const qsizetype backStride = back_.bytesPerLine() / 4;
    // Without a fill shown the filled layers may be of another size: every pixel is then
    // the backdrop's.
    const bool fills = fillKey_ && filled_.size() == back_.size();
    const auto* once = fills ? reinterpret_cast<const std::uint32_t*>(filled_.constBits()) : back;
    const qsizetype onceStride = fills ? filled_.bytesPerLine() / 4 : backStride;
    const bool twiceShown = fills && !filledTwice_.isNull();
    const auto* twice = twiceShown ? reinterpret_cast<const std::uint32_t*>(filledTwice_.constBits()) : once;
    const qsizetype twiceStride = twiceShown ? filledTwice_.bytesPerLine() / 4 : onceStride;
    // Columns [x, end) of row y; above every fill the backdrop's row as it is.
    const auto compose = [&](int y, int x, int end) {
        const auto n = static_cast<std::size_t>(end - x);
        if (y < topmost)
            std::memcpy(bits + y * stride + x, back + y * backStride + x, n * 4);
        else
            raster::pickRow(bits + y * stride + x, n, y, lineTops + x, barTops + x, back + y * backStride + x,
                once + y * onceStride + x, twice + y * twiceStride + x);
    };
    const TileRows* tiles = redrawnTiles_.data();
    const auto tileCount = static_cast<int>(redrawnTiles_.size());
    for (int y = from; y < to; ++y) {
        if (!inTiles) {
            compose(y, 0, width);
            continue;
        }
        // Each run of neighbouring tiles that redraw the row, in one pass.
        int t = 0;
        while (t < tileCount) {
            while (t < tileCount && (y < tiles[t].from || y >= tiles[t].to))
                ++t;
            const int first = t;
            while (t < tileCount && y >= tiles[t].from && y < tiles[t].to)
                ++t;
            if (first == t)
                break;
            compose(y, first * tileColumns, std::min(t * tileColumns, width));
        }
    }
}

void SpectrumCanvas::collectRedrawnRects(bool tiled)
{
    redrawnRects_.clear();
    if (redrawnRows_ <= redrawnFrom_)
        return;
    const int width = image_.width();
    const QRect band(0, redrawnFrom_, width, redrawnRows_ - redrawnFrom_);
    if (!tiled) {
        redrawnRects_.push_back(band);
        return;
    }
    // Neighbouring tiles join while the joined rectangle stays within half as much again as
    // their own rows; past a few rectangles, the rows between the highest and the lowest.
    constexpr std::size_t mostRects = 16;
    const auto area = [](const QRect& r) { return static_cast<long long>(r.width()) * r.height(); };
    QRect current;
    long long own = 0;
    for (std::size_t t = 0; t < redrawnTiles_.size(); ++t) {
        const TileRows rows = redrawnTiles_[t];
        if (rows.from >= rows.to)
            continue;
        const int x = static_cast<int>(t) * tileColumns;
        const QRect tile(x, rows.from, std::min(tileColumns, width - x), rows.to - rows.from);
        if (!current.isNull()) {
            const QRect joined = current.united(tile);
            if (2 * area(joined) <= 3 * (own + area(tile))) {
                current = joined;
                own += area(tile);
                continue;
            }
            redrawnRects_.push_back(current);
            if (redrawnRects_.size() == mostRects) {
                redrawnRects_.assign(1, band);
                return;
            }
        }
        current = tile;
        own = area(tile);
    }
    if (!current.isNull())
        redrawnRects_.push_back(current);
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
        // The top edge of the band's bar, as spectrum::bandTopLine() places it.
        const double y = spectrum::yForLevel(levels[i] - offsetDB, scale, size.height());
        const double from = edges[i].x0 + 0.5;
        const double to = edges[i].x1 - 0.5;
        blendRect(std::min(from, to), y - width / 2.0, std::max(from, to), y + width / 2.0, color);
    }
}

// Bars at least this wide on screen have their edges on whole pixels: each bar covers the
// columns whose centres it covers, and the gap between two bars is one whole column.
constexpr double snappedBandWidth = 3.0;

const QImage& SpectrumCanvas::render(QSize size, const SpectrumViewInputs& in)
{
    if (size.isEmpty()) {
        image_ = QImage();
        redrawnRows_ = 0;
        redrawnFrom_ = 0;
        redrawnRects_.clear();
        return image_;
    }
    if (image_.size() != size) {
        image_ = QImage(size, QImage::Format_RGB32);
        image_.setDevicePixelRatio(1.0);
    }
    const int builds = backBuilds_ + frontBuilds_;
    fillsRebuilt_ = false;
    updateBack(in, size);
    updateFront(in, size);
    const auto width = static_cast<std::size_t>(size.width());
    columns_.resize(width);
    lineTops_.assign(width, noRow);
    barTops_.assign(width, noRow);
    tops_.resize(width);
    weights_.resize(width);
    spanTops_.resize(width);
    spanBottoms_.resize(width);
    gradient_ = nullptr;

    const bool line = in.viewMode != SpectrumViewMode::banded;
    const bool banded = in.viewMode != SpectrumViewMode::line;
    bool lineShown = false;
    if (line) {
        traceColumns(in.lineSpectrumDB, in.sampleRate, in.fftSize, in.levelOffsetDB, in.scale);
        lineShown = tracePoints_ > 0;
        for (std::size_t c = 0; lineShown && c < width; ++c) {
            if (columns_[c].hasFill)
                lineTops_[c] = std::max(0, columns_[c].fillTop);
        }
    }
    const bool barsShown = banded && !in.bandLevelsDB.empty();
    bool snapped = false;
    if (barsShown) {
        double narrowest = std::numeric_limits<double>::infinity();
        const std::vector<BandEdges>& edges = bandEdges(in.bands);
        for (std::size_t i = 0; i < in.bands.size(); ++i) {
            if (in.bands[i].lowerEdgeHz >= spectrum::minHz)
                narrowest = std::min(narrowest, edges[i].x1 - edges[i].x0);
        }
        snapped = narrowest >= snappedBandWidth;
        if (snapped)
            barTops(in.bands, in.bandLevelsDB, in.levelOffsetDB, in.scale);
    }
    // Every trace's columns first: how far down this frame draws decides what is redrawn.
    std::size_t traceCount = 0;
    const auto keepTrace = [&] {
        if (traces_.size() <= traceCount)
            traces_.emplace_back();
        std::swap(traces_[traceCount], columns_);
        columns_.resize(width);
        return traceCount++;
    };
    std::optional<std::size_t> lineTrace;
    std::optional<std::size_t> peakTrace;
    if (lineShown) {
        lineTrace = keepTrace();
        if (in.showPeakHold && in.linePeakHoldDB.size() == in.lineSpectrumDB.size()) {
            traceColumns(in.linePeakHoldDB, in.sampleRate, in.fftSize, in.levelOffsetDB, in.scale);
            peakTrace = keepTrace();
        }
    }
    std::vector<std::optional<std::size_t>> overlayTraces(in.overlays.size());
    for (std::size_t k = 0; line && k < in.overlays.size(); ++k) {
        const SpectrumOverlay& o = in.overlays[k];
        traceColumns(o.lineSpectrumDB, o.sampleRate, in.fftSize, o.levelOffsetDB, in.scale);
        overlayTraces[k] = keepTrace();
    }

    // Below the lowest row any layer of this frame or the last one reaches, and above the
    // highest, the picture is the same from frame to frame (the fills' columns, the cached
    // layers): it is kept.
    // The same per column, and from that per tile of columns, for a frame that redraws only
    // around its layers.
    columnFrom_.assign(width, size.height());
    columnTo_.assign(width, 0);
    const auto reachColumn = [&](std::size_t c, int fromRow, int toRow) {
        columnFrom_[c] = std::min(columnFrom_[c], fromRow);
        columnTo_[c] = std::max(columnTo_[c], toRow);
    };
    for (std::size_t c = 0; c < width; ++c) {
        for (const int top : {lineTops_[c], barTops_[c]}) {
            if (top != noRow)
                reachColumn(c, top, top + 1);
        }
    }
    for (std::size_t k = 0; k < traceCount; ++k) {
        const Column* columns = traces_[k].data();
        for (std::size_t c = 0; c < width; ++c) {
            if (!columns[c].empty())
                reachColumn(c, floorOf(columns[c].top) - 2, static_cast<int>(columns[c].bottom) + 3);
        }
    }
    // A band's line, and with `toBottom` the bar under it down to the bottom (bars drawn
    // with their fractional edges).
    const auto linesReach = [&](const std::vector<sonacore::OctaveBand>& bands, const std::vector<double>& levels,
                                double offsetDB, double penWidth, bool toBottom = false) {
        const std::vector<BandEdges>& edges = bandEdges(bands);
        for (std::size_t i = 0; i < bands.size(); ++i) {
            const double y = spectrum::yForLevel(levels[i] - offsetDB, in.scale, size.height());
            const int bottom = static_cast<int>(std::ceil(y + penWidth / 2.0)) + 1;
            const int top = static_cast<int>(std::floor(y - penWidth / 2.0)) - 1;
            const double left = std::max(std::floor(std::min(edges[i].x0, edges[i].x1)), 0.0);
            const double right = std::min(std::ceil(std::max(edges[i].x0, edges[i].x1)), double(width) - 1.0);
            for (auto c = static_cast<std::size_t>(left); static_cast<double>(c) <= right; ++c)
                reachColumn(c, top, toBottom ? size.height() : bottom);
        }
    };
    if (barsShown) {
        linesReach(in.bands, in.bandLevelsDB, in.levelOffsetDB, 1.5, !snapped);
        if (in.showPeakHold && !in.bandPeakHoldDB.empty())
            linesReach(in.bands, in.bandPeakHoldDB, in.levelOffsetDB, 2.0);
    }
    for (const SpectrumOverlay& o : in.overlays) {
        if (!line)
            linesReach(o.bands, o.bandLevelsDB, o.levelOffsetDB, 2.0);
    }
    // A pen reaches two columns beyond its own.
    tileReach_.resize((width + tileColumns - 1) / tileColumns);
    for (std::size_t t = 0; t < tileReach_.size(); ++t) {
        const std::size_t from = t * tileColumns < 2 ? 0 : t * tileColumns - 2;
        const std::size_t to = std::min(width, (t + 1) * tileColumns + 2);
        TileRows rows{size.height(), 0};
        for (std::size_t c = from; c < to; ++c) {
            rows.from = std::min(rows.from, columnFrom_[c]);
            rows.to = std::max(rows.to, columnTo_[c]);
        }
        tileReach_[t] = rows;
    }
    // The rows between the highest and the lowest that this frame's layers and the kept
    // picture's reach.
    const auto rowsReached = [&](const std::vector<TileRows>& tiles) {
        TileRows rows{size.height(), 0};
        for (const TileRows& tile : tiles) {
            rows.from = std::min(rows.from, tile.from);
            rows.to = std::max(rows.to, tile.to);
        }
        rows.from = std::max(rows.from, 0);
        return rows;
    };
    const TileRows reached = rowsReached(tileReach_);
    // A picture of another width is drawn whole (its fills' pattern differs).
    const TileRows kept
        = keptTileReach_.size() == tileReach_.size() ? rowsReached(keptTileReach_) : TileRows{0, size.height()};
    std::vector<std::uint8_t>& pattern = fillPattern_;
    pattern.resize(width);
    for (std::size_t c = 0; c < width; ++c)
        pattern[c] = static_cast<std::uint8_t>((lineTops_[c] != noRow ? 1 : 0) + (barTops_[c] != noRow ? 2 : 0));
    if (lineShown || barsShown)
        updateFills(in.traceColor, lineShown && snapped);
    const bool same = builds == backBuilds_ + frontBuilds_ && !fillsRebuilt_ && keptHeight_ == size.height()
        && pattern == keptPattern_ && in.hoverX == keptHoverX_ && !(barsShown && !snapped);
    int redrawTo = same ? std::min(size.height(), std::max(reached.to, kept.to)) : size.height();
    // A pointer that stays put: its line below the rows redrawn is the one drawn there
    // already; its readout changes with the levels.
    if (same && in.hoverX) {
        const double labelBottom = std::ceil(spectrumHoverLabelRect(size, in).bottom()) + 1.0;
        redrawTo = std::min(size.height(), std::max(redrawTo, static_cast<int>(std::max(labelBottom, 0.0))));
    }
    // The readout of a pointer lies at the top.
    const int redrawFrom = same && !in.hoverX ? std::min({reached.from, kept.from, redrawTo}) : 0;
    // Without a pointer, a frame like the last one redraws each tile only where this frame's
    // layers or the kept picture's reach.
    // Where the tiles would redraw most of the rows between the highest and the lowest they
    // reach, those whole rows are redrawn instead (a row in one pass costs less).
    bool tiled = same && !in.hoverX && keptTileReach_.size() == tileReach_.size();
    if (tiled) {
        redrawnTiles_.resize(tileReach_.size());
        redrawnFrom_ = size.height();
        redrawnRows_ = 0;
        std::size_t tilesRows = 0;
        for (std::size_t t = 0; t < tileReach_.size(); ++t) {
            TileRows& rows = redrawnTiles_[t];
            rows.from = std::max(0, std::min(tileReach_[t].from, keptTileReach_[t].from));
            rows.to = std::min(size.height(), std::max(tileReach_[t].to, keptTileReach_[t].to));
            if (rows.from < rows.to) {
                redrawnFrom_ = std::min(redrawnFrom_, rows.from);
                redrawnRows_ = std::max(redrawnRows_, rows.to);
                tilesRows += static_cast<std::size_t>(rows.to - rows.from);
            }
        }
        redrawnFrom_ = std::min(redrawnFrom_, redrawnRows_);
        if (10 * tilesRows > 6 * tileReach_.size() * static_cast<std::size_t>(redrawnRows_ - redrawnFrom_)) {
            tiled = false;
            redrawnFrom_ = redrawFrom;
            redrawnRows_ = redrawTo;
        }
    } else {
        redrawnFrom_ = redrawFrom;
        redrawnRows_ = redrawTo;
    }
    std::swap(keptTileReach_, tileReach_);
    keptPattern_ = pattern;
    keptHoverX_ = in.hoverX;
    keptHeight_ = size.height();

    composeFills(redrawnFrom_, redrawnRows_, tiled);
    if (lineTrace) {
        strokeColumns(traces_[*lineTrace], in.traceColor, 1.2, snapped);
        if (peakTrace)
            strokeColumns(traces_[*peakTrace], in.peakColor, 1.0, snapped);
    }
    if (barsShown) {
        if (!snapped)
            blendBars(in.bands, in.bandLevelsDB, in.levelOffsetDB, in.scale);
        bandLines(in.bands, in.bandLevelsDB, in.levelOffsetDB, in.scale, in.traceColor, 1.5);
        if (in.showPeakHold && !in.bandPeakHoldDB.empty())
            bandLines(in.bands, in.bandPeakHoldDB, in.levelOffsetDB, in.scale, in.peakColor, 2.0);
    }
    for (std::size_t k = 0; k < in.overlays.size(); ++k) {
        const SpectrumOverlay& o = in.overlays[k];
        if (overlayTraces[k])
            strokeColumns(traces_[*overlayTraces[k]], o.color, 1.4, false);
        else if (!line)
            bandLines(o.bands, o.bandLevelsDB, o.levelOffsetDB, in.scale, o.color, 2.0);
    }
    compositeFront(redrawnFrom_, redrawnRows_, tiled);
    collectRedrawnRects(tiled);
    if (in.hoverX) {
        QPainter painter(&image_);
        painter.setClipRect(QRect(0, 0, size.width(), redrawTo));
        paintSpectrumHover(painter, size, in);
    }
    return image_;
}

} // namespace tonvista
