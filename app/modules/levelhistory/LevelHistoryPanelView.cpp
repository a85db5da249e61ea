/*
 * Builds the level-history panel, a toolbar above a graph, and keeps both in step with the engine.
 * Choices made in the toolbar are written to the settings or to the viewport; their change signals
 * lead back to refresh(), which works out the shown channel and overlays again and pushes the
 * state into the widgets. refresh() also picks the live data to listen to, and signals from that
 * data take the shorter path through liveDataChanged(). ToolbarRowsLayout places the toolbar's
 * groups on one row or two, using widths the panel measures from its own widgets.
 */
#include "modules/levelhistory/LevelHistoryPanelView.h"

#include "bindings/ReadoutParts.h"
#include "engine/MeterEngine.h"
#include "engine/live/LiveMeterData.h"
#include "kit/FirstFitContainer.h"
#include "kit/GraphNote.h"
#include "kit/SymbolIcon.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"
#include "modules/levelhistory/LevelHistoryGraphView.h"
#include "modules/levelhistory/LevelHistoryLive.h"
#include "modules/levelhistory/LevelHistoryMenus.h"
#include "modules/levelhistory/LevelHistoryViewport.h"

#include "sonacore/Enum.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tonvista {

namespace {

QString zoomLabel(LevelHistoryZoom zoom)
{
    // The length is passed on below because a string_view need not end in a null character.
    const std::string_view raw = sonacore::rawValue(zoom);
    return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

QToolButton* plainButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // Reached with Tab only: the ring shows the keyboard's place, as on every other control.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0px; }"
                                         "QToolButton:focus { border: 2px solid %1; border-radius: 3px; }")
                              .arg(Theme::accent().name()));
    return button;
}

// The width `text` takes in the caption label, as the label measures it.
int captionTextWidth(const QLabel& caption, const QString& text)
{
    // Nothing wraps here, since no word-wrap flag is passed; the large rectangle only gives the
    // alignment a space to work in.
    return caption.fontMetrics().boundingRect(QRect(0, 0, 2000, 2000), int(caption.alignment()), text).width();
}

// The width of the widest caption the level history shows, in `caption`.
int widestCaptionWidth(const QLabel& caption)
{
    using sonacore::SPLMetric;
    // The loops pick up new enum cases by themselves, but a new kind of metric has to be added by
    // hand, or the panel's minimum width will not allow for its caption.
    QStringList texts{displayLabel(SPLMetric::leq({}))};
    for (sonacore::Weighting w : sonacore::EnumTraits<sonacore::Weighting>::cases) {
        texts << displayLabel(SPLMetric::peak(w));
        for (sonacore::TimeWeighting t : sonacore::EnumTraits<sonacore::TimeWeighting>::cases)
            texts << displayLabel(SPLMetric::spl(w, t));
    }
    // The suffix goes on every loudness metric, so the result has room for it whichever one is
    // shown.
    for (sonacore::LoudnessMetric m : sonacore::EnumTraits<sonacore::LoudnessMetric>::cases)
        texts << displayLabel(SPLMetric::loudness(m)) + QStringLiteral(" + Momentary");
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, captionTextWidth(caption, text));
    return widest;
}

