/*
 * Lays out, compares and paints one big level reading with its label, side texts, badge, progress
 * bar and reset button. A single layout function turns inputs, width and button size into
 * rectangles; sizing, tooltips, painting and the search for changed areas all start from its
 * result, so they agree on where things lie. The view swaps in new inputs, compares the old and
 * new layouts and texts, and asks for a repaint of the differing region only. It keeps its last
 * layout together with the width and button size it was made for, and uses it only while both
 * still match.
 */
#include "modules/splmeter/SPLReadoutView.h"

#include "bindings/ChannelColorDot.h"
#include "bindings/ReadoutParts.h"
#include "kit/AccessibleDescription.h"
#include "kit/Theme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tonvista {

namespace {

// The two side columns and their gaps take 2 × (52 + 18) = 140 of the width before the centre gets
// anything: at a width of 400, 260 is left for the digits.
constexpr qreal minMaxWidth = 52.0;
constexpr qreal rowSpacing = 18.0;
constexpr qreal progressWidth = 140.0;
constexpr qreal progressHeight = 4.0;

QFont minMaxTitleFont()
{
    return readoutTextFont(9, QFont::DemiBold, false, 0.5);
}
QFont minMaxValueFont()
{
    return readoutTextFont(16, QFont::DemiBold);
}
QFont metricLabelFont()
{
    return readoutTextFont(12, QFont::Medium);
}
QFont sideLineFont()
{
    return readoutTextFont(11, QFont::Medium, true);
}

// Must add up the same parts as paintMinMaxLabel, including the gap of 2 between title and value,
// because the painter gives the value whatever height is left below the title.
qreal minMaxHeight()
{
    return textSize(minMaxTitleFont(), QStringLiteral("MIN")).height() + 2.0
        + textSize(minMaxValueFont(), QStringLiteral("0")).height();
}

// The title takes its own text height at the top and the value the rest of the box. The value may
// shrink to 0.6 of its size, which keeps a long under-range text within the fixed column width.
void paintMinMaxLabel(QPainter& painter, const QRectF& box, const QString& title, double valueDB, double floorDB)
{
    const qreal titleHeight = textSize(minMaxTitleFont(), title).height();
    drawCentredText(
        painter, QRectF(box.left(), box.top(), box.width(), titleHeight), title, minMaxTitleFont(), Theme::axisText());
    drawCentredText(painter,
        QRectF(box.left(), box.top() + titleHeight + 2.0, box.width(), box.height() - titleHeight - 2.0),
        formatLevel(valueDB, floorDB), minMaxValueFont(), Theme::axisText(), 0.6);
}

} // namespace

// An uncalibrated channel gets the dBFS template whatever showsDBFS says; only a calibrated one
// with showsDBFS off gets the three-digit form.
QString readoutWidthTemplate(bool isCalibrated, bool showsDBFS)
{
    return !showsDBFS && isCalibrated ? QStringLiteral("000.0") : QStringLiteral("-00.0");
}

MetricLabelLook metricLabelLook(const QString& metricLabel, bool isCalibrated, bool showsDBFS)
{
    // Only the metric's name goes into capitals: the unit keeps its own spelling.
    const QString name = metricLabel.toUpper();
    // Tested before showsDBFS, so an uncalibrated channel keeps the orange warning even when dBFS
    // was chosen for display.
    if (!isCalibrated)
        return {name + QStringLiteral("  (dBFS, uncalibrated)"), Theme::systemOrange()};
    if (showsDBFS)
        return {name + QStringLiteral("  (dBFS)"), Theme::axisText()};
    return {name, Theme::axisText()};
}

