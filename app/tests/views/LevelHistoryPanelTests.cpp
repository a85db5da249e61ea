// The level-history panel over a real engine: pointer events on its graph, its menus, the
// reset button and zoom presets, the extremes summary, what the live graph reads of the
// engine, and histories that keep the calibration they were recorded with.

#include "ViewEngineFixture.h"

#include "../engine/PipelineTestSupport.h"
#include "../engine/TickTestSupport.h"

#include "engine/ChannelHoldersProbe.h"
#include "engine/live/MeterChannel.h"
#include "engine/pipeline/ChannelFrame.h"
#include "engine/pipeline/ChannelProcessor.h"
#include "kit/BorderlessMenuButton.h"
#include "kit/FirstFitContainer.h"
#include "modules/levelhistory/LevelHistoryGraphView.h"
#include "modules/levelhistory/LevelHistoryLive.h"
#include "modules/levelhistory/LevelHistoryMenus.h"
#include "modules/levelhistory/LevelHistoryPanelView.h"
#include "modules/levelhistory/LevelHistoryViewport.h"

#include "bindings/ReadoutParts.h"
#include "sonacore/Metrics/SPLMetricEngine.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

using namespace tonvista;
using sonacore::SPLHistoryRecorder;

namespace {

// Counts the wheel and gesture events that reach a widget.
class EventCounter final : public QObject {
public:
    // Stays at zero as long as the graph accepts what it gets. Qt offers a wheel or gesture event
    // that a widget ignores to its parent, so a count on the panel means that the graph let one go
    // past.
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel || event->type() == QEvent::NativeGesture)
            ++count;
        // Returning false lets the event carry on to the watched widget, so counting doesn't
        // change how the panel handles it.
        return false;
    }
};

// Each call makes a fresh id, so the id tells channels apart even when names match. Without an
// offset the channel keeps the default calibration of ChannelConfig. With one, as in
// extraChannel("Mic 2", 95.0), it becomes a non-digital channel with a reference calibration,
// which the unit tests below need for an overlay in dB SPL.
ChannelConfig extraChannel(const char* name, std::optional<double> referenceOffsetDB = std::nullopt)
{
    ChannelConfig c;
    c.id = QUuid::createUuid();
    c.name = name;
    if (referenceOffsetDB) {
        c.isDigital = false;
        c.calibration = pipeline_test::referenceCalibration(*referenceOffsetDB);
    }
    return c;
}

class LevelHistoryPanelTest : public tonvista::testing::ViewEngineFixture {
protected:
    // Reaches into the running engine, so makeEngine() has to come first, and the reference must
    // not be kept across another makeEngine().
    SPLHistoryRecorder& mainRecorder() { return engine->holders().mainChannel()->levelHistory(); }

    // Records every metric at level(t) every 100 ms for `seconds`, then announces it as
    // the publish step does.
    void record(const QUuid& id, double seconds, const std::function<double(double)>& level)
    {
        const auto holder = ChannelHoldersProbe::meterChannel(engine->holders(), id);
        SPLHistoryRecorder& recorder = holder->levelHistory();
        // A session is started only if there is none. A second record() on the same channel
        // therefore goes on in the same session, though its times count from 0 again.
        if (!recorder.sessionStartDate())
            recorder.reset(std::chrono::system_clock::now());
        // One slot for each metric, all filled with the same level, so the expected texts don't
        // depend on which metric the panel shows.
        std::vector<double> values(recorder.metrics().size());
        // The tolerance keeps the last sample when k * 0.1 rounds up: 3 * 0.1 is slightly more
        // than 0.3, and 0.3 s would otherwise lose its end point. A call with 2.0 s records 21
        // values, from 0.0 to 2.0 inclusive.
        for (int k = 0; k * 0.1 <= seconds + 1e-9; ++k) {
            std::fill(values.begin(), values.end(), level(k * 0.1));
            recorder.record(values, k * 0.1);
        }
        LiveMeterData::Update live = holder->live().update();
        // The revision goes up after the values are in, so whoever reacts to it reads the finished
        // recording. It rises by one for the whole call, not for each value.
        live.setLevelHistoryRevision(live->levelHistoryRevision() + 1);
    }

    // With an id the panel is fixed to that channel; without one it follows the settings. It is
    // shown and the events are processed before it is returned, so that layout and first paint are
    // done when a test asks for the plot rectangle or the painted inputs.
    std::unique_ptr<LevelHistoryPanelView> makePanel(std::optional<QUuid> fixed = std::nullopt)
    {
        auto panel = std::make_unique<LevelHistoryPanelView>(*engine, fixed);
        panel->resize(900, 360);
        panel->show();
        QApplication::processEvents();
        return panel;
    }

    // Worked out from the graph's present size, so the rectangle has to be fetched again after a
    // resize.
    static QRectF plotOf(const LevelHistoryGraphView& graph) { return levelHistoryPlotRect(QSizeF(graph.size())); }

