#pragma once
// The pixel arithmetic the graphs draw with: 32-bit premultiplied pixels 0xAARRGGBB (the
// layout of QImage::Format_ARGB32_Premultiplied, and of Format_RGB32 when opaque), colours
// turned into such pixels, and source-over blending rounded as Qt's raster engine rounds,
// so that pixels written here match those the engine would have drawn.

#include <QColor>
#include <QRgb>

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tonvista::raster {

// A premultiplied pixel, 0xAARRGGBB.
using Pixel = std::uint32_t;

// ---- Colours

// `color` premultiplied from its 8-bit components, as qPremultiply() does.
inline Pixel premultiplied(const QColor& color)
{
    return qPremultiply(color.rgba());
}

// `color` premultiplied from its floating-point components, each rounded once:
// round(c × α × 255), alpha round(α × 255).
inline Pixel premultipliedExact(const QColor& color)
{
    const double a = color.alphaF();
    const auto c = [a](double v) { return static_cast<Pixel>(std::lround(v * a * 255.0)); };
    return (static_cast<Pixel>(std::lround(a * 255.0)) << 24) | (c(color.redF()) << 16) | (c(color.greenF()) << 8)
        | c(color.blueF());
}

// `color` at `opacity` over the premultiplied `under` (source over), worked out in floating
// point from the colour's components and rounded once per channel.
inline Pixel overExact(Pixel under, const QColor& color, double opacity)
{
    const double a = color.alphaF() * opacity;
    const auto mix = [a](int u, double c) { return static_cast<int>(std::lround(c * 255.0 * a + u * (1.0 - a))); };
    return qRgba(mix(qRed(under), color.redF()), mix(qGreen(under), color.greenF()), mix(qBlue(under), color.blueF()),
        mix(qAlpha(under), 1.0));
}

// An opaque pixel of 8-bit components.
inline Pixel opaque(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return 0xff000000u | (Pixel{red} << 16) | (Pixel{green} << 8) | Pixel{blue};
}

// A coverage 0 … 1 as an alpha 0 … 255, rounded; outside the range held to it.
inline std::uint32_t coverageAlpha(double coverage)
{
    return static_cast<std::uint32_t>(std::clamp(coverage, 0.0, 1.0) * 255.0 + 0.5);
}

// ---- Blending

// Each 8-bit channel of `pixel` times k / 255 (k 0 … 255), rounded as the raster engine's
// blending does: t = c × k, (t + (t >> 8) + 0x80) >> 8.
inline Pixel scaled(Pixel pixel, std::uint32_t k)
{
    Pixel t = (pixel & 0xff00ffu) * k;
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    pixel = ((pixel >> 8) & 0xff00ffu) * k;
    pixel = pixel + ((pixel >> 8) & 0xff00ffu) + 0x800080u;
    pixel &= 0xff00ff00u;
    return pixel | t;
}

// Each 8-bit channel of `pixel` times k / 256 (k 0 … 256), rounded down.
inline Pixel scaledBy256(Pixel pixel, std::uint32_t k)
{
    const Pixel rb = (((pixel & 0x00ff00ffu) * k) >> 8) & 0x00ff00ffu;
    const Pixel ag = (((pixel >> 8) & 0x00ff00ffu) * k) & 0xff00ff00u;
    return rb | ag;
}

// `src` drawn over `dst` (source over): src + dst × (1 − αsrc).
inline Pixel sourceOver(Pixel src, Pixel dst)
{
    return src + scaled(dst, 255u - (src >> 24));
}

inline void blendOver(Pixel& dst, Pixel src)
{
    dst = sourceOver(src, dst);
}

namespace scalar {

// A pixel that shows `fill` over what was there before, with `ink` put under the fill:
// fill over (ink over before), where `shown` = fill over before. That is
// shown × (1 − αink) + fill × αink + ink × (1 − αfill), channel by channel, rounded to the
// nearest and held to 255.
inline Pixel inkUnderFill(Pixel shown, Pixel ink, Pixel fill)
{
    const std::uint32_t inkAlpha = ink >> 24;
    const std::uint32_t fillAlpha = fill >> 24;
    // Channel by channel with constant shifts (the compiler turns each division into a
    // multiplication).
    const auto channel = [&](int shift) {
        const auto of = [shift](Pixel pixel) { return (pixel >> shift) & 0xffu; };
        const std::uint32_t sum = of(shown) * (255u - inkAlpha) + of(fill) * inkAlpha + of(ink) * (255u - fillAlpha);
        return std::min(255u, (sum + 127u) / 255u) << shift;
    };
    return channel(0) | channel(8) | channel(16) | channel(24);
}

} // namespace scalar

// As scalar::inkUnderFill(), bit for bit; with SSE2 the four channels at once: the three
// products of each channel summed in pairs of 16-bit lanes, and x = sum + 127 divided by
// 255 with shifts, (x + 1 + ((x + (x >> 8)) >> 8)) >> 8, which is x / 255 exactly for every
// sum the channels can reach (at most 3 × 255² + 127).
inline Pixel inkUnderFill(Pixel shown, Pixel ink, Pixel fill)
{
#if defined(__SSE2__)
    const std::uint32_t inkAlpha = ink >> 24;
    const std::uint32_t fillAlpha = fill >> 24;
    const __m128i zero = _mm_setzero_si128();
    // Per channel the 16-bit pairs (shown, fill) and (ink, 1) …
    const __m128i shownFill = _mm_unpacklo_epi8(
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(shown)), _mm_cvtsi32_si128(static_cast<int>(fill))), zero);
    const __m128i inkOne
        = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(ink)), _mm_set1_epi8(1)), zero);
    // … times (1 − αink, αink) and (1 − αfill, 127), each pair summed.
    const __m128i sum = _mm_add_epi32(
        _mm_madd_epi16(shownFill, _mm_set1_epi32(static_cast<int>((inkAlpha << 16) | (255u - inkAlpha)))),
        _mm_madd_epi16(inkOne, _mm_set1_epi32(static_cast<int>((127u << 16) | (255u - fillAlpha)))));
    const __m128i whole = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1)),
                                             _mm_srli_epi32(_mm_add_epi32(sum, _mm_srli_epi32(sum, 8)), 8)),
        8);
    // Packed back to bytes, held to 255.
    const __m128i words = _mm_packs_epi32(whole, whole);
    return static_cast<Pixel>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
#else
    return scalar::inkUnderFill(shown, ink, fill);
#endif
}

} // namespace tonvista::raster
