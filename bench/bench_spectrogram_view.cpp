// Cost of the spectrogram picture while live, against references measured in the same run:
//   BM_AddRowIncremental   one new row into a 1024 × 600 raster (the picture moved up one line,
//                          one line painted), against a full repaint of the same raster:
//     "incremental_ns", "full_ns", "xFull" (their ratio)
//   BM_PanelRepaint/...    the view's whole repaint after one new row (raster, the picture at
//                          the device's pixels and its copy, grid) and the frequency strip,
//                          against a full-window image blit of the same size
//                          (ViewBenchSupport.h; aim: at most 0.5):
//     "paint_ns", "blit_ns", "xBlit"
//     args: width, height (points, device pixel ratio 1), rows shown
//   BM_LiveFrame/...       what the widget repaints on a live tick after one new row: the
//                          view alone (the frequency strip is a widget of its own that
//                          repaints only when resized), against a blit of the view's size,
//                          also at the size of the default main window's panel:
//     "paint_ns", "blit_ns", "xBlit"; args as above
//   BM_LiveFrameInWindow/...  the same live frame of the default main window's panel against
//                          a blit of the whole default main window (1200 × 820, as
//                          tools/live-cpu.sh opens it): the view's share of the window's
//                          frame. The live frame copies the view's own area at least once
//                          (its picture, in two parts), so its floor here is that area's
//                          share of the window:
//     "paint_ns", "blit_ns", "xBlit"; args as above
// The subject and the reference run in alternating batches, so both see the same load.
// Times are process CPU time (ViewBenchSupport.h).

#include "engine/live/SpectrogramHistory.h"
#include "engine/settings/SpectrogramColors.h"
#include "modules/spectrogram/SpectrogramFrequencyAxisView.h"
#include "modules/spectrogram/SpectrogramRaster.h"
#include "modules/spectrogram/SpectrogramView.h"

#include "BenchSupport.h"
#include "ViewBenchSupport.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace {

using namespace tonvista;
constexpr int columns = 1024;

// Rows like a live signal: noise about -90 dBFS, a gliding tone and a steady one.
class RowSource {
public:
    std::vector<float> next()
    {
        std::vector<float> row(columns);
        for (int x = 0; x < columns; ++x)
            row[static_cast<std::size_t>(x)] = -90.0f + noise_(random_);
        row[static_cast<std::size_t>(200 + (n_ * 3) % 700)] = -25.0f;
        row[579] = -30.0f;
        ++n_;
        return row;
    }

private:
    std::mt19937 random_{3};
    std::normal_distribution<float> noise_{0.0f, 4.0f};
    long long n_ = 0;
};

void fill(SpectrogramHistory& history, RowSource& source, long long& added, int count)
{
    for (int i = 0; i < count; ++i) {
        history.append(source.next());
        ++added;
    }
}

void BM_AddRowIncremental(benchmark::State& state)
{
    constexpr int height = 600;
    SpectrogramHistory history(7200);
    RowSource source;
    long long added = 0;
    fill(history, source, added, 7200);
    const std::vector<SpectrogramColorStop>& stops = defaultColorStops();
    const QUuid channel = QUuid::createUuid();

    spectrogram::SpectrogramRasterCache live;
    spectrogram::SpectrogramRasterCache reference;
    // The newest `height` rows of the history.
    const spectrogram::RowAt rows = [&history](std::size_t i) { return history[history.size() - height + i]; };
    const auto request = [&](bool isLive) {
        spectrogram::SpectrogramRasterCache::Request r;
        r.rows = &rows;
        r.height = height;
        r.rowsAdded = added;
        r.isLive = isLive;
        r.channel = channel;
        r.columns = columns;
        r.width = columns;
        r.floorDB = -100.0;
        r.ceilingDB = -20.0;
        r.stops = stops;
        return r;
    };
    live.image(request(true));
    // New rows come from a pool made beforehand: appending one copies it into the history.
    std::vector<std::vector<float>> pool;
    for (int i = 0; i < 64; ++i)
        pool.push_back(source.next());
    std::size_t next = 0;
    const auto times = bench::timeAlternatingCpu(
        state,
        [&](int) {
            history.append(pool[next++ % pool.size()]);
            ++added;
            benchmark::DoNotOptimize(live.image(request(true)));
        },
        [&] {
            // A frame while looking back: always a full repaint.
            benchmark::DoNotOptimize(reference.image(request(false)));
        },
        8);
    if (live.lastPath() != spectrogram::SpectrogramRasterCache::Path::incremental)
        state.SkipWithError("the live path was not incremental");
    if (times.valid()) {
        state.counters["incremental_ns"] = times.subjectNs;
        state.counters["full_ns"] = times.referenceNs;
        state.counters["xFull"] = times.ratio();
    }
}
BENCHMARK(BM_AddRowIncremental)->Unit(benchmark::kMicrosecond);

