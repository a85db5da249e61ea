/*
 * Shows one channel's spectrogram under a toolbar of floor, ceiling, speed and slice height
 * sliders. Data takes two paths into the view: settingsChanged() rebuilds all its inputs and
 * refreshes the controls, while liveChanged() passes on just the new rows and the signal state.
 * User moves go the other way, from a slider into the engine, whose change signals lead back to
 * settingsChanged(). The panel keeps the attached channel, its live data and its demand in step
 * through attachChannel(), which has to run before the live data is used.
 */
#include "modules/spectrogram/SpectrogramPanelView.h"

#include "bindings/ChannelDemand.h"
#include "bindings/ChannelMenus.h"
#include "engine/ChannelRegistry.h"
#include "engine/ChannelView.h"
#include "engine/InputGainTracker.h"
#include "engine/MeterEngine.h"
#include "engine/SpectrumMath.h"
#include "engine/live/LiveMeterData.h"
#include "engine/settings/EngineSettings.h"
#include "kit/AnchoredPopover.h"
#include "kit/FirstFitContainer.h"
#include "kit/PanelMaximizeToggleButton.h"
#include "kit/PopoverPresentationState.h"
#include "kit/SpectrumGeometry.h"
#include "kit/SymbolIcon.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"
#include "modules/spectrogram/SpectrogramFrequencyAxisView.h"
#include "modules/spectrogram/SpectrogramView.h"

#include <QBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tonvista {

namespace spectrogram {

namespace {

const QString dash = QStringLiteral("\u2014");

// As printf's "%.1f" in the C locale (ties of exact binary values to even), never "-0.0".
QString printfFixed1(double value)
{
    // The largest double has 309 digits before the point, so with a sign, the point and one
    // decimal it still fits.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    if (error != std::errc())
        return dash;
    QString text = QString::fromLatin1(buffer, static_cast<int>(end - buffer));
    // A small negative such as -0.04 rounds to this text; the sign would mean nothing to the
    // reader.
    if (text == QStringLiteral("-0.0"))
        text = QStringLiteral("0.0");
    return text;
}

} // namespace

// The fraction is cut off toward zero, so -72.9 on the dBFS scale reads -72 dBFS. A level that is
// not finite keeps its unit after the dash.
QString levelValueText(double levelDB, RTAScale scale)
{
    const QString unit = scale == RTAScale::dbfs ? QStringLiteral(" dBFS") : QStringLiteral(" dB");
    if (!std::isfinite(levelDB))
        return dash + unit;
    // The integer part without an integer cast: a hand-edited level may be beyond any integer.
    return spectrum::formatFixed(std::trunc(levelDB), 0) + unit;
}

QString speedValueText(double timeSpanSeconds)
{
    return std::isfinite(timeSpanSeconds) ? printfFixed1(timeSpanSeconds) + QLatin1Char('s') : dash;
}

QString sliceHeightValueText(double multiplier)
{
    return std::isfinite(multiplier) ? printfFixed1(multiplier) + QLatin1Char('x') : dash;
}

// Mirrors the time span so that a move to the right means faster: a shorter span gives a higher
// slider value. timeSpanForSpeed() is the same subtraction and undoes it, since speedMirror -
// (speedMirror - t) is t.
double speedSliderValue(double timeSpanSeconds)
{
    return speedMirror - timeSpanSeconds;
}

double timeSpanForSpeed(double sliderValue)
{
    return speedMirror - sliderValue;
}

// QSlider holds integers, so a value is scaled to ticks and rounded to the nearest one. NaN
// becomes the lower bound before the clamp, which would let it through to lround. lower must not
// exceed upper, as std::clamp requires.
int sliderTick(double value, double lower, double upper)
{
    if (std::isnan(value))
        value = lower;
    const double clamped = std::clamp(value, lower, upper); // the bounds are small numbers of dB
    return static_cast<int>(std::lround(clamped * sliderTicksPerUnit));
}

// Inverse of sliderTick() up to its rounding: a value in range comes back within half a tick, not
// always exactly. That is why a displayed value must not be written back.
double sliderValue(int tick)
{
    return static_cast<double>(tick) / sliderTicksPerUnit;
}

// Gathers what the sliders and their texts show. The levels and their bounds belong to the
// channel, while time span and slice height are settings of the whole engine. Levels are passed on
// unclamped, so the text can show a stored level that lies beyond the slider's end.
AdjustValues adjustValues(const MeterEngine& engine, const QUuid& channel)
{
    const ChannelView view = engine.channelView(channel);
    const SpectrogramRanges ranges = view.spectrogramRanges();
    AdjustValues values;
    values.scale = view.rtaScale();
    const SpectrogramRange& range = values.scale == RTAScale::dbfs ? ranges.dbfs : ranges.spl;
    values.floorDB = range.floorDB;
    values.ceilingDB = range.ceilingDB;
    const ChannelView::LevelBounds bounds = view.spectrogramSliderBounds();
    values.lowerDB = bounds.lowerDB;
    values.upperDB = bounds.upperDB;
    values.timeSpanSeconds = engine.settings().spectrogramTimeSpanSeconds();
    values.sliceHeightMultiplier = engine.settings().spectrogramSliceHeightMultiplier();
    return values;
}

} // namespace spectrogram

