// The main window and the module windows: placements open and close the module windows,
// the windows guard themselves (duplicates, closing, quitting), the layout menu, the
// main window's minimum height, finding and reopening the main window.

#include "ShellTestSupport.h"

#include "bindings/ReadoutUnit.h"
#include "engine/ChannelRegistry.h"
#include "engine/settings/ChannelConfig.h"

#include "engine/ChannelHoldersProbe.h"
#include "engine/live/MeterChannel.h"
#include "engine/settings/ChannelWindowLayout.h"
#include "kit/BorderlessMenuButton.h"
#include "kit/MenuText.h"
#include "kit/PanelMaximizeToggleButton.h"
#include "modules/ModulePanel.h"
#include "modules/levelhistory/LevelHistoryPanelView.h"
#include "modules/rta/RTAPanelView.h"
#include "modules/spectrogram/SpectrogramPanelView.h"
#include "modules/splmeter/LevelBarView.h"
#include "modules/splmeter/SPLMeterPanelView.h"
#include "windows/MainToolbar.h"
#include "windows/MainWindowLayoutMenu.h"
#include "windows/ModuleLayoutView.h"

#include <QGuiApplication>

#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <csignal>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

using testing::settle;

const QString rtaTitle = QStringLiteral("Tonvista \u2014 Real-Time Analyzer");
const QString splTitle = QStringLiteral("Tonvista \u2014 SPL Meter");

TEST(MainWindowMinHeight, FollowsGraphAreaAndLevelHistoryPlacement)
{
    struct Case {
        bool graphs;
        ModulePlacement history;
        int height;
    } const cases[] = {
        {false, ModulePlacement::separateWindow, 260},
        {false, ModulePlacement::hidden, 260},
        {false, ModulePlacement::mainWindow, 410},
        {true, ModulePlacement::hidden, 530},
        {true, ModulePlacement::mainWindow, 680},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mainWindowMinHeight(c.graphs, c.history), c.height) << c.graphs;
    }
}

TEST(StandaloneModules, IdentifiersAndTitles)
{
    EXPECT_EQ(sceneIdentifier(StandaloneModule::levelHistory), "level-history");
    EXPECT_EQ(standaloneModule(u"spl-meter"), StandaloneModule::splMeter);
    EXPECT_EQ(standaloneModule(u"RTA"), std::nullopt);
    EXPECT_EQ(standaloneModule(u"rta "), std::nullopt);
    EXPECT_EQ(windowTitle(StandaloneModule::rta), rtaTitle);
    EXPECT_EQ(windowTitle(StandaloneModule::spectrogram), QStringLiteral("Tonvista \u2014 Spectrogram"));
}

class MainWindowTest : public testing::ShellFixture { };

