#pragma once
// Shared pieces of the benchmark programs that draw the application's views: the reference
// every view's repaint is measured against, a full-window image blit of the view's size
// (what any painter that shows a whole new picture every frame pays at least), the time of
// one frame at 60 Hz, and a main that runs the benchmarks inside a Qt application object on
// the offscreen platform (painting needs one; no display does).
//
// The views' figures are process CPU time, not wall time: on a machine shared with other
// builds a painting thread waits for a core far longer than it paints, and that wait would
// swamp both the subject and the reference. Process time also counts what QPainter hands to
// Qt's thread pool (large fills and conversions).

#include "BenchSupport.h"

#include <QImage>
#include <QPainter>
#include <QSize>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace bench {

// One frame of a 60 Hz display.
inline constexpr double frameNs = 1e9 / 60.0;

// The aim for every view's repaint: at most half a full-window blit of the same size.
inline constexpr double blitAim = 0.5;

// CPU time of the whole process so far, nanoseconds.
inline double processCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// As timeAlternating() (BenchSupport.h), in process CPU time.
template <class Subject, class Reference>
AlternatingTimes timeAlternatingCpu(benchmark::State& state, Subject&& subject, Reference&& reference, int batch = 16)
{
    return timeAlternating(
        state, std::forward<Subject>(subject), std::forward<Reference>(reference), batch, processCpuNs);
}

// A prepared picture of `size` device pixels drawn whole into a window's image of the same
// size (RGB32, as the window's backing store), through QPainter: the reference.
class FullWindowBlit {
public:
    explicit FullWindowBlit(QSize size) : picture_(size, QImage::Format_RGB32), window_(size, QImage::Format_RGB32)
    {
        for (int y = 0; y < picture_.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture_.scanLine(y));
            for (int x = 0; x < picture_.width(); ++x)
                line[x] = qRgb(x * 255 / std::max(1, picture_.width()), y * 255 / std::max(1, picture_.height()), 64);
        }
        window_.fill(Qt::black);
    }

    void run()
    {
        QPainter painter(&window_);
        painter.drawImage(0, 0, picture_);
        painter.end();
        benchmark::DoNotOptimize(window_.constBits());
        benchmark::ClobberMemory();
    }

private:
    QImage picture_;
    QImage window_;
};

// Reports a repaint measured against FullWindowBlit: "<name>_ns", "blit_ns" and "xBlit" (the
// ratio; the aim is at most blitAim).
inline void reportAgainstBlit(benchmark::State& state, const AlternatingTimes& times, const std::string& name = "paint")
{
    if (!times.valid())
        return;
    state.counters[name + "_ns"] = times.subjectNs;
    state.counters["blit_ns"] = times.referenceNs;
    state.counters["xBlit"] = times.ratio();
}

template <class Application>
int runBenchmarksIn(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
