/*
 * Opens the application's windows and brings them forward. openScene() turns a scene name into a
 * new window, or passes a channel to openChannelWindow(); sceneOpener() hands the same route to
 * other views. The settings window is tracked by a guarded pointer, while main windows are looked
 * up in windows_ each time they are needed. showMainWindow() chooses between restoring, raising
 * and opening, and reopen() builds on it.
 */
#include "windows/AppContext.h"

#include "engine/MeterEngine.h"
#include "kit/FrontWindow.h"
#include "kit/WindowGeometryKeeper.h"
#include "kit/WindowPlacement.h"
#include "modules/levelhistory/LevelHistoryExport.h"
#include "preferences/PreferencesWindow.h"
#include "windows/ChannelWindow.h"
#include "windows/MainWindow.h"
#include "windows/ModuleWindow.h"

#include <QApplication>

namespace tonvista {

AppContext::AppContext(MeterEngine& engine) : engine_(engine) { }

ProfileStore& AppContext::profiles() const
{
    return engine_.profiles();
}

AppContext::~AppContext()
{
    // Null when the settings window has already been closed, and deleting null does nothing.
    delete settingsWindow_.data();
}

QWidget* AppContext::openScene(const QString& scene, const std::optional<QUuid>& value)
{
    if (scene == QLatin1String("main")) {
        auto* window = new MainWindow(*this);
        // The position is settled before show(), so the window does not appear in one place and
        // then move. Main windows share the key "main"; module windows below use their scene name,
        // so each module has its own.
        if (!keepWindowGeometry(*window, engine_.windowGeometries(), "main"))
            placeNewWindow(window);
        window->show();
        return window;
    }
    if (const auto module = standaloneModule(scene)) {
        auto* window = new ModuleWindow(engine_, windows_, *module);
        if (!keepWindowGeometry(*window, engine_.windowGeometries(), scene.toStdString()))
            placeNewWindow(window);
        window->show();
        return window;
    }
    if (scene == QLatin1String("channel") && value)
        return openChannelWindow(engine_, windows_, *value);
    // Reached for an unknown scene, and for "channel" without an identifier.
    return nullptr;
}

OpenWindowAction AppContext::sceneOpener()
{
    // The action captures this context and must not be called after it is destroyed.
    return [this](const QString& scene, const std::optional<QUuid>& value) { return openScene(scene, value); };
}

void AppContext::openSettings()
{
    if (!settingsWindow_) {
        settingsWindow_ = new PreferencesWindow(engine_, engine_.profiles(), sceneOpener());
        // Closing deletes the window, which clears the QPointer; the next call then builds a new
        // one.
        settingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
        if (!keepWindowGeometry(*settingsWindow_, engine_.windowGeometries(), "settings"))
            placeNewWindow(settingsWindow_);
    }
    bringPeerToFront(*settingsWindow_);
}

PreferencesWindow* AppContext::settingsWindow() const
{
    return settingsWindow_.data();
}

void AppContext::exportLevelHistory()
{
    // The qualifier is needed: inside the class the plain name finds this member, which takes no
    // arguments.
    tonvista::exportLevelHistory(engine_, QApplication::activeWindow());
}

MainWindow* AppContext::mainWindow() const
{
    for (QWidget* w : windows_.list())
        if (auto* main = qobject_cast<MainWindow*>(w))
            return main;
    return nullptr;
}

void AppContext::showMainWindow()
{
    // Tested before visibility, because a minimised window also counts as visible and would be
    // raised without being restored.
    if (MainWindow* w = mainWindow(); w && w->isMinimized()) {
        // Clears only the minimised bit, so a window that was minimised while maximised comes back
        // maximised.
        w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        bringPeerToFront(*w);
        return;
    }
    if (MainWindow* w = mainWindow(); w && w->isVisible()) {
        bringPeerToFront(*w);
        return;
    }
    // Reached when there is no main window, or when the one found is hidden.
    if (QWidget* opened = openScene(QStringLiteral("main"), std::nullopt))
        bringPeerToFront(*opened);
}

bool AppContext::reopen()
{
    // A main window on screen may still be covered by the application's other windows (or
    // another program's): it comes forward all the same.
    const bool shown = AppWindows::isShown(mainWindow());
    // Has to follow the reading of shown, which would otherwise describe the window after it was
    // brought back.
    showMainWindow();
    return shown;
}

} // namespace tonvista
