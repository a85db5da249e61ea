// Cost of the engine's whole display tick (building the requests, the analysis pass of
// every channel in parallel on the analysis queue's pool, and the publish of every frame on
// the main thread) for 1, 8 and 32 channels, each with its RTA (1/3 octave, ring-out on the
// main input) and spectrogram shown, against the reference measured in the same run: the
// bare FFTW transforms of one channel's pass (4096 and 8192 points).
//
//   WholeTick/N        ticks back to back, reference and ticks in alternating batches:
//     "ticksPerSecond"   ticks the machine could sustain (wall time)
//     "cpuPerChannel"    CPU time of all threads per channel at 60 ticks a second, as a
//                        fraction of one core
//     "xBareFFTs"        CPU time per channel and tick / the bare transforms of one channel
//   TimerTick/N/W      the real 60 Hz display timer for 120 ticks with the analysis pool
//                      limited to W threads (the caller included), the main thread asleep
//                      in its event loop between ticks:
//     "skippedTicks"     ticks that came while a pass was still running
//     "passesPerSecond"  passes published per second
//     "p99OfBudget"      99th percentile of the time from the tick that starts a pass to the
//                        publish of its last channel, as a fraction of the 1/60 s budget
//                        ("medianOfBudget" the median)
//   TimerTickBusyCore/N/W  the same for 600 ticks while another process spins on one of the CPUs
//                      the program may use (run it pinned to two: taskset -c 2,3)
//
// The samples stay in the processors (each pass analyses the newest 8192), so capture
// costs nothing here; a monotonic clock moved by 1/60 s per tick paces the spectrogram rows
// as a running measurement does.

#include "BenchSupport.h"
#include "EngineBenchSupport.h"

#include "engine/ChannelHoldersProbe.h"
#include "engine/MeasurementProbe.h"
#include "engine/MeterEngine.h"
#include "engine/devices/DeviceProvider.h"
#include "engine/live/MeterChannel.h"
#include "engine/pipeline/ChannelProcessor.h"
#include "engine/pipeline/ChannelSpec.h"
#include "engine/pipeline/SerialQueue.h"
#include "engine/settings/Persistence.h"
#include <QTimer>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QEventLoop>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tonvista {

// The engine's display pipeline, driven by hand through the measurement's interface.
struct TickDriver {
    // A new run over the processors the bench installed, as a start begins one.
    static void beginRun(MeterEngine& engine) { engine.measurement().beginRun(engine.measurement().steadyNow()); }
    static void tick(MeterEngine& engine) { engine.measurement().tick(); }
    static bool analysisInFlight(const MeterEngine& engine)
    {
        return MeasurementProbe::analysisInFlight(engine.measurement());
    }
    static void startDisplayTimer(MeterEngine& engine) { engine.measurement().startDisplayTimer(); }
    static void stopDisplayTimer(MeterEngine& engine) { engine.measurement().stopDisplayTimer(); }
    static QTimer* displayTimer(MeterEngine& engine) { return MeasurementProbe::displayTimer(engine.measurement()); }
};

} // namespace tonvista

using namespace tonvista;
using Access = TickDriver;

namespace {

constexpr double sampleRate = 48000.0;

// An engine with `channels` channels (the main input and extra channels on the default
// input), each with a processor equipped as a start equips it, 8192 samples in its buffer,
// and its RTA and spectrogram shown.
struct Rig {
    QTemporaryDir folder;
    std::unique_ptr<MeterEngine> engine;
    bench::TickClock clock;

