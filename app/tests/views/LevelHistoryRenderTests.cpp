// The level-history graph painted into a fixed-size image: background and grid, columns
// graded by the traffic light, the MAX marker, the empty message and a fixed range that
// holds values outside it at its edges.

#include "ViewTestSupport.h"

#include "bindings/ChannelColorDot.h"
#include "kit/Theme.h"
#include "kit/WindowSight.h"
#include "modules/levelhistory/LevelHistoryGraph.h"
#include "modules/levelhistory/LevelHistoryGraphView.h"
#include "modules/levelhistory/LevelHistoryOnTop.h"
#include "modules/levelhistory/LevelHistoryPlot.h"
#include "modules/levelhistory/LevelHistoryViewport.h"

#include "sonacore/Metrics/MeasuringRange.h"

#include <QBackingStore>
#include <QPainter>
#include <QPicture>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

using namespace tonvista;
using tonvista::testing::blend;
using tonvista::testing::near;

namespace {

constexpr QSize imageSize(440, 190); // plot: x 40 … 432, y 14 … 174
constexpr double step = 0.05;        // 20 records a second

std::unique_ptr<sonacore::SPLHistoryRecorder> makeRecorder()
{
    return std::make_unique<sonacore::SPLHistoryRecorder>(
        sonacore::SPLHistoryRecorder::standardMetrics("user"), 0.1, 144000, 3.0);
}

// Records every metric at level(t) every 50 ms from 0 to `seconds`.
void fill(sonacore::SPLHistoryRecorder& recorder, double seconds, const std::function<double(int, double)>& level)
{
    recorder.reset(std::chrono::system_clock::now());
    std::vector<double> values(recorder.metrics().size());
    for (int k = 0; k * step < seconds; ++k) {
        std::fill(values.begin(), values.end(), level(k, k * step));
        recorder.record(values, k * step);
    }
}

QImage paint(const LevelHistoryGraphInputs& inputs)
{
    tonvista::testing::application();
    QImage image = tonvista::testing::blankImage(imageSize.width(), imageSize.height());
    QPainter painter(&image);
    paintLevelHistory(painter, imageSize, inputs);
    return image;
}

// The same graph recorded into a picture and replayed: the painter's own strokes, as on
// devices where the graph cannot write pixels itself.
QImage paintThroughPicture(const LevelHistoryGraphInputs& inputs)
{
    tonvista::testing::application();
    QPicture picture;
    {
        QPainter recording(&picture);
        paintLevelHistory(recording, imageSize, inputs);
    }
    QImage image = tonvista::testing::blankImage(imageSize.width(), imageSize.height());
    QPainter painter(&image);
    painter.drawPicture(0, 0, picture);
    return image;
}

QColor pixel(const QImage& image, double x, double y)
{
    return image.pixelColor(static_cast<int>(x), static_cast<int>(y));
}

// A column's min–max band over its faint area, and the faint area alone.
QColor band(const sonacore::RGBAColor& c)
{
    return blend(blend(Theme::background(), qColor(c), 0.18), qColor(c), 0.9);
}
QColor faint(const sonacore::RGBAColor& c)
{
    return blend(Theme::background(), qColor(c), 0.18);
}

} // namespace

TEST(LevelHistoryRender, ColumnsAreGradedByTheirMaximumOverTheGrid)
{
    // 72, 92 and 102 dB (± 2 dB within every bucket) for ten seconds each, and one peak of
    // 108 dB at 25 s: green, yellow and red on the default lights.
    auto recorder = makeRecorder();
    fill(*recorder, 30.0, [](int k, double t) {
        if (k == 500)
            return 108.0;
        const double base = t < 10 ? 72 : t < 20 ? 92 : 102;
        return base + (k % 2 ? 2.0 : -2.0);
    });
    LevelHistoryGraphInputs in;
    in.recorder = recorder.get();
    const QImage image = paint(in);

    const QRectF plot = levelHistoryPlotRect(QSizeF(imageSize));
    ASSERT_EQ(plot, QRectF(40, 14, 392, 160));
    const LevelRange range{60, 120}; // 70 − 3 and 108 + 3 to whole tens
    const LevelHistoryTimeRange time{0, recorder->duration()};
    const auto y = [&](double level) { return levelHistoryY(level, range, plot); };

    EXPECT_TRUE(near(pixel(image, 5, 5), Theme::background()));
    EXPECT_TRUE(near(pixel(image, 100, y(105)), Theme::background())); // above the green columns
    EXPECT_TRUE(near(pixel(image, 100, 40), Theme::gridLine()) || near(pixel(image, 100, 41), Theme::gridLine()))
        << "the 110 dB grid line";

    const auto& lights = sonacore::TrafficLightConfig::defaultConfig();
    const struct {
        const char* name;
        double x;
        double level;
        sonacore::RGBAColor color;
    } probes[] = {
        {"green", 100, 72, lights.color(74)},
        {"yellow", 240, 92, lights.color(94)},
        {"red", 320, 102, lights.color(104)},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.name);
        EXPECT_TRUE(near(pixel(image, p.x, y(p.level)), band(p.color), 3))
            << pixel(image, p.x, y(p.level)).name().toStdString();
        EXPECT_TRUE(near(pixel(image, p.x + 20, y(p.level - 8)), faint(p.color), 3));
    }
    EXPECT_TRUE(near(qColor(lights.color(74)), QColor::fromRgbF(0.2f, 0.8f, 0.3f), 1));
    EXPECT_TRUE(near(qColor(lights.color(94)), QColor::fromRgbF(0.95f, 0.8f, 0.15f), 1));
    EXPECT_TRUE(near(qColor(lights.color(104)), QColor::fromRgbF(0.9f, 0.2f, 0.2f), 1));

    // The MAX triangle points down at 108 dB, 25 s in: filled between y − 10 and y − 2.
    const double x = levelHistoryX(25.0, time, plot);
    EXPECT_TRUE(near(pixel(image, x, y(108) - 5), Theme::primaryText(), 3));
    EXPECT_FALSE(near(pixel(image, x, y(108) - 14), Theme::primaryText(), 40)); // above its base
    // A window that ends before the maximum draws no marker.
    in.custom = LevelHistoryCustomWindow{10, 22.0};
    const QImage early = paint(in);
    int markerPixels = 0;
    for (int px = 380; px < 440; ++px)
        markerPixels += near(early.pixelColor(px, static_cast<int>(y(108) - 5)), Theme::primaryText(), 40) ? 1 : 0;
    EXPECT_EQ(markerPixels, 0);
    // One that ends exactly at the maximum draws it at the plot's right edge.
    in.custom = LevelHistoryCustomWindow{10, 25.0};
    const QImage atEnd = paint(in);
    const LevelColumns shown = levelHistoryColumns(recorder.get(), 0, {15, 25}, 392, 0.0);
    const LevelRange endRange = levelHistoryYRange({&shown}, std::nullopt, true);
    EXPECT_TRUE(near(pixel(atEnd, plot.right() - 1, levelHistoryY(108, endRange, plot) - 5), Theme::primaryText(), 3));
}