TEST_F(MainWindowTest, EachModuleKindMakesItsPanelAndNamesItsOwnSettings)
{
    makeEngine();
    PanelLayout layout = PanelLayout::both;
    const ValueBinding<PanelLayout> binding{[&] { return layout; }, [&](const PanelLayout& v) { layout = v; }};
    const auto isPanelOf = [](StandaloneModule m, QWidget* panel) {
        switch (m) {
        case StandaloneModule::splMeter:
            return qobject_cast<SPLMeterPanelView*>(panel) != nullptr;
        case StandaloneModule::rta:
            return qobject_cast<RTAPanelView*>(panel) != nullptr;
        case StandaloneModule::spectrogram:
            return qobject_cast<SpectrogramPanelView*>(panel) != nullptr;
        case StandaloneModule::levelHistory:
            return qobject_cast<LevelHistoryPanelView*>(panel) != nullptr;
        }
        return false;
    };
    ASSERT_EQ(moduleKinds().size(), allStandaloneModules.size());
    for (std::size_t i = 0; i < moduleKinds().size(); ++i) {
        const ModuleKind& kind = moduleKinds()[i];
        SCOPED_TRACE(kind.identifier.toString().toStdString());
        EXPECT_EQ(kind.module, allStandaloneModules[i]);
        EXPECT_EQ(&moduleKind(kind.module), &kind);
        EXPECT_EQ(placementSetting(engine->settings(), kind.module).key(), kind.placementKey);
        EXPECT_EQ(moduleOfPlacementKey(kind.placementKey), kind.module);
        EXPECT_EQ(windowTitle(kind.module), QStringLiteral("Tonvista \u2014 ") + kind.title.toString());

        // The module layout's flag and the channel window layout's flag are the same module's.
        ModuleLayoutInputs inputs;
        ChannelWindowLayout channelLayout;
        inputs.shows(kind.module) = false;
        channelLayout.*kind.channelWindowFlag = false;
        EXPECT_EQ(std::tuple(inputs.showsSPLMeter, inputs.showsRTA, inputs.showsSpectrogram, inputs.showsLevelHistory),
            std::tuple(channelLayout.showsSPLMeter, channelLayout.showsRTA, channelLayout.showsSpectrogram,
                channelLayout.showsLevelHistory));

        // Given the graph area's layout, a module with a maximize toggle shows it and selects
        // its own layout; without the binding no panel has one.
        std::unique_ptr<ModulePanel> bound(kind.makePanel(*engine, std::nullopt, binding, nullptr));
        std::unique_ptr<ModulePanel> unbound(kind.makePanel(*engine, std::nullopt, std::nullopt, nullptr));
        EXPECT_TRUE(isPanelOf(kind.module, bound.get()));
        EXPECT_EQ(unbound->maximizeButton(), nullptr);
        ASSERT_EQ(bound->maximizeButton() != nullptr, kind.maximizedLayout.has_value());
        if (kind.maximizedLayout) {
            EXPECT_EQ(bound->maximizeButton()->panel(), *kind.maximizedLayout);
        }
    }
}

TEST_F(MainWindowTest, MinimumSizeFollowsThePlacements)
{
    // The placements' minimum, raised where the modules need a few points more to show
    // whole (the layout sweep checks that nothing is cut at the minimum).
    MainWindow& w = openMainWindow();
    EXPECT_EQ(w.minimumWidth(), 900);
    EXPECT_EQ(w.minimumHeight(), 680);
    engine->applyLayoutPreset(LayoutPreset::splMeterOnly);
    settle();
    const int splOnly = w.minimumHeight();
    EXPECT_GE(splOnly, 260);
    EXPECT_LT(splOnly, 410);
    engine->settings().levelHistoryPlacement.set(ModulePlacement::mainWindow);
    settle();
    EXPECT_GE(w.minimumHeight(), 410);
    engine->settings().spectrogramPlacement.set(ModulePlacement::mainWindow);
    settle();
    EXPECT_EQ(w.minimumHeight(), 680);
    EXPECT_EQ(w.minimumWidth(), 900);
}

