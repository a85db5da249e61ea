/*
 * Renders a spectrum view into a 32-bit image, mostly by blending pixels directly. render() copies
 * a cached back layer, folds each curve into one vertical span per pixel column, blends fills,
 * strokes and bars from those spans, then lays the cached front layer and the hover marks on top.
 * The per-column buffers are scratch space shared by these steps, so a trace has to be filled and
 * stroked before the next one is folded. The layers, the bin positions and the fill gradients are
 * kept between frames and rebuilt when their keys change.
 */
#include "widgets/SpectrumCanvas.h"

#include "widgets/SpectrumGeometry.h"
#include "widgets/Theme.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tonvista {

namespace {

// The top row of a column with nothing to fill. It is greater than any image row, so the test
// against the current row in blendRowsBelow() fails for it.
constexpr int noRow = INT_MAX;
// How close a smoothed trace keeps to its true curve where a curve spans several columns.
constexpr double curveTolerance = 0.1;

// Each 8-bit channel of `x` times a / 255, rounded.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a)
{
    // Two channels are worked at once, each in a 16-bit lane, so a product of up to 255 × 255 =
    // 65025 can't spill into its neighbour. Adding the product's own high byte and 0x80 before the
    // shift stands in for a division by 255: 65025 + 254 + 128 = 65407, and 65407 >> 8 is 255.
    std::uint32_t t = (x & 0xff00ffu) * a;
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
    // This pair of channels belongs in the high byte of each lane, so the result is masked in
    // place instead of shifted down.
    x &= 0xff00ff00u;
    return x | t;
}

// A premultiplied colour over a pixel.
inline void blendOver(std::uint32_t& dst, std::uint32_t src)
{
    // A premultiplied channel is no greater than its alpha, so the sum stays within 255 and
    // doesn't carry into the next channel. An opaque pixel stays opaque: a source alpha of 102
    // leaves 153 of the old 255, and 102 + 153 = 255.
    dst = src + byteMul(dst, 255u - (src >> 24));
}

inline std::uint32_t premultiplied(const QColor& color)
{
    return qPremultiply(color.rgba());
}

inline std::uint32_t coverageAlpha(double coverage)
{
    // Half coverage gives 127.5, which rounds to 128. The clamp also absorbs coverages slightly
    // outside 0 to 1.
    return static_cast<std::uint32_t>(std::lround(std::clamp(coverage, 0.0, 1.0) * 255.0));
}

// For each row of [y0, y1): the row's colour over every pixel of columns [x0, x1) whose
// top row is at or above it.
void blendRowsBelow(std::uint32_t* bits, qsizetype stride, int x0, int x1, int y0, int y1, const int* tops,
    const std::uint32_t* rowColours)
{
    // Working row by row keeps one source colour for the whole span, which is what lets four
    // pixels be blended at a time. Both tops and rowColours are indexed from the image's origin,
    // not from x0 or y0.
    for (int y = y0; y < y1; ++y) {
        const std::uint32_t src = rowColours[y];
        if ((src >> 24) == 0)
            continue;
        std::uint32_t* row = bits + y * stride;
        int x = x0;
#if defined(__SSE2__)
        const __m128i vsrc = _mm_set1_epi32(static_cast<int>(src));
        const __m128i vinv = _mm_set1_epi16(static_cast<short>(255 - (src >> 24)));
        const __m128i vy = _mm_set1_epi32(y);
        const __m128i zero = _mm_setzero_si128();
        const __m128i half = _mm_set1_epi16(0x80);
        for (; x + 4 <= x1; x += 4) {
            // A lane is all ones where the column's top lies below this row. Those pixels get
            // their old value back in the store further down, and a group made up of them is
            // skipped.
            const __m128i below = _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tops + x)), vy);
            if (_mm_movemask_epi8(below) == 0xffff)
                continue;
            __m128i* at = reinterpret_cast<__m128i*>(row + x);
            const __m128i d = _mm_loadu_si128(at);
            // Bytes are widened to 16 bits so that the products fit. The rounding is the same as
            // in byteMul(), so this path and the one-pixel loop give equal results, with no
            // visible seam where one takes over.
            __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), vinv);
            __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), vinv);
            lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), half), 8);
            hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), half), 8);
            const __m128i blended = _mm_adds_epu8(vsrc, _mm_packus_epi16(lo, hi));
            _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(below, d), _mm_andnot_si128(below, blended)));
        }