TEST(LevelHistoryRender, AnEmptyHistoryShowsTheMessageOverTheDefaultGrid)
{
    auto recorder = makeRecorder(); // no session
    LevelHistoryGraphInputs in;
    in.recorder = recorder.get();
    const QImage image = paint(in);
    const QRectF plot = levelHistoryPlotRect(QSizeF(imageSize));

    // Text in the axis colour around the centre, nothing of it near the edges.
    int textPixels = 0;
    for (int py = 85; py < 105; ++py)
        for (int px = 100; px < 340; ++px)
            textPixels += near(image.pixelColor(px, py), Theme::axisText(), 25) ? 1 : 0;
    EXPECT_GT(textPixels, 30);

    // 30 … 110 dB gridded every 10: the 50 dB line, on whole pixels.
    const double y50 = levelHistoryY(50, {30, 110}, plot);
    EXPECT_EQ(y50, 134.0);
    EXPECT_TRUE(near(pixel(image, 60, y50), Theme::gridLine()) || near(pixel(image, 60, y50 - 1), Theme::gridLine()));
    // The time axis spans 0 … 10 s: a line every 5 s (392 px hold 4 labels), 5 s at x 236.
    EXPECT_EQ(levelHistoryTimeStep(10, plot.width()), 5.0);
    const double x5 = levelHistoryX(5, {0, 10}, plot);
    EXPECT_EQ(x5, 236.0);
    EXPECT_TRUE(near(pixel(image, x5, 30), Theme::gridLine()) || near(pixel(image, x5 - 1, 30), Theme::gridLine()));
    EXPECT_TRUE(near(pixel(image, x5 + 12, 30), Theme::background()));

    // Any other unit: −80 … 0.
    EXPECT_EQ(levelHistoryYRange({}, std::nullopt, false), (LevelRange{-80, 0}));
}

TEST(LevelHistoryRender, AFixedRangeHoldsValuesOutsideItAtItsEdges)
{
    // −80 LUFS for 15 s, then +5: below and above the fixed −60 … 0.
    auto recorder = makeRecorder();
    fill(*recorder, 30.0, [](int, double t) { return t < 15 ? -80.0 : 5.0; });
    LevelHistoryGraphInputs in;
    in.recorder = recorder.get();
    in.unitLabel = QStringLiteral("LUFS");
    in.readsSPL = false;
    in.fixedDBRange = LevelRange{-60, 0};
    in.trafficLight = sonacore::TrafficLightConfig::defaultDBFS();
    const QImage image = paint(in);

    const auto& lights = sonacore::TrafficLightConfig::defaultDBFS();
    // On the bottom edge: a band 1 px high with no faint area under it.
    EXPECT_TRUE(near(pixel(image, 100, 174), blend(Theme::background(), qColor(lights.color(-80)), 0.9), 3));
    EXPECT_TRUE(near(pixel(image, 100, 150), Theme::background()));
    // On the top edge: the band at the top, the faint area down to the bottom.
    EXPECT_TRUE(near(pixel(image, 360, 14), band(lights.color(5)), 3));
    EXPECT_TRUE(near(pixel(image, 360, 100), faint(lights.color(5)), 3));
}

