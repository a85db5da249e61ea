#pragma once
// The application's menu commands, made once for the whole application: the menus
// "Tonvista", "File", "View", "Profiles", "Window" and "Help", shown in every main window's
// menu bar (the same menus and actions in each), and the commands with a shortcut, which are
// added to every top-level window as it is shown, so that a shortcut works in whichever
// window has the focus (main, module, channel, help windows...), never twice in one window.
//
//   Tonvista  About Tonvista · Settings… (Ctrl+,) · Check for Updates… · Quit Tonvista (Ctrl+Q)
//   File      Export Level History… (Ctrl+Shift+E) · Close Window (Ctrl+W)
//   View      Show Clock Instead of SPL Meter (Ctrl+Shift+C) · Show Level Bar in SPL Meter
//   Profiles  the profiles menu (ProfilesMenu)
//   Window    Show Main Window (Ctrl+0) · Channel Windows ▸ · the open windows
//   Help      Tonvista Help (F1) · What's New in Tonvista
//
// Every item is always enabled. The "Channel Windows" submenu and the window list are made
// again each time their menu opens. Each title and each fixed item has its own letter to pick
// it from the keyboard (Alt+F opens File); channel, profile and window names have none.
// Main thread only.

#include <QList>
#include <QObject>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace tonvista {

class AppContext;
class MeterEngine;
class ProfilesMenu;
class UpdateController;

class AppCommands final : public QObject {
    Q_OBJECT

public:
    // `app` opens the windows ("main", "channel" with an identifier, the settings...) and
    // runs the export.
    AppCommands(AppContext& app, UpdateController& updates, QObject* parent = nullptr);
    ~AppCommands() override;

    // The menus in menu-bar order.
    const QList<QMenu*>& menus() const { return menus_; }
    // The menu of that title as shown (without its mnemonic mark), or nullptr.
    QMenu* menu(const QString& title) const;
    QMenu* channelWindowsMenu() const { return channelWindows_; }
    ProfilesMenu* profilesMenu() const { return profiles_; }
    // Adds the menus to a window's menu bar.
    void fillMenuBar(QMenuBar& bar) const;

    // The commands with a shortcut, which every top-level window carries.
    QList<QAction*> windowActions() const;
    // Adds them to `window` (done by itself for every window shown from now on).
    void attach(QWidget* window) const;

    // Made again now (done each time the submenu opens).
    void rebuildChannelWindowsMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addCommand(QMenu& menu, const QString& text, const QKeySequence& shortcut, std::function<void()> run);
    void rebuildWindowList();
    void settingChanged();

    AppContext& app_;
    MeterEngine& engine_;
    UpdateController& updates_;
    QList<QMenu*> menus_;
    QMenu* channelWindows_ = nullptr;
    QMenu* window_ = nullptr;
    QAction* windowListStart_ = nullptr;
    QList<QAction*> windowListItems_;
    ProfilesMenu* profiles_ = nullptr;
    QAction* showsClock_ = nullptr;
    QAction* showsLevelBar_ = nullptr;
};

} // namespace tonvista
