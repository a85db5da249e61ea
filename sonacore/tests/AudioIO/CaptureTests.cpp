// Capture from input devices and from the System Output, against the private server.

#include "AudioTestSupport.h"

#include "sonacore/AudioIO/PulseInputEngine.h"
#include "sonacore/AudioIO/SystemAudioTapSource.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

using namespace audiotest;
using sonacore::AudioInputDevice;
using sonacore::AudioIOError;
using sonacore::PulseInputEngine;
using sonacore::SystemAudioTapSource;

namespace {

constexpr double rate = 48000.0;
constexpr double tolerance = 0.02;      // dB
constexpr std::size_t settle = 4800;    // frames left out at the start of a recording
constexpr std::size_t measured = 24000; // frames measured

sonacore::AudioBufferCallback into(Collector& collector)
{
    return [&collector](const float* const* ch, int n, std::ptrdiff_t frames) { collector.add(ch, n, frames); };
}

class Capture : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_AUDIO_SERVER(); }
    void TearDown() override
    {
        const std::string sink = env("TONVISTA_TEST_SINK");
        pactl("set-sink-volume " + sink + " 100%");
        pactl("set-sink-mute " + sink + " 0");
    }
};

} // namespace

TEST_F(Capture, InputDeliversAKnownSineAtItsLevelRateAndChannelCount)
{
    const auto pipe = deviceNamed(env("TONVISTA_TEST_PIPE_SOURCE"));
    ASSERT_TRUE(pipe);
    PipeFeeder feeder(0.1);
    ASSERT_TRUE(feeder.ok());
    Collector collector;
    PulseInputEngine engine;
    EXPECT_EQ(engine.sampleRate(), 0.0);
    engine.selectDevice(*pipe);
    engine.setOnAudioBuffer(into(collector));
    engine.start();
    EXPECT_EQ(engine.sampleRate(), rate);
    ASSERT_TRUE(collector.waitForFrames(settle + measured));
    engine.stop();

    EXPECT_EQ(collector.channelCount(), 1);
    const auto level = rmsDBSkippingGaps(collector.channels()[0], settle);
    ASSERT_TRUE(level);
    EXPECT_NEAR(*level, rmsOfSineDB(0.1), tolerance);
    // The feeder writes 256 frames at a time; the stream asks for 256-frame fragments.
    const auto median = medianBlock(collector.blockSizes());
    EXPECT_GE(median, 128);
    EXPECT_LE(median, 512);
}

TEST_F(Capture, InputDeliversEveryChannelOrTheSelectedOne)
{
    const auto monitor = deviceNamed(env("TONVISTA_TEST_SINK") + ".monitor");
    ASSERT_TRUE(monitor);
    SinkPlayer player(0.1, 0.05);
    ASSERT_TRUE(player.ok());
    const double left = rmsOfSineDB(0.1), right = rmsOfSineDB(0.05);

    {
        Collector collector;
        PulseInputEngine engine;
        engine.selectDevice(*monitor);
        engine.setOnAudioBuffer(into(collector));
        engine.start();
        ASSERT_TRUE(collector.waitForFrames(settle + measured));
        engine.stop();
        ASSERT_EQ(collector.channelCount(), 2);
        EXPECT_NEAR(*rmsDBSkippingGaps(collector.channels()[0], settle), left, tolerance);
        EXPECT_NEAR(*rmsDBSkippingGaps(collector.channels()[1], settle), right, tolerance);
    }
    // Without a buffer callback, one channel goes to the block callback, clamped.
    struct Case {
        int selected;
        double expected;
    };
    for (const Case c : {Case{5, right}, Case{-2, left}}) {
        Collector collector;
        PulseInputEngine engine;
        engine.selectDevice(*monitor);
        engine.setSelectedChannelIndex(c.selected);
        engine.setOnAudioBlock([&collector](const float* s, std::ptrdiff_t n) { collector.addMono(s, n); });
        engine.start();
        ASSERT_TRUE(collector.waitForFrames(settle + measured / 4));
        engine.stop();
        EXPECT_NEAR(*rmsDBSkippingGaps(collector.channels()[0], settle), c.expected, tolerance) << c.selected;
    }
}

