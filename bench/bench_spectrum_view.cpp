// Cost of drawing the spectrum view once at 1200 × 500, against a full-window image blit of
// the same size (ViewBenchSupport.h) measured in the same run:
//   "paint_ns"        one whole drawing
//   "blit_ns"         one blit of a prepared 1200 × 500 picture into the window's image
//   "xBlit"           the ratio of the two; the aim for the live repaint is at most 0.5
// The drawing and the blit run in alternating batches, so both see the same machine load.
// Times are process CPU time (ViewBenchSupport.h).
// Two scenes, each drawn two ways:
//   ThirdOctave       1/3-octave bands, the line spectrum, both peak holds, two overlays, a
//                     target curve, floor and ceiling marks and a ring alert (the "Both" view)
//   TwelfthOctave     one RTA panel: 1/12-octave bands, the line spectrum, both peak holds and
//                     three overlays with lines and bands (the "Both" view)
//   DefaultPanel      the RTA of the default main window on one channel, as the running
//                     application shows it: 1200 × 160, 1/3-octave bands, the line spectrum
//                     of a noise signal (deep dips between neighbouring bins) and its peak
//                     hold, the X-curve, floor and ceiling marks (the "Both" view; live only)
//   DefaultPanelSignal the same panel with frames as they follow one another live: every
//                     1/60 s the newest 4096 samples of one pink noise signal through the
//                     RTA's Hann-windowed FFT (consecutive frames share most of their
//                     samples), the bands the power of the bins within them
//   Plain             paintSpectrumView() into an image (report pages, any painter)
//   LiveRepaint       the widget's repaint with new spectra every frame: the kept picture
//                     redrawn by SpectrumCanvas and the rectangles it changed shown (drawn into
//                     the window's image)

#include "kit/SpectrumCanvas.h"
#include "kit/SpectrumView.h"

#include "sonacore/DSP/FFTAnalyzer.h"
#include "sonacore/DSP/MusicalNoteNaming.h"
#include "sonacore/DSP/OctaveBands.h"
#include "sonacore/TargetCurves/BuiltInCurves.h"

#include "BenchSupport.h"
#include "ViewBenchSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace {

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

// What every scene shares: the bands of `fraction` with their levels and holds about
// `bandLevel` and `holdLevel` dB, both views, the colours and the dBFS scale.
tonvista::SpectrumViewInputs sceneInputs(
    sonacore::OctaveFraction fraction, double bandLevel, double holdLevel, unsigned seed)
{
    using namespace tonvista;
    SpectrumViewInputs in;
    in.bands = sonacore::OctaveBands::standardBands(fraction, 20.0, 20000.0);
    in.bandLevelsDB = spectrum(in.bands.size(), bandLevel, seed + 1);
    in.bandPeakHoldDB = spectrum(in.bands.size(), holdLevel, seed + 2);
    in.viewMode = SpectrumViewMode::both;
    in.traceColor = QColor(51, 140, 255);
    in.peakColor = QColor(255, 153, 51);
    in.scale = RTAScale::dbfs;
    return in;
}

// The spectrogram's range and the X-curve 20 dB below full scale, as the default panel has them.
void addRangeAndTargetCurve(tonvista::SpectrumViewInputs& in)
{
    in.spectrogramFloorDB = -100.0;
    in.spectrogramCeilingDB = -20.0;
    in.targetCurve = &sonacore::BuiltInCurves::xCurve();
    in.targetCurveReferenceDB = -20.0;
}

// The scene of one frame; `frame` varies the spectra as a live signal does.
tonvista::SpectrumViewInputs thirdOctaveInputs(unsigned frame = 0)
{
    using namespace tonvista;
    const unsigned seed = 16 * frame;
    SpectrumViewInputs in = sceneInputs(sonacore::OctaveFraction::thirdOctave, -30.0, -24.0, seed);
    in.lineSpectrumDB = spectrum(2048, -50.0, seed + 3);
    in.linePeakHoldDB = spectrum(2048, -44.0, seed + 4);
    addRangeAndTargetCurve(in);
    in.activeRingAlert.emplace(sonacore::Uuid{}, 2481.6, *sonacore::MusicalNoteNaming::nearestNote(2481.6), -6.0, 8.0,
        12.0, sonacore::RingAlert::TimePoint());
    for (unsigned k = 0; k < 2; ++k) {
        in.overlays.push_back({QUuid::createUuid(), k == 0 ? QColor(240, 80, 80) : QColor(90, 220, 120),
            spectrum(2048, -55.0 - 5.0 * k, seed + 5 + k), spectrum(in.bands.size(), -35.0 - 5.0 * k, seed + 7 + k),
            in.bands, 48000.0, 0.0});
    }
    return in;
}

