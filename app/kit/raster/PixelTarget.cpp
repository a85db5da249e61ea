#include "kit/raster/PixelTarget.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

namespace tonvista::raster {

namespace {

// The image the painter's raster engine draws into, when the pixels of `deviceRect` can be
// written there directly: 32-bit premultiplied pixels, inside the image and no clip cutting
// into the rectangle.
QImage* directImage(QPainter& p, const QRect& deviceRect, const QRectF& logicalRect)
{
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice()
        || engine->paintDevice()->devType() != QInternal::Image)
        return nullptr;
    auto* image = static_cast<QImage*>(engine->paintDevice());
    if ((image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32)
        || image->devicePixelRatio() != 1.0 || !image->rect().contains(deviceRect))
        return nullptr;
    // (QRegion::contains() only tells whether a rectangle overlaps the region.)
    const QRegion systemClip = engine->systemClip();
    if (!systemClip.isEmpty() && !QRegion(deviceRect).subtracted(systemClip).isEmpty())
        return nullptr;
    if (p.hasClipping() && !QRegion(logicalRect.toAlignedRect()).subtracted(p.clipRegion()).isEmpty())
        return nullptr;
    return image;
}

} // namespace

PixelArea pixelArea(QImage& image)
{
    return {image.bits(), image.bytesPerLine(), image.width(), image.height()};
}

PixelTarget::PixelTarget(QPainter& painter, const QRectF& logical, QSize pixels, bool direct) : logical_(logical)
{
    if (direct) {
        const QPointF corner = painter.deviceTransform().map(logical.topLeft());
        const QRect deviceRect(
            floorToInt(corner.x() + 0.5), floorToInt(corner.y() + 0.5), pixels.width(), pixels.height());
        if (const QImage* image = directImage(painter, deviceRect, QRectF(logical.topLeft(), QSizeF(pixels)))) {
            // The buffer the engine itself writes: bits() would detach the image from it
            // should a copy share it.
            uchar* bits = const_cast<uchar*>(image->constBits());
            area_ = {bits + static_cast<qsizetype>(deviceRect.y()) * image->bytesPerLine()
                    + static_cast<qsizetype>(deviceRect.x()) * 4,
                image->bytesPerLine(), pixels.width(), pixels.height()};
            direct_ = true;
            return;
        }
    }
    image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    area_ = pixelArea(image_);
}

void PixelTarget::finish(QPainter& painter)
{
    if (!direct_)
        painter.drawImage(logical_, image_);
}

} // namespace tonvista::raster
