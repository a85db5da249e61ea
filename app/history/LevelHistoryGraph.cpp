#include "history/LevelHistoryGraph.h"

#include "panels/ChannelColorDot.h"
#include "widgets/SpectrumGeometry.h"
#include "widgets/Theme.h"
#include "widgets/UiFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QHash>
#include <QStaticText>
#include <QTimeZone>

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cmath>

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

// Laid-out label texts, by font and text: shaping a label costs several times drawing
// it, and the axes' labels repeat from one paint to the next. Only the texts' layout is
// kept, never anything of the graph; a font's texts are dropped when they grow many.
struct LaidOutText {
    QStaticText text;
    double width; // the text's advance
};

const LaidOutText& laidOutText(const QFont& font, const QFontMetricsF& metrics, const QString& text)
{
    struct FontTexts {
        QFont font;
        QHash<QString, LaidOutText> texts;
    };
    static std::vector<FontTexts> cache;
    constexpr qsizetype maxTexts = 512;
    auto fontTexts = std::find_if(cache.begin(), cache.end(), [&](const FontTexts& f) { return f.font == font; });
    if (fontTexts == cache.end()) {
        if (cache.size() >= 8)
            cache.clear();
        fontTexts = cache.insert(cache.end(), FontTexts{font, {}});
    }
    auto found = fontTexts->texts.constFind(text);
    if (found != fontTexts->texts.constEnd())
        return *found;
    if (fontTexts->texts.size() >= maxTexts)
        fontTexts->texts.clear();
    QStaticText laidOut(text);
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.prepare(QTransform(), font);
    return *fontTexts->texts.insert(text, LaidOutText{laidOut, metrics.horizontalAdvance(text)});
}

// Text whose anchor point sits at `anchor`: `h` is the anchor's horizontal place in the
// text (0 leading, 0.5 centre, 1 trailing), `v` its vertical place (0 top, 0.5 centre).
// `metrics` are the painter's font's. Drawn from its top-left corner, which places it as
// a single line left-aligned and centred in a box of its own size would.
void drawAnchoredText(QPainter& p, const QFontMetricsF& metrics, const QString& text, const QPointF& anchor, double h,
    double v)
{
    const LaidOutText& laidOut = laidOutText(p.font(), metrics, text);
    const QPointF topLeft(anchor.x() - h * laidOut.width, anchor.y() - v * metrics.height());
    p.drawStaticText(topLeft, laidOut.text);
}

void drawGrid(QPainter& p, const QRectF& plot, const LevelHistoryTimeRange& time, const LevelRange& levels,
    const QString& unitLabel, bool onPixels)
{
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
        } else {
            p.fillRect(QRectF(std::floor(from.x()), from.y(), 1.0, to.y() - from.y()), Theme::gridLine());
        }
    };

    const double step = levelHistoryLevelStep(levels);
    for (double v = levels.low; v <= levels.high + 0.001; v += step) {
        const double y = levelHistoryY(v, levels, plot);
        gridLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(Theme::axisText());
        drawAnchoredText(p, metrics, QString::number(static_cast<long long>(v)), QPointF(plot.left() - 4.0, y), 1.0, 0.5);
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
}

// Premultiplied `color` at `opacity` drawn over premultiplied `under` (source over).
QRgb over(QRgb under, const QColor& color, double opacity)
{
    const double a = color.alphaF() * opacity;
    const auto mix = [a](int u, double c) { return static_cast<int>(std::lround(c * 255.0 * a + u * (1.0 - a))); };
    return qRgba(mix(qRed(under), color.redF()), mix(qGreen(under), color.greenF()), mix(qBlue(under), color.blueF()),
        mix(qAlpha(under), 1.0));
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
        const QPointF point(plot.left() + w * (static_cast<double>(i) + 0.5), levelHistoryY(columns[i]->max, levels, plot));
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
    forEachStrand(segments, line.width, [&](const std::vector<QLineF>& strand) {
        p.drawLines(strand.data(), static_cast<int>(strand.size()));
    });
}

