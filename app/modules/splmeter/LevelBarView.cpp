/*
 * Paints a horizontal level bar with a target zone, a marker, a scale and a legend, and hosts it
 * in a widget. The free functions turn levels in dB into positions along the bar, and the fill,
 * zone, marker and tick labels all go through levelFraction(), so they share one scale. The bar's
 * layers are put together in an image kept between paints and drawn in one step. When just the
 * readings change, the widget asks for the bar's strip alone, and paintLevelBar() tells from that
 * area that it can leave out the text.
 */
#include "modules/splmeter/LevelBarView.h"

#include "bindings/ChannelColorDot.h"
#include "bindings/ReadoutParts.h"
#include "kit/AccessibleDescription.h"
#include "kit/LaidOutText.h"
#include "kit/Theme.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tonvista {

namespace {

constexpr double maxContentWidth = 460.0;
constexpr double sidePadding = 8.0;
constexpr double barHeight = 10.0;
constexpr double scaleHeight = 10.0;
constexpr double rowSpacing = 2.0;

QFont legendFont()
{
    return readoutTextFont(9, QFont::Medium);
}
QFont scaleFont()
{
    return readoutTextFont(9, QFont::Normal);
}

// The track's rounded shape as coverage, kept for the last width and pixel ratio: drawn
// once, so that a repaint of the bar cuts its layers with one composition instead of
// rasterising a clip path.
const QImage& trackShape(double width, qreal ratio)
{
    static QImage shape;
    // Rounded up so that a fractional last pixel keeps its place: a width of 201 at a ratio of
    // 1.25 is 251.25 and gets 252 pixels.
    const QSize pixels(static_cast<int>(std::ceil(width * ratio)), static_cast<int>(std::ceil(barHeight * ratio)));
    if (shape.size() != pixels || shape.devicePixelRatio() != ratio) {
        shape = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        shape.setDevicePixelRatio(ratio);
        shape.fill(Qt::transparent);
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The colour does not matter, as the shape is later used for its alpha alone.
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(0.0, 0.0, width, barHeight), 2.0, 2.0);
    }
    return shape;
}

// The bar's layers (track, fill, target zone, marker) in a picture of the track's size, cut
// to its rounded shape. The picture is reused from paint to paint (main thread only).
const QImage& barLayers(const LevelBarInputs& in, double w, qreal ratio)
{
    // Both images are static: the reference returned is good until the next call, which paints
    // over the same picture.
    const QImage& shape = trackShape(w, ratio);
    static QImage layers;
    if (layers.size() != shape.size() || layers.devicePixelRatio() != ratio) {
        layers = QImage(shape.size(), QImage::Format_ARGB32_Premultiplied);
        layers.setDevicePixelRatio(ratio);
    }
    QPainter p(&layers);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0.0, 0.0, w, barHeight);
    // Source replaces what the last paint left in the reused image; blending would let old pixels
    // show through a translucent colour.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(track, Theme::controlBackground());
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const double fill = w * levelFraction(in.valueDB, in.lowerDB, in.upperDB);
    if (fill > 0.0) {
        QColor c = qColor(in.color);
        c.setAlphaF(c.alphaF() * 0.9f);
        p.fillRect(QRectF(0.0, 0.0, fill, barHeight), c);
    }
    if (const auto zone = levelBarZone(in.targetBand, in.lowerDB, in.upperDB, w)) {
        QColor zoneFill = Theme::targetCurve();
        zoneFill.setAlphaF(0.18f);
        QColor outline = Theme::targetCurve();
        outline.setAlphaF(0.8f);
        p.setBrush(zoneFill);
        QPen pen(outline, 1.0);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        // The pen is 1 wide and centred on the rectangle's edge, so half a point of inset keeps
        // the outline inside the zone: from 100 with width 40, the rectangle runs from 100.5 to
        // 139.5 and its stroke from 100 to 140.
        p.drawRect(QRectF(zone->first + 0.5, 0.5, zone->second - 1.0, barHeight - 1.0));
    }
    if (const auto marker = levelBarMarkerX(in.markerDB, in.lowerDB, in.upperDB, w))
        p.fillRect(QRectF(*marker, 0.0, 2.0, barHeight), Theme::primaryText());
    // Keeps each layer pixel in proportion to the shape's alpha, which cuts the corners. It has to
    // come last, since anything painted after it would have square corners.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(QPointF(0.0, 0.0), shape);
    return layers;
}

} // namespace

