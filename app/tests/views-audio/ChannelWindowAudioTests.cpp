// Channel windows end to end on the private sound server: three channels on two sources,
// each with a tone of its own (the main input on the pipe source, calibrated; two
// uncalibrated channels on the left and right of the System Output). Every window's SPL
// meter, RTA, spectrogram and level history read their own channel's tone, in several
// arrangements of the window's Layout menu, while the main window's pickers choose other
// channels; a channel added while measuring shows its own tone after the restart.

#include "WidgetCaptureFixture.h"

#include "engine/ChannelHoldersProbe.h"
#include "engine/ChannelRegistry.h"
#include "engine/Measurement.h"
#include "engine/SpectrumMath.h"
#include "engine/live/LiveMeterData.h"
#include "engine/settings/ChannelConfig.h"
#include "kit/SpectrumView.h"
#include "modules/levelhistory/LevelHistoryGraphView.h"
#include "modules/levelhistory/LevelHistoryPanelView.h"
#include "modules/rta/LiveSpectrumView.h"
#include "modules/rta/RTAPanelView.h"
#include "modules/spectrogram/SpectrogramPanelView.h"
#include "modules/spectrogram/SpectrogramView.h"
#include "modules/splmeter/SPLMeterPanelView.h"
#include "modules/splmeter/SPLReadoutView.h"
#include "windows/AppWindows.h"
#include "windows/ChannelWindow.h"
#include "windows/ModuleLayoutView.h"

#include <QLabel>

#include <algorithm>
#include <functional>

using namespace tonvista;
using namespace tonvista::capturetest;

namespace {

// Tones on bin centres of a 4096-point transform at 48 kHz, in three different third-octave
// bands, at three levels.
struct Tone {
    double hz;
    double amplitude;
    // The RMS of a sine is its amplitude divided by the square root of 2, so 0.05 gives 0.03536,
    // or -29.03 dBFS. A full-scale sine therefore reads -3.01, not 0.
    double rmsDBFS() const { return 20.0 * std::log10(amplitude / std::numbers::sqrt2); }
};
constexpr Tone mainTone{toneHz, toneAmplitude};        // 1 kHz band, -23.01 dBFS
// Bins are 48000 / 4096 = 11.71875 Hz apart, which makes this bin 21 and the right tone bin 341.
// The three tones lie about two octaves apart, so one channel's tone cannot pass a check meant for
// another.
constexpr Tone leftTone{246.09375, 0.05};              // 250 Hz band, -29.03 dBFS
constexpr Tone rightTone{3996.09375, 0.02};            // 4 kHz band, -36.99 dBFS
// 94.0 - (-23.01) gives an offset of about 117.01 dB.
const double mainOffsetDB = 94.0 - mainTone.rmsDBFS(); // the main input reads 94.0 dB SPL

// The Z-weighted, Fast SPL readout in bands of a third octave.
void zFastBands(ChannelDisplaySettings& d)
{
    // Z weighting leaves the level alone at every tone's frequency, so an uncalibrated channel can
    // be compared with rmsDBFS() directly. A weighting would lower the 250 Hz tone by almost 9 dB.
    d.splWeighting = sonacore::Weighting::z;
    d.splTimeWeighting = sonacore::TimeWeighting::fast;
    d.metricMode = MetricMode::spl;
    d.viewMode = SpectrumViewMode::banded;
    d.octaveFraction = sonacore::OctaveFraction::thirdOctave;
}

// Each call makes a new id, so the returned config has to be kept: the settings, the expected
// values and the windows must all use the same one.
ChannelConfig monitorChannel(const std::string& name, int index)
{
    ChannelConfig c;
    c.id = QUuid::createUuid();
    c.name = name;
    // The sound server offers what a sink plays as a source named after the sink with ".monitor"
    // appended.
    c.deviceUID = env("TONVISTA_TEST_SINK") + ".monitor";
    c.channelIndex = index;
    c.isDigital = true;
    // The display settings are optional; a value has to be assigned before the next line
    // dereferences it.
    c.display = ChannelDisplaySettings();
    zFastBands(*c.display);
    return c;
}

// What one channel window must show: its channel, its level and its tone.
struct Expected {
    QUuid id;
    // On the channel's own scale: dB SPL for the calibrated main input, dBFS for the uncalibrated
    // channels.
    double levelDB;
    double hz;
};

class ChannelWindowAudio : public WidgetCaptureFixture {
protected:
    void TearDown() override
    {
        // The windows were opened on the fixture's engine, so they are deleted before the base
        // class tears down.
        for (QWidget* w : windows_.list())
            delete w;
        WidgetCaptureFixture::TearDown();
    }

