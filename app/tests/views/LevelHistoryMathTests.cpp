// The level history's maths: level range, grid and time steps, time labels, the visible
// range and the viewport's windows, and what zoom, pinch, scroll and drag do to them.

#include "ViewTestSupport.h"
#include "engine/live/MeterChannel.h"
#include "engine/settings/EngineEnums.h"
#include "modules/levelhistory/LevelHistoryGraph.h"
#include "modules/levelhistory/LevelHistoryViewport.h"

#include "sonacore/Calibration/CalibrationProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace tonvista;

namespace {

LevelColumns columns(std::initializer_list<std::pair<double, double>> values)
{
    LevelColumns out;
    for (auto [lo, hi] : values)
        out.push_back(LevelColumn{lo, hi});
    return out;
}

} // namespace

TEST(LevelHistoryMath, LevelRangeFromTheColumns)
{
    const struct {
        const char* name;
        LevelColumns values;
        LevelRange expected;
    } cases[] = {
        {"62.4 to 64.0", columns({{62.4, 63.0}, {63.5, 64.0}}), {50, 70}},
        {"70.1 to 70.5: a span of 20 stays", columns({{70.1, 70.5}}), {60, 80}},
        {"64 to 66: 60..70 rebuilt around 65", columns({{64, 66}}), {50, 70}},
        {"-45 to -44: floor goes towards -inf", columns({{-45, -44}}), {-60, -40}},
        {"wide", columns({{20, 30}, {95, 101}}), {10, 110}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(levelHistoryYRange({&c.values}, std::nullopt, true), c.expected);
    }
}

TEST(LevelHistoryMath, LevelRangeWithoutValuesOrWithAFixedRange)
{
    LevelColumns absent{std::nullopt, std::nullopt};
    EXPECT_EQ(levelHistoryYRange({&absent}, std::nullopt, true), (LevelRange{30, 110}));
    EXPECT_EQ(levelHistoryYRange({&absent}, std::nullopt, false), (LevelRange{-80, 0}));
    EXPECT_EQ(levelHistoryYRange({&absent}, std::nullopt, false), (LevelRange{-80, 0}));
    // The fixed range holds even when every value lies outside it.
    const LevelColumns outside = columns({{-90, -85}, {5, 10}});
    EXPECT_EQ(levelHistoryYRange({&outside}, LevelRange{-60, 0}, false), (LevelRange{-60, 0}));
    // Secondary and overlay lists widen the range too.
    const LevelColumns primary = columns({{64, 66}});
    const LevelColumns overlay = columns({{90, 92}});
    EXPECT_EQ(levelHistoryYRange({&primary, &overlay}, std::nullopt, true), (LevelRange{60, 100}));
}

TEST(LevelHistoryMath, LevelRangeStopsAtTheFloorAndLeavesOutAFallToIt)
{
    // Columns as (min, max); `under` marks time under range (its min below the plot).
    const double below = -std::numeric_limits<double>::infinity();
    const auto under = [&](double max) { return std::optional<LevelColumn>(LevelColumn{below, max, true}); };
    const auto level = [](double min, double max) { return std::optional<LevelColumn>(LevelColumn{min, max}); };
    const struct {
        const char* name;
        LevelColumns values;
        double floor;
        LevelRange expected;
    } cases[] = {
        {"a programme, its fall, then under range",
            {level(-30, -25), level(-29, -26), level(-60, -26), level(-100, -60), level(-139, -100), under(below)},
            -140, {-40, -20}},
        {"the fall crossing the floor in a column", {level(-30, -25), level(-90, -27), under(-91)}, -140, {-40, -20}},
        {"the fall and the programme back", {level(-30, -25), level(-120, -25), under(-121), level(-31, -24)}, -140,
            {-40, -20}},
        {"a fall alone: its top", {level(-80, -40), under(-81)}, -140, {-50, -30}},
        {"a fall to a quiet level, not under range", {level(-30, -25), level(-90, -26), level(-92, -90)}, -140,
            {-100, -20}},
        {"a fall the signal interrupts, rising above it",
            {level(-30, -25), level(-90, -26), level(-91, -20), under(-91)}, -140, {-100, -10}},
        {"levels just above the floor: the range stops at it", {level(-139, -138), level(-30, -25)}, -140, {-140, -20}},
        {"near the floor alone: 20 dB from it", {level(-139.5, -139)}, -140, {-140, -120}},
        {"a floor between tens: its ten above", {level(25, 60)}, 23.4, {30, 70}},
        {"no floor", {level(-139, -138), level(-30, -25)}, -std::numeric_limits<double>::infinity(), {-150, -20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(levelHistoryYRange({&c.values}, std::nullopt, false, c.floor), c.expected);
    }
}

TEST(LevelHistoryMath, LevelGridStep)
{
    EXPECT_EQ(levelHistoryLevelStep({30, 110}), 10.0); // exactly 80 dB
    EXPECT_EQ(levelHistoryLevelStep({20, 110}), 20.0); // wider than 80 dB
    EXPECT_EQ(levelHistoryLevelStep({50, 70}), 10.0);
}

TEST(LevelHistoryMath, TimeStep)
{
    const struct {
        double span, width, expected;
    } cases[] = {
        {600, 400, 120},         // maxLabels 5: 600/60 = 10 > 5, 600/120 = 5
        {10, 800, 1},            // maxLabels 10
        {60, 400, 15},           // 60/10 = 6 > 5, 60/15 = 4
        {10, 40, 10},            // narrower than one label: maxLabels 1
        {43200 * 6, 400, 86400}, // beyond 43200 × maxLabels
        {3600, 1200, 300},       // maxLabels 15: 3600/300 = 12
    };
    for (const auto& c : cases)
        EXPECT_EQ(levelHistoryTimeStep(c.span, c.width), c.expected) << c.span << " s on " << c.width << " px";
}

TEST(LevelHistoryMath, TimeLabel)
{
    const struct {
        double seconds;
        const char* expected;
    } cases[] = {
        {59.9, "0:59"},
        {3599, "59:59"},
        {3600, "1:00:00"},
        {-2, "0:00"},
        {245, "4:05"},
        {3725, "1:02:05"},
        {0, "0:00"},
        {36000 + 61, "10:01:01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(levelHistoryTimeLabel(c.seconds).toStdString(), c.expected) << c.seconds;
}

TEST(LevelHistoryMath, WallTimeIsTheSessionStartPlusTheElapsedTime)
{
    sonacore::SPLHistoryRecorder recorder(sonacore::SPLHistoryRecorder::standardMetrics("user"), 0.1, 1000, 3.0);
    EXPECT_FALSE(levelHistoryWallTime(recorder, 5.0));
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    recorder.reset(start);
    const auto wall = levelHistoryWallTime(recorder, 3725.25);
    ASSERT_TRUE(wall);
    EXPECT_EQ(wall->toMSecsSinceEpoch(), 1'700'000'000'000LL + 3'725'250LL);
}

TEST(LevelHistoryMath, HoverText)
{
    const QRectF plot(40, 14, 100, 100);
    const LevelHistoryTimeRange range{0, 100};
    LevelColumns primary(100);
    primary[50] = LevelColumn{70.0, 72.46};
    primary[60] = LevelColumn{70.0, 70.06};
    LevelColumns secondary(100);
    secondary[50] = LevelColumn{-20, -18.26};
    EXPECT_EQ(levelHistoryHoverText(90.5, plot, range, primary, secondary, nullptr, "dB")->toStdString(),
        "0:50  70.0\u201372.5 dB  M max -18.3");
    // Less than 0.1 apart: the maximum alone; no momentary without a value.
    EXPECT_EQ(
        levelHistoryHoverText(100.5, plot, range, primary, secondary, nullptr, "dB")->toStdString(), "1:00  70.1 dB");
    // A secondary list of another length adds nothing.
    const LevelColumns shorter(50);
    EXPECT_EQ(levelHistoryHoverText(90.5, plot, range, primary, shorter, nullptr, "dB")->toStdString(),
        "0:50  70.0\u201372.5 dB");
    // Outside the plot, or without primary columns, nothing.
    EXPECT_FALSE(levelHistoryHoverText(39, plot, range, primary, secondary, nullptr, "dB"));
    EXPECT_FALSE(levelHistoryHoverText(141, plot, range, primary, secondary, nullptr, "dB"));
    EXPECT_FALSE(levelHistoryHoverText(90, plot, range, {}, secondary, nullptr, "dB"));
}

// Calibration marks close together (two 18 s apart in five minutes on 600 pt, a third just
// after) put their labels in rows of their own; a mark far from the others keeps the top
// row; one outside the range has no label; no label meets another.
TEST(LevelHistoryMath, HoverReadoutGoesWhereItsMeasuredWidthFits)
{
    const QRectF plot(40, 14, 800, 200); // right edge at 840
    const QRectF small(40, 14, 200, 200);
    const QSizeF wide(330, 14); // a readout with the clock time and a range
    const QSizeF narrow(60, 14);
    struct Case {
        const char* name;
        QRectF plot;
        double x;
        QSizeF text;
        double left; // of the text
    } const cases[] = {
        {"far from the right edge: right of the line", plot, 100, wide, 106},
        {"fits right to the last point", plot, 840 - 6 - 330 - 5, wide, 840 - 5 - 330},
        // From here on, right of the line the readout would leave the plot.
        {"a point further", plot, 500, wide, 500 - 6 - 330},
        {"270 from the right edge", plot, 570, wide, 570 - 6 - 330},
        {"161 from the right edge", plot, 679, wide, 679 - 6 - 330},
        {"160 from the right edge", plot, 680, wide, 680 - 6 - 330},
        {"a narrow text near the edge stays left", plot, 800, narrow, 800 - 6 - 60},
        // Left of the line it would leave the plot, right of it it fits.
        {"near the edge of a narrow plot", small, 100, QSizeF(100, 14), 106},
        // Room on neither side: as far inside the plot as it goes.
        {"too wide for either side", plot, 340, QSizeF(500, 14), 840 - 5 - 500},
        {"wider than the plot", plot, 340, QSizeF(900, 14), 40 + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF text = levelHistoryReadoutRect(c.x, c.plot, c.text);
        EXPECT_DOUBLE_EQ(text.left(), c.left);
        EXPECT_EQ(text.size(), c.text);
        EXPECT_EQ(text.top(), c.plot.top());
        if (c.text.width() + 10.0 <= c.plot.width()) {
            EXPECT_TRUE(c.plot.contains(levelHistoryReadoutPlate(text).adjusted(0, 3, 0, 0)));
        }
    }
}

TEST(LevelHistoryMath, MarkLabelsThatWouldMeetGoARowLower)
{
    tonvista::testing::application(); // the labels' font
    const QRectF plot(40.0, 20.0, 600.0, 200.0);
    const LevelHistoryTimeRange range{0.0, 300.0};
    const std::vector<LevelHistoryMark> marks{{30.0, "CAL ref +117.0 dB"}, {153.0, "CAL ref +117.0 dB"},
        {171.0, "CAL ref +123.0 dB"}, {175.0, "CAL none"}, {296.0, "CAL file +120.5 dB"}, {320.0, "CAL none"}};
    const auto labels = levelHistoryMarkLabels(marks, range, plot);
    ASSERT_EQ(labels.size(), marks.size());
    for (std::size_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(labels[i]) << i;
        EXPECT_GE(labels[i]->top(), plot.top());
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(labels[i]->intersects(*labels[j])) << i << " meets " << j;
    }
    const double top = labels[0]->top();
    EXPECT_EQ(labels[1]->top(), top);
    EXPECT_GT(labels[2]->top(), top);
    EXPECT_GT(labels[3]->top(), labels[2]->top());
    // Right of its line, and left of it near the plot's right edge.
    EXPECT_GT(labels[0]->left(), levelHistoryX(30.0, range, plot));
    EXPECT_LT(labels[4]->right(), levelHistoryX(296.0, range, plot));
    EXPECT_EQ(labels[4]->top(), top);
    EXPECT_FALSE(labels[5]);
}

// The hover readout keeps clear of the extreme markers: one it would cover near the plot's
// top sends it down below it (a second one below that further down), unless the plot has no
// room there; a marker beside it changes nothing.
TEST(LevelHistoryMath, HoverReadoutGoesBelowTheMarkersItWouldCover)
{
    const QRectF plot(40, 14, 800, 200);
    const QSizeF text(330, 14);
    const QRectF maxLabel(300, 16, 70, 12); // "MAX 94.2" beside its triangle, near the top
    const QRectF minLabel(320, 34, 70, 12);
    const QRectF aside(700, 16, 70, 12);
    struct Case {
        const char* name;
        QRectF plot;
        std::vector<QRectF> keepClear;
        double top;
    } const cases[] = {
        {"nothing to keep clear", plot, {}, 14},
        {"a marker beside it", plot, {aside}, 14},
        {"a marker under it", plot, {maxLabel}, maxLabel.bottom() + 4},
        {"one under the other", plot, {minLabel, maxLabel}, minLabel.bottom() + 4},
        {"no room below it", QRectF(40, 14, 800, 30), {maxLabel}, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF readout = levelHistoryReadoutRect(280, c.plot, text, c.keepClear);
        EXPECT_EQ(readout.left(), 286);
        EXPECT_EQ(readout.top(), c.top);
        if (c.top != c.plot.top()) {
            for (const QRectF& r : c.keepClear)
                EXPECT_FALSE(levelHistoryReadoutPlate(readout).intersects(r));
            EXPECT_LE(levelHistoryReadoutPlate(readout).bottom(), c.plot.bottom());
        }
    }
}

// In a narrow graph, input marks with long labels (close together, near either edge, one
// wider than the plot) keep inside the plot, off each other and off the extreme markers;
// a label without room for the whole of it takes the room there is.
TEST(LevelHistoryMath, MarkLabelsStayInsideANarrowPlotAndOffTheMarkers)
{
    tonvista::testing::application();
    const QString input = QStringLiteral("INPUT System Output (stereo)");
    const QString longer = QStringLiteral("INPUT Built-in Microphone Array: Front Left and Front Right (stereo)");
    for (const double width : {160.0, 240.0, 300.0, 400.0}) {
        SCOPED_TRACE(width);
        const QRectF plot(40, 14, width, 120);
        const LevelHistoryTimeRange range{0.0, 60.0};
        const QRectF maxMarker(plot.left() + width * 0.5 - 5, 15, 60, 12);
        const std::vector<LevelHistoryMark> marks{
            {2.0, input}, {9.0, input}, {30.0, longer}, {50.0, input}, {58.0, input}};
        const auto labels = levelHistoryMarkLabels(marks, range, plot, {maxMarker});
        ASSERT_EQ(labels.size(), marks.size());
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (!labels[i])
                continue;
            EXPECT_GE(labels[i]->left(), plot.left()) << i;
            EXPECT_LE(labels[i]->right(), plot.right()) << i;
            EXPECT_FALSE(labels[i]->intersects(maxMarker)) << i;
            for (std::size_t j = 0; j < i; ++j) {
                if (labels[j]) {
                    EXPECT_FALSE(labels[i]->intersects(*labels[j])) << i << " meets " << j;
                }
            }
        }
        // In a channel window's graph (about 330 wide at its minimum) three restarts each keep
        // a label, shortened where the whole one has no room.
        if (width >= 300.0) {
            const QRectF earlyMax(plot.left() + 4, 15, 60, 12);
            const auto three
                = levelHistoryMarkLabels({{20.0, input}, {33.0, longer}, {48.0, input}}, range, plot, {earlyMax});
            for (std::size_t i = 0; i < three.size(); ++i) {
                ASSERT_TRUE(three[i]) << i;
                EXPECT_GE(three[i]->left(), plot.left());
                EXPECT_LE(three[i]->right(), plot.right());
                EXPECT_FALSE(three[i]->intersects(earlyMax));
                for (std::size_t j = 0; j < i; ++j)
                    EXPECT_FALSE(three[i]->intersects(*three[j])) << i << " meets " << j;
            }
        }
    }
}

TEST(LevelHistoryViewport, VisibleRange)
{
    const struct {
        const char* name;
        double duration;
        std::optional<double> preset;
        std::optional<LevelHistoryCustomWindow> custom;
        LevelHistoryTimeRange expected;
    } cases[] = {
        {"30 s, last minute", 30, 60.0, std::nullopt, {0, 60}},
        {"500 s, last minute", 500, 60.0, std::nullopt, {440, 500}},
        {"5 s, session", 5, std::nullopt, std::nullopt, {0, 10}},
        {"600 s, session", 600, std::nullopt, std::nullopt, {0, 600}},
        {"following", 600, std::nullopt, LevelHistoryCustomWindow{100, std::nullopt}, {500, 600}},
        {"fixed", 600, 60.0, LevelHistoryCustomWindow{100, 300.0}, {200, 300}},
        {"fixed, end before its span", 600, std::nullopt, LevelHistoryCustomWindow{100, 50.0}, {0, 100}},
        {"end beyond the duration: follows", 40, std::nullopt, LevelHistoryCustomWindow{20, 300.0}, {20, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(levelHistoryVisibleRange(c.duration, c.preset, c.custom), c.expected);
    }
}

// The columns drawn: a window that follows the recording lies on the grid fixed to the
// session's time and ends with the column holding the live edge; the live whole session
// ends at the duration rounded up to a power of two seconds of at most two columns.
TEST(LevelHistoryColumns, GridFollowsTheLiveEdgeInWholeColumns)
{
    using Custom = LevelHistoryCustomWindow;
    const struct {
        const char* name;
        double duration;
        std::optional<double> preset;
        std::optional<Custom> custom;
        bool live;
        LevelHistoryColumnGrid expected;
    } cases[] = {
        {"last minute, 500 s", 500, 60.0, std::nullopt, false, {{441, 501}, 60, 1, 441}},
        {"last minute, 500.5 s", 500.5, 60.0, std::nullopt, false, {{441, 501}, 60, 1, 441}},
        {"last minute, 30 s", 30, 60.0, std::nullopt, false, {{0, 60}, 60, 1, 0}},
        {"following, 600 s", 600, std::nullopt, Custom{100, std::nullopt}, true, {{525, 625}, 4, 25, 21}},
        {"fixed: sliced", 600, 60.0, Custom{100, 300.0}, true, {{200, 300}, 4, 25, std::nullopt}},
        {"session, 5 s", 5, std::nullopt, std::nullopt, true, {{0, 10}, 4, 2.5, 0}},
        {"session, 600 s, report", 600, std::nullopt, std::nullopt, false, {{0, 600}, 100, 6, 0}},
        // Steps of 32 s (a 16th of 600 is 37.5): 600 and 601 round up to 608, 608.5 to 640.
        {"session, 600 s, live", 600, std::nullopt, std::nullopt, true, {{0, 608}, 100, 6.08, 0}},
        {"session, 601 s, live", 601, std::nullopt, std::nullopt, true, {{0, 608}, 100, 6.08, 0}},
        {"session, 608.5 s, live", 608.5, std::nullopt, std::nullopt, true, {{0, 640}, 100, 6.4, 0}},
        {"session, 640 s, live", 640, std::nullopt, std::nullopt, true, {{0, 640}, 100, 6.4, 0}},
        // On 4 columns a column is wider than a 16th: steps of 256 s.
        {"session, 601 s on 4 columns, live", 601, std::nullopt, std::nullopt, true, {{0, 768}, 4, 192, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LevelHistoryColumnGrid grid
            = levelHistoryColumnGrid(c.duration, c.preset, c.custom, c.expected.columns, c.live);
        EXPECT_EQ(grid.firstColumn, c.expected.firstColumn);
        EXPECT_EQ(grid.columns, c.expected.columns);
        EXPECT_NEAR(grid.range.from, c.expected.range.from, 1e-9);
        EXPECT_NEAR(grid.range.to, c.expected.range.to, 1e-9);
        EXPECT_NEAR(grid.columnSeconds, c.expected.columnSeconds, 1e-12);
    }
}

TEST(LevelHistoryViewport, ShowClampsAndFollowsTheLiveEdgeWithinTwoPercent)
{
    const struct {
        const char* name;
        double from, span, duration;
        bool whole;
        std::optional<LevelHistoryCustomWindow> expected;
    } cases[] = {
        {"10 s minimum", 100, 5, 600, false, LevelHistoryCustomWindow{10, 110.0}},
        {"at the live edge", 500, 100, 600, false, LevelHistoryCustomWindow{100, std::nullopt}},
        {"fixed", 400, 100, 600, false, LevelHistoryCustomWindow{100, 500.0}},
        {"end 589: still fixed", 489, 100, 600, false, LevelHistoryCustomWindow{100, 589.0}},
        {"end 598: follows", 498, 100, 600, false, LevelHistoryCustomWindow{100, std::nullopt}},
        {"negative start", -50, 100, 600, false, LevelHistoryCustomWindow{100, 100.0}},
        {"start beyond the end", 900, 100, 600, false, LevelHistoryCustomWindow{100, std::nullopt}},
        {"the whole session", 0, 700, 600, true, std::nullopt},
        {"less than 10 s recorded", 0, 5, 8, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelHistoryViewport viewport;
        viewport.setCustom(LevelHistoryCustomWindow{50, 60.0}); // something to clear
        EXPECT_EQ(viewport.show(c.from, c.span, c.duration), c.whole);
        EXPECT_EQ(viewport.custom(), c.expected);
    }
}

namespace {

struct PointerFixture {
    LevelHistoryViewport viewport;
    LevelHistoryPointerContext context() { return {&viewport, 600, std::nullopt, QRectF(40, 14, 400, 100)}; }
    LevelHistoryTimeRange range() { return viewport.range(600, std::nullopt); }
};

} // namespace

TEST(LevelHistoryViewport, ZoomKeepsTheTimeUnderThePointer)
{
    const struct {
        const char* name;
        double x;
        double keptTime; // of the window 200 … 400
    } cases[] = {
        {"left edge keeps from", 40, 200},
        {"left of the plot counts as its left edge", 0, 200},
        {"right edge keeps to", 440, 400},
        {"middle keeps the centre", 240, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PointerFixture f;
        f.viewport.setCustom(LevelHistoryCustomWindow{200, 400.0});
        const double fraction = std::clamp((c.x - 40) / 400, 0.0, 1.0);
        EXPECT_FALSE(zoomLevelHistory(f.context(), 0.87, c.x));
        const LevelHistoryTimeRange r = f.range();
        EXPECT_NEAR(r.to - r.from, 174, 1e-9);
        EXPECT_NEAR(r.from + fraction * (r.to - r.from), c.keptTime, 1e-9);
    }
}

TEST(LevelHistoryViewport, PinchScrollAndDrag)
{
    {
        SCOPED_TRACE("a pinch of 1 halves the span, one of -0.5 doubles it");
        PointerFixture f;
        f.viewport.setCustom(LevelHistoryCustomWindow{200, 400.0});
        EXPECT_FALSE(pinchLevelHistory(f.context(), 1.0, 240));
        EXPECT_NEAR(f.range().to - f.range().from, 100, 1e-9);
        EXPECT_FALSE(pinchLevelHistory(f.context(), -0.5, 240));
        EXPECT_NEAR(f.range().to - f.range().from, 200, 1e-9);
    }
    {
        SCOPED_TRACE("zooming out to the whole session is reported");
        PointerFixture f;
        f.viewport.setCustom(LevelHistoryCustomWindow{400, 500.0});
        EXPECT_TRUE(pinchLevelHistory(f.context(), -0.5, 240));
        EXPECT_FALSE(f.viewport.custom());
    }
    const struct {
        const char* name;
        double dx, dy;
        bool precise;
        LevelHistoryTimeRange expected; // from the window 200 … 400 on a 400 px plot
    } scrolls[] = {
        {"precise pan right: 40 px = 20 s earlier", 40, 10, true, {180, 380}},
        {"precise pan left: later", -40, 0, true, {220, 420}},
        {"wheel pan: one step is 10 px", 3, -2, false, {185, 385}},
        {"wheel pan left", -1, 0, false, {205, 405}},
        {"dx = dy zooms in (wheel step 2 at the centre)", 2, 2, false,
            {300 - 100 * 0.87 * 0.87, 300 + 100 * 0.87 * 0.87}},
        {"precise zoom: 30 px is one step", 0, 30, true, {300 - 87, 300 + 87}},
        {"negative dy zooms out", 0, -1, false, {300 - 100 / 0.87, 300 + 100 / 0.87}},
        {"nothing", 0, 0, false, {200, 400}},
    };
    for (const auto& c : scrolls) {
        SCOPED_TRACE(c.name);
        PointerFixture f;
        f.viewport.setCustom(LevelHistoryCustomWindow{200, 400.0});
        EXPECT_FALSE(scrollLevelHistory(f.context(), c.dx, c.dy, 240, c.precise));
        EXPECT_NEAR(f.range().from, c.expected.from, 1e-6);
        EXPECT_NEAR(f.range().to, c.expected.to, 1e-6);
    }
    {
        SCOPED_TRACE("a drag of half the plot to the right goes back half a span, and stops at 0");
        PointerFixture f;
        f.viewport.setCustom(LevelHistoryCustomWindow{200, 400.0});
        dragLevelHistory(f.context(), 100);
        EXPECT_EQ(f.range(), (LevelHistoryTimeRange{150, 350}));
        dragLevelHistory(f.context(), 200); // from the drag's start, not the last step
        EXPECT_EQ(f.range(), (LevelHistoryTimeRange{100, 300}));
        dragLevelHistory(f.context(), 800);
        EXPECT_EQ(f.range(), (LevelHistoryTimeRange{0, 200}));
    }
    {
        SCOPED_TRACE("panning the whole session changes nothing");
        PointerFixture f;
        EXPECT_FALSE(scrollLevelHistory(f.context(), 50, 0, 240, true));
        EXPECT_FALSE(f.viewport.custom());
        dragLevelHistory(f.context(), 100);
        EXPECT_FALSE(f.viewport.custom());
    }
}

// A steady tone recorded for 16 minutes by display ticks 1/60 s apart, some of which come
// late (a reading 0.1 to 0.2 s after the one before, at every phase against the history's
// 0.1 s points): at each zoom preset and plot width every column of the graph has a value.
// Before, a late tick left the history point it skipped empty, and at "Last 1 min" (about
// 0.05 s per column) a column inside it drew nothing.
TEST(LevelHistoryColumns, ASteadyToneWithLateTicksLeavesNoColumnEmptyAtAnyZoom)
{
    MeterChannel channel(QUuid::createUuid());
    channel.startLevelHistory({}, std::chrono::system_clock::now(), sonacore::CalibrationProfile("None", 94.0));
    sonacore::SPLHistoryRecorder& history = channel.levelHistory();
    const std::vector<double> values(history.metrics().size(), -23.0);
    std::mt19937 rng(43);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int late = 0;
    for (double t = 1.0 / 60.0; t < 16.0 * 60.0; t += 1.0 / 60.0) {
        if (unit(rng) < 0.01) {
            t += 0.1 - 1.0 / 60.0 + 0.1 * unit(rng);
            ++late;
        }
        history.record(values, t);
    }
    ASSERT_GT(late, 300);

    for (const LevelHistoryZoom zoom : {LevelHistoryZoom::session, LevelHistoryZoom::last1Min,
             LevelHistoryZoom::last5Min, LevelHistoryZoom::last15Min}) {
        for (const int width : {600, 1200, 1917}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(zoom)) + " at " + std::to_string(width) + " columns");
            const LevelHistoryTimeRange range = levelHistoryVisibleRange(history.duration(), windowSeconds(zoom), {});
            const LevelColumns columns = levelHistoryColumns(&history, 0, range, width, 0.0);
            ASSERT_EQ(columns.size(), static_cast<std::size_t>(width));
            int empty = 0;
            for (const auto& column : columns) {
                if (!column)
                    ++empty;
                else
                    EXPECT_EQ(column->max, -23.0);
            }
            EXPECT_EQ(empty, 0);
        }
    }
}