tonvista::SpectrumViewInputs twelfthOctaveInputs(unsigned frame = 0)
{
    using namespace tonvista;
    const unsigned seed = 16 * frame;
    SpectrumViewInputs in = sceneInputs(sonacore::OctaveFraction::twelfthOctave, -30.0, -24.0, seed);
    in.lineSpectrumDB = spectrum(2048, -50.0, seed + 3);
    in.linePeakHoldDB = spectrum(2048, -44.0, seed + 4);
    const QColor colours[] = {QColor(240, 80, 80), QColor(90, 220, 120), QColor(220, 200, 60)};
    for (unsigned k = 0; k < 3; ++k) {
        in.overlays.push_back({QUuid::createUuid(), colours[k], spectrum(2048, -55.0 - 5.0 * k, seed + 5 + k),
            spectrum(in.bands.size(), -35.0 - 5.0 * k, seed + 9 + k), in.bands, 48000.0, 0.0});
    }
    return in;
}

// A noise signal's line spectrum: each bin's power drawn from an exponential distribution
// (the spectrum of noise), as level about `level` dB.
std::vector<double> noiseSpectrum(std::size_t count, double level, unsigned seed)
{
    std::mt19937 random(seed);
    std::exponential_distribution<double> power(1.0);
    std::vector<double> levels(count);
    for (std::size_t i = 0; i < count; ++i)
        levels[i] = level + 10.0 * std::log10(0.3 + 0.7 * power(random));
    return levels;
}

tonvista::SpectrumViewInputs defaultPanelInputs(unsigned frame = 0)
{
    using namespace tonvista;
    const unsigned seed = 16 * frame;
    SpectrumViewInputs in = sceneInputs(sonacore::OctaveFraction::thirdOctave, -35.0, -30.0, seed);
    in.lineSpectrumDB = noiseSpectrum(2049, -45.0, seed + 3);
    in.linePeakHoldDB = spectrum(2049, -38.0, seed + 4);
    addRangeAndTargetCurve(in);
    return in;
}

// Frames of the default panel 1/60 s apart, each from the newest 4096 samples of one pink
// noise signal (white noise through Kellet's economy filter) at 48 kHz.
std::vector<tonvista::SpectrumViewInputs> defaultPanelSignalFrames(unsigned count)
{
    constexpr int fftSize = 4096;
    constexpr std::size_t hop = 800; // 48 kHz / 60
    constexpr double sampleRate = 48000.0;
    const auto analyzer = sonacore::FFTAnalyzer::create(fftSize, sonacore::FFTAnalyzer::WindowType::hann);
    std::mt19937 random(7);
    std::normal_distribution<float> white(0.0f, 0.05f);
    std::vector<float> signal(fftSize + hop * count);
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    for (float& sample : signal) {
        const float w = white(random);
        b0 = 0.99765f * b0 + w * 0.0990460f;
        b1 = 0.96300f * b1 + w * 0.2965164f;
        b2 = 0.57000f * b2 + w * 1.0526913f;
        sample = b0 + b1 + b2 + w * 0.1848f;
    }
    std::vector<tonvista::SpectrumViewInputs> frames;
    for (unsigned frame = 0; frame < count; ++frame) {
        tonvista::SpectrumViewInputs in = sceneInputs(sonacore::OctaveFraction::thirdOctave, -35.0, -30.0, 0);
        const std::vector<float> magnitudes
            = analyzer->magnitudeSpectrum(std::span<const float>(signal.data() + hop * frame, fftSize));
        in.lineSpectrumDB.resize(magnitudes.size());
        for (std::size_t k = 0; k < magnitudes.size(); ++k)
            in.lineSpectrumDB[k] = 20.0 * std::log10(std::max(magnitudes[k], 1e-9f));
        for (std::size_t i = 0; i < in.bands.size(); ++i) {
            double power = 0.0;
            for (std::size_t k = 1; k < magnitudes.size(); ++k) {
                const double hz = static_cast<double>(k) * sampleRate / fftSize;
                if (hz >= in.bands[i].lowerEdgeHz && hz < in.bands[i].upperEdgeHz)
                    power += static_cast<double>(magnitudes[k]) * magnitudes[k];
            }
            in.bandLevelsDB[i] = 10.0 * std::log10(std::max(power, 1e-18));
        }
        in.linePeakHoldDB = spectrum(magnitudes.size(), -38.0, 4);
        addRangeAndTargetCurve(in);
        frames.push_back(std::move(in));
    }
    return frames;
}

