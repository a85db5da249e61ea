// The application's menus and commands: every item, its shortcut and its effect; the
// commands carried by every top-level window, so that their shortcuts work from module and
// channel windows too.

#include "ShellTestSupport.h"

#include "engine/ChannelRegistry.h"
#include "help/AboutWindowView.h"
#include "help/HelpCommands.h"
#include "help/HelpWindowView.h"
#include "help/ReleaseNotesWindowView.h"
#include "help/UpdateController.h"
#include "kit/MenuText.h"
#include "preferences/PreferencesWindow.h"
#include "windows/AppCommands.h"
#include "windows/ChannelWindow.h"
#include "windows/MainToolbar.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

using testing::settle;

// The application with the export counted instead of run (it opens a modal file dialog).
class CountingExportContext final : public AppContext {
public:
    using AppContext::AppContext;
    void exportLevelHistory() override { ++exports; }
    int exports = 0;
};

// The item shown as `text` (its mnemonic mark aside).
QAction* item(const QMenu& menu, const QString& text)
{
    for (QAction* a : menu.actions())
        if (shownMenuText(a->text()) == text)
            return a;
    return nullptr;
}

// Every menu of `root` (its menu bar's, its buttons' and those it holds) with their submenus,
// each filled as it is when it opens.
QList<QMenu*> menusOf(const QWidget& root)
{
    QList<QMenu*> pending;
    if (const auto* bar = root.findChild<QMenuBar*>())
        for (QAction* a : bar->actions())
            if (a->menu())
                pending << a->menu();
    for (const QToolButton* b : root.findChildren<QToolButton*>())
        if (b->menu())
            pending << b->menu();
    pending << root.findChildren<QMenu*>();
    QList<QMenu*> out;
    while (!pending.isEmpty()) {
        QMenu* m = pending.takeFirst();
        if (out.contains(m))
            continue;
        emit m->aboutToShow();
        out << m;
        for (QAction* a : m->actions())
            if (a->menu())
                pending << a->menu();
    }
    return out;
}

template <class Window>
QList<QWidget*> openWindowsOf()
{
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<Window*>(w) && w->isVisible())
            out.append(w);
    return out;
}

class AppCommandsTest : public testing::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        makeEngine();
        UpdateController::Options options;
        options.settingsFilePath = QDir(updatesDir.path()).filePath("Updates.conf");
        options.present = [this](const UpdateAnswer&, bool) { ++updateAnswers; };
        updates = std::make_unique<UpdateController>(options);
        auto counting = std::make_unique<CountingExportContext>(*engine);
        exporting = counting.get();
        app = std::move(counting);
        commands = std::make_unique<AppCommands>(*app, *updates);
        app->setMenuBarFiller([this](QMenuBar& bar) { commands->fillMenuBar(bar); });
    }

    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<AboutWindowView*>(w) || qobject_cast<HelpWindowView*>(w)
                || qobject_cast<ReleaseNotesWindowView*>(w))
                delete w;
        ShellFixture::TearDown();
        commands.reset();
        updates.reset();
    }

    QMenu& menu(const char* title) { return *commands->menu(QString::fromUtf8(title)); }

    QTemporaryDir updatesDir;
    int updateAnswers = 0;
    std::unique_ptr<UpdateController> updates;
    std::unique_ptr<AppCommands> commands;
    CountingExportContext* exporting = nullptr;
};

