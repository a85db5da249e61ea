/*
 * Draws a loudness readout as one painted widget from a single inputs struct.
 * loudnessReadoutLayout turns the inputs, a width and the button's size into boxes, and painting,
 * tooltips, the content size and the button's rectangle are taken from those boxes, so what is
 * drawn and what the mouse hits agree. Small helpers before it decide the texts and colours.
 * setInputs replaces the stored inputs, places the button and asks for a repaint. No layout is
 * cached: each use computes it again from the inputs and a width.
 */
#include "modules/splmeter/LoudnessReadoutView.h"

#include "bindings/ChannelColorDot.h"
#include "bindings/ReadoutParts.h"
#include "kit/Theme.h"

#include "sonacore/Metrics/TrafficLightConfig.h"

#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace tonvista {

using sonacore::LoudnessMetric;

namespace {

// The side labels and their gaps take 2 × (64 + 18) = 164 points of the width before the centre
// gets any.
constexpr qreal sideLabelWidth = 64.0;
constexpr qreal rowSpacing = 18.0;
constexpr qreal readingsSpacing = 14.0;

QFont sideTitleFont()
{
    return readoutTextFont(9, QFont::DemiBold, false, 0.5);
}
QFont sideValueFont()
{
    return readoutTextFont(16, QFont::DemiBold);
}
QFont sideUnitFont()
{
    return readoutTextFont(9, QFont::Normal);
}
QFont headlineLabelFont()
{
    return readoutTextFont(12, QFont::Medium);
}
QFont readingsFont()
{
    return readoutTextFont(11, QFont::Medium, true);
}

// Measured from sample characters, not from the current texts, so the height stays the same
// whatever the readings are. The two gaps of 2 points must match those in paintSideLabel, or the
// text would no longer fill its box.
qreal sideLabelHeight()
{
    return textSize(sideTitleFont(), QStringLiteral("T")).height() + 2.0
        + textSize(sideValueFont(), QStringLiteral("0")).height() + 2.0
        + textSize(sideUnitFont(), QStringLiteral("L")).height();
}

// Stacks title, value and unit from the top of the box, each row as high as its own text. Only the
// value takes `color`; title and unit keep the axis colour.
void paintSideLabel(QPainter& painter, const QRectF& box, const QString& title, const QString& value,
    const QString& unit, const QColor& color)
{
    qreal y = box.top();
    const qreal titleHeight = textSize(sideTitleFont(), title).height();
    drawCentredText(
        painter, QRectF(box.left(), y, box.width(), titleHeight), title, sideTitleFont(), Theme::axisText());
    y += titleHeight + 2.0;
    const qreal valueHeight = textSize(sideValueFont(), value).height();
    drawCentredText(painter, QRectF(box.left(), y, box.width(), valueHeight), value, sideValueFont(), color, 0.6);
    y += valueHeight + 2.0;
    drawCentredText(painter, QRectF(box.left(), y, box.width(), textSize(sideUnitFont(), unit).height()), unit,
        sideUnitFont(), Theme::axisText());
}

// A reading: its name, 4 points, its value.
QSizeF rowItemSize(const LoudnessRowItem& item)
{
    // The value is later drawn right-aligned in a box of this width, so the 4 points added here
    // are what keeps it apart from the name.
    const QSizeF name = textSize(readingsFont(), item.name);
    const QSizeF value = textSize(readingsFont(), item.value);
    return {name.width() + 4.0 + value.width(), std::max(name.height(), value.height())};
}

} // namespace

QString loudnessShortName(LoudnessMetric metric)
{
    switch (metric) {
    case LoudnessMetric::momentary:
        return QStringLiteral("M");
    case LoudnessMetric::shortTerm:
        return QStringLiteral("S");
    case LoudnessMetric::integrated:
        return QStringLiteral("I");
    case LoudnessMetric::range:
        return QStringLiteral("LRA");
    case LoudnessMetric::truePeakMax:
        return QStringLiteral("TP");
    case LoudnessMetric::momentaryMax:
        return QStringLiteral("M Max");
    case LoudnessMetric::shortTermMax:
        return QStringLiteral("S Max");
    }
    // Reached only for a value outside the enumerators; without a default label the compiler can
    // warn when a metric is added and not named here.
    return {};
}