// A minimum at the plot's bottom (under the measuring range, or just above the range's low
// end) keeps its marker and label inside the plot, clear of the time labels under it: the
// triangle points down at it from above.
TEST(LevelHistoryRender, AMinimumAtTheBottomKeepsItsMarkerInsideThePlot)
{
    const struct {
        const char* name;
        double minimum;
    } cases[] = {
        {"under range", sonacore::measuringRange::underRangeDB},
        {"3 dB above the range's low end", -67.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = makeRecorder();
        fill(*recorder, 30.0, [&](int k, double t) { return t >= 17.0 && k < 440 ? c.minimum : -30.0; });
        LevelHistoryGraphInputs in;
        in.recorder = recorder.get();
        in.unitLabel = QStringLiteral("dBFS");
        in.readsSPL = false;
        in.trafficLight = sonacore::TrafficLightConfig::defaultDBFS();
        const QImage image = paint(in);
        const auto extremes = recorder->extremes(0);
        ASSERT_TRUE(extremes.min);
        const QRectF plot = levelHistoryPlotRect(QSizeF(imageSize));
        const double x = levelHistoryX(extremes.min->elapsed, {0, recorder->duration()}, plot);
        int below = 0;
        for (int px = static_cast<int>(x) - 6; px <= static_cast<int>(x) + 6; ++px) {
            for (int py = static_cast<int>(plot.bottom()) + 1; py < imageSize.height(); ++py)
                below += near(image.pixelColor(px, py), Theme::primaryText(), 40) ? 1 : 0;
        }
        EXPECT_EQ(below, 0) << "triangle pixels under the plot";
        // The triangle's middle, 6 points above what it points at, and the label beside it.
        const double pointsAt = c.minimum < -1000 ? plot.bottom() - 4.0 : 174.0 - 160.0 * 3.0 / 50.0;
        EXPECT_TRUE(near(pixel(image, x, pointsAt - 6.0), Theme::primaryText(), 3));
        int label = 0;
        for (int px = static_cast<int>(x) + 8; px < static_cast<int>(x) + 70; ++px) {
            for (int py = static_cast<int>(pointsAt) - 12; py < static_cast<int>(pointsAt); ++py)
                label += near(image.pixelColor(px, py), Theme::axisText(), 60) ? 1 : 0;
        }
        EXPECT_GT(label, 20) << "the MIN label above the point";
    }
}

// The extreme markers' labels stay inside the plot at every width, clear of the level labels
// left of it and of the time labels under it, and apart from each other: at the left edge
// (digital silence all along puts the maximum and the minimum at one place there, the
// minimum's label going to the other side or above), at the right edge, and in narrow
// graphs such as a 410 px channel window's (410 px wide, its plot 362 px).
TEST(LevelHistoryRender, ExtremeLabelsStayInsideThePlotAndApartAtEveryWidth)
{
    tonvista::testing::application(); // the labels are measured in the graph's fonts
    struct Case {
        const char* what;
        double seconds;
        std::function<double(int, double)> level;
    };
    const Case cases[] = {
        {"silence: both at the left edge", 30.0, [](int, double) { return sonacore::measuringRange::underRangeDB; }},
        {"a long silence: both at the very left", 900.0,
            [](int, double) { return sonacore::measuringRange::underRangeDB; }},
        {"minimum at the left, maximum at the right", 30.0, [](int, double t) { return 40.0 + t; }},
        {"maximum at the left, minimum at the right", 30.0, [](int, double t) { return 90.0 - t; }},
    };
    for (const double width : {900.0, 440.0, 410.0, 300.0, 160.0, 90.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", " << width << " px");
            auto recorder = makeRecorder();
            fill(*recorder, c.seconds, c.level);
            LevelHistoryGraphInputs in;
            in.recorder = recorder.get();
            in.unitLabel = QStringLiteral("LUFS");
            in.readsSPL = false;
            const QRectF plot = levelHistoryPlotRect(QSizeF(width, 190.0));
            const LevelHistoryTimeRange range{0, recorder->duration()};
            ASSERT_TRUE(recorder->extremes(0).max && recorder->extremes(0).min);
            const auto labels = levelhistory::extremeMarkerLabels(plot, range, LevelRange{-60, 100}, in);
            ASSERT_EQ(labels.size(), 2u);
            const QRectF both = labels[0].intersected(labels[1]);
            EXPECT_FALSE(both.width() > 1.0 && both.height() > 1.0) << "the labels meet";
            for (const QRectF& label : labels) {
                EXPECT_GE(label.left(), plot.left()) << "over the level labels";
                EXPECT_LE(label.right(), plot.right());
                EXPECT_GE(label.top(), plot.top());
                EXPECT_LE(label.bottom(), plot.bottom()) << "over the time labels";
                EXPECT_GT(label.width(), 0.0);
            }
        }
    }
}