// A premultiplied colour, components 0…255.
struct Premultiplied {
    int red;
    int green;
    int blue;
    int alpha;
};

Premultiplied premultiplied(const QColor& color)
{
    const double a = color.alphaF();
    const auto c = [a](double v) { return static_cast<int>(std::lround(v * a * 255.0)); };
    return {c(color.redF()), c(color.greenF()), c(color.blueF()), static_cast<int>(std::lround(a * 255.0))};
}

// `color` at coverage k / 256 drawn over the premultiplied pixel (source over), two
// channels at a time.
inline void blendPixel(QRgb& pixel, const Premultiplied& color, unsigned k)
{
    const unsigned keep = 256 - ((static_cast<unsigned>(color.alpha) * k + 255) >> 8);
    const unsigned over = (((static_cast<unsigned>(color.alpha) << 24) | (static_cast<unsigned>(color.red) << 16)
        | (static_cast<unsigned>(color.green) << 8) | static_cast<unsigned>(color.blue)));
    const auto scaled = [](unsigned v, unsigned by) {
        const unsigned rb = (((v & 0x00ff00ffu) * by) >> 8) & 0x00ff00ffu;
        const unsigned ag = (((v >> 8) & 0x00ff00ffu) * by) & 0xff00ff00u;
        return rb | ag;
    };
    pixel = scaled(over, k) + scaled(pixel, keep);
}

// Anti-aliased lines drawn straight into an image, without the raster engine's cost per
// pixel. Along its major axis a segment lights every pixel row (or column) whose centre it
// passes, the end's only when it ends a line, so that the segments of a line meet without
// lighting a pixel twice. Across, it lights the pixels under a box as wide as the line
// centred on it, each by the share of the box it holds: for 1 pt the two pixels nearest
// its centre, as the raster engine's hairline; for 1.5 pt about as two such hairlines
// half a point apart.
class LineRaster {
public:
    LineRaster(QImage& image, const QColor& color, double width)
        : bits_(image.bits())
        , stride_(image.bytesPerLine())
        , width_(image.width())
        , rowEnd_(image.height())
        , color_(premultiplied(color))
        , half_(static_cast<int>(std::lround(width * 128.0)))
    {
    }

    // Draws only into pixel rows [first, end) until told otherwise.
    void setRows(int first, int end)
    {
        rowFirst_ = first;
        rowEnd_ = end;
    }

    void draw(QPointF a, QPointF b, bool endsLine)
    {
        const double dx = b.x() - a.x();
        const double dy = b.y() - a.y();
        if (std::abs(dx) >= std::abs(dy)) {
            if (dx == 0.0)
                return;
            sweep<false>(a.x(), a.y(), b.x(), dy / dx, endsLine);
        } else {
            sweep<true>(a.y(), a.x(), b.y(), dx / dy, endsLine);
        }
    }

private:
    // Along the major axis from `from` to `to`, the minor coordinate starting at `minor`
    // and moving `slope` per pixel. Coverage is counted in 256ths of a pixel.
    template <bool steep>
    void sweep(double from, double minor, double to, double slope, bool endsLine)
    {
        // The pixels whose centres lie in [from, to), or [from, to] at a line's end; a
        // segment drawn backwards covers the same pixels as forwards.
        const bool forwards = from <= to;
        const double lo = forwards ? from : to;
        const double hi = forwards ? to : from;
        const bool closedLo = forwards || endsLine;
        const bool closedHi = !forwards || endsLine;
        int first = static_cast<int>(closedLo ? std::ceil(lo - 0.5) : std::floor(lo - 0.5) + 1.0);
        int end = static_cast<int>(closedHi ? std::floor(hi - 0.5) + 1.0 : std::ceil(hi - 0.5));
        first = std::max(first, steep ? rowFirst_ : 0);
        end = std::min(end, steep ? rowEnd_ : width_);
        if (first >= end)
            return;
        // The minor coordinate at a pixel's centre in 65536ths of a pixel, kept from a
        // positive number so that shifts round down (a line reaches at most a few pixels
        // outside the image).
        std::int64_t centre = static_cast<std::int64_t>((minor + (first + 0.5 - from) * slope + guard) * 65536.0 + 0.5);
        const auto step = static_cast<std::int64_t>(std::llround(slope * 65536.0));
        for (int m = first; m < end; ++m, centre += step)
            across<steep>(m, centre);
    }

