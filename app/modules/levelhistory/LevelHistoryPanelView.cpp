#include "modules/levelhistory/LevelHistoryPanelView.h"

#include "engine/MeterEngine.h"
#include "engine/live/LiveMeterData.h"
#include "kit/FirstFitContainer.h"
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
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace tonvista {

namespace {

QString zoomLabel(LevelHistoryZoom zoom)
{
    const std::string_view raw = sonacore::rawValue(zoom);
    return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

QToolButton* plainButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0px; }"));
    return button;
}

} // namespace

LevelHistoryPanelView::LevelHistoryPanelView(MeterEngine& engine, std::optional<QUuid> fixedChannelID, QWidget* parent)
    : ModulePanel(parent), engine_(engine), fixedChannelID_(fixedChannelID), viewport_(new LevelHistoryViewport(this))
{
    shownID_ = levelHistoryShownChannel(engine_, fixedChannelID_);

    auto* toolbar = new QWidget(this);
    toolbar->setAutoFillBackground(true);
    QPalette palette = toolbar->palette();
    palette.setColor(QPalette::Window, Theme::background());
    toolbar->setPalette(palette);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(16);

    row->addWidget(new SectionLabel(QStringLiteral("Level History"), toolbar), 0, Qt::AlignVCenter);
    if (!fixedChannelID_) {
        channelMenu_ = new LevelHistoryChannelMenu(engine_, toolbar);
        overlayMenu_ = new LevelHistoryOverlayMenu(engine_, shownID_, toolbar);
        row->addWidget(channelMenu_, 0, Qt::AlignVCenter);
        row->addWidget(overlayMenu_, 0, Qt::AlignVCenter);
    }
    caption_ = new QLabel(toolbar);
    caption_->setFont(uiFont(11));
    caption_->setTextFormat(Qt::PlainText);
    caption_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::axisText().name()));
    caption_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(caption_, 0, Qt::AlignVCenter);

    momentary_ = new QCheckBox(QStringLiteral("Momentary"), toolbar);
    momentary_->setFont(uiFont(11));
    momentary_->setToolTip(QStringLiteral("Draw Momentary loudness (400 ms) over the Short-Term history"));
    connect(momentary_, &QCheckBox::toggled, this,
        [this](bool on) { engine_.settings().levelHistoryShowsMomentary.set(on); });
    row->addWidget(momentary_, 0, Qt::AlignVCenter);
    row->addStretch(1);

    // The extremes give way first when the row runs short of room: their times, then the
    // extremes themselves.
    extremesSlot_ = new FirstFitContainer(toolbar);
    extremes_ = new LevelHistoryExtremesSummary(engine_, *viewport_);
    shortExtremes_
        = new LevelHistoryExtremesSummary(engine_, *viewport_, nullptr, LevelHistoryExtremesSummary::Form::short_);
    extremesSlot_->addAlternative(extremes_);
    extremesSlot_->addAlternative(shortExtremes_);
    extremesSlot_->addAlternative(new QWidget);
    row->addWidget(extremesSlot_, 0, Qt::AlignVCenter);

    reset_ = plainButton(toolbar);
    reset_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    reset_->setText(QStringLiteral("Reset"));
    reset_->setFont(uiFont(11));
    reset_->setIcon(symbolIcon(Symbol::arrowUturnBackward, Theme::accent()));
    reset_->setIconSize(QSize(symbolPixelSize(11), symbolPixelSize(11)));
    reset_->setStyleSheet(
        reset_->styleSheet() + QStringLiteral("QToolButton { color: %1; }").arg(Theme::accent().name()));
    connect(reset_, &QToolButton::clicked, this, [this] { viewport_->setCustom(std::nullopt); });
    row->addWidget(reset_, 0, Qt::AlignVCenter);

    zoom_ = new QComboBox(toolbar);
    zoom_->setFixedWidth(110);
    zoom_->setFont(uiFont(11));
    for (LevelHistoryZoom zoom : sonacore::EnumTraits<LevelHistoryZoom>::cases)
        zoom_->addItem(zoomLabel(zoom), static_cast<int>(zoom));
    connect(zoom_, &QComboBox::activated, this, [this](int index) {
        engine_.settings().levelHistoryZoom.set(static_cast<LevelHistoryZoom>(zoom_->itemData(index).toInt()));
    });
    row->addWidget(zoom_, 0, Qt::AlignVCenter);

    export_ = plainButton(toolbar);
    export_->setIcon(symbolIcon(Symbol::squareAndArrowUp, Theme::axisText()));
    export_->setIconSize(QSize(symbolPixelSize(12), symbolPixelSize(12)));
    export_->setToolTip(QStringLiteral("Export Level History\u2026 (%1)")
                            .arg(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E).toString(QKeySequence::NativeText)));
    connect(export_, &QToolButton::clicked, this, [this] {
        if (exportAction_)
            exportAction_();
    });
    row->addWidget(export_, 0, Qt::AlignVCenter);

    graph_ = new LevelHistoryGraphView(*viewport_, this);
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
    lastZoom_ = static_cast<int>(engine_.settings().levelHistoryZoom());
    refresh();
}

