#pragma once
// The SPL meter's big numeric display: one level in large digits in its traffic-light
// colour over a width template (so the readout keeps its width as the value changes), the
// metric's name with the unit, the minimum and maximum since the last reset on either side,
// the left and right values of a stereo pair, the clip badge, the Leq integration's
// progress and a "Reset Min/Max" button. One painted widget (the button is its child); it
// shows the values it is given and reads nothing of the engine.

#include "engine/live/InputClipState.h"
#include "modules/splmeter/ReadoutViewBase.h"

#include "sonacore/Metrics/MeasuringRange.h"
#include "sonacore/Metrics/RGBAColor.h"

#include <QColor>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

class QPushButton;

namespace tonvista {
class AccessibleDescription;
}

namespace tonvista {

struct SPLReadoutInputs {
    double valueDB = -std::numeric_limits<double>::infinity();
    QString metricLabel;
    sonacore::RGBAColor color{1, 1, 1, 1};
    bool isCalibrated = false;
    bool showsDBFS = false;
    std::optional<double> leqElapsedFraction;
    double minValueDB = std::numeric_limits<double>::infinity();
    double maxValueDB = -std::numeric_limits<double>::infinity();
    InputClipState clipState = InputClipState::none;
    std::vector<double> sideValuesDB;
    // The floor of the measuring range in the readout's unit: a reading under range
    // (value, MIN, MAX, sides) reads "< " and it.
    double floorDB = sonacore::measuringRange::floorDBFS;
    std::function<void()> onResetMinMax; // no button without it
};

// The text laid out (not drawn) behind the digits: "-00.0" in dBFS or uncalibrated,
// "000.0" for a calibrated channel read in dB SPL.
QString readoutWidthTemplate(bool isCalibrated, bool showsDBFS);

// The metric label: the metric's name in capitals, then the unit suffix as written,
// "  (dBFS)" for a calibrated channel read in dBFS, "  (dBFS, uncalibrated)" in orange for
// an uncalibrated one.
struct MetricLabelLook {
    QString text;
    QColor color;
};
MetricLabelLook metricLabelLook(const QString& metricLabel, bool isCalibrated, bool showsDBFS);

// Where everything lies in a readout `width` wide, the content centred, its top at 0.
struct SPLReadoutLayout {
    QSizeF content;  // the natural size of the whole readout
    QRectF minLabel; // the MIN and MAX labels, 52 wide
    QRectF maxLabel;
    QRectF value; // the big digits' box: the template's size
    QRectF label;
    std::optional<QRectF> sideLine;
    QRectF badge;
    std::optional<QRectF> progress; // the Leq progress bar, 140 wide
    std::optional<QRectF> button;   // where the reset button sits
    QFont valueFont;                // the readout font, shrunk (to 40 % at most) to fit `width`
};
SPLReadoutLayout splReadoutLayout(const SPLReadoutInputs& in, qreal width, const QSizeF& buttonSize);

// What a readout of `width` must repaint when its inputs go from `before` to `after`: the
// whole readout (`whole`) when anything moves, otherwise the columns whose look changed
// (the MIN label, the centre with the digits, metric label, side values and badge, the
// MAX label, the Leq progress bar), never the reset button; empty when nothing would look
// different.
QRegion splReadoutChangedRegion(const SPLReadoutInputs& before, const SPLReadoutInputs& after, qreal width,
    const QSizeF& buttonSize, const QRect& whole);
// The same from the two inputs' layouts at one width and button size.
QRegion splReadoutChangedRegion(const SPLReadoutInputs& before, const SPLReadoutLayout& was,
    const SPLReadoutInputs& after, const SPLReadoutLayout& is, const QRect& whole);

// Paints the readout (all but the button) into a box of `size`.
void paintSPLReadout(QPainter& painter, const QSizeF& size, const SPLReadoutInputs& in, const QSizeF& buttonSize);
// The same with its layout made already, drawing only the parts that reach into `area`: the
// MIN column, the MAX column and what lies between (a repaint for new readings).
void paintSPLReadout(QPainter& painter, const SPLReadoutLayout& layout, const SPLReadoutInputs& in, const QRectF& area);

class SPLReadoutView final : public ReadoutViewBase {
    Q_OBJECT

public:
    explicit SPLReadoutView(QWidget* parent = nullptr);

    void setInputs(SPLReadoutInputs inputs);
    const SPLReadoutInputs& inputs() const noexcept { return inputs_; }
    SPLReadoutLayout currentLayout() const;

protected:
    QSizeF contentSize(qreal width) const override;
    std::optional<QRectF> resetButtonRect(qreal width) const override;
    qreal tallestContentHeight(qreal width) const override;
    QString toolTipAt(const QPointF& pos) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    SPLReadoutInputs inputs_;
    // The layout of inputs_ at the width and button size it was made for, so that a new
    // reading lays out only the new inputs.
    std::optional<SPLReadoutLayout> layout_;
    qreal layoutWidth_ = 0.0;
    QSizeF layoutButton_;
    AccessibleDescription* description_; // child object
};

} // namespace tonvista
