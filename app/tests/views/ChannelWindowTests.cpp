// Channel windows: the layout edit rule, the Layout menu and the layout widgets, and the
// window itself (title, removed channel, status, one window per channel, the module
// layout following the channel's layout and the main window's arrangement).

#include "ShellTestSupport.h"

#include "bindings/ReadoutUnit.h"
#include "engine/ChannelRegistry.h"
#include "engine/settings/ChannelConfig.h"
#include "kit/BorderlessMenuButton.h"
#include "kit/MenuText.h"
#include "modules/ModulePanel.h"
#include "modules/splmeter/LoudnessReadoutView.h"
#include "modules/splmeter/MetricControlBar.h"
#include "modules/splmeter/SPLMeterPanelView.h"
#include "modules/splmeter/SPLReadoutView.h"
#include "windows/ChannelWindow.h"
#include "windows/ChannelWindowLayoutControls.h"
#include "windows/ModuleLayoutView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

using testing::settle;

// The item or submenu shown as `text` (its mnemonic mark aside).
QAction* itemTitled(const QMenu& menu, const QString& text)
{
    for (QAction* a : menu.actions())
        if (shownMenuText(a->text()) == text || (a->menu() && shownMenuText(a->menu()->title()) == text))
            return a;
    return nullptr;
}

class ChannelWindowTest : public testing::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        makeEngine();
        engine->channels().addChannel();
        extra = engine->settings().extraChannels().back().id;
        engine->channels().updateExtraChannel(extra, [](ChannelConfig& c) { c.name = "Stage Left"; });
    }

    const std::map<QUuid, ChannelWindowLayout>& layouts() const { return engine->settings().channelWindowLayouts(); }

    QUuid extra;
};

TEST_F(ChannelWindowTest, EditRuleCreatesTheEntryAndNeverHidesTheLastModule)
{
    ChannelDisplays& displays = engine->displays();
    displays.editWindowLayout(extra, [](ChannelWindowLayout& l) { l.showsRTA = false; });
    ChannelWindowLayout expected;
    expected.showsRTA = false;
    ASSERT_EQ(layouts().count(extra), 1u);
    EXPECT_EQ(layouts().at(extra), expected);

    // Down to the level history alone; hiding it too is dropped.
    displays.editWindowLayout(extra, [](ChannelWindowLayout& l) { l.showsSPLMeter = l.showsSpectrogram = false; });
    const auto before = layouts();
    displays.editWindowLayout(extra, [](ChannelWindowLayout& l) { l.showsLevelHistory = false; });
    EXPECT_EQ(layouts(), before);
    EXPECT_EQ(displays.windowLayout(extra).visibleModuleCount(), 1);

    // Reset removes the entry; a reset without an entry changes (and announces) nothing.
    displays.resetWindowLayout(extra);
    EXPECT_EQ(layouts().count(extra), 0u);
    QSignalSpy spy(&engine->settings(), &EngineSettings::changed);
    displays.resetWindowLayout(extra);
    EXPECT_EQ(spy.count(), 0);
}

// Opened, the window holds the focus itself (no focus ring on its Layout menu); Shift+Tab
// goes back from there to the Layout menu, which Space then opens.
TEST_F(ChannelWindowTest, OpensWithNoControlFocusedAndTheKeyboardReachesItsLayoutMenu)
{
    ChannelWindow* w = openChannelWindow(*engine, context().windows(), extra);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    settle();
    EXPECT_EQ(QApplication::focusWidget(), w->moduleLayout());
    QTest::keyClick(w->moduleLayout(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), w->layoutMenu());
    bool opened = false;
    QMenu* menu = w->layoutMenu()->menu();
    QObject::connect(menu, &QMenu::aboutToShow, menu, [&] {
        opened = true;
        QTimer::singleShot(0, menu, &QMenu::close);
    });
    QTest::keyClick(w->layoutMenu(), Qt::Key_Space);
    EXPECT_TRUE(opened);
}