// With all four modules and the application's menu bar, the main window fits a 1366 x 768
// screen under a desktop panel and a title bar: at most 700 points tall. At that height the
// level-history strip and the SPL meter's labels give way, every panel keeps its own
// minimum otherwise, and nothing reaches out of the window; a larger window looks as before
// (the strip at 170, the labels shown).
TEST_F(MainWindowTest, FitsALaptopScreenWithAllFourModules)
{
    context().setMenuBarFiller([](QMenuBar& bar) {
        for (const char* title : {"Tonvista", "File", "View", "Profiles", "Window", "Help"})
            bar.addMenu(QString::fromLatin1(title));
    });
    MainWindow& w = openMainWindow();
    engine->settings().levelHistoryPlacement.set(ModulePlacement::mainWindow);
    settle();
    EXPECT_LE(w.minimumHeight(), 700);
    EXPECT_EQ(w.minimumWidth(), 900);
    ModuleLayoutView* modules = w.moduleLayout();
    auto* meter = qobject_cast<SPLMeterPanelView*>(modules->splMeterPanel());
    ASSERT_TRUE(meter);
    for (const bool loudness : {false, true}) {
        SCOPED_TRACE(loudness ? "loudness" : "SPL");
        engine->settings().mainInputMeasuresLoudness.set(loudness);
        w.resize(w.minimumSize());
        settle();
        EXPECT_EQ(w.size(), w.minimumSize());
        EXPECT_EQ(modules->geometry().bottom(), w.height() - 1);
        for (ModulePanel* panel : {modules->rtaPanel(), modules->spectrogramPanel(), modules->levelHistoryPanel()}) {
            EXPECT_GE(panel->height(), ModuleLayoutView::panelMinimumSize(panel).height())
                << panel->metaObject()->className();
            EXPECT_TRUE(modules->rect().contains(panel->geometry())) << panel->metaObject()->className();
        }
        // The meter whole at its width, its labels dropped rather than cut.
        EXPECT_EQ(meter->height(), ModuleLayoutView::panelHeightAt(meter, meter->width()));
        EXPECT_EQ(meter->liveReadout()->levelBar()->showsLabels(), !meter->labelsDropped());

        w.resize(1200, 820);
        settle();
        EXPECT_FALSE(meter->labelsDropped());
        EXPECT_TRUE(meter->liveReadout()->levelBar()->showsLabels());
        EXPECT_EQ(modules->levelHistoryPanel()->height(), 170);
        EXPECT_EQ(meter->height(), ModuleLayoutView::panelHeightAt(meter, meter->width()));
    }
}

// A notice, a stereo pair's row, Leq's progress and the loudness readout make the strip or
// the SPL meter above the graphs taller: the graphs, then the level-history strip and the
// meter's labels give up the room, the window keeps its size and its minimum (680 with all
// four modules), and every panel keeps its own minimum height (the meter less the labels it
// dropped), at the size the window opened with and at its minimum.
TEST_F(MainWindowTest, WhatGrowsAboveTheGraphsTakesTheirRoomAndTheWindowKeepsItsSize)
{
    MainWindow& w = openMainWindow();
    engine->settings().levelHistoryPlacement.set(ModulePlacement::mainWindow);
    settle();
    EXPECT_EQ(w.minimumHeight(), 680);
    const QSize minimum = w.minimumSize();
    ModuleLayoutView* modules = w.moduleLayout();
    for (const bool atMinimum : {false, true}) {
        SCOPED_TRACE(atMinimum ? "at the minimum" : "as opened");
        engine->settings().mainInputMeasuresLoudness.set(false);
        engine->displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.metricMode = MetricMode::spl; });
        {
            auto update = ChannelHoldersProbe::meterChannel(engine->holders(), UUID::main)->live().update();
            update.setSideSPLValuesDB({});
        }
        if (atMinimum)
            w.resize(minimum);
        settle();
        const QSize size = w.size();
        const auto expectKept = [&](const char* what) {
            settle();
            EXPECT_EQ(w.size(), size) << what;
            EXPECT_EQ(w.minimumSize(), minimum) << what;
            for (ModulePanel* panel : {modules->splMeterPanel(), modules->rtaPanel(), modules->spectrogramPanel(),
                     modules->levelHistoryPanel()}) {
                EXPECT_TRUE(panel->isVisible()) << what;
                // The meter at its own height at its width (less the labels it dropped).
                const int minimum = panel == modules->splMeterPanel()
                    ? ModuleLayoutView::panelHeightAt(panel, panel->width())
                    : ModuleLayoutView::panelMinimumSize(panel).height();
                EXPECT_GE(panel->height(), minimum) << what << " " << panel->metaObject()->className();
            }
            EXPECT_EQ(w.toolbar()->height(), w.toolbar()->sizeHint().height()) << what;
            EXPECT_EQ(modules->geometry().bottom(), w.height() - 1) << what;
        };
        expectKept("opened");
        w.notices()->setNotice(
            QStringLiteral("test.notice"), QStringLiteral("No audio from \u201cUSB Microphone\u201d since 14:02:11."));
        expectKept("with a notice");
        {
            auto update = ChannelHoldersProbe::meterChannel(engine->holders(), UUID::main)->live().update();
            const double sides[] = {-20.0, -21.0};
            update.setSideSPLValuesDB(sides);
            update.setLeqElapsedFraction(0.5);
        }
        engine->displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.metricMode = MetricMode::leq; });
        expectKept("a stereo pair in Leq");
        engine->settings().mainInputMeasuresLoudness.set(true);
        expectKept("loudness");
        w.notices()->setNotice(QStringLiteral("test.notice"), std::nullopt);
        expectKept("the notice gone");
        // More notices than the graphs have room for: the window still keeps its size.
        for (const QString& key : {QStringLiteral("test.first"), QStringLiteral("test.second")})
            w.notices()->setNotice(key,
                QStringLiteral("The settings file couldn\u2019t be read and was moved to "
                               "/home/someone/.config/Tonvista/Tonvista.conf.damaged-20261217-064245. Tonvista "
                               "started with default settings, and this text is long enough to wrap."));
        settle();
        EXPECT_EQ(w.size(), size);
        EXPECT_EQ(w.minimumSize(), minimum);
        for (const QString& key : {QStringLiteral("test.first"), QStringLiteral("test.second")})
            w.notices()->setNotice(key, std::nullopt);
    }
}