    Rig(int channels, bool realClock)
    {
        engine = std::make_unique<MeterEngine>(
            std::make_unique<Persistence>(folder.filePath("bench.conf")), std::make_unique<bench::NoDevices>());
        if (!realClock)
            engine->measurement().setClock(clock.function());
        std::vector<ChannelConfig> extras(static_cast<std::size_t>(channels - 1));
        for (auto& c : extras)
            c.id = QUuid::createUuid();
        engine->settings().extraChannels.set(extras);
        const auto signal = bench::testSignal(analysis::blockSamples + 4096, sampleRate);
        for (const ChannelInfo& info : engine->channels().activeChannelInfos()) {
            // Mono, as the bench feeds one side.
            auto p = std::make_shared<ChannelProcessor>(info.id, false);
            p->prepare(ChannelSpec::forChannel(info, sampleRate, {sonacore::Weighting::a, 60.0},
                sonacore::RingOutDetector::Sensitivity::normal,
                realClock ? ChannelProcessor::NowFunction(&Measurement::Clock::now) : clock.function()));
            p->ingest(signal.data(), nullptr, static_cast<std::ptrdiff_t>(signal.size()));
            ChannelHoldersProbe::meterChannel(engine->holders(), info.id)->setProcessor(p);
            engine->demands().add(ChannelDemand::rta, info.id);
            engine->demands().add(ChannelDemand::spectrogram, info.id);
        }
        Access::beginRun(*engine);
    }

    // One tick, its pass and its publish.
    void tick()
    {
        clock.advance();
        Access::tick(*engine);
        MeasurementProbe::analysisQueue(engine->measurement()).drain();
        QCoreApplication::processEvents();
    }
};

double processCPUNs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

void BM_WholeTick(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    Rig rig(channels, false);
    for (int i = 0; i < 10; ++i)
        rig.tick(); // set-up passes: state lists and correction gains
    const auto signal = bench::testSignal(8192, sampleRate);
    bench::BareTransform rta(4096, signal);
    bench::BareTransform spectrogram(8192, signal);

    using Clock = std::chrono::steady_clock;
    constexpr int batch = 8;
    Clock::duration tickWall{};
    Clock::duration referenceWall{};
    double tickCPU = 0.0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < batch; ++i) {
            rta.run();
            spectrogram.run();
        }
        const auto t1 = Clock::now();
        const double c0 = processCPUNs();
        for (int i = 0; i < batch; ++i)
            rig.tick();
        const double c1 = processCPUNs();
        const auto t2 = Clock::now();
        referenceWall += t1 - t0;
        tickWall += t2 - t1;
        tickCPU += c1 - c0;
        runs += batch;
    }
    if (runs == 0)
        return;
    const double n = static_cast<double>(runs);
    const double tickNs = std::chrono::duration<double, std::nano>(tickWall).count() / n;
    const double referenceNs = std::chrono::duration<double, std::nano>(referenceWall).count() / n;
    const double cpuPerChannelNs = tickCPU / n / channels;
    state.counters["ticksPerSecond"] = 1e9 / tickNs;
    state.counters["cpuPerChannel"] = cpuPerChannelNs * 60.0 / 1e9;
    state.counters["xBareFFTs"] = cpuPerChannelNs / referenceNs;
    state.counters["tick_ns"] = tickNs;
    state.counters["bareFFTs_ns"] = referenceNs;
}
BENCHMARK(BM_WholeTick)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Keeps one CPU busy while it lives: another process spinning on the last CPU this program
// may use (with the program pinned to two cores, one of them), competing with the analysis
// pool as another busy program would.
class BusyCore {
public:
    BusyCore()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        int cpu = -1;
        if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
            for (int c = 0; c < CPU_SETSIZE; ++c) {
                if (CPU_ISSET(c, &allowed))
                    cpu = c;
            }
        }
        child_ = ::fork();
        if (child_ == 0) {
            // The child only spins (async-signal-safe calls only after fork) until killed.
            if (cpu >= 0) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                sched_setaffinity(0, sizeof(one), &one);
            }
            volatile std::uint64_t spins = 0;
            for (;;)
                spins = spins + 1;
        }
    }
    ~BusyCore()
    {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }
    BusyCore(const BusyCore&) = delete;
    BusyCore& operator=(const BusyCore&) = delete;

