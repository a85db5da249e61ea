/*
 * Lets the user pick a channel's target curve and the level at which its zero sits. The curve
 * widget owns the reference widget and hands a new channel down to it, while both listen to the
 * engine on their own. The engine holds the values: a user's move is written through a display
 * binding, then refresh() reads the result back. Signals are blocked during that reading, so
 * showing a value can't store it.
 */
#include "modules/rta/TargetCurveControls.h"

#include "bindings/DisplayBinding.h"
#include "engine/MeterEngine.h"
#include "kit/ElidingComboBox.h"
#include "kit/SpectrumGeometry.h"
#include "kit/UiFont.h"

#include "sonacore/TargetCurves/BuiltInCurves.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tonvista {

namespace {

const QString referenceToolTip
    = QStringLiteral("Where the target curve's 0 dB sits — set separately for the SPL and dBFS readouts");

} // namespace

// A scale other than spl falls to the dBFS entry. The result carries a pointer to member, so
// callers read and write the right field without branching on the scale themselves.
TargetReferenceScale targetReferenceScale(RTAScale scale)
{
    if (scale == RTAScale::spl)
        return {&ChannelDisplaySettings::targetCurveReferenceDB, 40, 120, QStringLiteral("dB SPL")};
    return {&ChannelDisplaySettings::targetCurveReferenceDBFS, -80, 0, QStringLiteral("dBFS")};
}

// The text isn't held to the slider's range: a stored 133.4 dB SPL reads 133 while the slider
// rests at 120.
QString targetReferenceText(double levelDB, const QString& unit)
{
    if (!std::isfinite(levelDB))
        return QStringLiteral("— ") + unit;
    // Formatted as a double: a stored value of any size is shown, never cast.
    return spectrum::formatFixed(std::trunc(levelDB), 0) + QLatin1Char(' ') + unit;
}

int targetReferenceSliderPosition(double levelDB, int minimum, int maximum)
{
    // NaN is caught first because std::clamp would pass it through, and casting NaN to int is
    // undefined. Infinities need no check, as the clamp turns them into an end of the range.
    if (std::isnan(levelDB))
        return minimum;
    return static_cast<int>(std::trunc(std::clamp(levelDB, double(minimum), double(maximum))));
}

// ---- TargetCurveReferenceControl

TargetCurveReferenceControl::TargetCurveReferenceControl(
    MeterEngine& engine, const QUuid& channelID, const QString& label, QWidget* parent)
    : QWidget(parent)
    , engine_(engine)
    , channelID_(channelID)
    , title_(new QLabel(label, this))
    , slider_(new QSlider(Qt::Horizontal, this))
    , value_(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(title_);
    row->addWidget(slider_, 1);
    row->addWidget(value_);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    value_->setFixedWidth(70);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setToolTip(referenceToolTip);
    connect(slider_, &QSlider::valueChanged, this, &TargetCurveReferenceControl::sliderMoved);
    connect(&engine.settings(), &EngineSettings::changed, this, &TargetCurveReferenceControl::refresh);
    connect(&engine.gains(), &InputGainTracker::changed, this, &TargetCurveReferenceControl::refresh);
    refresh();
}

void TargetCurveReferenceControl::setChannelID(const QUuid& id)
{
    channelID_ = id;
    refresh();
}

void TargetCurveReferenceControl::refresh()
{
    const TargetReferenceScale scale = targetReferenceScale(engine_.channelView(channelID_).rtaScale());
    const double level = engine_.displays().display(channelID_).*scale.field;
    // Both setRange and setValue can emit valueChanged; unblocked, that would reach sliderMoved()
    // and overwrite the stored level with its clamped or truncated position. The range goes first,
    // because setValue holds its argument to the range in force.
    const QSignalBlocker blocker(slider_);
    slider_->setRange(scale.minimum, scale.maximum);
    slider_->setValue(targetReferenceSliderPosition(level, scale.minimum, scale.maximum));
    value_->setText(targetReferenceText(level, scale.unit));
}

void TargetCurveReferenceControl::sliderMoved(int value)
{
    // The user's own move: the field of the scale shown now.
    const TargetReferenceScale scale = targetReferenceScale(engine_.channelView(channelID_).rtaScale());
    displayBinding(engine_, channelID_, scale.field).set(static_cast<double>(value));
    refresh();
}

// ---- TargetCurveControls

TargetCurveControls::TargetCurveControls(
    MeterEngine& engine, const QUuid& channelID, const QString& referenceLabel, QWidget* parent)
    : QWidget(parent)
    , engine_(engine)
    , channelID_(channelID)
    , picker_(new ElidingComboBox(this))
    , reference_(new TargetCurveReferenceControl(engine, channelID, referenceLabel, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Target curve"), this));
    row->addWidget(picker_, 1);
    column->addLayout(row);
    column->addWidget(reference_);

    // Shrinks to its host's width, eliding the long curve names.
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker_->setMinimumContentsLength(8);
    // None takes index 0 and carries no data; the curves follow from index 1 with their name as
    // data. refresh() and curveChosen() both rely on this order.
    picker_->addItem(QStringLiteral("None"));
    for (const sonacore::TargetCurve& curve : sonacore::BuiltInCurves::all())
        picker_->addItem(QString::fromStdString(curve.name), QString::fromStdString(curve.name));
    // activated fires on the user's choice only, unlike currentIndexChanged, so setCurrentIndex()
    // in refresh() doesn't come back as a write.
    connect(picker_, &QComboBox::activated, this, &TargetCurveControls::curveChosen);
    connect(&engine.settings(), &EngineSettings::changed, this, &TargetCurveControls::refresh);
    refresh();
}

void TargetCurveControls::setChannelID(const QUuid& id)
{
    channelID_ = id;
    reference_->setChannelID(id);
    refresh();
}

void TargetCurveControls::refresh()
{
    const ChannelDisplaySettings settings = engine_.displays().display(channelID_);
    // A stored name that is no built-in curve selects no item.
    int index = settings.targetCurveName ? -1 : 0;
    if (settings.targetCurveName)
        index = picker_->findData(QString::fromStdString(*settings.targetCurveName));
    const QSignalBlocker blocker(picker_);
    picker_->setCurrentIndex(index);
    // Visibility follows the resolved curve, not the picker's index: a null targetCurve() hides
    // the reference row.
    reference_->setVisible(settings.targetCurve() != nullptr);
}

void TargetCurveControls::curveChosen(int index)
{
    // An empty optional stands for None: index 0 leaves it empty, which clears the stored name.
    std::optional<std::string> name;
    if (index > 0)
        name = picker_->itemData(index).toString().toStdString();
    displayBinding(engine_, channelID_, &ChannelDisplaySettings::targetCurveName).set(name);
    refresh();
}

} // namespace tonvista
