// The Profiles tab and the profiles menus, driven through their widgets and actions over a
// private profile folder, with the delete confirmation and the file choosers injected.

#include "ViewEngineFixture.h"
#include "bindings/ProfilesMenu.h"
#include "engine/profiles/ProfileStore.h"
#include "preferences/PreferencesWindow.h"
#include "preferences/profiles/ProfilesSettingsView.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace tonvista;
using namespace tonvista::testing;

namespace {

// Fixture for the pane and menus under test, which share one engine and one store, both borrowed
// by reference. Each hook records what it was asked in a member and takes its answer from another,
// so a test sets the answer before a click and reads the record after it. Objects built in a test
// body are gone before these members are destroyed.
class ProfilesViewsTest : public ViewEngineFixture {
protected:
    void SetUp() override
    {
        ViewEngineFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // usable folder.
        ASSERT_TRUE(scratch.isValid());
        makeEngine();
        // Comes after makeEngine() because the store takes the engine's settings store. The
        // Profiles folder itself is not created here; the show-in-file-manager test relies on its
        // absence.
        store = std::make_unique<ProfileStore>(engine->settings().store(), scratch.filePath("Profiles"));
    }

    // The pane with every dialog answered by the test.
    std::unique_ptr<ProfilesSettingsView> makeView()
    {
        // The hooks capture the fixture, not the answers, so a test can change an answer between
        // two clicks on the same view.
        ProfilesSettingsView::Hooks hooks;
        hooks.confirmDelete = [this](QWidget*, const QString& name) {
            confirmations << name;
            return confirmAnswer;
        };
        // One export adds two entries: the folder at index 0 and the suggested file name at index
        // 1.
        hooks.chooseExportFile = [this](QWidget*, const QString& folder, const QString& suggested) {
            exportOffers << folder << suggested;
            return exportAnswer;
        };
        hooks.chooseImportFiles = [this](QWidget*) { return importAnswer; };
        hooks.revealFolder = [this](const QUrl& url) { revealed << url; };
        auto view = std::make_unique<ProfilesSettingsView>(*engine, *store, hooks);
        view->resize(520, 480);
        return view;
    }

    // Lists the entries in menu order with separators as "---". Invisible entries are kept and
    // tagged, so a hidden separator reads "--- (hidden)" and differs from one that is absent.
    static QStringList itemTexts(const QMenu& menu)
    {
        QStringList texts;
        for (const QAction* a : menu.actions())
            texts << (a->isSeparator() ? QStringLiteral("---") : a->text()) + (a->isVisible() ? "" : " (hidden)");
        return texts;
    }

