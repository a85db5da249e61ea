// A glance at dBFS while measuring loudness, against the private sound server: the readout
// goes from LUFS to dBFS and back while the tone's level changes, and the loudness figures
// then cover the whole session, the part measured under dBFS too. Run through tools/test.sh
// (PulseAudio and PipeWire).

#include "CaptureTestSupport.h"

using namespace tonvista;
using namespace tonvista::capturetest;
using sonacore::LoudnessMetric;
using sonacore::SPLMetric;

namespace {

class LoudnessGlance : public CaptureFixture {
protected:
    void configure() override
    {
        authorizeDigitalMainInput();
        engine().settings().selectedDeviceUID.set(env("TONVISTA_TEST_PIPE_SOURCE"));
    }

    // As the readout-unit picker sets the unit.
    void showLUFS(bool lufs)
    {
        engine().channels().setMeasuresLoudness(lufs, UUID::main);
        if (!lufs)
            engine().displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.showsDBFS = true; });
    }

    const LiveMeterData& live() { return engine().holders().mainChannel()->live(); }
};

double energy(double loudness)
{
    return std::pow(10.0, loudness / 10.0);
}

// -20 dBFS (peak) for about 8 s in LUFS, then dBFS, the tone 10 dB lower for about 8 s, then
// LUFS again: the integrated loudness is the gated mean of both parts (neither lies below
// the relative gate), the range spans both, the true-peak maximum is the loud part's, and
// the history's loudness went on through the glance.
TEST_F(LoudnessGlance, BackInLUFSTheFiguresCoverTheWholeSession)
{
    showLUFS(true);
    std::atomic<double> amplitude = toneAmplitude;
    PipeWriter writer(sine(toneHz, amplitude));
    ASSERT_TRUE(writer.ok());
    DeliveredAudio delivered(env("TONVISTA_TEST_PIPE_SOURCE"), sampleRate, 1);
    ASSERT_TRUE(delivered.ok() && delivered.waitForAudio());
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    const auto processor = mainProcessor();
    ASSERT_TRUE(processor);
    runWhileItMeasures(*processor, 8.0);
    ASSERT_TRUE(runUntil([&] { return live().loudness() && std::isfinite(live().loudness()->integrated); }));
    const sonacore::LoudnessReadings before = *live().loudness();
    const double loud = before.integrated;
    EXPECT_NEAR(loud, toneRMSDB, 0.1);

    showLUFS(false);
    EXPECT_NE(engine().channelView(UUID::main).displayedMetric().kind, SPLMetric::Kind::loudness);
    const double loudSeconds = userLeqSeconds(*processor);
    const double glanceStart = engine().holders().mainChannel()->levelHistory().duration();
    amplitude = toneAmplitude / std::sqrt(10.0);
    runWhileItMeasures(*processor, 8.0);
    const double quiet = processor->value(SPLMetric::loudness(LoudnessMetric::momentary));
    EXPECT_NEAR(quiet, toneRMSDB - 10.0, 0.3);
    const double glanceEnd = engine().holders().mainChannel()->levelHistory().duration();
    EXPECT_FALSE(live().loudness()) << "no loudness figures under dBFS";

    showLUFS(true);
    const double quietSeconds = userLeqSeconds(*processor) - loudSeconds;
    ASSERT_TRUE(runUntil([&] { return live().loudness().has_value(); }));
    const sonacore::LoudnessReadings after = *live().loudness();
    const double expected
        = 10.0 * std::log10((loudSeconds * energy(loud) + quietSeconds * energy(quiet)) / (loudSeconds + quietSeconds));
    std::printf("before the glance: I %.2f LRA %.1f TP %.2f; after: I %.2f LRA %.1f TP %.2f (expected I %.2f, "
                "%.1f s at %.2f and %.1f s at %.2f LUFS)\n",
        before.integrated, before.range, before.truePeakMax, after.integrated, after.range, after.truePeakMax, expected,
        loudSeconds, loud, quietSeconds, quiet);
    EXPECT_NEAR(after.integrated, expected, 0.15);
    EXPECT_LT(after.integrated, loud - 1.5) << "the part under dBFS counts";
    EXPECT_GT(after.integrated, quiet + 4.0) << "the part before it counts";
    EXPECT_GT(after.range, before.range + 5.0);
    // The loud part's true peak, carried through the glance (the level changes where a cycle
    // begins, no edge): more only where the audio the server delivered reads more (a stretch
    // of zeros it filled in on a loaded machine, the tone's return after it an edge).
    delivered.stop();
    EXPECT_GE(after.truePeakMax, before.truePeakMax);
    EXPECT_LE(after.truePeakMax, truePeakLimit(before.truePeakMax, delivered.truePeakDBTP(), 0.1))
        << "delivered " << delivered.truePeakDBTP() << " dBTP";
    EXPECT_GE(after.momentaryMax, before.momentaryMax);

    // The history's Momentary loudness in the middle of the glance: the quieter tone.
    const sonacore::SPLHistoryRecorder& history = engine().holders().mainChannel()->levelHistory();
    const auto momentary = history.index(SPLMetric::loudness(LoudnessMetric::momentary));
    ASSERT_TRUE(momentary);
    const auto during = history.value(*momentary, (glanceStart + glanceEnd) / 2.0);
    ASSERT_TRUE(during);
    EXPECT_NEAR(*during, quiet, 0.5);
    engine().measurement().stop();
}

} // namespace