namespace {

using namespace spectrogram;

// One control: its name, a 100-point slider and its value text in a box of fixed width.
QSlider* addControl(QBoxLayout& into, const QString& name, int valueWidth, QLabel*& valueText)
{
    // Created without a parent: adding the row to a layout already installed on a widget makes
    // that widget its owner, and the row's own layout takes the caption, slider and value label
    // likewise. The value label goes back to the caller through valueText.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* caption = new QLabel(name);
    caption->setFont(uiFont(11));
    caption->setStyleSheet(QStringLiteral("color: %1").arg(Theme::axisText().name()));
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setFixedWidth(100);
    slider->setFocusPolicy(Qt::NoFocus);
    valueText = new QLabel;
    QFont mono = uiFont(11);
    mono.setFamily(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    valueText->setFont(mono);
    valueText->setStyleSheet(caption->styleSheet());
    // With the width fixed, a change from -9 to -100 doesn't shift the controls beside it.
    valueText->setFixedWidth(valueWidth);
    valueText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    valueText->setTextFormat(Qt::PlainText);
    layout->addWidget(caption, 0, Qt::AlignVCenter);
    layout->addWidget(slider, 0, Qt::AlignVCenter);
    layout->addWidget(valueText, 0, Qt::AlignVCenter);
    into.addWidget(row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    return slider;
}

// Uses the same conversion as the values, so a value clamped to a bound lands exactly on the
// slider's end.
void setRange(QSlider& slider, double lower, double upper)
{
    slider.setRange(sliderTick(lower, lower, upper), sliderTick(upper, lower, upper));
}

} // namespace

// ---- Controls

SpectrogramAdjustControls::SpectrogramAdjustControls(MeterEngine& engine, Arrangement arrangement, QWidget* parent)
    : QWidget(parent), engine_(engine)
{
    QBoxLayout* layout = arrangement == Arrangement::row ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                                                         : static_cast<QBoxLayout*>(new QVBoxLayout(this));
    if (arrangement == Arrangement::row) {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(16);
    } else {
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(14);
    }
    floor_ = addControl(*layout, QStringLiteral("Floor"), 64, floorText_);
    ceiling_ = addControl(*layout, QStringLiteral("Ceiling"), 64, ceilingText_);
    speed_ = addControl(*layout, QStringLiteral("Speed"), 48, speedText_);
    sliceHeight_ = addControl(*layout, QStringLiteral("Slice Height"), 48, sliceHeightText_);
    // These two ranges are constant and set once, whereas floor and ceiling get theirs from the
    // channel in refresh(). Setting them before the connections matters: a range that excludes the
    // slider's initial 0 moves it and emits valueChanged, which would otherwise store a setting at
    // construction.
    setRange(*speed_, speedSliderMin, speedSliderMax);
    setRange(*sliceHeight_, sliceHeightMin, sliceHeightMax);

    // Only the user's moves arrive here: refresh() moves the sliders under signal blockers.
    connect(floor_, &QSlider::valueChanged, this,
        [this](int tick) { engine_.channels().setSpectrogramFloorDB(sliderValue(tick), channel_); });
    connect(ceiling_, &QSlider::valueChanged, this,
        [this](int tick) { engine_.channels().setSpectrogramCeilingDB(sliderValue(tick), channel_); });
    // Speed and slice height are written to the engine's settings without a channel, so a move
    // here affects every panel that reads them.
    connect(speed_, &QSlider::valueChanged, this,
        [this](int tick) { engine_.settings().spectrogramTimeSpanSeconds.set(timeSpanForSpeed(sliderValue(tick))); });
    connect(sliceHeight_, &QSlider::valueChanged, this,
        [this](int tick) { engine_.settings().spectrogramSliceHeightMultiplier.set(sliderValue(tick)); });
}

void SpectrogramAdjustControls::refresh(const QUuid& channel)
{
    // Stored first because the floor and ceiling handlers write to channel_; it must name the
    // channel whose values the sliders show.
    channel_ = channel;
    const AdjustValues v = adjustValues(engine_, channel);
    {
        // Without the blockers, a clamped or rounded tick would be written over the stored value
        // merely by showing it. They end with this block, so the user's next move is heard again.
        const QSignalBlocker b1(floor_), b2(ceiling_), b3(speed_), b4(sliceHeight_);
        // Ranges precede values, since setValue would hold a new channel's level to the previous
        // channel's range.
        setRange(*floor_, v.lowerDB, v.upperDB);
        setRange(*ceiling_, v.lowerDB, v.upperDB);
        floor_->setValue(sliderTick(v.floorDB, v.lowerDB, v.upperDB));
        ceiling_->setValue(sliderTick(v.ceilingDB, v.lowerDB, v.upperDB));
        speed_->setValue(sliderTick(speedSliderValue(v.timeSpanSeconds), speedSliderMin, speedSliderMax));
        sliceHeight_->setValue(sliderTick(v.sliceHeightMultiplier, sliceHeightMin, sliceHeightMax));
    }
    floorText_->setText(levelValueText(v.floorDB, v.scale));
    ceilingText_->setText(levelValueText(v.ceilingDB, v.scale));
    speedText_->setText(speedValueText(v.timeSpanSeconds));
    sliceHeightText_->setText(sliceHeightValueText(v.sliceHeightMultiplier));
}

// ---- Panel

SpectrogramPanelView::SpectrogramPanelView(MeterEngine& engine, std::optional<ValueBinding<PanelLayout>> maximizeLayout,
    std::optional<QUuid> fixedChannelID, QWidget* parent)
    : ModulePanel(parent), engine_(engine), fixedChannelID_(fixedChannelID)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget;
    toolbar->setAutoFillBackground(true);
    QPalette palette = toolbar->palette();
    palette.setColor(QPalette::Window, Theme::background());
    toolbar->setPalette(palette);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(16);
    row->addWidget(new SectionLabel(QStringLiteral("Spectrogram")), 0, Qt::AlignVCenter);
    // A panel with a fixed channel gets no picker, so later uses of picker_ test it for null.
    if (!fixedChannelID_) {
        // The closures hold a weak pointer, so if the engine is destroyed first they return a null
        // id or do nothing instead of using a dangling reference.
        QPointer<MeterEngine> weak(&engine);
        picker_ = new ChannelPickerMenu(engine,
            {[weak] { return weak ? weak->settings().spectrogramChannelID() : QUuid(); },
                [weak](const QUuid& id) {
                    if (weak)
                        weak->settings().spectrogramChannelID.set(id);
                }});
        row->addWidget(picker_, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);

    adjustments_ = new FirstFitContainer;
    inline_ = new SpectrogramAdjustControls(engine, SpectrogramAdjustControls::Arrangement::row);
    adjustButton_ = new QToolButton;
    adjustButton_->setAutoRaise(true);
    adjustButton_->setIcon(symbolIcon(Symbol::sliderHorizontal3, Theme::axisText()));
    const int side = symbolPixelSize(12);
    adjustButton_->setIconSize(QSize(side, side));
    adjustButton_->setToolTip(QStringLiteral("Adjust Floor, Ceiling, Speed, Slice Height"));
    adjustButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // Two forms of the same adjustments: the full row of sliders first, then the single button
    // that opens them in a popover.
    adjustments_->addAlternative(inline_);
    adjustments_->addAlternative(adjustButton_);
    row->addWidget(adjustments_, 0, Qt::AlignVCenter);

    popoverState_ = new PopoverPresentationState(this);
    popover_ = new AnchoredPopover(this);
    // A second set of controls, as a widget can't sit in both the toolbar and the popover. Both
    // sets write to the same engine and are refreshed together, so they agree.
    popoverControls_ = new SpectrogramAdjustControls(engine, SpectrogramAdjustControls::Arrangement::column);
    popover_->setContent(popoverControls_);
    popoverState_->bind(popover_, adjustButton_);
    connect(adjustButton_, &QToolButton::clicked, popoverState_, [this] { popoverState_->present(); });

    if (maximizeLayout) {
        maximize_ = new PanelMaximizeToggleButton(PanelLayout::spectrogramOnly, *maximizeLayout);
        row->addWidget(maximize_, 0, Qt::AlignVCenter);
    }
    column->addWidget(toolbar);

    view_ = new SpectrogramView;
    column->addWidget(view_, 1);
    // Takes the full column width like the picture above it; with the column's margins at zero, a
    // frequency has the same x in both.
    axis_ = new SpectrogramFrequencyAxisView(spectrum::minHz, spectrum::maxHz);
    column->addWidget(axis_);

    channel_ = channelID();
    // The order from here on is fixed. The demand needs view_, attachChannel() calls
    // demand_->setIds(), and settingsChanged() dereferences live_. That last call wouldn't attach
    // by itself, because channel_ already equals channelID() when it runs.
    demand_ = demandsChannels(*view_, engine, {channel_}, ChannelDemand::spectrogram);
    attachChannel(channel_);

    connect(&engine.settings(), &EngineSettings::changed, this, &SpectrogramPanelView::settingsChanged);
    connect(&engine.status(), &EngineStatus::changed, this, &SpectrogramPanelView::settingsChanged);
    connect(&engine.gains(), &InputGainTracker::changed, this, &SpectrogramPanelView::settingsChanged);
    settingsChanged();
}

SpectrogramPanelView::~SpectrogramPanelView() = default;

// A fixed channel wins over the setting; otherwise the registry turns the stored choice into the
// channel to show.
QUuid SpectrogramPanelView::channelID() const
{
    if (fixedChannelID_)
        return *fixedChannelID_;
    return engine_.channels().shownChannelID(engine_.settings().spectrogramChannelID());
}

void SpectrogramPanelView::attachChannel(const QUuid& id)
{
    channel_ = id;
    // The old connection is cut before live_ is replaced, or the previous channel's updates would
    // go on calling liveChanged(). On the first call the connection is still empty and
    // disconnecting it does nothing. The view isn't told of the new history here, so
    // settingsChanged() must follow in the same step.
    disconnect(liveConnection_);
    live_ = engine_.holders().liveData(id);
    liveConnection_ = connect(live_.get(), &LiveMeterData::changed, this, &SpectrogramPanelView::liveChanged);
    demand_->setIds({id});
}

void SpectrogramPanelView::settingsChanged()
{
    const QUuid id = channelID();
    // Attached again on a real change of channel only; other setting changes keep the live data
    // and its connection.
    if (id != channel_)
        attachChannel(id);

    const ChannelView channel = engine_.channelView(id);
    const SpectrogramRange range = channel.spectrogramColorMapRange();
    const EngineSettings& settings = engine_.settings();
    SpectrogramViewInputs in;
    // A plain pointer into the data held by live_, so it must be replaced in the view whenever
    // live_ changes; setInputs() below does that.
    in.history = &live_->spectrogramHistory();
    in.rowsAdded = live_->spectrogramRowsAdded();
    in.frequencyCount = static_cast<int>(SpectrumMath::spectrogramFrequencies().size());
    in.channel = id;
    in.floorDB = range.floorDB;
    in.ceilingDB = range.ceilingDB;
    // Rows of another calibration than the one shown (made, changed or cleared while
    // measuring) are moved onto its scale, those on screen too.
    ChannelView::SpectrogramRowScale rowScale = channel.spectrogramRowScale();
    // The shift is handed over as a function, which can't be compared with an earlier one. The
    // revision stands in for that comparison: it rises when the row scale differs from the last
    // one and stays put on unrelated setting changes.
    if (rowScale != rowScale_) {
        rowScale_ = rowScale;
        ++rowScaleRevision_;
    }
    // The closure owns its row scale, moved in after rowScale_ took its copy, but refers to the
    // history by pointer. For row i it looks up the calibration kept with that row and returns the
    // shift in dB to the scale shown now.
    in.rowShiftDB = [history = in.history, rowScale = std::move(rowScale)](
                        std::size_t i) { return rowScale.shiftDB(history->calibration(i)); };
    in.rowShiftRevision = rowScaleRevision_;
    in.colorStops = settings.spectrogramColorStops();
    in.rowsPerSecond = 60.0;
    in.timeSpanSeconds = settings.spectrogramTimeSpanSeconds();
    in.sliceHeightMultiplier = settings.spectrogramSliceHeightMultiplier();
    view_->setInputs(std::move(in));
    view_->setNoSignal(live_->noSignal());

    // Both sets are refreshed whichever is on screen, so the popover opens with current values and
    // the right channel.
    inline_->refresh(id);
    popoverControls_->refresh(id);
    if (picker_)
        picker_->refresh();
}

// The short path for incoming data: no setting is read and no control is touched. The row count
// goes along with the history pointer, and the colour range, time span and row shift stay as
// settingsChanged() last set them.
void SpectrogramPanelView::liveChanged()
{
    view_->setRows(&live_->spectrogramHistory(), live_->spectrogramRowsAdded());
    view_->setNoSignal(live_->noSignal());
}

} // namespace tonvista
