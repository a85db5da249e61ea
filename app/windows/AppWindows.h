#pragma once
// The application's windows in the order they were made (main, module and channel
// windows), the stable window list that the module-window guards and the main window's
// placement sync go through; one list per application (AppContext). A window leaves the
// list when it is destroyed; every such window is deleted when closed, so a closed window
// is never found again.
//
// Also the application's end: AppTermination::isTerminating() turns true once, before any
// quit path closes a window (the quit command, the session's end, SIGTERM, SIGINT, SIGHUP,
// aboutToQuit), so that module windows closed by the quit keep their "Separate Window"
// placement for the next launch. Main thread only.

#include "kit/OpenWindowAction.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <vector>

class QApplication;

namespace tonvista {

class AppWindows final {
public:
    // Adds a top-level window at the end of the list; it leaves the list when destroyed.
    void add(QWidget* window);
    QList<QWidget*> list() const;
    // Shown on screen: visible and not minimised.
    static bool isShown(const QWidget* window);

private:
    std::vector<QPointer<QWidget>> windows_;
};

} // namespace tonvista

namespace tonvista::AppTermination {

bool isTerminating();
// The flag alone (the quit paths below set it first).
void markTerminating();
// Sets the flag, then asks the application to quit (which closes every window).
void quit();
// Hooks every quit path of the application: aboutToQuit, the session manager's commit
// request and the termination signals (turned into quit() on the main thread).
void install(QApplication& app);
// Tests only: back to "running".
void resetForTesting();

} // namespace tonvista::AppTermination