#endif
        // Takes the columns left over after the groups of four, or the whole span when SSE2 isn't
        // available.
        for (; x < x1; ++x) {
            if (tops[x] <= y)
                blendOver(row[x], src);
        }
    }
}

// Folds the straight piece from a to b (a.x ≤ b.x) into the columns it crosses: each
// column's span takes the piece's heights at the column's edges, and the column whose
// centre the piece crosses takes its fill top there.
void foldPiece(SpectrumCanvas::Column* columns, int width, QPointF a, QPointF b)
{
    const double dx = b.x() - a.x();
    // A piece with no width has no slope, so dx is tested before the division.
    const auto yAt = [&](double x) { return dx > 0.0 ? a.y() + (b.y() - a.y()) * (x - a.x()) / dx : a.y(); };
    // The column range is cut to the image; a piece wholly to one side of it gives an empty range
    // and leaves the columns untouched.
    const int first = std::max(0, static_cast<int>(std::floor(a.x())));
    const int last = std::min(width - 1, static_cast<int>(std::floor(b.x())));
    for (int c = first; c <= last; ++c) {
        SpectrumCanvas::Column& column = columns[c];
        // A vertical piece lies in a single column, so its two ends are taken as they are; yAt()
        // would give the first one twice and lose the height between them.
        const double yl = dx > 0.0 ? yAt(std::max(a.x(), double(c))) : a.y();
        const double yr = dx > 0.0 ? yAt(std::min(b.x(), double(c + 1))) : b.y();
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
            // The first row whose centre is at or below the curve: a height of 10.3 gives row 10,
            // with its centre at 10.5, and 10.6 gives row 11. The first piece to reach the
            // column's centre decides, so a piece that begins exactly there doesn't change it.
            column.fillTop = static_cast<int>(std::ceil(yAt(centre) - 0.5));
            column.hasFill = true;
        }
    }
}

// Widens a column's span to take in one more height and leaves its fill top alone. foldQuadratic()
// calls it after foldPiece() has put the curve's ends in, so the span already holds real heights.
void foldHeight(SpectrumCanvas::Column* columns, int width, double x, double y)
{
    const int c = static_cast<int>(std::floor(x));
    if (c < 0 || c >= width)
        return;
    columns[c].top = std::min(columns[c].top, static_cast<float>(y));
    columns[c].bottom = std::max(columns[c].bottom, static_cast<float>(y));
}

// The quadratic curve from `from` through `control` to `to` (x never falls along it).
void foldQuadratic(SpectrumCanvas::Column* columns, int width, QPointF from, QPointF control, QPointF to)
{
    if (std::floor(from.x()) == std::floor(to.x())) {
        // Within one column: its ends and its turning point give its span.
        foldPiece(columns, width, from, to);
        const double denominator = from.y() - 2.0 * control.y() + to.y();
        // A zero denominator means the height changes evenly along the curve, so the two ends
        // already bound it.
        if (denominator != 0.0) {
            // The point where the height stops rising or falling. With heights 10, 4, 10 for
            // start, control and end, t is 6 / 12 = 0.5 and the curve reaches 7 there, which
            // neither end shows. Outside 0 to 1 the turn isn't on this curve.
            const double t = (from.y() - control.y()) / denominator;
            if (t > 0.0 && t < 1.0) {
                const double u = 1.0 - t;
                foldHeight(columns, width, from.x(), u * u * from.y() + 2.0 * u * t * control.y() + t * t * to.y());
            }
        }
        return;
    }
    const QPointF bend = from - 2.0 * control + to;
    // The largest distance between the curve and a single straight line from end to end. Cutting
    // the curve into n pieces divides it by n², hence the square root below: a bend of length 8
    // gives an error of 2, and √(2 / 0.1) ≈ 4.5 makes 5 pieces.
    const double error = std::sqrt(bend.x() * bend.x() + bend.y() * bend.y()) / 4.0;
    const int byError = std::clamp(static_cast<int>(std::ceil(std::sqrt(error / curveTolerance))), 1, 16);
    const int byWidth = static_cast<int>(std::ceil(to.x() - from.x()));
    // At least about one piece per pixel of width, so that the spans follow the curve from column
    // to column. The upper limit bounds the work for a very wide curve.
    const int pieces = std::clamp(std::max(byError, byWidth), 1, 256);
    QPointF previous = from;
    for (int k = 1; k <= pieces; ++k) {
        const double t = static_cast<double>(k) / pieces;
        const double u = 1.0 - t;
        const QPointF next = u * u * from + 2.0 * u * t * control + t * t * to;
        foldPiece(columns, width, previous, next);
        previous = next;
    }
}

} // namespace

