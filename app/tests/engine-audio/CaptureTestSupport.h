#pragma once
// Helpers of the engine's end-to-end capture tests against the private sound server of
// tools/audio-server.sh: signal writers for its pipe source and its default sink, an event
// loop that waits for a condition, and an engine over a fresh settings file.

#include "engine/MeasurementProbe.h"
#include "engine/MeterEngine.h"
#include "engine/devices/PulseDeviceProvider.h"
#include "engine/live/MeterChannel.h"
#include "engine/pipeline/CaptureGroup.h"
#include "engine/pipeline/ChannelProcessor.h"
#include "engine/pipeline/SerialQueue.h"
#include "engine/settings/Persistence.h"

#include "sonacore/AudioIO/MicrophoneAuthorization.h"
#include "sonacore/DSP/TruePeakDetector.h"
#include "sonacore/Metrics/SPLMetric.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tonvista {

namespace capturetest {

// The sound server's microphone access, replaced.
inline void setMicrophoneAuthorization(MeterEngine& engine, sonacore::MicrophoneAuthorization status)
{
    engine.measurement().setMicrophoneAccess([status] { return status; }, {});
}

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline constexpr double sampleRate = 48000.0;
// 85 bins of a 4096-point transform at 48 kHz: the tone sits on a bin centre.
inline constexpr double toneHz = 996.09375;
// The Z-weighted Fast level, which the history records for every channel.
inline const sonacore::SPLMetric zFast
    = sonacore::SPLMetric::spl(sonacore::Weighting::z, sonacore::TimeWeighting::fast);
inline constexpr double toneAmplitude = 0.1;                                            // -20 dBFS peak
inline const double toneRMSDB = 20.0 * std::log10(toneAmplitude / std::numbers::sqrt2); // -23.0103 dBFS

inline std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

inline bool haveServer()
{
    return !env("TONVISTA_AUDIO_SERVER_KIND").empty() && !env("PULSE_SERVER").empty();
}

inline bool pactl(const std::string& args)
{
    return std::system(("pactl " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// Output of a shell command.
inline std::string capture(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// Record streams the server holds (every client's).
inline int recordStreamCount()
{
    const std::string list = capture("pactl list short source-outputs 2>/dev/null");
    int lines = 0;
    for (char c : list)
        lines += c == '\n';
    return lines;
}

// The one application object of the engine's audio tests, made on first use.
inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "tonvista-engine-audio-tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives for the whole test run
    return *QCoreApplication::instance();
}

// Runs the event loop until `done` holds or `limit` passes; true when done.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Runs the event loop for `duration`.
inline void runFor(std::chrono::milliseconds duration)
{
    runUntil([] { return false; }, duration);
}

// Runs the event loop until every reading lies within `tolerance` of `target` at one moment,
// or `limit` passes; true when they did. PipeWire now and then fills a few milliseconds of a
// recording with zeros, which pull windowed readings down for a while: such a moment is
// waited out, a wrong level still fails the checks that follow.
inline bool runUntilNear(std::initializer_list<std::function<double()>> readings, double target, double tolerance,
    std::chrono::milliseconds limit)
{
    return runUntil(
        [&] {
            return std::all_of(readings.begin(), readings.end(),
                [&](const std::function<double()>& reading) { return std::abs(reading() - target) <= tolerance; });
        },
        limit);
}

// On the calling thread, a write to a pipe whose reader is gone fails with EPIPE instead of
// ending the test process (writers feed servers that some tests kill).
inline void blockPipeSignal()
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
}

// Closes a pipe opened with popen(). What the writer left in the stream's buffer is written
// first: when the reader ended with a killed server, that write fails with EPIPE here instead
// of ending the test process with SIGPIPE.
inline void closeQuietly(FILE* pipe)
{
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    ::pclose(pipe);
    const timespec now{};
    while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) { } // what the close raised
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// A signal of one channel, sample by sample: (sample index) -> value.
using Signal = std::function<float(long long)>;

inline Signal sine(double hz, double amplitude)
{
    return [hz, amplitude](long long n) {
        return static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / sampleRate));
    };
}

// The same at the amplitude `amplitude` holds (a level the test changes while the signal
// plays); `amplitude` outlives the signal. A new level takes effect where a cycle begins: a
// step in the middle of a cycle would be an edge in the audio, whose true peak reads over
// the tone's own.
inline Signal sine(double hz, const std::atomic<double>& amplitude)
{
    return [hz, &amplitude, level = amplitude.load(), cycle = -1LL](long long n) mutable {
        const double cycles = hz * static_cast<double>(n) / sampleRate;
        if (const auto whole = static_cast<long long>(std::floor(cycles)); whole != cycle) {
            cycle = whole;
            level = amplitude.load();
        }
        return static_cast<float>(level * std::sin(2.0 * std::numbers::pi * cycles));
    };
}

// Feeds the server's pipe source in real time (it is clocked by its writer), 256 frames at
// a time, until destroyed. The signal may be swapped while running. A writer held up (no
// reader while nothing records) does not catch up with a burst, unless it is made with
// `catchesUp`: then, as a paced writer that was kept waiting does, it writes what fell due
// meanwhile as fast as the pipe takes it, and the source delivers that audio at once.
class PipeWriter {
public:
    explicit PipeWriter(Signal signal, bool catchesUp = false)
        : PipeWriter(std::move(signal), {}, sampleRate, catchesUp)
    {
    }
    // The same into another pipe source's FIFO (`fifo`, the server's own when empty) whose
    // rate is `rate`.
    PipeWriter(Signal signal, std::string fifo, double rate, bool catchesUp = false)
        : fifo_(fifo.empty() ? env("TONVISTA_TEST_PIPE_FIFO") : std::move(fifo))
        , rate_(rate)
        , signal_(std::move(signal))
        , catchesUp_(catchesUp)
    {
        discardQueuedAudio();
        // Non-blocking: a server that stops reading while nothing records (PipeWire does)
        // must not keep the writer from stopping.
        fd_ = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ >= 0)
            thread_ = std::thread([this] {
                blockPipeSignal(); // a server that dies closes the pipe
                run();
            });
    }
    ~PipeWriter()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Frames written into the pipe so far.
    long long framesWritten() const { return written_; }
    // Replaces the signal from the next block on; the sample count continues.
    void setSignal(Signal signal)
    {
        std::lock_guard lock(mutex_);
        signal_ = std::move(signal);
    }

private:
    // What an earlier writer left in the pipe (PipeWire stops reading it while nothing
    // records) would otherwise be the first audio of the next recording. Writers are made
    // before their test starts recording, so nothing else reads the pipe here.
    void discardQueuedAudio() const
    {
        const int fd = ::open(fifo_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return;
        char bytes[4096];
        while (::read(fd, bytes, sizeof bytes) > 0) { }
        ::close(fd);
    }

    void run()
    {
        constexpr int block = 256;
        std::vector<float> samples(block);
        long long n = 0;
        auto next = Clock::now();
        while (!stop_) {
            {
                std::lock_guard lock(mutex_);
                for (int i = 0; i < block; ++i)
                    samples[static_cast<std::size_t>(i)] = signal_(n + i);
            }
            n += block;
            // One block is below PIPE_BUF, so it goes in whole or not at all. A full pipe is
            // waited for (a dropped block would be a step in the signal), but never past stop.
            for (;;) {
                const ssize_t written = ::write(fd_, samples.data(), samples.size() * sizeof(float));
                if (written >= 0 || stop_)
                    break;
                if (errno != EAGAIN)
                    return;
                pollfd ready{fd_, POLLOUT, 0};
                ::poll(&ready, 1, 20);
            }
            written_ += block;
            // Real time from here on: a writer held up does not catch up with a burst,
            // unless it is made to.
            next += std::chrono::microseconds(std::llround(block * 1e6 / rate_));
            if (!catchesUp_)
                next = std::max(next, Clock::now() - 10ms);
            std::this_thread::sleep_until(next);
        }
    }

    const std::string fifo_;
    const double rate_;
    std::mutex mutex_;
    Signal signal_;
    const bool catchesUp_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<long long> written_{0};
    std::thread thread_;
};

// Plays a stereo signal into the default sink through pacat, which the sink's clock paces.
// pacat keeps a fifth of a second queued: with a shorter queue a busy machine can starve it
// for a moment, and the sink then plays silence that a test would read as the meter's fault.
class SinkWriter {
public:
    SinkWriter(Signal left, Signal right)
    {
        pipe_ = ::popen("pacat --playback --raw --format=float32le --rate=48000 --channels=2 --latency-msec=200 "
                        "2>/dev/null",
            "w");
        if (!pipe_)
            return;
        thread_ = std::thread([this, left = std::move(left), right = std::move(right)] {
            blockPipeSignal(); // pacat ends with its server
            std::vector<float> frames(2 * 256);
            long long n = 0;
            while (!stop_) {
                for (int i = 0; i < 256; ++i) {
                    frames[static_cast<std::size_t>(2 * i)] = left(n + i);
                    frames[static_cast<std::size_t>(2 * i + 1)] = right(n + i);
                }
                n += 256;
                if (std::fwrite(frames.data(), sizeof(float), frames.size(), pipe_) != frames.size())
                    return;
            }
        });
    }
    ~SinkWriter()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (pipe_)
            closeQuietly(pipe_);
    }
    bool ok() const { return pipe_ != nullptr; }

private:
    FILE* pipe_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Samples of a source as a client received them, interleaved, with the holes the server
// left: their largest true peak, measured by the library's own true-peak detector as the
// loudness meter measures (24 taps per phase), the stream taken up where the recording
// starts and after each hole. Any thread.
class RecordedSamples {
public:
    RecordedSamples(double rate, int channels) : rate_(rate), channels_(channels) { }
    void append(const float* interleaved, std::size_t count)
    {
        std::lock_guard lock(mutex_);
        samples_.insert(samples_.end(), interleaved, interleaved + count);
    }
    // What follows starts anew.
    void hole()
    {
        std::lock_guard lock(mutex_);
        parts_.push_back(samples_.size());
    }
    std::size_t frames() const
    {
        std::lock_guard lock(mutex_);
        return samples_.size() / static_cast<std::size_t>(channels_);
    }
    // The mean of the squared samples of every channel: a steady tone's power, less where the
    // server left a stretch of zeros; 0 when none came.
    double meanSquare() const
    {
        std::lock_guard lock(mutex_);
        double sum = 0.0;
        for (const float sample : samples_)
            sum += double(sample) * double(sample);
        return samples_.empty() ? 0.0 : sum / double(samples_.size());
    }
    double truePeakDBTP() const
    {
        std::lock_guard lock(mutex_);
        const auto width = static_cast<std::size_t>(channels_);
        double peak = -std::numeric_limits<double>::infinity();
        std::vector<float> channel;
        for (std::size_t c = 0; c < width; ++c) {
            sonacore::TruePeakDetector detector(rate_, 24);
            for (std::size_t part = 0; part < parts_.size(); ++part) {
                const std::size_t end = part + 1 < parts_.size() ? parts_[part + 1] : samples_.size();
                channel.clear();
                for (std::size_t i = parts_[part] + c; i < end; i += width)
                    channel.push_back(samples_[i]);
                detector.restart();
                detector.processBlock(channel);
            }
            peak = std::max(peak, detector.maxDBTP());
        }
        return peak;
    }
    double rate() const { return rate_; }
    int channels() const { return channels_; }

private:
    const double rate_;
    const int channels_;
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    std::vector<std::size_t> parts_{0}; // where each stretch without a hole starts in samples_
};

// What the server delivered of a source, recorded beside the application by a second client
// (a record stream at the source's own rate and channel count, kept on that source), from its
// construction until it is stopped or destroyed, or the source goes. A tone's true peak is
// judged against these samples: a server on a loaded machine now and then delivers a
// stretch of zeros or drops a few milliseconds of a source, and the tone's return after it
// is an edge in the audio itself, which every client of the source receives and a true-peak
// meter rightly reads above the tone's own peak. A seam the application adds (where it
// joins deliveries, restarts, or opens a source mid-signal) is in none of these samples.
class DeliveredAudio {
public:
    DeliveredAudio(const std::string& source, double rate, int channels) : samples_(rate, channels)
    {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_)
            return;
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "tonvista-test-recording");
        if (!context_)
            return;
        pa_context_set_state_callback(context_, &DeliveredAudio::wake, loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
            || pa_threaded_mainloop_start(loop_) < 0)
            return;
        started_ = true;
        pa_threaded_mainloop_lock(loop_);
        pa_context_state_t state;
        while ((state = pa_context_get_state(context_)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
            pa_threaded_mainloop_wait(loop_);
        if (state == PA_CONTEXT_READY)
            ok_ = connect(source);
        pa_threaded_mainloop_unlock(loop_);
    }
    ~DeliveredAudio() { stop(); }
    DeliveredAudio(const DeliveredAudio&) = delete;
    DeliveredAudio& operator=(const DeliveredAudio&) = delete;

    bool ok() const { return ok_; }
    // Runs the event loop until the first audio has come; false when none came.
    bool waitForAudio()
    {
        return runUntil([this] { return frames() > 0; }, 10000ms);
    }
    // Ends the recording (what came so far is kept).
    void stop()
    {
        if (!loop_)
            return;
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_unlock(loop_);
        if (started_)
            pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
    std::size_t frames() const { return samples_.frames(); }
    // The largest true peak of the recorded channels, dBTP (RecordedSamples).
    double truePeakDBTP() const { return samples_.truePeakDBTP(); }

private:
    // With the loop's lock held.
    bool connect(const std::string& source)
    {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(std::lround(samples_.rate())),
            static_cast<std::uint8_t>(samples_.channels())};
        stream_ = pa_stream_new(context_, "recording beside the measurement", &spec, nullptr);
        if (!stream_)
            return false;
        pa_stream_set_state_callback(stream_, &DeliveredAudio::wake, loop_);
        pa_stream_set_read_callback(stream_, &DeliveredAudio::take, this);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &spec));
        // Kept on its source: moved to another one when the source goes, it would record that.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0)
            return false;
        pa_stream_state_t state;
        while ((state = pa_stream_get_state(stream_)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(state))
            pa_threaded_mainloop_wait(loop_);
        return state == PA_STREAM_READY;
    }
    static void wake(pa_context*, void* loop)
    {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }
    static void wake(pa_stream*, void* loop)
    {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }
    static void take(pa_stream* stream, std::size_t, void* self)
    {
        auto& recording = *static_cast<DeliveredAudio*>(self);
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            if (!data)
                recording.samples_.hole();
            else
                recording.samples_.append(static_cast<const float*>(data), bytes / sizeof(float));
            pa_stream_drop(stream);
        }
    }

    RecordedSamples samples_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool started_ = false;
    bool ok_ = false;
};

