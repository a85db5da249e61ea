/*
 * Measures, paints and fades a two-line card for a ring alert. setInputs() takes over the alert,
 * sizes and places the widget and starts a fade towards the opacity the inputs call for; a timer
 * then drives stepFade() until the time is up. The opacity is worked out from the clock when it is
 * needed, not stored per tick, so late ticks do not lengthen a fade. Measuring and painting share
 * fonts, padding and line spacing, and must change together.
 */
#include "kit/RingOutBanner.h"

#include "kit/SpectrumGeometry.h"
#include "kit/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tonvista {

namespace {

constexpr double paddingX = 14.0;
constexpr double paddingY = 8.0;
constexpr double lineSpacing = 2.0;
constexpr double cornerRadius = 8.0;

// In pixels, like the card's padding and corners.
QFont bannerFont(int pixels, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

const QFont& frequencyFont()
{
    static const QFont font = bannerFont(22, QFont::Bold);
    return font;
}

const QFont& noteFont()
{
    static const QFont font = bannerFont(13, QFont::DemiBold);
    return font;
}

QSizeF textSize(const QFont& font, const QString& text)
{
    return QFontMetricsF(font).size(Qt::TextSingleLine, text);
}

} // namespace

double ringOutBannerOpacity(const RingOutBannerInputs& inputs)
{
    if (!inputs.alert)
        return 0.0;
    return inputs.isLive ? 1.0 : 0.6;
}

QSizeF ringOutBannerSize(const sonacore::RingAlert& alert)
{
    const QSizeF frequency = textSize(frequencyFont(), spectrum::ringFrequencyLabel(alert.frequencyHz()));
    const QSizeF note = textSize(noteFont(), spectrum::ringNoteLabel(alert.note()));
    return {std::max(frequency.width(), note.width()) + 2.0 * paddingX,
        frequency.height() + lineSpacing + note.height() + 2.0 * paddingY};
}

void paintRingOutBanner(QPainter& painter, QSizeF size, const sonacore::RingAlert& alert)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card(QPointF(0, 0), size);
    QPainterPath outline;
    outline.addRoundedRect(card, cornerRadius, cornerRadius);
    // The border is centred on the outline, so the clip leaves only its inner half, which stays
    // inside the card.
    painter.setClipPath(outline);
    QColor background = Theme::panelBackground();
    background.setAlphaF(0.95f);
    painter.fillPath(outline, background);
    QColor border = Theme::ringAlert();
    border.setAlphaF(0.6f);
    painter.strokePath(outline, QPen(border, 1.0));

    const QString frequency = spectrum::ringFrequencyLabel(alert.frequencyHz());
    const QString note = spectrum::ringNoteLabel(alert.note());
    const double frequencyHeight = textSize(frequencyFont(), frequency).height();
    const QRectF inner = card.adjusted(paddingX, paddingY, -paddingX, -paddingY);
    painter.setPen(Theme::ringAlert());
    painter.setFont(frequencyFont());
    painter.drawText(QRectF(inner.left(), inner.top(), inner.width(), frequencyHeight), Qt::AlignCenter, frequency);
    painter.setFont(noteFont());
    painter.drawText(inner.adjusted(0, frequencyHeight + lineSpacing, 0, 0), Qt::AlignHCenter | Qt::AlignTop, note);
    painter.restore();
}

RingOutBannerView::RingOutBannerView(QWidget* parent, Clock clock) : QWidget(parent), clock_(std::move(clock))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    fadeTimer_.setInterval(16);
    connect(&fadeTimer_, &QTimer::timeout, this, &RingOutBannerView::stepFade);
    if (parent)
        parent->installEventFilter(this);
    hide();
}

void RingOutBannerView::setInputs(const RingOutBannerInputs& inputs)
{
    if (inputs.alert) {
        shown_ = inputs.alert;
        // toSize() rounds to the nearest, so a width of 120.4 becomes 120; the extra pixel keeps
        // the card, painted at its fractional size, inside the widget.
        resize(ringOutBannerSize(*shown_).toSize() + QSize(1, 1));
        place();
        show();
    }
    const double target = ringOutBannerOpacity(inputs);
    if (target != fadeTo_) {
        // Read before the target and the start time change, since it is worked out from both. An
        // alert lost 125 ms into a fade from 0 to 1 goes out from 0.5, again over the full 250 ms.
        fadeFrom_ = currentOpacity();
        fadeTo_ = target;
        fadeStart_ = clock_();
        fadeTimer_.start();
    }
    // Called here as well because the timer may be stopped: a changed alert at an unchanged
    // opacity still needs its repaint.
    stepFade();
}

double RingOutBannerView::currentOpacity() const
{
    const std::chrono::duration<double> elapsed = clock_() - fadeStart_;
    const double t = std::clamp(elapsed / fadeDuration, 0.0, 1.0);
    return fadeFrom_ + (fadeTo_ - fadeFrom_) * t;
}

bool RingOutBannerView::fadeFinished() const
{
    return clock_() - fadeStart_ >= fadeDuration;
}

void RingOutBannerView::stepFade()
{
    if (fadeFinished()) {
        fadeTimer_.stop();
        // The target is stored exactly as ringOutBannerOpacity() returned it, so comparing with
        // 0.0 is exact.
        if (fadeTo_ == 0.0) {
            shown_.reset();
            hide();
        }
    }
    update();
}

void RingOutBannerView::place()
{
    if (parentWidget())
        move(parentWidget()->width() - width() - inset, inset);
}

bool RingOutBannerView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The base class returns false, so the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void RingOutBannerView::paintEvent(QPaintEvent*)
{
    if (!shown_)
        return;
    QPainter painter(this);
    // Multiplies the card's own alphas: at 0.6 the border's 0.6 comes out at 0.36.
    painter.setOpacity(currentOpacity());
    paintRingOutBanner(painter, ringOutBannerSize(*shown_), *shown_);
}

} // namespace tonvista
