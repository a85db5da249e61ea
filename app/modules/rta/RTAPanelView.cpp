/*
 * Puts the analyzer's toolbar, live spectrum and options popover together and keeps them on the
 * channel and overlays the engine's settings ask for. Two free functions work out the shown
 * channel and its overlays from the engine; the constructor uses them to build the parts, and
 * refresh() calls them again at every change of a setting and passes on only real differences. The
 * toolbar controls write to the engine's settings and not to the panel, so a choice made here
 * arrives by the same route as one made elsewhere.
 */
#include "modules/rta/RTAPanelView.h"

#include "bindings/ChannelDemand.h"
#include "bindings/ChannelMenus.h"
#include "engine/MeterEngine.h"
#include "kit/AnchoredPopover.h"
#include "kit/FirstFitContainer.h"
#include "kit/PanelMaximizeToggleButton.h"
#include "kit/PopoverPresentationState.h"
#include "kit/SymbolIcon.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"
#include "modules/rta/LiveSpectrumView.h"
#include "modules/rta/RTAOptionsView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tonvista {

namespace {

constexpr int averagingPickerWidth = 90;

} // namespace

// A fixed channel is returned without a look at the registry; only the engine's own choice goes
// through shownChannelID().
QUuid rtaPanelChannelID(const MeterEngine& engine, const std::optional<QUuid>& fixedChannelID)
{
    if (fixedChannelID)
        return *fixedChannelID;
    return engine.channels().shownChannelID(engine.settings().rtaChannelID());
}

// With A shown, C inactive and B, A, C, B stored, the result is B, B: A is the shown channel, C is
// dropped, and the repeat stays.
std::vector<QUuid> rtaPanelOverlayIDs(
    const MeterEngine& engine, const QUuid& channelID, const std::optional<QUuid>& fixedChannelID)
{
    std::vector<QUuid> overlays;
    if (fixedChannelID)
        return overlays;
    const auto& active = engine.channels().activeChannelInfos();
    for (const QUuid& id : engine.settings().rtaOverlayChannelIDs()) {
        const bool isActive
            = std::any_of(active.begin(), active.end(), [&](const ChannelInfo& info) { return info.id == id; });
        if (id != channelID && isActive)
            overlays.push_back(id);
    }
    return overlays;
}

RTAPanelView::RTAPanelView(MeterEngine& engine, std::optional<QUuid> fixedChannelID,
    std::optional<ValueBinding<PanelLayout>> maximizeLayout, QWidget* parent)
    : ModulePanel(parent), engine_(engine), fixedChannelID_(fixedChannelID)
{
    // Both are worked out before any child exists, since the overlay menu, the spectrum, the
    // demand and the options are built from them.
    channelID_ = rtaPanelChannelID(engine, fixedChannelID_);
    overlayIDs_ = rtaPanelOverlayIDs(engine, channelID_, fixedChannelID_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("rtaToolbar"));
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(16);
    row->addWidget(new SectionLabel(QStringLiteral("Real-Time Analyzer"), toolbar));
    // A panel with a fixed channel has neither menu, so `picker_` and `overlayMenu_` stay null
    // there and need a check before use.
    if (!fixedChannelID_) {
        // The binding reads the stored choice, which can differ from `channelID_` when that choice
        // no longer names a channel. Setting it changes the engine, and the panel follows through
        // refresh().
        ValueBinding<QUuid> selection{[&engine] { return engine.settings().rtaChannelID(); },
            [&engine](const QUuid& id) { engine.settings().rtaChannelID.set(id); }};
        picker_ = new ChannelPickerMenu(engine, std::move(selection), toolbar);
        overlayMenu_ = new RTAOverlayMenu(engine, channelID_, toolbar);
        row->addWidget(picker_);
        row->addWidget(overlayMenu_);
    }
    row->addStretch(1);

    // Two pickers stand for the one averaging setting, the captioned one added first and the bare
    // one second. refresh() sets both, so either shows the right value when its alternative is
    // displayed.
    averaging_ = new FirstFitContainer(toolbar);
    auto* captioned = new QWidget;
    auto* captionedRow = new QHBoxLayout(captioned);
    captionedRow->setContentsMargins(0, 0, 0, 0);
    captionedRow->setSpacing(6);
    auto* caption = new QLabel(QStringLiteral("Averaging"), captioned);
    caption->setFont(uiFont(11));
    QPalette captionPalette = caption->palette();
    captionPalette.setColor(QPalette::WindowText, Theme::axisText());
    caption->setPalette(captionPalette);
    captionedRow->addWidget(caption);
    averagingPickers_[0] = makeAveragingPicker(captioned);
    captionedRow->addWidget(averagingPickers_[0]);
    averaging_->addAlternative(captioned);
    averagingPickers_[1] = makeAveragingPicker(nullptr);
    averaging_->addAlternative(averagingPickers_[1]);
    row->addWidget(averaging_, 0);

    optionsButton_ = new QToolButton(toolbar);
    optionsButton_->setAutoRaise(true);
    optionsButton_->setIcon(symbolIcon(Symbol::sliderHorizontal3, Theme::axisText()));
    const int symbolSide = symbolPixelSize(12);
    optionsButton_->setIconSize(QSize(symbolSide, symbolSide));
    optionsButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    optionsButton_->setToolTip(QStringLiteral(
        "RTA options for this channel: color, view, band resolution, peak hold, target curve, ring-out alerts"));
    row->addWidget(optionsButton_);

    if (maximizeLayout) {
        maximize_ = new PanelMaximizeToggleButton(PanelLayout::rtaOnly, std::move(*maximizeLayout), toolbar);
        row->addWidget(maximize_);
    }
    column->addWidget(toolbar);

    live_ = new LiveSpectrumView(engine, channelID_, overlayIDs_, this);
    live_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(live_, 1);
    // The shown channel goes first, then the overlays; refresh() builds the list the same way.
    std::vector<QUuid> ids{channelID_};
    ids.insert(ids.end(), overlayIDs_.begin(), overlayIDs_.end());
    demand_ = demandsChannels(*live_, engine, std::move(ids), ChannelDemand::rta);

    popoverState_ = new PopoverPresentationState(this);
    popover_ = new AnchoredPopover(this);
    options_ = new RTAOptionsView(engine, channelID_);
    popover_->setContent(options_);
    popoverState_->bind(popover_, optionsButton_);
    connect(optionsButton_, &QToolButton::clicked, this, [this] { popoverState_->present(); });

    connect(&engine.settings(), &EngineSettings::changed, this, &RTAPanelView::refresh);
    // The channel and overlays were worked out above and already match, so this first call only
    // sets the averaging pickers.
    refresh();
}

