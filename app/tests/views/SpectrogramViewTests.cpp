// The spectrogram view drawn into fixed-size images and driven with the pointer: picture
// orientation and stretch, grid lines, the status badge, drag and double-click, and the
// reduced picture of a narrow view; and the frequency strip's labels under their lines.

#include "ViewTestSupport.h"
#include "engine/SpectrumMath.h"
#include "engine/live/SpectrogramHistory.h"
#include "kit/Theme.h"
#include "modules/spectrogram/SpectrogramFrequencyAxisView.h"
#include "modules/spectrogram/SpectrogramView.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace tonvista {
namespace {

using testing::application;
using testing::near;

SpectrogramColorStop greyStop(double position, double v)
{
    return {QUuid::createUuid(), position, sonacore::RGBAColor{v, v, v, 1.0}};
}

// A grey ramp: a colour's red byte is its table index.
std::vector<SpectrogramColorStop> greyRamp()
{
    return {greyStop(0, 0), greyStop(1, 1)};
}

class SpectrogramViewTest : public ::testing::Test {
protected:
    void SetUp() override { application(); }

    // `count` rows, row i all at level levelOf(i).
    void fill(int count, const std::function<float(int)>& levelOf)
    {
        for (int i = 0; i < count; ++i)
            history.append(std::vector<float>(1024, levelOf(i)));
        added += count;
    }
    void give(SpectrogramView& view, double timeSpan = 2.0, double multiplier = 1.0)
    {
        SpectrogramViewInputs in;
        in.history = &history;
        in.rowsAdded = added;
        in.channel = channel;
        in.floorDB = -100.0;
        in.ceilingDB = -20.0;
        in.colorStops = greyRamp();
        in.timeSpanSeconds = timeSpan;
        in.sliceHeightMultiplier = multiplier;
        view.setInputs(in);
    }
    static QImage render(SpectrogramView& view, QSize size)
    {
        QImage image = testing::blankImage(size.width(), size.height());
        QPainter painter(&image);
        view.paintAll(painter, size);
        return image;
    }