// The level labels are drawn whole inside the graph, above the unit's label under the plot,
// and apart from each other, at every height down to the main window's smallest level
// history (about 90 points) and the graph's own minimum (80): where they would meet, the
// axis's ends keep theirs.
TEST(LevelHistoryRender, LevelLabelsStayWholeAndApartAtEveryHeight)
{
    tonvista::testing::application(); // the labels are measured in the graph's fonts
    struct Case {
        double height;
        LevelRange levels;
        QStringList all; // every label at this height, lowest first; empty: some go
    } const cases[] = {
        {300.0, {-80, 0}, {"-80", "-70", "-60", "-50", "-40", "-30", "-20", "-10", "0"}},
        {190.0, {-80, 0}, {"-80", "-70", "-60", "-50", "-40", "-30", "-20", "-10", "0"}},
        {120.0, {-80, 0}, {}},
        {90.0, {-80, 0}, {}},
        {60.0, {-80, 0}, {}},
        {80.0, {-80, 0}, {}}, // the graph's smallest
        {90.0, {-40, -20}, {"-40", "-30", "-20"}},
        {90.0, {30, 110}, {}},
        {60.0, {-140, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.height << " pt, " << c.levels.low << " to " << c.levels.high);
        const QRectF plot = levelHistoryPlotRect(QSizeF(600.0, c.height));
        const std::vector<levelhistory::LevelLabel> labels = levelhistory::levelLabels(plot, c.levels);
        ASSERT_GE(labels.size(), 2u);
        QStringList texts;
        for (const auto& label : labels)
            texts << label.text;
        EXPECT_EQ(labels.front().level, c.levels.low) << "the axis's lower end named";
        EXPECT_EQ(labels.back().level, c.levels.high) << "the axis's upper end named";
        if (!c.all.isEmpty()) {
            EXPECT_EQ(texts.join(' ').toStdString(), c.all.join(' ').toStdString());
        }
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const QRectF& r = labels[i].rect;
            EXPECT_GE(r.top(), 0.0) << texts[int(i)].toStdString();
            // The unit's label and the time labels start 3 points under the plot.
            EXPECT_LE(r.bottom(), plot.bottom() + 3.0) << texts[int(i)].toStdString();
            EXPECT_GE(r.left(), 0.0) << texts[int(i)].toStdString();
            EXPECT_LE(r.right(), plot.left()) << texts[int(i)].toStdString();
            for (std::size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(r.intersects(labels[j].rect))
                    << texts[int(i)].toStdString() << " meets " << texts[int(j)].toStdString();
        }
    }
}

TEST(LevelHistoryRender, OverlayAndSecondaryLinesAreDrawnAtTheirColumnsMaxima)
{
    auto recorder = makeRecorder();
    fill(*recorder, 30.0, [](int, double) { return 70.0; });
    auto other = makeRecorder();
    fill(*other, 30.0, [](int, double t) { return t < 12 ? 85.0 : -300.0; }); // a gap after 12 s
    LevelHistoryGraphInputs in;
    in.recorder = recorder.get();
    const sonacore::RGBAColor blue{0.1, 0.4, 1.0, 1.0};
    in.overlays.push_back({QUuid::createUuid(), other.get(), 0, blue, 0.0});
    const QImage image = paint(in);

    const QRectF plot = levelHistoryPlotRect(QSizeF(imageSize));
    const LevelRange range{60, 90}; // 70 − 3 … 85 + 3
    const double y85 = levelHistoryY(85, range, plot);
    EXPECT_TRUE(near(pixel(image, 100, y85), qColor(blue), 40)) << pixel(image, 100, y85).name().toStdString();
    EXPECT_TRUE(near(pixel(image, 330, y85), Theme::background(), 3)) << "the gap breaks the line";
}

// On a raster image at scale 1 the grid, the columns and the lines are drawn straight into
// pixels; on any other device (here a picture, replayed onto the same image) the painter
// strokes them. Both must show the same graph: every pixel within a few levels, except
// along the anti-aliased lines, which may differ in their edges but not in where they run.
TEST(LevelHistoryRender, DirectDrawingMatchesThePaintersStrokes)
{
    auto recorder = makeRecorder();
    fill(*recorder, 60.0, [](int k, double t) { return 75.0 + 8.0 * std::sin(t / 3.0) + (k % 7) * 0.8; });
    auto other = makeRecorder();
    fill(*other, 60.0, [](int k, double t) {
        if (t > 40 && t < 45)
            return -300.0;                                      // a gap
        return 60.0 + 15.0 * std::sin(t / 1.3) + (k % 5) * 1.5; // steep and shallow stretches
    });
    LevelHistoryGraphInputs in;
    in.recorder = recorder.get();
    in.overlays.push_back({QUuid::createUuid(), other.get(), 0, {0.1, 0.4, 1.0, 1.0}, 0.0});
    in.secondaryMetricIndex = 1;
    in.hoverX = 300.0;
    const QImage direct = paint(in);
    const QImage stroked = paintThroughPicture(in);

    const auto blueness = [](const QImage& image, int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::max(c.blue() - std::max(c.red(), c.green()), 0);
    };
    // Where the overlay line runs: every pixel it lights strongly in one drawing has one
    // lit in the other within a pixel; and it carries about as much colour in both.
    const auto strays = [&](const QImage& a, const QImage& b) {
        int count = 0;
        for (int y = 1; y < imageSize.height() - 1; ++y) {
            for (int x = 1; x < imageSize.width() - 1; ++x) {
                if (blueness(a, x, y) < 120)
                    continue;
                bool found = false;
                for (int dy = -1; dy <= 1 && !found; ++dy)
                    for (int dx = -1; dx <= 1 && !found; ++dx)
                        found = blueness(b, x + dx, y + dy) >= 60;
                count += found ? 0 : 1;
            }
        }
        return count;
    };
    EXPECT_EQ(strays(direct, stroked), 0);
    EXPECT_EQ(strays(stroked, direct), 0);
    double directInk = 0;
    double strokedInk = 0;
    int differing = 0;
    for (int y = 0; y < imageSize.height(); ++y) {
        for (int x = 0; x < imageSize.width(); ++x) {
            directInk += blueness(direct, x, y);
            strokedInk += blueness(stroked, x, y);
            differing += near(direct.pixelColor(x, y), stroked.pixelColor(x, y), 3) ? 0 : 1;
        }
    }
    EXPECT_GT(strokedInk, 0.0);
    EXPECT_NEAR(directInk / strokedInk, 1.0, 0.2);
    // Only pixels along the lines' edges differ.
    EXPECT_LT(differing, imageSize.width() * imageSize.height() / 10);
}

// The hover line drawn straight onto the device's pixels lights its two pixel columns
// exactly as the painter's smoothed stroke does, over the graph and the plain background.
TEST(LevelHistoryRender, HoverLineOnPixelsMatchesThePaintersStroke)
{
    auto recorder = makeRecorder();
    fill(*recorder, 60.0, [](int k, double t) { return 75.0 + 8.0 * std::sin(t / 3.0) + (k % 7) * 0.8; });
    const auto drawn = [&](std::optional<double> hoverX, bool throughPicture) {
        LevelHistoryGraphInputs in;
        in.recorder = recorder.get();
        in.hoverX = hoverX;
        return throughPicture ? paintThroughPicture(in) : paint(in);
    };
    for (const int x : {60, 300}) {
        const QImage directPlain = drawn(std::nullopt, false);
        const QImage strokedPlain = drawn(std::nullopt, true);
        const QImage direct = drawn(static_cast<double>(x), false);
        const QImage stroked = drawn(static_cast<double>(x), true);
        int compared = 0;
        for (int y = 16; y < 172; ++y) {
            for (const int column : {x - 1, x}) {
                // Only where the two drawings agree without the line.
                if (directPlain.pixel(column, y) != strokedPlain.pixel(column, y))
                    continue;
                ++compared;
                EXPECT_EQ(direct.pixel(column, y), stroked.pixel(column, y)) << "x " << column << " y " << y;
                EXPECT_NE(direct.pixel(column, y), directPlain.pixel(column, y)) << "x " << column << " y " << y;
            }
        }
        EXPECT_GT(compared, 150) << "x " << x;
    }
}

// Near the plot's right edge the hover readout, with its clock time, goes where its measured
// width fits: nothing of it is drawn beyond the plot's right edge nor over the level labels.
TEST(LevelHistoryRender, HoverReadoutStaysInsideThePlotNearItsRightEdge)
{
    auto recorder = makeRecorder();
    fill(*recorder, 60.0, [](int k, double t) { return 75.0 + 8.0 * std::sin(t / 3.0) + (k % 7) * 0.8; });
    LevelHistoryGraphInputs in;
    in.recorder = recorder.get();
    const QImage plain = paint(in);
    const QRectF plot = levelHistoryPlotRect(QSizeF(imageSize));
    for (const double fromRight : {270.0, 220.0, 161.0, 160.0, 100.0, 20.0}) {
        in.hoverX = plot.right() - fromRight;
        const QImage hovered = paint(in);
        int changed = 0;
        for (int y = 0; y < imageSize.height(); ++y) {
            for (int x = 0; x < imageSize.width(); ++x) {
                const bool outside = x < plot.left() || x >= plot.right() + 1.0;
                if (hovered.pixel(x, y) == plain.pixel(x, y))
                    continue;
                ++changed;
                EXPECT_FALSE(outside) << fromRight << " from the right edge: drawn at x " << x << " y " << y;
                if (outside)
                    return;
            }
        }
        EXPECT_GT(changed, 1000) << fromRight << " from the right edge: a line and a readout";
    }
}

// The graph a widget draws into its window's backing store (where the columns and lines
// are written straight into the window's pixels) equals the graph painted into an image;
// a repaint of part of the graph changes nothing outside that part, not even a widget
// lying over the graph.
TEST(LevelHistoryRender, OnScreenDrawingEqualsTheImageAndKeepsToItsClip)
{
    tonvista::testing::application();
    auto recorder = makeRecorder();
    fill(*recorder, 60.0, [](int k, double t) { return 75.0 + 8.0 * std::sin(t / 3.0) + (k % 7) * 0.8; });
    auto other = makeRecorder();
    fill(*other, 60.0, [](int k, double t) { return 60.0 + 15.0 * std::sin(t / 1.3) + (k % 5) * 1.5; });
    LevelHistoryGraphInputs in;
    in.recorder = recorder.get();
    in.overlays.push_back({QUuid::createUuid(), other.get(), 0, {0.1, 0.4, 1.0, 1.0}, 0.0});

    QWidget window;
    window.setFixedSize(imageSize.width() + 60, imageSize.height() + 50);
    LevelHistoryViewport viewport;
    auto* view = new LevelHistoryGraphView(viewport, &window);
    view->setGeometry(QRect(QPoint(30, 20), imageSize));
    view->setInputs(in);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    view->repaint();
    QBackingStore* store = window.backingStore();
    ASSERT_TRUE(store && store->paintDevice() && store->paintDevice()->devType() == QInternal::Image);
    const auto& screen = *static_cast<const QImage*>(store->paintDevice());
    const auto onScreen = [&] { return screen.copy(view->geometry()); };
    const QImage expected = paint(view->paintedInputs());
    QImage shown = onScreen();
    int differing = 0;
    for (int y = 0; y < imageSize.height(); ++y)
        for (int x = 0; x < imageSize.width(); ++x)
            differing += near(shown.pixelColor(x, y), expected.pixelColor(x, y), 1) ? 0 : 1;
    EXPECT_EQ(differing, 0);

    // A widget over the plot's right part; louder now, and only a strip across the plot,
    // partly under that widget, is repainted.
    auto* cover = new QWidget(&window);
    cover->setAttribute(Qt::WA_OpaquePaintEvent);
    cover->setGeometry(QRect(view->geometry().topLeft() + QPoint(300, 60), QSize(60, 40)));
    cover->show();
    QCoreApplication::processEvents();
    fill(*recorder, 60.0, [](int, double) { return 100.0; });
    const QImage before = onScreen();
    const QRect strip(0, 70, imageSize.width(), 20);
    view->repaint(strip);
    shown = onScreen();
    // Changed pixels outside the strip, under the widget over the graph (which is not the
    // graph's to draw), and in the rest of the strip.
    const QRect coverInView(cover->geometry().translated(-view->geometry().topLeft()));
    int outside = 0;
    int underCover = 0;
    int inside = 0;
    for (int y = 0; y < imageSize.height(); ++y) {
        for (int x = 0; x < imageSize.width(); ++x) {
            const int changed = shown.pixel(x, y) != before.pixel(x, y) ? 1 : 0;
            (!strip.contains(x, y) ? outside : coverInView.contains(x, y) ? underCover : inside) += changed;
        }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(underCover, 0);
    EXPECT_GT(inside, 0);
}

namespace {

// A live session for the kept picture: the channel and one overlay recorded at the display
// tick's 60 values a second, the graph drawn after every tick.
struct LiveScene {
    std::unique_ptr<sonacore::SPLHistoryRecorder> main = makeRecorder();
    std::unique_ptr<sonacore::SPLHistoryRecorder> other = makeRecorder();
    LevelHistoryGraphInputs in;
    QSize size = imageSize;
    long long ticks = 0;
    bool silent = false; // no signal: nothing but silence recorded
    double lift = 0.0;   // added to the channel's levels
    // The channel's programme stopped: from then its level falls 34.7 dB a second (Fast) to
    // the floor (0 dB here) and lies under range.
    std::optional<double> stoppedAt;

    LiveScene()
    {
        in.recorder = main.get();
        in.live = true;
        in.windowSeconds = 60.0;
        in.secondaryMetricIndex = 1;
        in.overlays.push_back({QUuid::createUuid(), other.get(), 0, {0.1, 0.4, 1.0, 1.0}, 0.0});
        restart();
    }
    void restart()
    {
        main->reset(std::chrono::system_clock::now());
        other->reset(std::chrono::system_clock::now());
        ticks = 0;
    }
    void tick()
    {
        const double t = static_cast<double>(ticks) / 60.0;
        std::vector<double> values(main->metrics().size());
        const double a = silent ? -300.0 : lift + 75.0 + 8.0 * std::sin(t / 3.0) + static_cast<double>(ticks % 7) * 0.8;
        std::fill(values.begin(), values.end(), a);
        values[1] = a + 4.0 * std::sin(t / 0.7);
        if (stoppedAt && t >= *stoppedAt) {
            const double fallen = 75.0 - 34.7 * (t - *stoppedAt);
            std::fill(values.begin(), values.end(), fallen < 0.0 ? sonacore::measuringRange::underRangeDB : fallen);
        }
        main->record(values, t);
        const double b = silent ? -300.0 : 62.0 + 12.0 * std::sin(t / 1.3) + static_cast<double>(ticks % 5) * 1.5;
        std::fill(values.begin(), values.end(), b);
        other->record(values, t);
        ++ticks;
    }
    void run(double seconds)
    {
        for (int k = 0; k < static_cast<int>(std::lround(seconds * 60.0)); ++k)
            tick();
    }
};

// Pixels where two drawings differ, with the first one named.
int differingPixels(const QImage& a, const QImage& b, std::string& first)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y))
                continue;
            if (count++ == 0)
                first = "x " + std::to_string(x) + " y " + std::to_string(y);
        }
    }
    return count;
}