    // A touchpad fills pixelDelta, a plain wheel leaves it empty and reports 120 units of
    // angleDelta per notch. The result says that the event was accepted, but not by whom, since Qt
    // passes an ignored wheel event on to the parent. Tests that care install an EventCounter on
    // the panel as well.
    static bool sendWheel(QWidget& target, QPointF at, QPoint pixelDelta, QPoint angleDelta)
    {
        QWheelEvent event(
            at, target.mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&target, &event);
        return event.isAccepted();
    }

    // The value is the change in scale, added to 1: 1.0 doubles the scale and so halves a span of
    // 200 s to 100 s, while -0.9 leaves a tenth of the scale and makes the span ten times as long.
    static bool sendPinch(QWidget& target, QPointF at, double value)
    {
        QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
            target.mapToGlobal(at), value, QPointF(), 1);
        QApplication::sendEvent(&target, &event);
        return event.isAccepted();
    }

    // The button is the left one throughout, while buttons is the state after the event:
    // LeftButton for the press and the moves, NoButton for the release.
    static void sendMouse(QWidget& target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, target.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
    }

    // Looks for the exact text, including the & of a shortcut, and gives null if there is no such
    // entry. The tests use the result directly, so a renamed entry has to be renamed there too.
    static QAction* item(QMenu& menu, const QString& text)
    {
        for (QAction* action : menu.actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    // Separators become a dash in the list, so one comparison checks the entries, their order and
    // their grouping.
    static QStringList itemTexts(QMenu& menu)
    {
        QStringList texts;
        for (QAction* action : menu.actions())
            texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
        return texts;
    }
};

} // namespace

// The steps share one viewport and some start from the window the step before left behind, so
// their order matters. A custom window is a span and an end, both in seconds of the session: {100,
// 350} shows 250 to 350.
TEST_F(LevelHistoryPanelTest, WheelPinchDragAndDoubleClickMoveTheViewportAndStopAtTheGraph)
{
    makeEngine();
    record(UUID::main, 600.0, [](double) { return -30.0; });
    auto panel = makePanel();
    LevelHistoryGraphView& graph = panel->graph();
    LevelHistoryViewport& viewport = panel->viewport();
    EventCounter counter;
    panel->installEventFilter(&counter);
    const QRectF plot = plotOf(graph);
    // The middle of the plot stands for 300 s while the whole 600 s are shown. Zooming here keeps
    // 300 s in place, which makes the expected ends easy to work out.
    const QPointF centre(plot.center().x(), plot.center().y());
    // One notch leaves 87 % of the 600 s, which is 522 s. Centred on 300 s, that window runs from
    // 39 to 561.
    const double span = 600 * 0.87;

    {
        SCOPED_TRACE("one notch of a wheel zooms in by 13 % around the pointer");
        EXPECT_TRUE(sendWheel(graph, centre, {}, {0, 120}));
        EXPECT_EQ(viewport.custom(), (LevelHistoryCustomWindow{span, 300 + span / 2}));
    }
    {
        SCOPED_TRACE("a touchpad's 40 px to the right pans to earlier times");
        // Both deltas are given, as a touchpad does, and the pixels have to win. At the wheel's
        // rate of 10 px for 120 units, tested next, the 80 units would pan by less than 7 px
        // instead of 40.
        EXPECT_TRUE(sendWheel(graph, centre, {40, 0}, {80, 0}));
        ASSERT_TRUE(viewport.custom());
        EXPECT_NEAR(*viewport.custom()->end, 300 + span / 2 - span * 40 / plot.width(), 1e-6);
    }
    {
        SCOPED_TRACE("a wheel tilted right by one step pans by 10 px");
        const double end = *viewport.custom()->end;
        EXPECT_TRUE(sendWheel(graph, centre, {}, {120, 0}));
        EXPECT_NEAR(*viewport.custom()->end, end - span * 10 / plot.width(), 1e-6);
    }
    {
        SCOPED_TRACE("a pinch of 1 halves the span around the pointer");
        // The window from 200 to 400 has 300 s under the pointer. Halved around that point it runs
        // from 250 to 350, hence a span of 100 and an end of 350.
        viewport.setCustom(LevelHistoryCustomWindow{200, 400.0});
        EXPECT_TRUE(sendPinch(graph, centre, 1.0));
        ASSERT_TRUE(viewport.custom());
        EXPECT_NEAR(viewport.custom()->span, 100, 1e-6);
        EXPECT_NEAR(*viewport.custom()->end, 350, 1e-6);
    }
    {
        SCOPED_TRACE("a drag of a quarter of the plot to the right moves back a quarter of the span");
        sendMouse(graph, QEvent::MouseButtonPress, centre, Qt::LeftButton);
        sendMouse(graph, QEvent::MouseMove, centre + QPointF(1, 0), Qt::LeftButton); // under 3 px: no drag yet
        EXPECT_EQ(viewport.custom(), (LevelHistoryCustomWindow{100, 350.0}));
        // The distance counts from the press, including the first pixel that was too short to
        // start a drag. A quarter of the plot is 25 s of the 100 s span, so the end goes from 350
        // to 325.
        sendMouse(graph, QEvent::MouseMove, centre + QPointF(plot.width() / 4, 0), Qt::LeftButton);
        sendMouse(graph, QEvent::MouseButtonRelease, centre + QPointF(plot.width() / 4, 0), Qt::NoButton);
        EXPECT_NEAR(*viewport.custom()->end, 325, 1e-6);
        // The range remembered at the start of the drag is gone after the release, so the next
        // drag starts from the window as it is then.
        EXPECT_FALSE(viewport.dragStartRange());
    }
    {
        SCOPED_TRACE("a double-click returns to the preset, which stays");
        // The preset is set before the custom window because a change of preset clears a custom
        // window. The other way round, the double-click would have nothing to undo.
        engine->settings().levelHistoryZoom.set(LevelHistoryZoom::last5Min);
        viewport.setCustom(LevelHistoryCustomWindow{100, 350.0});
        QTest::mouseDClick(&graph, Qt::LeftButton, {}, centre.toPoint());
        EXPECT_FALSE(viewport.custom());
        EXPECT_EQ(engine->settings().levelHistoryZoom(), LevelHistoryZoom::last5Min);
    }
    {
        SCOPED_TRACE("a pinch out to the whole session switches the preset to Session");
        viewport.setCustom(LevelHistoryCustomWindow{100, 350.0});
        // The span would grow from 100 s to about 1000 s, more than the 600 s recorded. The custom
        // window is dropped, and the preset moves from the last five minutes, left by the step
        // before, to the session.
        EXPECT_TRUE(sendPinch(graph, centre, -0.9));
        EXPECT_FALSE(viewport.custom());
        EXPECT_EQ(engine->settings().levelHistoryZoom(), LevelHistoryZoom::session);
    }
    EXPECT_EQ(counter.count, 0) << "no wheel or gesture event went past the graph";
}

