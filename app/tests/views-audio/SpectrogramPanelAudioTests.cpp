// The spectrogram panel end to end on the private sound server: a tone through the pipe
// source, the engine measuring, rows arriving in the panel at 60 a second and painted as
// they come, a drag looking back and a double-click returning to the live edge.

#include "WidgetCaptureFixture.h"
#include "engine/live/LiveMeterData.h"
#include "modules/spectrogram/SpectrogramPanelView.h"
#include "modules/spectrogram/SpectrogramView.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

using namespace capturetest;

using SpectrogramPanelAudioTest = WidgetCaptureFixture;

TEST_F(SpectrogramPanelAudioTest, RowsArriveLiveAndTheViewScrollsBack)
{
    PipeWriter writer(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(writer.ok());
    SpectrogramPanelView panel(engine());
    panel.resize(900, 500);
    panel.show();
    SpectrogramView& view = panel.view();
    ASSERT_TRUE(startAndWait());

    // The first rows, then a steady stretch.
    ASSERT_TRUE(runUntil([&] { return view.inputs().rowsAdded > 30; }, 10000ms));
    const long long rows0 = view.inputs().rowsAdded;
    const auto t0 = Clock::now();
    runFor(4000ms);
    const long long rows1 = view.inputs().rowsAdded;
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double rate = static_cast<double>(rows1 - rows0) / seconds;
    std::printf("rows in the panel: %lld in %.3f s, %.2f a second\n", rows1 - rows0, seconds, rate);
    EXPECT_NEAR(rate, 60.0, 3.0) << rows1 - rows0 << " rows in " << seconds << " s";

    // The picture keeps up, live, painting only the new rows.
    EXPECT_TRUE(runUntil([&] { return view.raster().renderedRowsAdded() >= rows1; }, 2000ms));
    EXPECT_TRUE(view.raster().wasLive());
    EXPECT_NE(view.raster().lastPath(), spectrogram::SpectrogramRasterCache::Path::full);
    // The tone's column in the newest line is far above the bottom colour.
    const auto& key = *view.raster().key();
    const auto& pixels = view.raster().pixels();
    const std::size_t line = static_cast<std::size_t>(key.height - 1) * static_cast<std::size_t>(key.width) * 4;
    const double toneX = SpectrogramView::gridLineX(toneHz, key.width);
    int brightest = 0;
    for (int x = static_cast<int>(toneX) - 4; x <= static_cast<int>(toneX) + 4; ++x)
        brightest = std::max(brightest, int(pixels[line + 4 * static_cast<std::size_t>(x) + 1])); // green
    EXPECT_GT(brightest, 120);

    // A drag down by half the height looks half a screen back and stays there as rows come.
    const int visible = view.visibleRows();
    ASSERT_GE(
        static_cast<int>(engine().holders().liveData(panel.channelID())->spectrogramHistory().size()), visible * 2);
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(400, 20));
    QTest::mouseMove(&view, QPoint(400, 20 + view.height() / 2));
    EXPECT_NEAR(static_cast<double>(view.scrollState().rowOffset()), visible / 2.0, 1.0);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(400, 20 + view.height() / 2));
    const long long offset = view.scrollState().rowOffset();
    EXPECT_EQ(view.badge().text(), QStringLiteral("HISTORY \u00B7 double-click to resume"));
    const long long before = view.inputs().rowsAdded;
    ASSERT_TRUE(runUntil([&] { return view.inputs().rowsAdded > before + 10; }, 2000ms));
    runFor(100ms);
    EXPECT_EQ(view.scrollState().rowOffset(), offset);
    EXPECT_FALSE(view.raster().wasLive());

    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(400, 200));
    EXPECT_EQ(view.scrollState().rowOffset(), 0);
    EXPECT_EQ(view.badge().text(), QStringLiteral("LIVE"));
    const long long back = view.inputs().rowsAdded;
    ASSERT_TRUE(runUntil([&] { return view.raster().renderedRowsAdded() > back + 5; }, 2000ms));
    EXPECT_TRUE(view.raster().wasLive());

    engine().measurement().stop();
}

} // namespace
} // namespace tonvista