sonacore::RGBAColor loudnessGrade(double lufs, const LoudnessTarget& target, const LoudnessColors& colors)
{
    const sonacore::TrafficLightConfig grading(target.name,
        {{target.targetLUFS + target.toleranceLU, colors.aboveTarget},
            {target.targetLUFS - target.toleranceLU, colors.onTarget}},
        colors.belowTarget);
    return grading.color(lufs);
}

QString loudnessTargetToolTip(const LoudnessTarget& target)
{
    // %g drops trailing zeros: a tolerance of 1.0 reads "1", one of 0.5 reads "0.5".
    return QString::fromStdString(target.name) + QStringLiteral(": on target within \u00b1")
        + QString::asprintf("%g", target.toleranceLU) + QStringLiteral(" LU");
}

QColor truePeakColor(double truePeakDBTP, const LoudnessTarget& target, const LoudnessColors& colors)
{
    // Tested before the comparison, because minus infinity would pass as within the ceiling and
    // NaN would fall through to the colour for over it. A peak exactly at the ceiling counts as
    // within.
    if (!std::isfinite(truePeakDBTP))
        return Theme::axisText();
    return qColor(truePeakDBTP <= target.truePeakCeilingDBTP ? colors.truePeakWithin : colors.truePeakOver);
}

QString loudnessHeadlineText(const LoudnessReadoutInputs& in)
{
    return formatLevel(in.readings[in.headline], sonacore::measuringRange::floorLUFS);
}

QString loudnessHeadlineLabel(LoudnessMetric headline)
{
    return displayLabel(sonacore::SPLMetric::loudness(headline)).toUpper() + QStringLiteral("  (LUFS)");
}

// The order of the four items is also the index into LoudnessReadoutLayout::rowItems, so sizes,
// boxes, painting and tooltips rely on it. Only the integrated value is graded against the target.
std::array<LoudnessRowItem, 4> loudnessRowItems(const LoudnessReadoutInputs& in)
{
    const auto& r = in.readings;
    // loudnessGrade would give a missing value the colour for below target, so a reading that is
    // not finite keeps the plain text colour.
    const QColor integratedColor = std::isfinite(r.integrated)
        ? qColor(loudnessGrade(r.integrated, in.target, in.colors))
        : Theme::primaryText();
    const auto name = [](LoudnessMetric m) { return displayLabel(sonacore::SPLMetric::loudness(m)); };
    return {{
        {loudnessShortName(LoudnessMetric::momentary), formatLevel(r.momentary, sonacore::measuringRange::floorLUFS),
            Theme::primaryText(), name(LoudnessMetric::momentary)},
        {loudnessShortName(LoudnessMetric::shortTerm), formatLevel(r.shortTerm, sonacore::measuringRange::floorLUFS),
            Theme::primaryText(), name(LoudnessMetric::shortTerm)},
        {loudnessShortName(LoudnessMetric::integrated), formatLevel(r.integrated, sonacore::measuringRange::floorLUFS),
            integratedColor, name(LoudnessMetric::integrated)},
        {loudnessShortName(LoudnessMetric::range), formatLevel(r.range) + QStringLiteral(" LU"), Theme::primaryText(),
            name(LoudnessMetric::range)},
    }};
}