    // The pixels of row (or column) `m` under the box around `centre` (65536ths, from
    // -guard), each by the share of the box it holds.
    template <bool steep>
    void across(int m, std::int64_t centre)
    {
        const int c = static_cast<int>(centre >> 8) - guard * 256;
        const int lo = c - half_;
        const int hi = c + half_;
#if defined(__SSE2__)
        // Across a row the pixels lie side by side: up to four at once.
        if constexpr (steep) {
            const int n0 = lo >> 8;
            if (n0 >= 0 && n0 + 4 <= width_ && hi - lo <= 512) {
                const auto share = [&](int n) { return std::max(std::min((n + 1) << 8, hi) - std::max(n << 8, lo), 0); };
                blendFour(reinterpret_cast<QRgb*>(bits_ + static_cast<qsizetype>(m) * stride_) + n0, share(n0),
                    share(n0 + 1), share(n0 + 2));
                return;
            }
        }
#endif
        const int last = std::min((hi - 1) >> 8, (steep ? width_ : rowEnd_) - 1);
        for (int n = std::max(lo >> 8, steep ? 0 : rowFirst_); n <= last; ++n) {
            const int coverage = std::min((n + 1) << 8, hi) - std::max(n << 8, lo);
            const auto k = static_cast<unsigned>(coverage);
            if (k == 0)
                continue;
            const int x = steep ? n : m;
            const int y = steep ? m : n;
            blendPixel(reinterpret_cast<QRgb*>(bits_ + static_cast<qsizetype>(y) * stride_)[x], color_, k);
        }
    }

#if defined(__SSE2__)
    // blendPixel() on the first three of four neighbouring pixels at coverages k0, k1, k2
    // (the fourth is left as it is), channel by channel in 16 bits.
    void blendFour(QRgb* pixels, int k0, int k1, int k2) const
    {
        const auto keep = [this](int k) { return 256 - ((color_.alpha * k + 255) >> 8); };
        const __m128i zero = _mm_setzero_si128();
        const auto packed = static_cast<int>((static_cast<unsigned>(color_.alpha) << 24)
            | (static_cast<unsigned>(color_.red) << 16) | (static_cast<unsigned>(color_.green) << 8)
            | static_cast<unsigned>(color_.blue));
        const __m128i color = _mm_unpacklo_epi8(_mm_set1_epi32(packed), zero);
        const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
        const auto mix = [&](__m128i below, int ka, int kb) {
            const auto a = static_cast<short>(ka);
            const auto b = static_cast<short>(kb);
            const auto keepA = static_cast<short>(keep(ka));
            const auto keepB = static_cast<short>(keep(kb));
            const __m128i by = _mm_set_epi16(b, b, b, b, a, a, a, a);
            const __m128i kept = _mm_set_epi16(keepB, keepB, keepB, keepB, keepA, keepA, keepA, keepA);
            return _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(color, by), 8),
                _mm_srli_epi16(_mm_mullo_epi16(below, kept), 8));
        };
        const __m128i low = mix(_mm_unpacklo_epi8(under, zero), k0, k1);
        const __m128i high = mix(_mm_unpackhi_epi8(under, zero), k2, 0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_packus_epi16(low, high));
    }
#endif

    static constexpr int guard = 64;

    uchar* bits_;
    qsizetype stride_;
    int width_;
    int rowFirst_ = 0;
    int rowEnd_;
    Premultiplied color_;
    int half_; // half the line's width, 256ths of a pixel
};