LevelHistoryPanelView::~LevelHistoryPanelView()
{
    for (const auto& connection : liveConnections_)
        disconnect(connection);
}

void LevelHistoryPanelView::setExportAction(std::function<void()> action)
{
    exportAction_ = std::move(action);
    refresh();
}

void LevelHistoryPanelView::settingChanged()
{
    // A new preset always shows that preset's window; the same preset again changes nothing.
    const int zoom = static_cast<int>(engine_.settings().levelHistoryZoom());
    if (zoom != lastZoom_) {
        lastZoom_ = zoom;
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
    if (wanted == followed_)
        return;
    for (const auto& connection : liveConnections_)
        disconnect(connection);
    liveConnections_.clear();
    followed_ = std::move(wanted);
    for (const auto& live : followed_)
        liveConnections_.push_back(
            connect(live.get(), &LiveMeterData::changed, this, &LevelHistoryPanelView::liveDataChanged));
}

void LevelHistoryPanelView::refresh()
{
    shownID_ = levelHistoryShownChannel(engine_, fixedChannelID_);
    overlayIDs_ = levelHistoryOverlayIDs(engine_, shownID_, fixedChannelID_);
    followLiveData();

    if (overlayMenu_)
        overlayMenu_->setBaseChannelID(shownID_);
    if (channelMenu_)
        channelMenu_->refresh();
    caption_->setText(levelHistoryCaption(engine_, shownID_));
    const ChannelInfo* info = engine_.channels().findChannelInfo(shownID_);
    momentary_->setVisible(info && info->measuresLoudness);
    {
        const QSignalBlocker blocker(momentary_);
        momentary_->setChecked(engine_.settings().levelHistoryShowsMomentary());
    }
    const LevelHistoryZoom zoom = engine_.settings().levelHistoryZoom();
    zoom_->setCurrentIndex(zoom_->findData(static_cast<int>(zoom)));
    reset_->setVisible(viewport_->custom().has_value());
    reset_->setToolTip(QStringLiteral("Back to %1 (or double-click the graph)").arg(zoomLabel(zoom)));
    export_->setVisible(!fixedChannelID_ && exportAction_);
    extremes_->setChannelID(shownID_);
    shortExtremes_->setChannelID(shownID_);
    graph_->setInputs(liveLevelHistoryInputs(engine_, shownID_, overlayIDs_));
}

void LevelHistoryPanelView::liveDataChanged()
{
    extremes_->refresh();
    shortExtremes_->refresh();
    graph_->setInputs(liveLevelHistoryInputs(engine_, shownID_, overlayIDs_));
}

} // namespace tonvista
