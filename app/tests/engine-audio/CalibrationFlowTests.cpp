// A reference calibration on live capture from a private sound server
// (tools/audio-server.sh): calibrated to 94 dB SPL on a -23 dBFS tone, the channel keeps
// reading 94 dB SPL when another program halves the source's volume, because the engine
// hands the gain-compensated calibration to the running meter at once. Run through
// tools/test.sh.
//
// The channel's capture is wired here by hand (a capture source feeding the main channel's
// processor); the engine's start is not needed for what is shown.

#include "CaptureTestSupport.h"
#include "engine/ChannelHoldersProbe.h"
#include "engine/MeterEngine.h"
#include "engine/devices/PulseDeviceProvider.h"
#include "engine/live/MeterChannel.h"
#include "engine/pipeline/ChannelProcessor.h"
#include "engine/pipeline/ChannelSpec.h"

#include "sonacore/AudioIO/PulseInputEngine.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace tonvista;
using sonacore::SPLMetric;

namespace {

using capturetest::application;
using capturetest::env;
using capturetest::pactl;
using capturetest::PipeWriter;
using capturetest::sine;

// Runs the event loop for `seconds`, or until `done` holds when given.
template <class Predicate>
bool runForSeconds(double seconds, Predicate done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void runForSeconds(double seconds)
{
    runForSeconds(seconds, [] { return false; });
}

// The channel's settled level: the median of readings over half a second (a short stretch
// the server fills with zeros must not decide the result).
double settledSPL(const ChannelProcessor& p)
{
    std::vector<double> readings;
    for (int i = 0; i < 10; ++i) {
        runForSeconds(0.05);
        readings.push_back(p.value(SPLMetric::spl(sonacore::Weighting::a, sonacore::TimeWeighting::fast)));
    }
    std::nth_element(readings.begin(), readings.begin() + 5, readings.end());
    return readings[5];
}

TEST(CalibrationFlowAudio, CalibratedReadingStaysAt94dBWhenTheSourceVolumeChanges)
{
    if (env("TONVISTA_AUDIO_SERVER_KIND").empty() || env("PULSE_SERVER").empty())
        GTEST_SKIP() << "no private sound server (run through tools/test.sh)";
    application();
    const std::string pipe = env("TONVISTA_TEST_PIPE_SOURCE");
    ASSERT_FALSE(pipe.empty());
    ASSERT_TRUE(pactl("set-source-volume " + pipe + " 100%"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MeterEngine engine(
        std::make_unique<Persistence>(dir.filePath("store.conf")), std::make_unique<PulseDeviceProvider>());
    engine.settings().selectedDeviceUID.set(pipe);
    engine.settings().mainInputIsDigital.set(false); // a pipe source is guessed to be a digital feed
    const auto device = std::find_if(engine.gains().availableDevices().begin(), engine.gains().availableDevices().end(),
        [&](const auto& d) { return d.uid == pipe; });
    ASSERT_NE(device, engine.gains().availableDevices().end());

    // The main channel captures, prepared as a start prepares it: one metric engine with the
    // channel's calibration.
    auto processor = std::make_shared<ChannelProcessor>(UUID::main, false);
    sonacore::PulseInputEngine source;
    source.selectDevice(*device);
    source.setOnAudioBuffer([processor](const float* const* channels, int count, std::ptrdiff_t frames) {
        if (count > 0)
            processor->ingest(channels[0], nullptr, frames);
    });
    PipeWriter tone(sine(1000.0, 0.1)); // -20 dBFS peak, -23.01 dBFS RMS
    ASSERT_TRUE(tone.ok());
    source.start();
    processor->prepare(ChannelSpec::forChannel(engine.channels().mainChannelInfo(), source.sampleRate(),
        {engine.settings().leqWeighting(), engine.settings().leqIntegrationSeconds()}));
    ChannelHoldersProbe::meterChannel(engine.holders(), UUID::main)->setProcessor(processor);

    runForSeconds(1.0);
    const double toneDBFS = 20.0 * std::log10(0.1 / std::sqrt(2.0));
    ASSERT_NEAR(settledSPL(*processor), toneDBFS, 0.1) << "the tone did not arrive";

    engine.calibrateReference(94.0, UUID::main);
    ASSERT_EQ(engine.status().errorMessage(), std::nullopt);
    ASSERT_TRUE(engine.settings().calibration().reference);
    EXPECT_NEAR(engine.settings().calibration().reference->offsetDB, 94.0 - toneDBFS, 0.1);
    runForSeconds(1.0); // the meter takes the offset with its next block and settles
    EXPECT_NEAR(settledSPL(*processor), 94.0, 0.1);

    // Another program halves the volume (-18.06 dB on the server's cubic scale): the
    // compensated offset reaches the running meter and the reading stays.
    ASSERT_TRUE(pactl("set-source-volume " + pipe + " 50%"));
    const double halfVolumeDB = 60.0 * std::log10(0.5);
    ASSERT_TRUE(runForSeconds(5.0, [&] {
        return engine.gains().currentInputGain()
            && std::abs(engine.gains().currentInputGain()->currentDB - halfVolumeDB) < 0.01;
    })) << "no volume notification reached the engine";
    runForSeconds(1.0); // the meter takes the new offset with the quieter signal, and settles (Fast: 125 ms)
    EXPECT_NEAR(processor->metricEngines()[0]->calibration().broadbandOffsetDB(), 94.0 - toneDBFS - halfVolumeDB, 0.1);
    EXPECT_NEAR(settledSPL(*processor), 94.0, 0.1);

    source.stop();
    pactl("set-source-volume " + pipe + " 100%");
}

} // namespace
