#pragma once
// Shared pieces of the benchmark programs that draw the application's views: the time
// budget of one frame at 60 Hz, and a main that runs the benchmarks inside a Qt
// application object on the offscreen platform (painting needs one; no display does).

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace bench {

// One frame of a 60 Hz display, the budget figures are reported against.
inline constexpr double frameNs = 1e9 / 60.0;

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