// Without a recording there is no span to zoom, so neither a custom window nor a new preset may
// result. The graph still accepts both events, so that they don't reach the widgets around it.
TEST_F(LevelHistoryPanelTest, AnEmptyHistoryTakesTheWheelButDoesNotZoom)
{
    makeEngine();
    auto panel = makePanel();
    EventCounter counter;
    panel->installEventFilter(&counter);
    const QPointF centre = plotOf(panel->graph()).center();
    EXPECT_TRUE(sendWheel(panel->graph(), centre, {}, {0, 120}));
    EXPECT_TRUE(sendPinch(panel->graph(), centre, 1.0));
    EXPECT_FALSE(panel->viewport().custom());
    EXPECT_EQ(engine->settings().levelHistoryZoom(), LevelHistoryZoom::session);
    EXPECT_EQ(counter.count, 0);
}

TEST_F(LevelHistoryPanelTest, MenusFollowTheActiveChannels)
{
    makeEngine();
    auto panel = makePanel();
    ASSERT_TRUE(panel->channelMenu() && panel->overlayMenu());
    EXPECT_FALSE(panel->channelMenu()->button()->isVisibleTo(panel.get())) << "hidden with one channel";
    EXPECT_FALSE(panel->overlayMenu()->button()->isVisibleTo(panel.get()));

    const ChannelConfig a = extraChannel("A");
    const ChannelConfig b = extraChannel("B");
    // Both buttons appear as a direct result of this change; no events are processed in between.
    engine->settings().extraChannels.set({a, b});
    EXPECT_TRUE(panel->channelMenu()->button()->isVisibleTo(panel.get()));
    EXPECT_TRUE(panel->overlayMenu()->button()->isVisibleTo(panel.get()));

    QMenu& channels = *panel->channelMenu()->menu();
    // Stands in for opening the menu without popping it up. The tests emit it before each look at
    // the entries and fetch the actions again afterwards, so they see what a user would find on
    // opening it at that point.
    emit channels.aboutToShow();
    EXPECT_EQ(itemTexts(channels), (QStringList{"&Follow SPL Meter", "—", "Main Input", "A", "B"}));
    EXPECT_TRUE(item(channels, "&Follow SPL Meter")->isChecked());
    EXPECT_FALSE(item(channels, "Main Input")->isChecked()) << "only Follow carries the mark while following";
    item(channels, "A")->trigger();
    EXPECT_EQ(engine->settings().levelHistoryChannelID(), a.id);
    EXPECT_EQ(panel->shownChannelID(), a.id);
    EXPECT_EQ(panel->channelMenu()->button()->text(), "A");
    emit channels.aboutToShow();
    item(channels, "A")->trigger(); // switching the chosen one off changes nothing
    EXPECT_EQ(engine->settings().levelHistoryChannelID(), a.id);
    emit channels.aboutToShow();
    item(channels, "&Follow SPL Meter")->trigger();
    EXPECT_EQ(engine->settings().levelHistoryChannelID(), std::nullopt);
    EXPECT_EQ(panel->shownChannelID(), UUID::main);

    // Overlays: B then A gives B, A; B off and on again gives A, B.
    QMenu& overlays = *panel->overlayMenu()->menu();
    emit overlays.aboutToShow();
    EXPECT_EQ(itemTexts(overlays), (QStringList{"A", "B"})) << "the other channels, no Clear while empty";
    item(overlays, "B")->trigger();
    emit overlays.aboutToShow();
    item(overlays, "A")->trigger();
    // The list keeps the order of choosing, not the order of the channels. That is why switching B
    // off and on again moves it behind A.
    EXPECT_EQ(engine->settings().levelHistoryOverlayChannelIDs(), (std::vector<QUuid>{b.id, a.id}));
    emit overlays.aboutToShow();
    item(overlays, "B")->trigger();
    emit overlays.aboutToShow();
    item(overlays, "B")->trigger();
    EXPECT_EQ(engine->settings().levelHistoryOverlayChannelIDs(), (std::vector<QUuid>{a.id, b.id}));
    EXPECT_EQ(panel->overlayIDs(), (std::vector<QUuid>{a.id, b.id}));
    emit overlays.aboutToShow();
    EXPECT_EQ(itemTexts(overlays), (QStringList{"A", "B", "—", "&Clear Overlays"}));

    // Showing A drops it from the drawn overlays, not from the stored list.
    engine->settings().levelHistoryChannelID.set(a.id);
    EXPECT_EQ(panel->overlayIDs(), (std::vector<QUuid>{b.id}));
    EXPECT_EQ(engine->settings().levelHistoryOverlayChannelIDs(), (std::vector<QUuid>{a.id, b.id}));
    emit overlays.aboutToShow();
    item(overlays, "&Clear Overlays")->trigger();
    EXPECT_TRUE(engine->settings().levelHistoryOverlayChannelIDs().empty());

    // A panel fixed to a channel has neither menu, no overlays and no export button.
    engine->settings().levelHistoryOverlayChannelIDs.set({b.id});
    auto fixed = makePanel(a.id);
    EXPECT_FALSE(fixed->channelMenu());
    EXPECT_FALSE(fixed->overlayMenu());
    EXPECT_TRUE(fixed->overlayIDs().empty());
    fixed->setExportAction([] {});
    EXPECT_FALSE(fixed->exportButton().isVisibleTo(fixed.get()));
    // The same call on the panel that isn't fixed does show the button, so the check above depends
    // on the fixed channel and not on a missing action.
    panel->setExportAction([] {});
    EXPECT_TRUE(panel->exportButton().isVisibleTo(panel.get()));
}