// A module's own window, and the main window without graphs, change size only when the
// user resizes them: at their minimum, the readout's unit (LUFS, dB SPL, dBFS), its mode, a
// stereo pair's row with Leq's progress, and another channel (one of a long name, 40
// characters, then the main input's) leave their size and their minimum as they were, and
// every panel keeps its own minimum inside the window.
TEST_F(MainWindowTest, WindowsAtTheirMinimumKeepTheirSizeAcrossUnitsModesAndChannels)
{
    makeEngine();
    engine->channels().addChannel();
    const QUuid extra = engine->settings().extraChannels().back().id;
    engine->channels().updateExtraChannel(extra, [](ChannelConfig& c) {
        c.name = "Stage Left Delay Tower Measurement Mic 2";
        c.calibration = sonacore::CalibrationProfile("Measurement mic", 94.0);
        c.calibration->reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {});
    });
    EngineSettings& s = engine->settings();
    const auto showChannel = [&s](const QUuid& id) {
        s.splMeterChannelID.set(id);
        s.rtaChannelID.set(id);
        s.spectrogramChannelID.set(id);
        s.levelHistoryChannelID.set(id);
    };
    struct Kind {
        const char* name;
        std::optional<StandaloneModule> module; // none: the main window with the SPL meter and the level history
    } const kinds[] = {
        {"SPL meter window", StandaloneModule::splMeter},
        {"spectrogram window", StandaloneModule::spectrogram},
        {"level-history window", StandaloneModule::levelHistory},
        {"RTA window", StandaloneModule::rta},
        {"main window without graphs", std::nullopt},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        showChannel(extra);
        setReadoutUnit(engine->channels(), engine->displays(), ReadoutUnit::lufs, extra);
        engine->displays().updateDisplay(extra, [](ChannelDisplaySettings& d) { d.metricMode = MetricMode::spl; });
        QPointer<QWidget> w;
        if (kind.module) {
            placementSetting(s, *kind.module).set(ModulePlacement::separateWindow);
            w = context().sceneOpener()(sceneIdentifier(*kind.module), std::nullopt);
        } else {
            for (StandaloneModule m : allStandaloneModules)
                placementSetting(s, m).set(m == StandaloneModule::splMeter || m == StandaloneModule::levelHistory
                        ? ModulePlacement::mainWindow
                        : ModulePlacement::hidden);
            w = &openMainWindow();
        }
        settle();
        ASSERT_TRUE(w);
        w->resize(w->minimumSize());
        settle();
        const QSize minimum = w->minimumSize();
        ASSERT_EQ(w->size(), minimum);
        const auto expectKept = [&](const char* what) {
            settle();
            ASSERT_TRUE(w) << what;
            EXPECT_EQ(w->size(), minimum) << what;
            EXPECT_EQ(w->minimumSize(), minimum) << what;
            testing::expectSegmentTextsWhole(*w, what);
            for (ModulePanel* panel : w->findChildren<ModulePanel*>()) {
                if (!panel->isVisible())
                    continue;
                const char* name = panel->metaObject()->className();
                EXPECT_TRUE(w->rect().contains(QRect(panel->mapTo(w, QPoint()), panel->size()))) << what << " " << name;
                // The meter whole at its width; the others at least at their own minimum.
                EXPECT_GE(panel->height(),
                    panel->sizePolicy().verticalPolicy() == QSizePolicy::Fixed
                        ? ModuleLayoutView::panelHeightAt(panel, panel->width())
                        : ModuleLayoutView::panelMinimumHeightAt(panel, panel->width()))
                    << what << " " << name;
            }
        };
        ASSERT_NO_FATAL_FAILURE(switchUnitsAndModes(extra, expectKept, [&] {
            auto update = ChannelHoldersProbe::meterChannel(engine->holders(), extra)->live().update();
            const double sides[] = {-20.0, -21.0};
            update.setSideSPLValuesDB(sides);
            update.setLeqElapsedFraction(0.5);
        }));
        showChannel(UUID::main);
        expectKept("the main input");
        showChannel(extra);
        expectKept("the channel again");
        // The long name gives way inside its picker, whole in the picker's tooltip.
        for (BorderlessMenuButton* picker : w->findChildren<BorderlessMenuButton*>()) {
            if (!picker->isVisible() || !picker->text().startsWith("Stage Left"))
                continue;
            EXPECT_TRUE(w->rect().contains(QRect(picker->mapTo(w, QPoint()), picker->size())));
            EXPECT_LE(picker->fontMetrics().horizontalAdvance(picker->shownText()), picker->width());
            EXPECT_TRUE(picker->toolTip().contains("Stage Left Delay Tower Measurement Mic 2"));
        }
        w->close();
        settle();
        for (StandaloneModule m : allStandaloneModules)
            placementSetting(s, m).set(ModulePlacement::mainWindow);
        settle();
    }
}