// A live tick of a view of width x height showing `shown` rows, one new row a frame, against
// a full-window blit of the same size, or of `window` when given: with the frequency strip
// (as the panel repaints it) or the view alone (as a live frame repaints it).
void runLiveTicks(benchmark::State& state, bool withStrip, QSize window = {})
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int shown = static_cast<int>(state.range(2));
    SpectrogramHistory history(7200);
    RowSource source;
    long long added = 0;
    fill(history, source, added, 7200);

    SpectrogramView view;
    SpectrogramViewInputs in;
    in.history = &history;
    in.rowsAdded = added;
    in.channel = QUuid::createUuid();
    in.colorStops = defaultColorStops();
    in.timeSpanSeconds = shown / 60.0;
    view.setInputs(in);

    QImage image = withStrip
        ? QImage(width, height + SpectrogramFrequencyAxisView::stripHeight, QImage::Format_ARGB32_Premultiplied)
        : QImage(width, height, QImage::Format_RGB32);
    image.setDevicePixelRatio(1.0);
    bench::FullWindowBlit blit(window.isEmpty() ? image.size() : window);
    const QSizeF picture(width, height);
    {
        QPainter painter(&image);
        view.paintAll(painter, picture);
    }
    std::vector<std::vector<float>> pool;
    for (int i = 0; i < 64; ++i)
        pool.push_back(source.next());
    std::size_t next = 0;
    const auto times = bench::timeAlternatingCpu(
        state,
        [&](int) {
            history.append(pool[next++ % pool.size()]);
            view.setRows(&history, ++added);
            QPainter painter(&image);
            view.paintAll(painter, picture);
            if (withStrip) {
                painter.translate(0, height);
                SpectrogramFrequencyAxisView::paint(painter, QSizeF(width, SpectrogramFrequencyAxisView::stripHeight));
            }
            painter.end();
            benchmark::DoNotOptimize(image.constBits());
        },
        [&] { blit.run(); }, 4);
    if (view.raster().lastPath() != spectrogram::SpectrogramRasterCache::Path::incremental
        || view.picture().lastPath() != spectrogram::SpectrogramPicture::Path::incremental)
        state.SkipWithError("the live path was not incremental");
    bench::reportAgainstBlit(state, times);
}

void BM_PanelRepaint(benchmark::State& state)
{
    runLiveTicks(state, true);
}
BENCHMARK(BM_PanelRepaint)
    ->Args({1024, 600, 600}) // one device pixel per frequency and per row
    ->Args({1200, 400, 120}) // the usual: 2 s stretched over 400 points
    ->Args({600, 300, 120})  // a narrow panel: the columns' maxima
    ->Unit(benchmark::kMillisecond);

void BM_LiveFrame(benchmark::State& state)
{
    runLiveTicks(state, false);
}
BENCHMARK(BM_LiveFrame)
    ->Args({1024, 600, 600})
    ->Args({1200, 400, 120})
    ->Args({600, 300, 120})
    ->Args({1200, 84, 120}) // the default main window's panel: fewer lines than rows
    ->Unit(benchmark::kMillisecond);

void BM_LiveFrameInWindow(benchmark::State& state)
{
    runLiveTicks(state, false, QSize(1200, 820));
}
BENCHMARK(BM_LiveFrameInWindow)->Args({1200, 84, 120})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarksIn<QApplication>(argc, argv);
}