// Gives the x position of each bin, worked out once per combination of sample rate, transform
// size, image width and bin count. The reference points into the cache, so it holds just until a
// later call adds an entry. fftSize is a divisor here; traceColumns() turns away zero and negative
// values first.
const std::vector<double>& SpectrumCanvas::binXs(double sampleRate, int fftSize, std::size_t bins)
{
    const int width = image_.width();
    for (BinXs& cached : binXs_) {
        if (cached.sampleRate == sampleRate && cached.fftSize == fftSize && cached.width == width
            && cached.bins == bins)
            return cached.xs;
    }
    // The entry added longest ago is dropped, however recently it was used.
    if (binXs_.size() >= 8)
        binXs_.erase(binXs_.begin());
    // Bins below the lowest drawn frequency keep NaN instead of being left out, so index i still
    // stands for the same bin in xs and in the levels. traceColumns() skips the NaNs.
    BinXs made{sampleRate, fftSize, width, bins, std::vector<double>(bins, std::nan(""))};
    for (std::size_t i = 0; i < bins; ++i) {
        const double f = sampleRate * static_cast<double>(i) / fftSize;
        if (f > spectrum::maxHz) {
            made.xs.resize(i); // the walk stops at the first bin past 20 kHz
            break;
        }
        if (f >= spectrum::minHz)
            made.xs[i] = spectrum::xForFrequency(f, width);
    }
    binXs_.push_back(std::move(made));
    return binXs_.back().xs;
}

// Gives the fill colour of each row for a trace colour, premultiplied and ready for blendOver().
// QPainter draws the gradient once into an image one pixel wide, and its rows are copied out. As
// with binXs(), the reference holds until a later call adds an entry.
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
        // The block ends the painter before the pixels are read.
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
    // An input that comes to affect the back layer has to join this key, or the cached picture
    // stays as it was after that input changes.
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
    // Holds what decides whether the front layer is drawn again. The default font's key is part of
    // it, so a change of application font redraws the layer.
    FrontKey key{{size, in.scale, in.spectrogramFloorDB, in.spectrogramCeilingDB}, in.targetCurve, 0.0, std::nullopt,
        QFont().key()};
    // View mode, band count, sample rate and transform size count through the curve level they
    // lead to, and just when there is a target curve. Without one the level stays 0.0, so changing
    // them keeps the cached layer.
    if (in.targetCurve) {
        key.curveLevelDB = in.targetCurveReferenceDB
            + spectrum::targetCurveDrawOffsetDB(in.viewMode, in.bands.size(), in.sampleRate, in.fftSize);
    }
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
            // A run ends one past its last inked pixel and carries on over gaps of up to eight
            // clear ones. Ink at 3 and 12 makes one run from 3 to 13; ink at 3 and 13 makes two.
            // Joining keeps the list short, and compositeFront() skips the clear pixels inside a
            // run.
            const int start = x;
            int end = x;
            while (x < size.width() && x - end <= joinGap) {
                if (row[x] != 0)
                    end = x + 1;
                ++x;
            }
            frontRuns_.push_back({y, start, end});
            // The search has gone past the run's end into the gap, so it goes back there for the
            // next run.
            x = end;
        }
    }
    frontKey_ = key;
    ++frontBuilds_;
}

// Blends the front layer over the finished traces, visiting just the recorded runs. Their
// coordinates fit image_ because render() builds both at the same size before calling this.
void SpectrumCanvas::compositeFront()
{
    auto* bits = reinterpret_cast<std::uint32_t*>(image_.bits());
    const qsizetype stride = image_.bytesPerLine() / 4;
    for (const Run& run : frontRuns_) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(front_.constScanLine(run.y));
        std::uint32_t* dst = bits + run.y * stride;
        for (int x = run.x0; x < run.x1; ++x) {
            if (src[x] != 0)
                blendOver(dst[x], src[x]);
        }
    }
}