TEST_F(MainWindowTest, SeparateWindowOpensTheModuleWindowAndMainWindowClosesIt)
{
    MainWindow& w = openMainWindow();
    engine->settings().rtaPlacement.set(ModulePlacement::separateWindow);
    settle();
    ASSERT_EQ(windowsTitled(rtaTitle).size(), 1);
    auto* rtaWindow = qobject_cast<ModuleWindow*>(windowsTitled(rtaTitle).front());
    ASSERT_TRUE(rtaWindow);
    EXPECT_TRUE(rtaWindow->isVisible());
    EXPECT_GE(rtaWindow->minimumWidth(), 480);
    // The RTA left the main window's graph area.
    EXPECT_TRUE(w.moduleLayout()->rtaPanel()->isHidden());
    EXPECT_EQ(w.moduleLayout()->spectrogramPanel()->geometry(), w.moduleLayout()->graphAreaRect());

    // Asking again while it is on screen opens no second one.
    w.syncStandaloneWindow(StandaloneModule::rta, ModulePlacement::separateWindow);
    settle();
    EXPECT_EQ(windowsTitled(rtaTitle).size(), 1);

    engine->settings().rtaPlacement.set(ModulePlacement::mainWindow);
    settle();
    EXPECT_TRUE(windowsTitled(rtaTitle).isEmpty());
    EXPECT_EQ(engine->settings().rtaPlacement(), ModulePlacement::mainWindow);
    EXPECT_FALSE(w.moduleLayout()->rtaPanel()->isHidden());

    // "Hidden" closes it too, and stays "Hidden".
    engine->settings().rtaPlacement.set(ModulePlacement::separateWindow);
    settle();
    ASSERT_EQ(windowsTitled(rtaTitle).size(), 1);
    engine->settings().rtaPlacement.set(ModulePlacement::hidden);
    settle();
    EXPECT_TRUE(windowsTitled(rtaTitle).isEmpty());
    EXPECT_EQ(engine->settings().rtaPlacement(), ModulePlacement::hidden);
}