// The toolbar's two groups: the leading one (name, menus, caption, momentary switch) on the
// left and the trailing one (extremes, reset, zoom, export) on the right of the same row
// while the trailing group fits there with at least `trailingNeed()` of width; else the
// trailing group goes onto a row of its own below, so that nothing is cut or covered and
// the summary keeps its room. The trailing group is given all the width beside or below
// the leading one and lays itself out from the right. Its minimum width counts the leading
// group at `leadingMinimum()`, the widest it is in any unit, so that the panel's minimum
// does not change with the channel's unit.
class ToolbarRowsLayout final : public QLayout {
public:
    // The order of the two calls matters: the rest of the class takes item 0 as the leading group
    // and item 1 as the trailing one. Both functions are called again at each measurement, so they
    // must stay callable as long as the layout lives.
    ToolbarRowsLayout(QWidget* toolbar, QWidget* leading, QWidget* trailing, std::function<int()> trailingNeed,
        std::function<int()> leadingMinimum)
        : QLayout(toolbar), trailingNeed_(std::move(trailingNeed)), leadingMinimum_(std::move(leadingMinimum))
    {
        addWidget(leading);
        addWidget(trailing);
    }
    ~ToolbarRowsLayout() override
    {
        // A QLayout subclass has to delete its own items. takeAt(0) returns null once the list is
        // empty, which ends the loop; the widgets themselves belong to their parent, not to the
        // items.
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override
    {
        return index >= 0 && index < items_.size() ? items_[index] : nullptr;
    }
    QLayoutItem* takeAt(int index) override
    {
        // Ownership of the item passes to the caller. An index out of range gives null, as QLayout
        // expects, and not a failed list access.
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }

    // Whether both groups share one row in a toolbar `width` wide (margins included).
    bool oneRow(int width) const
    {
        const QMargins m = contentsMargins();
        // With margins of 16 on either side, spacing 16, a leading group of 400 and a trailing
        // need of 300, the row needs 400 + 16 + 300 = 716, so a toolbar 748 wide or more keeps one
        // row.
        return leadingSize().width() + spacing() + trailingNeed_() <= width - m.left() - m.right();
    }

    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        const QSize lead = leadingSize();
        // The preferred width counts the trailing group at its full hint, not at trailingNeed_(),
        // which is merely the least that still keeps it on the shared row.
        const QSize trail = items_.size() < 2 ? QSize() : items_[1]->sizeHint();
        return {m.left() + lead.width() + spacing() + trail.width() + m.right(),
            m.top() + std::max(lead.height(), trail.height()) + m.bottom()};
    }
    QSize minimumSize() const override
    {
        const QMargins m = contentsMargins();
        const QSize lead = items_.isEmpty() ? QSize() : items_[0]->minimumSize();
        const QSize trail = items_.size() < 2 ? QSize() : items_[1]->minimumSize();
        // The widths are not added up, because the groups can stand one above the other; the wider
        // one sets the limit. The height covers a single row, and the room for a second one is
        // asked for through heightForWidth().
        return {m.left() + std::max({lead.width(), leadingMinimum_(), trail.width()}) + m.right(),
            m.top() + std::max(lead.height(), trail.height()) + m.bottom()};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QMargins m = contentsMargins();
        const int lead = leadingSize().height();
        const int trail = items_.size() < 2 ? 0 : items_[1]->sizeHint().height();
        // With margins of 8 above and below, a leading height of 20 and a trailing height of 24,
        // one row takes 24 + 16 = 40 and two rows take 20 + 8 + 24 + 16 = 68.
        const int rows = oneRow(width) ? std::max(lead, trail) : lead + rowSpacing + trail;
        return m.top() + rows + m.bottom();
    }

    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        if (items_.size() < 2)
            return;
        const QRect area = rect.marginsRemoved(contentsMargins());
        // Bounded so that the leading group never reaches past the toolbar's margins, even when
        // its hint is larger than the area.
        const QSize lead = leadingSize().boundedTo(area.size());
        // This is the same test on the full width that heightForWidth() makes, so the height asked
        // for and the placement agree.
        if (oneRow(rect.width())) {
            items_[0]->setGeometry(QRect(area.left(), area.top(), lead.width(), area.height()));
            const int x = area.left() + lead.width() + spacing();
            // QRect::right() is one less than the edge, hence the + 1. In a toolbar 800 wide with
            // margins and spacing of 16 and a leading group of 400, x is 432 and the width is 784
            // - 432 = 352.
            items_[1]->setGeometry(QRect(x, area.top(), area.right() + 1 - x, area.height()));
            return;
        }
        const int trail = items_[1]->sizeHint().height();
        items_[0]->setGeometry(QRect(area.left(), area.top(), lead.width(), lead.height()));
        items_[1]->setGeometry(QRect(area.left(), area.top() + lead.height() + rowSpacing, area.width(), trail));
    }

private:
    static constexpr int rowSpacing = 8;

    QSize leadingSize() const { return items_.isEmpty() ? QSize() : items_[0]->sizeHint(); }

    QList<QLayoutItem*> items_;
    std::function<int()> trailingNeed_;
    std::function<int()> leadingMinimum_;
};

} // namespace

