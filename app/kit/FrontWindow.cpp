#include "kit/FrontWindow.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <vector>

namespace tonvista {

namespace {

const char* const fallbackProperty = "tonvistaFrontFallback";

QWidget* fallbackWindow()
{
    QWidget* shown = nullptr;
    QWidget* any = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->property(fallbackProperty).toBool())
            continue;
        if (w->isActiveWindow())
            return w;
        if (!shown && w->isVisible())
            shown = w;
        if (!any)
            any = w;
    }
    return shown ? shown : any;
}

// Raised and activated now and once more after the events already queued (a window it
// concerns that is mapped in the same pass would otherwise end up over it).
void raiseAndActivate(QWidget& window)
{
    window.raise();
    window.activateWindow();
    QTimer::singleShot(0, &window, [w = QPointer<QWidget>(&window)] {
        if (w && w->isVisible()) {
            w->raise();
            w->activateWindow();
        }
    });
}

void makeTransient(QWidget& window, QWidget* owner)
{
    if (!owner || !window.isWindow())
        return;
    // Both native windows exist from here on (a hidden owner's is made now, unmapped), so
    // that the window manager learns the relation before the window is mapped.
    window.winId();
    owner->winId();
    QWindow* handle = window.windowHandle();
    QWindow* ownerHandle = owner->windowHandle();
    if (handle && ownerHandle && handle != ownerHandle && handle->transientParent() != ownerHandle)
        handle->setTransientParent(ownerHandle);
}

// Keeps one window in front each time it is shown.
class FrontKeeper final : public QObject {
public:
    FrontKeeper(QWidget& window, const QWidget* concerns) : QObject(&window), concerns_(const_cast<QWidget*>(concerns))
    {
    }

    void setConcerns(const QWidget* concerns) { concerns_ = const_cast<QWidget*>(concerns); }
    void apply(QWidget& window) { makeTransient(window, frontOwner(window, concerns_)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            auto& window = *static_cast<QWidget*>(watched);
            apply(window);
            raiseAndActivate(window);
        }
        return false;
    }

private:
    QPointer<QWidget> concerns_;
};

// Follows the window of each mouse button and key pressed (not a popup's), with the windows
// it was opened from, so that one of them still stands when it closes.
class ActingWindowTracker final : public QObject {
public:
    using QObject::QObject;

    // The pressed window first, then the window of its parent, and so on.
    const std::vector<QPointer<QWidget>>& windows() const noexcept { return windows_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::MouseButtonPress || type == QEvent::KeyPress) && watched->isWidgetType()) {
            QWidget* window = static_cast<QWidget*>(watched)->window();
            // A menu or a completer's list stands for no window: the one it came from stays.
            if (window->windowType() == Qt::Popup)
                return false;
            if (windows_.empty() || windows_.front() != window) {
                windows_.clear();
                for (QWidget* w = window; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
                    windows_.emplace_back(w);
            }
        }
        return false;
    }

private:
    std::vector<QPointer<QWidget>> windows_;
};

QPointer<ActingWindowTracker>& actingWindowTracker()
{
    static QPointer<ActingWindowTracker> tracker;
    return tracker;
}

// `window` or the first window it was opened from that is shown (not a menu) and not `except`.
QWidget* standingWindow(QWidget* window, const QWidget* except)
{
    for (QWidget* w = window; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        if (w->isVisible() && w != except && w->windowType() != Qt::Popup)
            return w;
    }
    return nullptr;
}

} // namespace

void markAsFrontFallback(QWidget& window)
{
    window.setProperty(fallbackProperty, true);
    if (!actingWindowTracker() && QCoreApplication::instance()) {
        actingWindowTracker() = new ActingWindowTracker(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(actingWindowTracker());
    }
}

QWidget* actingWindow(const QWidget* except)
{
    if (QWidget* active = standingWindow(QApplication::activeWindow(), except))
        return active;
    if (const ActingWindowTracker* tracker = actingWindowTracker()) {
        for (const QPointer<QWidget>& w : tracker->windows())
            if (QWidget* standing = standingWindow(w, except))
                return standing;
    }
    return nullptr;
}

QWidget* frontOwner(const QWidget& window, const QWidget* concerns)
{
    QWidget* owner = concerns ? concerns->window() : nullptr;
    if (!owner)
        owner = fallbackWindow();
    if (owner)
        owner = owner->window();
    return owner == &window ? nullptr : owner;
}

void keepInFront(QWidget& window, const QWidget* concerns)
{
    FrontKeeper* keeper = nullptr;
    for (QObject* child : window.children())
        if ((keeper = dynamic_cast<FrontKeeper*>(child)))
            break;
    if (keeper) {
        keeper->setConcerns(concerns);
    } else {
        keeper = new FrontKeeper(window, concerns);
        window.installEventFilter(keeper);
    }
    keeper->apply(window);
}

void bringToFront(QWidget& window, const QWidget* concerns)
{
    keepInFront(window, concerns);
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    if (!window.isVisible())
        window.show(); // raised and activated by its keeper
    else
        raiseAndActivate(window);
}

void bringPeerToFront(QWidget& window)
{
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    raiseAndActivate(window);
}

} // namespace tonvista
