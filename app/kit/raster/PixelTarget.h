#pragma once
// Where a graph writes the pixels of one rectangle of its painter: straight into the image
// the painter's raster engine draws into (a QImage, or a window's backing store behind a
// widget) when that can be done, otherwise into an image of the rectangle's own that
// finish() then draws with the painter. Either way the graph writes premultiplied pixels
// (Pixels.h) row by row into area().

#include "kit/raster/Pixels.h"

#include <QImage>
#include <QRectF>
#include <QSize>

class QPainter;

namespace tonvista::raster {

// Rows of 32-bit premultiplied pixels (an image's, or a part of one).
struct PixelArea {
    uchar* bits = nullptr;
    qsizetype stride = 0; // bytes from one row to the next
    int width = 0;
    int height = 0;
    Pixel* row(int r) const { return reinterpret_cast<Pixel*>(bits + static_cast<qsizetype>(r) * stride); }
};

// The whole of `image` as rows of pixels (a 32-bit image).
PixelArea pixelArea(QImage& image);

// `x` rounded down, for positions a few pixels around an image.
inline int floorToInt(double x)
{
    constexpr int bias = 1 << 20;
    return static_cast<int>(x + bias) - bias;
}

class PixelTarget {
public:
    // The rectangle `logical` of the painter's coordinates, `pixels` device pixels in size.
    // With `direct`, its pixels are those of the painter's own image when the painter's
    // raster engine draws into 32-bit premultiplied (or RGB32) pixels at scale 1, the
    // rectangle of `pixels` at the device position of the rectangle's top left corner lies
    // inside that image and no clip cuts into it. Otherwise, or without `direct`, an image
    // of `pixels` whose pixels are not set: the caller writes every one (clear where it
    // draws nothing), and finish() draws them over the painter's.
    PixelTarget(QPainter& painter, const QRectF& logical, QSize pixels, bool direct);

    // Whether the pixels are the painter's own.
    bool isDirect() const { return direct_; }
    const PixelArea& area() const { return area_; }
    // Draws the image of the rectangle into `logical` with the painter (nothing when the
    // pixels were the painter's own).
    void finish(QPainter& painter);

private:
    QRectF logical_;
    QImage image_;
    PixelArea area_;
    bool direct_ = false;
};

} // namespace tonvista::raster