// Works from its arguments alone and stacks from top to bottom: first the row of MIN, centre and
// MAX, then the progress bar, then the button. The last two take up height only when their input
// is set. Painting and measuring must both go through here, or the drawn parts and the reported
// size would drift apart.
SPLReadoutLayout splReadoutLayout(const SPLReadoutInputs& in, qreal width, const QSizeF& buttonSize)
{
    SPLReadoutLayout layout;
    const QString widthTemplate = readoutWidthTemplate(in.isCalibrated, in.showsDBFS);
    const qreal availableCentre = std::max(0.0, width - 2.0 * (minMaxWidth + rowSpacing));
    // The font is fitted to the template and not to the current value, so the digits keep their
    // size while the reading changes. Only the width and the choice of template alter it.
    layout.valueFont = shrunkToFit(Theme::readoutFont(), widthTemplate, availableCentre, 0.4);
    const QSizeF templateSize = textSize(layout.valueFont, widthTemplate);

    const MetricLabelLook label = metricLabelLook(in.metricLabel, in.isCalibrated, in.showsDBFS);
    const QSizeF labelSize = textSize(metricLabelFont(), label.text);
    // The label may be squeezed to 70 % of its natural width, the same limit the painter uses. A
    // label 200 wide with 120 available gets max(120, 140) = 140; with 260 available it gets its
    // full 200.
    const qreal labelWidth = std::min(labelSize.width(), std::max(availableCentre, labelSize.width() * 0.7));
    const QString side = sideValuesLine(in.sideValuesDB, in.floorDB);
    const QSizeF sideSize = side.isEmpty() ? QSizeF() : textSize(sideLineFont(), side);
    const QSizeF badgeSize = clipBadgeSize(in.clipState);

    // The widest part decides, and it can exceed the available centre because the parts shrink
    // only so far. With a width of 200 and a centre of 140, the row is 280 wide and x0 becomes
    // -40: the readout then overhangs equally on both sides.
    const qreal centreWidth = std::max({templateSize.width(), labelWidth, sideSize.width(), badgeSize.width()});
    qreal centreHeight = templateSize.height() + 4.0 + labelSize.height() + 4.0 + badgeSize.height();
    if (!side.isEmpty())
        centreHeight += sideSize.height() + 4.0;
    const qreal mmHeight = minMaxHeight();
    // The taller of the centre and the MIN/MAX labels sets the row's height, and the other is
    // centred in it. Tops are rounded to whole units so that the texts do not start at fractional
    // positions.
    const qreal rowHeight = std::max(centreHeight, mmHeight);
    const qreal rowWidth = 2.0 * (minMaxWidth + rowSpacing) + centreWidth;
    const qreal x0 = std::round((width - rowWidth) / 2.0);

    const qreal centreX = x0 + minMaxWidth + rowSpacing;
    const qreal mmTop = std::round((rowHeight - mmHeight) / 2.0);
    layout.minLabel = QRectF(x0, mmTop, minMaxWidth, mmHeight);
    layout.maxLabel = QRectF(centreX + centreWidth + rowSpacing, mmTop, minMaxWidth, mmHeight);

    // The steps below must use the same heights and gaps as centreHeight above; then the badge
    // ends where the centre block ends.
    qreal y = std::round((rowHeight - centreHeight) / 2.0);
    layout.value
        = QRectF(centreX + (centreWidth - templateSize.width()) / 2.0, y, templateSize.width(), templateSize.height());
    y += templateSize.height() + 4.0;
    layout.label = QRectF(centreX, y, centreWidth, labelSize.height());
    y += labelSize.height() + 4.0;
    if (!side.isEmpty()) {
        layout.sideLine
            = QRectF(centreX + (centreWidth - sideSize.width()) / 2.0, y, sideSize.width(), sideSize.height());
        y += sideSize.height() + 4.0;
    }
    layout.badge = QRectF(
        std::round(centreX + (centreWidth - badgeSize.width()) / 2.0), y, badgeSize.width(), badgeSize.height());

    // Restarts from the row's bottom, since the centre block may end higher than the row. With a
    // row of 100, the bar lies from 108 to 112, and a button 24 high starts at 118, giving a
    // content height of 142.
    y = rowHeight;
    if (in.leqElapsedFraction) {
        y += 6.0 + 2.0;
        layout.progress = QRectF(std::round(x0 + (rowWidth - progressWidth) / 2.0), y, progressWidth, progressHeight);
        y += progressHeight;
    }
    if (in.onResetMinMax) {
        y += 6.0;
        layout.button = QRectF(
            std::round(x0 + (rowWidth - buttonSize.width()) / 2.0), y, buttonSize.width(), buttonSize.height());
        y += buttonSize.height();
    }
    layout.content = QSizeF(rowWidth, y);
    return layout;
}

