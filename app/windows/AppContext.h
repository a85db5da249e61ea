#pragma once
// The application, made once by main() and handed to its windows: the engine, the profile
// store, the registry of the application's windows and the one way its windows are opened
// (the scenes, the settings window, the channel windows) and its window-wide commands run
// (the level-history export, the menus of every main window's menu bar).
//
// Scenes: "main" opens a main window, the four module identifiers a module window, and
// "channel" with a channel identifier that channel's window (brought forward when open).
// Each other call opens one more window; keeping windows single is the work of their
// callers and guards. The settings window is one at a time: opening it again brings the
// open one forward. Main thread only.

#include "windows/AppWindows.h"

#include <functional>
#include <map>

class QMenuBar;

namespace tonvista {

class MainWindow;
class MeterEngine;
class PreferencesWindow;
class ProfileStore;

class AppContext {
public:
    explicit AppContext(MeterEngine& engine);
    virtual ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    MeterEngine& engine() const noexcept { return engine_; }
    ProfileStore& profiles() const;
    AppWindows& windows() noexcept { return windows_; }
    const AppWindows& windows() const noexcept { return windows_; }

    // ---- Opening windows and running the window-wide commands

    // Opens a window of a scene; the window opened, or nullptr.
    virtual QWidget* openScene(const QString& scene, const std::optional<QUuid>& value);
    // openScene as an action for the views that open windows.
    OpenWindowAction sceneOpener();
    // Opens the settings window, or brings the open one forward.
    virtual void openSettings();
    // The File menu's export, over the active window.
    virtual void exportLevelHistory();
    // What fills each new main window's menu bar (the application's menus); no menu bar while
    // none is set.
    void setMenuBarFiller(std::function<void(QMenuBar& bar)> filler) { menuBarFiller_ = std::move(filler); }
    const std::function<void(QMenuBar& bar)>& menuBarFiller() const noexcept { return menuBarFiller_; }

    // ---- Finding and reopening the main window

    // The first main window made that still exists (shown, hidden or minimised), or none.
    MainWindow* mainWindow() const;
    // Brings the main window forward: restores it when minimised, raises and activates it
    // when shown, otherwise opens a new one.
    void showMainWindow();
    // The application was asked to come back (a second launch): brings the main window
    // forward in every state (showMainWindow: covered, minimised or closed); true when it was
    // on screen already, false when it had to be restored or opened.
    bool reopen();
    // The settings window while open, else nullptr.
    PreferencesWindow* settingsWindow() const;

    // The main windows' notices closed by the user in this run, by key, with the text they
    // had: such a notice stays away, in every main window, until its text changes.
    std::map<QString, QString>& dismissedNotices() noexcept { return dismissedNotices_; }

private:
    MeterEngine& engine_;
    AppWindows windows_;
    std::function<void(QMenuBar& bar)> menuBarFiller_;
    QPointer<PreferencesWindow> settingsWindow_;
    std::map<QString, QString> dismissedNotices_;
};

} // namespace tonvista
