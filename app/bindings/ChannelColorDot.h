#pragma once
// A channel's colour as a small filled dot, placed before the channel's name wherever
// channels are listed: 8 × 8 points, the colour's alpha as its opacity.

#include "sonacore/Metrics/RGBAColor.h"

#include <QColor>
#include <QIcon>
#include <QWidget>

class QPainter;

namespace tonvista {

// A stored colour as sRGB, each component held to 0 … 1.
QColor qColor(const sonacore::RGBAColor& color);

// The side of the dot in points.
inline constexpr int channelColorDotSide = 8;

// Fills the circle inscribed in the square centred in `box` with `color`.
void paintChannelColorDot(QPainter& painter, const QRectF& box, const sonacore::RGBAColor& color);

// The dot as an icon, drawn afresh at every size and pixel ratio asked for (for buttons
// whose label is a dot followed by a name).
QIcon channelColorDotIcon(const sonacore::RGBAColor& color);

class ChannelColorDot final : public QWidget {
    Q_OBJECT

public:
    explicit ChannelColorDot(const sonacore::RGBAColor& color = {}, QWidget* parent = nullptr);

    void setColor(const sonacore::RGBAColor& color);
    const sonacore::RGBAColor& color() const noexcept { return color_; }

    QSize sizeHint() const override { return {channelColorDotSide, channelColorDotSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    sonacore::RGBAColor color_;
};

} // namespace tonvista