// Lays out both inputs at one width and button size, which the comparison below needs: layouts
// made for different widths would differ everywhere.
QRegion splReadoutChangedRegion(const SPLReadoutInputs& before, const SPLReadoutInputs& after, qreal width,
    const QSizeF& buttonSize, const QRect& whole)
{
    return splReadoutChangedRegion(
        before, splReadoutLayout(before, width, buttonSize), after, splReadoutLayout(after, width, buttonSize), whole);
}

// Compares in two stages. If a rectangle or the digits' font differs, old and new pixels no longer
// cover each other and everything is repainted. Otherwise the rectangles are identical, and it is
// enough to find the columns whose text or colour differs.
QRegion splReadoutChangedRegion(const SPLReadoutInputs& before, const SPLReadoutLayout& was,
    const SPLReadoutInputs& after, const SPLReadoutLayout& is, const QRect& whole)
{
    if (was.content != is.content || was.minLabel != is.minLabel || was.maxLabel != is.maxLabel || was.value != is.value
        || was.label != is.label || was.sideLine != is.sideLine || was.badge != is.badge || was.progress != is.progress
        || was.button != is.button || was.valueFont != is.valueFont)
        return whole;

    // A column is repainted whole, with a pixel's margin for antialiased edges: a text
    // drawn wider than its box stays inside its column.
    const auto column = [&](qreal left, qreal right) {
        // The column ends at the lower of the MIN label's and the badge's bottom, so it covers the
        // row but leaves out the progress bar and the button beneath it.
        return QRectF(left, 0.0, right - left, std::max(is.minLabel.bottom(), is.badge.bottom()))
            .toAlignedRect()
            .adjusted(-1, -1, 1, 1);
    };
    // Equal values show equal texts; only values that moved are formatted to compare.
    const auto shownDiffers
        = [&](double a, double b) { return a != b && formatLevel(a, before.floorDB) != formatLevel(b, after.floorDB); };
    QRegion region;
    // The floor is tested by itself because shownDiffers is false for equal values, while an
    // under-range text contains the floor. A steady -150 changes from "< -140.0" to "< -120.0"
    // when the floor rises from -140 to -120.
    if (shownDiffers(before.minValueDB, after.minValueDB) || before.floorDB != after.floorDB)
        region += column(is.minLabel.left(), is.minLabel.right());
    if (shownDiffers(before.maxValueDB, after.maxValueDB) || before.floorDB != after.floorDB)
        region += column(is.maxLabel.left(), is.maxLabel.right());
    // The label's properties are compared although the layouts were equal: a metric name narrower
    // than the digits can be replaced by another without moving a rectangle. Side values are
    // formatted only once their numbers differ, which saves text work on most comparisons of
    // unchanged pairs.
    const bool centreChanged = shownDiffers(before.valueDB, after.valueDB)
        || qColor(before.color) != qColor(after.color) || before.metricLabel != after.metricLabel
        || before.isCalibrated != after.isCalibrated || before.showsDBFS != after.showsDBFS
        || before.clipState != after.clipState || before.floorDB != after.floorDB
        || (before.sideValuesDB != after.sideValuesDB
            && sideValuesLine(before.sideValuesDB, before.floorDB)
                != sideValuesLine(after.sideValuesDB, after.floorDB));
    if (centreChanged)
        region += column(is.minLabel.right(), is.maxLabel.left());
    // The bar lies below the columns, so it needs its own region. Its presence is already known to
    // be the same before and after, as the layouts matched.
    if (is.progress && before.leqElapsedFraction != after.leqElapsedFraction)
        region += is.progress->toAlignedRect().adjusted(-1, -1, 1, 1);
    // Cuts off the one-pixel margins, and any overhang of a readout wider than the view, at the
    // given rectangle.
    return region & whole;
}