    SpectrogramHistory history{7200};
    long long added = 0;
    QUuid channel = QUuid::createUuid();
};

TEST_F(SpectrogramViewTest, EmptyHistoryDrawsBackgroundGridAndLiveBadge)
{
    SpectrogramView view;
    give(view);
    const QImage image = render(view, {1000, 300});
    const QColor grid = testing::blend(Theme::background(), Theme::gridLine(), 0.5);
    EXPECT_TRUE(near(image.pixelColor(300, 150), Theme::background(), 1));
    int lines = 0;
    for (double f : SpectrogramView::freqAxisLines()) {
        const double x = SpectrogramView::gridLineX(f, 1000.0);
        const int px = std::min(999, static_cast<int>(std::floor(x)));
        lines += near(image.pixelColor(px, 150), grid, 2) ? 1 : 0;
    }
    EXPECT_EQ(lines, 9); // and the 20 kHz line on the right edge, just outside the pixels
    EXPECT_NEAR(SpectrogramView::gridLineX(1000.0, 1000.0), 566.3, 0.05);
    EXPECT_EQ(view.badge().text(), QStringLiteral("LIVE"));
    EXPECT_EQ(view.raster().lastPath(), spectrogram::SpectrogramRasterCache::Path::none);
}

TEST_F(SpectrogramViewTest, FewRowsFillTheHeightNewestAtTheBottom)
{
    // 50 rows, 120 would fit: each stretched to 6 points of 300; row i at its own level.
    fill(50, [](int i) { return -100.0f + static_cast<float>(i) * 1.6f; });
    SpectrogramView view;
    give(view);
    const QImage image = render(view, {1000, 300});
    EXPECT_NEAR(image.pixelColor(300, 2).red(), 0, 1);                         // oldest row at the top
    EXPECT_NEAR(image.pixelColor(300, 297).red(), (49 * 1.6) * 255 / 80, 1.5); // newest at the bottom
    EXPECT_NEAR(image.pixelColor(300, 150).red(), 25 * 1.6 * 255 / 80, 4);
    EXPECT_EQ(view.raster().key()->height, 50);

    // 300 rows at 2 s × multiplier 2: 60 rows shown.
    history.clear();
    added = 0;
    fill(300, [](int i) { return i < 240 ? -100.0f : -20.0f; });
    give(view, 2.0, 2.0);
    const QImage tall = render(view, {1000, 300});
    EXPECT_EQ(view.visibleRows(), 60);
    EXPECT_EQ(tall.pixelColor(300, 150).red(), 255);
}

TEST_F(SpectrogramViewTest, DragLooksBackAndDoubleClickReturns)
{
    fill(180, [](int i) { return -100.0f + static_cast<float>(i % 50); });
    SpectrogramView view;
    view.resize(1000, 600);
    give(view);
    view.show();
    SpectrogramScrollState& scroll = view.scrollState();

    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(300, 100));
    QTest::mouseMove(&view, QPoint(300, 101)); // under the 2-point threshold
    EXPECT_FALSE(scroll.isDragging());
    QTest::mouseMove(&view, QPoint(300, 400)); // half the height: half a screen of 120 rows
    EXPECT_TRUE(scroll.isDragging());
    EXPECT_EQ(scroll.rowOffset(), 60);
    EXPECT_EQ(view.badge().text(), QStringLiteral("HISTORY \u00B7 double-click to resume"));
    QTest::mouseMove(&view, QPoint(300, 100));
    EXPECT_EQ(scroll.rowOffset(), 0);
    QTest::mouseMove(&view, QPoint(300, 20)); // past the live edge
    EXPECT_EQ(scroll.rowOffset(), 0);
    QTest::mouseMove(&view, QPoint(300, 599)); // at most back to the oldest row
    EXPECT_EQ(scroll.rowOffset(), 60);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(300, 599));
    EXPECT_FALSE(scroll.isDragging());
    EXPECT_EQ(scroll.rowOffset(), 60);

    // While looking back, the window follows the newest row at a fixed distance.
    fill(5, [](int) { return -20.0f; });
    give(view);
    EXPECT_EQ(scroll.rowOffset(), 60);
    render(view, {1000, 600});
    EXPECT_FALSE(view.raster().wasLive());

    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(500, 300));
    EXPECT_EQ(scroll.rowOffset(), 0);
    EXPECT_EQ(view.badge().text(), QStringLiteral("LIVE"));

    // The badge returns to live too.
    scroll.setRowOffset(30);
    QTest::mouseClick(&view.badge(), Qt::LeftButton);
    EXPECT_EQ(scroll.rowOffset(), 0);

    // An emptied history starts live.
    scroll.setRowOffset(30);
    history.clear();
    give(view);
    EXPECT_EQ(scroll.rowOffset(), 0);
}

TEST_F(SpectrogramViewTest, LongerSpanThanStoredRowsShowsAllRowsWhileTheBadgeStillSaysHistory)
{
    fill(300, [](int i) { return i == 299 ? -20.0f : -100.0f; });
    SpectrogramView view;
    give(view);
    view.scrollState().setRowOffset(100);
    give(view, 6.0, 0.5); // 720 rows: the limited offset is 0
    const QImage image = render(view, {1000, 300});
    EXPECT_TRUE(view.raster().wasLive());
    EXPECT_EQ(image.pixelColor(300, 299).red(), 255); // the newest row at the bottom
    EXPECT_EQ(view.badge().text(), QStringLiteral("HISTORY \u00B7 double-click to resume"));
}

// Whether some pixel of `image` has `ink`'s colour (a glyph's stem is drawn at full cover).
bool hasInk(const QImage& image, const QColor& ink)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(image.pixelColor(x, y), ink, 24))
                return true;
    return false;
}

