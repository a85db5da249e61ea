// The RTA panel end to end on the private sound server: a calibrated 1 kHz tone through
// the pipe source, measured by the main input and by an extra channel on the same source
// overlaid on it. The hover readout of the band under the tone reads the SPL meter's
// level, and the overlay's band line is drawn over the channel's own bar.

#include "WidgetCaptureFixture.h"

#include "engine/ChannelHoldersProbe.h"
#include "engine/live/LiveMeterData.h"
#include "kit/SpectrumGeometry.h"
#include "modules/rta/LiveSpectrumView.h"
#include "modules/rta/RTAPanelView.h"

#include <QMouseEvent>

using namespace tonvista;
using namespace tonvista::capturetest;

namespace {

constexpr double offsetDB = 100.0; // dB SPL = dBFS + 100

sonacore::CalibrationProfile calibratedProfile()
{
    sonacore::CalibrationProfile p("Measurement mic", 94.0);
    p.reference = sonacore::ReferenceCalibration(offsetDB, std::nullopt, std::nullopt, {});
    return p;
}

// The Z-weighted, Fast SPL readout in bands of a third octave, drawn as bars.
void showBands(ChannelDisplaySettings& d)
{
    d.splWeighting = sonacore::Weighting::z;
    d.splTimeWeighting = sonacore::TimeWeighting::fast;
    d.metricMode = MetricMode::spl;
    d.viewMode = SpectrumViewMode::banded;
    d.octaveFraction = sonacore::OctaveFraction::thirdOctave;
}

using RTAPanelAudio = WidgetCaptureFixture;

TEST_F(RTAPanelAudio, TheBandUnderACalibratedToneReadsTheSPLMeterAndTheOverlayDrawsOverIt)
{
    MeterEngine& engine = *engine_;
    const std::string pipe = env("TONVISTA_TEST_PIPE_SOURCE");
    ASSERT_FALSE(pipe.empty());
    ASSERT_TRUE(pactl("set-source-volume " + pipe + " 100%"));
    PipeWriter tone(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(tone.ok());

    engine.settings().selectedDeviceUID.set(pipe);
    engine.settings().mainInputIsDigital.set(false); // a pipe source is guessed to be a digital feed
    engine.settings().calibration.set(calibratedProfile());
    engine.displays().updateDisplay(UUID::main, showBands);
    ChannelConfig overlay;
    overlay.id = QUuid::createUuid();
    overlay.name = "Same source";
    overlay.deviceUID = pipe;
    overlay.isDigital = false;
    overlay.calibration = calibratedProfile();
    overlay.color = {1.0, 0.45, 0.75, 1.0};
    overlay.display = ChannelDisplaySettings();
    showBands(*overlay.display);
    engine.settings().extraChannels.set({overlay});
    engine.settings().rtaOverlayChannelIDs.set({overlay.id});

    RTAPanelView panel(engine);
    panel.resize(1000, 520);
    panel.show();
    ASSERT_EQ(panel.overlayIDs(), std::vector<QUuid>({overlay.id}));

    engine.measurement().start();
    ASSERT_TRUE(runUntil([&] { return !engine.measurement().isStarting(); }, 10000ms));
    ASSERT_TRUE(engine.measurement().isRunning()) << engine.status().errorMessage().value_or("");
    const LiveMeterData& live = engine.holders().mainChannel()->live();
    const LiveMeterData& overlayLive = ChannelHoldersProbe::meterChannel(engine.holders(), overlay.id)->live();
    ASSERT_TRUE(runUntil([&] { return !live.bandLevelsDB().empty() && !overlayLive.bandLevelsDB().empty(); }, 10000ms))
        << "both channels' spectra arrive while the panel demands them";
    runFor(1500ms); // Fast smoothing and the meter settle

    // The pointer over the tone's band.
    SpectrumView& view = panel.liveSpectrum().spectrumView();
    ASSERT_EQ(view.inputs().scale, RTAScale::spl);
    const double x = spectrum::xForFrequency(toneHz, view.width());
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 100.0), view.mapToGlobal(QPointF(x, 100.0)), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    ASSERT_TRUE(view.inputs().hoverX.has_value());

    const SpectrumViewInputs& in = view.inputs();
    const spectrum::HoverSource source{in.viewMode, in.lineSpectrumDB, in.sampleRate, in.fftSize, in.bands,
        in.bandLevelsDB, in.levelOffsetDB, in.scale};
    const QString label = spectrum::hoverLabel(source, spectrum::frequencyForX(*in.hoverX, view.width()));
    const QStringList parts = label.split(QStringLiteral("  "));
    ASSERT_EQ(parts.size(), 2) << label.toStdString();
    EXPECT_TRUE(parts[1].endsWith(" dB")) << label.toStdString();
    const double readout = parts[1].section(QLatin1Char(' '), 0, 0).toDouble();
    const double meter = live.currentSPLValueDB();
    EXPECT_NEAR(readout, meter, 0.3) << label.toStdString() << " against the SPL meter";
    EXPECT_NEAR(readout, offsetDB + toneRMSDB, 0.3);

    // The overlay's band line lies on the channel's bar top, drawn over it in its own colour.
    ASSERT_EQ(in.overlays.size(), 1u);
    const auto& bands = in.overlays[0].bands;
    const auto band = std::find_if(bands.begin(), bands.end(),
        [](const sonacore::OctaveBand& b) { return b.lowerEdgeHz <= toneHz && toneHz < b.upperEdgeHz; });
    ASSERT_NE(band, bands.end());
    const double overlayLevel = in.overlays[0].bandLevelsDB[static_cast<std::size_t>(band - bands.begin())];
    EXPECT_NEAR(overlayLevel, readout, 0.5) << "the same tone on the same line";
    const QImage image = view.grab().toImage();
    const int y = static_cast<int>(std::floor(spectrum::yForLevel(overlayLevel, RTAScale::spl, view.height())));
    const QColor pink = QColor::fromRgbF(1.0f, 0.45f, 0.75f);
    // Beside the hover line, which is drawn over everything at x.
    const int probeX = static_cast<int>(x) + 5;
    bool found = false;
    for (int dy = -1; dy <= 1 && !found; ++dy)
        found = tonvista::testing::near(image.pixelColor(probeX, y + dy), pink, 40);
    EXPECT_TRUE(found) << "overlay colour at the tone's band line, y " << y << ": "
                       << image.pixelColor(probeX, y).name().toStdString();

    engine.measurement().stop();
}

} // namespace
