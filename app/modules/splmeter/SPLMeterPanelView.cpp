/*
 * Turns the engine's settings, channels and live data into plain input structs for the painted
 * readouts, and stacks the views that draw them. Change signals drive it: the live view's
 * refresh() picks the loudness or the SPL readout for its channel, fills the inputs of that one
 * and, if shown, those of the level bar. The panel shows either the clock or the control bar with
 * the live view, and passes the channel on through setChannelID(). While the window is shown but
 * not seen, a refresh is only marked as due, and an event filter makes up for it later.
 */
#include "modules/splmeter/SPLMeterPanelView.h"

#include "bindings/ReadoutParts.h"
#include "engine/MeterEngine.h"
#include "engine/live/LiveMeterData.h"
#include "kit/Theme.h"
#include "kit/WindowSight.h"
#include "modules/splmeter/LevelBarView.h"
#include "modules/splmeter/MetricControlBar.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonvista {

namespace {

// Minus infinity stays what it is when a finite offset is added or subtracted, and lies below
// every threshold, so an empty level needs no flag of its own.
constexpr double noValue = -std::numeric_limits<double>::infinity();

// A paused measurement still counts as running, so the pause is ruled out separately. The level
// bar tests isRunning() alone, because it keeps its reading through a pause.
bool measuring(const MeterEngine& engine)
{
    return engine.measurement().isRunning() && !engine.measurement().isPaused();
}

// A side value below -200 dB is no value, unless it is under range.
double sideValue(double v, double offset)
{
    // Returned without the offset, so that isUnderRange() still holds for the result.
    if (sonacore::measuringRange::isUnderRange(v))
        return v;
    // The limit itself counts as no value, and so does a NaN that gets here, as it fails the
    // comparison. With an offset of 100, 85 becomes -15.
    return v > -200.0 ? v - offset : noValue;
}

// Shared by sizeHint() and paintEvent(), which must measure the same font for the date to fit.
QFont clockDateFont()
{
    return readoutTextFont(12, QFont::Medium);
}

} // namespace

sonacore::SPLMetric splReadoutMetric(const MeterEngine& engine, const QUuid& id)
{
    const ChannelDisplaySettings d = engine.displays().display(id);
    switch (d.metricMode) {
    case MetricMode::spl:
        return sonacore::SPLMetric::spl(d.splWeighting, d.splTimeWeighting);
    case MetricMode::peak:
        return sonacore::SPLMetric::peak(d.peakWeighting);
    case MetricMode::leq:
        // Leaves the switch for the return below, which a value outside the enum would reach too.
        // Without a default case, a compiler that checks enum switches can point out a mode added
        // later.
        break;
    }
    return sonacore::SPLMetric::leq("user");
}

SPLReadoutInputs liveSPLReadoutInputs(const MeterEngine& engine, const QUuid& id, const LiveMeterData& live)
{
    const double offset = engine.channelView(id).splReadoutDisplayOffsetDB();
    const ChannelDisplaySettings d = engine.displays().display(id);
    SPLReadoutInputs in;
    in.metricLabel = displayLabel(splReadoutMetric(engine, id));
    // The value, its extremes and the side values all lose the same offset, so they stay
    // comparable on one scale. With an offset of 120, a live value of 94 is shown as -26.
    in.valueDB = live.currentSPLValueDB() - offset;
    in.minValueDB = live.minSPLValueDB() - offset;
    in.maxValueDB = live.maxSPLValueDB() - offset;
    in.color = live.trafficLightColor();
    in.isCalibrated = engine.channelView(id).isCalibrated();
    in.showsDBFS = d.showsDBFS;
    in.floorDB = engine.channelView(id).measuringFloorDB();
    // In the other modes the field keeps the default of SPLReadoutInputs.
    if (d.metricMode == MetricMode::leq)
        in.leqElapsedFraction = live.leqElapsedFraction();
    in.clipState = shownClipState(live.inputClipState(), measuring(engine));
    for (double v : live.sideSPLValuesDB())
        in.sideValuesDB.push_back(sideValue(v, offset));
    return in;
}

