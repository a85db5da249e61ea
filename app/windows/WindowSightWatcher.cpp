/*
 * Works out whether a window is minimized or wholly covered by others on an X11 screen, and
 * reports it through setWindowSeen(). One ScreenStackEvents per application turns the server's
 * news about top-level windows into stackChanged(). Each watcher combines that signal with its
 * window's own Qt events and a slow poll, and check() then asks the server for the current
 * stacking. On other platforms there is neither signal nor poll, and only minimizing counts.
 */
#include "windows/WindowSightWatcher.h"

#include "kit/WindowSight.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace tonvista {

namespace {

// The longest a change that raised no event goes unnoticed, as long as the event loop is running.
constexpr int pollMilliseconds = 500;

// Null on any platform but X11, which callers take as "cannot tell". The connection is Qt's own
// and must not be closed here.
xcb_connection_t* xcbConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// xcb hands out replies that the caller must release with free(). A failed request gives null,
// which the pointer holds without calling free().
template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

xcb_window_t screenRoot(xcb_connection_t* connection, xcb_window_t window)
{
    const auto tree = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    return tree ? tree->root : xcb_window_t{XCB_WINDOW_NONE};
}

} // namespace

// Finds or makes the single filter shared by all watchers. Null means no X11 connection, or a root
// window whose attributes could not be read.
ScreenStackEvents* ScreenStackEvents::forApplication()
{
    xcb_connection_t* connection = xcbConnection();
    if (!connection)
        return nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    if (auto* existing = app->findChild<ScreenStackEvents*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    // The mask is per client: ours is extended, not replaced (Qt's own selection on the
    // root stays).
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto attributes
        = owned(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr));
    // Without the current mask it could not be extended, and setting a new one would drop Qt's own
    // selection.
    if (!attributes)
        return nullptr;
    // Remembered for the filter: if Qt had not asked for these events, they are kept from it.
    const bool selectedByQt = attributes->your_event_mask & XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (!selectedByQt) {
        const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        // xcb only queues the request; without the flush the selection could wait until something
        // else is sent.
        xcb_flush(connection);
    }
    auto* events = new ScreenStackEvents(root, selectedByQt);
    // Being the application's direct child is what lets the next call find this object again.
    events->setParent(app);
    app->installNativeEventFilter(events);
    return events;
}

ScreenStackEvents::ScreenStackEvents(unsigned root, bool selectedByQt) : root_(root), selectedByQt_(selectedByQt) { }

ScreenStackEvents::~ScreenStackEvents()
{
    // As the application's child this can be destroyed while the application is going down, when
    // instance() is already null.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

// Returning true keeps an event from Qt. That happens only for news on the root's children that Qt
// had not selected itself.
bool ScreenStackEvents::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Each of these starts with the window it was reported on (the root, for a top-level
    // window's news) and the window it is about.
    xcb_window_t reportedOn = XCB_WINDOW_NONE;
    xcb_window_t about = XCB_WINDOW_NONE;
    // The top bit only marks events sent by another client, so it is masked off and both kinds are
    // handled alike.
    switch (event->response_type & 0x7f) {
    case XCB_MAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        reportedOn = e->event;
        about = e->window;
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        reportedOn = e->event;
        about = e->window;
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        reportedOn = e->event;
        about = e->window;
        break;
    }
    case XCB_CIRCULATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_circulate_notify_event_t*>(event);
        reportedOn = e->event;
        about = e->window;
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        reportedOn = e->event;
        about = e->window;
        break;
    }
    case XCB_REPARENT_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
    case XCB_CREATE_NOTIFY: {
        // Nothing that changes what covers what, but asked for by us all the same.
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        // The two windows lie at the same offsets in all three events, so the map event's layout
        // serves for each; for a creation the first one is the parent. No signal is emitted.
        return !selectedByQt_ && e->event == root_ && e->window != root_;
    }
    default:
        return false;
    }
    // News reported on other windows comes from Qt's own selections and must reach Qt; news about
    // the root itself says nothing about stacking.
    if (reportedOn != root_ || about == root_)
        return false;
    emit stackChanged();
    return !selectedByQt_;
}

// The watcher is a child of the window it watches, so the reference lasts as long as the watcher
// does.
WindowSightWatcher::WindowSightWatcher(QWidget& window) : QObject(&window), window_(window)
{
    window_.installEventFilter(this);
    soon_ = new QTimer(this);
    soon_->setSingleShot(true);
    // An interval of 0 fires on a later turn of the event loop, so a burst of events ends in one
    // check.
    soon_->setInterval(0);
    connect(soon_, &QTimer::timeout, this, &WindowSightWatcher::check);
    ScreenStackEvents* events = ScreenStackEvents::forApplication();
    // No poll is made in this case, and coveredOnScreen() then answers false without asking the
    // server.
    if (!events)
        return;
    connect(events, &ScreenStackEvents::stackChanged, this, &WindowSightWatcher::checkSoon);
    poll_ = new QTimer(this);
    poll_->setInterval(pollMilliseconds);
    connect(poll_, &QTimer::timeout, this, &WindowSightWatcher::check);
    poll_->start();
}

