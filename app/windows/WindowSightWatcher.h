#pragma once
// Tells a top-level window when it is not seen, so that it paints nothing then
// (kit/WindowSight.h): while it is minimised, and on X11 while other windows cover it
// whole. Qt on X11 keeps a covered window "exposed", so for that this asks the X server
// itself: the stacking order of the screen's top-level windows (with a reparenting window
// manager, the frame that holds ours), and the geometry and map state of those above ours.
// It checks twice a second, and soon after the window is shown, moved, resized, activated or
// changes state, and after any top-level window of the screen is mapped, unmapped, moved or
// restacked. Being wrong costs paint only: a window whose check fails counts as seen. On
// other window systems (Wayland, offscreen) only the minimised state counts.

#include <QAbstractNativeEventFilter>
#include <QObject>

class QTimer;
class QWidget;

namespace tonvista {

// The X server's news of the screen's top-level windows (mapped, unmapped, moved,
// restacked, gone), one listener per application (a child of it) for every watcher. These
// events are asked for by us alone, so they end here: Qt never sees them.
class ScreenStackEvents final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // The application's listener, made on first use; null off X11.
    static ScreenStackEvents* forApplication();
    ~ScreenStackEvents() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void stackChanged();

private:
    ScreenStackEvents(unsigned root, bool selectedByQt);

    const unsigned root_;
    const bool selectedByQt_; // Qt asked for these events itself: they go on to Qt
};

class WindowSightWatcher final : public QObject {
    Q_OBJECT

public:
    // Watches `window` for as long as both exist; a child of it.
    explicit WindowSightWatcher(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void checkSoon();
    void check();
    // Whether the X server shows windows above ours covering all of it; false when unsure
    // and off X11.
    bool coveredOnScreen() const;

    QWidget& window_;
    QTimer* poll_ = nullptr;
    QTimer* soon_ = nullptr;
};

} // namespace tonvista
