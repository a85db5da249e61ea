/*
 * Stores a window's geometry as it changes and restores it when a window of that name is opened
 * again. keepWindowGeometry() attaches a GeometryKeeper, which filters the window's events: moves
 * and resizes restart a timer, and closing stores at once. The keeper is the window's child and
 * holds the store by reference, so the store must outlive the window.
 */
#include "kit/WindowGeometryKeeper.h"

#include "engine/Identifiers.h"
#include "engine/settings/WindowGeometry.h"
#include "kit/WindowPlacement.h"

#include <QEvent>
#include <QTimer>
#include <QUuid>
#include <QWidget>

namespace tonvista {

namespace {

// How long a window's place must stay unchanged before it is stored: a drag or a resize by
// the user is stored once, when it ends.
constexpr int settleMilliseconds = 400;

class GeometryKeeper final : public QObject {
public:
    GeometryKeeper(QWidget& window, WindowGeometryStore& store, std::string name)
        : QObject(&window), window_(window), store_(store), name_(std::move(name))
    {
        settle_.setSingleShot(true);
        settle_.setInterval(settleMilliseconds);
        connect(&settle_, &QTimer::timeout, this, &GeometryKeeper::store);
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &window_) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
                if (window_.isVisible())
                    settle_.start();
                break;
            case QEvent::Close:
            case QEvent::Hide:
                // A close within 400 ms of the last move must not wait for the timer.
                settle_.stop();
                store();
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void store()
    {
        if (!window_.isVisible()
            || (window_.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
            return;
        // pos() is the frame's corner while width() and height() leave the frame out, the same mix
        // placeAsLeft() takes.
        const QPoint at = window_.pos();
        WindowGeometry left{at.x(), at.y(), window_.width(), window_.height(), std::nullopt, std::nullopt};
        const QSize frame = window_.frameGeometry().size();
        // Equal sizes mean no frame is known; the two fields then stay empty and placeAsLeft()
        // works with an expected frame.
        if (frame != window_.size()) {
            left.frameWidth = frame.width();
            left.frameHeight = frame.height();
        }
        store_.setGeometry(name_, left);
    }

    QWidget& window_;
    WindowGeometryStore& store_;
    std::string name_;
    QTimer settle_;
};

} // namespace

std::string channelWindowGeometryName(const QUuid& channelID)
{
    return "channel:" + uuidText(channelID);
}

bool keepWindowGeometry(QWidget& window, WindowGeometryStore& store, const std::string& name)
{
    // Attached before the lookup, so that a window with nothing stored is followed too. Call once
    // per window: each call adds another keeper.
    new GeometryKeeper(window, store, name);
    const std::optional<WindowGeometry> left = store.geometry(name);
    if (!left)
        return false;
    std::optional<QSize> frame;
    if (left->frameWidth && left->frameHeight)
        frame = QSize(*left->frameWidth, *left->frameHeight);
    placeAsLeft(&window, QPoint(left->x, left->y), QSize(left->width, left->height), frame);
    return true;
}

} // namespace tonvista
