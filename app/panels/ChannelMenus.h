#pragma once
// The two channel menus of the panel toolbars, both borderless menu buttons that read the
// engine afresh whenever they draw or open:
//   ChannelPickerMenu  chooses the channel a panel shows (a binding the caller owns); absent
//                      while fewer than two channels are active.
//   RTAOverlayMenu     switches the other active channels on and off as overlays of the RTA
//                      (the engine's one overlay list) and clears them; absent when there is
//                      no other active channel.
// Their items are made when the menu opens. Channel names are user text: shown as they are,
// "&" included.

#include "widgets/ValueBinding.h"

#include <QUuid>
#include <QWidget>

#include <string>

class QMenu;

namespace tonvista {

class BorderlessMenuButton;
class MeterEngine;

// A channel name as the text of a menu item or button (its "&" doubled).
QString menuItemText(const std::string& name);
// A menu button alone inside `holder`, which takes the button's ideal size and nothing when
// the button is hidden; `menu` receives the button's menu.
BorderlessMenuButton* addMenuButton(QWidget& holder, QMenu*& menu);

class ChannelPickerMenu final : public QWidget {
    Q_OBJECT

public:
    ChannelPickerMenu(MeterEngine& engine, ValueBinding<QUuid> selection, QWidget* parent = nullptr);

    // Reads the engine and the selection again (done on every change of a setting; a
    // caller whose selection lives elsewhere calls it when the selection changes).
    void refresh();

    BorderlessMenuButton* button() const noexcept { return button_; }
    QMenu* menu() const noexcept { return menu_; }

private:
    void fillMenu();

    MeterEngine& engine_;
    ValueBinding<QUuid> selection_;
    BorderlessMenuButton* button_;
    QMenu* menu_;
};

class RTAOverlayMenu final : public QWidget {
    Q_OBJECT

public:
    RTAOverlayMenu(MeterEngine& engine, const QUuid& baseChannelID, QWidget* parent = nullptr);

    void setBaseChannelID(const QUuid& id);
    const QUuid& baseChannelID() const noexcept { return baseChannelID_; }

    // Reads the engine again (done on every change of a setting).
    void refresh();

    BorderlessMenuButton* button() const noexcept { return button_; }
    QMenu* menu() const noexcept { return menu_; }

private:
    void fillMenu();
    void toggleOverlay(const QUuid& id, bool wasOn);

    MeterEngine& engine_;
    QUuid baseChannelID_;
    BorderlessMenuButton* button_;
    QMenu* menu_;
};

} // namespace tonvista
