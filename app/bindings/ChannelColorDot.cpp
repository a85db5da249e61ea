/*
 * Turns a stored colour into a painted dot, both for icons and for a small widget. The icon engine
 * and the widget each end in paintChannelColorDot, so shape and colour conversion cannot differ
 * between them. An icon keeps the colour it was made with, so a new colour needs a new icon, while
 * the widget can be recoloured in place.
 */
#include "bindings/ChannelColorDot.h"

#include <QIconEngine>
#include <QPainter>

#include <algorithm>

namespace tonvista {

namespace {

// Out-of-range components are clipped, not scaled: 1.3 becomes 1 and -0.2 becomes 0.
float unit(double v)
{
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

class DotIconEngine final : public QIconEngine {
public:
    explicit DotIconEngine(const sonacore::RGBAColor& color) : color_(color) { }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        paintChannelColorDot(*painter, rect, color_);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // `size` counts device pixels, but the painter works in logical units once the ratio is set,
    // hence the division: 16 × 16 at scale 2 is painted as an 8 × 8 box that fills the pixmap.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override
    {
        QPixmap pixmap(size);
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap's content is undefined; without this the corners around the circle would
        // show it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintChannelColorDot(painter, QRectF(0, 0, size.width() / scale, size.height() / scale), color_);
        return pixmap;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new DotIconEngine(color_); }
    QString key() const override { return QStringLiteral("tonvista-channel-dot"); }
    bool isNull() override { return false; }

private:
    sonacore::RGBAColor color_;
};

} // namespace

QColor qColor(const sonacore::RGBAColor& color)
{
    return QColor::fromRgbF(unit(color.red), unit(color.green), unit(color.blue), unit(color.alpha));
}

void paintChannelColorDot(QPainter& painter, const QRectF& box, const sonacore::RGBAColor& color)
{
    // The shorter side sets the diameter: a 20 × 8 box gets a circle 8 across, starting at x = 10
    // - 4 = 6.
    const qreal side = std::min(box.width(), box.height());
    if (side <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(qColor(color));
    painter.drawEllipse(QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side));
    painter.restore();
}

QIcon channelColorDotIcon(const sonacore::RGBAColor& color)
{
    return QIcon(new DotIconEngine(color));
}

ChannelColorDot::ChannelColorDot(const sonacore::RGBAColor& color, QWidget* parent) : QWidget(parent), color_(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChannelColorDot::setColor(const sonacore::RGBAColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

void ChannelColorDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Dividing by 2.0 keeps half points, so a widget 9 wide puts the dot at 0.5.
    const QRectF box((width() - channelColorDotSide) / 2.0, (height() - channelColorDotSide) / 2.0, channelColorDotSide,
        channelColorDotSide);
    paintChannelColorDot(painter, box, color_);
}

} // namespace tonvista
