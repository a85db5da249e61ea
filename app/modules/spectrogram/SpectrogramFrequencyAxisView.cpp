#include "modules/spectrogram/SpectrogramFrequencyAxisView.h"

#include "kit/Theme.h"
#include "kit/UiFont.h"
#include "modules/spectrogram/SpectrogramView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tonvista {

namespace {

constexpr double endInset = 12.0;

} // namespace

SpectrogramFrequencyAxisView::SpectrogramFrequencyAxisView(double minHz, double maxHz, QWidget* parent)
    : QWidget(parent), minHz_(minHz), maxHz_(maxHz)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(stripHeight);
}

QString SpectrogramFrequencyAxisView::label(double frequencyHz)
{
    // Range-checked before the integer cast: the labels name audio frequencies.
    const double f = std::isfinite(frequencyHz) ? std::clamp(frequencyHz, -1e12, 1e12) : 0.0;
    if (f >= 1000.0)
        return QString::number(static_cast<long long>(f / 1000.0)) + QLatin1Char('k');
    return QString::number(static_cast<long long>(f));
}

double SpectrogramFrequencyAxisView::labelCenterX(double frequencyHz, double width, double minHz, double maxHz)
{
    const double x0 = width * (std::log10(std::max(frequencyHz, minHz)) - std::log10(minHz))
        / (std::log10(maxHz) - std::log10(minHz));
    return std::min(std::max(x0, endInset), std::max(width - endInset, endInset));
}

void SpectrogramFrequencyAxisView::paint(QPainter& painter, QSizeF size, double minHz, double maxHz)
{
    painter.save();
    painter.setFont(uiFont(9, QFont::Medium));
    painter.setPen(Theme::axisText());
    const QFontMetricsF metrics(painter.font());
    for (double f : SpectrogramView::freqAxisLines()) {
        const QString text = label(f);
        const double w = metrics.horizontalAdvance(text);
        const double x = labelCenterX(f, size.width(), minHz, maxHz);
        // Centred on (x, 8) at its natural size, never shortened.
        const QRectF box(x - w / 2.0 - 1.0, 0.0, w + 2.0, size.height());
        painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, text);
    }
    painter.restore();
}

QSize SpectrogramFrequencyAxisView::sizeHint() const
{
    return {200, stripHeight};
}

QSize SpectrogramFrequencyAxisView::minimumSizeHint() const
{
    return {0, stripHeight};
}

void SpectrogramFrequencyAxisView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::background());
    paint(painter, size(), minHz_, maxHz_);
}

} // namespace tonvista