void paintSPLReadout(QPainter& painter, const QSizeF& size, const SPLReadoutInputs& in, const QSizeF& buttonSize)
{
    paintSPLReadout(painter, splReadoutLayout(in, size.width(), buttonSize), in, QRectF(QPointF(0.0, 0.0), size));
}

void paintSPLReadout(QPainter& painter, const SPLReadoutLayout& layout, const SPLReadoutInputs& in, const QRectF& area)
{
    // Three bands of the whole height: the MIN column, the MAX column and the centre. A few
    // points of margin take in what a text's glyphs draw beyond its box.
    constexpr qreal margin = 4.0;
    // The bands are stretched to cover the area's full height, so only the horizontal position
    // decides which of them are drawn.
    const qreal top = std::min(area.top(), 0.0);
    const qreal height = std::max(area.bottom(), layout.content.height()) - top;
    const auto reaches = [&](qreal left, qreal right) {
        return area.intersects(QRectF(left - margin, top, right - left + 2.0 * margin, height));
    };
    const bool drawsMin = reaches(layout.minLabel.left(), layout.minLabel.right());
    const bool drawsMax = reaches(layout.maxLabel.left(), layout.maxLabel.right());
    const bool drawsCentre = reaches(layout.minLabel.right(), layout.maxLabel.left());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    if (drawsMin)
        paintMinMaxLabel(painter, layout.minLabel, QStringLiteral("MIN"), in.minValueDB, in.floorDB);
    if (drawsMax)
        paintMinMaxLabel(painter, layout.maxLabel, QStringLiteral("MAX"), in.maxValueDB, in.floorDB);
    // The bar is tested separately because it can be wider than the centre band: with a centre of
    // 90 the band is 90 + 36 = 126 wide, the bar 140. This early return needs its own restore to
    // balance the save above.
    if (!drawsCentre && !(layout.progress && area.intersects(layout.progress->adjusted(-1.0, -1.0, 1.0, 1.0)))) {
        painter.restore();
        return;
    }

    // The digits centred over the template's box, which is laid out but never drawn.
    // "< -140.0" under range is wider than the template: shrunk to stay inside its box.
    drawCentredText(painter, layout.value, formatLevel(in.valueDB, in.floorDB), layout.valueFont, qColor(in.color),
        readoutValueMinimumScale);
    // qColor keeps the colour's alpha; the digits take it as their opacity.

    const MetricLabelLook label = metricLabelLook(in.metricLabel, in.isCalibrated, in.showsDBFS);
    // The 0.7 must match the limit in splReadoutLayout, which may have made the box that much
    // narrower than the text.
    drawCentredText(painter, layout.label, label.text, metricLabelFont(), label.color, 0.7);
    if (layout.sideLine)
        drawCentredText(
            painter, *layout.sideLine, sideValuesLine(in.sideValuesDB, in.floorDB), sideLineFont(), Theme::axisText());
    paintClipBadge(painter, layout.badge, in.clipState);

    if (layout.progress) {
        const QRectF track = *layout.progress;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::controlBackground());
        painter.drawRoundedRect(track, 2.0, 2.0);
        // std::clamp would hand a NaN through unchanged and turn positive infinity into a full
        // bar, so a fraction that is not finite counts as 0. A fraction of 0.25 fills 35 of the
        // 140, and 1.2 fills the whole track.
        const double fraction
            = std::isfinite(*in.leqElapsedFraction) ? std::clamp(*in.leqElapsedFraction, 0.0, 1.0) : 0.0;
        if (fraction > 0.0) {
            painter.setBrush(Theme::accent());
            painter.drawRoundedRect(
                QRectF(track.left(), track.top(), track.width() * fraction, track.height()), 2.0, 2.0);
        }
    }
    painter.restore();
}