TEST_F(LevelHistoryPanelTest, ResetButtonAndZoomPresets)
{
    makeEngine();
    record(UUID::main, 600.0, [](double) { return -30.0; });
    auto panel = makePanel();
    QToolButton& reset = panel->resetButton();
    EXPECT_FALSE(reset.isVisibleTo(panel.get()));
    // Shows 140 to 200 s. Having a custom window at all is what brings up the reset button,
    // whatever the preset is.
    panel->viewport().setCustom(LevelHistoryCustomWindow{60, 200.0});
    EXPECT_TRUE(reset.isVisibleTo(panel.get()));
    EXPECT_EQ(reset.toolTip(), "Back to Session (or double-click the graph)");

    // The same preset again changes nothing; another one clears the custom window.
    engine->settings().levelHistoryZoom.set(LevelHistoryZoom::session);
    EXPECT_TRUE(panel->viewport().custom());
    const int last5 = panel->zoomPicker().findText("Last 5 min");
    // findText gives -1 for a missing entry, and the test stops here rather than select nothing.
    ASSERT_GE(last5, 0);
    panel->zoomPicker().setCurrentIndex(last5);
    // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the test has
    // to emit it for the choice to reach the settings.
    emit panel->zoomPicker().activated(last5);
    EXPECT_EQ(engine->settings().levelHistoryZoom(), LevelHistoryZoom::last5Min);
    EXPECT_FALSE(panel->viewport().custom());
    EXPECT_FALSE(reset.isVisibleTo(panel.get()));
    EXPECT_EQ(panel->graph().paintedInputs().windowSeconds, 300.0);

    panel->viewport().setCustom(LevelHistoryCustomWindow{60, 200.0});
    EXPECT_EQ(reset.toolTip(), "Back to Last 5 min (or double-click the graph)");
    reset.click();
    EXPECT_FALSE(panel->viewport().custom());
    QStringList presets;
    for (int i = 0; i < panel->zoomPicker().count(); ++i)
        presets << panel->zoomPicker().itemText(i);
    EXPECT_EQ(presets, (QStringList{"Session", "Last 1 min", "Last 5 min", "Last 15 min"}));
}

