/*
 * Blends and picks rows of 32-bit pixels. The functions that have a twin in `scalar` share one
 * template with it: the outer form passes haveSimd and the twin passes false, so the two differ
 * only in whether a four-pixel loop runs before the single-pixel loop. The vector blends widen
 * bytes to 16-bit lanes, scale the destination with scaled16() and pack it back, so that helper
 * has to round exactly as scaled() does. Nothing is kept between calls, and loads and stores are
 * unaligned, so a span may start at any pixel.
 */
#include "kit/raster/Rows.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tonvista::raster {

namespace {

#if defined(__SSE2__)
constexpr bool haveSimd = true;

// Per 16-bit channel: t = d × k, (t + (t >> 8) + 0x80) >> 8, as scaled() rounds.
inline __m128i scaled16(__m128i d, __m128i k)
{
    // Everything fits an unsigned 16-bit lane: at most 255 × 255 = 65025, then 65025 + 254 + 128 =
    // 65407. With d = 200 and k = 127, t is 25400, the sum 25627 and the result 100.
    const __m128i t = _mm_mullo_epi16(d, k);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80)), 8);
}
#else
constexpr bool haveSimd = false;
#endif

template <bool simd>
void blendRowWith(Pixel* row, const Pixel* src, std::size_t n)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    if constexpr (simd) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i full = _mm_set1_epi32(255);
        // n is unsigned, so the bound is written i + 4 <= n; n - 4 would wrap for rows shorter
        // than four pixels.
        for (; i + 4 <= n; i += 4) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            // Only a shortcut: in a mixed group a clear pixel gets the factor 255, for which
            // scaled16() gives back d unchanged, just as the loop below leaves that pixel alone.
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xffff)
                continue;
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
            // 255 − alpha in each 16-bit channel of its pixel.
            const __m128i inverse = _mm_sub_epi32(full, _mm_srli_epi32(s, 24));
            // An alpha of 128 leaves 127, spread to 0x007f007f; the unpacking below doubles that
            // again, giving one factor for each of the pixel's four channels.
            const __m128i spread = _mm_or_si128(inverse, _mm_slli_epi32(inverse, 16));
            const __m128i low = scaled16(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(spread, spread));
            const __m128i high = scaled16(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(spread, spread));
            // With premultiplied input a source channel is at most its alpha and the scaled
            // destination at most 255 − alpha, so the byte sums stay within 255 and equal the
            // whole-word sum of sourceOver().
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(s, _mm_packus_epi16(low, high)));
        }
    }
#endif
    // Takes what the groups left: for n = 10 they cover 0 to 7 and this loop 8 and 9. Without SIMD
    // it does the whole row.
    for (; i < n; ++i) {
        if (src[i] != 0)
            row[i] = sourceOver(src[i], row[i]);
    }
}

template <bool simd>
void blendBelowTopsWith(Pixel* row, int x0, int x1, int y, const int* tops, Pixel color)
{
    if ((color >> 24) == 0)
        return;
    int x = x0;
#if defined(__SSE2__)
    if constexpr (simd) {
        const __m128i vsrc = _mm_set1_epi32(static_cast<int>(color));
        const __m128i vinv = _mm_set1_epi16(static_cast<short>(255 - (color >> 24)));
        const __m128i vy = _mm_set1_epi32(y);
        const __m128i zero = _mm_setzero_si128();
        for (; x + 4 <= x1; x += 4) {
            // tops is indexed by the same x as the row, not from x0. A set lane means the top lies
            // below y and the pixel must stay.
            const __m128i below = _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tops + x)), vy);
            if (_mm_movemask_epi8(below) == 0xffff)
                continue;
            __m128i* at = reinterpret_cast<__m128i*>(row + x);
            const __m128i d = _mm_loadu_si128(at);
            const __m128i lo = scaled16(_mm_unpacklo_epi8(d, zero), vinv);
            const __m128i hi = scaled16(_mm_unpackhi_epi8(d, zero), vinv);
            const __m128i blended = _mm_adds_epu8(vsrc, _mm_packus_epi16(lo, hi));
            // With y = 10 and tops 8, 10, 11, 12, the first two pixels take the blend and the last
            // two get their old value back.
            _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(below, d), _mm_andnot_si128(below, blended)));
        }
    }
#endif
    for (; x < x1; ++x) {
        if (tops[x] <= y)
            blendOver(row[x], color);
    }
}