// The columns are one point wide and as tall as the plot: filled rectangle by rectangle
// they cost a scanline span per pixel row each. They are written into an image of the
// plot instead (one pixel per column, the device's pixels in height) and drawn at once.
// When that image lies on the device's pixels (a raster device at scale 1 and whole-pixel
// offsets), the lines are drawn into it too, over the columns; otherwise the painter
// strokes them after the image. Returns whether the lines were drawn.
bool drawColumnsAndLines(QPainter& p, const QRectF& plot, const LevelColumns& columns, const LevelRange& levels,
    const LevelHistoryGraphInputs& in, const std::vector<LevelLine>& lines, bool onPixels)
{
    if (columns.empty())
        return false;
    const double scale = p.device() ? std::max(p.device()->devicePixelRatioF(), 1.0) : 1.0;
    const bool linesInImage = onPixels && plot.width() == static_cast<double>(columns.size());
    // Pixel rows above the plot, for a line at its top edge.
    const int pad = linesInImage ? 2 : 0;
    // The plot and one point under it, where the band of a column at the bottom edge lies.
    const QRectF area(plot.left(), plot.top() - pad, plot.width(), plot.height() + 1.0 + pad);
    const int plotRows = std::max(static_cast<int>(std::lround((plot.height() + 1.0) * scale)), 1);
    const int rows = plotRows + pad;
    const std::size_t n = columns.size();
    QImage image(static_cast<int>(n), rows, QImage::Format_ARGB32_Premultiplied);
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
        faints[i] = over(qRgba(0, 0, 0, 0), color, 0.18);
        bandsOverFaint[i] = over(faints[i], color, 0.9);
        bandsAlone[i] = over(qRgba(0, 0, 0, 0), color, 0.9);
    }
    // The lines' segments in image pixels, with the rows they reach.
    struct Segment {
        QPointF a;
        QPointF b;
        double top;
        double bottom;
        bool endsLine;
    };
    std::vector<std::vector<Segment>> strokes;
    if (linesInImage) {
        const QPointF origin = area.topLeft();
        strokes.reserve(lines.size());
        for (const LevelLine& l : lines) {
            std::vector<Segment>& stroke = strokes.emplace_back();
            const std::vector<QLineF> segments = lineSegments(plot, *l.columns, levels);
            for (std::size_t k = 0; k < segments.size(); ++k) {
                const QPointF a = segments[k].p1() - origin;
                const QPointF b = segments[k].p2() - origin;
                const bool endsLine = k + 1 == segments.size() || segments[k + 1].p1() != segments[k].p2();
                stroke.push_back({a, b, std::min(a.y(), b.y()) - l.width, std::max(a.y(), b.y()) + l.width, endsLine});
            }
        }
    }
    // In bands of rows that stay in the cache while the columns and then the lines over
    // them are drawn. Row by row, so that the writes run along the image's memory; every
    // pixel is written.
    constexpr int bandRows = 32;
    const int faintEnd = row(plot.bottom());
    // Rows above every column's top are clear, rows under every band hold what lies below
    // the bands: written whole.
    const int clearEnd = *std::min_element(tops.begin(), tops.end());
    const int belowFirst = *std::max_element(bandEnds.begin(), bandEnds.end());
    for (int bandFirst = 0; bandFirst < rows; bandFirst += bandRows) {
        const int bandEnd = std::min(bandFirst + bandRows, rows);
        for (int r = bandFirst; r < bandEnd; ++r) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
            const bool inFaint = r < faintEnd;
            const QRgb* band = inFaint ? bandsOverFaint.data() : bandsAlone.data();
            const QRgb* below = inFaint ? faints.data() : clear.data();
            if (r < clearEnd || r >= belowFirst) {
                std::memcpy(line, r < clearEnd ? clear.data() : below, n * sizeof(QRgb));
                continue;
            }
            std::size_t i = 0;
#if defined(__SSE2__)
            // Four pixels at a time: clear above the top, the band, then what lies below it.
            const __m128i at = _mm_set1_epi32(r);
            for (; i + 4 <= n; i += 4) {
                const auto load
                    = [i](const auto* v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i)); };
                const __m128i aboveTop = _mm_cmpgt_epi32(load(tops.data()), at);
                const __m128i inBand = _mm_cmpgt_epi32(load(bandEnds.data()), at);
                const __m128i value
                    = _mm_or_si128(_mm_and_si128(inBand, load(band)), _mm_andnot_si128(inBand, load(below)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i), _mm_andnot_si128(aboveTop, value));
            }