// The channel ID goes unused: the readings come with the live data, and the headline, target and
// colours are engine-wide settings.
LoudnessReadoutInputs liveLoudnessReadoutInputs(const MeterEngine& engine, const QUuid&, const LiveMeterData& live)
{
    LoudnessReadoutInputs in;
    in.readings = live.loudness().value_or(sonacore::LoudnessReadings{});
    in.headline = engine.settings().loudnessReadout();
    in.target = engine.settings().loudnessTarget();
    in.colors = engine.settings().loudnessColors();
    in.color = live.trafficLightColor();
    in.clipState = shownClipState(live.inputClipState(), measuring(engine));
    return in;
}

// Both limits belong to the higher colour: -3.0 is red, -12.0 yellow, -12.1 green. An active clip
// state gives red even after the peak has fallen, and noValue gives green unless the input clips.
sonacore::RGBAColor inputPeakBarColor(double peakDBFS, InputClipState clipState)
{
    if (clipState == InputClipState::active || peakDBFS >= -3.0)
        return sonacore::RGBAColor::redColor();
    if (peakDBFS >= -12.0)
        return sonacore::RGBAColor::yellowColor();
    return sonacore::RGBAColor::greenColor();
}

// A loudness channel gets a fixed scale from -60 to 0 LUFS, any other a 60 dB scale that moves
// with its input offset. A channel that is gone has no info and takes the second path.
LevelBarInputs liveLevelBarInputs(const MeterEngine& engine, const QUuid& id, const LiveMeterData& live)
{
    LevelBarInputs bar;
    const ChannelInfo* info = engine.channels().findChannelInfo(id);
    if (info && info->measuresLoudness) {
        const auto readings = live.loudness().value_or(sonacore::LoudnessReadings{});
        const LoudnessTarget& target = engine.settings().loudnessTarget();
        // A target of -23 with a tolerance of 1 gives a band from -24 to -22. Both edges count
        // towards the higher colour: -24 is already on target, -22 already above it.
        const double lower = target.targetLUFS - target.toleranceLU;
        const double upper = target.targetLUFS + target.toleranceLU;
        bar.valueDB = readings.momentary;
        bar.markerDB = readings.shortTerm;
        bar.lowerDB = -60.0;
        bar.upperDB = 0.0;
        bar.color = [&] {
            const LoudnessColors& c = engine.settings().loudnessColors();
            if (readings.momentary >= upper)
                return c.aboveTarget;
            if (readings.momentary >= lower)
                return c.onTarget;
            return c.belowTarget;
        }();
        bar.unitLabel = QStringLiteral("LUFS");
        bar.targetBand = std::make_pair(lower, upper); // a reversed band (negative tolerance) is not drawn
        bar.legend = QStringLiteral("BAR MOMENTARY \u00b7 LINE SHORT-TERM");
        return bar;
    }

    const ChannelView view = engine.channelView(id);
    const bool calibrated = view.rtaScale() == RTAScale::spl;
    const double offset = view.inputMeterOffsetDB();
    double peak = noValue;
    double marker = noValue;
    const InputClipState clip = shownClipState(live.inputClipState(), measuring(engine));
    // Paused, the bar holds what it showed, as every display does; stopped, it is empty.
    if (engine.measurement().isRunning()) {
        peak = live.inputPeakDBFS();
        const double hold = live.inputPeakHoldDBFS();
        // A hold at or below the input meter's floor draws no marker.
        marker = hold > LiveMeterData::inputMeterFloorDBFS ? offset + hold : noValue;
    }
    bar.valueDB = offset + peak;
    bar.markerDB = marker;
    // The top of the scale is 0 dBFS shifted by the offset. With an offset of 120 the bar runs
    // from 60 to 120 and a peak of -12 dBFS stands at 108, while its colour is still chosen from
    // the unshifted -12.
    bar.lowerDB = offset - 60.0;
    bar.upperDB = offset;
    bar.color = inputPeakBarColor(peak, clip);
    bar.unitLabel = calibrated ? QStringLiteral("PEAK dB SPL") : QStringLiteral("PEAK dBFS");
    bar.legend = QStringLiteral("LINE PEAK HOLD");
    return bar;
}

