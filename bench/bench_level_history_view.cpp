// Cost of drawing the level-history graph of an 8-hour session recorded at 60 values a
// second (the display tick's rate) at 1200 × 300, with two overlays of the same length,
// against a full-window image blit of the same size (ViewBenchSupport.h) measured in the
// same run:
//   "paint_ns"        one whole drawing
//   "blit_ns"         one blit of a prepared 1200 × 300 picture into the window's image
//   "xBlit"           the ratio of the two; the aim is at most 0.5
// Two windows: the whole session, and its last minute, each drawn whole (as a report page
// draws it) and live: the session going on at one value per display frame, drawn frame
// after frame through the live view's kept picture (LevelHistoryGraphPicture), which adds
// only the new columns, moves the window's pixels of the plot when the plot moved by whole
// columns (as the view scrolls them), and paints only what changed ("repainted": its share
// of the window); the frame's recording is timed apart and left out of "paint_ns"
// ("record_ns"); "wholeShare" is the share of frames that drew the picture whole. A third
// live case draws the whole of a session that started a minute before, whose span still
// grows by a large share. The drawing and the blit run in alternating batches, so both see
// the same machine load. Times are process CPU time (ViewBenchSupport.h).

#include "modules/levelhistory/LevelHistoryGraph.h"

#include "BenchSupport.h"
#include "ViewBenchSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

namespace {

constexpr QSize viewSize(1200, 300);
constexpr double sessionSeconds = 8.0 * 3600.0;
constexpr double recordsPerSecond = 60.0;

// A recorder as a channel's, filled with 8 hours of a wandering level and some noise.
std::unique_ptr<sonacore::SPLHistoryRecorder> session(double base, unsigned seed, double seconds)
{
    auto recorder = std::make_unique<sonacore::SPLHistoryRecorder>(
        sonacore::SPLHistoryRecorder::standardMetrics("user"), 0.1, 144000, 3.0);
    recorder->reset(std::chrono::system_clock::now());
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<double> values(recorder->metrics().size());
    const auto count = static_cast<long long>(seconds * recordsPerSecond);
    for (long long k = 0; k < count; ++k) {
        const double t = static_cast<double>(k) / recordsPerSecond;
        const double level = base + 8.0 * std::sin(t / 300.0) + 4.0 * std::sin(t / 17.0) + noise(random);
        std::fill(values.begin(), values.end(), level);
        recorder->record(values, t);
    }
    return recorder;
}

struct Session {
    explicit Session(double seconds)
        : main(session(82.0, 1, seconds)), second(session(74.0, 2, seconds)), third(session(68.0, 3, seconds))
    {
    }
    std::unique_ptr<sonacore::SPLHistoryRecorder> main;
    std::unique_ptr<sonacore::SPLHistoryRecorder> second;
    std::unique_ptr<sonacore::SPLHistoryRecorder> third;
};

Session& theSession()
{
    static Session s(sessionSeconds);
    return s;
}

// A session a minute old, whose whole span still grows by a large share in seconds.
Session& youngSession()
{
    static Session s(60.0);
    return s;
}

// The pixels of `area` moved `dx` to the right (left when negative), row by row within the
// image, as QWidget::scroll() moves a widget's pixels in its window's backing store.
void scroll(QImage& image, const QRect& area, int dx)
{
    const int count = area.width() - std::abs(dx);
    if (count <= 0)
        return;
    const int to = dx < 0 ? area.left() : area.left() + dx;
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(bits + static_cast<qsizetype>(y) * stride);
        std::memmove(line + to, line + to - dx, static_cast<std::size_t>(count) * sizeof(QRgb));
    }
}

