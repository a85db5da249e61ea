// The wait for lost inputs: one attempt on its way per input, made again after a failure
// and never after the wait ended; the alert while inputs are away, what Stop leaves of it,
// and an alert of something else left alone.

#include "FakeDevices.h"

#include "engine/EngineStatus.h"
#include "engine/InputReconnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tonvista;
using namespace std::chrono_literals;

namespace {

struct Attempted {
    std::optional<std::string> deviceUID;
    int attempt = 0;
};

class InputReconnectionTest : public ::testing::Test {
protected:
    void SetUp() override { test::application(); }

    // Runs the event loop until `done` holds (true) or a generous limit passes.
    static bool spinUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // Several of the wait's intervals.
    static void spinIntervals()
    {
        const auto end = std::chrono::steady_clock::now() + 60ms;
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(1ms);
        }
    }

    static LostInput lost(const char* uid, const char* name)
    {
        return {std::string(uid), std::nullopt, {QUuid::createUuid()},
            std::string("Lost the input \u201c") + name + "\u201d: Connection terminated."};
    }

    EngineStatus status;
    std::vector<Attempted> attempts;
    InputReconnection reconnection{status,
        [this](const LostInput& input, int attempt) {
            attempts.push_back({input.deviceUID, attempt});
        },
        5ms};
};

TEST_F(InputReconnectionTest, TriesOneAttemptAtATimeUntilTheInputIsBack)
{
    const LostInput mic = lost("usb-mic", "USB Mic");
    reconnection.wait(mic);
    EXPECT_TRUE(reconnection.isWaitingFor(mic.channels.front()));
    EXPECT_EQ(status.errorMessage().value_or(""),
        "Lost the input \u201cUSB Mic\u201d: Connection terminated.\n"
        "The measurement waits for it and goes on when it is back; Stop ends the wait.");

    // One attempt on its way: none more until it answers, however long it takes.
    ASSERT_TRUE(spinUntil([&] { return attempts.size() == 1; }));
    spinIntervals();
    ASSERT_EQ(attempts.size(), 1u);
    reconnection.attemptFailed(attempts.back().attempt);
    ASSERT_TRUE(spinUntil([&] { return attempts.size() == 2; }));
    EXPECT_NE(attempts[1].attempt, attempts[0].attempt);
    // A late answer of the first attempt changes nothing.
    EXPECT_FALSE(reconnection.endWait(attempts[0].attempt));

    // Back: the wait ends with the input, the alert goes, and nothing more is tried.
    const auto back = reconnection.endWait(attempts[1].attempt);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->deviceUID, mic.deviceUID);
    EXPECT_EQ(back->channels, mic.channels);
    EXPECT_FALSE(reconnection.isWaiting());
    EXPECT_FALSE(status.errorMessage());
    spinIntervals();
    EXPECT_EQ(attempts.size(), 2u);
}

TEST_F(InputReconnectionTest, StopEndsEveryWaitAndKeepsTheLosses)
{
    reconnection.wait(lost("usb-mic", "USB Mic"));
    reconnection.wait(lost("line-in", "Line In"));
    EXPECT_EQ(status.errorMessage().value_or(""),
        "Lost the input \u201cUSB Mic\u201d: Connection terminated.\n"
        "Lost the input \u201cLine In\u201d: Connection terminated.\n"
        "The measurement waits for these inputs and goes on with each when it is back; Stop ends the wait.");
    ASSERT_TRUE(spinUntil([&] { return attempts.size() == 2; }));
    EXPECT_NE(attempts[0].deviceUID, attempts[1].deviceUID);

    // One back: the alert names the other alone.
    ASSERT_TRUE(reconnection.endWait(attempts[0].attempt));
    EXPECT_EQ(status.errorMessage().value_or(""),
        "Lost the input \u201cLine In\u201d: Connection terminated.\n"
        "The measurement waits for it and goes on when it is back; Stop ends the wait.");

    reconnection.cancel();
    EXPECT_FALSE(reconnection.isWaiting());
    EXPECT_EQ(status.errorMessage().value_or(""), "Lost the input \u201cLine In\u201d: Connection terminated.");
    EXPECT_FALSE(reconnection.endWait(attempts[1].attempt));
    reconnection.attemptFailed(attempts[1].attempt);
    spinIntervals();
    EXPECT_EQ(attempts.size(), 2u);
}

// A restart keeps waiting for the channels it leaves as they were: the others leave their
// input's wait (an input left without channels is no longer waited for), and the attempts
// on their way are answered as no longer current while new ones are made.
TEST_F(InputReconnectionTest, ARestartKeepsTheWaitsOfTheChannelsItLeavesAlone)
{
    LostInput mic = lost("usb-mic", "USB Mic");
    const QUuid kept = mic.channels.front();
    const QUuid moved = QUuid::createUuid();
    mic.channels.push_back(moved);
    const LostInput line = lost("line-in", "Line In");
    reconnection.wait(mic);
    reconnection.wait(line);
    ASSERT_TRUE(spinUntil([&] { return attempts.size() == 2; }));

    reconnection.keepWaitingFor([&](const QUuid& id) { return id == kept; });
    EXPECT_TRUE(reconnection.isWaitingFor(kept));
    EXPECT_FALSE(reconnection.isWaitingFor(moved));
    EXPECT_FALSE(reconnection.isWaitingFor(line.channels.front()));
    EXPECT_EQ(status.errorMessage().value_or(""),
        "Lost the input \u201cUSB Mic\u201d: Connection terminated.\n"
        "The measurement waits for it and goes on when it is back; Stop ends the wait.");
    // What opened for the attempts made before is not taken.
    EXPECT_FALSE(reconnection.endWait(attempts[0].attempt));
    EXPECT_FALSE(reconnection.endWait(attempts[1].attempt));
    reconnection.attemptFailed(attempts[0].attempt);

    ASSERT_TRUE(spinUntil([&] { return attempts.size() == 3; }));
    spinIntervals();
    ASSERT_EQ(attempts.size(), 3u);
    EXPECT_EQ(attempts[2].deviceUID, mic.deviceUID);
    const auto back = reconnection.endWait(attempts[2].attempt);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->channels, std::vector<QUuid>{kept});
    EXPECT_FALSE(status.errorMessage());

    // A restart that changes every waited channel ends the waits and their alert.
    reconnection.wait(line);
    ASSERT_TRUE(spinUntil([&] { return attempts.size() == 4; }));
    reconnection.keepWaitingFor([](const QUuid&) { return false; });
    EXPECT_FALSE(reconnection.isWaiting());
    EXPECT_FALSE(status.errorMessage());
    spinIntervals();
    EXPECT_EQ(attempts.size(), 4u);
}

TEST_F(InputReconnectionTest, AnAlertOfSomethingElseStays)
{
    reconnection.wait(lost("usb-mic", "USB Mic"));
    ASSERT_TRUE(spinUntil([&] { return attempts.size() == 1; }));
    status.setErrorMessage(std::string("Some channels couldn't start:\nB: The selected device isn't connected."));
    ASSERT_TRUE(reconnection.endWait(attempts[0].attempt));
    EXPECT_EQ(
        status.errorMessage().value_or(""), "Some channels couldn't start:\nB: The selected device isn't connected.");
}

} // namespace
