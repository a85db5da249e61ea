/*
 * Builds the header controls that pick a level history's channel and overlays and show its
 * extremes. The channel picker only writes the choice to the engine's settings, and its button is
 * redrawn from the settings' change signal, so the settings stay the one place that holds the
 * choice. The overlay menu supplies its base class with unit comparisons between a candidate
 * channel and the panel's. The summary reads the recorder on refresh(), keeps a snapshot of what
 * its two items display, and on a click turns the snapshot's time into a call on the shared
 * viewport.
 */
#include "modules/levelhistory/LevelHistoryMenus.h"

#include "bindings/ChannelMenus.h"
#include "engine/Identifiers.h"
#include "engine/MeterEngine.h"
#include "kit/BorderlessMenuButton.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"
#include "modules/levelhistory/LevelHistoryGraph.h"
#include "modules/levelhistory/LevelHistoryLive.h"
#include "modules/levelhistory/LevelHistoryViewport.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace tonvista {

namespace {

QFont extremeTitleFont()
{
    return uiFont(9, QFont::DemiBold);
}

// Both fonts are used for measuring in sizeHint() and for drawing in paintEvent(); the two must
// agree or the value is cut off or misplaced.
QFont extremeValueFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    return font;
}

constexpr int extremeItemSpacing = 4;
// The longest stretch of history "Show this moment" shows, seconds.
constexpr double momentSpanSeconds = 60.0;

} // namespace

// ---- LevelHistoryChannelMenu

LevelHistoryChannelMenu::LevelHistoryChannelMenu(MeterEngine& engine, QWidget* parent)
    : QWidget(parent), engine_(engine)
{
    // This call fills in `menu_`, so it has to come before the connection below.
    button_ = addChannelPickerButton(*this, menu_);
    // The entries are rebuilt at each opening, so channels added, renamed or disabled since the
    // last one need no tracking here.
    connect(menu_, &QMenu::aboutToShow, this, &LevelHistoryChannelMenu::fillMenu);
    connect(&engine.settings(), &EngineSettings::changed, this, &LevelHistoryChannelMenu::refresh);
    refresh();
}

void LevelHistoryChannelMenu::refresh()
{
    ChannelRegistry& channels = engine_.channels();
    button_->setHidden(channels.activeChannelInfos().size() < 2);
    // The lookup can come back null, in which case the button shows the main channel.
    const ChannelInfo* current = channels.findChannelInfo(channels.levelHistoryChannelID());
    showChannelOnPicker(*button_, current ? *current : channels.mainChannelInfo());
}

void LevelHistoryChannelMenu::fillMenu()
{
    // Clearing deletes the actions the menu owns, and their connections go with them, so repeated
    // openings don't pile up handlers.
    menu_->clear();
    EngineSettings& settings = engine_.settings();
    // An empty optional means no channel was chosen, and the SPL meter's is followed.
    const std::optional<QUuid> chosen = settings.levelHistoryChannelID();

    QAction* follow = menu_->addAction(QStringLiteral("&Follow SPL Meter"));
    follow->setCheckable(true);
    follow->setChecked(!chosen);
    // `on` is the state after the click. Clicking the entry that is already ticked unticks it and
    // arrives as false, which leaves the setting alone; the tick is back when the menu is next
    // filled.
    connect(follow, &QAction::triggered, this, [this](bool on) {
        if (on)
            engine_.settings().levelHistoryChannelID.set(std::nullopt);
        else
            refresh(); // switching it off does nothing
    });
    menu_->addSeparator();
    // A chosen channel that is gone or disabled: the main input it falls back to is marked.
    const QUuid shown = engine_.channels().levelHistoryChannelID();
    for (const ChannelInfo& info : engine_.channels().activeChannelInfos()) {
        QAction* item = menu_->addAction(menuItemText(info.name));
        item->setData(info.id);
        item->setCheckable(true);
        // While following, no channel is ticked, even the one being shown: the tick then belongs
        // to the follow entry alone.
        item->setChecked(chosen && shown == info.id);
        // The id is captured by value because `info` ends with the loop, long before the action
        // fires.
        connect(item, &QAction::triggered, this, [this, id = info.id](bool on) {
            if (on)
                engine_.settings().levelHistoryChannelID.set(id);
        });
    }
}