TEST_F(SpectrogramViewTest, BadgeRepaintsInTheColourOfEachNewState)
{
    // The badge keeps its drawn look between repaints: each change of state must show, in
    // its own colour and no other's.
    SpectrogramView view;
    view.resize(1000, 300);
    const QColor green(52, 199, 89);
    const QColor orange = Theme::systemOrange();
    const QColor grey = Theme::axisText();
    struct Step {
        bool looksBack;
        bool noSignal;
        QColor ink;
    };
    const Step steps[] = {{false, false, green}, {false, true, orange}, {true, true, grey}, {true, false, grey},
        {false, false, green}, {false, true, orange}};
    for (const Step& step : steps) {
        view.scrollState().setRowOffset(step.looksBack ? 30 : 0);
        view.setNoSignal(step.noSignal);
        SpectrogramStatusBadge& badge = view.badge();
        const QImage face = badge.grab().toImage();
        SCOPED_TRACE(badge.text().toStdString());
        EXPECT_EQ(face.size(), badge.sizeHint());
        for (const QColor& ink : {green, orange, grey})
            EXPECT_EQ(hasInk(face, ink), ink == step.ink) << ink.name().toStdString();
    }
}

// The tone's brightest pixel across one line of the drawn picture (grey ramp: the index).
int brightest(const QImage& image, int y)
{
    int highest = 0;
    for (int x = 0; x < image.width(); ++x)
        highest = std::max(highest, image.pixelColor(x, y).red());
    return highest;
}

TEST_F(SpectrogramViewTest, NarrowViewKeepsATonesColour)
{
    // Rows as the analysis makes them for tones on a column: one cell at -30 dB (index 223)
    // over a floor of -120 dB; each tone holds for 12 rows, then moves on by 37 columns.
    for (int i = 0; i < 120; ++i) {
        std::vector<float> row(1024, -120.0f);
        row[static_cast<std::size_t>(500 + 37 * (i / 12))] = -30.0f;
        history.append(row);
    }
    added = 120;
    SpectrogramView view;
    give(view);
    const QImage full = render(view, {1024, 240});
    SpectrogramView narrowView;
    give(narrowView);
    const QImage narrow = render(narrowView, {600, 240});
    EXPECT_EQ(narrowView.raster().key()->width, 600);
    EXPECT_EQ(view.raster().key()->width, 1024);
    for (int y = 12; y < 240; y += 24) { // the middle of each tone's 24 lines
        const int expected = brightest(full, y);
        EXPECT_NEAR(expected, 223, 1) << y; // 70 × 255 / 80 = 223.1
        EXPECT_LE(std::abs(brightest(narrow, y) - expected), 1) << "line " << y;
    }
}

TEST_F(SpectrogramViewTest, KeptPictureDrawsAsAFreshViewDoes)
{
    // Rows with a moving tone, drawn live frame by frame, against a view that draws them for
    // the first time: two lines a row (240 lines for 120 rows), 5/2 (300), 5/2 wider than
    // the raster (1300) and fewer lines than rows (83), each past a wrap of the rings, after
    // a resize and a range change.
    const auto rowAt = [](int i) {
        std::vector<float> row(1024, -100.0f + static_cast<float>(i % 40));
        row[static_cast<std::size_t>((i * 13) % 1024)] = -25.0f;
        return row;
    };
    int next = 0;
    const auto append = [&](int count) {
        for (int i = 0; i < count; ++i)
            history.append(rowAt(next++));
        added += count;
    };
    append(150);
    SpectrogramView view;
    give(view);
    const auto compare = [&](QSize size, const char* what) {
        const QImage kept = render(view, size);
        SpectrogramView fresh;
        give(fresh);
        EXPECT_EQ(kept, render(fresh, size)) << what << " at " << size.width() << " x " << size.height();
    };
    for (const QSize size : {QSize(1024, 240), QSize(1000, 300), QSize(1300, 300), QSize(1200, 83)}) {
        render(view, size);
        for (int step : {1, 3, 1, 0, 2, 119, 60, 1}) {
            append(step);
            view.setRows(&history, added);
            compare(size, "after new rows");
        }
        EXPECT_EQ(view.picture().lastPath(), spectrogram::SpectrogramPicture::Path::incremental);
    }
    compare({800, 200}, "after a resize");
    SpectrogramViewInputs in = view.inputs();
    in.floorDB = -90.0;
    view.setInputs(in);
    const QImage ranged = render(view, {800, 200});
    SpectrogramView fresh;
    give(fresh);
    fresh.setInputs(in);
    EXPECT_EQ(ranged, render(fresh, {800, 200}));
}