TEST_F(ChannelWindowTest, LayoutMenuTogglesPickersAndReset)
{
    engine->displays().editWindowLayout(
        extra, [](ChannelWindowLayout& l) { l.showsSPLMeter = l.showsRTA = l.showsLevelHistory = false; });
    QMenu menu;
    populateChannelWindowLayoutMenu(menu, *engine, extra);
    QStringList texts;
    for (QAction* a : menu.actions())
        texts << (a->isSeparator() && a->text().isEmpty() ? QStringLiteral("-") : shownMenuText(a->text()));
    EXPECT_EQ(texts.join('|').toStdString(),
        "Show|SPL Meter|Real-Time Analyzer|Spectrogram|Level History|-|RTA & Spectrogram|Graph Order|"
        "Level History Position|-|Reset to Main Window Layout");
    EXPECT_TRUE(menu.actions()[0]->isSeparator()); // "Show" heads a section

    // Only the spectrogram shown: its toggle is on and disabled, the others off and enabled.
    struct Toggle {
        const char* title;
        bool checked;
        bool enabled;
    } const only[] = {{"SPL Meter", false, true}, {"Real-Time Analyzer", false, true}, {"Spectrogram", true, false},
        {"Level History", false, true}};
    for (const Toggle& t : only) {
        QAction* a = itemTitled(menu, t.title);
        ASSERT_NE(a, nullptr) << t.title;
        EXPECT_EQ(a->isChecked(), t.checked) << t.title;
        EXPECT_EQ(a->isEnabled(), t.enabled) << t.title;
    }
    itemTitled(menu, "SPL Meter")->trigger();
    populateChannelWindowLayoutMenu(menu, *engine, extra);
    EXPECT_TRUE(itemTitled(menu, "Spectrogram")->isEnabled());
    EXPECT_TRUE(engine->displays().windowLayout(extra).showsSPLMeter);

    // Pickers: "Same as Main Window" first and checked while unset; a choice stores it and
    // "Same as Main Window" unsets it again.
    QMenu* orientation = itemTitled(menu, "RTA & Spectrogram")->menu();
    ASSERT_EQ(orientation->actions().size(), 3);
    EXPECT_EQ(shownMenuText(orientation->actions()[0]->text()), "Same as Main Window");
    EXPECT_TRUE(orientation->actions()[0]->isChecked());
    itemTitled(*orientation, "Side by Side")->trigger();
    EXPECT_EQ(engine->displays().windowLayout(extra).graphOrientation, GraphOrientation::sideBySide);
    populateChannelWindowLayoutMenu(menu, *engine, extra);
    orientation = itemTitled(menu, "RTA & Spectrogram")->menu();
    EXPECT_TRUE(itemTitled(*orientation, "Side by Side")->isChecked());
    itemTitled(*orientation, "Same as Main Window")->trigger();
    EXPECT_EQ(engine->displays().windowLayout(extra).graphOrientation, std::nullopt);
    EXPECT_EQ(layouts().at(extra).toJson().count("graphOrientation"), 0u);

    // Reset after hiding the SPL meter and choosing "Below Graphs": the entry is gone.
    itemTitled(*itemTitled(menu, "Level History Position")->menu(), "Below Graphs")->trigger();
    EXPECT_EQ(engine->displays().windowLayout(extra).levelHistoryPosition, LevelHistoryPosition::belowGraphs);
    itemTitled(menu, "Reset to Main Window Layout")->trigger();
    EXPECT_EQ(layouts().count(extra), 0u);
    EXPECT_EQ(engine->displays().windowLayout(extra), ChannelWindowLayout());
}

TEST_F(ChannelWindowTest, LayoutWidgetsFollowTheStoredLayoutUnderTitlesOfTheirOwn)
{
    const ChannelWindowLayoutControls controls(*engine, extra);
    QWidget host;
    QCheckBox* spl
        = controls.moduleToggle(QStringLiteral("Show the SPL meter"), &ChannelWindowLayout::showsSPLMeter, &host);
    QComboBox* order = controls.arrangementPicker(LayoutArrangement::graphOrder, &host);
    EXPECT_TRUE(spl->isChecked());
    EXPECT_TRUE(spl->isEnabled());
    EXPECT_EQ(order->currentText(), "Same as Main Window");
    EXPECT_EQ(order->count(), 3);

    // A change from elsewhere (the menu) shows at once; the last module's box is disabled.
    engine->displays().editWindowLayout(extra, [](ChannelWindowLayout& l) {
        l.showsRTA = l.showsSpectrogram = l.showsLevelHistory = false;
        l.graphOrder = GraphOrder::spectrogramFirst;
    });
    EXPECT_TRUE(spl->isChecked());
    EXPECT_FALSE(spl->isEnabled());
    EXPECT_EQ(order->currentText(), "Spectrogram First");

    // A change that the edit rule drops leaves the box as stored.
    spl->setChecked(false);
    EXPECT_TRUE(spl->isChecked());
    EXPECT_TRUE(engine->displays().windowLayout(extra).showsSPLMeter);

    order->activated(1);
    EXPECT_EQ(engine->displays().windowLayout(extra).graphOrder, GraphOrder::rtaFirst);
}