template <bool simd>
void pickRowWith(Pixel* out, std::size_t n, int y, const int* first, const int* second, const Pixel* none,
    const Pixel* one, const Pixel* both)
{
    std::size_t x = 0;
#if defined(__SSE2__)
    if constexpr (simd) {
        const __m128i vy = _mm_set1_epi32(y);
        const __m128i ones = _mm_set1_epi32(-1);
        for (; x + 4 <= n; x += 4) {
            const auto load
                = [x](const auto* row) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)); };
            const __m128i noFirst = _mm_cmpgt_epi32(load(first), vy);
            const __m128i noSecond = _mm_cmpgt_epi32(load(second), vy);
            const __m128i isNone = _mm_and_si128(noFirst, noSecond);
            // The thresholds need no order between them: exactly one reached, whichever it is,
            // selects `one`. The three masks never overlap, so the mixed case can simply OR the
            // masked rows together.
            const __m128i isOne = _mm_xor_si128(noFirst, noSecond);
            const __m128i isBoth = _mm_xor_si128(_mm_or_si128(noFirst, noSecond), ones);
            // Mostly the four pixels come from one row: read only that one.
            __m128i pixels;
            if (_mm_movemask_epi8(isNone) == 0xffff) {
                pixels = load(none);
            } else if (_mm_movemask_epi8(isOne) == 0xffff) {
                pixels = load(one);
            } else if (_mm_movemask_epi8(isBoth) == 0xffff) {
                pixels = load(both);
            } else {
                pixels = _mm_or_si128(_mm_and_si128(isNone, load(none)), _mm_and_si128(isOne, load(one)));
                pixels = _mm_or_si128(pixels, _mm_and_si128(isBoth, load(both)));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), pixels);
        }
    }
#endif
    for (; x < n; ++x) {
        const int k = (first[x] <= y ? 1 : 0) + (second[x] <= y ? 1 : 0);
        out[x] = k == 0 ? none[x] : k == 1 ? one[x] : both[x];
    }
}

} // namespace

void blendRow(Pixel* row, const Pixel* src, std::size_t n)
{
    blendRowWith<haveSimd>(row, src, n);
}

void blendBelowTops(Pixel* row, int x0, int x1, int y, const int* tops, Pixel color)
{
    blendBelowTopsWith<haveSimd>(row, x0, x1, y, tops, color);
}

void fillSpan(Pixel* row, int width, int x0, int x1, Pixel color)
{
    // For width 10, a span of -3 to 6 becomes 0 to 6: one group of four, then two single pixels. A
    // span wholly outside ends with x0 >= x1, and neither loop runs.
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width);
    if (color == 0)
        return;
    int x = x0;
#if defined(__SSE2__)
    // src + dst × (1 − αsrc) four pixels at a time, the sum in whole words as sourceOver() adds.
    const __m128i vsrc = _mm_set1_epi32(static_cast<int>(color));
    const __m128i vinv = _mm_set1_epi16(static_cast<short>(255 - (color >> 24)));
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= x1; x += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(row + x);
        const __m128i d = _mm_loadu_si128(at);
        const __m128i lo = scaled16(_mm_unpacklo_epi8(d, zero), vinv);
        const __m128i hi = scaled16(_mm_unpackhi_epi8(d, zero), vinv);
        _mm_storeu_si128(at, _mm_add_epi32(vsrc, _mm_packus_epi16(lo, hi)));
    }
#endif
    for (; x < x1; ++x)
        blendOver(row[x], color);
}

void pickRow(Pixel* out, std::size_t n, int y, const int* first, const int* second, const Pixel* none, const Pixel* one,
    const Pixel* both)
{
    pickRowWith<haveSimd>(out, n, y, first, second, none, one, both);
}

namespace scalar {

void blendRow(Pixel* row, const Pixel* src, std::size_t n)
{
    blendRowWith<false>(row, src, n);
}

void blendBelowTops(Pixel* row, int x0, int x1, int y, const int* tops, Pixel color)
{
    blendBelowTopsWith<false>(row, x0, x1, y, tops, color);
}

void pickRow(Pixel* out, std::size_t n, int y, const int* first, const int* second, const Pixel* none, const Pixel* one,
    const Pixel* both)
{
    pickRowWith<false>(out, n, y, first, second, none, one, both);
}

} // namespace scalar

} // namespace tonvista::raster
