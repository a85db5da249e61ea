#include "windows/ChannelWindow.h"

#include "bindings/ChannelColorDot.h"
#include "engine/ChannelHolders.h"
#include "engine/ChannelRegistry.h"
#include "engine/InputGainTracker.h"
#include "engine/Measurement.h"
#include "engine/MeterEngine.h"
#include "engine/settings/WindowGeometry.h"
#include "kit/Divider.h"
#include "kit/ElidedLabel.h"
#include "kit/FrontWindow.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"
#include "kit/WindowGeometryKeeper.h"
#include "kit/WindowPlacement.h"
#include "windows/ChannelWindowLayoutControls.h"
#include "windows/ModuleLayoutView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tonvista {

namespace {

QLabel* plainLabel(QWidget* parent, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColor(*label, color);
    return label;
}

// A header text that elides, with the whole text in its tooltip, where the window is narrow.
ElidedLabel* elidedLabel(QWidget* parent, const QFont& font, const QColor& color)
{
    auto* label = new ElidedLabel(parent);
    label->setFont(font);
    setTextColor(*label, color);
    return label;
}

} // namespace

ChannelWindowStatus channelWindowStatus(bool channelEnabled, bool engineRunning)
{
    if (!channelEnabled)
        return ChannelWindowStatus::turnedOff;
    if (!engineRunning)
        return ChannelWindowStatus::notRunning;
    return ChannelWindowStatus::none;
}

QString channelWindowStatusText(ChannelWindowStatus status)
{
    switch (status) {
    case ChannelWindowStatus::turnedOff:
        return QStringLiteral("Turned off in Settings > Audio");
    case ChannelWindowStatus::notRunning:
        return QStringLiteral("Press Start in the main window");
    case ChannelWindowStatus::none:
        break;
    }
    return {};
}

ChannelWindow::ChannelWindow(MeterEngine& engine, AppWindows& windows, std::optional<QUuid> channelID, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , engine_(engine)
    , channelID_(channelID)
    , pages_(new QStackedLayout(this))
    , content_(new QWidget(this))
    , dot_(new ChannelColorDot({}, content_))
    , name_(elidedLabel(content_, uiFont(13, QFont::DemiBold), Theme::primaryText()))
    , input_(new ElidedLabel(content_))
    , layoutMenu_(makeChannelWindowLayoutMenu(engine, channelID.value_or(QUuid()), content_))
    , status_(elidedLabel(content_, uiFont(11), Theme::axisText()))
    , layout_(nullptr)
    , removed_(plainLabel(this, font(), Theme::axisText()))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(channelWindowMinWidth, channelWindowMinHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::background());
    setPalette(pal);
    resize(900, 700);
    windows.add(this);

    // The module layout is made for the window's channel, so every panel in it shows that
    // channel for its whole life; a window opened without a channel has no module layout
    // (it shows the removed-channel text). Its two bindings go to the channel's layout afresh
    // on every read; a write goes through the edit rule.
    if (channelID_) {
        const QUuid id = *channelID_;
        MeterEngine* e = &engine;
        layout_ = new ModuleLayoutView(engine, id,
            {[e, id] { return e->displays().windowLayout(id).panelLayout; },
                [e, id](const PanelLayout& v) {
                    e->displays().editWindowLayout(id, [v](ChannelWindowLayout& l) { l.panelLayout = v; });
                }},
            {[e, id] { return e->displays().windowLayout(id).splitFraction; },
                [e, id](const double& v) {
                    e->displays().editWindowLayout(id, [v](ChannelWindowLayout& l) { l.splitFraction = v; });
                }},
            content_);
    }

    // The header row, the divider and the module layout.
    auto* header = new QWidget(content_);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(name_, 0, Qt::AlignVCenter);
    input_->setFont(uiFont(12));
    setTextColor(*input_, Theme::axisText());
    input_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(input_, 1, Qt::AlignVCenter);
    row->addWidget(layoutMenu_, 0, Qt::AlignVCenter);
    row->addWidget(status_, 0, Qt::AlignVCenter);
    name_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);

    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(new Divider(content_));
    if (layout_) {
        column->addWidget(layout_, 1);
        // As in the main window: the window holds the focus until the user clicks or tabs
        // into a control, so no control (the Layout menu first) shows a focus ring on opening.
        layout_->setFocusPolicy(Qt::ClickFocus);
        layout_->setFocus();
    } else {
        column->addStretch(1);
    }

    removed_->setText(QStringLiteral("This channel has been removed."));
    removed_->setAlignment(Qt::AlignCenter);
    pages_->addWidget(content_);
    pages_->addWidget(removed_);

    connect(&engine_.settings(), &EngineSettings::changed, this, [this](SettingKey) { refresh(); });
    connect(&engine_.measurement(), &Measurement::changed, this, &ChannelWindow::refresh);
    connect(&engine_.gains(), &InputGainTracker::changed, this, &ChannelWindow::refresh);
    refresh();
    updateMinimumSize();
}

