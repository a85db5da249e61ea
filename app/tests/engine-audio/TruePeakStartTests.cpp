// Starts and restarts on a source that another recorder keeps running, against the private
// sound server: each capture opens mid-signal, at whatever point of a steady tone's cycle,
// and the true-peak maximum reads the tone's own, or what the server delivered where that
// was more. Run through tools/test.sh (PulseAudio and
// PipeWire).

#include "CaptureTestSupport.h"

using namespace tonvista;
using namespace tonvista::capturetest;
using sonacore::LoudnessMetric;
using sonacore::SPLMetric;

namespace {

// A steady 997 Hz tone of true peak -20 dBTP at `rate`.
Signal tone(double rate)
{
    return [rate](long long n) {
        return static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * 997.0 * static_cast<double>(n) / rate));
    };
}

class TruePeakStart : public CaptureFixture {
protected:
    void configure() override
    {
        authorizeDigitalMainInput();
        engine().settings().mainInputMeasuresLoudness.set(true);
    }

    // The main channel's true-peak maximum once its processor has measured for a while.
    double truePeakAfter(std::chrono::milliseconds measured)
    {
        const auto processor = mainProcessor();
        if (!processor)
            return std::numeric_limits<double>::quiet_NaN();
        runUntil([&] { return std::isfinite(processor->value(zFast)); });
        runFor(measured);
        return processor->value(SPLMetric::loudness(LoudnessMetric::truePeakMax));
    }
};

} // namespace

// Four starts and eight restarts at each rate on a source kept running (by the recording of
// what it delivers): the capture opens at whatever point of the tone's cycle (a restart that
// changes nothing keeps it running), and every reading of the true-peak maximum lies within
// EBU Tech 3341's tolerance (+0.2 / -0.4 dB) of the tone's -20 dBTP, or below the true peak
// of the delivered audio where an edge in it (a stretch the server filled with zeros on a
// loaded machine) reads more (truePeakLimit). (Before the meters took up the signal where it starts, about
// one start in four read up to 1.1 dB over.)
TEST_F(TruePeakStart, StartsAndRestartsMidSignalReadTheTonesOwnTruePeak)
{
    constexpr int starts = 4;
    constexpr int restartsPerStart = 2;
    for (const double rate : {48000.0, 44100.0}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        std::string source = env("TONVISTA_TEST_PIPE_SOURCE");
        std::string fifo = env("TONVISTA_TEST_PIPE_FIFO");
        if (rate != sampleRate) {
            source = "tonvista_pipe44";
            ASSERT_TRUE(loadPipeSource(source, rate)) << "no pipe source at 44.1 kHz";
            fifo = pipeSourceFifo_;
        }
        std::vector<double> readings;
        double deliveredDBTP = 0.0;
        {
            PipeWriter writer(tone(rate), fifo, rate);
            ASSERT_TRUE(writer.ok());
            DeliveredAudio delivered(source, rate, 1);
            ASSERT_TRUE(delivered.ok() && delivered.waitForAudio());
            ASSERT_TRUE(runUntil([&] { return deviceListed(source); }));
            engine().settings().selectedDeviceUID.set(source);
            for (int start = 0; start < starts; ++start) {
                ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
                ASSERT_EQ(engine().measurement().sampleRate(), rate);
                readings.push_back(truePeakAfter(200ms));
                for (int restart = 0; restart < restartsPerStart; ++restart) {
                    engine().measurement().restart();
                    ASSERT_TRUE(runUntil(
                        [&] { return !engine().measurement().isStarting() && engine().measurement().isRunning(); },
                        10000ms));
                    readings.push_back(truePeakAfter(200ms));
                }
                engine().measurement().stop();
            }
            delivered.stop();
            deliveredDBTP = delivered.truePeakDBTP();
        }
        const double bound = truePeakLimit(-20.0, deliveredDBTP);
        for (std::size_t i = 0; i < readings.size(); ++i) {
            EXPECT_LE(readings[i], bound) << "reading " << i << ", delivered " << deliveredDBTP << " dBTP";
            EXPECT_GE(readings[i], -20.0 - 0.4) << "reading " << i;
        }
        unloadPipeSource();
    }
}
