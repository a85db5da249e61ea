// Cost of one repaint of the RTA panel's spectrum on a display tick: the live spectrum
// binding (the channel's and three overlays' live data and settings into the spectrum
// view's inputs) and the drawing of those inputs at 1200 × 500, for a 1/12-octave channel
// in the "Both" view with peak holds and the X-curve, overlaid by channels at 1/3, 1/6 and
// 1/12 octave (one of them not octave-normalised, so its line is converted). Measured in
// the same run against a full-window image blit of the same size (ViewBenchSupport.h):
//   "repaint_ns"      binding and drawing
//   "binding_ns"      the binding alone
//   "blit_ns"         one blit of a prepared 1200 × 500 picture into the window's image
//   "xBlit"           repaint / blit; the aim for the live repaint is at most 0.5
// Subject and reference run in alternating batches, so both see the same machine load.
// Times are process CPU time (ViewBenchSupport.h).
// BM_RepaintRTAPanel draws through the plain painting function (what report pages and any
// painter use); BM_RepaintRTAPanelLive is what the panel does on screen: new spectra every
// frame (eight frames in turn), drawn by the view's kept canvas and copied to the window;
// BM_RepaintRTAPanelLiveHover the same with the pointer resting over the plot at 1 kHz.

#include "BenchSupport.h"
#include "EngineBenchSupport.h"
#include "ViewBenchSupport.h"

#include "engine/BandTable.h"
#include "engine/ChannelHoldersProbe.h"
#include "engine/MeterEngine.h"
#include "engine/devices/DeviceProvider.h"
#include "engine/live/LiveMeterData.h"
#include "engine/live/MeterChannel.h"
#include "engine/settings/Persistence.h"
#include "kit/SpectrumCanvas.h"
#include "kit/SpectrumGeometry.h"
#include "kit/SpectrumView.h"
#include "modules/rta/LiveSpectrumView.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>

namespace {

using namespace tonvista;

constexpr QSize viewSize(1200, 500);

// A pink-ish spectrum about `level` dB with some noise, one value per entry.
std::vector<double> spectrum(std::size_t count, double level, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<double> levels(count);
    for (std::size_t i = 0; i < count; ++i)
        levels[i] = level - 3.0 * std::log2(1.0 + static_cast<double>(i) / 64.0) + noise(random);
    return levels;
}

void publish(MeterEngine& engine, const QUuid& id, double level, unsigned seed)
{
    const auto table = sharedBandTable(engine.displays().display(id).octaveFraction);
    const std::size_t bands = table->size();
    auto update = ChannelHoldersProbe::meterChannel(engine.holders(), id)->live().update();
    update.setBandLevels(table, spectrum(bands, level + 20.0, seed), spectrum(bands, level + 26.0, seed + 1));
    update.setLineSpectrumDB(spectrum(2049, level, seed + 2));
    update.setLinePeakHoldDB(spectrum(2049, level + 6.0, seed + 3));
}

// The engine with a 1/12-octave main input in "Both" and three overlay channels.
struct Rig {
    QTemporaryDir folder;
    MeterEngine engine{
        std::make_unique<Persistence>(folder.filePath("bench.conf")), std::make_unique<bench::NoDevices>()};
    std::vector<QUuid> overlays;

    Rig()
    {
        engine.displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) {
            d.octaveFraction = sonacore::OctaveFraction::twelfthOctave;
            d.viewMode = SpectrumViewMode::both;
        });
        const sonacore::OctaveFraction fractions[] = {sonacore::OctaveFraction::thirdOctave,
            sonacore::OctaveFraction::sixthOctave, sonacore::OctaveFraction::twelfthOctave};
        std::vector<ChannelConfig> extras(3);
        for (std::size_t k = 0; k < extras.size(); ++k) {
            extras[k].id = QUuid::createUuid();
            extras[k].color = ChannelConfig::palette[k];
            extras[k].display = ChannelDisplaySettings();
            extras[k].display->octaveFraction = fractions[k];
            extras[k].display->octaveNormalized = k != 1;
            overlays.push_back(extras[k].id);
        }
        engine.settings().extraChannels.set(extras);
        publishFrame(0);
    }

    // New spectra on every channel, different for each `frame`.
    void publishFrame(unsigned frame)
    {
        publish(engine, UUID::main, -50.0, 1 + 100 * frame);
        for (std::size_t k = 0; k < overlays.size(); ++k)
            publish(engine, overlays[k], -55.0 - 5.0 * static_cast<double>(k),
                10 + 4 * static_cast<unsigned>(k) + 100 * frame);
    }
};