// What the measurement's own capture of a channel receives, teed off its source's settled
// audio from the tap's construction (a few milliseconds after the capture opened) until the
// capture's routing changes or it stops. The recording beside the measurement is another
// stream of the source: on a loaded machine PipeWire now and then lets one stream of a
// source miss a cycle that another receives, a jump in the audio that only this stream's
// samples show.
class OwnCaptureTap {
public:
    // Taps the capture that feeds `processor`; ok() is false when none does.
    OwnCaptureTap(const Measurement& measurement, const std::shared_ptr<ChannelProcessor>& processor)
    {
        for (const auto& group : MeasurementProbe::captureGroups(measurement)) {
            for (const CaptureGroup::Subscriber& s : group->subscribers()) {
                if (s.processor != processor || !group->source())
                    continue;
                const int left = s.channelIndex;
                const std::optional<int> right = s.rightChannelIndex;
                samples_ = std::make_shared<RecordedSamples>(group->source()->sampleRate(), right ? 2 : 1);
                auto forward = group->source()->onAudioBuffer();
                group->source()->setOnAudioBuffer([forward, left, right, samples = samples_](
                                                      const float* const* channels, int channelCount,
                                                      std::ptrdiff_t frames) {
                    if (channelCount > 0 && channels && frames > 0) {
                        const auto at = [channelCount](int index) { return std::clamp(index, 0, channelCount - 1); };
                        std::vector<float> interleaved;
                        interleaved.reserve(static_cast<std::size_t>(frames) * (right ? 2 : 1));
                        for (std::ptrdiff_t i = 0; i < frames; ++i) {
                            interleaved.push_back(channels[at(left)][i]);
                            if (right)
                                interleaved.push_back(channels[at(*right)][i]);
                        }
                        samples->append(interleaved.data(), interleaved.size());
                    }
                    if (forward)
                        forward(channels, channelCount, frames);
                });
                return;
            }
        }
    }
    bool ok() const { return samples_ != nullptr; }
    std::size_t frames() const { return samples_ ? samples_->frames() : 0; }
    double truePeakDBTP() const
    {
        return samples_ ? samples_->truePeakDBTP() : -std::numeric_limits<double>::infinity();
    }
    double meanSquare() const { return samples_ ? samples_->meanSquare() : 0.0; }

private:
    std::shared_ptr<RecordedSamples> samples_;
};

