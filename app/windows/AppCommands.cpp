/*
 * Builds the application's menus once and keeps them in step with the engine's settings, the
 * channels and the open windows. The constructor fills menus_, which fillMenuBar(),
 * windowActions() and attach() read, so it has to be complete before windows receive their
 * actions. Choosing an item runs a callback, for instance into AppContext or the engine's
 * settings. Check marks follow the settings through settingChanged(), while the channel submenu
 * and the window list are remade as their menus open.
 */
#include "windows/AppCommands.h"

#include "bindings/ProfilesMenu.h"
#include "engine/ChannelRegistry.h"
#include "engine/MeterEngine.h"
#include "help/HelpCommands.h"
#include "help/UpdateController.h"
#include "kit/FrontWindow.h"
#include "kit/MenuText.h"
#include "windows/AppContext.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace tonvista {

namespace {

// A window that carries the application's commands: an ordinary top-level window, not a
// dialog (a modal dialog keeps its own keys), a menu, a tooltip or a popup.
bool carriesCommands(const QWidget* w)
{
    if (!w->isWindow())
        return false;
    // Compared for equality, not tested as a flag: the dialog, popup and tooltip types contain the
    // Qt::Window bit too and would pass a bit test.
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Widget;
}

// Brings a window of the list forward, restoring it when minimised.
void activate(QWidget* w)
{
    bringPeerToFront(*w);
}

// The label of the item at `position` (from 0) of a list of windows or channels, numbered as
// desktop window menus do: "&1 Name" … "&9 Name", "1&0 Name", then unmarked numbers; the
// name itself picks nothing.
QString numberedMenuText(int position, const QString& name)
{
    // Position 0 gives "&1", 8 gives "&9", 9 gives "1&0" (the key is 0), and 10 gives a plain
    // "11".
    const QString number = position < 9 ? QStringLiteral("&%1").arg(position + 1)
        : position == 9                 ? QStringLiteral("1&0")
                                        : QString::number(position + 1);
    return number + u' ' + plainMenuText(name);
}

} // namespace