using SceneInputs = tonvista::SpectrumViewInputs (*)(unsigned);
constexpr int liveFrames = 8;

void plainDrawing(benchmark::State& state, SceneInputs scene)
{
    const tonvista::SpectrumViewInputs inputs = scene(0);
    QImage image(viewSize, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    bench::FullWindowBlit blit(viewSize);
    const auto times = bench::timeAlternatingCpu(
        state,
        [&](int) {
            QPainter painter(&image);
            tonvista::paintSpectrumView(painter, viewSize, inputs);
            painter.end();
            benchmark::DoNotOptimize(image.constBits());
        },
        [&] { blit.run(); }, 4);
    bench::reportAgainstBlit(state, times);
}

// The widget's repaint: new spectra every frame, the kept picture redrawn and shown.
void liveRepaintOf(
    benchmark::State& state, const std::vector<tonvista::SpectrumViewInputs>& frames, QSize viewSize = ::viewSize)
{
    const auto count = static_cast<int>(frames.size());
    tonvista::SpectrumCanvas canvas;
    QImage window(viewSize, QImage::Format_RGB32); // as the window's backing store
    window.setDevicePixelRatio(1.0);
    bench::FullWindowBlit blit(viewSize);
    const auto times = bench::timeAlternatingCpu(
        state,
        [&](int i) {
            const QImage& picture = canvas.render(viewSize, frames[static_cast<std::size_t>(i % count)]);
            // The widget asks to repaint the rectangles the frame changed and shows those.
            QPainter painter(&window);
            for (const QRect& changed : canvas.redrawnRects())
                painter.drawImage(changed.topLeft(), picture, changed);
            painter.end();
            benchmark::DoNotOptimize(window.constBits());
        },
        [&] { blit.run(); }, count);
    bench::reportAgainstBlit(state, times);
}

void liveRepaint(benchmark::State& state, SceneInputs scene, QSize viewSize = ::viewSize)
{
    std::vector<tonvista::SpectrumViewInputs> frames;
    for (unsigned i = 0; i < liveFrames; ++i)
        frames.push_back(scene(i));
    liveRepaintOf(state, frames, viewSize);
}

void BM_DefaultPanel_LiveRepaint(benchmark::State& state)
{
    liveRepaint(state, defaultPanelInputs, QSize(1200, 160));
}
BENCHMARK(BM_DefaultPanel_LiveRepaint)->Unit(benchmark::kMillisecond);

void BM_DefaultPanelSignal_LiveRepaint(benchmark::State& state)
{
    liveRepaintOf(state, defaultPanelSignalFrames(120), QSize(1200, 160));
}
BENCHMARK(BM_DefaultPanelSignal_LiveRepaint)->Unit(benchmark::kMillisecond);

void BM_ThirdOctave_Plain(benchmark::State& state)
{
    plainDrawing(state, thirdOctaveInputs);
}
BENCHMARK(BM_ThirdOctave_Plain)->Unit(benchmark::kMillisecond);

void BM_ThirdOctave_LiveRepaint(benchmark::State& state)
{
    liveRepaint(state, thirdOctaveInputs);
}
BENCHMARK(BM_ThirdOctave_LiveRepaint)->Unit(benchmark::kMillisecond);

void BM_TwelfthOctave_Plain(benchmark::State& state)
{
    plainDrawing(state, twelfthOctaveInputs);
}
BENCHMARK(BM_TwelfthOctave_Plain)->Unit(benchmark::kMillisecond);

void BM_TwelfthOctave_LiveRepaint(benchmark::State& state)
{
    liveRepaint(state, twelfthOctaveInputs);
}
BENCHMARK(BM_TwelfthOctave_LiveRepaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarksIn<QGuiApplication>(argc, argv);
}
