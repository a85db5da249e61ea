// The wait for lost inputs: one attempt on its way per input, made again after a failure
// and never after the wait ended; the notice while inputs are away (each named with the time
// of its loss, the server's words below), gone when they are back and on Stop; and the error
// alert left to the other parts.

#include "FakeDevices.h"

#include "engine/EngineStatus.h"
#include "engine/Identifiers.h"
#include "engine/InputReconnection.h"

#include <QDateTime>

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

    // A listed device's input, lost.
    static LostInput lost(const char* uid, const char* name)
    {
        return {std::string(uid), sonacore::AudioInputDevice{1, uid, name, 2}, {QUuid::createUuid()},
            std::string("Lost the input \u201c") + name + "\u201d: Connection terminated."};
    }

    // The wall clock at `time` of today, local time.
    void setClock(const char* time)
    {
        const QDateTime local(QDate(2026, 3, 14), QTime::fromString(QString::fromLatin1(time), "HH:mm:ss"));
        wallNow = std::chrono::system_clock::time_point(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
    }
    std::string noticeText() const { return status.lostInputsNotice() ? status.lostInputsNotice()->text : ""; }
    std::string noticeDetail() const { return status.lostInputsNotice() ? status.lostInputsNotice()->detail : ""; }

    EngineStatus status;
    std::vector<Attempted> attempts;
    std::chrono::system_clock::time_point wallNow;
    InputReconnection reconnection{status,
        [this](const LostInput& input, int attempt) {
            attempts.push_back({input.deviceUID, attempt});
        },
        5ms, [this] { return wallNow; }};
};