// Maps a level to 0 to 1 along the scale: -70 between -100 and -20 gives 30 / 80 = 0.375. Levels
// outside the scale stop at its ends, and infinities and NaN count as 0.
double levelFraction(double valueDB, double lowerDB, double upperDB)
{
    if (!std::isfinite(valueDB))
        return 0.0;
    const double t = (valueDB - lowerDB) / (upperDB - lowerDB);
    // Written as a negation so that NaN also ends here, as when the level and both limits are
    // equal and the division is 0 / 0.
    if (!(t > 0.0))
        return 0.0;
    return t > 1.0 ? 1.0 : t;
}

std::vector<double> levelBarTicks(double lowerDB, double upperDB)
{
    std::vector<double> ticks;
    // Infinite limits would have no whole number of steps to convert to, and NaN fails the
    // comparison.
    if (!std::isfinite(lowerDB) || !std::isfinite(upperDB) || !(lowerDB < upperDB))
        return ticks;
    const long long step = upperDB - lowerDB > 60.0 ? 20 : 10;
    // Counted in whole steps, so every tick is an exact multiple of the step.
    const long long first = static_cast<long long>(std::ceil(lowerDB / static_cast<double>(step)));
    // From -100 to -20 the span is 80, so the step is 20 and k runs from -5 to -1. From 35 to 90
    // the step is 10 and k runs from 4 to 9, giving 40 to 90. A span of exactly 60 still uses 10.
    const long long last = static_cast<long long>(std::floor(upperDB / static_cast<double>(step)));
    for (long long k = first; k <= last; ++k)
        ticks.push_back(static_cast<double>(k * step));
    return ticks;
}

std::optional<double> levelBarMarkerX(double markerDB, double lowerDB, double upperDB, double width)
{
    if (!std::isfinite(markerDB) || !(markerDB > lowerDB))
        return std::nullopt;
    // The marker is 2 wide, so its left edge lies 1 before the level: 0.375 of 400 gives 149. At
    // the top of the scale it stops at 398 to stay whole.
    return std::min(std::max(width * levelFraction(markerDB, lowerDB, upperDB) - 1.0, 0.0), width - 2.0);
}

// The pair returned is the left edge and the width, not two edges. A band of -80 to -60 on a scale
// from -100 to -20, 400 wide, gives 100 and 100. A reversed band or one with NaN gives none, and a
// very narrow one is widened to 2 so that it can be seen.
std::optional<std::pair<double, double>> levelBarZone(
    const std::optional<std::pair<double, double>>& band, double lowerDB, double upperDB, double width)
{
    if (!band || !(band->first <= band->second))
        return std::nullopt;
    const double left = width * levelFraction(band->first, lowerDB, upperDB);
    const double right = width * levelFraction(band->second, lowerDB, upperDB);
    return std::make_pair(left, std::max(right - left, 2.0));
}

QString levelBarAccessibleValue(double valueDB, const QString& unitLabel)
{
    if (!std::isfinite(valueDB))
        return QStringLiteral("No signal");
    return formatLevel(valueDB) + QLatin1Char(' ') + unitLabel;
}

double levelBarContentWidth(double offeredWidth)
{
    // An offer of 500 gives 460, one of 300 gives 284, and one below the padding gives 0, for
    // which paintLevelBar() paints nothing.
    return std::clamp(offeredWidth - 2.0 * sidePadding, 0.0, maxContentWidth);
}

int levelBarHeight()
{
    // A fixed sample word stands in for the legend, so the height does not change with the text
    // shown.
    return static_cast<int>(std::ceil(
        barHeight + rowSpacing + scaleHeight + rowSpacing + textSize(legendFont(), QStringLiteral("PEAK")).height()));
}

QRectF levelBarTrackRect(const QSizeF& size)
{
    const double w = levelBarContentWidth(size.width());
    // Must stay the same placement as x0 in paintLevelBar(), or a repaint of the bar alone would
    // miss part of it. A width of 500 puts the track at 20.
    return {std::round((size.width() - w) / 2.0), 0.0, w, barHeight};
}

void paintLevelBar(QPainter& painter, const QSizeF& size, const LevelBarInputs& in)
{
    paintLevelBar(painter, size, in, QRectF(QPointF(0.0, 0.0), size));
}