TEST_F(LevelHistoryPanelTest, ExtremesSummaryAndShowThisMoment)
{
    makeEngine();
    auto panel = makePanel();
    LevelHistoryExtremesSummary& summary = panel->extremes();
    EXPECT_EQ(summary.maxItem()->valueText(), "\u2014");
    EXPECT_FALSE(summary.maxItem()->isEnabled());

    // Within the settle time only the maximum exists (it counts from the first value).
    record(UUID::main, 2.0, [](double) { return -30.0; });
    // Read straight after record(), with no events processed in between: the summary has to follow
    // the announced revision at once.
    EXPECT_EQ(summary.maxItem()->valueText(), "-30.0 dBFS @ 0:00");
    EXPECT_TRUE(summary.maxItem()->isEnabled());
    EXPECT_EQ(summary.minItem()->valueText(), "\u2014");
    EXPECT_FALSE(summary.minItem()->isEnabled());
    EXPECT_EQ(summary.minItem()->toolTip(), "Show this moment");

    // Samples are 0.1 s apart, so a margin of 0.05 s picks a single sample for each extreme. 4000
    // s reads as 1:06:40 and 100 s as 1:40; the -12.34 is rounded to one decimal.
    record(UUID::main, 7200.0, [](double t) {
        if (std::abs(t - 4000.0) < 0.05)
            return -12.34;
        return std::abs(t - 100.0) < 0.05 ? -55.0 : -30.0;
    });
    EXPECT_EQ(summary.maxItem()->valueText(), "-12.3 dBFS @ 1:06:40");
    EXPECT_EQ(summary.minItem()->valueText(), "-55.0 dBFS @ 1:40");

    // The whole two hours shown: a minute centred on the maximum.
    summary.maxItem()->click();
    EXPECT_EQ(panel->viewport().custom(), (LevelHistoryCustomWindow{60, 4030.0}));
    // A 20 s window: 20 s centred on the minimum.
    panel->viewport().setCustom(LevelHistoryCustomWindow{20, 3000.0});
    summary.minItem()->click();
    // The minimum lies at 100 s, so a 20 s window around it runs from 90 to 110. A window already
    // shorter than a minute keeps its span, while the two hours before were cut to 60 s, from 3970
    // to 4030.
    EXPECT_EQ(panel->viewport().custom(), (LevelHistoryCustomWindow{20, 110.0}));
    EXPECT_EQ(summary.minItem()->title(), "MIN");

    // A narrow panel drops the summary, keeping reset and zoom.
    panel->resize(420, 300);
    QApplication::processEvents();
    EXPECT_NE(panel->extremesSlot().shownAlternative(), &summary);
    EXPECT_TRUE(panel->zoomPicker().isVisible());
    // The button is still there because the jump to the minimum left a custom window in place.
    EXPECT_TRUE(panel->resetButton().isVisible());
}

// From the main window's narrowest width, 900, up: the summary stays whole beside or below
// the other controls, none of them cut or covered, and still jumps to the extremes. The
// crowded toolbar has the channel and overlay menus, a long channel name, a loudness
// channel's caption and momentary switch, Reset and Export, with times past an hour.
TEST_F(LevelHistoryPanelTest, SummaryStaysAtTheNarrowestMainWindow)
{
    for (const bool crowded : {false, true}) {
        SCOPED_TRACE(crowded ? "crowded" : "one channel");
        // A new engine for each round, so that the settings of one layout don't carry over into
        // the other.
        makeEngine();
        QUuid shownID = UUID::main;
        if (crowded) {
            const ChannelConfig tower = extraChannel("Stage Left Delay Tower");
            engine->settings().extraChannels.set({tower, extraChannel("Mic 2")});
            // The update finds its channel by id, so it has to come after the channel list has
            // been set.
            engine->channels().updateExtraChannel(tower.id, [](ChannelConfig& c) { c.measuresLoudness = true; });
            engine->settings().levelHistoryChannelID.set(tower.id);
            engine->settings().levelHistoryShowsMomentary.set(true);
            // The recording has to go to the channel the panel shows. In any other channel's
            // history it would leave the summary without extremes to show.
            shownID = tower.id;
        }
        auto panel = makePanel();
        panel->setExportAction([] {});
        record(shownID, 7200.0, [](double t) {
            if (std::abs(t - 4000.0) < 0.05)
                return -12.34;
            return std::abs(t - 100.0) < 0.05 ? -55.0 : -30.0;
        });
        // Serves two checks: it makes the reset button visible, so that it takes its room in the
        // toolbar, and it sets the 20 s span that the click on the minimum has to keep.
        panel->viewport().setCustom(LevelHistoryCustomWindow{20, 3000.0});
        if (crowded) {
            // Makes sure that the long caption is really there before any width is measured; with
            // a shorter one the crowded case would prove less.
            ASSERT_EQ(panel->caption().text(), "Short-Term + Momentary");
        }

        for (int width = 900; width <= 1600; width += 50) {
            SCOPED_TRACE(width);
            panel->resize(width, 170);
            // Swapping one form of the summary for another can ask for a further layout, so a
            // single round may leave positions from the step before.
            for (int i = 0; i < 10; ++i)
                QApplication::processEvents();

            QWidget* shown = panel->extremesSlot().shownAlternative();
            // The slot may show the full or the short summary, but not something else or nothing.
            // The cast below relies on this check.
            ASSERT_TRUE(shown == &panel->extremes() || shown == &panel->shortExtremes());
            auto& summary = *static_cast<LevelHistoryExtremesSummary*>(shown);
            QList<QWidget*> controls{summary.maxItem(), summary.minItem(), &panel->caption(), &panel->resetButton(),
                &panel->zoomPicker(), &panel->exportButton()};
            if (crowded)
                controls << panel->channelMenu() << panel->overlayMenu() << &panel->momentaryToggle();
            // The strip above the graph, over the full width of the panel. A control that sticks
            // out at the side or reaches down into the graph is not contained in it.
            const QRect toolbar = QRect(QPoint(0, 0), QSize(panel->width(), panel->graph().y()));
            QList<QRect> rects;
            for (QWidget* control : controls) {
                ASSERT_TRUE(control->isVisible()) << control->metaObject()->className();
                // Narrower than its minimum size hint, a control would have its content cut even
                // though it counts as visible.
                EXPECT_GE(control->width(), control->minimumSizeHint().width()) << control->metaObject()->className();
                // The controls needn't share a parent, so their positions are converted to the
                // panel's coordinates before they are compared.
                rects << QRect(control->mapTo(panel.get(), QPoint(0, 0)), control->size());
                EXPECT_TRUE(toolbar.contains(rects.back())) << control->metaObject()->className();
            }
            // Compares each pair once: 15 pairs for the six controls of the plain toolbar, 36 for
            // the nine of the crowded one.
            for (qsizetype i = 0; i < rects.size(); ++i)
                for (qsizetype j = i + 1; j < rects.size(); ++j)
                    EXPECT_FALSE(rects[i].intersects(rects[j]))
                        << controls[i]->metaObject()->className() << " and " << controls[j]->metaObject()->className();
        }

        panel->resize(900, 170);
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
        // The shown summary is fetched again, since the slot may have changed its form on the way
        // back from 1600 to 900. The minimum at 100 s gives a window that ends at 110.
        static_cast<LevelHistoryExtremesSummary*>(panel->extremesSlot().shownAlternative())->minItem()->click();
        EXPECT_EQ(panel->viewport().custom(), (LevelHistoryCustomWindow{20, 110.0}));
    }

    // The short form: the level, its time in the tooltip.
    makeEngine();
    auto panel = makePanel();
    record(UUID::main, 7200.0, [](double t) { return std::abs(t - 4000.0) < 0.05 ? -12.34 : -30.0; });
    const LevelHistoryExtremeItem& shortMax = *panel->shortExtremes().maxItem();
    EXPECT_TRUE(shortMax.valueText().startsWith("-12.3 ")) << shortMax.valueText().toStdString();
    EXPECT_FALSE(shortMax.valueText().contains('@'));
    EXPECT_EQ(shortMax.toolTip(), "Show this moment (1:06:40)");
}