// ---- Clock

int msecsToNextSecond(const QTime& now)
{
    // Ranges from 1 to 1000: 0 ms past the second gives a full 1000, 999 ms gives 1. It is never
    // 0, which would make the timer fire again at once.
    return 1000 - now.msec();
}

// Works on the format pattern, not on the finished text: "dddd, MMMM d, yyyy" becomes "MMM d,
// yyyy". The order and separators of the locale survive, and trimming removes the space left where
// the weekday came last.
QString mediumDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The weekday and whatever separates it from the rest go; months are abbreviated.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

ClockReadoutView::ClockReadoutView(QWidget* parent) : QWidget(parent), timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &ClockReadoutView::tick);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Gives the view a moment to paint before the first tick; the timer is not started until the
    // view is shown.
    shown_ = QDateTime::currentDateTime();
}

QString ClockReadoutView::timeText(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("HH:mm:ss"));
}

QString ClockReadoutView::dateText(const QDateTime& moment)
{
    const QLocale locale;
    return locale.toString(moment.date(), mediumDateFormat(locale)).toUpper();
}

void ClockReadoutView::tick()
{
    shown_ = QDateTime::currentDateTime();
    // One firing per second, on the second: armed afresh each time for the next whole second,
    // so neither a late firing nor the timer's granularity carries over to the next one.
    timer_->start(msecsToNextSecond(shown_.time()));
    update();
}

void ClockReadoutView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Brings the time up to date at once and arms the timer, which was stopped while the view was
    // hidden.
    tick();
}

void ClockReadoutView::hideEvent(QHideEvent* event)
{
    // Each tick arms the next one, so without this the clock would go on ticking while hidden.
    timer_->stop();
    QWidget::hideEvent(event);
}

QSize ClockReadoutView::sizeHint() const
{
    // Fixed samples instead of the current time and date, so the hint does not change as the clock
    // runs.
    const QSizeF time = textSize(Theme::readoutFont(), QStringLiteral("00:00:00"));
    const QSizeF date = textSize(clockDateFont(), QStringLiteral("SEP 30, 2000"));
    return {static_cast<int>(std::ceil(std::max(time.width(), date.width()))),
        static_cast<int>(std::ceil(time.height() + 4.0 + date.height()))};
}

void ClockReadoutView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QSizeF time = textSize(Theme::readoutFont(), QStringLiteral("00:00:00"));
    const QSizeF date = textSize(clockDateFont(), QStringLiteral("SEP"));
    // Uses the same text heights and gap of 4 as sizeHint(), so the two have to change together.
    // Any extra height is split evenly above and below, rounded to a whole pixel.
    const qreal top = std::round((height() - (time.height() + 4.0 + date.height())) / 2.0);
    drawCentredText(painter, QRectF(0, top, width(), time.height()), timeText(shown_), Theme::readoutFont(),
        Theme::primaryText(), 0.4);
    drawCentredText(painter, QRectF(0, top + time.height() + 4.0, width(), date.height()), dateText(shown_),
        clockDateFont(), Theme::axisText());
}

// ---- LiveSPLReadoutView

LiveSPLReadoutView::LiveSPLReadoutView(MeterEngine& engine, const QUuid& channelID, QWidget* parent)
    : QWidget(parent)
    , engine_(engine)
    , spl_(new SPLReadoutView(this))
    , loudness_(new LoudnessReadoutView(this))
    , levelBar_(new LevelBarView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(spl_);
    layout->addWidget(loudness_);
    layout->addWidget(levelBar_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&engine.settings(), &EngineSettings::changed, this, &LiveSPLReadoutView::refresh);
    connect(&engine.measurement(), &Measurement::changed, this, &LiveSPLReadoutView::refresh);
    // Has to come last: it sets live_, which refresh() dereferences, and then runs the first
    // refresh.
    setChannelID(channelID);
}