// Works downwards: the centre block between its side labels, the readings row, the badge, then the
// button if there is one. The value's box comes from a fixed template text, so changing digits do
// not move the headline.
LoudnessReadoutLayout loudnessReadoutLayout(const LoudnessReadoutInputs& in, qreal width, const QSizeF& buttonSize)
{
    LoudnessReadoutLayout layout;
    const QString widthTemplate = QStringLiteral("-00.0");
    // Held at zero for a width under 164 points, where the side labels alone would leave a
    // negative room.
    const qreal availableCentre = std::max(0.0, width - 2.0 * (sideLabelWidth + rowSpacing));
    layout.valueFont = shrunkToFit(Theme::readoutFont(), widthTemplate, availableCentre, 0.4);
    const QSizeF templateSize = textSize(layout.valueFont, widthTemplate);
    const QSizeF labelSize = textSize(headlineLabelFont(), loudnessHeadlineLabel(in.headline));
    // The label may be squeezed to 70 % of its width before it widens the centre. With a label of
    // 100 and 80 points available the centre is 80; with 50 available it is 70. It is never
    // narrower than the value's template.
    const qreal centreWidth = std::max(
        templateSize.width(), std::min(labelSize.width(), std::max(availableCentre, labelSize.width() * 0.7)));
    const qreal centreHeight = templateSize.height() + 4.0 + labelSize.height();
    const qreal sideHeight = sideLabelHeight();
    const qreal topHeight = std::max(centreHeight, sideHeight);

    // The readings row, as wide as its items.
    const auto items = loudnessRowItems(in);
    std::array<QSizeF, 4> itemSizes;
    qreal rowWidth = 0.0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The spacing is added before each item but the first, so four items have three gaps, 42
        // points.
        itemSizes[i] = rowItemSize(items[i]);
        rowWidth += itemSizes[i].width() + (i ? readingsSpacing : 0.0);
    }
    const QSizeF badgeSize = clipBadgeSize(in.clipState);
    const qreal topWidth = 2.0 * (sideLabelWidth + rowSpacing) + centreWidth;
    // The widest part sets the content's width and the others are centred in it. The button counts
    // only when there is a reset callback.
    const qreal contentWidth = std::max({topWidth, rowWidth, badgeSize.width(), in.onReset ? buttonSize.width() : 0.0});
    // Negative when the content is wider than the view: 220 points in 200 give -10, so the
    // overhang is the same on both sides.
    const qreal x0 = std::round((width - contentWidth) / 2.0);
    const qreal topX = x0 + std::round((contentWidth - topWidth) / 2.0);

    // Side labels and centre block are each centred in the height of the taller one, which
    // therefore starts at the top.
    const qreal sideTop = std::round((topHeight - sideHeight) / 2.0);
    layout.targetLabel = QRectF(topX, sideTop, sideLabelWidth, sideHeight);
    const qreal centreX = topX + sideLabelWidth + rowSpacing;
    layout.truePeakLabel = QRectF(centreX + centreWidth + rowSpacing, sideTop, sideLabelWidth, sideHeight);
    qreal y = std::round((topHeight - centreHeight) / 2.0);
    layout.value
        = QRectF(centreX + (centreWidth - templateSize.width()) / 2.0, y, templateSize.width(), templateSize.height());
    y += templateSize.height() + 4.0;
    layout.label = QRectF(centreX, y, centreWidth, labelSize.height());

    y = topHeight + 6.0;
    qreal x = x0 + std::round((contentWidth - rowWidth) / 2.0);
    qreal rowHeight = 0.0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        layout.rowItems[i] = QRectF(x, y, itemSizes[i].width(), itemSizes[i].height());
        x += itemSizes[i].width() + readingsSpacing;
        rowHeight = std::max(rowHeight, itemSizes[i].height());
    }
    y += rowHeight + 6.0;
    layout.badge
        = QRectF(std::round(x0 + (contentWidth - badgeSize.width()) / 2.0), y, badgeSize.width(), badgeSize.height());
    y += badgeSize.height();
    // The gap above the button belongs to the button: without a callback both are left out of the
    // content's height and `button` stays empty.
    if (in.onReset) {
        y += 6.0;
        layout.button = QRectF(
            std::round(x0 + (contentWidth - buttonSize.width()) / 2.0), y, buttonSize.width(), buttonSize.height());
        y += buttonSize.height();
    }
    layout.content = QSizeF(contentWidth, y);
    return layout;
}

// The button paints itself as a child widget, but its size is still needed here, because it can
// set the content's width and so shift the other boxes. Only the width of `size` is used; the
// content starts at the top.
void paintLoudnessReadout(
    QPainter& painter, const QSizeF& size, const LoudnessReadoutInputs& in, const QSizeF& buttonSize)
{
    const LoudnessReadoutLayout layout = loudnessReadoutLayout(in, size.width(), buttonSize);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    paintSideLabel(painter, layout.targetLabel, QStringLiteral("TARGET"), formatLevel(in.target.targetLUFS),
        QStringLiteral("LUFS"), Theme::axisText());
    paintSideLabel(painter, layout.truePeakLabel, QStringLiteral("TRUE PEAK"),
        formatLevel(in.readings.truePeakMax, sonacore::measuringRange::floorLUFS), QStringLiteral("dBTP"),
        truePeakColor(in.readings.truePeakMax, in.target, in.colors));
    // Shrunk as the SPL readout's value is, so that "< -140.0" stays clear of the side labels.
    drawCentredText(
        painter, layout.value, loudnessHeadlineText(in), layout.valueFont, qColor(in.color), readoutValueMinimumScale);
    drawCentredText(
        painter, layout.label, loudnessHeadlineLabel(in.headline), headlineLabelFont(), Theme::axisText(), 0.7);

    const auto items = loudnessRowItems(in);
    painter.setFont(readingsFont());
    // Name and value share one box, the name at its left edge and the value at its right, each in
    // its own colour.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QRectF box = layout.rowItems[i];
        const qreal nameWidth = textSize(readingsFont(), items[i].name).width();
        painter.setPen(Theme::axisText());
        painter.drawText(
            QRectF(box.left(), box.top(), nameWidth, box.height()), Qt::AlignLeft | Qt::AlignVCenter, items[i].name);
        painter.setPen(items[i].color);
        painter.drawText(QRectF(box.left(), box.top(), box.width(), box.height()), Qt::AlignRight | Qt::AlignVCenter,
            items[i].value);
    }
    paintClipBadge(painter, layout.badge, in.clipState);
    painter.restore();
}