// Turns levels into column spans, left in columns_ for fillUnderColumns() and strokeColumns(); the
// positioned points stay in points_, where render() checks whether there was anything to draw.
// Both are cleared first, so empty levels or a bad transform size leave no trace of the previous
// curve.
void SpectrumCanvas::traceColumns(
    std::span<const double> levels, double sampleRate, int fftSize, double offsetDB, RTAScale scale)
{
    const int width = image_.width();
    const double height = image_.height();
    std::fill(columns_.begin(), columns_.end(), Column{});
    points_.clear();
    if (levels.empty() || fftSize <= 0)
        return;
    const std::vector<double>& xs = binXs(sampleRate, fftSize, levels.size());
    // The positions may be fewer than the levels, as they stop at the upper frequency limit, so
    // their count bounds the loop.
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (!std::isnan(xs[i]))
            points_.emplace_back(xs[i], spectrum::yForLevel(levels[i] - offsetDB, scale, height));
    }
    const std::vector<QPointF>& p = points_;
    if (p.empty())
        return;
    Column* columns = columns_.data();
    // A lone point is folded as a piece of no length, which still gives its column a span to
    // stroke.
    if (p.size() == 1) {
        foldPiece(columns, width, p[0], p[0]);
        return;
    }
    // The smoothed trace: a quadratic curve through the midpoint of each pair of
    // neighbours with the earlier point as its control point, a straight line to the end.
    QPointF from = p.front();
    // With points p0, p1 and p2 this runs once, curving from p0 by way of p1 to the midpoint of p1
    // and p2; the line after the loop goes on to p2. Two points skip the loop and are joined by
    // that line alone.
    for (std::size_t i = 1; i + 1 < p.size(); ++i) {
        const QPointF to = (p[i] + p[i + 1]) / 2.0;
        foldQuadratic(columns, width, from, p[i], to);
        from = to;
    }
    foldPiece(columns, width, from, p.back());
}

void SpectrumCanvas::strokeColumns(const QColor& color, double penWidth)
{
    const std::uint32_t src = premultiplied(color);
    auto* bits = reinterpret_cast<std::uint32_t*>(image_.bits());
    const qsizetype stride = image_.bytesPerLine() / 4;
    const double height = image_.height();
    const double half = penWidth / 2.0;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        const Column& column = columns_[c];
        if (column.empty())
            continue;
        // A pen crossing the column at a slant inks a taller run than it is wide; a steep or
        // zigzagging column is covered from its highest to its lowest point plus half the pen.
        const double rise = column.bottom - column.top;
        // With a 1.2 pen a flat column reaches 0.6 up and down and a rise of 1 about 0.35. A rise
        // of 10 would give 1.03 and is held at half the pen, 0.6. The inner maximum keeps a pen
        // thinner than one pixel from shrinking the span.
        const double reach = std::min(half, std::max(0.0, (penWidth * std::sqrt(1.0 + rise * rise) - rise) / 2.0));
        const double top = std::max(0.0, column.top - reach);
        const double bottom = std::min(height, column.bottom + reach);
        // The end rows are covered in part: a span from 10.25 to 11.5 gives row 10 a coverage of
        // 0.75 and row 11 one of 0.5. A span wholly above or below the image gives no rows.
        for (int y = static_cast<int>(std::floor(top)); y < static_cast<int>(std::ceil(bottom)); ++y) {
            const double coverage = std::min(y + 1.0, bottom) - std::max(double(y), top);
            const std::uint32_t alpha = coverageAlpha(coverage);
            if (alpha == 0)
                continue;
            blendOver(bits[y * stride + static_cast<qsizetype>(c)], alpha == 255 ? src : byteMul(src, alpha));
        }
    }
}