void LiveSPLReadoutView::setChannelID(const QUuid& id)
{
    // The test of live_ lets the first call through even if the ID equals the initial channelID_.
    if (live_ && id == channelID_)
        return;
    channelID_ = id;
    // Otherwise the former channel's data would go on triggering refreshes here.
    disconnect(liveConnection_);
    live_ = engine_.holders().liveData(id);
    liveConnection_ = connect(live_.get(), &LiveMeterData::changed, this, &LiveSPLReadoutView::refresh);
    refresh();
}

void LiveSPLReadoutView::refresh()
{
    // A shown window that is not seen paints nothing: its readouts are brought up to date
    // once, when it is seen again, instead of on every tick meanwhile. (A hidden window keeps
    // them current: it is drawn whole when shown, with no event to catch up on.)
    if (window()->isVisible() && !isSeen(*window())) {
        stale_ = true;
        // Called at each held-back refresh, since the view may have moved to another window or the
        // window may have a new native handle.
        watchWindow();
        return;
    }
    stale_ = false;
    const QUuid id = channelID_;
    const ChannelInfo* info = engine_.channels().findChannelInfo(id);
    const bool loud = info && info->measuresLoudness;
    // The reset callbacks stay with the readouts and may be called later, so they hold a guarded
    // pointer that turns null when the engine is destroyed.
    QPointer<MeterEngine> engine(&engine_);
    // The readouts' resets concern this channel only; a channel that is gone has nothing to
    // reset. "Reset Integration" starts the loudness figures again (with a mark in the level
    // history); "Reset Min/Max" the minimum and maximum only, so the loudness the channel's
    // meter measures on meanwhile keeps its figures.
    const auto resetIntegration = [engine, id] {
        if (engine && engine->channels().findChannelInfo(id))
            engine->measurement().resetLoudness(id);
    };
    const auto resetMinMax = [engine, id] {
        if (engine && engine->channels().findChannelInfo(id))
            engine->holders().resetMinMax(id);
    };
    if (loud) {
        LoudnessReadoutInputs in = liveLoudnessReadoutInputs(engine_, id, *live_);
        in.onReset = resetIntegration;
        loudness_->setInputs(std::move(in));
    } else {
        SPLReadoutInputs in = liveSPLReadoutInputs(engine_, id, *live_);
        in.onResetMinMax = resetMinMax;
        spl_->setInputs(std::move(in));
    }
    spl_->setVisible(!loud);
    loudness_->setVisible(loud);
    levelBar_->setVisible(engine_.settings().splMeterShowsLevelBar());
    // Unlike isVisible(), this is also true while the window itself is hidden, so the bar's inputs
    // stay current then as well.
    if (levelBar_->isVisibleTo(this))
        levelBar_->setInputs(liveLevelBarInputs(engine_, id, *live_));
}

// Takes the taller readout whichever is shown, so the height does not depend on the channel's
// unit. Readouts of 120 and 150 with a bar of 30 give 150 + 10 + 30 = 190; one spacing is enough
// because only one readout is shown at a time.
int LiveSPLReadoutView::tallestHeightForWidth(int width) const
{
    int height = std::max(spl_->tallestHeightForWidth(width), loudness_->tallestHeightForWidth(width));
    if (!levelBar_->isHidden())
        height += layout()->spacing() + levelBarHeight();
    return height;
}

