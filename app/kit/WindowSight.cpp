#include "kit/WindowSight.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <unordered_map>

namespace tonvista {

bool isCoveredWhole(const QRect& window, std::span<const StackedWindow> above)
{
    if (window.isEmpty())
        return false;
    QRegion left(window);
    for (const StackedWindow& w : above) {
        if (!w.viewable || w.geometry.isEmpty())
            continue;
        left -= QRegion(w.geometry);
        if (left.isEmpty())
            return true;
    }
    return false;
}

namespace {

class UnseenWindowGate;

// The gate of each window that has one (main thread only). Views ask for it on every tick,
// so it is found by the window's address, not searched among the window's children by name.
std::unordered_map<const QWidget*, UnseenWindowGate*>& gates()
{
    static std::unordered_map<const QWidget*, UnseenWindowGate*> map;
    return map;
}

// Holds back the paints of a window that is not seen: Qt's request to repaint the window
// (one per turn of the event loop, for everything marked dirty since the last paint) is
// dropped, so the dirty regions only add up. Let through again, one request paints them all.
class UnseenWindowGate final : public QObject {
public:
    explicit UnseenWindowGate(QWidget& window) : QObject(&window), window_(&window)
    {
        window.installEventFilter(this);
        gates()[window_] = this;
    }
    // Goes with its window (a child of it), and with it out of the map.
    ~UnseenWindowGate() override { gates().erase(window_); }

    bool closed = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override { return closed && event->type() == QEvent::UpdateRequest; }

private:
    const QWidget* window_;
};

UnseenWindowGate* gateOf(const QWidget& window)
{
    const auto found = gates().find(&window);
    return found == gates().end() ? nullptr : found->second;
}

} // namespace

bool isSeen(const QWidget& widget)
{
    const QWidget* window = widget.window();
    const QWindow* handle = window->windowHandle();
    if (!widget.isVisible() || window->isMinimized() || !handle || !handle->isExposed())
        return false;
    // The gate is looked up last: views ask on every tick.
    const UnseenWindowGate* gate = gateOf(*window);
    return !(gate && gate->closed);
}

bool updatesKeptPictureInPlace(const QWidget& view)
{
    return view.devicePixelRatioF() == 1.0 && isSeen(view);
}

void setWindowSeen(QWidget& window, bool seen)
{
    UnseenWindowGate* gate = gateOf(window);
    if (!gate) {
        if (seen)
            return;
        gate = new UnseenWindowGate(window);
    }
    if (gate->closed == !seen)
        return;
    gate->closed = !seen;
    // Qt asks for one repaint at a time and waits for it: the one held back is asked again,
    // and it paints whatever changed meanwhile. Views that keep a picture drew nothing into
    // it meanwhile and marked themselves dirty whole.
    if (seen)
        QCoreApplication::postEvent(&window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

} // namespace tonvista
