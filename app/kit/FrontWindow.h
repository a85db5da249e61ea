#pragma once
// Every alert, dialog and window the application opens comes to the front, under a window
// manager as on a desktop: it is made transient for the window it concerns (the main window
// when the caller names none), so that the window manager keeps it above that window and
// lets it take the focus, and it is raised and activated when it is shown, and once more
// when control returns to the event loop (after the window it concerns may have been mapped
// over it). Peer windows (the main window, channel and module windows, Settings, Help) are
// not transient for anything: they are only raised and activated. Main thread only.

class QWidget;

namespace tonvista {

// Marks `window` as one that alerts and windows naming none are kept in front of (the main
// window marks itself). The first call also starts following the windows the user acts in
// (actingWindow()).
void markAsFrontFallback(QWidget& window);

// The window the user acts in, which an alert of what they did concerns: the active window,
// else the window of the last mouse button or key pressed. A window that is hidden or gone
// since (a file dialog, a menu) stands for the window it was opened from, as does `except`
// (an alert already shown). Null when there is none.
QWidget* actingWindow(const QWidget* except = nullptr);

// The window `window` is kept in front of: the window of `concerns`, else a marked window
// (the active one, else one on screen, else any), never `window` itself; null when there is
// none.
QWidget* frontOwner(const QWidget& window, const QWidget* concerns);

// Makes `window` (a top-level window) transient for frontOwner(window, concerns) and has it
// raised and activated each time it is shown. For a dialog run with exec(), before exec().
void keepInFront(QWidget& window, const QWidget* concerns = nullptr);
// keepInFront(), then shows `window` (when hidden), raises and activates it. A modal alert
// sets its modality first.
void bringToFront(QWidget& window, const QWidget* concerns = nullptr);
// A peer window: restored when minimised, shown, raised and activated; transient for nothing.
void bringPeerToFront(QWidget& window);

} // namespace tonvista
