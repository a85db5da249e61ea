// UI-thread cost of the main window at 1920 x 1080 with all four modules in it (SPL meter,
// level history, RTA and spectrogram, stacked) on a live main input, per display tick, as
// a fraction of one 60 Hz frame (16.67 ms). The panels come from the table of module kinds
// (windows/ModuleKinds.h), so the figure is that of whatever panels it makes; the RTA
// and spectrogram work is what those panels demand themselves once shown (the run stops
// with an error when either is missing).
//
// Each tick: the engine's tick on the main thread, the analysis pass on the analysis queue
// (waited for, not counted), then the main thread's turn of the event loop: the publish of
// the frame into the live data and every repaint the views asked for, painted into the
// window's backing store (offscreen platform).
//
//   MainWindowTick        what the views ask for on their own
//     "uiCpuOfFrame"        main-thread CPU time per tick / 16.67 ms
//     "uiWallOfFrame"       main-thread wall time per tick (tick + event loop, the pass's
//                           wait excluded) / 16.67 ms
//     "uiAllThreadsCpuOfFrame"  the CPU time of every thread of the process over the same
//                           spans / 16.67 ms: the main thread's share plus the work it hands
//                           to Qt's thread pool (image scaling, large fills), which the first
//                           figure does not see
//     "p99TickOfFrame"      the 99th percentile of the main thread's wall time per tick /
//                           16.67 ms (the aim: under 0.25)
//     "uiCpuXBlit"          main-thread CPU time per tick / that of one full-window blit
//                           (a prepared 1920 x 1080 picture drawn into an image of the window's
//                           size, ViewBenchSupport.h), the blit timed after every tick in the
//                           same run, so both see the same load
//   MainWindowTickRepaintAll  the same with the whole window repainted on every tick (the
//                           bound: every module redrawn)

#include "BenchSupport.h"
#include "EngineBenchSupport.h"
#include "ViewBenchSupport.h"

#include "engine/ChannelHoldersProbe.h"
#include "engine/MeasurementProbe.h"
#include "engine/MeterEngine.h"
#include "engine/devices/DeviceProvider.h"
#include "engine/live/MeterChannel.h"
#include "engine/pipeline/ChannelProcessor.h"
#include "engine/pipeline/ChannelSpec.h"
#include "engine/pipeline/SerialQueue.h"
#include "engine/profiles/ProfileStore.h"
#include "engine/settings/Persistence.h"
#include "windows/AppContext.h"
#include "windows/MainWindow.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace tonvista {

struct MainWindowBenchAccess {
    static void beginRun(MeterEngine& engine) { engine.measurement().beginRun(engine.measurement().steadyNow()); }
    static void tick(MeterEngine& engine) { engine.measurement().tick(); }
    static void drain(MeterEngine& engine) { MeasurementProbe::analysisQueue(engine.measurement()).drain(); }
};

} // namespace tonvista

using namespace tonvista;

namespace {

constexpr double sampleRate = 48000.0;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "bench_main_window";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

double cpuNs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double threadCPUNs()
{
    return cpuNs(CLOCK_THREAD_CPUTIME_ID);
}

double processCPUNs()
{
    return cpuNs(CLOCK_PROCESS_CPUTIME_ID);
}

struct TickCost {
    double cpu = 0.0;    // main thread
    double allCpu = 0.0; // every thread, over the main thread's spans
    double wall = 0.0;
};

// The application with no window opened by scene: the main window alone.
class MainWindowOnly final : public AppContext {
public:
    using AppContext::AppContext;
    QWidget* openScene(const QString&, const std::optional<QUuid>&) override { return nullptr; }
};

// The engine with a processor on the main input, fed with the test signal, and the main
// window over it; the panels on screen demand the RTA and spectrogram.
struct Rig {
    QTemporaryDir folder;
    std::unique_ptr<MeterEngine> engine;
    bench::TickClock clock;
    std::vector<float> signal = bench::testSignal(8192, sampleRate);
    std::shared_ptr<ChannelProcessor> processor;
    std::unique_ptr<AppContext> app;
    MainWindow* window = nullptr;