TEST_F(LevelHistoryPanelTest, LiveInputsCaptionAndOverlaysOfOneUnit)
{
    makeEngine();
    auto profile = engine->settings().calibration();
    // Replaces the reference alone and keeps the rest of the profile. With it the main channel
    // reads in dB SPL, which decides what overlays may be drawn over it.
    profile.reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {}, std::nullopt);
    engine->settings().calibration.set(profile);
    const ChannelConfig digital = extraChannel("Desk");
    const ChannelConfig measured = extraChannel("Mic 2", 95.0);
    engine->settings().extraChannels.set({digital, measured});
    // Both overlays are stored in the settings; which of them is drawn depends on the unit of the
    // shown channel, and the stored list isn't touched for that.
    engine->settings().levelHistoryOverlayChannelIDs.set({digital.id, measured.id});
    auto panel = makePanel();

    // The dBFS overlay is not drawn over the dB SPL graph; the dB SPL one is.
    LevelHistoryGraphInputs in = panel->graph().paintedInputs();
    EXPECT_EQ(in.unitLabel, "dB");
    ASSERT_EQ(in.overlays.size(), 1u);
    EXPECT_EQ(in.overlays[0].id, measured.id);
    EXPECT_EQ(panel->caption().text(), "SPL A Fast");
    EXPECT_FALSE(panel->momentaryToggle().isVisibleTo(panel.get()));

    // A loudness channel: always −60 … 0 LUFS, short-term, momentary on request.
    engine->settings().mainInputMeasuresLoudness.set(true);
    in = panel->graph().paintedInputs();
    EXPECT_EQ(in.unitLabel, "LUFS");
    EXPECT_EQ(in.fixedDBRange, (LevelRange{-60, 0}));
    EXPECT_TRUE(in.overlays.empty()) << "neither overlay reads LUFS";
    EXPECT_EQ(panel->caption().text(), "Short-Term");
    // No second curve until the switch is on: the index is empty rather than pointing at some
    // default metric.
    EXPECT_FALSE(in.secondaryMetricIndex);
    EXPECT_TRUE(panel->momentaryToggle().isVisibleTo(panel.get()));
    panel->momentaryToggle().click();
    EXPECT_TRUE(engine->settings().levelHistoryShowsMomentary());
    EXPECT_EQ(panel->caption().text(), "Short-Term + Momentary");
    in = panel->graph().paintedInputs();
    ASSERT_TRUE(in.secondaryMetricIndex);
    // The indices count into the metrics of the recorder that comes with the same inputs, so they
    // have to be looked up there and not in another channel's recorder.
    EXPECT_EQ(in.recorder->metrics()[static_cast<std::size_t>(*in.secondaryMetricIndex)],
        sonacore::SPLMetric::loudness(sonacore::LoudnessMetric::momentary));
    EXPECT_EQ(in.recorder->metrics()[static_cast<std::size_t>(in.metricIndex)],
        sonacore::SPLMetric::loudness(sonacore::LoudnessMetric::shortTerm));

    EXPECT_EQ(displayLabel(sonacore::SPLMetric::peak(sonacore::Weighting::c)), "Peak C");
    EXPECT_EQ(displayLabel(sonacore::SPLMetric::leq("user")), "Leq");
    EXPECT_EQ(
        displayLabel(sonacore::SPLMetric::spl(sonacore::Weighting::z, sonacore::TimeWeighting::slow)), "SPL Z Slow");
}