TEST_F(Capture, SystemOutputMeasuresBeforeTheOutputVolume)
{
    const std::string sink = env("TONVISTA_TEST_SINK");
    SinkPlayer player(0.1, 0.05);
    ASSERT_TRUE(player.ok());
    const double left = rmsOfSineDB(0.1), right = rmsOfSineDB(0.05);

    // The volume set before the start, and changed while capturing.
    for (const char* volume : {"100%", "50%"}) {
        ASSERT_TRUE(pactl("set-sink-volume " + sink + " " + volume));
        Collector collector;
        SystemAudioTapSource source;
        source.setOnAudioBuffer(into(collector));
        source.start();
        EXPECT_EQ(source.sampleRate(), rate);
        ASSERT_TRUE(collector.waitForFrames(settle + measured));
        ASSERT_EQ(collector.channelCount(), SystemAudioTapSource::channelCount);
        auto channels = collector.channels();
        EXPECT_NEAR(*rmsDBSkippingGaps(channels[0], settle), left, tolerance) << volume;
        EXPECT_NEAR(*rmsDBSkippingGaps(channels[1], settle), right, tolerance) << volume;
        if (volume == std::string("100%")) {
            // Fragments of about 256 frames (after a volume change the null sink posts
            // its monitor in smaller pieces for a while, so only the first run checks).
            const auto median = medianBlock(collector.blockSizes());
            EXPECT_GE(median, 128);
            EXPECT_LE(median, 512);
        }

        ASSERT_TRUE(pactl("set-sink-volume " + sink + " 25%"));
        // Let the change reach the monitor, then measure fresh audio.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        collector.clear();
        ASSERT_TRUE(collector.waitForFrames(settle + measured));
        channels = collector.channels();
        EXPECT_NEAR(*rmsDBSkippingGaps(channels[0], settle), left, tolerance) << volume << " then 25%";
        EXPECT_NEAR(*rmsDBSkippingGaps(channels[1], settle), right, tolerance) << volume << " then 25%";
    }

    // Muted, the output is silent and nothing is amplified.
    ASSERT_TRUE(pactl("set-sink-mute " + sink + " 1"));
    Collector collector;
    SystemAudioTapSource source;
    source.setOnAudioBuffer(into(collector));
    source.start();
    ASSERT_TRUE(collector.waitForFrames(settle));
    source.stop();
    for (const auto& channel : collector.channels())
        for (float v : channel)
            ASSERT_EQ(v, 0.0f);
}

TEST_F(Capture, StopIsSynchronousAndEverySourceRestarts)
{
    SinkPlayer player(0.1, 0.1);
    const auto monitor = deviceNamed(env("TONVISTA_TEST_SINK") + ".monitor");
    ASSERT_TRUE(monitor);
    PulseInputEngine input;
    input.selectDevice(*monitor);
    SystemAudioTapSource output;
    for (sonacore::MultiChannelAudioSource* source :
        std::initializer_list<sonacore::MultiChannelAudioSource*>{&input, &output}) {
        std::atomic<bool> stopped{false};
        std::atomic<int> lateCalls{0};
        Collector collector;
        source->setOnAudioBuffer([&](const float* const* ch, int n, std::ptrdiff_t frames) {
            if (stopped.load())
                ++lateCalls;
            collector.add(ch, n, frames);
        });
        source->stop(); // never started: harmless
        for (int run = 0; run < 2; ++run) {
            collector.clear();
            source->start();
            ASSERT_TRUE(collector.waitForFrames(2048)) << run;
            source->stop();
            stopped.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            source->stop(); // again
            EXPECT_EQ(lateCalls.load(), 0);
            stopped.store(false);
        }
        source->setOnAudioBuffer(nullptr);
    }
    // A running source without a callback captures and discards.
    output.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    output.stop();
}

TEST_F(Capture, ASourceFreedWhileRunningStopsFirst)
{
    SinkPlayer player(0.1, 0.1);
    for (int i = 0; i < 3; ++i) {
        auto collector = std::make_unique<Collector>();
        auto source = std::make_unique<SystemAudioTapSource>();
        source->setOnAudioBuffer(into(*collector));
        source->start();
        ASSERT_TRUE(collector->waitForFrames(256));
        source.reset(); // the callback's collector dies right after
        collector.reset();
    }
}