// The pixels of `area` moved `dx` along their rows, as QWidget::scroll() moves a widget's
// pixels in its window.
void scrollPixels(QImage& image, const QRect& area, int dx)
{
    const int count = area.width() - std::abs(dx);
    const int to = dx < 0 ? area.left() : area.left() + dx;
    for (int y = area.top(); y <= area.bottom() && count > 0; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::memmove(row + to, row + to - dx, static_cast<std::size_t>(count) * sizeof(QRgb));
    }
}

} // namespace

// Drawn through the kept picture frame after frame, as the live panel draws it, the graph
// equals a drawing of the whole made afresh for every frame, pixel for pixel: while it
// follows the recording (the picture moved by whole columns, only the new columns drawn),
// and after everything that draws the picture again. The screen either repaints the
// rectangle around what changed, or follows the plot's moves by moving its own pixels and
// repaints only what changed beyond them, also when the picture was brought up to date
// twice before the screen caught up (the moves and changes of both taken at once).
TEST(LevelHistoryRender, KeptPictureEqualsAWholeDrawingFrameByFrame)
{
    tonvista::testing::application();
    const struct {
        const char* name;
        std::function<void(LiveScene&)> setUp;  // before the first frame
        std::function<void(LiveScene&)> change; // after half the frames
        int frames;
    } cases[] = {
        {"a minute's window following the recording", [](LiveScene& s) { s.run(70.0); }, nullptr, 80},
        {"a ten-second window: columns shorter than a bucket", [](LiveScene& s) { s.run(20.0); },
            [](LiveScene& s) { s.in.windowSeconds = 10.0; }, 60},
        {"the whole session, growing", [](LiveScene& s) { s.run(70.0); },
            [](LiveScene& s) { s.in.windowSeconds.reset(); }, 80},
        // 12 s recorded: the span steps every 0.5 s (30 frames).
        {"a young whole session, its span stepping",
            [](LiveScene& s) {
                s.run(12.0);
                s.in.windowSeconds.reset();
            },
            nullptr, 100},
        {"a louder signal: the level range grows", [](LiveScene& s) { s.run(70.0); },
            [](LiveScene& s) { s.lift = 30.0; }, 60},
        {"filling the window from the start", nullptr, nullptr, 80},
        // Five seconds of a ten-second window: time labels come in on the right, cross the
        // plot and leave on the left, changing their anchor at its ends.
        {"time labels crossing a ten-second window",
            [](LiveScene& s) {
                s.in.windowSeconds = 10.0;
                s.run(20.0);
            },
            nullptr, 300},
        // A loud second leaves a ten-second window on its left while it follows the
        // recording: the level range falls back when it has gone.
        {"a loud stretch leaving the window",
            [](LiveScene& s) {
                s.in.windowSeconds = 10.0;
                s.run(15.0);
                s.lift = 25.0;
                s.run(0.5);
                s.lift = 0.0;
                s.run(9.0);
            },
            nullptr, 80},
        // The channel's programme stops: its fall to the floor reaches the frames' columns and
        // lands under range half-way (the range folded again from where the fall starts).
        {"a programme that stops, falling to the floor",
            [](LiveScene& s) {
                s.in.floorDB = 0.0;
                s.in.overlays.clear();
                s.run(60.0);
                s.stoppedAt = 60.0;
                s.run(1.0);
            },
            nullptr, 100},
        {"no signal, then the signal back", [](LiveScene& s) { s.run(70.0); },
            [](LiveScene& s) { s.silent = !s.silent; }, 80},
        {"hovering", [](LiveScene& s) { s.run(70.0); }, [](LiveScene& s) { s.in.hoverX = 300.0; }, 40},
        {"scrolled back, then back at the live edge",
            [](LiveScene& s) {
                s.run(70.0);
                s.in.custom = LevelHistoryCustomWindow{30.0, 50.0};
                s.in.secondaryMetricIndex.reset();
            },
            [](LiveScene& s) {
                s.in.custom = LevelHistoryCustomWindow{30.0, std::nullopt};
            },
            60},
        {"zoomed in", [](LiveScene& s) { s.run(70.0); },
            [](LiveScene& s) {
                s.in.custom = LevelHistoryCustomWindow{20.0, std::nullopt};
            },
            40},
        {"resized", [](LiveScene& s) { s.run(70.0); }, [](LiveScene& s) { s.size = QSize(517, 203); }, 40},
        {"another metric", [](LiveScene& s) { s.run(70.0); },
            [](LiveScene& s) {
                s.in.metricIndex = 4;
                s.in.secondaryMetricIndex.reset();
            },
            40},
        {"a new session", [](LiveScene& s) { s.run(70.0); }, [](LiveScene& s) { s.restart(); }, 40},
        {"buckets merged",
            [](LiveScene& s) {
                s.main = std::make_unique<sonacore::SPLHistoryRecorder>(
                    sonacore::SPLHistoryRecorder::standardMetrics("user"), 0.1, 712, 3.0);
                s.in.recorder = s.main.get();
                s.restart();
                s.run(70.0);
            },
            nullptr, 80}, // 712 buckets of 0.1 s: merged at 71.2 s
    };
    enum class Screen { RepaintsRectangle, Scrolls, ScrollsEveryOtherUpdate };
    int scrolls = 0;
    for (const auto& c : cases)
        for (const Screen mode : {Screen::RepaintsRectangle, Screen::Scrolls, Screen::ScrollsEveryOtherUpdate}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(mode == Screen::RepaintsRectangle ? "repainting a rectangle"
                    : mode == Screen::Scrolls              ? "scrolling"
                                                           : "scrolling every other update");
            LiveScene scene;
            if (c.setUp)
                c.setUp(scene);
            LevelHistoryGraphPicture picture;
            QImage screen = tonvista::testing::blankImage(scene.size.width(), scene.size.height());
            int kept = 0;
            int moved = 0;    // frames whose update moved the picture by whole columns
            int scrolled = 0; // frames whose screen followed
            for (int frame = 0; frame < c.frames; ++frame) {
                SCOPED_TRACE("frame " + std::to_string(frame));
                if (frame == c.frames / 2 && c.change)
                    c.change(scene);
                if (screen.size() != scene.size)
                    screen = tonvista::testing::blankImage(scene.size.width(), scene.size.height());
                if (mode == Screen::ScrollsEveryOtherUpdate && frame % 2 == 1) {
                    // An update the screen does not follow before the next one.
                    picture.update(scene.size, scene.in);
                    scene.tick();
                }
                {
                    QPainter painter(&screen);
                    picture.update(scene.size, scene.in);
                    moved += picture.lastWork().shiftedColumns > 0 ? 1 : 0;
                    if (mode == Screen::RepaintsRectangle) {
                        // Only the rectangle around what changed.
                        const QRect changed = picture.takeChanged().boundingRect();
                        painter.setClipRect(changed);
                        picture.paint(painter, scene.size, scene.in, changed);
                    } else {
                        // As the live view paints: the screen's plot moved along, then what changed.
                        if (const auto scroll = picture.takeScroll()) {
                            EXPECT_LT(scroll->dx, 0);
                            scrollPixels(screen, scroll->area, scroll->dx);
                            ++scrolled;
                        }
                        const QRegion changed = picture.takeChanged();
                        painter.setClipRegion(changed);
                        picture.paint(painter, scene.size, scene.in, changed);
                    }
                }
                QImage whole = tonvista::testing::blankImage(scene.size.width(), scene.size.height());
                {
                    QPainter painter(&whole);
                    paintLevelHistory(painter, scene.size, scene.in);
                }
                std::string first;
                const int differing = differingPixels(screen, whole, first);
                ASSERT_EQ(differing, 0) << "first at " << first;
                ASSERT_TRUE(picture.lastWork().kept);
                kept += picture.lastWork().whole ? 0 : 1;
                scene.tick();
            }
            // Most frames drew a few columns into the kept picture.
            EXPECT_GT(kept, c.frames / 2) << c.name;
            // The screen follows every move (and those of the updates between its frames).
            if (mode == Screen::Scrolls) {
                EXPECT_EQ(scrolled, moved);
            } else if (mode == Screen::ScrollsEveryOtherUpdate) {
                EXPECT_GE(scrolled, moved);
            }
            scrolls += scrolled;
        }
    EXPECT_GT(scrolls, 100);
}