void paintBench(
    benchmark::State& state, std::optional<double> windowSeconds, bool live = false, Session& s = theSession())
{
    tonvista::LevelHistoryGraphInputs in;
    in.live = live;
    in.recorder = s.main.get();
    in.windowSeconds = windowSeconds;
    in.overlays.push_back({QUuid::createUuid(), s.second.get(), 0, {0.35, 0.75, 1.0, 1.0}, 0.0});
    in.overlays.push_back({QUuid::createUuid(), s.third.get(), 0, {0.85, 0.45, 1.0, 1.0}, 0.0});
    in.hoverX = 700.0;
    QImage image(viewSize, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    bench::FullWindowBlit blit(viewSize);
    tonvista::LevelHistoryGraphPicture picture;
    std::vector<double> values(s.main->metrics().size());
    const auto record = [&](sonacore::SPLHistoryRecorder& recorder, double level) {
        std::fill(values.begin(), values.end(), level);
        recorder.record(values, recorder.duration() + 1.0 / recordsPerSecond);
    };
    long long frame = 0;
    double wholeFrames = 0.0;
    double recordNs = 0.0;
    double repaintedShare = 0.0;
    double drawnColumns = 0.0;
    auto times = bench::timeAlternatingCpu(
        state,
        [&](int) {
            if (live) {
                const double start = bench::processCpuNs();
                const double wobble = 3.0 * std::sin(static_cast<double>(++frame) / 40.0);
                record(*s.main, 82.0 + wobble);
                record(*s.second, 74.0 - wobble);
                record(*s.third, 68.0 + wobble);
                recordNs += bench::processCpuNs() - start;
            }
            if (live) {
                // As the live view does: the picture brought up to date, then only what
                // changed painted into the window.
                picture.update(viewSize, in);
                wholeFrames += picture.lastWork().whole ? 1.0 : 0.0;
                drawnColumns += picture.lastWork().drawnColumns;
                if (const auto moved = picture.takeScroll())
                    scroll(image, moved->area, moved->dx);
                const QRegion changed = picture.takeChanged();
                for (const QRect& r : changed)
                    repaintedShare += static_cast<double>(r.width()) * r.height()
                        / (static_cast<double>(viewSize.width()) * viewSize.height());
                if (!changed.isEmpty()) { // the view asks for no repaint then
                    QPainter painter(&image);
                    painter.setClipRegion(changed);
                    picture.paint(painter, viewSize, in, changed);
                    painter.end();
                }
            } else {
                QPainter painter(&image);
                tonvista::paintLevelHistory(painter, viewSize, in);
                painter.end();
            }
            benchmark::DoNotOptimize(image.constBits());
        },
        [&] { blit.run(); }, 4);
    if (live && frame > 0) {
        times.subjectNs -= recordNs / static_cast<double>(frame);
        state.counters["record_ns"] = recordNs / static_cast<double>(frame);
    }
    bench::reportAgainstBlit(state, times);
    if (live && frame > 0) {
        state.counters["wholeShare"] = wholeFrames / static_cast<double>(frame);
        state.counters["columnsDrawn"] = drawnColumns / static_cast<double>(frame);
        state.counters["repainted"] = repaintedShare / static_cast<double>(frame);
    }
}

void BM_PaintLevelHistoryWholeSession(benchmark::State& state)
{
    paintBench(state, std::nullopt);
}
BENCHMARK(BM_PaintLevelHistoryWholeSession)->Unit(benchmark::kMillisecond);

void BM_PaintLevelHistoryLastMinute(benchmark::State& state)
{
    paintBench(state, 60.0);
}
BENCHMARK(BM_PaintLevelHistoryLastMinute)->Unit(benchmark::kMillisecond);

// After the benchmarks above: these record into the session.
void BM_PaintLevelHistoryLiveWholeSession(benchmark::State& state)
{
    paintBench(state, std::nullopt, true);
}
BENCHMARK(BM_PaintLevelHistoryLiveWholeSession)->Unit(benchmark::kMillisecond);

void BM_PaintLevelHistoryLiveLastMinute(benchmark::State& state)
{
    paintBench(state, 60.0, true);
}
BENCHMARK(BM_PaintLevelHistoryLiveLastMinute)->Unit(benchmark::kMillisecond);

void BM_PaintLevelHistoryLiveYoungSession(benchmark::State& state)
{
    paintBench(state, std::nullopt, true, youngSession());
}
BENCHMARK(BM_PaintLevelHistoryLiveYoungSession)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarksIn<QGuiApplication>(argc, argv);
}