TEST_F(Capture, ASourceStoppedFromItsOwnDeliveryDoesNotWaitOnItself)
{
    SinkPlayer player(0.1, 0.1);
    SystemAudioTapSource source;
    std::atomic<int> calls{0};
    source.setOnAudioBuffer([&](const float* const*, int, std::ptrdiff_t) {
        if (++calls == 1)
            source.stop();
    });
    source.start();
    for (int i = 0; i < 100 && calls.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls.load(), 1);
    source.stop();
    // And it starts again.
    calls = 2;
    source.setOnAudioBuffer([&](const float* const*, int, std::ptrdiff_t) { ++calls; });
    source.start();
    for (int i = 0; i < 100 && calls.load() == 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(calls.load(), 2);
}

TEST_F(Capture, MissingDevicesGiveTheirErrors)
{
    PulseInputEngine engine;
    AudioInputDevice ghost{12345, "no-such-source", "Ghost", 1};
    try {
        engine.selectDevice(ghost);
        FAIL() << "selected a missing device";
    } catch (const AudioIOError& e) {
        EXPECT_EQ(e.kind(), AudioIOError::Kind::failedToSetDevice);
        EXPECT_EQ(e.status(), PA_ERR_NOENTITY);
    }
    EXPECT_FALSE(engine.selectedDevice());

    // A device that goes away between selection and start.
    ASSERT_TRUE(pactl("load-module module-null-sink sink_name=vanishing rate=48000 channels=2 format=float32le"));
    const auto vanishing = deviceNamed("vanishing.monitor");
    ASSERT_TRUE(vanishing);
    engine.selectDevice(*vanishing);
    ASSERT_TRUE(shell("pactl unload-module $(pactl list short modules | awk '/sink_name=vanishing/ {print $1}')"));
    try {
        engine.start();
        FAIL() << "started a missing device";
    } catch (const AudioIOError& e) {
        EXPECT_EQ(e.kind(), AudioIOError::Kind::noInputAvailable);
    }
    EXPECT_EQ(engine.sampleRate(), 0.0);
}

// A device removed while it records fails the capture, also when it was opened as the
// server's default source: the stream stays on the device it opened rather than move on to
// the next default, which would be another device measured under the same name.
TEST_F(Capture, ADeviceRemovedDuringCaptureReachesTheFailureCallback)
{
    for (const bool asDefault : {false, true}) {
        SCOPED_TRACE(asDefault ? "the default source" : "a selected device");
        ASSERT_TRUE(pactl("load-module module-null-sink sink_name=unplugged rate=48000 channels=2 format=float32le"));
        const auto device = deviceNamed("unplugged.monitor");
        ASSERT_TRUE(device);
        PulseInputEngine engine;
        if (asDefault)
            ASSERT_TRUE(pactl("set-default-source unplugged.monitor"));
        else
            engine.selectDevice(*device);
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<AudioIOError> failure;
        engine.setOnStartFailure([&](const AudioIOError& e) {
            std::lock_guard lock(mutex);
            failure = e;
            cv.notify_all();
        });
        EXPECT_FALSE(engine.openedDevice());
        engine.start();
        ASSERT_TRUE(engine.openedDevice());
        EXPECT_EQ(engine.openedDevice()->uid, "unplugged.monitor");
        EXPECT_EQ(engine.openedDevice()->name, device->name);
        EXPECT_EQ(engine.openedDevice()->channelCount, 2);
        ASSERT_TRUE(shell("pactl unload-module $(pactl list short modules | awk '/sink_name=unplugged/ {print $1}')"));
        if (asDefault)
            pactl("set-default-source " + env("TONVISTA_TEST_PIPE_SOURCE"));
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return failure.has_value(); }));
            EXPECT_EQ(failure->kind(), AudioIOError::Kind::engineStartFailed);
        }
        engine.stop();
    }
}