TEST_F(MainWindowTest, ClosingAModuleWindowPutsTheModuleBackButQuittingKeepsItsOwnWindow)
{
    openMainWindow();
    engine->settings().rtaPlacement.set(ModulePlacement::separateWindow);
    engine->settings().splMeterPlacement.set(ModulePlacement::separateWindow);
    settle();
    ASSERT_EQ(windowsTitled(rtaTitle).size(), 1);
    windowsTitled(rtaTitle).front()->close();
    settle();
    EXPECT_TRUE(windowsTitled(rtaTitle).isEmpty());
    EXPECT_EQ(engine->settings().rtaPlacement(), ModulePlacement::mainWindow);
    EXPECT_EQ(stored()->value("Tonvista.rtaPlacement").toByteArray(), "\"Main Window\"");

    // The quit command marks the end before anything closes: the SPL meter's window keeps
    // its placement, stored for the next launch.
    AppTermination::markTerminating();
    for (QWidget* w : windows())
        w->close();
    settle();
    EXPECT_EQ(engine->settings().splMeterPlacement(), ModulePlacement::separateWindow);
    EXPECT_EQ(stored()->value("Tonvista.splMeterPlacement").toByteArray(), "\"Separate Window\"");
}

// SIGTERM (a logout, a service manager) quits through the same path as the quit command:
// the windows close, and the module windows keep their placement.
TEST_F(MainWindowTest, TerminationSignalClosesTheWindowsAndKeepsTheirPlacements)
{
    openMainWindow();
    AppTermination::install(testing::application());
    engine->settings().spectrogramPlacement.set(ModulePlacement::separateWindow);
    settle();
    ASSERT_EQ(windowsTitled(QStringLiteral("Tonvista \u2014 Spectrogram")).size(), 1);
    // The signal is turned into the quit command on the main thread: the flag is up before
    // the quit closes the windows (closed here as the running event loop's quit closes them).
    std::raise(SIGTERM);
    for (int i = 0; i < 50 && !AppTermination::isTerminating(); ++i)
        QTest::qWait(5);
    EXPECT_TRUE(AppTermination::isTerminating());
    for (QWidget* w : windows())
        w->close();
    settle();
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_EQ(engine->settings().spectrogramPlacement(), ModulePlacement::separateWindow);
}

TEST_F(MainWindowTest, ClosedWindowsAreDeletedAndTheNextLaunchOpensTheStoredModuleWindows)
{
    engine.reset();
    makeEngine();
    engine->settings().rtaPlacement.set(ModulePlacement::separateWindow);
    engine->settings().levelHistoryPlacement.set(ModulePlacement::separateWindow);
    openMainWindow();
    EXPECT_EQ(windowsTitled(rtaTitle).size(), 1);
    EXPECT_EQ(windowsTitled(QStringLiteral("Tonvista \u2014 Level History")).size(), 1);
    EXPECT_EQ(windows().size(), 3);
    for (QWidget* w : windows()) {
        EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
    }
}