// ---- SPLReadoutView

SPLReadoutView::SPLReadoutView(QWidget* parent)
    : ReadoutViewBase(QStringLiteral("Reset Min/Max"), parent), description_(new AccessibleDescription(*this))
{
    // Connected once; the callback is looked up at each click, so the one from the latest inputs
    // runs. The test matters because calling an empty std::function throws.
    connect(resetButton(), &QPushButton::clicked, this, [this] {
        if (inputs_.onResetMinMax)
            inputs_.onResetMinMax();
    });
    setAccessibleName(QStringLiteral("Level"));
}

// Replaces the inputs, then updates in turn the button's visibility, the accessible description,
// the size hint, the kept layout, the button's place and finally the region to repaint.
void SPLReadoutView::setInputs(SPLReadoutInputs inputs)
{
    // Must be worked out before the exchange below, which moves the new inputs away. Plain
    // readings are left out: they change many times without altering the size, and a new geometry
    // makes the surrounding layout work again.
    const bool geometryChanged = inputs.sideValuesDB.size() != inputs_.sideValuesDB.size()
        || inputs.leqElapsedFraction.has_value() != inputs_.leqElapsedFraction.has_value()
        || bool(inputs.onResetMinMax) != bool(inputs_.onResetMinMax) || inputs.metricLabel != inputs_.metricLabel
        || inputs.isCalibrated != inputs_.isCalibrated || inputs.showsDBFS != inputs_.showsDBFS
        || (inputs.clipState == InputClipState::latched) != (inputs_.clipState == InputClipState::latched);
    const SPLReadoutInputs before = std::exchange(inputs_, std::move(inputs));
    resetButton()->setVisible(bool(inputs_.onResetMinMax));
    // What assistive technologies read: the value and the metric, and the badge only while shown.
    if (before.valueDB != inputs_.valueDB || before.metricLabel != inputs_.metricLabel
        || before.isCalibrated != inputs_.isCalibrated || before.showsDBFS != inputs_.showsDBFS
        || before.clipState != inputs_.clipState || accessibleDescription().isEmpty()) {
        // Also reached while the description is still empty, so a first call whose inputs equal
        // the defaults sets one too.
        QString description = formatLevel(inputs_.valueDB, inputs_.floorDB) + QLatin1Char(' ')
            + metricLabelLook(inputs_.metricLabel, inputs_.isCalibrated, inputs_.showsDBFS).text;
        if (inputs_.clipState != InputClipState::none)
            description += QStringLiteral(", ") + clipBadgeLook(inputs_.clipState).text;
        description_->setText(description);
    }
    if (geometryChanged)
        updateGeometry();
    // At most one layout per new input (none when only the readings moved): the one before
    // is kept from the last call.
    const qreal w = width();
    const QSizeF buttonSize = resetButton()->sizeHint();
    // After a resize the kept layout belongs to another width. The old inputs are then laid out at
    // the present width, so that the comparison sees only what the inputs changed.
    const bool kept = layout_ && layoutWidth_ == w && layoutButton_ == buttonSize;
    // A copy, because layout_ may be overwritten below while the old layout is still needed for
    // the comparison.
    const SPLReadoutLayout was = kept ? *layout_ : splReadoutLayout(before, w, buttonSize);
    // The layout depends on the readings only through the side values' line.
    const bool sameLayoutInputs = before.metricLabel == inputs_.metricLabel
        && before.isCalibrated == inputs_.isCalibrated && before.showsDBFS == inputs_.showsDBFS
        && before.sideValuesDB == inputs_.sideValuesDB && before.clipState == inputs_.clipState
        && before.leqElapsedFraction.has_value() == inputs_.leqElapsedFraction.has_value()
        && bool(before.onResetMinMax) == bool(inputs_.onResetMinMax);
    // On the first call nothing is kept, so a layout is made here; the dereferences of layout_
    // that follow rely on this.
    if (!kept || !sameLayoutInputs)
        layout_ = splReadoutLayout(inputs_, w, buttonSize);
    layoutWidth_ = w;
    layoutButton_ = buttonSize;
    if (layout_->button && resetButton()->geometry() != layout_->button->toAlignedRect())
        resetButton()->setGeometry(layout_->button->toAlignedRect());
    // Only what looks different: a reading that shows the same digits repaints nothing, and
    // the reset button is never repainted with the readings.
    const QRegion changed = splReadoutChangedRegion(before, was, inputs_, *layout_, rect());
    if (!changed.isEmpty())
        update(changed);
}