TEST_F(ChannelWindowTest, TitleFollowsRenamesAndARemovedChannelSaysSo)
{
    ChannelWindow* w = openChannelWindow(*engine, context().windows(), extra);
    settle();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tonvista \u2014 Stage Left"));
    EXPECT_EQ(w->nameLabel()->text(), "Stage Left");
    EXPECT_FALSE(w->showsRemovedChannel());
    // Never below 360 x 200, and raised to what its modules need to show whole: the four
    // modules stacked need more than 200 points; the level history alone needs less.
    EXPECT_GE(w->minimumWidth(), 360);
    EXPECT_GE(w->minimumHeight(), w->moduleLayout()->minimumSizeHint().height());
    EXPECT_GT(w->minimumHeight(), 200);
    engine->displays().editWindowLayout(
        extra, [](ChannelWindowLayout& l) { l.showsSPLMeter = l.showsRTA = l.showsSpectrogram = false; });
    settle();
    EXPECT_EQ(w->minimumHeight(), 200);
    engine->displays().editWindowLayout(
        extra, [](ChannelWindowLayout& l) { l.showsSPLMeter = l.showsRTA = l.showsSpectrogram = true; });

    engine->channels().updateExtraChannel(extra, [](ChannelConfig& c) { c.name = "Stage & Right"; });
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tonvista \u2014 Stage & Right"));

    engine->channels().removeChannel(extra);
    EXPECT_TRUE(w->showsRemovedChannel());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tonvista \u2014 Channel"));
    EXPECT_EQ(w->removedLabel()->text(), "This channel has been removed.");

    ChannelWindow unknown(*engine, context().windows(), QUuid::createUuid());
    EXPECT_TRUE(unknown.showsRemovedChannel());
    ChannelWindow none(*engine, context().windows(), std::nullopt);
    EXPECT_EQ(none.windowTitle(), QStringLiteral("Tonvista \u2014 Channel"));
}

// A channel window's minimum follows the modules it shows: a graph or the level history alone
// needs no more than 360 x 200 (the level history's toolbar a little wider), the SPL meter
// alone its own height, so that two such windows stack on a 768-point screen under their
// title bars; more modules need more. At each minimum the readouts stay whole.
TEST_F(ChannelWindowTest, MinimumFollowsTheModulesItShows)
{
    struct Case {
        const char* name;
        bool spl, rta, spectrogram, history;
        QSize atMost;  // the largest minimum allowed
        QSize atLeast; // the smallest
    } const cases[] = {
        {"RTA alone", false, true, false, false, {360, 200}, {360, 200}},
        {"spectrogram alone", false, false, true, false, {360, 200}, {360, 200}},
        {"level history alone", false, false, false, true, {440, 200}, {360, 200}},
        {"SPL meter alone", true, false, false, false, {400, 768 / 2 - 32}, {360, 201}},
        {"all four", true, true, true, true, {440, 768 - 32 - 32}, {360, 600}},
    };
    ChannelWindow* w = openChannelWindow(*engine, context().windows(), extra);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->displays().editWindowLayout(extra, [&](ChannelWindowLayout& l) {
            l.showsSPLMeter = c.spl;
            l.showsRTA = c.rta;
            l.showsSpectrogram = c.spectrogram;
            l.showsLevelHistory = c.history;
        });
        settle();
        const QSize minimum = w->minimumSize();
        EXPECT_LE(minimum.width(), c.atMost.width());
        EXPECT_LE(minimum.height(), c.atMost.height());
        EXPECT_GE(minimum.width(), c.atLeast.width());
        EXPECT_GE(minimum.height(), c.atLeast.height());
        w->resize(minimum);
        settle();
        EXPECT_EQ(w->size(), minimum);
        testing::expectSegmentTextsWhole(*w, c.name);
        for (ModulePanel* panel : {w->moduleLayout()->splMeterPanel(), w->moduleLayout()->levelHistoryPanel()}) {
            if (panel && panel->isVisible()) {
                EXPECT_TRUE(w->moduleLayout()->rect().contains(panel->geometry())) << panel->metaObject()->className();
            }
        }
    }
}

