#pragma once
// Row operations on premultiplied pixels (Pixels.h): a row of pixels blended over another,
// one colour blended over a span or over the columns whose top lies above the row, and a
// row picked pixel by pixel from three rows. Each runs four pixels at a time with SSE2
// where the compiler targets it and one at a time otherwise; the functions in `scalar`
// are the one-at-a-time forms, bit for bit the same results, kept callable so that tests
// hold the two against each other.

#include "kit/raster/Pixels.h"

#include <cstddef>

namespace tonvista::raster {

// `src` drawn over `row` pixel by pixel (source over); clear pixels of `src` leave the row
// as it is.
void blendRow(Pixel* row, const Pixel* src, std::size_t n);

// `color` drawn over row[x] for each x of [x0, x1) whose tops[x] is at or above `y`
// (tops[x] <= y); a clear colour changes nothing.
void blendBelowTops(Pixel* row, int x0, int x1, int y, const int* tops, Pixel color);

// `color` drawn over the pixels [x0, x1) of a row `width` pixels wide: the span is cut to
// the row, and an empty or clear span changes nothing.
void fillSpan(Pixel* row, int width, int x0, int x1, Pixel color);

// out[x] for x of [0, n) from one of three rows by how many of its two thresholds lie at or
// above `y`: none from `none`, one from `one`, both from `both`.
void pickRow(Pixel* out, std::size_t n, int y, const int* first, const int* second, const Pixel* none, const Pixel* one,
    const Pixel* both);

namespace scalar {

void blendRow(Pixel* row, const Pixel* src, std::size_t n);
void blendBelowTops(Pixel* row, int x0, int x1, int y, const int* tops, Pixel color);
void pickRow(Pixel* out, std::size_t n, int y, const int* first, const int* second, const Pixel* none, const Pixel* one,
    const Pixel* both);

} // namespace scalar

} // namespace tonvista::raster