RTAPanelView::~RTAPanelView() = default;

// The handler takes the value from the picker that was used; the other alternative catches up in
// refresh() once the setting has changed.
QComboBox* RTAPanelView::makeAveragingPicker(QWidget* parent)
{
    auto* picker = new QComboBox(parent);
    picker->setFixedWidth(averagingPickerWidth);
    picker->setFont(uiFont(11));
    picker->setAccessibleName(QStringLiteral("Averaging")); // its label is hidden
    for (sonacore::TimeWeighting w : sonacore::allCases<sonacore::TimeWeighting>()) {
        const std::string_view raw = sonacore::rawValue(w);
        picker->addItem(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())), static_cast<int>(w));
    }
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        engine_.settings().rtaTimeWeighting.set(static_cast<sonacore::TimeWeighting>(picker->itemData(index).toInt()));
    });
    return picker;
}

// Runs at every change of a setting, related or not, so the spectrum, demand and menus are touched
// only when the channel or the overlay list really differs.
void RTAPanelView::refresh()
{
    const QUuid channel = rtaPanelChannelID(engine_, fixedChannelID_);
    std::vector<QUuid> overlays = rtaPanelOverlayIDs(engine_, channel, fixedChannelID_);
    if (channel != channelID_ || overlays != overlayIDs_) {
        // Has to be read before `channelID_` is overwritten on the next line.
        const bool channelChanged = channel != channelID_;
        channelID_ = channel;
        overlayIDs_ = std::move(overlays);
        std::vector<QUuid> ids{channelID_};
        ids.insert(ids.end(), overlayIDs_.begin(), overlayIDs_.end());
        // Demand moves to the new channels first, because setChannel() rebuilds the spectrum at
        // once.
        demand_->setIds(std::move(ids));
        live_->setChannel(channelID_, overlayIDs_);
        // A change of overlays alone stops here. With A shown and the overlays going from B, C to
        // B, demand becomes A, B and the spectrum is redrawn, while the overlay menu's base
        // channel and the options stay as they are.
        if (channelChanged) {
            if (overlayMenu_)
                overlayMenu_->setBaseChannelID(channelID_);
            options_->setChannelID(channelID_);
        }
    }
    const int weighting = static_cast<int>(engine_.settings().rtaTimeWeighting());
    for (QComboBox* picker : averagingPickers_) {
        // Keeps the picker's change signals quiet while the engine's value is shown.
        const QSignalBlocker blocker(picker);
        picker->setCurrentIndex(picker->findData(weighting));
    }
}

void RTAPanelView::hideEvent(QHideEvent* event)
{
    // A panel that comes back starts with its popover closed.
    if (!event->spontaneous())
        popoverState_->dismissAll();
    QWidget::hideEvent(event);
}

void RTAPanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::background());
}

} // namespace tonvista