// Taps the capture of `channel` once a processor other than `other` measures it and its
// capture runs; none when that did not happen within 20 s.
inline std::optional<OwnCaptureTap> tapOwnCapture(
    const Measurement& measurement, const MeterChannel& channel, const std::shared_ptr<ChannelProcessor>& other = {})
{
    std::optional<OwnCaptureTap> tap;
    runUntil(
        [&] {
            const auto processor = channel.processor();
            if (!processor || processor == other)
                return false;
            tap.emplace(measurement, processor);
            return tap->ok();
        },
        20000ms);
    if (tap && !tap->ok())
        tap.reset();
    return tap;
}

// The most the true-peak maximum of a tone whose own true peak is `toneDBTP` may read, given
// the true peak of what the server delivered of its source (DeliveredAudio::truePeakDBTP):
// the tone's own within `tolerance` where the delivered audio reads no more; where an edge in
// it reads more (a dropout the server made), that edge's within 0.5 dB. The recording is
// another stream of the source: on a loaded machine PipeWire's streams of one source carried
// the same dropout with up to 0.4 dB between their true peaks.
inline double truePeakLimit(double toneDBTP, double deliveredDBTP, double tolerance = 0.2)
{
    return deliveredDBTP <= toneDBTP + tolerance ? toneDBTP + tolerance : deliveredDBTP + 0.5;
}

