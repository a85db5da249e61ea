#pragma once
// The readout of a channel that measures loudness: the headline loudness value in large
// digits in its traffic-light colour, the target on its left and the highest true peak on
// its right, a row with the momentary, short-term, integrated and range values, the clip
// badge and a "Reset Integration" button. One painted widget (the button is its child); it
// shows what it is given and reads nothing of the engine.

#include "engine/live/InputClipState.h"
#include "engine/settings/LoudnessColors.h"
#include "engine/settings/LoudnessTarget.h"
#include "modules/splmeter/ReadoutViewBase.h"

#include "sonacore/Metrics/LoudnessMetric.h"
#include "sonacore/Metrics/LoudnessReadings.h"
#include "sonacore/Metrics/RGBAColor.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <array>
#include <functional>

class QPushButton;

namespace tonvista {

struct LoudnessReadoutInputs {
    sonacore::LoudnessReadings readings;
    sonacore::LoudnessMetric headline = sonacore::LoudnessMetric::shortTerm;
    LoudnessTarget target;
    LoudnessColors colors = LoudnessColors::defaultColors();
    sonacore::RGBAColor color{1, 1, 1, 1};
    InputClipState clipState = InputClipState::none;
    std::function<void()> onReset; // no button without it
};

// The short name of a loudness metric: "M", "S", "I", "LRA", "TP", "M Max", "S Max".
QString loudnessShortName(sonacore::LoudnessMetric metric);
// A loudness graded against the target: above (at or over target + tolerance), on (from
// target − tolerance), below (lower, and no value).
sonacore::RGBAColor loudnessGrade(double lufs, const LoudnessTarget& target, const LoudnessColors& colors);
// "<name>: on target within ±<tolerance, %g> LU".
QString loudnessTargetToolTip(const LoudnessTarget& target);
// The true peak's colour: within or over the ceiling, the axis text without a value.
QColor truePeakColor(double truePeakDBTP, const LoudnessTarget& target, const LoudnessColors& colors);
// "SHORT-TERM  (LUFS)".
QString loudnessHeadlineLabel(sonacore::LoudnessMetric headline);
// The headline's value text: format(the reading of `headline`), "< -140.0" under range.
QString loudnessHeadlineText(const LoudnessReadoutInputs& in);

// One reading of the row: its short name, value text (with unit), colour and tooltip.
struct LoudnessRowItem {
    QString name;
    QString value;
    QColor color;
    QString toolTip;
};
std::array<LoudnessRowItem, 4> loudnessRowItems(const LoudnessReadoutInputs& in);

struct LoudnessReadoutLayout {
    QSizeF content;
    QRectF targetLabel; // the side labels, 64 wide
    QRectF truePeakLabel;
    QRectF value; // the headline's template box
    QRectF label;
    std::array<QRectF, 4> rowItems;
    QRectF badge;
    std::optional<QRectF> button;
    QFont valueFont;
};
LoudnessReadoutLayout loudnessReadoutLayout(const LoudnessReadoutInputs& in, qreal width, const QSizeF& buttonSize);

void paintLoudnessReadout(
    QPainter& painter, const QSizeF& size, const LoudnessReadoutInputs& in, const QSizeF& buttonSize);

class LoudnessReadoutView final : public ReadoutViewBase {
    Q_OBJECT

public:
    explicit LoudnessReadoutView(QWidget* parent = nullptr);

    void setInputs(LoudnessReadoutInputs inputs);
    const LoudnessReadoutInputs& inputs() const noexcept { return inputs_; }
    LoudnessReadoutLayout currentLayout() const;

protected:
    QSizeF contentSize(qreal width) const override;
    std::optional<QRectF> resetButtonRect(qreal width) const override;
    qreal tallestContentHeight(qreal width) const override;
    QString toolTipAt(const QPointF& pos) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    LoudnessReadoutInputs inputs_;
};

} // namespace tonvista