TEST_F(AppCommandsTest, EveryMenuItemWithItsShortcut)
{
    MainWindow& main = openMainWindow();
    QMenuBar* bar = main.findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    // The titles as shown, each with the letter that opens it with Alt.
    QStringList titles;
    QString letters;
    for (QAction* a : bar->actions()) {
        titles << shownMenuText(a->text());
        letters += menuMnemonic(a->text()).value_or(u'-');
    }
    EXPECT_EQ(titles.join('|').toStdString(), "Tonvista|File|View|Profiles|Window|Help");
    EXPECT_EQ(letters, "TFVPWH");

    struct Item {
        const char* menu;
        const char* text; // as shown
        QKeySequence shortcut;
        char16_t letter; // the mnemonic
    } const items[] = {
        {"Tonvista", "About Tonvista", {}, u'A'},
        {"Tonvista", "Settings\u2026", QKeySequence(Qt::CTRL | Qt::Key_Comma), u'S'},
        {"Tonvista", "Check for Updates\u2026", {}, u'U'},
        {"Tonvista", "Quit Tonvista", QKeySequence(Qt::CTRL | Qt::Key_Q), u'Q'},
        {"File", "Export Level History\u2026", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), u'E'},
        {"File", "Close Window", QKeySequence(Qt::CTRL | Qt::Key_W), u'C'},
        {"View", "Show Clock Instead of SPL Meter", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), u'C'},
        {"View", "Show Level Bar in SPL Meter", {}, u'L'},
        {"Window", "Show Main Window", QKeySequence(Qt::CTRL | Qt::Key_0), u'M'},
        {"Window", "Channel Windows", {}, u'C'},
        {"Profiles", "Manage Profiles\u2026", {}, u'M'},
        {"Help", "Tonvista Help", QKeySequence(Qt::Key_F1), u'H'},
        {"Help", "What's New in Tonvista", {}, u'N'},
    };
    for (const Item& i : items) {
        QAction* a = item(menu(i.menu), QString::fromUtf8(i.text));
        ASSERT_NE(a, nullptr) << i.menu << " > " << i.text;
        EXPECT_EQ(a->shortcut(), i.shortcut) << i.text;
        EXPECT_EQ(menuMnemonic(a->text()), QChar(i.letter)) << i.text;
        EXPECT_TRUE(a->isEnabled()) << i.text;
    }
    // The save item, disabled without an active profile.
    QAction* save = item(menu("Profiles"), "Save to Current Profile");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(menuMnemonic(save->text()), QChar(u'S'));
    EXPECT_FALSE(save->isEnabled());

    // One action per shortcut in the main window: none of them is ambiguous.
    QList<QKeySequence> seen;
    for (QAction* a : main.actions()) {
        if (a->shortcut().isEmpty())
            continue;
        EXPECT_FALSE(seen.contains(a->shortcut())) << a->text().toStdString();
        seen.append(a->shortcut());
    }
    EXPECT_TRUE(seen.contains(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S))); // the profile save item
    for (QShortcut* s : main.findChildren<QShortcut*>()) {
        EXPECT_FALSE(seen.contains(s->key())) << s->key().toString().toStdString();
    }
}

// In every menu of the main window and of a channel window, submenus included, no two items
// share a letter; channel, profile and window names have none, whatever they hold.
TEST_F(AppCommandsTest, NoTwoItemsOfAMenuShareTheirLetterAndNamesHaveNone)
{
    engine->channels().addChannel();
    engine->channels().addChannel();
    const auto configs = engine->settings().extraChannels();
    engine->channels().updateExtraChannel(configs[0].id, [](ChannelConfig& c) { c.name = "Stage & Left"; });
    engine->channels().updateExtraChannel(configs[1].id, [](ChannelConfig& c) { c.name = "Show"; });
    engine->settings().rtaOverlayChannelIDs.set({configs[1].id});
    context().profiles().saveCurrent(*engine, "Save & Go");
    settle();
    MainWindow& main = openMainWindow();
    QWidget* channel = openChannelWindow(*engine, context().windows(), configs[0].id);
    settle();

    const QStringList names{"Stage & Left", "Show", "Save & Go", "Tonvista", "Tonvista \u2014 Stage & Left"};
    int namesSeen = 0;
    int menus = 0;
    for (const QWidget* root : {static_cast<QWidget*>(&main), channel}) {
        for (const QMenu* m : menusOf(*root)) {
            ++menus;
            QMap<QChar, QStringList> byLetter;
            for (const QAction* a : m->actions()) {
                if (a->isSeparator() || !a->isVisible())
                    continue;
                const auto letter = menuMnemonic(a->text());
                const QString shown = shownMenuText(a->text());
                // The window and channel lists number their names: the number picks the item.
                const qsizetype space = shown.indexOf(u' ');
                const bool numbered = space > 0 && shown.first(space).toInt() > 0;
                if (numbered && names.contains(shown.sliced(space + 1))) {
                    ++namesSeen;
                    if (shown.first(space).toInt() < 10) {
                        EXPECT_EQ(letter, shown.front()) << a->text().toStdString();
                    }
                    byLetter[letter.value_or(u' ')] << a->text();
                } else if (names.contains(shown)) {
                    ++namesSeen;
                    EXPECT_EQ(letter, std::nullopt) << a->text().toStdString();
                } else if (letter) {
                    byLetter[*letter] << a->text();
                }
            }
            for (auto it = byLetter.cbegin(); it != byLetter.cend(); ++it)
                EXPECT_EQ(it.value().size(), 1)
                    << shownMenuText(m->title()).toStdString() << ": " << it.value().join(" | ").toStdString();
        }
    }
    EXPECT_GT(menus, 20);
    EXPECT_GT(namesSeen, 8); // the channel, profile and window lists were filled
}