// The name each kind of lost input goes by.
TEST(LostInputName, NamesTheDeviceSystemOutputOrTheDefaultInput)
{
    sonacore::AudioInputDevice mic;
    mic.uid = "usb-mic";
    mic.name = "USB Mic";
    const struct {
        LostInput input;
        const char* name;
    } cases[] = {
        {{std::string("usb-mic"), mic, {}, {}}, "USB Mic"},
        {{std::string(systemOutputUID), std::nullopt, {}, {}}, "System Output"},
        {{std::nullopt, std::nullopt, {}, {}}, "Default Input"},
        // Not listed when it was opened: the default input stood in for it.
        {{std::string("gone"), std::nullopt, {}, {}}, "Default Input"},
        // The device the default input measured when it was lost, for itself or standing in.
        {{std::nullopt, mic, {}, {}}, "Default Input (USB Mic)"},
        {{std::string("gone"), mic, {}, {}}, "Default Input (USB Mic)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lostInputName(c.input), c.name) << c.input.deviceUID.value_or("(default)");
}

TEST_F(InputReconnectionTest, TriesOneAttemptAtATimeUntilTheInputIsBack)
{
    const LostInput mic = lost("usb-mic", "USB Mic");
    setClock("14:02:11");
    reconnection.wait(mic);
    EXPECT_TRUE(reconnection.isWaitingFor(mic.channels.front()));
    EXPECT_EQ(noticeText(),
        "The input \u201cUSB Mic\u201d has been gone since 14:02:11. "
        "The measurement goes on with it when it is back; Stop ends the wait.");
    EXPECT_EQ(noticeDetail(), "Lost the input \u201cUSB Mic\u201d: Connection terminated.");
    EXPECT_FALSE(status.errorMessage()) << "a notice, not an alert";

    // One attempt on its way: none more until it answers, however long it takes.
    ASSERT_TRUE(spinUntil([&] { return attempts.size() == 1; }));
    spinIntervals();
    ASSERT_EQ(attempts.size(), 1u);
    reconnection.attemptFailed(attempts.back().attempt);
    ASSERT_TRUE(spinUntil([&] { return attempts.size() == 2; }));
    EXPECT_NE(attempts[1].attempt, attempts[0].attempt);
    // A late answer of the first attempt changes nothing.
    EXPECT_FALSE(reconnection.endWait(attempts[0].attempt));

    // Back: the wait ends with the input, the notice goes, and nothing more is tried.
    const auto back = reconnection.endWait(attempts[1].attempt);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->deviceUID, mic.deviceUID);
    EXPECT_EQ(back->channels, mic.channels);
    EXPECT_FALSE(reconnection.isWaiting());
    EXPECT_FALSE(status.lostInputsNotice());
    spinIntervals();
    EXPECT_EQ(attempts.size(), 2u);
}

// Several inputs away at once: one line each with the time it was lost, which a channel
// joining its input's wait keeps; one back leaves the other; Stop ends both waits and the
// notice with them.
TEST_F(InputReconnectionTest, SeveralInputsAreToldEachUntilBackOrStopped)
{
    setClock("14:02:11");
    reconnection.wait(lost("usb-mic", "USB Mic"));
    setClock("14:05:40");
    LostInput line = lost("default", "Default Input");
    line.deviceUID = std::nullopt;
    line.device = std::nullopt;
    reconnection.wait(line);
    setClock("14:06:00");
    LostInput secondChannel = lost("usb-mic", "USB Mic");
    secondChannel.lossMessage = "Lost the input \u201cUSB Mic\u201d: Entity killed.";
    reconnection.wait(secondChannel);
    EXPECT_EQ(noticeText(),
        "The input \u201cUSB Mic\u201d has been gone since 14:02:11.\n"
        "The input \u201cDefault Input\u201d has been gone since 14:05:40.\n"
        "The measurement goes on with each when it is back; Stop ends the wait.");
    EXPECT_EQ(noticeDetail(),
        "Lost the input \u201cUSB Mic\u201d: Entity killed.\n"
        "Lost the input \u201cDefault Input\u201d: Connection terminated.");
    EXPECT_TRUE(reconnection.isWaitingFor(secondChannel.channels.front()));
    ASSERT_TRUE(spinUntil([&] { return attempts.size() == 2; }));
    EXPECT_NE(attempts[0].deviceUID, attempts[1].deviceUID);

    // One back: the notice names the other alone.
    ASSERT_TRUE(reconnection.endWait(attempts[0].attempt));
    EXPECT_EQ(noticeText(),
        "The input \u201cDefault Input\u201d has been gone since 14:05:40. "
        "The measurement goes on with it when it is back; Stop ends the wait.");
    EXPECT_EQ(noticeDetail(), "Lost the input \u201cDefault Input\u201d: Connection terminated.");

    reconnection.cancel();
    EXPECT_FALSE(reconnection.isWaiting());
    EXPECT_FALSE(status.lostInputsNotice());
    EXPECT_FALSE(status.errorMessage());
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
    EXPECT_EQ(noticeDetail(), "Lost the input \u201cUSB Mic\u201d: Connection terminated.");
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
    EXPECT_FALSE(status.lostInputsNotice());

    // A restart that changes every waited channel ends the waits and their notice.
    reconnection.wait(line);
    ASSERT_TRUE(spinUntil([&] { return attempts.size() == 4; }));
    reconnection.keepWaitingFor([](const QUuid&) { return false; });
    EXPECT_FALSE(reconnection.isWaiting());
    EXPECT_FALSE(status.lostInputsNotice());
    spinIntervals();
    EXPECT_EQ(attempts.size(), 4u);
}

// The error alert is the other parts': a loss neither raises nor clears it.
TEST_F(InputReconnectionTest, TheErrorAlertIsLeftAlone)
{
    const std::string failure = "Some channels couldn't start:\nB: The selected device isn't connected.";
    status.setErrorMessage(failure);
    reconnection.wait(lost("usb-mic", "USB Mic"));
    ASSERT_TRUE(spinUntil([&] { return attempts.size() == 1; }));
    EXPECT_EQ(status.errorMessage().value_or(""), failure);
    ASSERT_TRUE(reconnection.endWait(attempts[0].attempt));
    EXPECT_EQ(status.errorMessage().value_or(""), failure);
    reconnection.wait(lost("usb-mic", "USB Mic"));
    reconnection.cancel();
    EXPECT_EQ(status.errorMessage().value_or(""), failure);
}

} // namespace