// Computed afresh instead of read from layout_, so it is right after a resize even before new
// inputs arrive.
SPLReadoutLayout SPLReadoutView::currentLayout() const
{
    return splReadoutLayout(inputs_, width(), resetButton()->sizeHint());
}

QSizeF SPLReadoutView::contentSize(qreal width) const
{
    return splReadoutLayout(inputs_, width, resetButton()->sizeHint()).content;
}

std::optional<QRectF> SPLReadoutView::resetButtonRect(qreal width) const
{
    return splReadoutLayout(inputs_, width, resetButton()->sizeHint()).button;
}

// Fills in each optional part that is absent and measures the result, so the height stays enough
// when those parts appear later. It works on a copy; the view's inputs are untouched.
qreal SPLReadoutView::tallestContentHeight(qreal width) const
{
    // A stereo pair's side line, the Leq progress and the reset button, in either width
    // template (dB SPL, or dBFS and uncalibrated).
    SPLReadoutInputs in = inputs_;
    // Two zeros merely make the side line appear; values already present are kept.
    if (in.sideValuesDB.empty())
        in.sideValuesDB = {0.0, 0.0};
    in.leqElapsedFraction = in.leqElapsedFraction.value_or(0.0);
    // A callback that does nothing is enough, since the layout only asks whether one is set.
    if (!in.onResetMinMax)
        in.onResetMinMax = [] {};
    qreal tallest = 0.0;
    // The first pass is a calibrated channel in dB SPL, the second an uncalibrated one in dBFS.
    // Both are measured because in a narrow view the two templates can shrink to different font
    // sizes and so to different heights.
    for (const bool dbfs : {false, true}) {
        in.isCalibrated = !dbfs;
        in.showsDBFS = dbfs;
        tallest = std::max(tallest, splReadoutLayout(in, width, resetButton()->sizeHint()).content.height());
    }
    return tallest;
}

QString SPLReadoutView::toolTipAt(const QPointF& pos) const
{
    const SPLReadoutLayout layout = currentLayout();
    QString tip;
    if (layout.badge.contains(pos))
        tip = clipBadgeLook(inputs_.clipState).toolTip;
    else if (layout.sideLine && layout.sideLine->contains(pos))
        tip = QStringLiteral("Left and right sides; the large value combines both");
    return tip;
}

void SPLReadoutView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The layout kept from the last inputs, while it is that of this width and button.
    const QSizeF buttonSize = resetButton()->sizeHint();
    // After a resize the kept layout no longer fits, and one is made for this paint alone; layout_
    // is renewed at the next setInputs.
    const bool kept = layout_ && layoutWidth_ == width() && layoutButton_ == buttonSize;
    // The event's rectangle encloses the whole region to repaint: when only MIN and MAX changed,
    // it spans the centre as well, and the centre is drawn too, though Qt clips the output to the
    // region.
    paintSPLReadout(
        painter, kept ? *layout_ : splReadoutLayout(inputs_, width(), buttonSize), inputs_, QRectF(event->rect()));
}

} // namespace tonvista
