/*
 * Draws a row of frequency labels on a logarithmic axis, leaving out those that would collide.
 * Placement is a chain of static functions free of widget state: labelCenterX() gives the centres,
 * one labelBoxes() measures the texts and the other decides which fit, and paint() draws the boxes
 * that remain. The widget itself adds its frequency range, fixed height and background.
 */
#include "modules/spectrogram/SpectrogramFrequencyAxisView.h"

#include "kit/SpectrumGeometry.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"
#include "modules/spectrogram/SpectrogramView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tonvista {

namespace {

constexpr double endInset = 12.0;

// Measuring and drawing share this font; if they differed, the boxes would no longer match the
// printed text.
QFont labelFont()
{
    return uiFont(9, QFont::Medium);
}

} // namespace

SpectrogramFrequencyAxisView::SpectrogramFrequencyAxisView(double minHz, double maxHz, QWidget* parent)
    : QWidget(parent), minHz_(minHz), maxHz_(maxHz)
{
    // Qt doesn't erase the background under this attribute, so paintEvent() must fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(stripHeight);
}

// Fractions are dropped, not rounded: 1500 gives 1k. A value that is not finite gives 0.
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
    // Across 1000 points from 20 to 20000 Hz, 200 Hz lies one decade of three along, at 333.3.
    // Frequencies under minHz are raised to it; minHz must be above zero and differ from maxHz.
    const double x0 = width * (std::log10(std::max(frequencyHz, minHz)) - std::log10(minHz))
        / (std::log10(maxHz) - std::log10(minHz));
    // In that strip 20 Hz moves from 0 to 12 and 20000 Hz from 1000 to 988. Below 24 points of
    // width the inner max keeps the upper limit at 12, so the centres coincide there.
    return std::min(std::max(x0, endInset), std::max(width - endInset, endInset));
}

std::vector<QRectF> SpectrogramFrequencyAxisView::labelBoxes(
    QSizeF size, std::span<const double> textWidths, double minHz, double maxHz)
{
    const std::span<const double> lines = SpectrogramView::freqAxisLines();
    // The plates in order of precedence, each grown by half the gap on either side.
    std::vector<std::size_t> order;
    std::vector<QRectF> plates;
    for (double f : spectrum::frequencyLabelPrecedence) {
        const auto at = std::find(lines.begin(), lines.end(), f);
        if (at == lines.end())
            continue;
        const auto i = static_cast<std::size_t>(at - lines.begin());
        const double w = i < textWidths.size() ? textWidths[i] : 0.0;
        const double x = labelCenterX(f, size.width(), minHz, maxHz);
        order.push_back(i);
        // A text 20 wide centred at 100 gets a plate from 88 to 112; plates that just touch leave
        // their texts labelGap apart.
        plates.emplace_back(x - w / 2.0 - labelGap / 2.0, 0.0, w + labelGap, size.height());
    }
    const std::vector<bool> kept = spectrum::keptLabels(plates, size);
    // order maps a plate back to its line, so the result follows freqAxisLines() although plates
    // are listed by precedence. A label not kept stays a default, empty box, which paint() skips.
    std::vector<QRectF> boxes(lines.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        if (kept[k])
            boxes[order[k]] = plates[k].adjusted(labelGap / 2.0, 0.0, -labelGap / 2.0, 0.0);
    return boxes;
}

std::vector<QRectF> SpectrogramFrequencyAxisView::labelBoxes(QSizeF size, double minHz, double maxHz)
{
    const QFontMetricsF metrics(labelFont());
    std::vector<double> widths;
    for (double f : SpectrogramView::freqAxisLines())
        widths.push_back(metrics.horizontalAdvance(label(f)));
    return labelBoxes(size, widths, minHz, maxHz);
}

void SpectrogramFrequencyAxisView::paint(QPainter& painter, QSizeF size, double minHz, double maxHz)
{
    painter.save();
    painter.setFont(labelFont());
    painter.setPen(Theme::axisText());
    const std::span<const double> lines = SpectrogramView::freqAxisLines();
    const std::vector<QRectF> boxes = labelBoxes(size, minHz, maxHz);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Centred on (x, 8) at its natural size, never shortened.
        if (!boxes[i].isEmpty())
            painter.drawText(
                boxes[i].adjusted(-1.0, 0.0, 1.0, 0.0), Qt::AlignCenter | Qt::TextDontClip, label(lines[i]));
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
