// The module layout: where the SPL meter, the level-history strip and the graph area go,
// how the graph area is split, what a drag of the split handle writes, and the view that
// keeps its panels across input changes.

#include "ViewEngineFixture.h"

#include "kit/PanelMaximizeToggleButton.h"
#include "kit/Theme.h"
#include "modules/ModulePanel.h"
#include "windows/ModuleLayoutGeometry.h"
#include "windows/ModuleLayoutView.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

using testing::application;

struct SplitCase {
    const char* name;
    QSize area;
    GraphOrientation orientation;
    GraphOrder order;
    double splitFraction;
    QRect rta;
    QRect handle;
    QRect spectrogram;
};

TEST(ModuleLayoutGeometry, GraphSplitTable)
{
    const auto stacked = GraphOrientation::stacked;
    const auto side = GraphOrientation::sideBySide;
    const auto rtaFirst = GraphOrder::rtaFirst;
    const auto spgFirst = GraphOrder::spectrogramFirst;
    const SplitCase cases[] = {
        // Half of 500: the first panel 250 high, the handle, the divider, then the rest.
        {"half stacked", {600, 500}, stacked, rtaFirst, 0.5, {0, 0, 600, 250}, {0, 250, 600, 9}, {0, 260, 600, 240}},
        // "Spectrogram First": the spectrogram takes 1 - 0.5 of the area, on top.
        {"half spectrogram first", {600, 500}, stacked, spgFirst, 0.5, {0, 260, 600, 240}, {0, 250, 600, 9},
            {0, 0, 600, 250}},
        // 0.3 with the spectrogram first: it takes 0.7.
        {"0.3 spectrogram first", {600, 400}, stacked, spgFirst, 0.3, {0, 290, 600, 110}, {0, 280, 600, 9},
            {0, 0, 600, 280}},
        // 0.15 of 300 would be 45: the first panel keeps its 60-point minimum.
        {"stacked minimum", {600, 300}, stacked, rtaFirst, 0.15, {0, 0, 600, 60}, {0, 60, 600, 9}, {0, 70, 600, 230}},
        // 0.15 of 400 wide would be 60: side by side the minimum is 80.
        {"side by side minimum", {400, 300}, side, rtaFirst, 0.15, {0, 0, 80, 300}, {80, 0, 9, 300}, {90, 0, 310, 300}},
        {"side by side half", {1000, 300}, side, rtaFirst, 0.5, {0, 0, 500, 300}, {500, 0, 9, 300}, {510, 0, 490, 300}},
        // The second panel has no minimum.
        {"0.95 (channel layout)", {600, 400}, stacked, rtaFirst, 0.95, {0, 0, 600, 380}, {0, 380, 600, 9},
            {0, 390, 600, 10}},
        // A stored fraction above 1: the handle stays inside the area, the second panel is empty.
        {"above 1", {600, 400}, stacked, rtaFirst, 1.4, {0, 0, 600, 390}, {0, 390, 600, 9}, {0, 400, 600, 0}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const GraphSplitGeometry g
            = graphSplitGeometry(c.area, c.orientation, firstPanelFraction(c.splitFraction, c.order));
        const bool rtaFirstCase = c.order == rtaFirst;
        EXPECT_EQ(rtaFirstCase ? g.first : g.second, c.rta);
        EXPECT_EQ(rtaFirstCase ? g.second : g.first, c.spectrogram);
        EXPECT_EQ(g.handle, c.handle);
        EXPECT_EQ(g.divider.height() * g.divider.width(),
            (c.orientation == stacked ? c.area.width() : c.area.height()) * dividerThickness);
    }
}

TEST(ModuleLayoutGeometry, SplitKeepsEachPanelsOwnMinimum)
{
    struct Case {
        const char* name;
        QSize area;
        GraphOrientation orientation;
        double firstFraction;
        int firstMinimum;
        int secondMinimum;
        int first; // length of the first panel
        int second;
    };
    const auto stacked = GraphOrientation::stacked;
    const auto side = GraphOrientation::sideBySide;
    const Case cases[] = {
        // Half of 400 is less than the first panel's own 230: it grows to it.
        {"first grows", {600, 400}, stacked, 0.5, 230, 100, 230, 160},
        // Half of 400 would leave the second 190 of its 220: the first stops where it fits.
        {"second keeps its own", {600, 400}, stacked, 0.5, 100, 220, 170, 220},
        // Room for both: the fraction alone decides.
        {"room for both", {600, 600}, stacked, 0.5, 200, 150, 300, 290},
        // Too short for 300 + 200: shared in proportion to the two minimums.
        {"too short", {600, 260}, stacked, 0.5, 300, 200, 150, 100},
        {"side by side", {700, 300}, side, 0.5, 400, 100, 400, 290},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GraphSplitGeometry g
            = graphSplitGeometry(c.area, c.orientation, c.firstFraction, c.firstMinimum, c.secondMinimum);
        const bool isStacked = c.orientation == stacked;
        EXPECT_EQ(isStacked ? g.first.height() : g.first.width(), c.first);
        EXPECT_EQ(isStacked ? g.second.height() : g.second.width(), c.second);
        const QRect area(QPoint(0, 0), c.area);
        EXPECT_TRUE(area.contains(g.second) || g.second.isEmpty());
    }
}

// A window too short for its modules: the graph area goes down to its minimum first, then
// the strip from 170 down to its own, then the meter drops its labels; a tall window gives
// way nowhere.
TEST(ModuleLayoutGeometry, RowsGiveWayInOrder)
{
    GiveWayInputs in;
    in.showsSPLMeter = in.showsLevelHistory = in.showsGraphArea = true;
    in.splMeterHeight = 240;
    in.droppableLabels = 24;
    in.graphAreaMinimum = 241;
    in.levelHistoryMinimum = 118;
    struct Case {
        const char* name;
        int height;
        RowsGivingWay rows;
    } const cases[] = {
        {"tall", 900, {240, 170, false}},
        {"graphs at their minimum", 240 + 1 + 241 + 1 + 170, {240, 170, false}},
        {"strip gives way", 240 + 1 + 241 + 1 + 140, {240, 140, false}},
        {"strip at its minimum", 240 + 1 + 241 + 1 + 118, {240, 118, false}},
        // Below that the meter's labels go, and the strip takes back what they leave.
        {"labels dropped", 240 + 1 + 241 + 1 + 117, {216, 141, true}},
        {"everything given", 216 + 1 + 241 + 1 + 100, {216, 118, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rowsGivingWay(c.height, in), c.rows) << c.name;

    // Without a strip the meter drops its labels once the graphs are at their minimum; with
    // nothing to drop it keeps its height; without graphs nothing gives way.
    in.showsLevelHistory = false;
    EXPECT_EQ(rowsGivingWay(240 + 1 + 241, in), (RowsGivingWay{240, 170, false}));
    EXPECT_EQ(rowsGivingWay(240 + 1 + 240, in), (RowsGivingWay{216, 170, true}));
    in.droppableLabels = 0;
    EXPECT_EQ(rowsGivingWay(300, in), (RowsGivingWay{240, 170, false}));
    in.showsGraphArea = false;
    in.showsLevelHistory = true;
    in.droppableLabels = 24;
    EXPECT_EQ(rowsGivingWay(300, in), (RowsGivingWay{240, 170, false}));
}

TEST(ModuleLayoutGeometry, MinimumSizeOfTheModules)
{
    ModuleMinimums in;
    in.showsSPLMeter = true;
    in.showsLevelHistory = true;
    in.graphArea = GraphAreaContent::both;
    in.splMeter = {420, 200};
    in.levelHistory = {500, 90};
    in.rta = {300, 190};
    in.spectrogram = {250, 120};
    // Stacked: meter + divider, strip at its own minimum + divider, the two panels with the
    // handle between.
    EXPECT_EQ(moduleLayoutMinimumSize(in), QSize(500, 201 + 91 + 190 + 10 + 120));
    in.orientation = GraphOrientation::sideBySide;
    EXPECT_EQ(moduleLayoutMinimumSize(in), QSize(300 + 10 + 250, 201 + 91 + 190));
    // Without graphs the strip is only as tall as it must be; a maximised panel alone counts.
    in.graphArea = GraphAreaContent::none;
    EXPECT_EQ(moduleLayoutMinimumSize(in), QSize(500, 201 + 91));
    in.graphArea = GraphAreaContent::spectrogramMaximized;
    EXPECT_EQ(moduleLayoutMinimumSize(in), QSize(500, 201 + 91 + 120));
    // A strip whose own minimum is above 170 counts at 170 beside the graphs.
    in.levelHistory = {500, 240};
    EXPECT_EQ(moduleLayoutMinimumSize(in), QSize(500, 201 + 171 + 120));
    in.levelHistory = {500, 90};
    // The meter alone, with no divider under it.
    in.showsLevelHistory = false;
    in.graphArea = GraphAreaContent::none;
    EXPECT_EQ(moduleLayoutMinimumSize(in), QSize(420, 200));
    // A stacked first panel is never below 60, whichever of the two comes first.
    ModuleMinimums small;
    small.graphArea = GraphAreaContent::both;
    small.rta = {100, 20};
    small.spectrogram = {100, 30};
    EXPECT_EQ(moduleLayoutMinimumSize(small), QSize(100, 60 + 20 + 10));
}

TEST(ModuleLayoutGeometry, GraphAreaContentTable)
{
    using C = GraphAreaContent;
    struct Case {
        bool rta;
        bool spectrogram;
        PanelLayout layout;
        C content;
    } const cases[] = {
        {false, false, PanelLayout::both, C::none},
        {false, false, PanelLayout::rtaOnly, C::none},
        {true, false, PanelLayout::spectrogramOnly, C::rtaAlone},
        {false, true, PanelLayout::rtaOnly, C::spectrogramAlone},
        {true, true, PanelLayout::rtaOnly, C::rtaMaximized},
        {true, true, PanelLayout::spectrogramOnly, C::spectrogramMaximized},
        {true, true, PanelLayout::both, C::both},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(graphAreaContent(c.rta, c.spectrogram, c.layout), c.content)
            << c.rta << c.spectrogram << static_cast<int>(c.layout);
    }
}

TEST(ModuleLayoutGeometry, RowsTable)
{
    const QSize size(900, 800);
    struct Case {
        const char* name;
        ModuleRowsInputs in;
        QRect spl, history, graph;
    } const cases[] = {
        {"everything, history above", {true, true, true, LevelHistoryPosition::aboveGraphs, 200}, {0, 0, 900, 200},
            {0, 201, 900, 170}, {0, 372, 900, 428}},
        {"everything, history below", {true, true, true, LevelHistoryPosition::belowGraphs, 200}, {0, 0, 900, 200},
            {0, 630, 900, 170}, {0, 201, 900, 428}},
        // Without graphs the strip takes all the height the meter leaves.
        {"meter and history", {true, true, false, LevelHistoryPosition::belowGraphs, 200}, {0, 0, 900, 200},
            {0, 202, 900, 598}, {}},
        {"history alone (above)", {false, true, false, LevelHistoryPosition::aboveGraphs, 200}, {}, {0, 0, 900, 799},
            {}},
        {"history alone (below)", {false, true, false, LevelHistoryPosition::belowGraphs, 200}, {}, {0, 1, 900, 799},
            {}},
        // Alone, the meter stands at the top, with no divider under it.
        {"meter alone", {true, false, false, LevelHistoryPosition::belowGraphs, 200}, {0, 0, 900, 200}, {}, {}},
        {"meter alone, taller than the room", {true, false, false, LevelHistoryPosition::belowGraphs, 900},
            {0, 0, 900, 800}, {}, {}},
        {"graphs alone", {false, false, true, LevelHistoryPosition::belowGraphs, 200}, {}, {}, {0, 0, 900, 800}},
        {"nothing", {false, false, false, LevelHistoryPosition::belowGraphs, 200}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModuleRows rows = moduleRows(size, c.in);
        EXPECT_EQ(rows.splMeter, c.spl);
        EXPECT_EQ(rows.levelHistory, c.history);
        EXPECT_EQ(rows.graphArea, c.graph);
        // The meter's divider parts it from a module below it, and only then.
        EXPECT_EQ(rows.splDivider.isEmpty(), !(c.in.showsSPLMeter && (c.in.showsLevelHistory || c.in.showsGraphArea)));
    }
}

TEST(ModuleLayoutGeometry, DragTable)
{
    struct Case {
        const char* name;
        double start; // the first panel's fraction at the press
        double delta;
        double extent;
        GraphOrder order;
        std::optional<double> written;
    } const cases[] = {
        // "Spectrogram First", 400 high, 100 down: p = 0.75, the RTA gets 0.25 (the first grows).
        {"spectrogram first grows", 0.5, 100, 400, GraphOrder::spectrogramFirst, 0.25},
        {"rta first grows", 0.5, 100, 400, GraphOrder::rtaFirst, 0.75},
        {"up shrinks the first", 0.5, -100, 400, GraphOrder::rtaFirst, 0.25},
        {"past the bottom", 0.5, 1000, 400, GraphOrder::rtaFirst, 0.85},
        {"past the top", 0.5, -1000, 400, GraphOrder::rtaFirst, 0.15},
        {"past the bottom, spectrogram first", 0.5, 1000, 400, GraphOrder::spectrogramFirst, 0.15},
        {"exactly 0.15", 0.15, 0, 400, GraphOrder::rtaFirst, 0.15},
        // A stored split outside the range is brought in at the press itself.
        {"press on a stored 0.95", 0.95, 0, 400, GraphOrder::rtaFirst, 0.85},
        {"empty area", 0.5, 50, 0, GraphOrder::rtaFirst, std::nullopt},
        {"negative area", 0.5, 50, -3, GraphOrder::rtaFirst, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto written = draggedSplitFraction(c.start, c.delta, c.extent, c.order);
        ASSERT_EQ(written.has_value(), c.written.has_value());
        if (written) {
            EXPECT_DOUBLE_EQ(*written, *c.written);
        }
    }
}

TEST(ModuleLayoutRendering, HandleDrawsLineAndGripAcrossItsAxis)
{
    application();
    QImage image = testing::blankImage(200, 9);
    {
        QPainter p(&image);
        p.fillRect(image.rect(), Theme::background());
        paintSplitHandle(p, image.rect(), Qt::Vertical);
    }
    // Grip in the middle (36 x 4), the 1-point line across the rest, backdrop above and below.
    EXPECT_TRUE(testing::near(image.pixelColor(100, 4), Theme::gridLineStrong()));
    EXPECT_TRUE(testing::near(image.pixelColor(100 - 16, 3), Theme::gridLineStrong()));
    EXPECT_TRUE(testing::near(image.pixelColor(20, 4), Theme::gridLine()));
    EXPECT_TRUE(testing::near(image.pixelColor(20, 1), Theme::background()));
    EXPECT_TRUE(testing::near(image.pixelColor(100, 0), Theme::background()));

    QImage side = testing::blankImage(9, 200);
    {
        QPainter p(&side);
        p.fillRect(side.rect(), Theme::background());
        paintSplitHandle(p, side.rect(), Qt::Horizontal);
    }
    EXPECT_TRUE(testing::near(side.pixelColor(4, 100), Theme::gridLineStrong()));
    EXPECT_TRUE(testing::near(side.pixelColor(4, 20), Theme::gridLine()));
    EXPECT_TRUE(testing::near(side.pixelColor(1, 20), Theme::background()));
}

// A layout over plain bindings, as a channel window holds its own layout.
class ModuleLayoutViewTest : public testing::ViewEngineFixture {
protected:
    void SetUp() override
    {
        testing::ViewEngineFixture::SetUp();
        makeEngine();
        view = std::make_unique<ModuleLayoutView>(*engine, std::nullopt,
            ValueBinding<PanelLayout>{[this] { return layout; },
                [this](const PanelLayout& v) {
                    layout = v;
                    view->bindingsChanged();
                }},
            ValueBinding<double>{[this] { return split; },
                [this](const double& v) {
                    split = v;
                    ++splitWrites;
                }});
        view->resize(800, 700);
    }

    PanelLayout layout = PanelLayout::both;
    double split = 0.5;
    int splitWrites = 0;
    std::unique_ptr<ModuleLayoutView> view;
};

TEST_F(ModuleLayoutViewTest, PanelsStayAliveAcrossInputChanges)
{
    view->setInputs({});
    QWidget* spl = view->splMeterPanel();
    QWidget* rta = view->rtaPanel();
    QWidget* spectrogram = view->spectrogramPanel();
    QWidget* history = view->levelHistoryPanel();
    ASSERT_TRUE(spl && rta && spectrogram && history);

    ModuleLayoutInputs in;
    in.showsRTA = false;
    in.graphOrientation = GraphOrientation::sideBySide;
    in.graphOrder = GraphOrder::spectrogramFirst;
    view->setInputs(in);
    EXPECT_TRUE(rta->isHidden());
    in.showsRTA = true;
    in.showsSPLMeter = false;
    view->setInputs(in);
    EXPECT_EQ(view->rtaPanel(), rta);
    EXPECT_EQ(view->splMeterPanel(), spl);
    EXPECT_EQ(view->spectrogramPanel(), spectrogram);
    EXPECT_EQ(view->levelHistoryPanel(), history);
    EXPECT_FALSE(rta->isHidden());
    EXPECT_TRUE(spl->isHidden());
}

TEST_F(ModuleLayoutViewTest, ArrangesStackedSpectrogramFirstFromTheWholeArea)
{
    ModuleLayoutInputs in;
    in.showsSPLMeter = false;
    in.showsLevelHistory = false;
    in.graphOrder = GraphOrder::spectrogramFirst;
    view->resize(800, 500);
    view->setInputs(in);
    EXPECT_EQ(view->spectrogramPanel()->geometry(), QRect(0, 0, 800, 250));
    EXPECT_EQ(view->splitHandle()->geometry(), QRect(0, 250, 800, 9));
    EXPECT_EQ(view->rtaPanel()->geometry(), QRect(0, 260, 800, 240));
    EXPECT_EQ(view->splitHandle()->cursor().shape(), Qt::SizeVerCursor);

    in.graphOrientation = GraphOrientation::sideBySide;
    view->setInputs(in);
    EXPECT_EQ(view->splitHandle()->cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(view->splitHandle()->geometry(), QRect(400, 0, 9, 500));
}

TEST_F(ModuleLayoutViewTest, MaximizedAndLonePanelsFillTheAreaAndOnlyAPairHasToggles)
{
    ModuleLayoutInputs in;
    in.showsSPLMeter = false;
    in.showsLevelHistory = false;
    view->setInputs(in);
    ModulePanel* rta = view->rtaPanel();
    ModulePanel* spectrogram = view->spectrogramPanel();
    ASSERT_TRUE(rta && spectrogram && rta->maximizeButton() && spectrogram->maximizeButton());
    EXPECT_FALSE(rta->maximizeButton()->isHidden());

    // The spectrogram's toggle writes "Spectrogram Only": it fills the area with its toggle.
    QTest::mouseClick(spectrogram->maximizeButton(), Qt::LeftButton);
    EXPECT_EQ(layout, PanelLayout::spectrogramOnly);
    EXPECT_TRUE(view->rtaPanel()->isHidden());
    EXPECT_TRUE(view->splitHandle()->isHidden());
    EXPECT_EQ(spectrogram->geometry(), QRect(QPoint(0, 0), view->size()));
    EXPECT_FALSE(spectrogram->maximizeButton()->isHidden());

    // The RTA leaves the window: the spectrogram alone, no toggle, whatever the layout says.
    in.showsRTA = false;
    layout = PanelLayout::rtaOnly;
    view->setInputs(in);
    EXPECT_FALSE(spectrogram->isHidden());
    EXPECT_EQ(spectrogram->geometry(), QRect(QPoint(0, 0), view->size()));
    EXPECT_TRUE(spectrogram->maximizeButton()->isHidden());

    // Nothing shown at all: the view is empty.
    view->setInputs({false, false, false, false});
    for (QWidget* panel :
        {view->splMeterPanel(), view->rtaPanel(), view->spectrogramPanel(), view->levelHistoryPanel()}) {
        EXPECT_TRUE(!panel || panel->isHidden());
    }
}

TEST_F(ModuleLayoutViewTest, DragWritesOnEveryMoveAndRestartsFromTheFractionAtEachPress)
{
    ModuleLayoutInputs in;
    in.showsSPLMeter = false;
    in.showsLevelHistory = false;
    in.graphOrder = GraphOrder::spectrogramFirst;
    view->resize(600, 800);
    view->setInputs(in);
    view->show();
    SplitHandle* handle = view->splitHandle();
    const QPoint grip(300, 4);

    const QPoint pressedAt = handle->mapToGlobal(grip);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    EXPECT_EQ(view->dragState().startFraction, 0.5);
    // 100 down of 800: p = 0.625; the spectrogram is first, so the RTA's share is 0.375.
    QTest::mouseMove(handle, handle->mapFromGlobal(pressedAt + QPoint(0, 100)));
    EXPECT_DOUBLE_EQ(split, 0.375);
    EXPECT_EQ(view->spectrogramPanel()->height(), 500);
    // The handle has moved with the split; the drag still counts from the press.
    QTest::mouseMove(handle, handle->mapFromGlobal(pressedAt + QPoint(0, 200)));
    EXPECT_DOUBLE_EQ(split, 0.25);
    QTest::mouseMove(handle, handle->mapFromGlobal(pressedAt + QPoint(0, 1000)));
    EXPECT_DOUBLE_EQ(split, 0.15);
    // 85 % would leave the RTA less than its own minimum: it keeps that.
    EXPECT_EQ(view->rtaPanel()->height(), view->rtaPanel()->minimumSizeHint().height());
    EXPECT_EQ(splitWrites, 4); // the press itself, then every move
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(pressedAt + QPoint(0, 1000)));
    EXPECT_FALSE(view->dragState().startFraction);

    // The next press starts from the fraction now in force.
    split = 0.6;
    view->bindingsChanged();
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(300, 4));
    EXPECT_DOUBLE_EQ(*view->dragState().startFraction, 0.4);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(300, 4));
}

} // namespace
} // namespace tonvista
