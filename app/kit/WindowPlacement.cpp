#include "kit/WindowPlacement.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tonvista {

namespace {

// The frame a window manager adds before the window has one of its own: a title bar and
// thin borders, as the desktops' defaults draw them.
constexpr QMargins assumedFrame{4, 32, 4, 4};

QMargins frameMargins(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
        frame.bottom() - inner.bottom());
    return margins.isNull() ? QMargins() : margins;
}

// The frame around `window`: its own once shown; before the first show another window's, or
// a usual one.
QMargins expectedFrame(const QWidget* window, const QWidget* framed)
{
    QMargins frame = window->isVisible() ? frameMargins(window) : QMargins();
    if (frame.isNull())
        frame = framed ? frameMargins(framed) : QMargins();
    if (frame.isNull() && !QGuiApplication::platformName().startsWith(QLatin1String("offscreen")))
        frame = assumedFrame;
    return frame;
}

// On a screen scaled by a fraction (150 %) a frame's margins and a window's size are
// rounded to whole device-independent pixels, each up to half of one off: the frame is
// taken one pixel wider and taller, so that the window manager's true frame stays inside
// the free area to the pixel.
QMargins roundingSlack(const QScreen* screen)
{
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    return ratio == std::floor(ratio) ? QMargins() : QMargins(0, 0, 1, 1);
}

} // namespace

QRect keptOnScreen(QRect frame, QRect available)
{
    if (available.isEmpty())
        return frame;
    frame.setWidth(std::min(frame.width(), available.width()));
    frame.setHeight(std::min(frame.height(), available.height()));
    const int x = std::clamp(frame.left(), available.left(), available.right() + 1 - frame.width());
    const int y = std::clamp(frame.top(), available.top(), available.bottom() + 1 - frame.height());
    frame.moveTopLeft(QPoint(x, y));
    return frame;
}

QRect newWindowFrame(QSize frameSize, QRect available, std::optional<QRect> anchorFrame)
{
    QRect frame(QPoint(0, 0), frameSize);
    frame.moveCenter(anchorFrame ? anchorFrame->center() : available.center());
    return keptOnScreen(frame, available);
}

QRect cascadedWindowFrame(QSize frameSize, QRect available, QRect lastFrame)
{
    QRect frame(lastFrame.topLeft() + QPoint(cascadeStep, cascadeStep), frameSize);
    if (!available.isEmpty()) {
        if (frame.right() > available.right())
            frame.moveLeft(available.left());
        if (frame.bottom() > available.bottom())
            frame.moveTop(available.top());
    }
    return keptOnScreen(frame, available);
}

QRect restoredWindowFrame(QRect frame, const QList<QRect>& availableAreas, QRect fallback)
{
    QRect area = fallback;
    long long most = 0;
    for (const QRect& available : availableAreas) {
        const QRect common = available & frame;
        const long long overlap = static_cast<long long>(common.width()) * common.height();
        if (!common.isEmpty() && overlap > most) {
            most = overlap;
            area = available;
        }
    }
    return keptOnScreen(frame, area);
}

namespace {

// `window` resized to the free area of `screen` (never below its minimum size), then moved
// to the frame `place` gives for its frame size there.
template <typename Place>
void placeOnScreen(
    QWidget* window, const QWidget* framed, QScreen* screen, Place place, std::optional<QMargins> knownFrame = {})
{
    const QRect available = screen->availableGeometry();

    const QMargins frame = (knownFrame ? *knownFrame : expectedFrame(window, framed)) + roundingSlack(screen);
    const QSize room = available.marginsRemoved(frame).size();
    const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    window->move(place(size.grownBy(frame), available).topLeft());
}

} // namespace

QSize roomOnScreen(const QWidget* window)
{
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        return {};
    return screen->availableGeometry().marginsRemoved(expectedFrame(window, nullptr) + roundingSlack(screen)).size();
}

void placeNewWindow(QWidget* window, const QWidget* anchor)
{
    if (!window)
        return;
    if (!anchor)
        anchor = window->parentWidget() ? window->parentWidget()->window() : QApplication::activeWindow();
    if (anchor == window || (anchor && !anchor->isVisible()))
        anchor = nullptr;
    QScreen* screen = anchor ? anchor->screen() : QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    placeOnScreen(window, anchor, screen, [&](QSize frameSize, QRect available) {
        return window->isVisible() ? keptOnScreen(QRect(window->pos(), frameSize), available)
                                   : newWindowFrame(frameSize, available,
                                       anchor ? std::optional<QRect>(anchor->frameGeometry()) : std::nullopt);
    });
}

void placeAsLeft(QWidget* window, QPoint framePos, QSize size, std::optional<QSize> frameSize)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!window || !primary)
        return;
    // The frame it had when it was left, when known: its window manager's is likely the same.
    std::optional<QMargins> known;
    if (frameSize && frameSize->width() >= size.width() && frameSize->height() >= size.height())
        known = QMargins(0, 0, frameSize->width() - size.width(), frameSize->height() - size.height());
    const QMargins margins = known ? *known : expectedFrame(window, nullptr);
    window->resize(size.expandedTo(window->minimumSize()));
    const QRect frame(framePos, window->size().grownBy(margins));
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    const QRect kept = restoredWindowFrame(frame, areas, primary->availableGeometry());
    QScreen* screen = QGuiApplication::screenAt(kept.center());
    if (!screen)
        screen = primary;
    placeOnScreen(
        window, nullptr, screen,
        [&](QSize outer, QRect available) { return keptOnScreen(QRect(kept.topLeft(), outer), available); }, known);
}

namespace {

class FramedWatch final : public QObject {
public:
    explicit FramedWatch(QWidget& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == &window_ && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)
            && window_.isVisible() && !frameMargins(&window_).isNull()) {
            // Once the window has taken in its frame (a minimum that follows its screen).
            window_.removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                if (QScreen* screen = window_.screen())
                    placeOnScreen(&window_, nullptr, screen, [this](QSize frameSize, QRect available) {
                        return keptOnScreen(QRect(window_.pos(), frameSize), available);
                    });
                deleteLater();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& window_;
};

} // namespace

void keepWholeOnceFramed(QWidget& window)
{
    new FramedWatch(window);
}

void placeAfterWindow(QWidget* window, const QWidget* last)
{
    if (!window || !last || last == window || !last->isVisible() || window->isVisible() || !last->screen()) {
        placeNewWindow(window);
        return;
    }
    placeOnScreen(window, last, last->screen(), [&](QSize frameSize, QRect available) {
        return cascadedWindowFrame(frameSize, available, last->frameGeometry());
    });
}

} // namespace tonvista