TEST_F(LevelHistoryPanelTest, TheGraphRepaintsOnEveryChangeOfTheLiveData)
{
    makeEngine();
    record(UUID::main, 20.0, [](double) { return -30.0; });
    auto panel = makePanel();
    QApplication::processEvents();
    // A live change without a new bucket (the revision stays) still reaches the graph.
    const SPLHistoryRecorder& recorder = mainRecorder();
    std::vector<double> values(recorder.metrics().size(), -10.0);
    // The recording ended at 20.0 s, so 20.05 s adds no bucket. The values go straight to the
    // recorder, without record(), because that would raise the revision and hide what is tested
    // here.
    mainRecorder().record(values, 20.05); // into the open bucket
    const long long revision = engine->holders().mainChannel()->live().levelHistoryRevision();
    // An unrelated live value is the one thing announced. The summary still has to pick up the new
    // maximum of -10 dB, recorded at 20.05 s and shown as 0:20.
    engine->holders().mainChannel()->live().update().setCurrentSPLValueDB(-10.0);
    EXPECT_EQ(engine->holders().mainChannel()->live().levelHistoryRevision(), revision);
    EXPECT_EQ(panel->extremes().maxItem()->valueText(), "-10.0 dBFS @ 0:20");
}

// ---- A history is shown in the calibration in effect

class LevelHistoryCalibrationTest : public LevelHistoryPanelTest {
protected:
    // A processor with SPL meters on the channel's calibration, as a start installs it.
    std::shared_ptr<ChannelProcessor> attach(const QUuid& id)
    {
        const auto info = engine->channels().channelInfo(id);
        auto p = std::make_shared<ChannelProcessor>(id, false);
        // The meter gets the calibration in effect at this moment, so a test has to call
        // calibrate() before attach().
        auto meter = std::make_shared<sonacore::SPLMetricEngine>(pipeline_test::sampleRate, info->calibration);
        meter->configureLeq("user", engine->settings().leqWeighting(), engine->settings().leqIntegrationSeconds());
        p->installMetricEngines({meter});
        ChannelHoldersProbe::meterChannel(engine->holders(), id)->setProcessor(p);
        return p;
    }

    // The offset is the level that 0 dBFS stands for: with 110, a reading of 90 dB SPL is -20
    // dBFS. The rest of the profile stays as it is.
    void calibrate(double offsetDB)
    {
        auto profile = engine->settings().calibration();
        profile.reference = sonacore::ReferenceCalibration(offsetDB, std::nullopt, std::nullopt, {}, std::nullopt);
        engine->settings().calibration.set(profile);
    }
};

TEST_F(LevelHistoryCalibrationTest, AHistoryIsReadInTheCalibrationInEffectAfterTheSession)
{
    makeEngine();
    calibrate(110.0);
    attach(UUID::main);
    TickDriver::beginRun(*engine, Measurement::Clock::now());
    // 90 dB SPL with one 101.3 dB peak: 90 is yellow on the SPL lights (and would be red
    // on the dBFS lights, read as "90 dBFS").
    record(UUID::main, 10.0, [](double t) { return std::abs(t - 5.0) < 0.05 ? 101.3 : 90.0; });
    // The run ends before the calibration is cleared. A change made during a run would leave a
    // mark in the history, and this test expects none.
    TickDriver::endRun(*engine);
    auto panel = makePanel();
    engine->clearReferenceCalibration(UUID::main);

    // Uncalibrated now: the session reads in dBFS, as the readout does, graded on the dBFS
    // lights (90 dB SPL was -20 dBFS).
    EXPECT_EQ(engine->channelView(UUID::main).levelUnitLabel(), "dBFS") << "the readout now reads dBFS";
    const LevelHistoryGraphInputs in = panel->graph().paintedInputs();
    EXPECT_EQ(in.unitLabel, "dBFS");
    EXPECT_FALSE(in.readsSPL);
    // What is subtracted from the recorded values for display. They stay in dB SPL as recorded, so
    // the peak reads 101.3 - 110 = -8.7 dBFS.
    EXPECT_EQ(in.displayOffsetDB, 110.0);
    EXPECT_EQ(in.trafficLight, engine->settings().trafficLightConfigDBFS());
    EXPECT_EQ(in.trafficLight.color(90.0 - in.trafficLightOffsetDB),
        engine->settings().trafficLightConfigDBFS().color(-20.0));
    EXPECT_EQ(panel->extremes().maxItem()->valueText(), "-8.7 dBFS @ 0:05");
    EXPECT_TRUE(in.marks.empty()) << "no change while measuring";

    // Calibrated again, 30 dB lower: the same session reads 30 dB lower in dB SPL, and the
    // same in dBFS.
    calibrate(80.0);
    // First back to dBFS with the offset of the recording, then up with the new one: 101.3 - 110 +
    // 80 = 71.3.
    EXPECT_EQ(panel->extremes().maxItem()->valueText(), "71.3 dB @ 0:05");
    EXPECT_EQ(panel->graph().paintedInputs().unitLabel, "dB");
    engine->displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.showsDBFS = true; });
    EXPECT_EQ(panel->extremes().maxItem()->valueText(), "-8.7 dBFS @ 0:05");
    // In dBFS the new reference of 80 plays no part. The recorded values lose the 110 they were
    // recorded with, as they did without a calibration.
    EXPECT_EQ(panel->graph().paintedInputs().displayOffsetDB, 110.0);
}

