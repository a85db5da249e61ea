/*
 * Builds the toolbar menus that choose a panel's channel and switch overlays on it, with the texts
 * that explain an overlay that is not drawn. Both menus follow one pattern: the settings' change
 * signal leads to refresh, which updates the button, and the menu's aboutToShow leads to fillMenu,
 * which rebuilds the items. Choosing an item writes to the selection binding or the overlay list.
 * The RTA's menu adds only the test for a differing unit and its hint.
 */
#include "bindings/ChannelMenus.h"

#include "bindings/ChannelColorDot.h"
#include "engine/MeterEngine.h"
#include "kit/BorderlessMenuButton.h"
#include "kit/MenuText.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QTextDocument>

#include <algorithm>

namespace tonvista {

// Only "dB" is renamed; another unit, such as "dBFS", passes through unchanged.
QString levelUnitText(const std::string& unit)
{
    return unit == "dB" ? QStringLiteral("dB SPL") : QString::fromStdString(unit);
}

QString undrawnOverlayNote(const QString& channelName, const QString& unitText)
{
    // Both values go in with one arg call, so a channel name that itself contains "%2" is left
    // alone.
    return QStringLiteral("%1 not drawn: its levels are in %2").arg(channelName, unitText);
}

QString overlayDrawHint(const QString& channelName, const QString& overlayUnit, bool overlayCalibrated,
    const QString& panelUnit, bool panelCalibrated)
{
    // An uncalibrated channel reads dB SPL only once calibrated.
    const QString spl = QStringLiteral("dB SPL"), dbfs = QStringLiteral("dBFS");
    // Compares unit texts as levelUnitText gives them; a raw "dB" would match neither case. With
    // the overlay in dB SPL over an uncalibrated dBFS panel, this side falls to "Reading B in
    // dBFS" and the other becomes "calibrating this panel's channel".
    const QString overlaySide = panelUnit == spl && overlayUnit == dbfs && !overlayCalibrated
        ? QStringLiteral("Calibrating %1").arg(channelName)
        : QStringLiteral("Reading %1 in %2").arg(channelName, panelUnit);
    const QString panelSide = overlayUnit == spl && panelUnit == dbfs && !panelCalibrated
        ? QStringLiteral("calibrating this panel's channel")
        : QStringLiteral("reading this panel in %1").arg(overlayUnit);
    return QStringLiteral("%1, or %2, would draw it here.").arg(overlaySide, panelSide);
}

BorderlessMenuButton* addMenuButton(QWidget& holder, QMenu*& menu)
{
    // The layout installs itself on `holder`, which must not have one yet. The button belongs to
    // `holder` and the menu to the button, so callers delete neither.
    auto* layout = new QHBoxLayout(&holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* button = new BorderlessMenuButton(&holder);
    layout->addWidget(button);
    holder.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    menu = new QMenu(button);
    button->setMenu(menu);
    return button;
}

BorderlessMenuButton* addChannelPickerButton(QWidget& holder, QMenu*& menu)
{
    // Room for a name like "Main Input" at least, up to about thirty characters.
    constexpr int narrowestName = 80;
    constexpr int widestName = 200;
    BorderlessMenuButton* button = addMenuButton(holder, menu);
    // Replaces the fixed width set by addMenuButton: the toolbar may now squeeze the holder below
    // its size hint but not stretch it beyond.
    holder.setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    button->setFont(uiFont(11));
    button->setLabelColor(Theme::primaryText());
    button->setIconSize(QSize(channelColorDotSide, channelColorDotSide));
    button->setSpacing(5);
    button->setTextWidths(narrowestName, widestName);
    return button;
}

void showChannelOnPicker(BorderlessMenuButton& button, const ChannelInfo& channel)
{
    button.setIcon(channelColorDotIcon(channel.color));
    button.setText(menuItemText(channel.name));
    // Qt guesses whether a tooltip is rich text; converting first shows a name such as "<b>"
    // literally. Normal white space lets a long name wrap.
    button.setToolTip(Qt::convertFromPlainText(
        QStringLiteral("Channel shown here: %1").arg(QString::fromStdString(channel.name)), Qt::WhiteSpaceNormal));
}

QString menuItemText(const std::string& name)
{
    return plainMenuText(QString::fromStdString(name));
}

// ---- ChannelPickerMenu

ChannelPickerMenu::ChannelPickerMenu(const MeterEngine& engine, ValueBinding<QUuid> selection, QWidget* parent)
    : QWidget(parent), engine_(engine), selection_(std::move(selection))
{
    button_ = addChannelPickerButton(*this, menu_);
    connect(menu_, &QMenu::aboutToShow, this, &ChannelPickerMenu::fillMenu);
    connect(&engine.settings(), &EngineSettings::changed, this, &ChannelPickerMenu::refresh);
    refresh();
}

void ChannelPickerMenu::refresh()
{
    const ChannelRegistry& channels = engine_.channels();
    button_->setHidden(channels.activeChannelInfos().size() < 2);
    // shownChannelID turns the stored selection into the channel to show; if that has no info, the
    // main channel stands in, and fillMenu falls back the same way.
    const ChannelInfo* current = channels.findChannelInfo(channels.shownChannelID(selection_.get()));
    showChannelOnPicker(*button_, current ? *current : channels.mainChannelInfo());
}

void ChannelPickerMenu::fillMenu()
{
    // Deletes the items of the last opening along with their connections.
    menu_->clear();
    const ChannelRegistry& channels = engine_.channels();
    const ChannelInfo* current = channels.findChannelInfo(channels.shownChannelID(selection_.get()));
    const QUuid currentID = current ? current->id : UUID::main;
    for (const ChannelInfo& info : channels.activeChannelInfos()) {
        QAction* item = menu_->addAction(menuItemText(info.name));
        item->setData(info.id);
        item->setCheckable(true);
        const bool chosen = info.id == currentID;
        item->setChecked(chosen);
        // The id is captured by value because the item outlives the loop. `chosen` is captured
        // because a click has already flipped the item's own check mark by the time this runs;
        // choosing the current channel writes nothing.
        connect(item, &QAction::triggered, this, [this, id = info.id, chosen] {
            if (!chosen)
                selection_.set(id);
        });
    }
}

// ---- RTAOverlayMenu

ChannelOverlayMenu::ChannelOverlayMenu(const ChannelRegistry& channels, EngineSettings& settings,
    const QUuid& baseChannelID, OverlayList list, const QString& toolTip, QWidget* parent)
    : QWidget(parent), channels_(channels), settings_(settings), baseChannelID_(baseChannelID), list_(list)
{
    button_ = addMenuButton(*this, menu_);
    button_->setSymbol(Symbol::square3Layers3d);
    button_->setToolTip(toolTip);
    connect(menu_, &QMenu::aboutToShow, this, &ChannelOverlayMenu::fillMenu);
    connect(&settings, &EngineSettings::changed, this, &ChannelOverlayMenu::refresh);
    // Within this constructor a virtual call reaches this class's own otherUnit, which reports no
    // differing unit. A subclass that overrides it has to refresh again once it is built.
    refresh();
}

// list_ is a member pointer naming which overlay list of the settings this menu edits. In
// list()(), the first call yields the setting and the second reads its value.
Setting<std::vector<QUuid>>& ChannelOverlayMenu::list() const
{
    return settings_.*list_;
}

void ChannelOverlayMenu::setBaseChannelID(const QUuid& id)
{
    baseChannelID_ = id;
    // A new base changes which channels count as others and which units differ, so the button may
    // appear, vanish or change colour.
    refresh();
}

void ChannelOverlayMenu::refresh()
{
    const auto& active = channels_.activeChannelInfos();
    const bool offers = std::any_of(
        active.begin(), active.end(), [this](const ChannelInfo& info) { return info.id != baseChannelID_; });
    button_->setHidden(!offers);
    // Accented only while an overlay is drawn: one of another unit, or of a channel that is
    // not active, is not.
    const bool draws = std::any_of(list()().begin(), list()().end(), [&](const QUuid& id) {
        // The stored list may name the base channel itself. With base A and the list A, B, only B
        // can turn the accent on.
        return id != baseChannelID_ && !otherUnit(id)
            && std::any_of(active.begin(), active.end(), [&](const ChannelInfo& info) { return info.id == id; });
    });
    button_->setLabelColor(draws ? Theme::accent() : Theme::axisText());
}

void ChannelOverlayMenu::fillMenu()
{
    menu_->clear();
    // QMenu hides its items' tooltips by default, and the draw hint is one.
    menu_->setToolTipsVisible(true);
    const std::vector<QUuid>& overlays = list()();
    for (const ChannelInfo& info : channels_.activeChannelInfos()) {
        if (info.id == baseChannelID_)
            continue;
        QString text = menuItemText(info.name);
        const std::optional<QString> unit = otherUnit(info.id);
        if (unit)
            text += QStringLiteral(" (other unit: %1)").arg(*unit);
        QAction* item = menu_->addAction(text);
        if (unit)
            item->setToolTip(drawHint(info.id));
        item->setData(info.id);
        item->setCheckable(true);
        // Looks in the stored list, not at what is drawn, so an overlay of another unit is still
        // checked.
        const bool on = std::find(overlays.begin(), overlays.end(), info.id) != overlays.end();
        item->setChecked(on);
        connect(item, &QAction::triggered, this, [this, id = info.id, on] { toggleOverlay(id, on); });
    }
    // Tests the whole stored list, so entries without an item here, such as an inactive channel or
    // the base, can still be cleared.
    if (!overlays.empty()) {
        menu_->addSeparator();
        QAction* clear = menu_->addAction(QStringLiteral("&Clear Overlays"));
        connect(clear, &QAction::triggered, this, [this] { list().set({}); });
    }
}

void ChannelOverlayMenu::toggleOverlay(const QUuid& id, bool wasOn)
{
    // Switching an overlay on moves it to the end of the list; switching it off removes
    // every occurrence. Each step is stored.
    std::vector<QUuid> overlays = list()();
    // Erasing first also prevents duplicates when switching on: from B, C, B, switching B off
    // leaves C; from B, C, switching D on gives B, C, D.
    std::erase(overlays, id);
    list().set(overlays);
    // `wasOn` is the state when the menu was filled, not that of the list now.
    if (!wasOn) {
        overlays.push_back(id);
        list().set(std::move(overlays));
    }
}

RTAOverlayMenu::RTAOverlayMenu(MeterEngine& engine, const QUuid& baseChannelID, QWidget* parent)
    : ChannelOverlayMenu(engine.channels(), engine.settings(), baseChannelID, &EngineSettings::rtaOverlayChannelIDs,
        QStringLiteral("Overlay other channels on this RTA"), parent)
    , engine_(engine)
{
    refresh(); // now with this panel's units
}

std::optional<QString> RTAOverlayMenu::otherUnit(const QUuid& candidate) const
{
    // The panel's scale comes from the base channel, read at each call, so a changed calibration
    // or base counts at the next refresh or opening.
    const RTAScale scale = engine_.channelView(baseChannelID()).rtaScale();
    if (engine_.channelView(candidate).spectrumFitsScale(scale))
        return std::nullopt;
    return QStringLiteral("dBFS");
}

QString RTAOverlayMenu::drawHint(const QUuid& candidate) const
{
    // Only an uncalibrated spectrum misses a panel, and only one read in dB SPL.
    const ChannelInfo* info = engine_.channels().findChannelInfo(candidate);
    // A channel that is no longer known leaves the name empty.
    const QString name = info ? QString::fromStdString(info->name) : QString();
    // The units are fixed and only the calibration flags vary: a calibrated candidate gets
    // "Reading B in dB SPL" instead of "Calibrating B".
    return overlayDrawHint(name, QStringLiteral("dBFS"), engine_.channelView(candidate).isCalibrated(),
        QStringLiteral("dB SPL"), engine_.channelView(baseChannelID()).isCalibrated());
}

} // namespace tonvista