    // Finds the first action whose raw text matches exactly, mnemonic ampersands and ellipsis
    // included. Callers use the result unchecked, so they must pass a text that is in the menu.
    static QAction* item(const QMenu& menu, const QString& text)
    {
        for (QAction* a : menu.actions()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }

    // Runs the events already posted, so that updates deferred to the event loop reach the widgets
    // before a test reads them.
    static void settle() { QCoreApplication::processEvents(); }

    // Makes the parent folder first, since QFile does not create missing folders. The bytes are
    // flushed when the local QFile is destroyed at the end. The ASSERT leaves only this helper,
    // not the calling test.
    void putFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Declared before the store, so it is destroyed after it: the folder outlives the object that
    // works in it.
    QTemporaryDir scratch;
    std::unique_ptr<ProfileStore> store;
    QStringList confirmations;
    // Refuses by default, so a test has to opt in to a deletion.
    bool confirmAnswer = false;
    QStringList exportOffers;
    // An empty optional stands for a cancelled chooser.
    std::optional<QString> exportAnswer;
    // An empty list stands for a cancelled chooser.
    QStringList importAnswer;
    QList<QUrl> revealed;
};

// Compares both menu kinds over the same empty store: the menu bar has a disabled placeholder and
// a save item, while the toolbar has neither and hides its leading separator.
TEST_F(ProfilesViewsTest, EmptyStoreShowsTheCaptionAndAnInactiveMenu)
{
    auto view = makeView();
    EXPECT_FALSE(view->emptyCaption()->isHidden());
    EXPECT_FALSE(view->row("anything"));

    QMenu bar;
    ProfilesMenu menu(bar, *engine, *store, ProfilesMenu::Kind::menuBar, {});
    EXPECT_EQ(itemTexts(bar),
        (QStringList{
            "No Saved Profiles", "---", "&Save to Current Profile", QString::fromUtf8("&Manage Profiles\u2026")}));
    EXPECT_FALSE(item(bar, "No Saved Profiles")->isEnabled());
    EXPECT_FALSE(menu.saveAction()->isEnabled());
    EXPECT_EQ(menu.saveAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+S")));

    QMenu toolbar;
    ProfilesMenu toolbarMenu(toolbar, *engine, *store, ProfilesMenu::Kind::toolbar, {});
    EXPECT_EQ(itemTexts(toolbar), (QStringList{"--- (hidden)", QString::fromUtf8("&Manage Profiles\u2026")}));
}

// The pane and both menus exist before the save, so the checks after it show that they follow the
// store, not just that they are built correctly.
TEST_F(ProfilesViewsTest, SavingFromThePaneMarksTheProfileEverywhere)
{
    auto view = makeView();
    QMenu bar;
    ProfilesMenu menu(bar, *engine, *store, ProfilesMenu::Kind::menuBar, {});
    QMenu toolbar;
    ProfilesMenu toolbarMenu(toolbar, *engine, *store, ProfilesMenu::Kind::toolbar, {});

    EXPECT_FALSE(view->saveButton()->isEnabled());
    // Three blanks make the field non-empty, so the button has to judge the trimmed text.
    QTest::keyClicks(view->nameField(), "   ");
    EXPECT_FALSE(view->saveButton()->isEnabled()); // blanks only
    // Without this the three blanks would stay in front of the name typed next.
    view->nameField()->clear();
    QTest::keyClicks(view->nameField(), "Live & Loud");
    EXPECT_TRUE(view->saveButton()->isEnabled());
    // The draft name lives in the store as well as in the field; the save below has to empty both.
    EXPECT_EQ(store->newProfileName(), "Live & Loud");
    QTest::keyClick(view->nameField(), Qt::Key_Return); // does not save
    settle();
    EXPECT_TRUE(store->profiles().empty());

    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->nameField()->text(), "");
    EXPECT_EQ(store->newProfileName(), "");
    ASSERT_TRUE(view->row("Live & Loud"));
    EXPECT_TRUE(view->emptyCaption()->isHidden());
    const auto* mark = view->row("Live & Loud")->findChild<QLabel*>("currentProfileMark");
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->toolTip(), "Current profile");