// Alt with a title's letter, or F10, opens a menu of the menu bar; a letter then picks an item.
TEST_F(AppCommandsTest, AltWithATitlesLetterOrF10OpensAMenuAndALetterPicksAnItem)
{
    MainWindow& main = openMainWindow();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    QMenu& view = menu("View");
    QTest::keyClick(&main, Qt::Key_V, Qt::AltModifier);
    ASSERT_TRUE(view.isVisible());
    const bool before = engine->settings().splMeterShowsLevelBar();
    QTest::keyClick(&view, Qt::Key_L);
    EXPECT_EQ(engine->settings().splMeterShowsLevelBar(), !before);
    EXPECT_FALSE(view.isVisible());

    QTest::keyClick(&main, Qt::Key_F10);
    QMenu& first = menu("Tonvista");
    ASSERT_TRUE(first.isVisible());
    QTest::keyClick(&first, Qt::Key_Escape);
    EXPECT_FALSE(first.isVisible());

    // Alt+W, then C: the channel list opens beside the Window menu.
    QTest::keyClick(&main, Qt::Key_W, Qt::AltModifier);
    ASSERT_TRUE(menu("Window").isVisible());
    QTest::keyClick(&menu("Window"), Qt::Key_C);
    EXPECT_TRUE(commands->channelWindowsMenu()->isVisible());
    QTest::keyClick(commands->channelWindowsMenu(), Qt::Key_Escape);
    QTest::keyClick(&menu("Window"), Qt::Key_Escape);
    settle();
}