// ---- LoudnessReadoutView

LoudnessReadoutView::LoudnessReadoutView(QWidget* parent) : ReadoutViewBase(QStringLiteral("Reset Integration"), parent)
{
    resetButton()->setToolTip(
        QStringLiteral("Start a new measurement: clears Integrated, Loudness Range and True Peak"));
    // The callback is looked up at the click, so setInputs can replace it without a new
    // connection. The test matters because calling an empty std::function throws.
    connect(resetButton(), &QPushButton::clicked, this, [this] {
        if (inputs_.onReset)
            inputs_.onReset();
    });
}

void LoudnessReadoutView::setInputs(LoudnessReadoutInputs inputs)
{
    // Only the headline's name, the badge's text and the button change the readout's size.
    const bool geometryChanged = inputs.headline != inputs_.headline || bool(inputs.onReset) != bool(inputs_.onReset)
        || (inputs.clipState == InputClipState::latched) != (inputs_.clipState == InputClipState::latched);
    // The move must come after the comparison above, which needs both the old and the new inputs.
    inputs_ = std::move(inputs);
    resetButton()->setVisible(bool(inputs_.onReset));
    if (geometryChanged)
        updateGeometry();
    placeButton();
    update();
}

LoudnessReadoutLayout LoudnessReadoutView::currentLayout() const
{
    return loudnessReadoutLayout(inputs_, width(), resetButton()->sizeHint());
}

QSizeF LoudnessReadoutView::contentSize(qreal width) const
{
    return loudnessReadoutLayout(inputs_, width, resetButton()->sizeHint()).content;
}

std::optional<QRectF> LoudnessReadoutView::resetButtonRect(qreal width) const
{
    return loudnessReadoutLayout(inputs_, width, resetButton()->sizeHint()).button;
}

// Computed on a copy given an empty callback when there is none, so the answer includes the button
// and its gap of 6 points whether or not it is shown now. The stored inputs are left alone.
qreal LoudnessReadoutView::tallestContentHeight(qreal width) const
{
    // With its reset button.
    LoudnessReadoutInputs in = inputs_;
    if (!in.onReset)
        in.onReset = [] {};
    return loudnessReadoutLayout(in, width, resetButton()->sizeHint()).content.height();
}

// Hit-tests the boxes of the current layout. A point in a gap between them, or on the headline,
// gives an empty string.
QString LoudnessReadoutView::toolTipAt(const QPointF& pos) const
{
    const LoudnessReadoutLayout layout = currentLayout();
    QString tip;
    if (layout.targetLabel.contains(pos))
        tip = loudnessTargetToolTip(inputs_.target);
    else if (layout.truePeakLabel.contains(pos))
        tip = QStringLiteral("Highest true peak since the last reset (ceiling ")
            + formatLevel(inputs_.target.truePeakCeilingDBTP) + QStringLiteral(" dBTP)");
    else if (layout.badge.contains(pos))
        tip = clipBadgeLook(inputs_.clipState).toolTip;
    else {
        const auto items = loudnessRowItems(inputs_);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (layout.rowItems[i].contains(pos))
                tip = items[i].toolTip;
        }
    }
    return tip;
}

void LoudnessReadoutView::paintEvent(QPaintEvent*)
{
    // The button's size hint goes in here just as in currentLayout, so the painted boxes are the
    // ones toolTipAt tests.
    QPainter painter(this);
    paintLoudnessReadout(painter, size(), inputs_, resetButton()->sizeHint());
}

} // namespace tonvista