    // Qt reads a single ampersand in an action text as a mnemonic, so the name's own one is
    // doubled: "Live & Loud" becomes "Live && Loud". Lookups with item() need the doubled form.
    EXPECT_EQ(itemTexts(bar),
        (QStringList{"Live && Loud", "---", "&Save to \"Live && Loud\"", QString::fromUtf8("&Manage Profiles\u2026")}));
    EXPECT_TRUE(item(bar, "Live && Loud")->isChecked());
    EXPECT_TRUE(menu.saveAction()->isEnabled());
    // With a profile listed, the toolbar's separator is visible and loses its hidden tag.
    EXPECT_EQ(itemTexts(toolbar), (QStringList{"Live && Loud", "---", QString::fromUtf8("&Manage Profiles\u2026")}));
}

TEST_F(ProfilesViewsTest, SaveItemOverwritesTheActiveProfileWithoutAsking)
{
    QMenu bar;
    ProfilesMenu menu(bar, *engine, *store, ProfilesMenu::Kind::menuBar, {});
    menu.saveAction()->trigger(); // no active profile: nothing
    EXPECT_TRUE(store->profiles().empty());

    // Saving also makes "Live" the active profile, which is what the save item writes to from here
    // on.
    store->saveCurrent(*engine, "Live");
    settle();
    // Changes the engine's settings only. The stored profile keeps its old fraction until the save
    // item runs, so the value checked below can only come from the overwrite.
    engine->settings().mainDisplay.edit(
        [&](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::twentyFourthOctave; });
    menu.saveAction()->trigger();
    settle();
    // The confirmation hook would have recorded its call here, and its default answer is no.
    EXPECT_TRUE(confirmations.isEmpty());
    ASSERT_EQ(store->profiles().size(), 1u);
    EXPECT_EQ(store->profiles().front().settings.mainDisplay.get<&ChannelDisplaySettings::octaveFraction>(),
        sonacore::OctaveFraction::twentyFourthOctave);
    // Re-read from the file: the overwrite is on disk.
    EXPECT_EQ(ProfileStore(engine->settings().store(), store->folder())
                  .profiles()
                  .front()
                  .settings.mainDisplay.get<&ChannelDisplaySettings::octaveFraction>(),
        sonacore::OctaveFraction::twentyFourthOctave);
}

// Two profiles with different band fractions show which one was applied: "Show 10" is saved with
// the starting third octave, "Show 2" with a sixth.
TEST_F(ProfilesViewsTest, ChoosingAMenuItemLoadsItEvenWhenAlreadyChecked)
{
    store->saveCurrent(*engine, "Show 10");
    engine->settings().mainDisplay.edit(
        [&](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::sixthOctave; });
    store->saveCurrent(*engine, "Show 2");
    QMenu bar;
    ProfilesMenu menu(bar, *engine, *store, ProfilesMenu::Kind::menuBar, {});
    // Plain text order would put "Show 10" first, because '1' sorts before '2'. Comparing the
    // digits as numbers puts 2 before 10.
    EXPECT_EQ(itemTexts(bar).mid(0, 2), (QStringList{"Show 2", "Show 10"})); // by number

    item(bar, "Show 10")->trigger();
    settle();
    EXPECT_EQ(store->activeProfileName(), "Show 10");
    // The engine stood at a sixth octave, so a third can only have come from loading "Show 10".
    EXPECT_EQ(engine->settings().mainDisplay().octaveFraction, sonacore::OctaveFraction::thirdOctave);
    EXPECT_TRUE(item(bar, "Show 10")->isChecked());
    EXPECT_FALSE(item(bar, "Show 2")->isChecked());

    engine->settings().mainDisplay.edit(
        [&](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::oneOctave; }); // a change since
    // Choosing an item that is already checked need not change its check state, so the load has to
    // hang on the trigger. The mark must also still be there afterwards.
    item(bar, "Show 10")->trigger(); // the checked one: applied again
    settle();
    EXPECT_EQ(engine->settings().mainDisplay().octaveFraction, sonacore::OctaveFraction::thirdOctave);
    EXPECT_TRUE(item(bar, "Show 10")->isChecked());
}

// The active profile is the one deleted, so the test also covers the fallback of the menus and the
// active name.
TEST_F(ProfilesViewsTest, DeleteAsksAndOnlyTheDeleteButtonDeletes)
{
    store->saveCurrent(*engine, "Live");
    auto view = makeView();
    QMenu bar;
    ProfilesMenu menu(bar, *engine, *store, ProfilesMenu::Kind::menuBar, {});
    QMenu* rowMenu = view->rowMenu("Live");
    ASSERT_TRUE(rowMenu);
    EXPECT_EQ(itemTexts(*rowMenu),
        (QStringList{"&Overwrite with Current Settings", QString::fromUtf8("&Export\u2026"), "---",
            QString::fromUtf8("&Delete\u2026")}));

    confirmAnswer = false;
    item(*rowMenu, QString::fromUtf8("&Delete\u2026"))->trigger();
    settle();
    // One entry means the hook was asked once, and with the profile's name. The row and the stored
    // profile must survive the refusal.
    EXPECT_EQ(confirmations, QStringList{"Live"});
    EXPECT_TRUE(view->row("Live"));
    EXPECT_EQ(store->profiles().size(), 1u);

    confirmAnswer = true;
    // Asks the view for the row menu again instead of reusing rowMenu, so this step does not
    // depend on the old row having outlived the events processed in between.
    item(*view->rowMenu("Live"), QString::fromUtf8("&Delete\u2026"))->trigger();
    settle();
    EXPECT_FALSE(view->row("Live"));
    EXPECT_FALSE(view->emptyCaption()->isHidden());
    // Deleting the active profile leaves no active name, which takes the save item back to its
    // generic, disabled form.
    EXPECT_FALSE(store->activeProfileName());
    EXPECT_EQ(menu.saveAction()->text(), "&Save to Current Profile");
    EXPECT_FALSE(menu.saveAction()->isEnabled());
    EXPECT_EQ(itemTexts(bar).front(), "No Saved Profiles");
}

TEST_F(ProfilesViewsTest, LoadButtonAndOverwriteUnderTheTrimmedName)
{
    // An imported file may carry blanks around its name.
    putFile(QDir(store->folder()).filePath("spaced.json"),
        R"({"format":1,"name":"  Band  ","savedAt":"2026-12-15T09:30:00Z","settings":{"octaveFraction":12}})");
    // The file was written behind the store's back, so the store has to read its folder again
    // before the view can list it.
    store->reload();
    auto view = makeView();
    // Rows are found by the stored name, blanks included. Loading keeps that form as the active
    // name too.
    ASSERT_TRUE(view->loadButton("  Band  "));
    QTest::mouseClick(view->loadButton("  Band  "), Qt::LeftButton);
    settle();
    EXPECT_EQ(engine->settings().mainDisplay().octaveFraction, sonacore::OctaveFraction::twelfthOctave);
    EXPECT_EQ(store->activeProfileName(), "  Band  ");

    // Takes the file's bytes before the overwrite, for the comparison at the end.
    const QByteArray before = [&] {
        QFile f(QDir(store->folder()).filePath("spaced.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    item(*view->rowMenu("  Band  "), "&Overwrite with Current Settings")->trigger();
    settle();
    // Overwriting saves under the trimmed name: "  Band  " becomes "Band", which is then the
    // active profile. The result goes elsewhere, so the file with the blanks keeps its exact
    // bytes.
    EXPECT_TRUE(store->profileNamed("Band"));
    EXPECT_EQ(store->activeProfileName(), "Band");
    QFile after(QDir(store->folder()).filePath("spaced.json"));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

// The three chosen files cover a valid profile with empty settings, text that is not JSON, and
// JSON that lacks a name. The two failures share one message instead of raising an alert each.
TEST_F(ProfilesViewsTest, ImportOfAMixListsTheValidOnesAndAlertsOnceAboutTheRest)
{
    auto view = makeView();
    view->show();
    putFile(scratch.filePath("in/good.json"),
        R"({"format":1,"name":"Good","savedAt":"2026-12-15T09:30:00Z","settings":{}})");
    putFile(scratch.filePath("in/bad.json"), "not JSON");
    putFile(scratch.filePath("in/worse.json"), R"({"format":1})");
    importAnswer
        = {scratch.filePath("in/good.json"), scratch.filePath("in/bad.json"), scratch.filePath("in/worse.json")};
    QTest::mouseClick(view->importButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(view->row("Good"));
    ASSERT_TRUE(view->alert());
    EXPECT_EQ(view->alert()->windowTitle(), "Profiles");
    // The message gives file names without their folders, in the order they were chosen.
    EXPECT_EQ(view->alert()->text(), "Not a valid Tonvista profile: bad.json, worse.json");
    view->alert()->reject(); // any dismissal clears the message
    settle();
    EXPECT_FALSE(view->alert());
    // The alert stands for the store's error message, so dismissing it has to clear that as well,
    // not just close the dialog.
    EXPECT_FALSE(store->errorMessage());

    importAnswer.clear(); // cancelled: nothing
    QTest::mouseClick(view->importButton(), Qt::LeftButton);
    settle();
    // The one profile is "Good" from the first import.
    EXPECT_EQ(store->profiles().size(), 1u);
    EXPECT_FALSE(view->alert());
}

TEST_F(ProfilesViewsTest, ExportOffersTheSafeNameAndTheFolderApart)
{
    // The name is a relative path that would climb two folders if it were joined to the export
    // folder unchanged.
    putFile(QDir(store->folder()).filePath("odd.json"),
        R"({"format":1,"name":"../../x","savedAt":"2026-12-15T09:30:00Z","settings":{}})");
    store->reload();
    auto view = makeView();
    exportAnswer = scratch.filePath("exported.json");
    item(*view->rowMenu("../../x"), QString::fromUtf8("&Export\u2026"))->trigger();
    // Guards the two index reads that follow.
    ASSERT_EQ(exportOffers.size(), 2);
    EXPECT_FALSE(exportOffers[0].contains("..")); // the folder is not moved by the name
    // Slashes become hyphens and an underscore goes in front, so "../../x" turns into "_..-..-x"
    // before the extension is added. The result is a single file name that does not start with a
    // dot.
    EXPECT_EQ(exportOffers[1], "_..-..-x.json");
    QFile exported(*exportAnswer);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    // Only the file name is altered; the profile inside keeps its name as stored.
    EXPECT_EQ(ProfileStore::decode(exported.readAll()).name, "../../x");

    exportOffers.clear();
    exportAnswer.reset(); // cancelled
    item(*view->rowMenu("../../x"), QString::fromUtf8("&Export\u2026"))->trigger();
    // The chooser was offered again, but cancelling it counts as no error.
    EXPECT_EQ(exportOffers.size(), 2);
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(ProfilesViewsTest, OptionToggleAndShowInFileManager)
{
    auto view = makeView();
    EXPECT_TRUE(view->includeAudioToggle()->isChecked());
    // The doubled ampersand is Qt's escape for one visible ampersand.
    EXPECT_EQ(view->includeAudioToggle()->text(), "Loading also switches input device && calibration");
    view->includeAudioToggle()->click();
    // The click reaches the store at once, with no save step.
    EXPECT_FALSE(store->includeAudioAndCalibration());

    EXPECT_EQ(view->revealButton()->text(), "Show in File Manager");
    // Neither the store nor the view has made the folder so far, so the click below must create it
    // before handing out its address.
    EXPECT_FALSE(QDir(store->folder()).exists());
    QTest::mouseClick(view->revealButton(), Qt::LeftButton);
    EXPECT_TRUE(QDir(store->folder()).exists()); // made for the file manager
    EXPECT_EQ(revealed, QList<QUrl>{QUrl::fromLocalFile(store->folder())});
}

TEST_F(ProfilesViewsTest, ManageProfilesOpensTheSettingsWindowOnItsFirstTab)
{
    int opened = 0;
    QMenu bar;
    // The menu only calls the function it was given. What that opens is the caller's choice, so a
    // counter is enough here.
    ProfilesMenu menu(bar, *engine, *store, ProfilesMenu::Kind::menuBar, [&opened] { ++opened; });
    menu.manageAction()->trigger();
    EXPECT_EQ(opened, 1);

    // Built directly, since the callback above opens nothing.
    PreferencesWindow window(*engine, *store, {});
    QStringList labels;
    for (int i = 0; i < window.tabs()->count(); ++i)
        labels << window.tabs()->tabText(i);
    EXPECT_EQ(labels, (QStringList{"Audio", "Display", "Leq", "Loudness", "Traffic Light", "Profiles"}));
    // Every tab is in view across the window's fixed width.
    EXPECT_LE(window.tabs()->tabBar()->sizeHint().width(), preferencesWidth);
    EXPECT_EQ(window.tabs()->currentIndex(), 0);
    EXPECT_EQ(window.tabs()->size(), QSize(preferencesWidth, preferencesHeight));
    // The last tab must hold the very view that profilesView() hands out, not a second one.
    EXPECT_EQ(window.tabs()->widget(labels.size() - 1), window.profilesView());
}

// A name of any length and a damaged file stay inside the pane and its alert: long runs
// wrap, and the damaged file is named with its reason instead of the empty-list caption.
TEST_F(ProfilesViewsTest, LongNamesDamagedFilesAndTheirMessagesFitThePane)
{
    auto view = makeView();
    view->show();
    // The text stops inside a key, so the reason given has to be that the file is cut short.
    putFile(scratch.filePath("Profiles/cut.json"), R"({"format":1,"name":"Show A","sav)");
    store->reload();
    settle();
    // There is no valid profile, yet the caption stays hidden because the damaged file is listed.
    EXPECT_TRUE(view->emptyCaption()->isHidden());
    auto* damaged = view->findChild<QLabel*>(QStringLiteral("damagedProfile"));
    ASSERT_TRUE(damaged);
    // The label carries zero-width spaces (U+200B) as invisible places to break a long run. They
    // are removed before comparing. The damaged file is named by its file name, not by the name
    // inside it.
    EXPECT_EQ(damaged->text().remove(QChar(0x200B)),
        QString::fromUtf8("Damaged: cut.json \u2014 the file is cut short. It isn\u2019t loaded."));

    // One run of letters without a blank gives ordinary word wrapping nowhere to break.
    const QString name = QString(298, u'n');
    store->saveCurrent(*engine, name);
    settle();
    // Common file systems limit a file name to 255 bytes, so a name of 298 characters has to be
    // saved without becoming the file name in full.
    ASSERT_FALSE(store->errorMessage());
    ASSERT_TRUE(view->row(name));
    for (const QLabel* label : view->row(name)->findChildren<QLabel*>()) {
        if (QString(label->text()).remove(QChar(0x200B)) == name) {
            // A label that could not break its text would need the full width of the name as its
            // minimum and push the row past the pane.
            EXPECT_LE(label->minimumSizeHint().width(), view->width() / 2);
        }
    }

    // Menus and the toolbar show it shortened in the middle.
    EXPECT_EQ(profileMenuText(name), QString(40, u'n') + QChar(0x2026) + QString(39, u'n'));
    // The shortened name has 40 letters, an ellipsis and 39 letters, 80 characters out of 298.
    EXPECT_EQ(saveToProfileTitle(name), QStringLiteral("Save to \"") + profileMenuText(name) + u'"');

    // An export that fails names the long name and the long path: the alert wraps them.
    exportAnswer = scratch.filePath("blocker") + QStringLiteral("/") + name + QStringLiteral(".json");
    // A plain file stands where the export path needs a folder, so the write fails whatever the
    // permissions are.
    putFile(scratch.filePath("blocker"), "a file where a folder should be");
    // Calls the store directly instead of going through the row menu; the open view still has to
    // raise the alert for the error.
    store->exportProfile(*store->profileNamed(name), *exportAnswer);
    settle();
    ASSERT_TRUE(view->alert());
    EXPECT_EQ(QString(view->alert()->text()).remove(QChar(0x200B)), *store->errorMessage());
    EXPECT_LE(view->alert()->sizeHint().width(), 700);
    view->alert()->reject();
}

TEST(ProfileSavedCaption, LocalDateAndTime)
{
    // Sets the process time zone before the caption is made, so that local time equals UTC and the
    // expected text is the same on every machine.
    qputenv("TZ", "UTC");
    // The value lies 33,000 seconds after midnight UTC, which is 9 hours and 10 minutes.
    const auto date = std::chrono::system_clock::time_point{std::chrono::seconds{1'797'325'800}}; // 2026-12-15 09:10Z
    const QString text = profileSavedCaption(date);
    EXPECT_TRUE(text.startsWith("Saved Dec 15, 2026 at ")) << text.toStdString();
    // Looks for the digits alone, so both "9:10 AM" and "09:10" pass.
    EXPECT_TRUE(text.contains("9:10")) << text.toStdString();
    EXPECT_FALSE(text.contains("9:10:00")) << text.toStdString(); // to the minute
}

} // namespace