#endif
            for (; i < n; ++i)
                line[i] = r < tops[i] ? 0 : r < bandEnds[i] ? band[i] : below[i];
        }
        for (std::size_t k = 0; k < strokes.size(); ++k) {
            LineRaster raster(image, lines[k].color, lines[k].width);
            raster.setRows(bandFirst, bandEnd);
            for (const Segment& segment : strokes[k]) {
                if (segment.bottom >= bandFirst && segment.top < bandEnd)
                    raster.draw(segment.a, segment.b, segment.endsLine);
            }
        }
    }
    p.drawImage(area, image);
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

// A premultiplied pixel scaled by k / 255, rounded as the raster engine's blending does.
QRgb scaledPixel(QRgb pixel, unsigned k)
{
    const auto scale = [k](unsigned v) {
        const unsigned t = v * k;
        return ((t + ((t >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
    };
    return scale(pixel & 0x00ff00ffu) | (scale((pixel >> 8) & 0x00ff00ffu) << 8);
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
        const std::array<QRgb, 2> halves{scaledPixel(color, 127), scaledPixel(color, 128)};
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

LevelHistoryTimeRange levelHistoryVisibleRange(double duration, std::optional<double> presetWindow,
    const std::optional<LevelHistoryCustomWindow>& custom)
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
            out.push_back(LevelColumn{static_cast<double>(entry->min) - offsetDB, static_cast<double>(entry->max) - offsetDB});
        else
            out.push_back(std::nullopt);
    }
    return out;
}

LevelRange levelHistoryYRange(const std::vector<const LevelColumns*>& lists, const std::optional<LevelRange>& fixed,
    const QString& unitLabel)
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
        return unitLabel == QLatin1String("dB") ? LevelRange{30.0, 110.0} : LevelRange{-80.0, 0.0};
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
    const auto i = static_cast<std::size_t>(std::clamp(static_cast<long long>(fraction * static_cast<double>(n)), 0LL, n - 1));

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
        overlays.push_back(levelHistoryColumns(overlay.recorder, overlay.metricIndex, time, columns, overlay.displayOffsetDB));
    const LevelColumns secondary = in.secondaryMetricIndex
        ? levelHistoryColumns(in.recorder, *in.secondaryMetricIndex, time, columns, in.displayOffsetDB)
        : LevelColumns{};

    std::vector<const LevelColumns*> lists{&primary, &secondary};
    for (const LevelColumns& overlay : overlays)
        lists.push_back(&overlay);
    const LevelRange levels = levelHistoryYRange(lists, in.fixedDBRange, in.unitLabel);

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
        && whole(device.dx()) && whole(device.dy()) && whole(plot.left()) && whole(plot.top())
        && whole(plot.right()) && whole(plot.bottom());
    drawGrid(painter, plot, time, levels, in.unitLabel, onPixels);
    std::vector<LevelLine> lines;
    lines.reserve(overlays.size() + 1);
    lines.push_back({&secondary, withOpacity(Theme::primaryText(), 0.75), 1.0});
    for (std::size_t k = 0; k < overlays.size(); ++k)
        lines.push_back({&overlays[k], qColor(in.overlays[k].color), 1.5});
    const bool linesDrawn = drawColumnsAndLines(painter, plot, primary, levels, in, lines, onPixels);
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