// The live view repaints only around what changed: after each tick the window shows what a
// drawing of the whole shows, while the view follows the recording, with the pointer
// resting over it, across a zoom, and over the whole session.
TEST(LevelHistoryRender, OnScreenLiveFramesEqualAWholeDrawing)
{
    tonvista::testing::application();
    LiveScene scene;
    scene.run(70.0);
    QWidget window;
    window.setFixedSize(imageSize.width() + 60, imageSize.height() + 50);
    LevelHistoryViewport viewport;
    auto* view = new LevelHistoryGraphView(viewport, &window);
    view->setGeometry(QRect(QPoint(30, 20), imageSize));
    view->setInputs(scene.in);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QBackingStore* store = window.backingStore();
    ASSERT_TRUE(store && store->paintDevice() && store->paintDevice()->devType() == QInternal::Image);
    const auto& screen = *static_cast<const QImage*>(store->paintDevice());
    for (int frame = 0; frame < 90; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        if (frame == 20)
            QTest::mouseMove(view, QPoint(300, 80));
        if (frame == 40)
            viewport.setCustom(LevelHistoryCustomWindow{20.0, std::nullopt});
        if (frame == 60) {
            viewport.setCustom(std::nullopt);
            scene.in.windowSeconds.reset();
        }
        // Covered for ten frames: nothing is drawn meanwhile, and the frame that shows it
        // again catches up with all of them.
        if (frame == 70)
            setWindowSeen(window, false);
        scene.tick();
        view->setInputs(scene.in);
        QCoreApplication::processEvents();
        if (frame >= 70 && frame < 80)
            continue;
        if (frame == 80) {
            setWindowSeen(window, true);
            QCoreApplication::processEvents();
        }
        const QImage shown = screen.copy(view->geometry()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QImage whole = tonvista::testing::blankImage(imageSize.width(), imageSize.height());
        {
            QPainter painter(&whole);
            paintLevelHistory(painter, imageSize, view->paintedInputs());
        }
        std::string first;
        ASSERT_EQ(differingPixels(shown, whole, first), 0) << "first at " << first;
    }
    EXPECT_TRUE(view->hoverX().has_value());
}
