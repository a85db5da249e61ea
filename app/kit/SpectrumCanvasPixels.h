#pragma once
// The pixel arithmetic the spectrum canvas's parts share (SpectrumCanvas.cpp, the kept
// picture; SpectrumCanvasGeometry.cpp, where the traces and bars fall; SpectrumCanvasStrokes.cpp,
// the columns' and bands' ink): inline, for the loops that call it per pixel or column.

#include "kit/SpectrumCanvas.h"
#include "kit/raster/Rows.h"

#include <QRectF>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace tonvista::spectrumcanvas {

// A column's first row where nothing covers it.
inline constexpr int noRow = INT_MAX;

// Bars at least this wide on screen have their edges on whole pixels: each bar covers the
// columns whose centres it covers, and the gap between two bars is one whole column.
inline constexpr double snappedBandWidth = 3.0;

// For each row of [y0, y1): the row's colour over every pixel of columns [x0, x1) whose
// top row is at or above it.
inline void blendRowsBelow(std::uint32_t* bits, qsizetype stride, int x0, int x1, int y0, int y1, const int* tops,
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

// A band's bar as spectrum::bandBarRect() places it, from its edges' x.
inline QRectF barRect(const SpectrumCanvas::BandEdges& edges, double y, double height)
{
    return {edges.x0 + 0.5, y, std::max(edges.x1 - edges.x0 - 1.0, 1.0), height - y};
}

} // namespace tonvista::spectrumcanvas