    // Waits until every panel of `w` reads its channel's tone, then checks them one by one.
    void expectWindowReads(ChannelWindow* w, const Expected& e, const std::string& context)
    {
        // The helper runs many times per test, so the context tells which arrangement failed. An
        // ASSERT in here returns from the helper only; the test goes on with the next window.
        SCOPED_TRACE(context);
        ModuleLayoutView* layout = w->moduleLayout();
        ASSERT_NE(layout, nullptr);
        ASSERT_EQ(layout->fixedChannelID(), e.id);
        // A panel of another type casts to null. The joint check below has to come before the
        // lambdas, which dereference all four pointers.
        auto* spl = qobject_cast<SPLMeterPanelView*>(layout->splMeterPanel());
        auto* rta = qobject_cast<RTAPanelView*>(layout->rtaPanel());
        auto* spectrogram = qobject_cast<SpectrogramPanelView*>(layout->spectrogramPanel());
        auto* history = qobject_cast<LevelHistoryPanelView*>(layout->levelHistoryPanel());
        ASSERT_TRUE(spl && rta && spectrogram && history);

        // The readings are lambdas so that each poll, and each check after the wait, fetches the
        // panel's current inputs instead of a copy taken at the start.
        const auto splValue = [&] { return spl->liveReadout()->splReadout()->inputs().valueDB; };
        const auto peakBand = [&]() -> std::optional<sonacore::OctaveBand> {
            const SpectrumViewInputs& in = rta->liveSpectrum().spectrumView().inputs();
            // Without levels, or with levels that do not match the bands one to one, the index of
            // the maximum would not name a band. That counts as no reading yet.
            if (in.bandLevelsDB.empty() || in.bandLevelsDB.size() != in.bands.size())
                return std::nullopt;
            const auto top = std::max_element(in.bandLevelsDB.begin(), in.bandLevelsDB.end());
            return in.bands[static_cast<std::size_t>(top - in.bandLevelsDB.begin())];
        };
        const auto spectrogramPeakHz = [&]() -> std::optional<double> {
            const SpectrogramViewInputs& in = spectrogram->view().inputs();
            if (!in.history || in.history->size() == 0)
                return std::nullopt;
            // The newest row is the last one. The position of its maximum is looked up in the
            // shared frequency table, which turns a column into Hz.
            const std::span<const float> row = in.history->back();
            const auto top = std::max_element(row.begin(), row.end());
            return SpectrumMath::spectrogramFrequencies().at(static_cast<std::size_t>(top - row.begin()));
        };
        const auto historyValue = [&]() -> std::optional<double> {
            const LevelHistoryGraphInputs& in = history->graph().inputs();
            return in.recorder ? in.recorder->latestValue(in.metricIndex) : std::nullopt;
        };
        const auto inBand = [&](const std::optional<sonacore::OctaveBand>& b) {
            // The upper edge is excluded, so a frequency on the border of two bands belongs to one
            // of them only.
            return b && b->lowerEdgeHz <= e.hz && e.hz < b->upperEdgeHz;
        };
        // Panels the layout hides keep their channel; what they read is checked where shown.
        const bool splShown = !spl->isHidden();
        const bool rtaShown = !rta->isHidden();
        const bool spectrogramShown = !spectrogram->isHidden();
        const bool historyShown = !history->isHidden();
        const auto spectrogramNear = [&] {
            const std::optional<double> h = spectrogramPeakHz();
            // A sixth of an octave either way, as a ratio: for 1000 Hz, about 891 to 1122 Hz.
            return h && std::abs(std::log2(*h / e.hz)) < 1.0 / 6.0;
        };
        const auto historyNear = [&] {
            const std::optional<double> v = historyValue();
            // The expected levels are at least 6 dB apart, so half a decibel still tells the
            // channels from each other.
            return v && std::abs(*v - e.levelDB) < 0.5;
        };
        const bool settled = runUntil(
            [&] {
                // All shown panels must agree in the same poll, while a hidden one counts as
                // settled. A reading that is not finite fails the comparison, so the wait goes on.
                return (!splShown || std::abs(splValue() - e.levelDB) < 0.3) && (!rtaShown || inBand(peakBand()))
                    && (!spectrogramShown || spectrogramNear()) && (!historyShown || historyNear());
            },
            10000ms);
        // Not an ASSERT: after a timeout the checks below still run and show which panel is wrong.
        EXPECT_TRUE(settled);

        EXPECT_EQ(spl->channelID(), e.id);
        EXPECT_EQ(rta->channelID(), e.id);
        // The main window's overlay choice must not reach a channel window.
        EXPECT_TRUE(rta->overlayIDs().empty());
        EXPECT_EQ(spectrogram->channelID(), e.id);
        EXPECT_EQ(history->shownChannelID(), e.id);
        // Compares addresses: the graph must draw from this channel's own recorder, not from one
        // with similar values.
        EXPECT_EQ(history->graph().inputs().recorder,
            &ChannelHoldersProbe::meterChannel(engine_->holders(), e.id)->levelHistory());
        if (splShown) {
            EXPECT_NEAR(splValue(), e.levelDB, 0.3);
        }
        if (rtaShown) {
            EXPECT_TRUE(inBand(peakBand())) << "the RTA's strongest band holds " << e.hz << " Hz";
        }
        if (spectrogramShown) {
            const std::optional<double> h = spectrogramPeakHz();
            ASSERT_TRUE(h.has_value());
            EXPECT_NEAR(std::log2(*h / e.hz), 0.0, 1.0 / 6.0) << *h << " Hz";
        }
        if (historyShown) {
            const std::optional<double> v = historyValue();
            ASSERT_TRUE(v.has_value());
            EXPECT_NEAR(*v, e.levelDB, 0.5);
        }
    }