AppCommands::AppCommands(AppContext& context, UpdateController& updates, QObject* parent)
    : QObject(parent), app_(context), engine_(context.engine()), updates_(updates)
{
    // Tonvista
    auto* app = new QMenu(QStringLiteral("&Tonvista"));
    addCommand(
        *app, QStringLiteral("&About Tonvista"), {}, [this] { openAboutWindow(nullptr, &engine_.windowGeometries()); });
    app->addSeparator();
    addCommand(*app, QStringLiteral("&Settings\u2026"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
        [this] { app_.openSettings(); });
    addCommand(*app, QStringLiteral("Check for &Updates\u2026"), {}, [this] { updates_.checkForUpdates(); });
    app->addSeparator();
    addCommand(
        *app, QStringLiteral("&Quit Tonvista"), QKeySequence(Qt::CTRL | Qt::Key_Q), [] { AppTermination::quit(); });

    // File
    auto* file = new QMenu(QStringLiteral("&File"));
    addCommand(*file, QStringLiteral("&Export Level History\u2026"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
        [this] { app_.exportLevelHistory(); });
    file->addSeparator();
    // Does nothing when no window of the application is active or when the active one is a dialog
    // or popup.
    addCommand(*file, QStringLiteral("&Close Window"), QKeySequence(Qt::CTRL | Qt::Key_W), [] {
        if (QWidget* w = QApplication::activeWindow(); w && carriesCommands(w))
            w->close();
    });

    // View
    auto* view = new QMenu(QStringLiteral("&View"));
    // The callback flips the stored setting and ignores the action's own check mark;
    // settingChanged() sets the mark from the setting.
    showsClock_ = addCommand(*view, QStringLiteral("Show &Clock Instead of SPL Meter"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
        [this] { engine_.settings().splReadoutShowsClock.set(!engine_.settings().splReadoutShowsClock()); });
    showsClock_->setCheckable(true);
    showsLevelBar_ = addCommand(*view, QStringLiteral("Show &Level Bar in SPL Meter"), {},
        [this] { engine_.settings().splMeterShowsLevelBar.set(!engine_.settings().splMeterShowsLevelBar()); });
    showsLevelBar_->setCheckable(true);

    // Window
    window_ = new QMenu(QStringLiteral("&Window"));
    addCommand(*window_, QStringLiteral("Show &Main Window"), QKeySequence(Qt::CTRL | Qt::Key_0),
        [this] { app_.showMainWindow(); });
    channelWindows_ = window_->addMenu(QStringLiteral("&Channel Windows"));
    connect(channelWindows_, &QMenu::aboutToShow, this, &AppCommands::rebuildChannelWindowsMenu);
    windowListStart_ = window_->addSeparator();
    connect(window_, &QMenu::aboutToShow, this, &AppCommands::rebuildWindowList);

    // Profiles
    auto* profiles = new QMenu(QStringLiteral("&Profiles"));
    profiles_ = new ProfilesMenu(
        *profiles, engine_, app_.profiles(), ProfilesMenu::Kind::menuBar, [this] { app_.openSettings(); });

    // Help
    auto* help = new QMenu(QStringLiteral("&Help"));
    addCommand(*help, QStringLiteral("Tonvista &Help"), QKeySequence(Qt::Key_F1),
        [this] { openHelpWindow(nullptr, &engine_.windowGeometries()); });
    addCommand(*help, QStringLiteral("What's &New in Tonvista"), {},
        [this] { openReleaseNotesWindow(nullptr, &engine_.windowGeometries()); });

    menus_ = {app, file, view, profiles, window_, help};
    // Filled once here so that the submenu has its items before it is first opened.
    rebuildChannelWindowsMenu();
    connect(&engine_.settings(), &EngineSettings::changed, this, &AppCommands::settingChanged);
    settingChanged();

    // From here on each window is caught by its Show event; the loop below covers the windows that
    // already exist. Both paths need menus_ filled, because attach() takes the actions from it.
    qApp->installEventFilter(this);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (carriesCommands(w))
            attach(w);
}

AppCommands::~AppCommands()
{
    // Comes first, so that no Show event can reach attach() while the menus and their actions are
    // being deleted.
    qApp->removeEventFilter(this);
    // The menus belong to no window (each main window's bar shows them); they go with the
    // commands.
    for (QMenu* m : std::as_const(menus_))
        delete m;
}

// The action belongs to the menu and is deleted with it. An empty shortcut keeps the command out
// of windowActions(), so it is reached through the menu alone.
QAction* AppCommands::addCommand(
    QMenu& menu, const QString& text, const QKeySequence& shortcut, std::function<void()> run)
{
    QAction* action = menu.addAction(text);
    action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return action;
}

QMenu* AppCommands::menu(const QString& title) const
{
    for (QMenu* m : menus_)
        if (shownMenuText(m->title()) == title)
            return m;
    return nullptr;
}

// QMenuBar::addMenu() takes no ownership, which lets several bars show the same menus.
void AppCommands::fillMenuBar(QMenuBar& bar) const
{
    for (QMenu* m : menus_)
        bar.addMenu(m);
}

// Looks only at the direct items of each menu; actions inside a submenu, such as Channel Windows,
// are not collected.
QList<QAction*> AppCommands::windowActions() const
{
    QList<QAction*> out;
    for (QMenu* m : menus_)
        for (QAction* a : m->actions())
            if (!a->shortcut().isEmpty())
                out.append(a);
    return out;
}

void AppCommands::attach(QWidget* window) const
{
    // A window that is hidden and shown again comes through here each time, so the actions it
    // already holds are skipped.
    const QList<QAction*> held = window->actions();
    for (QAction* a : windowActions())
        if (!held.contains(a))
            window->addAction(a);
}

bool AppCommands::eventFilter(QObject* watched, QEvent* event)
{
    // Child widgets send Show events as well; carriesCommands() drops them. The isWidgetType()
    // test is what makes the cast below valid.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (carriesCommands(w))
            attach(w);
    }
    // The event is not consumed, so the window still handles its own Show.
    return QObject::eventFilter(watched, event);
}

// setChecked() does not emit triggered, so updating the marks cannot run the commands and flip the
// settings back.
void AppCommands::settingChanged()
{
    showsClock_->setChecked(engine_.settings().splReadoutShowsClock());
    showsLevelBar_->setChecked(engine_.settings().splMeterShowsLevelBar());
}

void AppCommands::rebuildChannelWindowsMenu()
{
    channelWindows_->clear();
    int position = 0;
    for (const ChannelInfo& info : engine_.channels().channelInfos()) {
        QAction* item = channelWindows_->addAction(numberedMenuText(position++, QString::fromStdString(info.name)));
        item->setData(info.id);
        // Copied for the callback, because info refers to a list element that is gone by the time
        // the item is chosen.
        const QUuid id = info.id;
        connect(item, &QAction::triggered, this, [this, id] { app_.openScene(QStringLiteral("channel"), id); });
    }
}

void AppCommands::rebuildWindowList()
{
    for (QAction* a : std::as_const(windowListItems_)) {
        window_->removeAction(a);
        // Taken out of the menu at once but destroyed only when control is back in the event loop,
        // so an action is not deleted in the middle of its own signal.
        a->deleteLater();
    }
    windowListItems_.clear();
    QWidget* active = QApplication::activeWindow();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Minimised windows still count as visible in Qt, so they stay in the list; hidden and
        // untitled ones are left out.
        if (!carriesCommands(w) || !w->isVisible() || w->windowTitle().isEmpty())
            continue;
        // The number comes from the items made so far, not from the loop, so skipped windows leave
        // no gaps: the first window listed is "&1" even if two were passed over.
        auto* item
            = new QAction(numberedMenuText(static_cast<int>(windowListItems_.size()), w->windowTitle()), window_);
        item->setCheckable(true);
        item->setChecked(w == active);
        // The item can outlive its window until the list is next remade; the pointer then reads
        // null and choosing the item does nothing.
        QPointer<QWidget> target(w);
        connect(item, &QAction::triggered, this, [target] {
            if (target)
                activate(target);
        });
        // Appended at the end, which puts the windows after the fixed items and their separator.
        window_->addAction(item);
        windowListItems_.append(item);
    }
}

} // namespace tonvista