// Starts the engine's measurement and waits for the start to finish; true when running.
inline bool startAndWait(MeterEngine& engine)
{
    engine.measurement().start();
    runUntil([&engine] { return !engine.measurement().isStarting(); }, 10000ms);
    return engine.measurement().isRunning();
}

// The readable name of the device `uid` in the engine's device list as last read; empty when
// it is not listed.
inline std::string listedDeviceName(const MeterEngine& engine, const std::string& uid)
{
    for (const auto& device : engine.gains().availableDevices()) {
        if (device.uid == uid)
            return device.name;
    }
    return {};
}

// The seconds of audio the user Leq of a processor's (first) engine has integrated.
inline double userLeqSeconds(const ChannelProcessor& processor)
{
    const auto engines = processor.metricEngines();
    if (engines.empty())
        return 0.0;
    for (const auto& leq : engines.front()->sessionState().leqs)
        if (leq.id == "user")
            return leq.elapsedSeconds;
    return 0.0;
}

// Runs the event loop until `processor` has measured `seconds` more (15 s at most).
inline void runWhileItMeasures(const ChannelProcessor& processor, double seconds)
{
    const double from = userLeqSeconds(processor);
    runUntil([&] { return userLeqSeconds(processor) >= from + seconds; }, 15000ms);
}