// A channel window changes size only when the user resizes it: at its minimum and at a
// larger size, switching the readout between LUFS and dB SPL (a wider control bar, a taller
// readout), its metric mode, and removing the channel leave its size and its minimum as they
// were; what the window shows gives way inside it.
TEST_F(ChannelWindowTest, KeepsItsSizeAcrossAUnitSwitchAndItsChannelsRemoval)
{
    engine->channels().updateExtraChannel(extra, [](ChannelConfig& c) {
        c.calibration = sonacore::CalibrationProfile("Measurement mic", 94.0);
        c.calibration->reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {});
        c.measuresLoudness = true;
    });
    for (const bool atMinimum : {false, true}) {
        SCOPED_TRACE(atMinimum ? "at its minimum" : "as opened");
        engine->channels().updateExtraChannel(extra, [](ChannelConfig& c) { c.measuresLoudness = true; });
        ChannelWindow* w = openChannelWindow(*engine, context().windows(), extra);
        settle();
        if (atMinimum)
            w->resize(w->minimumSize());
        settle();
        const QSize size = w->size();
        const QSize minimum = w->minimumSize();
        // Whole on a 768-point screen under a title bar, in its tallest unit.
        EXPECT_LE(minimum.height() + 32, 768);
        const auto expectKept = [&](const char* what) {
            settle();
            EXPECT_EQ(w->size(), size) << what;
            EXPECT_EQ(w->minimumSize(), minimum) << what;
            testing::expectSegmentTextsWhole(*w, what);
            // The control bar at its own minimum, where a narrower window would hold it.
            auto* panel = qobject_cast<SPLMeterPanelView*>(w->moduleLayout()->splMeterPanel());
            ASSERT_TRUE(panel) << what;
            MetricControlBar* bar = panel->controlBar();
            const int narrowest = bar->minimumSizeHint().width();
            bar->resize(narrowest, bar->heightForWidth(narrowest));
            testing::expectSegmentTextsWhole(*bar, what);
        };
        ASSERT_NO_FATAL_FAILURE(switchUnitsAndModes(extra, expectKept));
        if (!atMinimum) {
            w->close();
            settle();
            continue;
        }
        // The control bar lies on two rows at this width, and nothing reaches out of the
        // window.
        auto* meter = qobject_cast<SPLMeterPanelView*>(w->moduleLayout()->splMeterPanel());
        ASSERT_TRUE(meter);
        EXPECT_TRUE(meter->controlBar()->wrapsAt(meter->controlBar()->width()));
        EXPECT_TRUE(w->rect().contains(w->moduleLayout()->geometry()));
        engine->channels().removeChannel(extra);
        EXPECT_TRUE(w->showsRemovedChannel());
        expectKept("removed");
    }
}

TEST_F(ChannelWindowTest, StatusTextForATurnedOffChannelAndAStoppedEngine)
{
    struct Case {
        bool enabled, running, paused;
        const char* text;
    } const cases[] = {
        {true, false, false, "Press Start in the main window"},
        {true, true, false, ""},
        {true, true, true, ""},
        {false, false, false, "Turned off in Settings > Audio"},
        {false, true, false, "Turned off in Settings > Audio"},
    };
    ChannelWindow* w = openChannelWindow(*engine, context().windows(), extra);
    ChannelWindow* main = openChannelWindow(*engine, context().windows(), UUID::main);
    settle();
    for (const Case& c : cases) {
        engine->channels().updateExtraChannel(extra, [&c](ChannelConfig& config) { config.isEnabled = c.enabled; });
        RunState::setRunning(*engine, c.running);
        if (c.paused)
            RunState::setPaused(*engine, true);
        EXPECT_EQ(w->statusLabel()->text(), QString::fromUtf8(c.text)) << c.enabled << c.running << c.paused;
        EXPECT_EQ(w->statusLabel()->isVisible(), *c.text != '\0');
        if (!c.enabled) {
            EXPECT_EQ(w->statusLabel()->palette().color(QPalette::WindowText), QColor(255, 159, 10));
        }
        // The main input is always enabled.
        EXPECT_EQ(main->statusLabel()->text(), QString::fromUtf8(c.running ? "" : "Press Start in the main window"));
        if (c.paused)
            RunState::setPaused(*engine, false);
        RunState::setRunning(*engine, false);
    }
    EXPECT_EQ(main->nameLabel()->text(), "Main Input");
}

TEST_F(ChannelWindowTest, OneWindowPerChannelThroughTheChannelScene)
{
    const OpenWindowAction open = context().sceneOpener();
    QWidget* first = open(QStringLiteral("channel"), extra);
    QWidget* again = open(QStringLiteral("channel"), extra);
    QWidget* main = open(QStringLiteral("channel"), UUID::main);
    settle();
    EXPECT_EQ(first, again);
    EXPECT_NE(first, main);
    int count = 0;
    for (QWidget* w : windows())
        count += qobject_cast<ChannelWindow*>(w) != nullptr;
    EXPECT_EQ(count, 2);
}

