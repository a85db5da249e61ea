// "Restart Now" after a change to one extra channel (added on the main input's device or on
// another, moved to another device, removed): the main input's capture is not opened again,
// and its figures go on as if nothing happened: the same processor, no gap and no input mark
// in its history, no blank Short-Term, its maximum and Leq carried; the notice names only
// the input that changed. A moved channel marks its new input and starts its minimum and
// maximum again. Run through tools/test.sh (PulseAudio and PipeWire).

#include "CaptureTestSupport.h"

#include "engine/settings/ChannelConfig.h"

#include <cmath>

using namespace tonvista;
using namespace tonvista::capturetest;
using sonacore::LoudnessMetric;
using sonacore::SPLMetric;

namespace {

// Where the extra channel reads before and after the change.
enum class Place { none, mainDevice, otherDevice };

struct ChannelChange {
    const char* name;
    Place before;
    Place after;
};

const ChannelChange channelChanges[] = {
    {"AddOnTheMainDevice", Place::none, Place::mainDevice},
    {"AddOnAnotherDevice", Place::none, Place::otherDevice},
    {"MoveToAnotherDevice", Place::mainDevice, Place::otherDevice},
    {"RemoveFromTheMainDevice", Place::mainDevice, Place::none},
    {"RemoveFromAnotherDevice", Place::otherDevice, Place::none},
};

// The other device's tone is 20 dB under the main input's: a moved channel's maximum from
// before the move would stand far above what it reads after.
constexpr double otherAmplitude = toneAmplitude / 10.0;

// The time of a history without any reading (its gaps).
double gapSeconds(const MeterChannel& channel)
{
    return channel.levelHistory().duration() - channel.levelHistory().measuredSeconds();
}

class ChannelChangeRestart : public CaptureFixture, public ::testing::WithParamInterface<ChannelChange> { };

TEST_P(ChannelChangeRestart, TheMainInputsCaptureRunsOnUntouched)
{
    const ChannelChange& c = GetParam();
    const std::string pipe = env("TONVISTA_TEST_PIPE_SOURCE");
    const std::string other = "tonvista_change_pipe";
    ASSERT_TRUE(loadPipeSource(other, sampleRate)) << "could not load a second pipe source";
    PipeWriter mainTone(sine(toneHz, toneAmplitude));
    PipeWriter otherTone(sine(toneHz, otherAmplitude), pipeSourceFifo_, sampleRate);
    ASSERT_TRUE(mainTone.ok() && otherTone.ok());
    const auto uidOf = [&](Place place) { return place == Place::mainDevice ? pipe : other; };

    engine().settings().selectedDeviceUID.set(pipe);
    engine().settings().mainInputMeasuresLoudness.set(true);
    ChannelConfig extra;
    extra.id = QUuid::createUuid();
    extra.name = "Extra";
    if (c.before != Place::none) {
        extra.deviceUID = uidOf(c.before);
        engine().settings().extraChannels.set({extra});
    }
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    const std::shared_ptr<MeterChannel> main = engine().holders().mainChannel();
    const std::shared_ptr<ChannelProcessor> mainBefore = mainProcessor();
    ASSERT_TRUE(mainBefore);
    // Measuring, with a Short-Term reading and its history under way.
    ASSERT_TRUE(runUntil(
        [&] {
            const auto& loudness = main->live().loudness();
            return userLeqSeconds(*mainBefore) > 3.5 && loudness && std::isfinite(loudness->shortTerm)
                && main->levelHistory().duration() > 3.0
                && (c.before == Place::none || (processorOf(extra.id) && userLeqSeconds(*processorOf(extra.id)) > 3.5));
        },
        15000ms));
    const std::shared_ptr<ChannelProcessor> extraBefore = processorOf(extra.id);
    const double maxBefore = main->live().maxSPLValueDB();
    ASSERT_TRUE(std::isfinite(maxBefore));
    const double gapBefore = gapSeconds(*main);

    switch (c.after) {
    case Place::none:
        engine().channels().removeChannel(extra.id);
        break;
    case Place::mainDevice:
    case Place::otherDevice:
        if (c.before == Place::none) {
            extra.deviceUID = uidOf(c.after);
            engine().settings().extraChannels.set({extra});
        } else {
            engine().channels().setChannelDevice(extra.id, uidOf(c.after));
        }
        break;
    }
    // Nothing restarts before "Restart Now": the main input's maximum stands.
    EXPECT_EQ(main->live().maxSPLValueDB(), maxBefore);
    EXPECT_TRUE(engine().status().channelSourcesChangedWhileRunning());

    engine().measurement().restart();
    bool shortTermBlank = false;
    const bool restarted = runUntil(
        [&] {
            const auto& loudness = main->live().loudness();
            shortTermBlank = shortTermBlank || !loudness || !std::isfinite(loudness->shortTerm);
            return !engine().measurement().isStarting() && engine().measurement().isRunning()
                && (c.after == Place::none || (processorOf(extra.id) && processorOf(extra.id)->lastDelivery()));
        },
        15000ms);
    ASSERT_TRUE(restarted) << engine().status().errorMessage().value_or("");
    EXPECT_FALSE(engine().status().channelSourcesChangedWhileRunning());
    EXPECT_FALSE(engine().status().errorMessage()) << *engine().status().errorMessage();
    const double leqAtRestart = userLeqSeconds(*mainBefore);
    const std::shared_ptr<ChannelProcessor> extraAfter = processorOf(extra.id);
    if (c.after != Place::none) {
        ASSERT_TRUE(extraAfter);
        // Measured for a while after the restart (a moved channel goes on from its Leq).
        const double extraFrom = userLeqSeconds(*extraAfter);
        ASSERT_TRUE(runUntil([&] { return userLeqSeconds(*extraAfter) > extraFrom + 3.5; }, 15000ms));
    } else {
        runUntil([&] { return userLeqSeconds(*mainBefore) > leqAtRestart + 1.0; }, 15000ms);
    }

    // The main input: its capture not opened again, its figures going on.
    EXPECT_EQ(mainProcessor(), mainBefore);
    EXPECT_FALSE(shortTermBlank);
    EXPECT_GT(userLeqSeconds(*mainBefore), leqAtRestart);
    EXPECT_GE(main->live().maxSPLValueDB(), maxBefore);
    EXPECT_TRUE(main->levelHistoryInputChanges().empty());
    EXPECT_NEAR(gapSeconds(*main), gapBefore, 1e-6); // (as it adds up)
    EXPECT_FALSE(main->withoutSignalSince() || main->sourceLost());
    // The notice names only an input that changed, never the main input's.
    const std::string mainInput = engine().channels().inputDescription(engine().channels().mainChannelInfo());
    const std::string notice = engine().status().sessionContinuedNotice().value_or("");
    EXPECT_EQ(notice.find(mainInput), std::string::npos) << notice;

    switch (c.after) {
    case Place::none:
        EXPECT_FALSE(extraAfter); // removed: measured no more
        break;
    case Place::mainDevice:
    case Place::otherDevice:
        EXPECT_NE(extraAfter, extraBefore);
        if (c.before == Place::none) {
            EXPECT_TRUE(notice.empty()) << notice; // a new channel: no input of the session changed
            break;
        }
        // Moved: its history marks its new input, which the notice names, and its maximum is
        // what the new input brought (20 dB lower), not the old input's.
        ASSERT_EQ(meterChannel(extra.id)->levelHistoryInputChanges().size(), 1u);
        EXPECT_NE(notice.find(meterChannel(extra.id)->levelHistoryInputChanges().back().description), std::string::npos)
            << notice;
        EXPECT_LT(meterChannel(extra.id)->live().maxSPLValueDB(), maxBefore - 10.0);
        break;
    }
    engine().measurement().stop();
}

// Stop while a restart's new channel is still opening: the capture that ran on stops with
// the run, and what opens late is closed again; nothing is left recording.
TEST_F(ChannelChangeRestart, StopWhileTheChangedChannelOpensEndsEverything)
{
    const std::string other = "tonvista_change_pipe";
    ASSERT_TRUE(loadPipeSource(other, sampleRate)) << "could not load a second pipe source";
    PipeWriter mainTone(sine(toneHz, toneAmplitude));
    PipeWriter otherTone(sine(toneHz, otherAmplitude), pipeSourceFifo_, sampleRate);
    ASSERT_TRUE(mainTone.ok() && otherTone.ok());
    engine().settings().selectedDeviceUID.set(env("TONVISTA_TEST_PIPE_SOURCE"));
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    const int streamsBefore = recordStreamCount();
    ASSERT_GE(streamsBefore, 1);

    ChannelConfig extra;
    extra.id = QUuid::createUuid();
    extra.name = "Extra";
    extra.deviceUID = other;
    engine().settings().extraChannels.set({extra});
    engine().measurement().restart();
    EXPECT_TRUE(engine().measurement().isStarting() && engine().measurement().isRunning());
    engine().measurement().stop();
    EXPECT_FALSE(engine().measurement().isStarting() || engine().measurement().isRunning());
    // The late answer of the opening closes what it opened.
    runUntil([&] { return recordStreamCount() == streamsBefore - 1; }, 5000ms);
    runFor(500ms);
    EXPECT_EQ(recordStreamCount(), streamsBefore - 1);
    EXPECT_FALSE(engine().measurement().isRunning());
    EXPECT_FALSE(processorOf(extra.id));
}

INSTANTIATE_TEST_SUITE_P(Changes, ChannelChangeRestart, ::testing::ValuesIn(channelChanges),
    [](const ::testing::TestParamInfo<ChannelChange>& info) { return std::string(info.param.name); });

} // namespace
