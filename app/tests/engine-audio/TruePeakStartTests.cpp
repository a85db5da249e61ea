// Starts and restarts on a source that another recorder keeps running, against the private
// sound server: each capture opens mid-signal, at whatever point of a steady tone's cycle,
// and the true-peak maximum reads the tone's own. Run through tools/test.sh (PulseAudio and
// PipeWire).

#include "CaptureTestSupport.h"

#include <spawn.h>
#include <sys/wait.h>

using namespace tonvista;
using namespace tonvista::capturetest;
using sonacore::LoudnessMetric;
using sonacore::SPLMetric;

extern char** environ;

namespace {

// Another recorder on a source, so that it delivers all the time (a low-latency parec into
// /dev/null), until destroyed.
class Recorder {
public:
    explicit Recorder(const std::string& source)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        std::string device = "--device=" + source;
        std::string latency = "--latency-msec=10";
        std::string program = "parec";
        char* argv[] = {program.data(), device.data(), latency.data(), nullptr};
        if (posix_spawnp(&pid_, "parec", &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Recorder()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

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

// Four starts and eight restarts at each rate on a source kept running: the capture opens at
// whatever point of the tone's cycle (a restart that changes nothing keeps it running), and
// every reading of the true-peak maximum lies within
// EBU Tech 3341's tolerance (+0.2 / -0.4 dB) of the tone's -20 dBTP. (Before the meters took
// up the signal where it starts, about one start in four read up to 1.1 dB over.)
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
        {
            PipeWriter writer(tone(rate), fifo, rate);
            ASSERT_TRUE(writer.ok());
            const Recorder recorder(source);
            ASSERT_TRUE(recorder.ok());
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
        }
        // On PipeWire a source now and then delivers a stretch of zeros (its pipe runs on
        // while the writer lags): the tone's return after it is a step in the audio itself,
        // which reads high as it should. One such reading of twelve is let pass there; a seam
        // at the opening showed in about one reading in three.
        const int allowedHigh = env("TONVISTA_AUDIO_SERVER_KIND") == "pipewire" ? 1 : 0;
        int high = 0;
        for (std::size_t i = 0; i < readings.size(); ++i) {
            if (readings[i] > -20.0 + 0.2 && high++ < allowedHigh)
                continue;
            EXPECT_LE(readings[i], -20.0 + 0.2) << "reading " << i;
            EXPECT_GE(readings[i], -20.0 - 0.4) << "reading " << i;
        }
        unloadPipeSource();
    }
}