// Watches both the top-level widget and its QWindow, as expose events go to the latter. Filters
// are moved only when either has changed, and the handle may be null while the window has no
// native counterpart.
void LiveSPLReadoutView::watchWindow()
{
    QWidget* top = window();
    if (watchedWindow_ != top) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        top->installEventFilter(this);
    }
    QWindow* handle = top->windowHandle();
    if (watchedHandle_ != handle) {
        if (watchedHandle_)
            watchedHandle_->removeEventFilter(this);
        watchedHandle_ = handle;
        if (handle)
            handle->installEventFilter(this);
    }
}

bool LiveSPLReadoutView::eventFilter(QObject* watched, QEvent* event)
{
    // Seen again: the window asks for its held-back repaint (covered), or its state or
    // exposure changes (minimised); the readouts catch up before it paints.
    if (stale_ && (watched == watchedWindow_ || watched == watchedHandle_)) {
        switch (event->type()) {
        case QEvent::UpdateRequest:
        case QEvent::WindowStateChange:
        case QEvent::Expose:
        case QEvent::Show:
            // These events can also arrive while the window is still out of sight, so this is
            // checked again. refresh() clears stale_, so the events that follow cause no second
            // catch-up.
            if (isSeen(*window()))
                refresh();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- SPLMeterPanelView

SPLMeterPanelView::SPLMeterPanelView(MeterEngine& engine, std::optional<QUuid> fixedChannelID, QWidget* parent)
    : ModulePanel(parent), engine_(engine), fixedChannelID_(fixedChannelID)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Theme::background());
    setPalette(p);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    clock_ = new ClockReadoutView(this);
    bar_ = new MetricControlBar(engine, fixedChannelID, this);
    live_ = new LiveSPLReadoutView(engine, channelID(), this);
    layout->addWidget(clock_);
    layout->addWidget(bar_, 0, Qt::AlignHCenter);
    layout->addWidget(live_);
    // Room the panel has beyond its content (it is as tall as its tallest unit and mode) stays
    // below it: the control bar keeps its place whatever the channel reads.
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The live view follows the settings by itself, but not the choice of channel or clock, which
    // is made in this refresh().
    connect(&engine.settings(), &EngineSettings::changed, this, &SPLMeterPanelView::refresh);
    refresh();
}

QUuid SPLMeterPanelView::channelID() const
{
    if (fixedChannelID_)
        return *fixedChannelID_;
    return engine_.channels().shownChannelID(engine_.settings().splMeterChannelID());
}

// Does not depend on whether the labels are dropped at the moment, so the answer stays the same
// after setLabelsDropped().
int SPLMeterPanelView::droppableLabelsHeight() const
{
    const bool levelBar = !live_->isHidden() && !live_->levelBar()->isHidden();
    return levelBar ? LevelBarView::labelsHeight() : 0;
}

void SPLMeterPanelView::setLabelsDropped(bool dropped)
{
    labelsDropped_ = dropped;
    live_->levelBar()->setShowsLabels(!dropped);
}

// The clock's height does not depend on the width; the bar and the live view are measured at the
// width inside the margins, 268 for a panel of 300. A bar of 30 over a live view of 150 gives 16 +
// 30 + 14 + 150 + 16 = 226.
int SPLMeterPanelView::tallestHeightAt(int width) const
{
    const QMargins margins = layout()->contentsMargins();
    const int inner = width - margins.left() - margins.right();
    int content = 0;
    if (!clock_->isHidden())
        content = clock_->sizeHint().height();
    else
        content = bar_->tallestHeightForWidth(inner) + layout()->spacing() + live_->tallestHeightForWidth(inner);
    return margins.top() + content + margins.bottom();
}

void SPLMeterPanelView::refresh()
{
    // A panel with a fixed channel never shows the clock, whatever the setting says.
    const bool showsClock = engine_.settings().splReadoutShowsClock() && !fixedChannelID_;
    clock_->setVisible(showsClock);
    bar_->setVisible(!showsClock);
    live_->setVisible(!showsClock);
    // Done behind the clock too, so the live view is on the right channel when it comes back. With
    // the channel unchanged the call returns at once.
    live_->setChannelID(channelID());
}

} // namespace tonvista