TEST_F(MainWindowTest, ADuplicateModuleWindowClosesItselfAndAMinimisedOneDoesNotCount)
{
    openMainWindow();
    engine->settings().rtaPlacement.set(ModulePlacement::separateWindow);
    settle();
    ASSERT_EQ(windowsTitled(rtaTitle).size(), 1);
    QPointer<QWidget> first = windowsTitled(rtaTitle).front();

    // A second RTA window (however it came to exist) closes itself once on screen; the
    // placement stays, the first window stays.
    QPointer<QWidget> second = context().sceneOpener()(QStringLiteral("rta"), std::nullopt);
    settle();
    EXPECT_FALSE(second);
    EXPECT_TRUE(first && first->isVisible());
    EXPECT_EQ(engine->settings().rtaPlacement(), ModulePlacement::separateWindow);

    // Minimised, the first is not on screen: a new one stays, and the sync opens one.
    first->showMinimized();
    settle();
    EXPECT_FALSE(AppWindows::isShown(first));
    QPointer<QWidget> third = context().sceneOpener()(QStringLiteral("rta"), std::nullopt);
    settle();
    EXPECT_TRUE(third);
    third->close();
    settle();
    // The user closed it: the RTA went back to the main window, and the minimised one closed.
    EXPECT_EQ(engine->settings().rtaPlacement(), ModulePlacement::mainWindow);
    EXPECT_FALSE(first);
}

TEST_F(MainWindowTest, AModuleWindowOpenedAgainstItsPlacementClosesWithoutChangingIt)
{
    makeEngine();
    QPointer<QWidget> w = context().sceneOpener()(QStringLiteral("spectrogram"), std::nullopt);
    settle();
    EXPECT_FALSE(w);
    EXPECT_EQ(engine->settings().spectrogramPlacement(), ModulePlacement::mainWindow);
}

TEST_F(MainWindowTest, SyncOpensWhenTheOnlyWindowWithTheTitleIsNotOnScreen)
{
    MainWindow& main = openMainWindow();
    engine->settings().splMeterPlacement.set(ModulePlacement::separateWindow);
    settle();
    QPointer<QWidget> first = windowsTitled(splTitle).front();
    first->hide();
    main.syncStandaloneWindow(StandaloneModule::splMeter, ModulePlacement::separateWindow);
    settle();
    EXPECT_EQ(windowsTitled(splTitle).size(), 2);
    // "Main Window" closes the first with the title, shown or not; the other closes itself.
    engine->settings().splMeterPlacement.set(ModulePlacement::mainWindow);
    settle();
    EXPECT_TRUE(windowsTitled(splTitle).isEmpty());
}

// The item at `path`, the items' texts as shown (their mnemonic marks aside).
QAction* findAction(QMenu* menu, const QString& path)
{
    const QStringList parts = path.split(u'/');
    for (QAction* a : menu->actions()) {
        if (shownMenuText(a->text()) != parts.front())
            continue;
        if (parts.size() == 1)
            return a;
        return a->menu() ? findAction(a->menu(), parts.mid(1).join(u'/')) : nullptr;
    }
    return nullptr;
}