    AppWindows windows_;
};

struct LayoutCase {
    const char* what;
    // Applied to a layout that was just reset, so an edit names only what differs from the
    // default.
    std::function<void(ChannelWindowLayout&)> edit;
};

TEST_F(ChannelWindowAudio, EachWindowReadsItsOwnChannelsTone)
{
    MeterEngine& engine = *engine_;
    const std::string pipe = env("TONVISTA_TEST_PIPE_SOURCE");
    ASSERT_FALSE(pipe.empty());
    // Any volume below 100 % would scale the captured tones; at 50 % they would read about 18 dB
    // low.
    ASSERT_TRUE(pactl("set-source-volume " + pipe + " 100%"));
    ASSERT_TRUE(pactl("set-sink-volume " + env("TONVISTA_TEST_SINK") + " 100%"));
    PipeWriter pipeTone(sine(mainTone.hz, mainTone.amplitude));
    ASSERT_TRUE(pipeTone.ok());
    // The left tone comes first, matching channel indexes 0 and 1 of the monitor channels.
    SinkWriter sinkTones(sine(leftTone.hz, leftTone.amplitude), sine(rightTone.hz, rightTone.amplitude));
    ASSERT_TRUE(sinkTones.ok());

    engine.settings().selectedDeviceUID.set(pipe);
    // Set after the device, because a pipe source is guessed to be a digital feed.
    engine.settings().mainInputIsDigital.set(false);
    sonacore::CalibrationProfile calibration("Measurement mic", 94.0);
    calibration.reference = sonacore::ReferenceCalibration(mainOffsetDB, std::nullopt, std::nullopt, {});
    engine.settings().calibration.set(calibration);
    engine.displays().updateDisplay(UUID::main, zFastBands);
    const ChannelConfig left = monitorChannel("Left", 0);
    const ChannelConfig right = monitorChannel("Right", 1);
    engine.settings().extraChannels.set({left, right});
    // In the order in which the windows are opened; the loops below pair the two by index.
    const Expected expected[] = {
        {UUID::main, 94.0, mainTone.hz},
        {left.id, leftTone.rmsDBFS(), leftTone.hz},
        {right.id, rightTone.rmsDBFS(), rightTone.hz},
    };

    // The main window's modules choose channels other than each window's.
    engine.settings().splMeterChannelID.set(left.id);
    engine.settings().rtaChannelID.set(right.id);
    engine.settings().rtaOverlayChannelIDs.set({UUID::main, left.id});
    engine.settings().spectrogramChannelID.set(left.id);
    engine.settings().levelHistoryChannelID.set(right.id);

    engine.measurement().start();
    // Starting also ends when it fails, so the next line checks separately that the measurement
    // runs and prints the engine's error if not.
    ASSERT_TRUE(runUntil([&] { return !engine.measurement().isStarting(); }, 10000ms));
    ASSERT_TRUE(engine.measurement().isRunning()) << engine.status().errorMessage().value_or("");

    const LayoutCase layouts[] = {
        {"all modules", [](ChannelWindowLayout&) {}},
        {"side by side, spectrogram first, history above",
            [](ChannelWindowLayout& l) {
                l.graphOrientation = GraphOrientation::sideBySide;
                l.graphOrder = GraphOrder::spectrogramFirst;
                l.levelHistoryPosition = LevelHistoryPosition::aboveGraphs;
            }},
        {"RTA maximized, no SPL meter",
            [](ChannelWindowLayout& l) {
                l.panelLayout = PanelLayout::rtaOnly;
                l.showsSPLMeter = false;
            }},
        {"spectrogram alone",
            [](ChannelWindowLayout& l) { l.showsSPLMeter = l.showsRTA = l.showsLevelHistory = false; }},
    };
    std::vector<ChannelWindow*> windows;
    for (const Expected& e : expected) {
        windows.push_back(openChannelWindow(engine, windows_, e.id));
        windows.back()->resize(900, 700);
    }
    for (const LayoutCase& c : layouts) {
        for (const Expected& e : expected) {
            // Without the reset the cases would add up: the side-by-side graphs of the second
            // would still apply in the third.
            engine.displays().resetWindowLayout(e.id);
            engine.displays().editWindowLayout(e.id, c.edit);
        }
        for (std::size_t k = 0; k < windows.size(); ++k)
            expectWindowReads(windows[k], expected[k], c.what);
    }

    // The main window's choices move on; the windows stay with their channels.
    engine.settings().splMeterChannelID.set(right.id);
    engine.settings().rtaChannelID.set(UUID::main);
    engine.settings().spectrogramChannelID.set(right.id);
    engine.settings().levelHistoryChannelID.set(left.id);
    // The last case's layout is still in force, so the level and tone checks cover the panels it
    // shows, and the hidden ones are checked for their channel.
    for (std::size_t k = 0; k < windows.size(); ++k)
        expectWindowReads(windows[k], expected[k], "after the main window's pickers changed");

    // A channel added while measuring: on the pipe source too, but uncalibrated. Its window
    // shows it alone, with nothing read yet, until the restart the engine asks for.
    ChannelConfig later;
    later.id = QUuid::createUuid();
    later.name = "Later";
    later.deviceUID = pipe;
    later.isDigital = true;
    later.display = ChannelDisplaySettings();
    zFastBands(*later.display);
    // The setting holds the whole list, so the two existing channels are passed again to keep
    // them.
    engine.settings().extraChannels.set({left, right, later});
    EXPECT_TRUE(engine.status().channelSourcesChangedWhileRunning());
    ChannelWindow* laterWindow = openChannelWindow(engine, windows_, later.id);
    laterWindow->resize(900, 700);
    // There is no event to wait for when nothing should arrive; the pause gives a wrong reading
    // time to show up.
    runFor(300ms);
    auto* laterSPL = qobject_cast<SPLMeterPanelView*>(laterWindow->moduleLayout()->splMeterPanel());
    ASSERT_NE(laterSPL, nullptr);
    EXPECT_EQ(laterSPL->channelID(), later.id);
    EXPECT_FALSE(std::isfinite(laterSPL->liveReadout()->splReadout()->inputs().valueDB))
        << "no reading of its own yet, and none of another channel";
    auto* laterHistory = qobject_cast<LevelHistoryPanelView*>(laterWindow->moduleLayout()->levelHistoryPanel());
    EXPECT_TRUE(laterHistory->graph().inputs().recorder->isEmpty());

    engine.measurement().stop();
    engine.measurement().start();
    ASSERT_TRUE(runUntil([&] { return !engine.measurement().isStarting(); }, 10000ms));
    ASSERT_TRUE(engine.measurement().isRunning()) << engine.status().errorMessage().value_or("");
    EXPECT_TRUE(laterWindow->statusLabel()->isHidden());
    // The same pipe tone as the main input, but without its calibration: -23.01 here against 94.0
    // in the main input's window.
    expectWindowReads(laterWindow, {later.id, mainTone.rmsDBFS(), mainTone.hz}, "added while measuring");
    expectWindowReads(windows[0], expected[0], "the main input's window after the restart");

    engine.measurement().stop();
}

} // namespace