// An engine over a fresh settings file and the sound server's devices.
class CaptureFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveServer())
            GTEST_SKIP() << "no private sound server (run through tools/test.sh)";
        application();
        ASSERT_TRUE(dir_.isValid());
        engine_ = std::make_unique<MeterEngine>(
            std::make_unique<Persistence>(dir_.filePath("store.conf")), std::make_unique<PulseDeviceProvider>());
        configure();
    }

    // What a fixture sets on the new engine before each test (not when the test is skipped).
    virtual void configure() { }

    void TearDown() override
    {
        engine_.reset();
        QCoreApplication::processEvents(); // late start answers stop what they opened
        unloadPipeSource();
    }

    MeterEngine& engine() { return *engine_; }

    // Measuring allowed, and the main input measured as a digital source (in dBFS).
    void authorizeDigitalMainInput()
    {
        setMicrophoneAuthorization(*engine_, sonacore::MicrophoneAuthorization::authorized);
        engine_->settings().mainInputIsDigital.set(true);
    }

    // Loads a mono pipe source `name` at `rate` beside the server's own, fed through its FIFO
    // (`pipeSourceFifo_`), and waits until the engine lists it; false when it did not come.
    // It is unloaded at the end of the test, or by `unloadPipeSource()`.
    bool loadPipeSource(const std::string& name, double rate)
    {
        pipeSourceFifo_ = dir_.filePath(QString::fromStdString(name + ".fifo")).toStdString();
        const std::string index
            = capture("pactl load-module module-pipe-source source_name=" + name + " file=" + pipeSourceFifo_
                + " format=float32le rate=" + std::to_string(std::lround(rate)) + " channels=1 2>/dev/null");
        pipeSourceModule_ = index.substr(0, index.find_first_of(" \r\n"));
        return !pipeSourceModule_.empty() && runUntil([&] { return deviceListed(name); }, 5000ms);
    }

    bool unloadPipeSource()
    {
        const bool unloaded = !pipeSourceModule_.empty() && pactl("unload-module " + pipeSourceModule_);
        pipeSourceModule_.clear();
        return unloaded;
    }

    // Whether the engine's device list, read again, holds `uid`.
    bool deviceListed(const std::string& uid)
    {
        engine_->gains().refreshDevices();
        const auto& devices = engine_->gains().availableDevices();
        return std::any_of(devices.begin(), devices.end(), [&](const auto& device) { return device.uid == uid; });
    }

    // Starts and waits for the start to finish; true when running.
    bool startAndWait() { return capturetest::startAndWait(*engine_); }

    std::shared_ptr<ChannelProcessor> mainProcessor() { return engine_->holders().mainChannel()->processor(); }

    // The holder of channel `id` and its processor, or none.
    std::shared_ptr<MeterChannel> meterChannel(const QUuid& id)
    {
        const auto& channels = engine_->holders().meterChannels();
        const auto found = channels.find(id);
        return found != channels.end() ? found->second : nullptr;
    }
    std::shared_ptr<ChannelProcessor> processorOf(const QUuid& id)
    {
        const auto channel = meterChannel(id);
        return channel ? channel->processor() : nullptr;
    }

    double mainValue(const sonacore::SPLMetric& metric)
    {
        auto processor = mainProcessor();
        return processor ? processor->value(metric) : -std::numeric_limits<double>::infinity();
    }

    QTemporaryDir dir_;
    std::unique_ptr<MeterEngine> engine_;
    std::string pipeSourceModule_;
    std::string pipeSourceFifo_;
};

} // namespace capturetest
} // namespace tonvista