// Needs the spans of the trace being drawn, so it comes between traceColumns() for that trace and
// the next one. It turns each fill top into a row in tops_ and blends the gradient from there to
// the bottom edge.
void SpectrumCanvas::fillUnderColumns(const std::vector<std::uint32_t>& gradient)
{
    const int width = image_.width();
    int first = width;
    int last = -1;
    int topmost = noRow;
    for (int c = 0; c < width; ++c) {
        const Column& column = columns_[static_cast<std::size_t>(c)];
        // A curve above the image would give a negative row, which must not be used as an index,
        // so it starts at row 0.
        tops_[static_cast<std::size_t>(c)] = column.hasFill ? std::max(0, column.fillTop) : noRow;
        if (column.hasFill) {
            first = std::min(first, c);
            last = c;
            topmost = std::min(topmost, tops_[static_cast<std::size_t>(c)]);
        }
    }
    if (last < first)
        return;
    blendRowsBelow(reinterpret_cast<std::uint32_t*>(image_.bits()), image_.bytesPerLine() / 4, first, last + 1,
        topmost, image_.height(), tops_.data(), gradient.data());
}

void SpectrumCanvas::fillBars(const std::vector<sonacore::OctaveBand>& bands, const std::vector<double>& levels,
    double offsetDB, RTAScale scale, const std::vector<std::uint32_t>& gradient)
{
    const int width = image_.width();
    const int height = image_.height();
    const QSizeF size(width, height);
    std::fill(tops_.begin(), tops_.end(), noRow);
    std::fill(weights_.begin(), weights_.end(), 0);
    int first = width;
    int last = -1;
    int topmost = noRow;
    // Levels are read by band index, so there must be one for each band; render() checks this with
    // matches().
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const QRectF bar = spectrum::bandBarRect(bands[i], levels[i] - offsetDB, scale, size);
        const int top = std::max(0, static_cast<int>(std::ceil(bar.top() - 0.5)));
        const int from = std::max(0, static_cast<int>(std::floor(bar.left())));
        const int to = std::min(width, static_cast<int>(std::ceil(bar.right())));
        for (int c = from; c < to; ++c) {
            const double overlap = std::min(bar.right(), c + 1.0) - std::max(bar.left(), double(c));
            // A bar from 10.25 to 14 gives column 10 a weight of 191 and columns 11 to 13 the full
            // 255.
            const std::uint32_t weight = coverageAlpha(overlap);
            if (weight == 0)
                continue;
            auto& columnTop = tops_[static_cast<std::size_t>(c)];
            auto& columnWeight = weights_[static_cast<std::size_t>(c)];
            // Bars that share a column take the higher top and add their weights. Two that meet at
            // 20.5 give 128 + 128, held at 255, so the column is drawn solid and no seam shows
            // between them.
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
        // blendRowsBelow() knows no weight per column, so a partly covered column is put aside
        // with its top and hidden from that pass.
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
            blendOver(bits[y * stride + c], byteMul(gradient[static_cast<std::size_t>(y)], weight));
    }
}

// Blends a rectangle with fractional edges, cut to the image first; one that lies outside it is
// dropped. A pixel's coverage is its row share times its column share, so a corner covering half
// of each gets 0.25, an alpha of 64.
void SpectrumCanvas::blendRect(double left, double top, double right, double bottom, const QColor& color)
{
    left = std::max(left, 0.0);
    top = std::max(top, 0.0);
    right = std::min(right, double(image_.width()));
    bottom = std::min(bottom, double(image_.height()));
    if (right <= left || bottom <= top)
        return;
    const std::uint32_t src = premultiplied(color);
    auto* bits = reinterpret_cast<std::uint32_t*>(image_.bits());
    const qsizetype stride = image_.bytesPerLine() / 4;
    const int x0 = static_cast<int>(std::floor(left));
    const int x1 = static_cast<int>(std::ceil(right));
    for (int y = static_cast<int>(std::floor(top)); y < static_cast<int>(std::ceil(bottom)); ++y) {
        const double rowCoverage = std::min(y + 1.0, bottom) - std::max(double(y), top);
        std::uint32_t* row = bits + y * stride;
        for (int x = x0; x < x1; ++x) {
            const double coverage = rowCoverage * (std::min(x + 1.0, right) - std::max(double(x), left));
            const std::uint32_t alpha = coverageAlpha(coverage);
            if (alpha != 0)
                blendOver(row[x], alpha == 255 ? src : byteMul(src, alpha));
        }
    }
}

