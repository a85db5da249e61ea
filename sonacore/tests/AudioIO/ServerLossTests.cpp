// The sound server going away during capture: every source reaches its error path, and
// nothing crashes. Runs on a second private server so that the shared one survives.

#include "AudioTestSupport.h"

#include "sonacore/AudioIO/PulseInputEngine.h"
#include "sonacore/AudioIO/SystemAudioTapSource.h"

using namespace audiotest;
using sonacore::AudioIOError;
using sonacore::PulseInputEngine;
using sonacore::SystemAudioTapSource;

namespace {

// Kills a private sound server under two running captures, one from an input device and one from
// the system output, and checks that each reports one failure of its own kind. The failure
// callbacks append to a mutex-guarded log, and the test blocks on that log until an entry arrives.
// With the server gone, it then checks how starting, listing, setting gain, observing and
// selecting fail. The log's callback holds a pointer to the log, so the log must outlive the
// source that calls it.
struct FailureLog {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<AudioIOError> errors;

    std::function<void(const AudioIOError&)> handler()
    {
        return [this](const AudioIOError& e) {
            std::lock_guard lock(mutex);
            errors.push_back(e);
            cv.notify_all();
        };
    }
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        // The predicate also covers an error logged before the wait began; after 10 seconds
        // without enough errors the result is false.
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return errors.size() >= count; });
    }
};

} // namespace

TEST(ServerLoss, CaptureReachesTheErrorPathWhenTheServerIsKilled)
{
    REQUIRE_AUDIO_SERVER();
    PrivateServer server;
    ASSERT_TRUE(server.ok());
    ServerAddressOverride address(server.address());

    // Collectors and logs are declared before the sources, so they are destroyed after them and
    // the callbacks' references stay valid.
    Collector fromInput, fromOutput;
    FailureLog inputFailures, outputFailures;
    PulseInputEngine input; // the default source: the second server's pipe source
    const auto monitor = [] {
        for (const auto& d : PulseInputEngine::availableInputDevices())
            if (d.uid == env("TONVISTA_TEST_SINK") + ".monitor")
                return d;
        return sonacore::AudioInputDevice{};
    }();
    ASSERT_FALSE(monitor.uid.empty());
    input.selectDevice(monitor);
    input.setOnAudioBuffer([&](const float* const* c, int n, std::ptrdiff_t f) { fromInput.add(c, n, f); });
    input.setOnStartFailure(inputFailures.handler());
    SystemAudioTapSource output;
    output.setOnAudioBuffer([&](const float* const* c, int n, std::ptrdiff_t f) { fromOutput.add(c, n, f); });
    output.setOnStartFailure(outputFailures.handler());
    input.start();
    output.start();
    // Both captures must be delivering before the kill, so that it hits running streams rather
    // than a start in progress.
    ASSERT_TRUE(fromInput.waitForFrames(1024));
    ASSERT_TRUE(fromOutput.waitForFrames(1024));

    server.kill();
    ASSERT_TRUE(inputFailures.waitFor(1));
    ASSERT_TRUE(outputFailures.waitFor(1));
    EXPECT_EQ(inputFailures.errors[0].kind(), AudioIOError::Kind::engineStartFailed);
    EXPECT_EQ(outputFailures.errors[0].kind(), AudioIOError::Kind::systemAudioTapFailed);
    EXPECT_NE(outputFailures.errors[0].status(), 0);
    input.stop();
    output.stop();
    // Stopping after the loss must not add a second error.
    EXPECT_EQ(inputFailures.errors.size(), 1u);
    EXPECT_EQ(outputFailures.errors.size(), 1u);

    // Without a server: every operation fails cleanly.
    EXPECT_THROW(
        {
            try {
                input.start();
            } catch (const AudioIOError& e) {
                EXPECT_EQ(e.kind(), AudioIOError::Kind::engineStartFailed);
                // Rethrown so that EXPECT_THROW sees the type, after the kind has been checked
                // here.
                throw;
            }
        },
        AudioIOError);
    EXPECT_THROW(output.start(), AudioIOError);
    EXPECT_THROW(PulseInputEngine::availableInputDevices(), AudioIOError);
    EXPECT_EQ(PulseInputEngine::defaultInputDeviceID(), std::nullopt);
    EXPECT_FALSE(PulseInputEngine::setInputGainDB(-6.0, monitor.id, {0}));
    auto observation = PulseInputEngine::observeInputVolume(
        monitor.id, {0}, [] {}, [](std::function<void()>) {});
    EXPECT_TRUE(observation->installed().empty());
    EXPECT_THROW(input.selectDevice(monitor), AudioIOError);
}
