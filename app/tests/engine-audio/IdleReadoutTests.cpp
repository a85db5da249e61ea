// The readout of a channel that measures nothing at the moment, against the private sound
// server: through a stalled input and after Stop it shows the session's figures of the
// metric it displays (an Leq as measured up to the last sample), and a readout switched
// meanwhile shows its new metric's own last figure, or no value, never the one shown
// before. Run through tools/test.sh (PulseAudio and PipeWire).

#include "CaptureTestSupport.h"

#include <functional>

using namespace tonvista;
using namespace tonvista::capturetest;
using sonacore::SPLMetric;
using sonacore::TimeWeighting;
using sonacore::Weighting;

namespace {

double sineLevelDB(double amplitude)
{
    return 20.0 * std::log10(amplitude / std::numbers::sqrt2);
}

class IdleReadout : public CaptureFixture {
protected:
    void configure() override
    {
        authorizeDigitalMainInput();
        engine().settings().selectedDeviceUID.set(env("TONVISTA_TEST_PIPE_SOURCE"));
        engine().settings().leqWeighting.set(Weighting::z);
    }

    void editDisplay(const std::function<void(ChannelDisplaySettings&)>& change)
    {
        engine().settings().mainDisplay.edit(change);
    }

    const LiveMeterData& live() { return engine().holders().mainChannel()->live(); }
};

// The pipe source's writer stops with the readout in Leq: the Leq stays as measured up to
// the last sample, through the stall and after Stop, while a reading of the moment switched
// to meanwhile has none.
TEST_F(IdleReadout, AStallWithTheReadoutInLeqKeepsTheLeq)
{
    if (env("TONVISTA_AUDIO_SERVER_KIND") == "pipewire")
        GTEST_SKIP() << "PipeWire's pipe source delivers silence when its writer stops: no stalled input to observe";
    editDisplay([](ChannelDisplaySettings& d) { d.metricMode = MetricMode::leq; });
    auto writer = std::make_unique<PipeWriter>(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(writer->ok());
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    const SPLMetric leq = SPLMetric::leq("user");
    ASSERT_TRUE(
        runUntil([&] { return std::abs(live().currentSPLValueDB() - sineLevelDB(toneAmplitude)) < 0.1; }, 10000ms))
        << live().currentSPLValueDB();
    runFor(1000ms);

    writer.reset();
    ASSERT_TRUE(runUntil([&] { return live().noSignal(); }, 10000ms));
    const double measured = mainValue(leq);
    EXPECT_NEAR(measured, sineLevelDB(toneAmplitude), 0.1);
    EXPECT_DOUBLE_EQ(live().currentSPLValueDB(), measured);
    runFor(1000ms);
    EXPECT_TRUE(live().noSignal());
    EXPECT_DOUBLE_EQ(live().currentSPLValueDB(), measured) << "the Leq stands through the stall";

    editDisplay([](ChannelDisplaySettings& d) { d.metricMode = MetricMode::spl; });
    EXPECT_TRUE(std::isinf(live().currentSPLValueDB())) << "no SPL of this moment: " << live().currentSPLValueDB();
    editDisplay([](ChannelDisplaySettings& d) { d.metricMode = MetricMode::leq; });
    EXPECT_DOUBLE_EQ(live().currentSPLValueDB(), measured);

    engine().measurement().stop();
    EXPECT_DOUBLE_EQ(live().currentSPLValueDB(), measured) << "and after Stop";
}

// Measured in LUFS (Short-Term), a loud part then a quiet one, then Stop: each switch of the
// readout (LUFS to dBFS, SPL, Peak, Leq, the weighting) shows the new metric's own last
// figure, or none (Peak, whose window the switch empties); Short-Term's comes back with LUFS.
TEST_F(IdleReadout, StopThenEachReadoutSwitchShowsTheNewMetricsOwnFigure)
{
    engine().settings().mainInputMeasuresLoudness.set(true);
    engine().settings().loudnessReadout.set(sonacore::LoudnessMetric::shortTerm);
    editDisplay([](ChannelDisplaySettings& d) { d.metricMode = MetricMode::leq; });
    const double loud = 0.3;
    const double quiet = 0.03;
    std::atomic<double> amplitude = loud;
    PipeWriter writer(sine(toneHz, amplitude));
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    ASSERT_TRUE(runUntil([&] { return std::isfinite(live().currentSPLValueDB()); }, 10000ms));
    runFor(4000ms);
    amplitude = quiet;
    // The Short-Term window holds only the quiet part now.
    ASSERT_TRUE(runUntilNear({[&] { return live().currentSPLValueDB(); }}, sineLevelDB(quiet), 0.3, 10000ms))
        << live().currentSPLValueDB();
    engine().measurement().stop();
    const double shortTerm = live().currentSPLValueDB();
    ASSERT_TRUE(std::isfinite(shortTerm));

    const auto showsItsOwnFigure = [&](const char* what, const SPLMetric& metric) {
        SCOPED_TRACE(what);
        EXPECT_EQ(engine().channelView(UUID::main).displayedMetric(), metric);
        const double figure = mainValue(metric);
        EXPECT_TRUE(std::isfinite(figure));
        EXPECT_DOUBLE_EQ(live().currentSPLValueDB(), figure);
        std::printf("after Stop, %s: %.1f (Short-Term was %.1f LUFS)\n", what, live().currentSPLValueDB(), shortTerm);
    };
    engine().settings().mainInputMeasuresLoudness.set(false);
    showsItsOwnFigure("LUFS to dBFS, in Leq", SPLMetric::leq("user"));
    // The Leq holds the loud part too: well above the quiet tone's level.
    EXPECT_GT(live().currentSPLValueDB(), shortTerm + 6.0);
    editDisplay([](ChannelDisplaySettings& d) { d.metricMode = MetricMode::spl; });
    showsItsOwnFigure("SPL A Fast", SPLMetric::spl(Weighting::a, TimeWeighting::fast));
    EXPECT_NEAR(live().currentSPLValueDB(), sineLevelDB(quiet), 0.3);
    editDisplay([](ChannelDisplaySettings& d) { d.splWeighting = Weighting::c; });
    showsItsOwnFigure("SPL C Fast", SPLMetric::spl(Weighting::c, TimeWeighting::fast));
    // The switch starts minimum and maximum again, and with them the peak window: no peak
    // (shown "—"), rather than the silence an empty window would read.
    editDisplay([](ChannelDisplaySettings& d) { d.metricMode = MetricMode::peak; });
    EXPECT_EQ(engine().channelView(UUID::main).displayedMetric(), SPLMetric::peak(Weighting::c));
    EXPECT_TRUE(std::isinf(live().currentSPLValueDB()) && live().currentSPLValueDB() < 0) << live().currentSPLValueDB();
    std::printf("after Stop, Peak C: %.1f\n", live().currentSPLValueDB());
    editDisplay([](ChannelDisplaySettings& d) { d.metricMode = MetricMode::leq; });
    showsItsOwnFigure("Leq", SPLMetric::leq("user"));
    // Back in LUFS: Short-Term's own last figure, with the session's loudness.
    engine().settings().mainInputMeasuresLoudness.set(true);
    EXPECT_DOUBLE_EQ(live().currentSPLValueDB(), shortTerm);
    ASSERT_TRUE(live().loudness());
    EXPECT_GT(live().loudness()->integrated, shortTerm + 6.0) << "the loud part counts";
    std::printf(
        "after Stop, back to LUFS: %.1f, I %.1f LUFS\n", live().currentSPLValueDB(), live().loudness()->integrated);
}

} // namespace