LevelHistoryPanelView::LevelHistoryPanelView(MeterEngine& engine, std::optional<QUuid> fixedChannelID, QWidget* parent)
    : ModulePanel(parent), engine_(engine), fixedChannelID_(fixedChannelID), viewport_(new LevelHistoryViewport(this))
{
    // Needed before refresh() first runs, because the overlay menu below is built with this
    // channel.
    shownID_ = levelHistoryShownChannel(engine_, fixedChannelID_);

    auto* toolbar = new QWidget(this);
    toolbar->setAutoFillBackground(true);
    QPalette palette = toolbar->palette();
    palette.setColor(QPalette::Window, Theme::background());
    toolbar->setPalette(palette);
    auto* leading = new QWidget(toolbar);
    auto* row = new QHBoxLayout(leading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    row->addWidget(new SectionLabel(QStringLiteral("Level History"), leading), 0, Qt::AlignVCenter);
    // A panel fixed to one channel gets neither menu, so refresh() tests both pointers before
    // using them.
    if (!fixedChannelID_) {
        channelMenu_ = new LevelHistoryChannelMenu(engine_, leading);
        overlayMenu_ = new LevelHistoryOverlayMenu(engine_, shownID_, leading);
        row->addWidget(channelMenu_, 0, Qt::AlignVCenter);
        row->addWidget(overlayMenu_, 0, Qt::AlignVCenter);
    }
    caption_ = new QLabel(leading);
    caption_->setFont(uiFont(11));
    caption_->setTextFormat(Qt::PlainText);
    caption_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::axisText().name()));
    // The fixed policy makes the row's minimum width count the caption at its full text width. The
    // minimum-width function given to the toolbar layout below relies on this when it subtracts
    // that width.
    caption_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(caption_, 0, Qt::AlignVCenter);

    momentary_ = new QCheckBox(QStringLiteral("Momentary"), leading);
    momentary_->setFont(uiFont(11));
    momentary_->setToolTip(QStringLiteral("Draw Momentary loudness (400 ms) over the Short-Term history"));
    // Only the setting is written here. refresh() sets the box from the setting with signals
    // blocked, so the two do not call each other in a loop.
    connect(momentary_, &QCheckBox::toggled, this,
        [this](bool on) { engine_.settings().levelHistoryShowsMomentary.set(on); });
    row->addWidget(momentary_, 0, Qt::AlignVCenter);

    auto* trailing = new QWidget(toolbar);
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(16);
    trailingRow->addStretch(1);
    // The extremes give way first when the row runs short of room: their times; then the
    // trailing group takes a row of its own, where the extremes go only when even that
    // row is too narrow.
    extremesSlot_ = new FirstFitContainer(trailing);
    extremes_ = new LevelHistoryExtremesSummary(engine_, *viewport_);
    shortExtremes_
        = new LevelHistoryExtremesSummary(engine_, *viewport_, nullptr, LevelHistoryExtremesSummary::Form::short_);
    // The order of these calls is the order of preference: the full summary, the short one, then
    // an empty widget that shows nothing.
    extremesSlot_->addAlternative(extremes_);
    extremesSlot_->addAlternative(shortExtremes_);
    extremesSlot_->addAlternative(new QWidget);
    trailingRow->addWidget(extremesSlot_, 0, Qt::AlignVCenter);

    reset_ = plainButton(trailing);
    reset_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    reset_->setText(QStringLiteral("Reset"));
    reset_->setFont(uiFont(11));
    reset_->setIcon(symbolIcon(Symbol::arrowUturnBackward, Theme::accent()));
    reset_->setIconSize(QSize(symbolPixelSize(11), symbolPixelSize(11)));
    // setStyleSheet() replaces the whole sheet, so the colour is appended to the one from
    // plainButton(); otherwise the flat look and the focus ring would be lost.
    reset_->setStyleSheet(
        reset_->styleSheet() + QStringLiteral("QToolButton { color: %1; }").arg(Theme::accent().name()));
    connect(reset_, &QToolButton::clicked, this, [this] { viewport_->setCustom(std::nullopt); });
    trailingRow->addWidget(reset_, 0, Qt::AlignVCenter);

    zoom_ = new QComboBox(trailing);
    zoom_->setFixedWidth(110);
    zoom_->setFont(uiFont(11));
    // Each entry carries its enum value as data, so the position in the list never has to match
    // the value; both the handler below and refresh() go through that data.
    for (LevelHistoryZoom zoom : sonacore::EnumTraits<LevelHistoryZoom>::cases)
        zoom_->addItem(zoomLabel(zoom), static_cast<int>(zoom));
    connect(zoom_, &QComboBox::activated, this, [this](int index) {
        engine_.settings().levelHistoryZoom.set(static_cast<LevelHistoryZoom>(zoom_->itemData(index).toInt()));
    });
    trailingRow->addWidget(zoom_, 0, Qt::AlignVCenter);

    export_ = plainButton(trailing);
    export_->setIcon(symbolIcon(Symbol::squareAndArrowUp, Theme::axisText()));
    export_->setIconSize(QSize(symbolPixelSize(12), symbolPixelSize(12)));
    export_->setToolTip(QStringLiteral("Export Level History\u2026 (%1)")
                            .arg(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E).toString(QKeySequence::NativeText)));
    connect(export_, &QToolButton::clicked, this, [this] {
        // Calling an empty std::function throws, so the action is tested even though refresh()
        // hides the button while there is none.
        if (exportAction_)
            exportAction_();
    });
    trailingRow->addWidget(export_, 0, Qt::AlignVCenter);

    // The trailing group shares the row while it fits there with the short summary.
    auto* rows = new ToolbarRowsLayout(
        toolbar, leading, trailing,
        [this, trailing] {
            // Swaps the slot's present hint for the short summary's. If the group asks for 620
            // with 300 of it for the slot, and the short form takes 180, the need is 620 - 300 +
            // 180 = 500. A hidden Reset button takes no part in the group's hint, so its
            // appearance can move the group to a second row.
            const int shortWidth = shortExtremes_->sizeHint().width();
            return trailing->sizeHint().width() - extremesSlot_->sizeHint().width() + shortWidth;
        },
        // With the widest caption of any metric and the Momentary switch, which only a
        // loudness channel shows.
        [row, this] {
            // Takes out the current caption and puts in the widest: a row minimum of 400 with a
            // caption of 60 and a widest of 180 gives 520.
            int least = row->minimumSize().width() - captionTextWidth(*caption_, caption_->text())
                + widestCaptionWidth(*caption_);
            // The row leaves out a hidden switch, so its width and one gap are added. isHidden()
            // is the right question here: isVisible() is also false while the panel itself is not
            // yet on screen, and the switch would then be counted twice.
            if (momentary_->isHidden())
                least += row->spacing() + momentary_->sizeHint().width();
            return least;
        });
    rows->setContentsMargins(16, 8, 16, 8);
    rows->setSpacing(16);

    graph_ = new LevelHistoryGraphView(*viewport_, this);
    overlayNote_ = new GraphNote(*graph_);
    // Goes through the setting like the zoom box, so the box and the viewport follow by way of
    // settingChanged().
    connect(graph_, &LevelHistoryGraphView::zoomedOutToSession, this,
        [this] { engine_.settings().levelHistoryZoom.set(LevelHistoryZoom::session); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(toolbar);
    column->addWidget(graph_, 1);

    connect(&engine_.settings(), &EngineSettings::changed, this, &LevelHistoryPanelView::settingChanged);
    connect(&engine_.measurement(), &Measurement::changed, this, &LevelHistoryPanelView::refresh);
    connect(viewport_, &LevelHistoryViewport::changed, this, &LevelHistoryPanelView::refresh);
    // Must be set before any setting changes, or the first unrelated change would look like a new
    // preset and throw away a custom window.
    lastZoom_ = static_cast<int>(engine_.settings().levelHistoryZoom());
    refresh();
}

LevelHistoryPanelView::~LevelHistoryPanelView()
{
    // Cut while the members still exist; QObject's own disconnection comes in the base destructor,
    // after they are gone.
    for (const auto& connection : liveConnections_)
        disconnect(connection);
}

void LevelHistoryPanelView::setExportAction(std::function<void()> action)
{
    exportAction_ = std::move(action);
    // The export button's visibility depends on whether an action is set.
    refresh();
}

void LevelHistoryPanelView::settingChanged()
{
    // A new preset always shows that preset's window; the same preset again changes nothing.
    const int zoom = static_cast<int>(engine_.settings().levelHistoryZoom());
    if (zoom != lastZoom_) {
        lastZoom_ = zoom;
        // The viewport's own signal may already run refresh(), but the call below is still needed
        // for changes that leave the window alone.
        viewport_->setCustom(std::nullopt);
    }
    refresh();
}

void LevelHistoryPanelView::followLiveData()
{
    std::vector<QUuid> ids{shownID_};
    ids.insert(ids.end(), overlayIDs_.begin(), overlayIDs_.end());
    std::vector<std::shared_ptr<const LiveMeterData>> wanted;
    for (const QUuid& id : ids)
        wanted.push_back(engine_.holders().liveData(id));
    // Compares the objects themselves, not the channel ids, so a channel whose live data was
    // replaced by a new object is followed afresh. An unchanged list keeps its connections, which
    // matters because each refresh() comes through here.
    if (wanted == followed_)
        return;
    for (const auto& connection : liveConnections_)
        disconnect(connection);
    liveConnections_.clear();
    followed_ = std::move(wanted);
    for (const auto& live : followed_) {
        liveConnections_.push_back(
            connect(live.get(), &LiveMeterData::changed, this, &LevelHistoryPanelView::liveDataChanged));
        liveConnections_.push_back(
            connect(live.get(), &LiveMeterData::levelHistoryChanged, this, &LevelHistoryPanelView::liveDataChanged));
    }
}

void LevelHistoryPanelView::refresh()
{
    // These three steps depend on each other in this order: the overlays are worked out from the
    // shown channel, and the live data to follow from both.
    shownID_ = levelHistoryShownChannel(engine_, fixedChannelID_);
    overlayIDs_ = levelHistoryOverlayIDs(engine_, shownID_, fixedChannelID_);
    followLiveData();

    if (overlayMenu_)
        overlayMenu_->setBaseChannelID(shownID_);
    if (channelMenu_)
        channelMenu_->refresh();
    caption_->setText(levelHistoryCaption(engine_, shownID_));
    const ChannelInfo* info = engine_.channels().findChannelInfo(shownID_);
    // A channel that is not found gives null and hides the switch, as does one that does not
    // measure loudness.
    momentary_->setVisible(info && info->measuresLoudness);
    {
        // Without the blocker, setChecked() would emit toggled and write the setting back from
        // inside the refresh.
        const QSignalBlocker blocker(momentary_);
        momentary_->setChecked(engine_.settings().levelHistoryShowsMomentary());
    }
    const LevelHistoryZoom zoom = engine_.settings().levelHistoryZoom();
    // No blocker is needed: QComboBox::activated comes from the user's choice, not from
    // setCurrentIndex().
    zoom_->setCurrentIndex(zoom_->findData(static_cast<int>(zoom)));
    reset_->setVisible(viewport_->custom().has_value());
    reset_->setToolTip(QStringLiteral("Back to %1 (or double-click the graph)").arg(zoomLabel(zoom)));
    // A panel fixed to one channel never shows the button, even when it has an action.
    export_->setVisible(!fixedChannelID_ && exportAction_);
    extremes_->setChannelID(shownID_);
    shortExtremes_->setChannelID(shownID_);
    graph_->setInputs(liveLevelHistoryInputs(engine_, shownID_, overlayIDs_));
    overlayNote_->setNotes(undrawnLevelHistoryOverlayNotes(engine_, shownID_, overlayIDs_));
}

void LevelHistoryPanelView::liveDataChanged()
{
    // Uses the ids from the last refresh(). The caption, menus, zoom box and overlay notes are
    // left alone here and wait for the next full refresh.
    extremes_->refresh();
    shortExtremes_->refresh();
    graph_->setInputs(liveLevelHistoryInputs(engine_, shownID_, overlayIDs_));
}

} // namespace tonvista