// ---- LevelHistoryOverlayMenu

LevelHistoryOverlayMenu::LevelHistoryOverlayMenu(MeterEngine& engine, const QUuid& baseChannelID, QWidget* parent)
    : ChannelOverlayMenu(engine.channels(), engine.settings(), baseChannelID,
        &EngineSettings::levelHistoryOverlayChannelIDs, QStringLiteral("Overlay other channels' history"), parent)
    , engine_(engine)
{
    button()->setFont(uiFont(12));
    // While the base constructor runs, virtual calls don't reach this class's overrides, so the
    // unit checks take part only from here on.
    refresh(); // now with this panel's units
}

std::optional<QString> LevelHistoryOverlayMenu::otherUnit(const QUuid& candidate) const
{
    // The raw labels are compared; only the one returned is turned into display text. Equal units
    // give none, meaning the candidate can be drawn.
    const std::string unit = engine_.channelView(candidate).levelHistoryUnitLabel();
    if (unit == engine_.channelView(baseChannelID()).levelHistoryUnitLabel())
        return std::nullopt;
    return levelUnitText(unit);
}

QString LevelHistoryOverlayMenu::drawHint(const QUuid& candidate) const
{
    const ChannelInfo* info = engine_.channels().findChannelInfo(candidate);
    const ChannelView overlay = engine_.channelView(candidate);
    const ChannelView panel = engine_.channelView(baseChannelID());
    // A candidate that is no longer registered gets an empty name rather than a null dereference.
    return overlayDrawHint(info ? QString::fromStdString(info->name) : QString(),
        levelUnitText(overlay.levelHistoryUnitLabel()), overlay.isCalibrated(),
        levelUnitText(panel.levelHistoryUnitLabel()), panel.isCalibrated());
}

// ---- LevelHistoryExtremeItem

LevelHistoryExtremeItem::LevelHistoryExtremeItem(const QString& title, QWidget* parent)
    : QAbstractButton(parent), title_(title), value_(QStringLiteral("\u2014"))
{
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Show this moment"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The item takes focus from the Tab key but not from a mouse click.
    setFocusPolicy(Qt::TabFocus);
}

void LevelHistoryExtremeItem::setValueText(const QString& value)
{
    if (value == value_)
        return;
    value_ = value;
    // The size policy is fixed, so the layout gives a longer value more room only once it is told
    // that sizeHint() has changed.
    updateGeometry();
    update();
}

QSize LevelHistoryExtremeItem::sizeHint() const
{
    const QFontMetricsF title(extremeTitleFont());
    const QFontMetricsF value(extremeValueFont());
    const double width = title.horizontalAdvance(title_) + extremeItemSpacing + value.horizontalAdvance(value_);
    // Rounded up, since a fraction of a pixel cut off would clip the last character.
    return QSize(
        static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(std::max(title.height(), value.height()))));
}