// The layout follows `size`; `area` neither clips nor moves anything and just decides whether the
// text is drawn.
void paintLevelBar(QPainter& painter, const QSizeF& size, const LevelBarInputs& in, const QRectF& area)
{
    const double w = levelBarContentWidth(size.width());
    if (w <= 0.0)
        return;
    const double x0 = std::round((size.width() - w) / 2.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(x0, 0.0);

    // The bar, its layers cut to the track's rounded shape.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.drawImage(QPointF(0.0, 0.0), barLayers(in, w, ratio));

    // The scale and the legend, unless the area to paint is the bar's alone.
    const double scaleTop = barHeight + rowSpacing;
    // The bar ends at 10 and the text starts at 12, so an area that ends by 12 touches no label.
    if (area.bottom() <= scaleTop) {
        painter.restore();
        return;
    }
    // The scale: each label centred on its tick.
    for (double tick : levelBarTicks(in.lowerDB, in.upperDB)) {
        const QString text = QString::number(static_cast<long long>(tick));
        const QSizeF s = textSize(scaleFont(), text);
        const double x = w * levelFraction(tick, in.lowerDB, in.upperDB);
        // Labels at the ends of the scale reach past the bar by half their width, into the side
        // padding.
        drawCentredText(painter, QRectF(x - s.width() / 2.0, scaleTop + 5.0 - s.height() / 2.0, s.width(), s.height()),
            text, scaleFont(), Theme::axisText());
    }

    // The legend line.
    const double legendTop = scaleTop + scaleHeight + rowSpacing;
    const QFont font = legendFont();
    painter.setPen(Theme::axisText());
    drawLaidOutText(painter, QPointF(0.0, legendTop), font, in.unitLabel);
    // The measured width is taken off the right edge, so the legend ends flush with the bar.
    drawLaidOutText(painter, QPointF(w - laidOutText(font, in.legend).width, legendTop), font, in.legend);
    painter.restore();
}

LevelBarView::LevelBarView(QWidget* parent) : QWidget(parent), description_(new AccessibleDescription(*this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Level"));
    setAccessibleDescription(levelBarAccessibleValue(inputs_.valueDB, inputs_.unitLabel));
}

void LevelBarView::setInputs(const LevelBarInputs& inputs)
{
    if (inputs == inputs_)
        return;
    // New readings alone change the bar's pixels only: the scale and legend stay.
    LevelBarInputs readingsOnly = inputs;
    // With the old readings put back, the copy equals the old inputs exactly when nothing else has
    // changed. The comparison has to come before inputs_ is overwritten.
    readingsOnly.valueDB = inputs_.valueDB;
    readingsOnly.markerDB = inputs_.markerDB;
    const bool barOnly = readingsOnly == inputs_;
    inputs_ = inputs;
    description_->setText(levelBarAccessibleValue(inputs_.valueDB, inputs_.unitLabel));
    // toAlignedRect() rounds outwards, so pixels the bar covers in part are repainted too.
    if (barOnly)
        update(levelBarTrackRect(QSizeF(size())).toAlignedRect());
    else
        update();
}

void LevelBarView::setShowsLabels(bool shows)
{
    if (shows == showsLabels_)
        return;
    showsLabels_ = shows;
    // The height in sizeHint() depends on the flag and the vertical policy is fixed, so the layout
    // has to ask for it again.
    updateGeometry();
    update();
}

int LevelBarView::labelsHeight()
{
    return levelBarHeight() - static_cast<int>(barHeight);
}

QSize LevelBarView::sizeHint() const
{
    return {static_cast<int>(maxContentWidth + 2.0 * sidePadding),
        showsLabels_ ? levelBarHeight() : static_cast<int>(barHeight)};
}

QSize LevelBarView::minimumSizeHint() const
{
    return {static_cast<int>(2.0 * sidePadding) + 60, sizeHint().height()};
}

void LevelBarView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Without its labels only the bar's own strip is painted.
    const QRectF area
        = showsLabels_ ? QRectF(event->rect()) : QRectF(event->rect()) & QRectF(0.0, 0.0, width(), barHeight);
    // Without labels the area ends at 10 at the latest, which makes paintLevelBar() return before
    // the scale.
    paintLevelBar(painter, size(), inputs_, area);
}

} // namespace tonvista
