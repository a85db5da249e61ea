// Where the spectrum canvas's traces and bars fall: the axis's x of each trace point and
// band edge (kept per width, rate and table), each trace folded into one run of rows per
// pixel column, and the top row of each bar's columns.

#include "kit/SpectrumCanvas.h"

#include "kit/SpectrumCanvasPixels.h"
#include "kit/SpectrumGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

namespace tonvista {

using spectrumcanvas::barRect;
using spectrumcanvas::ceilOf;

namespace {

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

// The run of pieces from piece k on that lie within one column, folded into it: the column
// spans their ends and their turning points. Returns the piece after the run, with `fromY`
// the y it starts at.
__attribute__((always_inline)) inline std::size_t SpectrumCanvas::foldColumnRun(const Piece* pieces, std::size_t k,
    std::size_t pieceCount, const double* y, double& fromY, Column* columns, int width)
{
    const int c = pieces[k].column;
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
    if (c >= width)
        return end;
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
    return end;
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
        // The run of pieces that lie within this one column.
        k = foldColumnRun(pieces, k, pieceCount, y, fromY, columns, width);
    }
    foldPiece(columns, width, QPointF(pieceCount == 0 ? x[0] : pieces[pieceCount - 1].toX, fromY),
        QPointF(x[count - 1], y[count - 1]));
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

} // namespace tonvista