namespace {

// Channel 0 of what a source delivers, settled audio in stretches split where unsettled
// audio came between them.
class SettledStretches {
public:
    void settled(const float* const* channels, std::ptrdiff_t frames)
    {
        std::lock_guard lock(mutex_);
        stretches_.back().insert(stretches_.back().end(), channels[0], channels[0] + frames);
    }
    void unsettled(std::ptrdiff_t frames)
    {
        std::lock_guard lock(mutex_);
        unsettledFrames_ += static_cast<std::size_t>(frames);
        if (!stretches_.back().empty())
            stretches_.emplace_back();
    }
    std::size_t unsettledFrames() const
    {
        std::lock_guard lock(mutex_);
        return unsettledFrames_;
    }
    std::size_t settledFrames() const
    {
        std::lock_guard lock(mutex_);
        std::size_t frames = 0;
        for (const auto& stretch : stretches_)
            frames += stretch.size();
        return frames;
    }
    // The peaks of every 96-frame window within a stretch (two periods of the sine),
    // leaving out windows with a zero-filled gap; one list per stretch.
    std::vector<std::vector<float>> windowPeaks() const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::vector<float>> peaks;
        for (const auto& stretch : stretches_) {
            peaks.emplace_back();
            for (std::size_t at = 0; at + 96 <= stretch.size(); at += 96) {
                const auto window = std::span(stretch).subspan(at, 96);
                if (std::count(window.begin(), window.end(), 0.0f) >= 32)
                    continue;
                float peak = 0.0f;
                for (float v : window)
                    peak = std::max(peak, std::fabs(v));
                peaks.back().push_back(peak);
            }
        }
        return peaks;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<float>> stretches_{1};
    std::size_t unsettledFrames_ = 0;
};

} // namespace

// The volume steps 100 → 50 → 100 → 30 % while a sine plays: every change reaches the
// capture inside audio delivered as unsettled, so no stretch of settled audio holds a step.
// System Output divides the output volume out of its settled audio (the tone at its level
// throughout); a source keeps its volume (each stretch at one level).
TEST_F(Capture, VolumeChangesArriveOnlyInUnsettledAudio)
{
    const std::string sink = env("TONVISTA_TEST_SINK");
    const std::string pipe = env("TONVISTA_TEST_PIPE_SOURCE");
    for (const bool systemOutput : {true, false}) {
        SCOPED_TRACE(systemOutput ? "System Output" : "pipe source");
        // Each signal only while it is recorded (a pipe source nobody records stops reading).
        std::optional<SinkPlayer> player;
        std::optional<PipeFeeder> feeder;
        if (systemOutput) {
            ASSERT_TRUE(player.emplace(0.1, 0.1).ok());
        } else {
            ASSERT_TRUE(feeder.emplace(0.1).ok());
        }
        const std::string volume = systemOutput ? "set-sink-volume " + sink : "set-source-volume " + pipe;
        ASSERT_TRUE(pactl(volume + " 100%"));
        SettledStretches stretches;
        const auto settled
            = [&stretches](const float* const* ch, int, std::ptrdiff_t frames) { stretches.settled(ch, frames); };
        const auto unsettled
            = [&stretches](const float* const*, int, std::ptrdiff_t frames) { stretches.unsettled(frames); };
        std::unique_ptr<sonacore::MultiChannelAudioSource> source;
        if (systemOutput) {
            source = std::make_unique<SystemAudioTapSource>();
        } else {
            auto input = std::make_unique<PulseInputEngine>();
            const auto device = deviceNamed(pipe);
            ASSERT_TRUE(device);
            input->selectDevice(*device);
            source = std::move(input);
        }
        source->setOnAudioBuffer(settled);
        source->setOnUnsettledBuffer(unsettled);
        source->start();
        // An idle null sink can be slow to deliver its first audio: the steps start once
        // settled audio flows, so that each one has a stretch before it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (stretches.settledFrames() < 4800 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GE(stretches.settledFrames(), 4800u) << "no audio came";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const char* step : {" 50%", " 100%", " 30%"}) {
            ASSERT_TRUE(pactl(volume + step));
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        source->stop();

        EXPECT_GT(stretches.unsettledFrames(), 0u);
        const auto peaks = stretches.windowPeaks();
        EXPECT_GE(peaks.size(), 4u) << "each change came unsettled";
        const double allowedDB = 0.1;
        for (std::size_t s = 0; s < peaks.size(); ++s) {
            if (peaks[s].empty())
                continue;
            const double reference = systemOutput ? 0.1 : peaks[s].front();
            for (std::size_t w = 0; w < peaks[s].size(); ++w)
                ASSERT_NEAR(20.0 * std::log10(peaks[s][w] / reference), 0.0, allowedDB)
                    << "stretch " << s << ", window " << w << " of " << peaks[s].size();
        }
    }
    pactl("set-source-volume " + pipe + " 100%");
}