bool WindowSightWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &window_) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
        case QEvent::ActivationChange:
        case QEvent::Expose:
            checkSoon();
            break;
        default:
            break;
        }
    }
    // The event is only observed; the window still receives it.
    return QObject::eventFilter(watched, event);
}

void WindowSightWatcher::checkSoon()
{
    // A timer already running is left alone, so ten events in one turn give one check and do not
    // put it off.
    if (!soon_->isActive())
        soon_->start();
}

void WindowSightWatcher::check()
{
    // A hidden window is not painted anyway (Qt drops its updates), and shown again it is
    // painted whole.
    if (!window_.isVisible() || !window_.windowHandle())
        return;
    // The minimized test comes first and spares the queries to the server.
    setWindowSeen(window_, !window_.isMinimized() && !coveredOnScreen());
}

// Every failed query answers false, so in doubt the window counts as seen and goes on being
// painted.
bool WindowSightWatcher::coveredOnScreen() const
{
    xcb_connection_t* connection = poll_ ? xcbConnection() : nullptr;
    if (!connection)
        return false;
    const auto ours = static_cast<xcb_window_t>(window_.winId());
    const xcb_window_t root = screenRoot(connection, ours);
    if (root == XCB_WINDOW_NONE)
        return false;

    // Our window on the screen, and the top-level window (our frame, or ours) holding it.
    const auto geometryCookie = xcb_get_geometry(connection, ours);
    // A window's own geometry is relative to its parent, often a frame, so its corner 0,0 is
    // translated to the root. The reply is collected after the loop, which saves waiting for it
    // separately.
    const auto placeCookie = xcb_translate_coordinates(connection, ours, root, 0, 0);
    xcb_window_t topLevel = ours;
    // Climbs until the parent is the root: for a window in a frame, the first round moves to the
    // frame and the second stops there. The bound keeps a tree that changes meanwhile from holding
    // the loop; a climb cut short fails the search below.
    for (int depth = 0; depth < 16; ++depth) {
        const auto tree = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, topLevel), nullptr));
        if (!tree)
            return false;
        if (tree->parent == root)
            break;
        topLevel = tree->parent;
    }
    const auto geometry = owned(xcb_get_geometry_reply(connection, geometryCookie, nullptr));
    const auto place = owned(xcb_translate_coordinates_reply(connection, placeCookie, nullptr));
    if (!geometry || !place)
        return false;
    const QRect window(place->dst_x, place->dst_y, geometry->width, geometry->height);

    // The screen's top-level windows come bottom to top: those after ours are above it.
    const auto stack = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!stack)
        return false;
    // Points into the reply held by stack, so it is valid only as long as that is.
    const xcb_window_t* children = xcb_query_tree_children(stack.get());
    const int count = xcb_query_tree_children_length(stack.get());
    int at = 0;
    while (at < count && children[at] != topLevel)
        ++at;
    if (at == count)
        return false;
    // All requests go out before the first reply is read. With 40 windows above, 80 replies then
    // cost about one round trip instead of 80.
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    for (int i = at + 1; i < count; ++i) {
        attributeCookies.push_back(xcb_get_window_attributes(connection, children[i]));
        geometryCookies.push_back(xcb_get_geometry(connection, children[i]));
    }
    std::vector<StackedWindow> above;
    for (std::size_t i = 0; i < attributeCookies.size(); ++i) {
        const auto attributes = owned(xcb_get_window_attributes_reply(connection, attributeCookies[i], nullptr));
        const auto g = owned(xcb_get_geometry_reply(connection, geometryCookies[i], nullptr));
        if (!attributes || !g) // gone meanwhile: covers nothing
            continue;
        // X gives the outer corner but a size without the border: 100 wide with a border of 2
        // covers 104.
        const int border = 2 * g->border_width;
        // A window that is not viewable, or takes input only, shows nothing and is marked as not
        // covering.
        above.push_back({QRect(g->x, g->y, g->width + border, g->height + border),
            attributes->map_state == XCB_MAP_STATE_VIEWABLE && attributes->_class != XCB_WINDOW_CLASS_INPUT_ONLY});
    }
    return isCoveredWhole(window, above);
}

} // namespace tonvista