    Rig()
    {
        application();
        engine = std::make_unique<MeterEngine>(
            std::make_unique<Persistence>(folder.filePath("bench.conf")), std::make_unique<bench::NoDevices>());
        engine->measurement().setClock(clock.function());
        engine->applyLayoutPreset(LayoutPreset::allInMainWindow);
        const ChannelInfo& info = engine->channels().mainChannelInfo();
        processor = std::make_shared<ChannelProcessor>(info.id, false);
        processor->prepare(ChannelSpec::forChannel(info, sampleRate, {sonacore::Weighting::a, 60.0},
            sonacore::RingOutDetector::Sensitivity::normal, clock.function()));
        processor->ingest(signal.data(), nullptr, static_cast<std::ptrdiff_t>(signal.size()));
        ChannelHoldersProbe::meterChannel(engine->holders(), info.id)->setProcessor(processor);
        app = std::make_unique<MainWindowOnly>(*engine);
        window = new MainWindow(*app);
        window->resize(1920, 1080);
        window->show();
        QCoreApplication::processEvents();
        MainWindowBenchAccess::beginRun(*engine);
    }

    ~Rig()
    {
        delete window;
        QCoreApplication::processEvents();
    }

    // One tick; the main thread's share of it in CPU and wall nanoseconds.
    TickCost tick(bool repaintAll)
    {
        clock.advance();
        // 800 new samples a tick (48 kHz / 60), as capture delivers them.
        processor->ingest(signal.data(), nullptr, 800);
        const auto w0 = std::chrono::steady_clock::now();
        const double c0 = threadCPUNs();
        const double p0 = processCPUNs();
        MainWindowBenchAccess::tick(*engine);
        const double p1 = processCPUNs();
        const double c1 = threadCPUNs();
        const auto w1 = std::chrono::steady_clock::now();
        MainWindowBenchAccess::drain(*engine);
        const auto w2 = std::chrono::steady_clock::now();
        const double c2 = threadCPUNs();
        const double p2 = processCPUNs();
        QCoreApplication::processEvents();
        if (repaintAll)
            window->repaint();
        const double p3 = processCPUNs();
        const double c3 = threadCPUNs();
        const auto w3 = std::chrono::steady_clock::now();
        const double wall = std::chrono::duration<double, std::nano>((w1 - w0) + (w3 - w2)).count();
        return {(c1 - c0) + (c3 - c2), (p1 - p0) + (p3 - p2), wall};
    }
};

void run(benchmark::State& state, bool repaintAll)
{
    Rig rig;
    const QUuid& main = rig.engine->channels().mainChannelInfo().id;
    if (!rig.engine->demands().isDemanded(ChannelDemand::rta, main)
        || !rig.engine->demands().isDemanded(ChannelDemand::spectrogram, main)) {
        state.SkipWithError("the window's panels demand no RTA or no spectrogram");
        return;
    }
    for (int i = 0; i < 30; ++i)
        rig.tick(repaintAll); // set-up passes
    bench::FullWindowBlit blit(rig.window->size());
    TickCost total;
    double blitCpu = 0.0;
    std::vector<double> walls;
    std::int64_t ticks = 0;
    for (auto _ : state) {
        const TickCost t = rig.tick(repaintAll);
        total.cpu += t.cpu;
        total.allCpu += t.allCpu;
        total.wall += t.wall;
        walls.push_back(t.wall);
        const double b0 = threadCPUNs();
        blit.run();
        blitCpu += threadCPUNs() - b0;
        ++ticks;
    }
    if (ticks == 0)
        return;
    const auto p99 = walls.begin() + static_cast<std::ptrdiff_t>(0.99 * static_cast<double>(walls.size() - 1));
    std::nth_element(walls.begin(), p99, walls.end());
    state.counters["p99TickOfFrame"] = *p99 / bench::frameNs;
    if (blitCpu > 0.0)
        state.counters["uiCpuXBlit"] = total.cpu / blitCpu;
    if (rig.engine->holders().liveData(main)->spectrogramRowsAdded() < 30) // every tick adds a row
        state.SkipWithError("no spectrogram rows reached the live data");
    state.counters["uiCpuOfFrame"] = total.cpu / static_cast<double>(ticks) / bench::frameNs;
    state.counters["uiAllThreadsCpuOfFrame"] = total.allCpu / static_cast<double>(ticks) / bench::frameNs;
    state.counters["uiWallOfFrame"] = total.wall / static_cast<double>(ticks) / bench::frameNs;
}

void BM_MainWindowTick(benchmark::State& state)
{
    run(state, false);
}

void BM_MainWindowTickRepaintAll(benchmark::State& state)
{
    run(state, true);
}

BENCHMARK(BM_MainWindowTick)->Iterations(600)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MainWindowTickRepaintAll)->Iterations(600)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