void LevelHistoryExtremeItem::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (!isEnabled())
        p.setOpacity(0.4);
    else if (isDown())
        p.setOpacity(0.6);
    const QFontMetricsF titleMetrics(extremeTitleFont());
    const double titleWidth = titleMetrics.horizontalAdvance(title_);
    p.setFont(extremeTitleFont());
    p.setPen(Theme::axisText());
    p.drawText(QRectF(0, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, title_);
    p.setFont(extremeValueFont());
    p.setPen(Theme::primaryText());
    // The value starts at the same offset sizeHint() counted: title width plus spacing. The
    // rectangle runs past the right edge, where the widget's own bounds end it.
    p.drawText(QRectF(titleWidth + extremeItemSpacing, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, value_);
}

// ---- LevelHistoryExtremesSummary

LevelHistoryExtremesSummary::LevelHistoryExtremesSummary(
    const MeterEngine& engine, LevelHistoryViewport& viewport, QWidget* parent, Form form)
    : QWidget(parent)
    , engine_(engine)
    , viewport_(viewport)
    , form_(form)
    , channelID_(UUID::main)
    , max_(new LevelHistoryExtremeItem(QStringLiteral("MAX"), this))
    , min_(new LevelHistoryExtremeItem(QStringLiteral("MIN"), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(max_, 0, Qt::AlignVCenter);
    layout->addWidget(min_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The time comes from the snapshot behind the displayed text, not from a new read of the
    // recorder, so a click goes to the moment the user sees.
    connect(max_, &QAbstractButton::clicked, this, [this] {
        if (shown_ && shown_->max)
            showMoment(shown_->max->elapsed);
    });
    connect(min_, &QAbstractButton::clicked, this, [this] {
        if (shown_ && shown_->min)
            showMoment(shown_->min->elapsed);
    });
    refresh();
}

void LevelHistoryExtremesSummary::setChannelID(const QUuid& id)
{
    channelID_ = id;
    refresh();
}

void LevelHistoryExtremesSummary::refresh()
{
    const sonacore::SPLHistoryRecorder& recorder = engine_.holders().levelHistory(channelID_).recorder();
    const sonacore::SPLHistoryRecorder::Extremes extremes
        = recorder.extremes(levelHistoryMetricIndex(engine_, channelID_));
    const ChannelView view = engine_.channelView(channelID_);
    const double offset = view.levelHistoryDisplayOffsetDB();
    std::string unitLabel = view.levelHistoryUnitLabel();
    const double floor = view.measuringFloorDB();
    // The texts change only with the extremes, the offset, the unit and the floor (not every tick).
    Shown shown{extremes.max, extremes.min, offset, std::move(unitLabel), floor};
    // Before the first refresh `shown_` is empty and equals no snapshot, so the texts are set at
    // least once.
    if (shown_ == shown)
        return;
    shown_ = std::move(shown);
    const QString unit = QString::fromStdString(shown_->unit);
    const bool withTime = form_ == Form::full;
    max_->setValueText(levelHistoryExtremeText(extremes.max, offset, unit, withTime, floor));
    min_->setValueText(levelHistoryExtremeText(extremes.min, offset, unit, withTime, floor));
    // In the full form the time is already in the text and the constructor's tooltip stays.
    if (!withTime) {
        const auto tip = [](const std::optional<sonacore::LevelHistoryExtreme>& extreme) {
            return extreme ? QStringLiteral("Show this moment (%1)").arg(levelHistoryTimeLabel(extreme->elapsed))
                           : QStringLiteral("Show this moment");
        };
        max_->setToolTip(tip(extremes.max));
        min_->setToolTip(tip(extremes.min));
    }
    // With no extreme the item is disabled, which dims it and stops its clicks.
    max_->setEnabled(extremes.max.has_value());
    min_->setEnabled(extremes.min.has_value());
}

void LevelHistoryExtremesSummary::showMoment(double elapsed)
{
    const sonacore::SPLHistoryRecorder& recorder = engine_.holders().levelHistory(channelID_).recorder();
    const LevelHistoryTimeRange range = viewport_.range(recorder.duration(), levelHistoryPresetWindow(engine_));
    // With a 600 s window and an extreme at 724 s, the span is 60 s and starts at 694 s; with a 30
    // s window it stays 30 s and starts at 709 s, so a click never zooms out.
    const double span = std::min(range.to - range.from, momentSpanSeconds);
    viewport_.show(elapsed - span / 2.0, span, recorder.duration());
}

} // namespace tonvista