TEST_F(AppCommandsTest, CommandsDoWhatTheySay)
{
    MainWindow& main = openMainWindow();

    // View toggles flip their setting and show its state.
    QAction* clock = item(menu("View"), "Show Clock Instead of SPL Meter");
    QAction* bar = item(menu("View"), "Show Level Bar in SPL Meter");
    const bool clockBefore = engine->settings().splReadoutShowsClock();
    clock->trigger();
    EXPECT_EQ(engine->settings().splReadoutShowsClock(), !clockBefore);
    EXPECT_EQ(clock->isChecked(), !clockBefore);
    const bool barBefore = engine->settings().splMeterShowsLevelBar();
    bar->trigger();
    EXPECT_EQ(engine->settings().splMeterShowsLevelBar(), !barBefore);
    engine->settings().splMeterShowsLevelBar.set(barBefore);
    EXPECT_EQ(bar->isChecked(), barBefore);

    // Export runs the application's export once per trigger.
    QAction* exportItem = item(menu("File"), QString::fromUtf8("Export Level History\u2026"));
    exportItem->trigger();
    EXPECT_EQ(exporting->exports, 1);

    // Settings opens the one settings window; again, it brings that window forward.
    QAction* settingsItem = item(menu("Tonvista"), QString::fromUtf8("Settings\u2026"));
    settingsItem->trigger();
    QPointer<PreferencesWindow> settingsWindow = app->settingsWindow();
    ASSERT_TRUE(settingsWindow);
    EXPECT_TRUE(settingsWindow->isVisible());
    settingsItem->trigger();
    EXPECT_EQ(app->settingsWindow(), settingsWindow.data());
    EXPECT_EQ(openWindowsOf<PreferencesWindow>().size(), 1);
    item(menu("Tonvista"), QString::fromUtf8("Check for Updates\u2026"))->trigger();
    for (int i = 0; i < 5 && updateAnswers == 0; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(updateAnswers, 1);

    // About, help and release notes open windows of their own, also with no main window.
    main.close();
    settle();
    ASSERT_EQ(app->mainWindow(), nullptr);
    item(menu("Tonvista"), "About Tonvista")->trigger();
    item(menu("Help"), "Tonvista Help")->trigger();
    item(menu("Help"), "What's New in Tonvista")->trigger();
    EXPECT_EQ(openWindowsOf<AboutWindowView>().size(), 1);
    EXPECT_EQ(openWindowsOf<HelpWindowView>().size(), 1);
    EXPECT_EQ(openWindowsOf<ReleaseNotesWindowView>().size(), 1);

    // Show Main Window opens a new one once the old is gone.
    item(menu("Window"), "Show Main Window")->trigger();
    settle();
    ASSERT_NE(app->mainWindow(), nullptr);
    EXPECT_TRUE(app->mainWindow()->isVisible());

    // Quit marks the application as quitting before anything closes.
    item(menu("Tonvista"), "Quit Tonvista")->trigger();
    EXPECT_TRUE(AppTermination::isTerminating());
}

TEST_F(AppCommandsTest, ChannelWindowsListsEveryChannelAndOpensOneWindowEach)
{
    QMenu* channels = commands->channelWindowsMenu();
    channels->aboutToShow();
    ASSERT_EQ(channels->actions().size(), 1);
    EXPECT_EQ(channels->actions()[0]->text(), "&1 Main Input"); // numbered: the name picks nothing

    engine->channels().addChannel();
    engine->channels().addChannel();
    const auto configs = engine->settings().extraChannels();
    engine->channels().updateExtraChannel(configs[1].id, [](ChannelConfig& c) {
        c.name = "Off & Away";
        c.isEnabled = false;
    });
    channels->aboutToShow();
    QStringList texts;
    for (QAction* a : channels->actions())
        texts << a->text();
    EXPECT_EQ(texts.join('|').toStdString(), "&1 Main Input|&2 " + configs[0].name + "|&3 Off && Away");

    channels->actions()[2]->trigger();
    channels->actions()[2]->trigger();
    settle();
    int count = 0;
    for (QWidget* w : windows()) {
        if (auto* cw = qobject_cast<ChannelWindow*>(w)) {
            ++count;
            EXPECT_EQ(cw->channelID(), configs[1].id);
        }
    }
    EXPECT_EQ(count, 1);
}

TEST_F(AppCommandsTest, EveryWindowCarriesTheCommandsAndTheirShortcutsWorkThere)
{
    openMainWindow();
    engine->settings().rtaPlacement.set(ModulePlacement::separateWindow);
    settle();
    ASSERT_EQ(windowsTitled(QStringLiteral("Tonvista \u2014 Real-Time Analyzer")).size(), 1);
    QWidget* module = windowsTitled(QStringLiteral("Tonvista \u2014 Real-Time Analyzer"))[0];
    QWidget* channel = openChannelWindow(*engine, context().windows(), UUID::main);
    QWidget* help = openHelpWindow(nullptr, &engine->windowGeometries());
    settle();
    for (QWidget* w : {module, channel, help}) {
        for (QAction* a : commands->windowActions()) {
            EXPECT_TRUE(w->actions().contains(a)) << w->windowTitle().toStdString() << a->text().toStdString();
        }
    }

    // Ctrl+Shift+C pressed in the module window and in the channel window flips the clock.
    for (QWidget* w : {module, channel}) {
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w))
            GTEST_SKIP() << "this platform does not activate windows";
        const bool before = engine->settings().splReadoutShowsClock();
        QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(engine->settings().splReadoutShowsClock(), !before) << w->windowTitle().toStdString();
    }
    // Ctrl+W closes the window it is pressed in.
    channel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(channel));
    QPointer<QWidget> closing(channel);
    QTest::keyClick(channel, Qt::Key_W, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(closing.isNull());
    delete help;
}

} // namespace
} // namespace tonvista
