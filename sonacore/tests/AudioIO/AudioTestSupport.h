#pragma once
// Helpers for tests against the private sound server of tools/audio-server.sh: real
// capture, known signals, no mocks.

#include <gtest/gtest.h>

#include "sonacore/AudioIO/AudioInputDevice.h"
#include "sonacore/AudioIO/InputVolumeObservation.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace audiotest {

using namespace std::chrono_literals;

inline std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Skips the test when no private server runs (tools/test.sh starts one).
#define REQUIRE_AUDIO_SERVER()                                                                                         \
    do {                                                                                                               \
        if (audiotest::env("TONVISTA_AUDIO_SERVER_KIND").empty() || audiotest::env("PULSE_SERVER").empty())            \
            GTEST_SKIP() << "no private sound server (run through tools/test.sh)";                                     \
    } while (0)

// Runs a shell command; true when it exits with 0.
inline bool shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

inline bool pactl(const std::string& args)
{
    return shell("pactl " + args + " >/dev/null");
}

// A sine of `frequency` Hz with peak `amplitude`, continuous across calls.
struct Sine {
    double frequency = 997.0; // not a divisor of the rate: every sample phase occurs
    double amplitude = 0.1;   // -20 dBFS peak, -23.0103 dBFS RMS
    double phase = 0.0;
    float next(double rate)
    {
        const float v = static_cast<float>(amplitude * std::sin(phase));
        phase = std::fmod(phase + 2.0 * std::numbers::pi * frequency / rate, 2.0 * std::numbers::pi);
        return v;
    }
};

inline double rmsOfSineDB(double amplitude)
{
    return 20.0 * std::log10(amplitude / std::sqrt(2.0));
}

// Feeds the pipe source in real time, 256 frames at a time, for as long as it lives:
// the pipe source is clocked by its writer.
class PipeFeeder {
public:
    explicit PipeFeeder(double amplitude);
    ~PipeFeeder();
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    Sine sine_;
    std::thread thread_;
};

// Plays a stereo sine into the default sink through its own playback stream.
class SinkPlayer {
public:
    SinkPlayer(double leftAmplitude, double rightAmplitude);
    ~SinkPlayer();
    bool ok() const { return ok_; }

private:
    static void onWrite(pa_stream* s, std::size_t bytes, void* userdata);
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    Sine left_, right_;
    std::vector<float> buffer_;
    bool ok_ = false;
};

// Collects what a source delivers.
class Collector {
public:
    // Pass to setOnAudioBuffer.
    void add(const float* const* channels, int channelCount, std::ptrdiff_t frames);
    // Pass to setOnAudioBlock.
    void addMono(const float* samples, std::ptrdiff_t frames) { add(&samples, 1, frames); }

    // Waits until `frames` frames arrived (false when none came within a generous bound).
    bool waitForFrames(std::size_t frames);
    void clear();

    std::vector<std::vector<float>> channels() const;
    std::vector<std::ptrdiff_t> blockSizes() const;
    std::size_t calls() const;
    int channelCount() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::vector<float>> channels_;
    std::vector<std::ptrdiff_t> blocks_;
    int channelCount_ = 0;
    bool mixedChannelCounts_ = false;
};

// RMS in dBFS of `samples`, leaving out 480-frame windows that hold a zero-filled gap
// (a run of 32 or more exact zeros: the server had no data there). nullopt when no
// window is left.
std::optional<double> rmsDBSkippingGaps(const std::vector<float>& samples, std::size_t skip = 0);

// The median number of frames per delivery.
std::ptrdiff_t medianBlock(std::vector<std::ptrdiff_t> blocks);

// A main-thread queue: the poster of volume observations puts tasks here, the test runs
// them.
class TaskQueue {
public:
    sonacore::MainThreadPoster poster();
    // Runs the queued tasks until `done` or a generous bound passes; true when done.
    bool runUntil(const std::function<bool()>& done);
    // Runs whatever arrives within `duration`.
    void runFor(std::chrono::milliseconds duration);

private:
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::condition_variable> posted_ = std::make_shared<std::condition_variable>();
    std::shared_ptr<std::deque<std::function<void()>>> tasks_ = std::make_shared<std::deque<std::function<void()>>>();
};

// A second private server of the same kind, for tests that kill their server.
class PrivateServer {
public:
    PrivateServer();
    ~PrivateServer();
    bool ok() const { return !address_.empty(); }
    const std::string& address() const { return address_; }
    // SIGKILL to every process of the server.
    void kill();

private:
    std::string dir_;
    std::string pidFile_;
    std::string address_;
};

// The input device of the server with this uid, if it lists one.
std::optional<sonacore::AudioInputDevice> deviceNamed(const std::string& uid);

// Sets PULSE_SERVER for its lifetime (call only while no other thread talks to a server).
class ServerAddressOverride {
public:
    explicit ServerAddressOverride(const std::string& address);
    ~ServerAddressOverride();

private:
    std::string previous_;
};

} // namespace audiotest