TEST_F(SpectrogramViewTest, LookingBackAndReturningDrawsAsAFreshViewDoes)
{
    // Live frames, a look back (new rows arriving meanwhile), and the return to live with the
    // frames after it, against a view that draws each state for the first time: one device
    // pixel per frequency, wider than the raster with 5/2 lines a row, and fewer lines than
    // rows.
    const auto rowAt = [](int i) {
        std::vector<float> row(1024, -100.0f + static_cast<float>((i * 7) % 60));
        row[static_cast<std::size_t>((i * 29) % 1024)] = -22.0f;
        return row;
    };
    int next = 0;
    for (; next < 400; ++next)
        history.append(rowAt(next));
    added = next;
    for (const QSize size : {QSize(1024, 240), QSize(1300, 300), QSize(1200, 83)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << " x " << size.height());
        SpectrogramView view;
        give(view);
        render(view, size);
        const auto newRows = [&](int count) {
            for (int i = 0; i < count; ++i)
                history.append(rowAt(next++));
            added += count;
            view.setRows(&history, added);
        };
        const auto compare = [&](const char* what) {
            const QImage kept = render(view, size);
            SpectrogramView fresh;
            give(fresh);
            fresh.scrollState().setRowOffset(view.scrollState().rowOffset());
            EXPECT_EQ(kept, render(fresh, size)) << what;
        };
        for (int step : {1, 2, 1}) {
            newRows(step);
            compare("live");
        }
        view.scrollState().setRowOffset(45);
        compare("looking back");
        newRows(3);
        compare("looking back, new rows");
        view.scrollState().returnToLive();
        compare("back to live");
        for (int step : {1, 1, 4}) {
            newRows(step);
            compare("live again");
        }
        EXPECT_EQ(view.raster().lastPath(), spectrogram::SpectrogramRasterCache::Path::incremental);
        EXPECT_EQ(view.picture().lastPath(), spectrogram::SpectrogramPicture::Path::incremental);
    }
}

TEST_F(SpectrogramViewTest, GridInThePictureMatchesTheGridPaintedOverIt)
{
    // The picture holds the grid's pixels: the same as drawFrequencyGrid() painting over a
    // picture of one colour, at several colours, sizes and device pixel ratios.
    struct Case {
        float level;
        QSize size;
        double dpr;
    };
    for (const Case& c : {Case{-100.0f, {1000, 300}, 1.0}, Case{-60.0f, {1024, 240}, 1.0},
             Case{-20.0f, {777, 130}, 1.0}, Case{-45.0f, {600, 150}, 2.0}}) {
        SCOPED_TRACE(::testing::Message()
            << c.level << " dB at " << c.size.width() << " x " << c.size.height() << " @" << c.dpr);
        history.clear();
        fill(130, [&](int) { return c.level; });
        SpectrogramView view;
        give(view);
        const QSize pixels = c.size * c.dpr;
        QImage drawn = testing::blankImage(pixels.width(), pixels.height());
        drawn.setDevicePixelRatio(c.dpr);
        {
            QPainter painter(&drawn);
            view.paintAll(painter, c.size);
        }
        // The picture's colour: the grey of the level's table index.
        const int index = spectrogram::pixelIndex(c.level, spectrogram::levelScale(-100.0, -20.0));
        QImage expected = testing::blankImage(pixels.width(), pixels.height());
        expected.setDevicePixelRatio(c.dpr);
        expected.fill(QColor(index, index, index));
        {
            QPainter painter(&expected);
            SpectrogramView::drawFrequencyGrid(painter, c.size);
        }
        EXPECT_EQ(drawn, expected);
    }
}