TEST_F(MainWindowTest, LayoutMenuPresetsAndPickers)
{
    MainWindow& w = openMainWindow();
    QMenu* menu = w.toolbar()->layoutMenuButton()->menu();
    ASSERT_TRUE(menu);
    emit menu->aboutToShow();
    EXPECT_TRUE(findAction(menu, "SPL Meter/Main Window")->isChecked());
    EXPECT_TRUE(findAction(menu, "Graph Order/RTA First")->isChecked());
    ASSERT_TRUE(findAction(menu, "RTA & Spectrogram/Side by Side"));
    QStringList presets;
    for (QAction* a : findAction(menu, "Quick Layouts")->menu()->actions())
        presets << shownMenuText(a->text());
    EXPECT_EQ(presets,
        QStringList({"All in Main Window", "SPL Meter Only", "Level History Only", "SPL Meter in Its Own Window",
            "RTA in Its Own Window", "Spectrogram in Its Own Window"}));

    findAction(menu, "Quick Layouts/RTA in Its Own Window")->trigger();
    settle();
    EXPECT_EQ(windowsTitled(rtaTitle).size(), 1);
    findAction(menu, "Quick Layouts/SPL Meter in Its Own Window")->trigger();
    settle();
    EXPECT_EQ(windowsTitled(splTitle).size(), 1);
    EXPECT_TRUE(windowsTitled(rtaTitle).isEmpty());

    // "Level History Only" closes every module window and leaves the strip filling the window.
    findAction(menu, "Quick Layouts/Level History Only")->trigger();
    settle();
    EXPECT_TRUE(windowsTitled(splTitle).isEmpty());
    EXPECT_EQ(windows().size(), 1);
    ModuleLayoutView* layout = w.moduleLayout();
    EXPECT_EQ(layout->levelHistoryPanel()->geometry().height(), layout->height() - 1);
    EXPECT_TRUE(layout->splMeterPanel()->isHidden());

    // The last module in the main window cannot be hidden.
    emit menu->aboutToShow();
    findAction(menu, "Level History/Hidden")->trigger();
    EXPECT_EQ(engine->settings().levelHistoryPlacement(), ModulePlacement::mainWindow);
    emit menu->aboutToShow();
    EXPECT_TRUE(findAction(menu, "Level History/Main Window")->isChecked());

    // Orientation written from the menu reaches the layout.
    findAction(menu, "Quick Layouts/All in Main Window")->trigger();
    emit menu->aboutToShow();
    findAction(menu, "RTA & Spectrogram/Side by Side")->trigger();
    EXPECT_EQ(engine->settings().graphOrientation(), GraphOrientation::sideBySide);
    EXPECT_EQ(layout->splitHandle()->width(), 9);
    EXPECT_EQ(layout->rtaPanel()->y(), layout->spectrogramPanel()->y());
}

TEST_F(MainWindowTest, ShowMainWindowFindsRestoresOrReopens)
{
    MainWindow& first = openMainWindow();
    first.showMinimized();
    settle();
    EXPECT_FALSE(app->reopen());
    EXPECT_FALSE(first.isMinimized());
    EXPECT_EQ(app->mainWindow(), &first);
    EXPECT_TRUE(app->reopen());

    // A second main window: both commands act on the first made.
    QPointer<MainWindow> second = qobject_cast<MainWindow*>(context().sceneOpener()("main", std::nullopt));
    EXPECT_EQ(app->mainWindow(), &first);

    // The main window closed while a module window is open: the action opens a new one.
    engine->settings().rtaPlacement.set(ModulePlacement::separateWindow);
    settle();
    QPointer<MainWindow> firstPointer = &first;
    first.close();
    second->close();
    settle();
    EXPECT_FALSE(firstPointer);
    EXPECT_EQ(app->mainWindow(), nullptr);
    EXPECT_FALSE(app->reopen());
    settle();
    ASSERT_TRUE(app->mainWindow());
    EXPECT_TRUE(app->mainWindow()->isVisible());
    EXPECT_EQ(windowsTitled(rtaTitle).size(), 1);
}

// Under a real X server (xvfb-run): "Show Main Window" makes the main window the active one.
TEST_F(MainWindowTest, FocusShowMainWindowActivatesIt)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
    MainWindow& main = openMainWindow();
    engine->settings().rtaPlacement.set(ModulePlacement::separateWindow);
    settle();
    QWidget* rtaWindow = windowsTitled(rtaTitle).front();
    rtaWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rtaWindow));
    app->showMainWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
    EXPECT_EQ(QApplication::activeWindow(), &main);

    // Space in the active main window starts and cancels, whatever has the focus there.
    engine->measurement().setMicrophoneAccess([] { return sonacore::MicrophoneAuthorization::authorized; }, {});
    main.moduleLayout()->setFocus();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &main, Qt::Key_Space);
    EXPECT_TRUE(engine->measurement().isStarting());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &main, Qt::Key_Space);
    EXPECT_FALSE(engine->measurement().isStarting());
}

} // namespace
} // namespace tonvista