TEST_F(ChannelWindowTest, ModuleLayoutFollowsTheChannelLayoutAndTheMainWindowWhereUnset)
{
    ChannelWindow* w = openChannelWindow(*engine, context().windows(), extra);
    w->resize(900, 700);
    settle();
    ModuleLayoutView* layout = w->moduleLayout();
    EXPECT_EQ(layout->fixedChannelID(), extra);
    EXPECT_EQ(layout->inputs(),
        (ModuleLayoutInputs{true, true, true, true, engine->settings().graphOrientation(),
            engine->settings().graphOrder(), engine->settings().levelHistoryPosition()}));

    // An unset order follows the main window; a set one does not.
    engine->settings().graphOrder.set(GraphOrder::spectrogramFirst);
    EXPECT_EQ(layout->inputs().graphOrder, GraphOrder::spectrogramFirst);
    engine->displays().editWindowLayout(extra, [](ChannelWindowLayout& l) {
        l.graphOrder = GraphOrder::rtaFirst;
        l.showsSPLMeter = false;
    });
    engine->settings().graphOrder.set(GraphOrder::spectrogramFirst);
    EXPECT_EQ(layout->inputs().graphOrder, GraphOrder::rtaFirst);
    EXPECT_FALSE(layout->inputs().showsSPLMeter);

    // Dragging the split stores the channel's layout on every step.
    engine->displays().resetWindowLayout(extra);
    engine->settings().graphOrder.set(GraphOrder::rtaFirst);
    settle();
    const double extent = layout->graphAreaRect().height();
    ASSERT_GT(extent, 0);
    SplitHandle* handle = layout->splitHandle();
    handle->dragChanged(0);
    handle->dragChanged(extent * 0.1);
    ASSERT_EQ(layouts().count(extra), 1u);
    EXPECT_NEAR(layouts().at(extra).splitFraction, 0.6, 1e-9);
    handle->dragChanged(extent * 0.2);
    EXPECT_NEAR(layouts().at(extra).splitFraction, 0.7, 1e-9);
    handle->dragEnded();
    EXPECT_DOUBLE_EQ(engine->settings().panelSplitFraction(), 0.5);
}

} // namespace
} // namespace tonvista

namespace tonvista {
namespace {

// At its minimum size, a channel window and the SPL meter's own window give the readout room
// for its widest texts: every reading under range ("< -140.0"), the clip badge latched, the
// reset button; in dB SPL and in LUFS.
TEST_F(ChannelWindowTest, AtTheirMinimumTheReadoutsHoldTheirWidestTexts)
{
    engine->channels().updateExtraChannel(extra, [](ChannelConfig& c) { c.measuresLoudness = true; });
    engine->settings().mainInputMeasuresLoudness.set(true);
    engine->settings().splMeterPlacement.set(ModulePlacement::separateWindow);
    QPointer<QWidget> meterWindow = context().sceneOpener()(QStringLiteral("spl-meter"), std::nullopt);
    ChannelWindow* channelWindow = openChannelWindow(*engine, context().windows(), extra);
    ASSERT_TRUE(meterWindow && channelWindow);
    const double under = -std::numeric_limits<double>::infinity();
    for (QWidget* window : {meterWindow.data(), static_cast<QWidget*>(channelWindow)}) {
        window->show();
        window->resize(window->minimumSize());
        settle();
        SCOPED_TRACE(window->windowTitle().toStdString());
        const auto loudness = window->findChildren<LoudnessReadoutView*>();
        ASSERT_EQ(loudness.size(), 1);
        LoudnessReadoutInputs lufs;
        lufs.readings = {under, under, under, under, under, under, under};
        lufs.clipState = InputClipState::latched;
        lufs.onReset = [] {};
        const qreal width = loudness.front()->width();
        const QSizeF button = loudness.front()->resetButton()->sizeHint();
        EXPECT_LE(loudnessReadoutLayout(lufs, width, button).content.width(), width);
        SPLReadoutInputs spl;
        spl.minValueDB = spl.maxValueDB = under;
        spl.sideValuesDB = {under, under};
        spl.metricLabel = QStringLiteral("SPL A Fast");
        spl.clipState = InputClipState::latched;
        spl.leqElapsedFraction = 0.5;
        spl.onResetMinMax = [] {};
        EXPECT_LE(splReadoutLayout(spl, width, button).content.width(), width);
        EXPECT_GE(width, 288); // the narrowest width the readouts' own table covers
    }
    engine->settings().splMeterPlacement.set(ModulePlacement::mainWindow);
    settle();
}

} // namespace
} // namespace tonvista
