// "Restart Now" goes on with the session whatever the new input is: a mono input and a
// stereo pair (System Output) in either order, another sample rate, another mono input.
// The session's integrated loudness, range, true-peak and loudness maxima and Leq after the
// restart are those of everything fed since the Start; a restart made while paused stays
// paused. Run through tools/test.sh (PulseAudio and PipeWire).

#include "CaptureTestSupport.h"

#include "engine/settings/ChannelConfig.h"

#include "sonacore/Metrics/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace tonvista;
using namespace tonvista::capturetest;
using sonacore::LoudnessMetric;
using sonacore::SPLMetric;

namespace {

// The inputs a case measures: the server's pipe source (mono, 48 kHz), System Output (the
// default sink's monitor, a stereo pair at 48 kHz) and a second pipe source loaded for the
// test, mono at 48 or 44.1 kHz.
enum class RestartInput { pipe, systemOutput, secondPipe };

struct RestartCase {
    const char* name;
    RestartInput first;
    RestartInput second;
    double secondPipeRate; // of the second pipe source, where a case uses it
    // Peak amplitudes of the tone on each input (on both sides of a pair).
    double firstAmplitude;
    double secondAmplitude;
};

// The second input's tone is 15 LU under the first's: under the relative gate of integrated
// loudness (10 LU under the mean, which the first part's blocks hold within 3 LU), above the
// range's (20 LU). The whole session so reads the first part's integrated loudness and
// maxima, and a range of 15 LU; a meter that started over would read the second part's and 0.
const RestartCase restartCases[] = {
    {"MonoToStereo", RestartInput::pipe, RestartInput::systemOutput, 48000.0, 0.1, 0.1 * std::pow(10.0, -18.0 / 20.0)},
    {"StereoToMono", RestartInput::systemOutput, RestartInput::pipe, 48000.0, 0.1, 0.1 * std::pow(10.0, -12.0 / 20.0)},
    {"To44kHz", RestartInput::pipe, RestartInput::secondPipe, 44100.0, 0.1, 0.1 * std::pow(10.0, -15.0 / 20.0)},
    {"MonoToMono", RestartInput::pipe, RestartInput::secondPipe, 48000.0, 0.1, 0.1 * std::pow(10.0, -15.0 / 20.0)},
};

// A sine at `rate` (the test support's sine() is at 48 kHz).
Signal restartTone(double hz, double amplitude, double rate)
{
    return [hz, amplitude, rate](long long n) {
        return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate));
    };
}

// What a loudness meter of the input's shape and rate reads of 5 s of its tone, offline.
sonacore::LoudnessReadings offlineLoudness(double rate, bool stereo, double amplitude)
{
    sonacore::LoudnessMeter meter(rate, stereo ? std::vector<double>{1.0, 1.0} : std::vector<double>{1.0});
    const Signal tone = restartTone(toneHz, amplitude, rate);
    std::vector<float> block(1024);
    for (long long done = 0; done < static_cast<long long>(5.0 * rate); done += 1024) {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = tone(done + static_cast<long long>(i));
        const std::span<const float> channels[2] = {block, block};
        meter.process(std::span(channels, stereo ? 2 : 1));
    }
    return meter.readings();
}

class Restart : public CaptureFixture {
protected:
    // Loads a second pipe source at `rate`; its device UID, or empty on failure.
    std::string loadSecondPipe(double rate)
    {
        const std::string name = "tonvista_restart_pipe";
        return loadPipeSource(name, rate) ? name : std::string();
    }

    // Waits until the main processor (not `other`) has measured its short-term window and
    // `seconds` more; the processor, or none when it did not come.
    std::shared_ptr<ChannelProcessor> measureFor(const std::shared_ptr<ChannelProcessor>& other, double seconds)
    {
        std::shared_ptr<ChannelProcessor> processor;
        const bool measured = runUntil(
            [&] {
                processor = mainProcessor();
                return processor && processor != other
                    && std::isfinite(processor->value(SPLMetric::loudness(LoudnessMetric::shortTerm)));
            },
            15000ms);
        if (!measured)
            return nullptr;
        runWhileItMeasures(*processor, seconds);
        return processor;
    }
};

class RestartTable : public Restart, public ::testing::WithParamInterface<RestartCase> { };