void BM_RepaintRTAPanel(benchmark::State& state)
{
    Rig rig;
    MeterEngine& engine = rig.engine;
    const std::vector<QUuid>& overlays = rig.overlays;
    const LiveMeterData& live = engine.holders().mainChannel()->live();

    QImage image(viewSize, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    bench::FullWindowBlit blit(viewSize);
    const auto binding = [&] { return liveSpectrumInputs(engine, UUID::main, live, overlays); };
    if (binding().overlays.size() != overlays.size()) {
        state.SkipWithError("the overlays were not bound");
        return;
    }

    // The binding alone, against the same reference, for the split.
    double bindingNs = 0.0;
    {
        const auto start = std::chrono::steady_clock::now();
        constexpr int runs = 200;
        for (int i = 0; i < runs; ++i)
            benchmark::DoNotOptimize(binding());
        bindingNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / runs;
    }

    const auto times = bench::timeAlternatingCpu(
        state,
        [&](int) {
            const SpectrumViewInputs inputs = binding();
            QPainter painter(&image);
            paintSpectrumView(painter, viewSize, inputs);
            painter.end();
            benchmark::DoNotOptimize(image.constBits());
        },
        [&] { blit.run(); }, 4);
    bench::reportAgainstBlit(state, times, "repaint");
    state.counters["binding_ns"] = bindingNs;
}
BENCHMARK(BM_RepaintRTAPanel)->Unit(benchmark::kMillisecond);

void repaintLive(benchmark::State& state, std::optional<double> hoverX)
{
    Rig rig;
    const LiveMeterData& live = rig.engine.holders().mainChannel()->live();
    constexpr unsigned frameCount = 8;
    std::vector<SpectrumViewInputs> frames;
    for (unsigned f = 0; f < frameCount; ++f) {
        rig.publishFrame(f);
        frames.push_back(liveSpectrumInputs(rig.engine, UUID::main, live, rig.overlays));
        frames.back().hoverX = hoverX;
    }
    SpectrumCanvas canvas;
    QImage window(viewSize, QImage::Format_RGB32);
    window.setDevicePixelRatio(1.0);
    bench::FullWindowBlit blit(viewSize);
    unsigned frame = 0;
    const auto times = bench::timeAlternatingCpu(
        state,
        [&](int) {
            const QImage& picture = canvas.render(viewSize, frames[frame++ % frameCount]);
            // The widget asks to repaint the rectangles the frame changed and shows those.
            QPainter painter(&window);
            for (const QRect& changed : canvas.redrawnRects())
                painter.drawImage(changed, picture, changed);
            painter.end();
            benchmark::DoNotOptimize(window.constBits());
        },
        [&] { blit.run(); }, 4);
    bench::reportAgainstBlit(state, times, "repaint");
}

void BM_RepaintRTAPanelLive(benchmark::State& state)
{
    repaintLive(state, std::nullopt);
}
BENCHMARK(BM_RepaintRTAPanelLive)->Unit(benchmark::kMillisecond);

void BM_RepaintRTAPanelLiveHover(benchmark::State& state)
{
    repaintLive(state, spectrum::xForFrequency(1000.0, viewSize.width()));
}
BENCHMARK(BM_RepaintRTAPanelLiveHover)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarksIn<QGuiApplication>(argc, argv);
}
