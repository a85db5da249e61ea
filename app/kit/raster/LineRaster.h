#pragma once
// A line rasterizer that writes premultiplied pixels (Pixels.h) straight into rows of
// pixels (PixelTarget.h), for graphs that draw many short segments per frame.

#include "kit/raster/PixelTarget.h"
#include "kit/raster/Pixels.h"

#include <QColor>
#include <QPointF>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tonvista::raster {

// Anti-aliased lines drawn straight into an image, without the raster engine's cost per
// pixel. Along its major axis a segment lights every pixel row (or column) whose centre it
// passes, the end's only when it ends a line, so that the segments of a line meet without
// lighting a pixel twice. Across, it lights the pixels under a box as wide as the line
// centred on it, each by the share of the box it holds: for 1 pt the two pixels nearest
// its centre, as the raster engine's hairline; for 1.5 pt about as two such hairlines
// half a point apart. A pixel at coverage k / 256 becomes the colour scaled by k plus the
// pixel scaled by what that leaves of it (source over, rounded as the raster engine blends,
// so that an opaque pixel stays opaque); both come from tables.
class LineRaster {
public:
    LineRaster(const PixelArea& area, const QColor& color, double width)
        : bits_(area.bits)
        , stride_(area.stride)
        , width_(area.width)
        , rowEnd_(area.height)
        , half_(std::clamp(static_cast<int>(std::lround(width * 128.0)), 1, 256))
    {
        const Pixel packed = premultipliedExact(color);
        for (unsigned k = 0; k <= 256; ++k) {
            ink_[k] = scaledBy256(packed, k);
            keep_[k] = 255 - qAlpha(ink_[k]);
        }
        // The box (at most two pixels wide) over three pixels, by where its left edge lies
        // in the first: that one from the edge, the second whole or up to the right edge,
        // the third what is left.
        const int box = 2 * half_;
        for (int f = 0; f < 256; ++f) {
            Shares& s = shares_[static_cast<std::size_t>(f)];
            s.k[0] = std::min(256 - f, box);
            s.k[1] = std::min(256, box - s.k[0]);
            s.k[2] = box - s.k[0] - s.k[1];
#if defined(__SSE2__)
            // Ink and what is kept of four neighbouring pixels (the fourth at coverage 0),
            // four 16-bit lanes per pixel: blue, green, red, alpha.
            const auto lanes = [](Pixel v) {
                return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), _mm_setzero_si128());
            };
            const auto keep
                = [this](int k) { return _mm_set1_epi16(static_cast<short>(keep_[static_cast<std::size_t>(k)])); };
            const auto ink = [&](int k) { return lanes(ink_[static_cast<std::size_t>(k)]); };
            s.inkLow = _mm_unpacklo_epi64(ink(s.k[0]), ink(s.k[1]));
            s.inkHigh = _mm_unpacklo_epi64(ink(s.k[2]), ink(0));
            s.keepLow = _mm_unpacklo_epi64(keep(s.k[0]), keep(s.k[1]));
            s.keepHigh = _mm_unpacklo_epi64(keep(s.k[2]), keep(0));
#endif
        }
    }

    // Draws only into pixel rows [first, end) until told otherwise.
    void setRows(int first, int end)
    {
        rowFirst_ = first;
        rowEnd_ = end;
    }
    // Draws only into pixel columns [first, end) (within the area) until told otherwise: a
    // part of a picture drawn again gets the pixels a drawing of the whole gives there.
    void setColumns(int first, int end)
    {
        columnFirst_ = std::max(first, 0);
        columnEnd_ = std::min(end, width_);
    }

    // Draws into `area` from now on, over all of it: the colour's tables are kept, so that
    // a raster made once serves frame after frame.
    void setArea(const PixelArea& area)
    {
        bits_ = area.bits;
        stride_ = area.stride;
        width_ = area.width;
        rowFirst_ = 0;
        rowEnd_ = area.height;
        columnFirst_ = 0;
        columnEnd_ = area.width;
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
        const double lo = (forwards ? from : to) - 0.5;
        const double hi = (forwards ? to : from) - 0.5;
        const bool closedLo = forwards || endsLine;
        const bool closedHi = !forwards || endsLine;
        // Centres in [lo, ...: from ceil(lo); in (lo, ...: from floor(lo) + 1.
        int first = closedLo ? -floorToInt(-lo) : floorToInt(lo) + 1;
        int end = closedHi ? floorToInt(hi) + 1 : -floorToInt(-hi);
        first = std::max(first, steep ? rowFirst_ : columnFirst_);
        end = std::min(end, steep ? rowEnd_ : columnEnd_);
        if (first >= end)
            return;
        // The minor coordinate at a pixel's centre in 65536ths of a pixel, kept from a
        // positive number so that shifts round down (a line reaches at most a few pixels
        // outside the image).
        std::int64_t centre = static_cast<std::int64_t>((minor + (first + 0.5 - from) * slope + guard) * 65536.0 + 0.5);
        const double scaledSlope = slope * 65536.0;
        const auto step = static_cast<std::int64_t>(scaledSlope < 0.0 ? scaledSlope - 0.5 : scaledSlope + 0.5);
        for (int m = first; m < end; ++m, centre += step)
            across<steep>(m, centre);
    }

    void blend(Pixel& pixel, int k) const
    {
        const auto at = static_cast<std::size_t>(k);
        pixel = ink_[at] + scaled(pixel, keep_[at]);
    }

    // The pixels of row (or column) `m` under the box around `centre` (65536ths, from
    // -guard), each by the share of the box it holds.
    template <bool steep>
    void across(int m, std::int64_t centre)
    {
        const int lo = static_cast<int>(centre >> 8) - guard * 256 - half_;
        const int n0 = lo >> 8;
        const Shares& s = shares_[static_cast<std::size_t>(lo & 255)];
        const int limit = steep ? columnEnd_ : rowEnd_;
        const int start = steep ? columnFirst_ : rowFirst_;
        if (n0 >= start && n0 + 3 <= limit) {
            if constexpr (steep) {
                Pixel* pixels = reinterpret_cast<Pixel*>(bits_ + static_cast<qsizetype>(m) * stride_) + n0;
#if defined(__SSE2__)
                // Across a row the pixels lie side by side: the three and the one after them
                // (at coverage 0, kept as it is, also outside the columns drawn) at once,
                // channel by channel in 16 bits.
                if (n0 + 4 <= width_) {
                    blendFour(pixels, s);
                    return;
                }
#endif
                blend(pixels[0], s.k[0]);
                blend(pixels[1], s.k[1]);
                blend(pixels[2], s.k[2]);
            } else {
                uchar* column = bits_ + static_cast<qsizetype>(n0) * stride_ + static_cast<qsizetype>(m) * 4;
                blend(*reinterpret_cast<Pixel*>(column), s.k[0]);
                blend(*reinterpret_cast<Pixel*>(column + stride_), s.k[1]);
                blend(*reinterpret_cast<Pixel*>(column + 2 * stride_), s.k[2]);
            }
            return;
        }
        for (int j = 0; j < 3; ++j) {
            const int n = n0 + j;
            if (n < start || n >= limit || s.k[j] == 0)
                continue;
            const int x = steep ? n : m;
            const int y = steep ? m : n;
            blend(reinterpret_cast<Pixel*>(bits_ + static_cast<qsizetype>(y) * stride_)[x], s.k[j]);
        }
    }

    struct Shares {
#if defined(__SSE2__)
        __m128i inkLow;
        __m128i inkHigh;
        __m128i keepLow;
        __m128i keepHigh;
#endif
        int k[3];
    };

#if defined(__SSE2__)
    // blend() of four neighbouring pixels at once: ink + scaled(pixel, keep) per 16-bit
    // channel, t = pixel x keep, (t + (t >> 8) + 0x80) >> 8.
    static void blendFour(Pixel* pixels, const Shares& s)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i half = _mm_set1_epi16(0x80);
        const auto scaled = [&](__m128i d, __m128i keep) {
            const __m128i t = _mm_mullo_epi16(d, keep);
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
        };
        const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
        const __m128i low = _mm_add_epi16(s.inkLow, scaled(_mm_unpacklo_epi8(under, zero), s.keepLow));
        const __m128i high = _mm_add_epi16(s.inkHigh, scaled(_mm_unpackhi_epi8(under, zero), s.keepHigh));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_packus_epi16(low, high));
    }
#endif

    static constexpr int guard = 64;

    uchar* bits_;
    qsizetype stride_;
    int width_;
    int rowFirst_ = 0;
    int rowEnd_;
    int columnFirst_ = 0;
    int columnEnd_ = width_;
    int half_; // half the line's width, 256ths of a pixel
    std::array<Pixel, 257> ink_;
    std::array<unsigned, 257> keep_;
    std::array<Shares, 256> shares_;
};

} // namespace tonvista::raster
