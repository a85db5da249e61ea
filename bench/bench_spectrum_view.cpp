// Cost of drawing the spectrum view once at 1200 × 500 with 1/3-octave bands, the line
// spectrum, both peak holds, two overlays and a target curve (the "Both" view), against
// filling the same image, measured in the same run:
//   "paint_ns"        one whole drawing
//   "fill_ns"         one fill of the image with a colour (the reference)
//   "xFill"           the ratio of the two
//   "frameFraction"   the drawing's share of a 60 Hz frame (16.7 ms); the aim is at most 0.05
// The drawing and the fill run in alternating batches, so both see the same machine load.

#include "widgets/SpectrumView.h"

#include "sonacore/DSP/MusicalNoteNaming.h"
#include "sonacore/DSP/OctaveBands.h"
#include "sonacore/TargetCurves/BuiltInCurves.h"

#include "BenchSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace {

constexpr QSize viewSize(1200, 500);
constexpr double frameNs = 1e9 / 60.0;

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

tonvista::SpectrumViewInputs benchInputs()
{
    using namespace tonvista;
    SpectrumViewInputs in;
    in.bands = sonacore::OctaveBands::standardBands(sonacore::OctaveFraction::thirdOctave, 20.0, 20000.0);
    in.bandLevelsDB = spectrum(in.bands.size(), -30.0, 1);
    in.bandPeakHoldDB = spectrum(in.bands.size(), -24.0, 2);
    in.lineSpectrumDB = spectrum(2048, -50.0, 3);
    in.linePeakHoldDB = spectrum(2048, -44.0, 4);
    in.viewMode = SpectrumViewMode::both;
    in.traceColor = QColor(51, 140, 255);
    in.peakColor = QColor(255, 153, 51);
    in.spectrogramFloorDB = -100.0;
    in.spectrogramCeilingDB = -20.0;
    in.scale = RTAScale::dbfs;
    in.targetCurve = &sonacore::BuiltInCurves::xCurve();
    in.targetCurveReferenceDB = -20.0;
    in.activeRingAlert.emplace(sonacore::Uuid{}, 2481.6, *sonacore::MusicalNoteNaming::nearestNote(2481.6), -6.0, 8.0,
        12.0, sonacore::RingAlert::TimePoint());
    for (unsigned k = 0; k < 2; ++k) {
        in.overlays.push_back({QUuid::createUuid(), k == 0 ? QColor(240, 80, 80) : QColor(90, 220, 120),
            spectrum(2048, -55.0 - 5.0 * k, 5 + k), spectrum(in.bands.size(), -35.0 - 5.0 * k, 7 + k), in.bands,
            48000.0, 0.0});
    }
    return in;
}

void BM_PaintSpectrumView(benchmark::State& state)
{
    const tonvista::SpectrumViewInputs inputs = benchInputs();
    QImage image(viewSize, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    const auto times = bench::timeAlternating(
        state,
        [&](int) {
            QPainter painter(&image);
            tonvista::paintSpectrumView(painter, viewSize, inputs);
            painter.end();
            benchmark::DoNotOptimize(image.constBits());
        },
        [&] {
            image.fill(Qt::black);
            benchmark::DoNotOptimize(image.constBits());
        },
        4);
    if (times.valid()) {
        state.counters["paint_ns"] = times.subjectNs;
        state.counters["fill_ns"] = times.referenceNs;
        state.counters["xFill"] = times.ratio();
        state.counters["frameFraction"] = times.subjectNs / frameNs;
    }
}
BENCHMARK(BM_PaintSpectrumView)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Painting needs an application object; no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