TEST_P(RestartTable, EveryFigureOfTheSessionGoesOnAcrossTheRestart)
{
    const RestartCase& c = GetParam();
    const std::string pipe = env("TONVISTA_TEST_PIPE_SOURCE");
    std::string second;
    if (c.first == RestartInput::secondPipe || c.second == RestartInput::secondPipe) {
        second = loadSecondPipe(c.secondPipeRate);
        ASSERT_FALSE(second.empty()) << "could not load a second pipe source";
    }
    const auto uidOf = [&](RestartInput input) {
        return input == RestartInput::pipe        ? pipe
            : input == RestartInput::systemOutput ? std::string(systemOutputUID)
                                                  : second;
    };
    const auto rateOf
        = [&](RestartInput input) { return input == RestartInput::secondPipe ? c.secondPipeRate : sampleRate; };
    const auto amplitudeOn = [&](RestartInput input) {
        return input == c.first ? c.firstAmplitude : input == c.second ? c.secondAmplitude : 0.0;
    };

    // Every input carries its own steady tone all along.
    ASSERT_TRUE(pactl("set-sink-volume " + env("TONVISTA_TEST_SINK") + " 100%"));
    ASSERT_TRUE(pactl("set-sink-mute " + env("TONVISTA_TEST_SINK") + " 0"));
    const double sinkAmplitude = amplitudeOn(RestartInput::systemOutput);
    SinkWriter player(sine(toneHz, sinkAmplitude), sine(toneHz, sinkAmplitude));
    PipeWriter pipeTone(sine(toneHz, amplitudeOn(RestartInput::pipe)));
    std::unique_ptr<PipeWriter> secondTone;
    if (!second.empty())
        secondTone
            = std::make_unique<PipeWriter>(restartTone(toneHz, amplitudeOn(RestartInput::secondPipe), c.secondPipeRate),
                pipeSourceFifo_, c.secondPipeRate);
    ASSERT_TRUE(player.ok() && pipeTone.ok() && (!secondTone || secondTone->ok()));

    // What the first input delivered while it was measured, recorded beside the measurement.
    const bool firstIsPair = c.first == RestartInput::systemOutput;
    DeliveredAudio delivered(
        firstIsPair ? env("TONVISTA_TEST_SINK") + ".monitor" : uidOf(c.first), rateOf(c.first), firstIsPair ? 2 : 1);
    ASSERT_TRUE(delivered.ok() && delivered.waitForAudio());

    engine().settings().leqWeighting.set(sonacore::Weighting::z);
    engine().settings().mainInputMeasuresLoudness.set(true);
    engine().settings().selectedDeviceUID.set(uidOf(c.first));
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    const auto own = tapOwnCapture(engine().measurement(), *engine().holders().mainChannel());
    ASSERT_TRUE(own);
    const auto before = measureFor(nullptr, 1.0);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->isStereo(), c.first == RestartInput::systemOutput);
    EXPECT_EQ(before->sampleRate(), rateOf(c.first));

    engine().settings().selectedDeviceUID.set(uidOf(c.second));
    engine().measurement().restart();
    // What the first part's meters hold, their capture stopped.
    const auto loudness = [](const ChannelProcessor& processor, LoudnessMetric metric) {
        return processor.value(SPLMetric::loudness(metric));
    };
    const double firstSeconds = userLeqSeconds(*before);
    const double integratedBefore = loudness(*before, LoudnessMetric::integrated);
    const double truePeakBefore = loudness(*before, LoudnessMetric::truePeakMax);
    const double momentaryMaxBefore = loudness(*before, LoudnessMetric::momentaryMax);
    const double shortTermMaxBefore = loudness(*before, LoudnessMetric::shortTermMax);
    delivered.stop();
    const auto ownAfter = tapOwnCapture(engine().measurement(), *engine().holders().mainChannel(), before);
    const auto after = measureFor(before, 1.0);
    ASSERT_TRUE(after) << engine().status().errorMessage().value_or("");
    // Everything is read from the meters as the Stop leaves them.
    engine().measurement().stop();
    EXPECT_EQ(after->isStereo(), c.second == RestartInput::systemOutput);
    EXPECT_EQ(after->sampleRate(), rateOf(c.second));
    const double secondSeconds = userLeqSeconds(*after) - firstSeconds;
    ASSERT_GT(secondSeconds, 3.0);

    // The whole session, from the signals fed: each part as a meter of its input's shape
    // and rate reads it.
    const sonacore::LoudnessReadings first
        = offlineLoudness(rateOf(c.first), c.first == RestartInput::systemOutput, c.firstAmplitude);
    const sonacore::LoudnessReadings last
        = offlineLoudness(rateOf(c.second), c.second == RestartInput::systemOutput, c.secondAmplitude);
    ASSERT_NEAR(first.integrated - last.integrated, 15.0, 0.1);
    // The first part's figures are its tone's where its capture received the whole tone. On a
    // loaded machine a server now and then leaves a stretch of zeros in what a source
    // delivers (a player's underrun in System Output); the first part's figures then read
    // less, and the session goes on from them.
    const double firstPower = c.firstAmplitude * c.firstAmplitude / 2.0;
    const double lastPower = c.secondAmplitude * c.secondAmplitude / 2.0;
    const double firstReceived = own->meanSquare();
    const bool firstWhole = std::abs(10.0 * std::log10(firstReceived / firstPower)) < 0.05;
    if (firstWhole) {
        EXPECT_NEAR(integratedBefore, first.integrated, 0.1);
        EXPECT_NEAR(momentaryMaxBefore, first.momentaryMax, 0.1);
        EXPECT_NEAR(shortTermMaxBefore, first.shortTermMax, 0.1);
        EXPECT_NEAR(loudness(*after, LoudnessMetric::range), first.integrated - last.integrated, 0.3);
    } else {
        std::printf("the first part's capture received %.2f dB of its tone's power\n",
            10.0 * std::log10(firstReceived / firstPower));
        // Both parts' spread: neither the first part's steady tone alone nor a meter started
        // over reads it.
        EXPECT_GT(loudness(*after, LoudnessMetric::range), 10.0);
    }
    EXPECT_NEAR(loudness(*after, LoudnessMetric::integrated), integratedBefore, 0.1);
    EXPECT_EQ(loudness(*after, LoudnessMetric::momentaryMax), momentaryMaxBefore);
    EXPECT_EQ(loudness(*after, LoudnessMetric::shortTermMax), shortTermMaxBefore);
    // The true peak of the first part as measured (within the tolerance of a true-peak
    // meter), carried as it was: the tone's, or what the server delivered of the first input
    // (beside the measurement, and to its capture) where an edge in that audio reads more (on
    // PipeWire a source delivers zeros while its writer or player has not begun, and now and
    // then on a loaded machine).
    EXPECT_EQ(loudness(*after, LoudnessMetric::truePeakMax), truePeakBefore);
    EXPECT_GE(truePeakBefore, first.truePeakMax - 0.4);
    const double deliveredDBTP = std::max(delivered.truePeakDBTP(), own->truePeakDBTP());
    EXPECT_LE(truePeakBefore, truePeakLimit(first.truePeakMax, deliveredDBTP))
        << "delivered " << delivered.truePeakDBTP() << " dBTP beside, " << own->truePeakDBTP() << " to the capture";
    // Leq (Z): the energy mean over both parts' measured time of what each part's capture
    // received, a pair reading the power mean of its sides (the same tone on both).
    const double lastReceived = ownAfter && ownAfter->frames() > 0 ? ownAfter->meanSquare() : lastPower;
    const double expectedLeq = 10.0
        * std::log10((firstSeconds * firstReceived + secondSeconds * lastReceived) / (firstSeconds + secondSeconds));
    EXPECT_NEAR(after->value(SPLMetric::leq("user")), expectedLeq, 0.1)
        << "first part " << firstSeconds << " s at " << before->value(SPLMetric::leq("user")) << ", second "
        << secondSeconds << " s";
    const SPLMetric zInfinite = SPLMetric::spl(sonacore::Weighting::z, sonacore::TimeWeighting::infinite);
    EXPECT_NEAR(after->value(zInfinite), expectedLeq, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Inputs, RestartTable, ::testing::ValuesIn(restartCases),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

// A channel whose input is away at a restart goes on waiting for it, and goes on with the
// session when it opens again (here with another restart on its way): what it measured
// before is carried over the restart it missed.
TEST_F(Restart, AChannelThatMissedARestartGoesOnWithTheSessionAtTheNext)
{
    const std::string second = loadSecondPipe(sampleRate);
    ASSERT_FALSE(second.empty()) << "could not load a second pipe source";
    PipeWriter mainTone(sine(toneHz, toneAmplitude));
    auto extraTone = std::make_unique<PipeWriter>(sine(toneHz, toneAmplitude), pipeSourceFifo_, sampleRate);
    ASSERT_TRUE(mainTone.ok() && extraTone->ok());
    ChannelConfig extra;
    extra.id = QUuid::createUuid();
    extra.name = "Extra";
    extra.deviceUID = second;
    engine().settings().selectedDeviceUID.set(env("TONVISTA_TEST_PIPE_SOURCE"));
    engine().settings().extraChannels.set({extra});
    const auto extraProcessor = [&] { return processorOf(extra.id); };
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    ASSERT_TRUE(runUntil([&] { return extraProcessor() && userLeqSeconds(*extraProcessor()) > 1.0; }, 10000ms));
    const auto first = extraProcessor();

    // Its source gone (and known to be gone), the restart measures the main input alone and
    // the channel keeps the meters it measured with, waiting for its input.
    extraTone.reset();
    ASSERT_TRUE(unloadPipeSource());
    ASSERT_TRUE(runUntil([&] { return engine().holders().meterChannels().at(extra.id)->sourceLost(); }, 10000ms));
    engine().measurement().restart();
    ASSERT_TRUE(
        runUntil([&] { return engine().measurement().isRunning() && !engine().measurement().isStarting(); }, 10000ms));
    EXPECT_TRUE(engine().holders().meterChannels().at(extra.id)->sourceLost());
    EXPECT_EQ(extraProcessor(), first);
    const double measured = userLeqSeconds(*first);

    // Back, and restarted again: its Leq goes on from what it had measured.
    ASSERT_EQ(loadSecondPipe(sampleRate), second);
    engine().measurement().restart();
    ASSERT_TRUE(runUntil(
        [&] { return engine().measurement().isRunning() && extraProcessor() && extraProcessor() != first; }, 10000ms))
        << engine().status().errorMessage().value_or("");
    EXPECT_GE(userLeqSeconds(*extraProcessor()), measured);
    engine().measurement().stop();
}

// A restart made while paused: a new input's capture measures nothing until Resume. The
// main input moved to another device opens again; with an extra channel added on another
// device instead, the main input's capture runs on (still dropping its audio) and only the
// new channel's opens.
class RestartWhilePaused : public Restart, public ::testing::WithParamInterface<bool> { };

TEST_P(RestartWhilePaused, ARestartWhilePausedStaysPaused)
{
    const bool mainMoves = GetParam();
    const std::string second = loadSecondPipe(sampleRate);
    ASSERT_FALSE(second.empty()) << "could not load a second pipe source";
    PipeWriter tone(sine(toneHz, toneAmplitude));
    PipeWriter secondTone(sine(toneHz, toneAmplitude), pipeSourceFifo_, sampleRate);
    ASSERT_TRUE(tone.ok() && secondTone.ok());
    engine().settings().selectedDeviceUID.set(env("TONVISTA_TEST_PIPE_SOURCE"));
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    std::shared_ptr<ChannelProcessor> before;
    ASSERT_TRUE(runUntil(
        [&] {
            before = mainProcessor();
            return before && userLeqSeconds(*before) > 0.5;
        },
        10000ms));
    engine().measurement().pause();
    runFor(100ms); // a block on its way when the pause came
    const double beforeRestart = userLeqSeconds(*before);

    ChannelConfig extra;
    extra.id = QUuid::createUuid();
    extra.name = "Extra";
    extra.deviceUID = second;
    if (mainMoves)
        engine().settings().selectedDeviceUID.set(second);
    else
        engine().settings().extraChannels.set({extra});
    const auto newProcessor = [&]() -> std::shared_ptr<ChannelProcessor> {
        if (mainMoves)
            return mainProcessor() != before ? mainProcessor() : nullptr;
        return processorOf(extra.id);
    };

    // Nothing is measured from the restart on, by the old capture until it stops (or while
    // it runs on) nor by the new one.
    engine().measurement().restart();
    ASSERT_TRUE(runUntil(
        [&] { return engine().measurement().isRunning() && !engine().measurement().isStarting() && newProcessor(); },
        10000ms))
        << engine().status().errorMessage().value_or("");
    EXPECT_TRUE(engine().measurement().isPaused());
    EXPECT_EQ(mainProcessor() == before, !mainMoves);
    const auto after = newProcessor();
    EXPECT_TRUE(after->dropsIncomingAudio());
    const double paused = userLeqSeconds(*after);
    EXPECT_EQ(userLeqSeconds(*before), beforeRestart);
    EXPECT_EQ(paused, mainMoves ? beforeRestart : 0.0);
    ASSERT_TRUE(runUntil([&] { return after->lastDelivery().has_value(); }, 5000ms)); // audio comes
    runFor(500ms);
    EXPECT_EQ(userLeqSeconds(*after), paused);
    EXPECT_EQ(userLeqSeconds(*mainProcessor()), beforeRestart);
    EXPECT_TRUE(engine().measurement().isPaused());

    engine().measurement().resume();
    EXPECT_FALSE(engine().measurement().isPaused());
    EXPECT_TRUE(runUntil(
        [&] { return userLeqSeconds(*after) > paused + 0.2 && userLeqSeconds(*mainProcessor()) > beforeRestart + 0.2; },
        5000ms));
    engine().measurement().stop();
}

INSTANTIATE_TEST_SUITE_P(Inputs, RestartWhilePaused, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "MainMoves" : "ChannelAdded"); });

} // namespace