void ChannelWindow::updateMinimumSize()
{
    // Taken once for each arrangement of the modules: what the channel then shows (another
    // unit, mode or target, its removal) gives way inside the window and never resizes it.
    const auto arrangement = layout_ ? std::optional(std::pair(layout_->inputs(), layout_->panelLayout()))
                                     : std::optional<std::pair<ModuleLayoutInputs, PanelLayout>>();
    if (minimumTakenFor_ && arrangement == *minimumTakenFor_)
        return;
    minimumTakenFor_ = arrangement;
    const QSize modules = content_->minimumSizeHint();
    int height = std::max(channelWindowMinHeight, modules.height());
    // Never taller than its screen holds with the frame around it: the modules give way.
    if (const QSize room = roomOnScreen(this); !room.isEmpty())
        height = std::max(channelWindowMinHeight, std::min(height, room.height()));
    setMinimumSize(std::max(channelWindowMinWidth, modules.width()), height);
}

bool ChannelWindow::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest && !showsRemovedChannel())
        updateMinimumSize();
    return handled;
}

bool ChannelWindow::showsRemovedChannel() const
{
    return pages_->currentWidget() == removed_;
}

void ChannelWindow::refresh()
{
    const std::optional<ChannelInfo> info
        = channelID_ ? engine_.channels().channelInfo(*channelID_) : std::optional<ChannelInfo>();
    if (!info) {
        setWindowTitle(QStringLiteral("Tonvista \u2014 Channel"));
        pages_->setCurrentWidget(removed_);
        return;
    }
    const QString name = QString::fromStdString(info->name);
    setWindowTitle(QStringLiteral("Tonvista \u2014 ") + name);
    dot_->setColor(info->color);
    name_->setFullText(name);
    // While measuring, the input measured, as its level history names it (the default input
    // by the device it opened, also where it stands in for a missing one).
    std::string input = engine_.channels().inputDescription(*info);
    if (engine_.measurement().isRunning() && info->isEnabled) {
        const LevelHistorySource history = engine_.holders().levelHistory(info->id);
        if (!history.inputChanges().empty())
            input = history.inputChanges().back().description;
        else if (history.inputDescription())
            input = *history.inputDescription();
    }
    input_->setFullText(QString::fromStdString(input));

    const ChannelWindowStatus status = channelWindowStatus(info->isEnabled, engine_.measurement().isRunning());
    status_->setFullText(channelWindowStatusText(status));
    status_->setVisible(status != ChannelWindowStatus::none);
    setTextColor(*status_, status == ChannelWindowStatus::turnedOff ? Theme::systemOrange() : Theme::axisText());

    const ChannelWindowLayout layout = engine_.displays().windowLayout(info->id);
    const EngineSettings& s = engine_.settings();
    ModuleLayoutInputs in;
    for (const ModuleKind& kind : moduleKinds())
        in.shows(kind.module) = layout.*kind.channelWindowFlag;
    in.graphOrientation = layout.graphOrientation.value_or(s.graphOrientation());
    in.graphOrder = layout.graphOrder.value_or(s.graphOrder());
    in.levelHistoryPosition = layout.levelHistoryPosition.value_or(s.levelHistoryPosition());
    if (in == layout_->inputs())
        layout_->bindingsChanged();
    else
        layout_->setInputs(in);
    pages_->setCurrentWidget(content_);
}

ChannelWindow* openChannelWindow(MeterEngine& engine, AppWindows& windows, const QUuid& channelID)
{
    // The last channel window opened that is still on screen: a new one steps away from it.
    const ChannelWindow* last = nullptr;
    for (QWidget* w : windows.list()) {
        auto* existing = qobject_cast<ChannelWindow*>(w);
        if (existing && AppWindows::isShown(existing))
            last = existing;
        if (existing && existing->channelID() == channelID) {
            bringPeerToFront(*existing);
            return existing;
        }
    }
    // The places of the windows of channels that are gone are forgotten.
    WindowGeometryStore& geometries = engine.windowGeometries();
    geometries.keepOnly([&engine](const std::string& name) {
        const QString text = QString::fromStdString(name);
        if (!text.startsWith(QLatin1String("channel:")))
            return true;
        const QUuid id(text.mid(8));
        return !id.isNull() && engine.channels().channelInfo(id).has_value();
    });
    auto* window = new ChannelWindow(engine, windows, channelID);
    if (!keepWindowGeometry(*window, geometries, channelWindowGeometryName(channelID)))
        placeAfterWindow(window, last);
    keepWholeOnceFramed(*window);
    bringPeerToFront(*window);
    return window;
}

} // namespace tonvista
