// Start, pause, resume and stop from the main thread while the capture thread delivers
// buffers, the start queue opens devices and the display tick analyses: run under
// ThreadSanitizer by tools/test.sh.

#include "CaptureTestSupport.h"

#include "engine/MeasurementProbe.h"
#include "engine/live/MeterChannel.h"

using namespace tonvista;
using namespace tonvista::capturetest;

namespace {

class CaptureThreads : public CaptureFixture { };

TEST_F(CaptureThreads, StartPauseResumeStopWhileBuffersArrive)
{
    PipeWriter tone(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(tone.ok());
    engine().settings().mainInputIsDigital.set(true);
    engine().demands().add(ChannelDemand::rta, UUID::main);
    engine().demands().add(ChannelDemand::spectrogram, UUID::main);
    const auto metric = sonacore::SPLMetric::spl(sonacore::Weighting::z, sonacore::TimeWeighting::fast);

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // A start abandoned at once: its late answer stops what it opened.
        engine().measurement().start();
        engine().measurement().stop();

        ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
        ASSERT_TRUE(runUntil([&] { return std::isfinite(mainValue(metric)); }));
        engine().settings().mainInputMeasuresLoudness.set(round % 2 == 0); // meters swapped under capture
        runFor(150ms);
        engine().measurement().pause();
        runFor(50ms);
        engine().measurement().resume();
        runFor(100ms);
        EXPECT_TRUE(std::isfinite(mainValue(metric)));
        engine().measurement().stop();
        EXPECT_FALSE(engine().measurement().isRunning());
    }
    MeasurementProbe::startQueue(engine().measurement()).drain();
    MeasurementProbe::analysisQueue(engine().measurement()).drain();
    runFor(50ms);
}

} // namespace
