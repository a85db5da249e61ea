#pragma once
// The two channel menus of the panel toolbars, both borderless menu buttons that read the
// engine afresh whenever they draw or open:
//   ChannelPickerMenu  chooses the channel a panel shows (a binding the caller owns); absent
//                      while fewer than two channels are active.
//   ChannelOverlayMenu switches the other active channels on and off as overlays of a
//                      panel's channel (one of the engine's overlay lists) and clears them;
//                      absent when there is no other active channel. RTAOverlayMenu is the
//                      RTA's.
// Their items are made when the menu opens. Channel names are user text: shown as they are,
// "&" included. An overlay whose levels are in another unit than the panel's is not drawn
// there; its item says so ("B (other unit: dBFS)"), its tooltip says what would draw it, and
// it still switches it on and off. The graph notes it (undrawnOverlayNote), and the layers
// button is accented only while an overlay is drawn.

#include "kit/ValueBinding.h"

#include <QUuid>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace tonvista {

// A level unit as menus and notes name it: "dB" (a calibrated reading) is "dB SPL".
QString levelUnitText(const std::string& unit);
// The note a graph shows for an overlay of another unit: "B not drawn: its levels are in dBFS".
QString undrawnOverlayNote(const QString& channelName, const QString& unitText);
// What would draw the overlay `channelName`, read in `overlayUnit`, over a panel read in
// `panelUnit` (unit texts): either side read in the other's unit, where an uncalibrated
// channel read in dBFS comes to dB SPL by calibrating it. "Calibrating B, or reading this panel in dBFS,
// would draw it here."
QString overlayDrawHint(const QString& channelName, const QString& overlayUnit, bool overlayCalibrated,
    const QString& panelUnit, bool panelCalibrated);

class BorderlessMenuButton;
struct ChannelInfo;
class ChannelRegistry;
class EngineSettings;
class MeterEngine;
template <typename T>
class Setting;

// A channel name as the text of a menu item or button (its "&" doubled).
QString menuItemText(const std::string& name);
// A menu button alone inside `holder`, which takes the button's ideal size and nothing when
// the button is hidden; `menu` receives the button's menu.
BorderlessMenuButton* addMenuButton(QWidget& holder, QMenu*& menu);
// The same as a channel picker: a channel's colour dot and name, the name elided where the
// toolbar holds the button narrower than it, which it may down to a width no name changes.
BorderlessMenuButton* addChannelPickerButton(QWidget& holder, QMenu*& menu);
// Shows `channel` on a picker's button: its dot and name, the whole name in the tooltip.
void showChannelOnPicker(BorderlessMenuButton& button, const ChannelInfo& channel);

class ChannelPickerMenu final : public QWidget {
    Q_OBJECT

public:
    ChannelPickerMenu(const MeterEngine& engine, ValueBinding<QUuid> selection, QWidget* parent = nullptr);

    // Reads the engine and the selection again (done on every change of a setting; a
    // caller whose selection lives elsewhere calls it when the selection changes).
    void refresh();

    BorderlessMenuButton* button() const noexcept { return button_; }
    QMenu* menu() const noexcept { return menu_; }

private:
    void fillMenu();

    const MeterEngine& engine_;
    ValueBinding<QUuid> selection_;
    BorderlessMenuButton* button_;
    QMenu* menu_;
};

// A menu of the other active channels to overlay on a panel's channel, kept in a stored list
// of channel identifiers: checked while overlaid, in the list's order; switching one on moves
// it to the end, off removes it; "Clear Overlays" below them while any is on. Hidden while no
// other channel is active; its label is accented while the list is not empty.
class ChannelOverlayMenu : public QWidget {
    Q_OBJECT

public:
    using OverlayList = Setting<std::vector<QUuid>> EngineSettings::*;

    // Reads the active channels; writes the list through the settings.
    ChannelOverlayMenu(const ChannelRegistry& channels, EngineSettings& settings, const QUuid& baseChannelID,
        OverlayList list, const QString& toolTip, QWidget* parent = nullptr);

    void setBaseChannelID(const QUuid& id);
    const QUuid& baseChannelID() const noexcept { return baseChannelID_; }

    // Reads the engine again (done on every change of a setting).
    void refresh();

    BorderlessMenuButton* button() const noexcept { return button_; }
    QMenu* menu() const noexcept { return menu_; }

protected:
    // The unit of a candidate's levels when the panel cannot draw them, none when it can.
    virtual std::optional<QString> otherUnit(const QUuid& /*candidate*/) const { return std::nullopt; }
    // What would draw a candidate of another unit (its item's tooltip).
    virtual QString drawHint(const QUuid& /*candidate*/) const { return {}; }

private:
    void fillMenu();
    void toggleOverlay(const QUuid& id, bool wasOn);
    Setting<std::vector<QUuid>>& list() const;

    const ChannelRegistry& channels_;
    EngineSettings& settings_;
    QUuid baseChannelID_;
    OverlayList list_;
    BorderlessMenuButton* button_;
    QMenu* menu_;
};

class RTAOverlayMenu final : public ChannelOverlayMenu {
    Q_OBJECT

public:
    RTAOverlayMenu(MeterEngine& engine, const QUuid& baseChannelID, QWidget* parent = nullptr);

protected:
    // A spectrum in dBFS has no place on a panel read in dB SPL.
    std::optional<QString> otherUnit(const QUuid& candidate) const override;
    QString drawHint(const QUuid& candidate) const override;

private:
    const MeterEngine& engine_;
};

} // namespace tonvista