private:
    pid_t child_ = -1;
};

struct TimerRun {
    long long timeouts = 0;
    long long passes = 0;
    double seconds = 0.0;
    std::vector<double> passSeconds; // tick that started a pass .. publish of its last channel
};

// The real 60 Hz display timer for `ticks` timeouts, the main thread asleep in its event
// loop between them.
TimerRun runTimer(Rig& rig, long long ticks)
{
    using Clock = std::chrono::steady_clock;
    TimerRun run;
    run.passSeconds.reserve(static_cast<std::size_t>(ticks));
    std::optional<Clock::time_point> passStart;
    QEventLoop loop;
    QObject counter;
    // The last channel is published last: its changed(), sent after its writes, ends the pass.
    const auto last = rig.engine->channels().activeChannelInfos().back().id;
    QObject::connect(&ChannelHoldersProbe::meterChannel(rig.engine->holders(), last)->live(), &LiveMeterData::changed,
        &counter, [&] {
            ++run.passes;
            if (passStart) {
                run.passSeconds.push_back(std::chrono::duration<double>(Clock::now() - *passStart).count());
                passStart.reset();
            }
        });
    Access::startDisplayTimer(*rig.engine);
    // Runs after the engine's own timeout handler (connected first): a pass in flight
    // that has no start yet was started by this tick.
    QObject::connect(Access::displayTimer(*rig.engine), &QTimer::timeout, &counter, [&] {
        if (Access::analysisInFlight(*rig.engine) && !passStart)
            passStart = Clock::now();
        if (++run.timeouts >= ticks)
            loop.quit();
    });
    QElapsedTimer elapsed;
    elapsed.start();
    loop.exec();
    run.seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
    Access::stopDisplayTimer(*rig.engine);
    MeasurementProbe::analysisQueue(rig.engine->measurement()).drain();
    QCoreApplication::processEvents();
    return run;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

void reportTimerRun(benchmark::State& state, const TimerRun& run)
{
    constexpr double budgetSeconds = 1.0 / 60.0;
    // Every timeout that did not start a pass was skipped: a pass was in flight.
    state.counters["skippedTicks"] = static_cast<double>(std::max(0LL, run.timeouts - run.passes));
    state.counters["ticks"] = static_cast<double>(run.timeouts);
    state.counters["passesPerSecond"] = run.seconds > 0.0 ? static_cast<double>(run.passes) / run.seconds : 0.0;
    state.counters["p99OfBudget"] = percentile(run.passSeconds, 0.99) / budgetSeconds;
    state.counters["medianOfBudget"] = percentile(run.passSeconds, 0.5) / budgetSeconds;
}

// The real 60 Hz timer for `ticks` ticks over state.range(0) channels with state.range(1)
// analysis threads, with another process spinning on one of the cores when `busyCore`.
void timerTicks(benchmark::State& state, int ticks, bool busyCore)
{
    const int channels = static_cast<int>(state.range(0));
    const int workers = static_cast<int>(state.range(1));
    Rig rig(channels, true);
    MeasurementProbe::analysisQueue(rig.engine->measurement()).pool().setMaxThreadCount(workers);
    for (int i = 0; i < 10; ++i)
        rig.tick();
    TimerRun run;
    for (auto _ : state) {
        const std::optional<BusyCore> busy = busyCore ? std::make_optional<BusyCore>() : std::nullopt;
        run = runTimer(rig, ticks);
    }
    reportTimerRun(state, run);
}

void BM_TimerTick(benchmark::State& state)
{
    timerTicks(state, 120, false);
}
BENCHMARK(BM_TimerTick)->Args({32, 2})->Args({32, 8})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TimerTickBusyCore(benchmark::State& state)
{
    timerTicks(state, 600, true);
}
BENCHMARK(BM_TimerTickBusyCore)->Args({32, 2})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv); // the engine's queued completions need one
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