TEST(SpectrogramFrequencyAxis, LabelsAndPlaces)
{
    struct Case {
        double hz;
        const char* text;
    };
    for (const Case& c : {Case{20, "20"}, Case{500, "500"}, Case{999.9, "999"}, Case{1000, "1k"}, Case{1500, "1k"},
             Case{10000, "10k"}, Case{20000, "20k"}})
        EXPECT_EQ(SpectrogramFrequencyAxisView::label(c.hz), QString::fromLatin1(c.text)) << c.hz;

    EXPECT_DOUBLE_EQ(SpectrogramFrequencyAxisView::labelCenterX(20, 1000), 12.0);
    EXPECT_NEAR(SpectrogramFrequencyAxisView::labelCenterX(100, 1000), 232.99, 0.005);
    EXPECT_NEAR(SpectrogramFrequencyAxisView::labelCenterX(1000, 1000), 566.32, 0.005);
    EXPECT_NEAR(SpectrogramFrequencyAxisView::labelCenterX(10000, 1000), 899.66, 0.005);
    EXPECT_DOUBLE_EQ(SpectrogramFrequencyAxisView::labelCenterX(20000, 1000), 988.0);
    for (double width : {24.0, 10.0, 0.0})
        for (double f : SpectrogramView::freqAxisLines())
            EXPECT_DOUBLE_EQ(SpectrogramFrequencyAxisView::labelCenterX(f, width), 12.0) << width;

    // The strip and the picture are equally wide: every label but the clamped ends sits on
    // its grid line.
    for (double width : {600.0, 1000.0})
        for (double f : SpectrogramView::freqAxisLines()) {
            if (f == 20.0 || f == 20000.0)
                continue;
            EXPECT_NEAR(SpectrogramFrequencyAxisView::labelCenterX(f, width), SpectrogramView::gridLineX(f, width), 0.5)
                << f << " Hz at " << width;
        }
}

TEST(SpectrogramFrequencyAxis, LabelsThatWouldMeetAreLeftOutEndsLast)
{
    // Every label 18 points wide, 4 points apart at least.
    const std::vector<double> widths(SpectrogramView::freqAxisLines().size(), 18.0);
    struct Case {
        double width;
        const char* shown;
    } const cases[] = {
        {1000, "20 50 100 200 500 1k 2k 5k 10k 20k"},
        // Four modules side by side in the smallest channel window: "10k" would print over
        // "20k" and goes, "50" over "20".
        {236, "20 100 200 500 1k 2k 5k 20k"},
        // The decades crowd out the others.
        {160, "20 100 1k 20k"},
        {50, "20 20k"},
        // Too narrow for both ends: the low one stays.
        {24, "20"},
        {10, ""},
    };
    for (const Case& c : cases) {
        const std::vector<QRectF> boxes = SpectrogramFrequencyAxisView::labelBoxes(QSizeF(c.width, 16), widths);
        QStringList shown;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const double f = SpectrogramView::freqAxisLines()[i];
            if (boxes[i].isEmpty())
                continue;
            shown << SpectrogramFrequencyAxisView::label(f);
            EXPECT_NEAR(boxes[i].center().x(), SpectrogramFrequencyAxisView::labelCenterX(f, c.width), 1e-9);
            EXPECT_DOUBLE_EQ(boxes[i].width(), 18.0);
            for (std::size_t j = 0; j < i; ++j) {
                if (!boxes[j].isEmpty()) {
                    EXPECT_GE(boxes[i].left() - boxes[j].right(), SpectrogramFrequencyAxisView::labelGap) << c.width;
                }
            }
        }
        EXPECT_EQ(shown.join(u' '), QString::fromLatin1(c.shown)) << c.width;
    }
}

TEST(SpectrogramFrequencyAxis, DrawsEachLabelAroundItsCentre)
{
    application();
    // Ink of each label lies around its centre: the middle of the ink of "1k" within a
    // point of the grid line at 600 points.
    QImage image = testing::blankImage(600, 16);
    image.fill(Theme::background());
    {
        QPainter painter(&image);
        SpectrogramFrequencyAxisView::paint(painter, QSizeF(600, 16));
    }
    const double center = SpectrogramView::gridLineX(1000.0, 600.0);
    int left = -1;
    int right = -1;
    for (int x = static_cast<int>(center) - 20; x <= static_cast<int>(center) + 20; ++x)
        for (int y = 0; y < 16; ++y)
            if (!near(image.pixelColor(x, y), Theme::background(), 20)) {
                if (left < 0)
                    left = x;
                right = x;
            }
    ASSERT_GE(left, 0);
    EXPECT_NEAR((left + right + 1) / 2.0, center, 1.5);
}

} // namespace
} // namespace tonvista