void SpectrumCanvas::bandLines(const std::vector<sonacore::OctaveBand>& bands, const std::vector<double>& levels,
    double offsetDB, RTAScale scale, const QColor& color, double width)
{
    const QSizeF size(image_.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const auto [from, to] = spectrum::bandTopLine(bands[i], levels[i] - offsetDB, scale, size);
        // The line is centred on the bar's top, half its width above and half below. The ends are
        // put in order because blendRect() draws nothing when right isn't greater than left.
        blendRect(std::min(from.x(), to.x()), from.y() - width / 2.0, std::max(from.x(), to.x()),
            from.y() + width / 2.0, color);
    }
}

namespace {

// Guards the loops that index levels by band; an empty set counts as nothing to draw.
bool matches(const std::vector<sonacore::OctaveBand>& bands, const std::vector<double>& levels)
{
    return !levels.empty() && levels.size() == bands.size();
}

} // namespace

const QImage& SpectrumCanvas::render(QSize size, const SpectrumViewInputs& in)
{
    if (size.isEmpty()) {
        image_ = QImage();
        return image_;
    }
    if (image_.size() != size) {
        image_ = QImage(size, QImage::Format_RGB32);
        image_.setDevicePixelRatio(1.0);
    }
    updateBack(in, size);
    updateFront(in, size);
    // Both images have the same size and format, so their rows line up and one copy replaces the
    // whole previous frame. If a caller still holds a copy of the last image, bits() detaches
    // first and that copy keeps its picture.
    std::memcpy(image_.bits(), back_.constBits(), static_cast<std::size_t>(image_.sizeInBytes()));
    const auto width = static_cast<std::size_t>(size.width());
    columns_.resize(width);
    tops_.resize(width);
    weights_.resize(width);

    // A mode that is neither banded nor line turns both flags on, and the bars are then drawn over
    // the trace.
    const bool line = in.viewMode != SpectrumViewMode::banded;
    const bool banded = in.viewMode != SpectrumViewMode::line;
    if (line) {
        traceColumns(in.lineSpectrumDB, in.sampleRate, in.fftSize, in.levelOffsetDB, in.scale);
        if (!points_.empty()) {
            fillUnderColumns(gradientColumn(in.traceColor));
            strokeColumns(in.traceColor, 1.2);
            if (in.showPeakHold && in.linePeakHoldDB.size() == in.lineSpectrumDB.size()) {
                // This overwrites the live trace's columns, so it has to follow that trace's fill
                // and stroke.
                traceColumns(in.linePeakHoldDB, in.sampleRate, in.fftSize, in.levelOffsetDB, in.scale);
                strokeColumns(in.peakColor, 1.0);
            }
        }
    }
    if (banded && matches(in.bands, in.bandLevelsDB)) {
        fillBars(in.bands, in.bandLevelsDB, in.levelOffsetDB, in.scale, gradientColumn(in.traceColor));
        bandLines(in.bands, in.bandLevelsDB, in.levelOffsetDB, in.scale, in.traceColor, 1.5);
        if (in.showPeakHold && matches(in.bands, in.bandPeakHoldDB))
            bandLines(in.bands, in.bandPeakHoldDB, in.levelOffsetDB, in.scale, in.peakColor, 2.0);
    }
    for (const SpectrumOverlay& o : in.overlays) {
        if (line) {
            // An overlay brings its own sample rate and level offset but shares the main transform
            // size and scale. Without levels its columns come out empty and the stroke draws
            // nothing.
            traceColumns(o.lineSpectrumDB, o.sampleRate, in.fftSize, o.levelOffsetDB, in.scale);
            strokeColumns(o.color, 1.4);
        } else if (matches(o.bands, o.bandLevelsDB)) {
            bandLines(o.bands, o.bandLevelsDB, o.levelOffsetDB, in.scale, o.color, 2.0);
        }
    }
    compositeFront();
    // The hover marks go straight onto the finished frame and not into a cached layer, so moving
    // the pointer rebuilds neither layer.
    if (in.hoverX) {
        QPainter painter(&image_);
        paintSpectrumHover(painter, size, in);
    }
    return image_;
}

} // namespace tonvista