TEST_F(LevelHistoryCalibrationTest, ACalibrationEditWhileCapturingKeepsTheHistoryAndMarksTheChange)
{
    makeEngine();
    calibrate(100.0);
    Measurement::Clock::time_point now = Measurement::Clock::now();
    // The engine and the processor below both read the same local variable by reference, so
    // assigning to it moves their clocks together and the test decides each elapsed time.
    engine->measurement().setClock([&now] { return now; });
    // The history records the readings at the audio times the capture path gives them.
    const auto processor = pipeline_test::makeProcessor(
        false, engine->channels().channelInfo(UUID::main)->calibration, [&now] { return now; });
    ChannelHoldersProbe::meterChannel(engine->holders(), UUID::main)->setProcessor(processor);
    const auto start = now;
    TickDriver::beginRun(*engine, start);
    MeterChannel& channel = *engine->holders().mainChannel();
    for (int k = 1; k <= 40; ++k) { // 4 s of audio arriving in real time, published as it comes
        // The clock moves to the end of the block before the block is fed. The count starts at 1
        // for that reason, while the sample offset below uses k - 1 to begin at 0.
        now = start + std::chrono::milliseconds(100 * k);
        // 4800 samples are 100 ms at 48 kHz, and the offset lets the tone run on from block to
        // block without a jump. An amplitude of 0.1 is a peak of -20 dBFS; the RMS of a sine lies
        // 3 dB lower, at -23.0.
        pipeline_test::feed(
            *processor, pipeline_test::sine(1000.0, 0.1, 4800, 4800 * static_cast<std::size_t>(k - 1)), nullptr, 4800);
        TickDriver::publish(*engine, ChannelFrame{}, channel, now);
    }
    EXPECT_NEAR(channel.levelHistory().duration(), 4.0, 1e-6);
    const auto firstStart = channel.levelHistory().sessionStartDate();
    // The start date and revision are kept to show later that the change stays in the same session
    // but still announces itself to the views.
    const long long revision = channel.live().levelHistoryRevision();
    auto panel = makePanel();
    EXPECT_EQ(panel->graph().paintedInputs().unitLabel, "dB");

    // A tone of -23.0 dBFS RMS, read 100 dB higher.
    EXPECT_TRUE(panel->extremes().maxItem()->valueText().startsWith("77.0 dB @"))
        << panel->extremes().maxItem()->valueText().toStdString();
    // The clock is moved before the calibration is cleared, because the mark takes its time from
    // it: 5 s, though the last audio came at 4 s.
    now = start + std::chrono::seconds(5);
    engine->clearReferenceCalibration(UUID::main); // uncalibrated from here on
    EXPECT_FALSE(channel.levelHistory().isEmpty());
    EXPECT_GT(channel.live().levelHistoryRevision(), revision);
    EXPECT_EQ(channel.levelHistory().sessionStartDate(), firstStart);
    const LevelHistoryGraphInputs in = panel->graph().paintedInputs();
    EXPECT_EQ(in.unitLabel, "dBFS");
    ASSERT_EQ(in.marks.size(), 1u);
    EXPECT_NEAR(in.marks[0].elapsed, 5.0, 1e-6);
    EXPECT_EQ(in.marks[0].label, "CAL none");
    // The whole session in dBFS now, the part before the change with it.
    EXPECT_TRUE(panel->extremes().maxItem()->valueText().startsWith("-23.0 dBFS @"))
        << panel->extremes().maxItem()->valueText().toStdString();

    now = start + std::chrono::milliseconds(6000);
    pipeline_test::feed(*processor, pipeline_test::sine(1000.0, 0.1, 4800), nullptr, 4800);
    TickDriver::publish(*engine, ChannelFrame{}, channel, now);
    // Only 4.1 s of audio have been fed by now. The duration comes to 6 s because the times are
    // taken from the clock and not from the number of samples.
    EXPECT_NEAR(channel.levelHistory().duration(), 6.0, 1e-6) << "the session goes on";
    TickDriver::endRun(*engine);
}
