// Capture start, stop, pause and resume end to end: the engine opens the private sound
// server's devices, and known signals fed into them read correctly. Run through
// tools/test.sh (PulseAudio and PipeWire).

#include "CaptureTestSupport.h"

#include "engine/ChannelHoldersProbe.h"
#include "engine/MeasurementProbe.h"
#include "engine/live/MeterChannel.h"
#include "engine/settings/ChannelConfig.h"

#include "sonacore/AudioIO/AudioIOError.h"

#include <algorithm>
#include <cmath>

using namespace tonvista;
using namespace tonvista::capturetest;
using sonacore::LoudnessMetric;
using sonacore::SPLMetric;
using sonacore::TimeWeighting;
using sonacore::Weighting;

namespace {

ChannelConfig extraChannel(std::string name, std::optional<std::string> deviceUID)
{
    ChannelConfig config;
    config.id = QUuid::createUuid();
    config.name = std::move(name);
    config.deviceUID = std::move(deviceUID);
    return config;
}

class Capture : public CaptureFixture { };

// One run of the engine on a steady tone in the pipe source, then a full-scale burst,
// pause, resume, stop and a second start, each checked on the running meters and on what
// the display tick publishes.
TEST_F(Capture, ToneReadsItsLevelsAndPauseResumeStopRestartKeepOrClearThem)
{
    PipeWriter tone(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(tone.ok());
    DeliveredAudio delivered(env("TONVISTA_TEST_PIPE_SOURCE"), sampleRate, 1);
    ASSERT_TRUE(delivered.ok() && delivered.waitForAudio());
    engine().settings().leqIntegrationSeconds.set(3.0);
    engine().settings().mainInputMeasuresLoudness.set(true);
    engine().settings().mainInputIsDigital.set(true); // dBFS
    engine().settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.metricMode = MetricMode::spl; });
    engine().demands().add(ChannelDemand::rta, UUID::main);
    engine().demands().add(ChannelDemand::spectrogram, UUID::main);
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    EXPECT_FALSE(engine().status().errorMessage());
    EXPECT_EQ(engine().measurement().sampleRate(), sampleRate);
    const LiveMeterData& live = engine().holders().mainChannel()->live();

    // The meters join the tone mid-waveform and take it up there: the true-peak maximum is
    // the tone's own from the first sample. The first momentary loudness says that the
    // loudness meter has taken its first blocks (the capture's first quarter second reaches
    // the meters at once, which a slow build takes a while over).
    ASSERT_TRUE(runUntil([&] { return std::isfinite(mainValue(SPLMetric::loudness(LoudnessMetric::momentary))); }));
    // Measure once the meters have seen 3.3 s more of the tone (the short-term loudness and
    // the Leq need 3 s).
    runFor(3300ms);

    {
        SCOPED_TRACE("running");
        // A zero-filled stretch from PipeWire (see below) makes the A and C filters ring
        // above the tone for the one second the peak is held; a peak detector reads the
        // tone again once that second has passed.
        runUntil(
            [&] {
                for (Weighting w : {Weighting::a, Weighting::c, Weighting::z})
                    if (std::abs(mainValue(SPLMetric::peak(w)) + 20.0) > 0.05)
                        return false;
                return true;
            },
            2500ms);
        for (Weighting w : {Weighting::a, Weighting::c, Weighting::z}) {
            EXPECT_NEAR(mainValue(SPLMetric::spl(w, TimeWeighting::fast)), toneRMSDB, 0.05) << sonacore::rawValue(w);
            EXPECT_NEAR(mainValue(SPLMetric::peak(w)), -20.0, 0.05) << sonacore::rawValue(w);
        }
        EXPECT_NEAR(mainValue(SPLMetric::leq("user")), toneRMSDB, 0.05);
        EXPECT_NEAR(mainValue(SPLMetric::loudness(LoudnessMetric::momentary)), -23.0, 0.1);
        EXPECT_NEAR(mainValue(SPLMetric::loudness(LoudnessMetric::shortTerm)), -23.0, 0.1);
        EXPECT_NEAR(mainValue(SPLMetric::loudness(LoudnessMetric::integrated)), -23.0, 0.1);
        // The tone's own true peak. A server now and then fills a short stretch with zeros
        // on a loaded machine; the steps into and out of it overshoot in the true-peak
        // interpolator, as they would in any true-peak meter: then the audio it delivered
        // reads as much (truePeakLimit).
        const double truePeak = mainValue(SPLMetric::loudness(LoudnessMetric::truePeakMax));
        EXPECT_GE(truePeak, -20.0 - 0.1);
        EXPECT_LE(truePeak, truePeakLimit(-20.0, delivered.truePeakDBTP(), 0.1))
            << "delivered " << delivered.truePeakDBTP() << " dBTP";

        // Published: the loudness headline, its minimum (taken only once the detectors
        // settled after the start) and maximum, the input meter, no clip, no ring alert.
        ASSERT_TRUE(live.loudness());
        EXPECT_NEAR(live.loudness()->momentary, -23.0, 0.1);
        EXPECT_NEAR(live.currentSPLValueDB(), -23.0, 0.1);
        EXPECT_NEAR(live.minSPLValueDB(), -23.0, 0.15);
        EXPECT_NEAR(live.inputPeakDBFS(), -20.0, 0.1);
        EXPECT_EQ(live.inputClipState(), InputClipState::none);
        EXPECT_FALSE(live.currentRingAlert()) << "a steady tone is no feedback";
        EXPECT_FALSE(live.heldRingAlert());
        EXPECT_FALSE(live.bandLevelsDB().empty());
    }

    // Spectrogram rows at 60 a second, whatever the tick did; meanwhile Slow (1 s), rising
    // from silence as 1 - exp(-t), comes within 0.02 dB. Rows follow the audio, which a
    // loaded machine hands over in late bursts: the longer the stretch, the less a burst at
    // either end weighs.
    const long long rowsBefore = live.spectrogramRowsAdded();
    const auto rowsFrom = Clock::now();
    runFor(4400ms);
    const double rowRate = static_cast<double>(live.spectrogramRowsAdded() - rowsBefore)
        / std::chrono::duration<double>(Clock::now() - rowsFrom).count();
    EXPECT_NEAR(rowRate, 60.0, 3.0);
    for (Weighting w : {Weighting::a, Weighting::c, Weighting::z})
        EXPECT_NEAR(mainValue(SPLMetric::spl(w, TimeWeighting::slow)), toneRMSDB, 0.05) << sonacore::rawValue(w);

    // Pause: the processor drops every buffer, so the Leq stands still although the tone
    // goes on (louder now), and nothing is published.
    const auto processor = mainProcessor();
    engine().measurement().pause();
    ASSERT_TRUE(engine().measurement().isPaused());
    EXPECT_TRUE(processor->dropsIncomingAudio());
    runFor(100ms); // a pass under way when the pause came
    const double leqPaused = mainValue(SPLMetric::leq("user"));
    const double integratedPaused = mainValue(SPLMetric::loudness(LoudnessMetric::integrated));
    const double maxPaused = live.maxSPLValueDB();
    const double minPaused = live.minSPLValueDB();
    const long long rowsPaused = live.spectrogramRowsAdded();
    const std::size_t historyPaused = live.spectrogramHistory().size();
    ASSERT_GT(historyPaused, std::size_t(100));
    int announcements = 0;
    const auto connection = QObject::connect(&live, &LiveMeterData::changed, [&announcements] { ++announcements; });
    tone.setSignal(sine(toneHz, 0.5));
    runFor(700ms);
    {
        SCOPED_TRACE("paused");
        EXPECT_EQ(mainValue(SPLMetric::leq("user")), leqPaused);
        EXPECT_EQ(mainValue(SPLMetric::loudness(LoudnessMetric::integrated)), integratedPaused);
        EXPECT_EQ(announcements, 0) << "nothing is published while paused";
        EXPECT_EQ(live.spectrogramRowsAdded(), rowsPaused);
    }
    QObject::disconnect(connection);
    tone.setSignal(sine(toneHz, toneAmplitude));
    runFor(700ms); // the louder tone has left the server's and the pipe's buffers

    // Resume: the same processor goes on from where it stood; nothing was reset.
    engine().measurement().resume();
    EXPECT_FALSE(engine().measurement().isPaused());
    EXPECT_EQ(mainProcessor(), processor);
    EXPECT_FALSE(processor->dropsIncomingAudio());
    runFor(500ms);
    runUntilNear(
        {[&] { return mainValue(SPLMetric::spl(Weighting::z, TimeWeighting::fast)); }}, toneRMSDB, 0.05, 2000ms);
    {
        SCOPED_TRACE("resumed");
        EXPECT_NEAR(mainValue(SPLMetric::leq("user")), toneRMSDB, 0.05);
        EXPECT_NEAR(mainValue(SPLMetric::loudness(LoudnessMetric::integrated)), -23.0, 0.1);
        EXPECT_NEAR(mainValue(SPLMetric::spl(Weighting::z, TimeWeighting::fast)), toneRMSDB, 0.05);
        // Minimum and maximum go on from their values before the pause.
        EXPECT_GE(live.maxSPLValueDB(), maxPaused);
        EXPECT_LE(live.minSPLValueDB(), minPaused);
        EXPECT_NEAR(live.maxSPLValueDB(), -23.0, 0.15);
        EXPECT_NEAR(live.minSPLValueDB(), -23.0, 0.15);
        EXPECT_GT(live.spectrogramRowsAdded(), rowsPaused);
        EXPECT_GT(live.spectrogramHistory().size(), historyPaused) << "the history was kept";
    }

    // A full-scale burst: the input meter reads 0 dBFS and the clip shows, then latches.
    tone.setSignal([](long long n) { return (n / 24) % 2 ? 1.0f : -1.0f; });
    runFor(150ms);
    tone.setSignal(sine(toneHz, toneAmplitude));
    EXPECT_TRUE(runUntil([&] { return live.inputClipState() == InputClipState::active; }, 2000ms));
    EXPECT_GT(live.inputPeakHoldDBFS(), -0.1);
    EXPECT_TRUE(runUntil([&] { return live.inputClipState() == InputClipState::latched; }, 3000ms));
    // On a loaded machine the pipe's writer (which clocks the source) may stall for a tick
    // or two, and the meter then falls below the tone for a moment: wait for the reading.
    EXPECT_TRUE(runUntil([&] { return std::abs(live.inputPeakDBFS() + 20.0) < 0.5; }, 2000ms))
        << "the meter fell back to the tone, not " << live.inputPeakDBFS();

    // Stop: capture ends; the processor and every reading stay for review.
    const int streamsRunning = recordStreamCount();
    engine().measurement().stop();
    EXPECT_FALSE(engine().measurement().isRunning());
    EXPECT_EQ(mainProcessor(), processor);
    EXPECT_TRUE(runUntil([&] { return recordStreamCount() == streamsRunning - 1; }, 3000ms));
    runFor(100ms);
    const double leqStopped = mainValue(SPLMetric::leq("user"));
    const double currentStopped = live.currentSPLValueDB();
    const long long historyRevision = live.levelHistoryRevision();
    runFor(300ms);
    EXPECT_EQ(mainValue(SPLMetric::leq("user")), leqStopped) << "nothing is measured after stop";
    EXPECT_EQ(live.currentSPLValueDB(), currentStopped);
    EXPECT_EQ(live.inputClipState(), InputClipState::latched);
    EXPECT_GT(live.spectrogramHistory().size(), historyPaused);
    const auto historyStart = engine().holders().mainChannel()->levelHistory().sessionStartDate();
    const auto meterBefore = processor->loudnessMeter();
    ASSERT_TRUE(meterBefore);

    // A second start replaces the processor and starts every reading afresh.
    ASSERT_TRUE(startAndWait());
    EXPECT_NE(mainProcessor(), processor);
    EXPECT_NE(mainProcessor()->loudnessMeter(), meterBefore) << "a fresh loudness meter";
    EXPECT_NE(engine().holders().mainChannel()->levelHistory().sessionStartDate(), historyStart);
    EXPECT_GT(live.levelHistoryRevision(), historyRevision);
    EXPECT_LT(live.spectrogramHistory().size(), std::size_t(30));
    EXPECT_EQ(live.minSPLValueDB(), std::numeric_limits<double>::infinity()) << "not before the detectors settle";
    EXPECT_EQ(live.inputClipState(), InputClipState::none);
    engine().measurement().stop();
}

// A tone that grows by 6 dB a second is feedback: the ring-out alert names its frequency
// and note.
TEST_F(Capture, GrowingToneRaisesARingOutAlert)
{
    // From -60 dBFS up by 6 dB a second, held at -10 dBFS.
    PipeWriter tone([](long long n) {
        const double seconds = static_cast<double>(n) / sampleRate;
        const double amplitude = std::min(0.001 * std::pow(10.0, 6.0 * seconds / 20.0), 0.3);
        return static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * toneHz * static_cast<double>(n) / sampleRate));
    });
    ASSERT_TRUE(tone.ok());
    engine().settings().mainInputIsDigital.set(true);
    engine().settings().ringOutEnabled.set(true);
    engine().demands().add(ChannelDemand::rta, UUID::main);
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    const LiveMeterData& live = engine().holders().mainChannel()->live();
    ASSERT_TRUE(runUntil([&] { return live.heldRingAlert().has_value(); }, 8000ms)) << "no alert";
    const auto& alert = *live.heldRingAlert();
    EXPECT_NEAR(alert.frequencyHz(), toneHz, 48000.0 / 4096.0);
    EXPECT_EQ(alert.note().name(), "B5"); // 996 Hz: 14 semitones above A4
    EXPECT_EQ(alert.note().midiNumber(), 83);
    engine().measurement().stop();
}

// Extra channels on devices that are not there: one failure line per device, the main
// input measures on.
TEST_F(Capture, ExtraChannelsOnMissingDevicesAreReportedAndTheMainInputMeasures)
{
    PipeWriter tone(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(tone.ok());
    engine().settings().mainInputIsDigital.set(true);
    engine().settings().extraChannels.set({extraChannel("Stage Left", "tonvista.test.unplugged"),
        extraChannel("Pipe", std::string(env("TONVISTA_TEST_PIPE_SOURCE"))),
        extraChannel("Stage Right", "tonvista.test.unplugged"), extraChannel("Booth", "tonvista.test.elsewhere")});
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    EXPECT_EQ(engine().status().errorMessage(),
        "Some channels couldn't start:\n"
        "Stage Left, Stage Right: The selected device isn't connected.\n"
        "Booth: The selected device isn't connected.");
    const auto fast = SPLMetric::spl(Weighting::z, TimeWeighting::fast);
    ASSERT_TRUE(runUntil([&] { return std::isfinite(mainValue(fast)); }));
    runFor(1000ms); // Fast (125 ms) has settled from silence

    // The channel on the pipe source runs; the failed ones have no processor.
    std::shared_ptr<ChannelProcessor> pipe;
    for (const ChannelConfig& config : engine().settings().extraChannels()) {
        const auto processor = ChannelHoldersProbe::meterChannel(engine().holders(), config.id)->processor();
        if (config.name == "Pipe")
            pipe = processor;
        else
            EXPECT_FALSE(processor) << config.name;
    }
    ASSERT_TRUE(pipe);
    runUntilNear({[&] { return mainValue(fast); }, [&] { return pipe->value(fast); }}, toneRMSDB, 0.05, 3000ms);
    EXPECT_NEAR(mainValue(fast), toneRMSDB, 0.05);
    EXPECT_NEAR(pipe->value(fast), toneRMSDB, 0.05);
    engine().measurement().stop();
}

// The main input's device is not listed: it opens the default input instead, together with
// the extra channels on the same device, and nothing is reported.
TEST_F(Capture, AnUnlistedMainDeviceFallsBackToTheDefaultInput)
{
    PipeWriter tone(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(tone.ok());
    engine().settings().selectedDeviceUID.set("tonvista.test.unplugged");
    engine().settings().mainInputIsDigital.set(true);
    engine().settings().extraChannels.set({extraChannel("Same Device", "tonvista.test.unplugged")});
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    EXPECT_FALSE(engine().status().errorMessage());
    const auto extra
        = ChannelHoldersProbe::meterChannel(engine().holders(), engine().settings().extraChannels().front().id)
              ->processor();
    ASSERT_TRUE(extra);
    const auto metric = SPLMetric::spl(Weighting::z, TimeWeighting::fast);
    ASSERT_TRUE(runUntil([&] { return std::isfinite(mainValue(metric)); }));
    runFor(1000ms);
    runUntilNear({[&] { return mainValue(metric); }, [&] { return extra->value(metric); }}, toneRMSDB, 0.05, 3000ms);
    EXPECT_NEAR(mainValue(metric), toneRMSDB, 0.05);
    EXPECT_NEAR(extra->value(metric), toneRMSDB, 0.05);
    engine().measurement().stop();
}

// The main input's device gone between listing and opening: the default input is measured
// in its place beside the extra channel's device, told in a notice rather than an error, and
// Stop closes every stream the start opened.
TEST_F(Capture, AMainInputGoneSinceTheListIsStoodInForBesideTheOthers)
{
    // A device both servers can make and remove: the monitor of a second null output.
    ASSERT_TRUE(pactl("load-module module-null-sink sink_name=tonvista_vanishing"));
    engine().gains().refreshDevices();
    const std::string moduleList = capture("pactl list short modules");
    const auto at = moduleList.rfind("sink_name=tonvista_vanishing");
    ASSERT_NE(at, std::string::npos);
    const std::string line = moduleList.substr(moduleList.rfind('\n', at) + 1);
    const std::string moduleIndex = line.substr(0, line.find('\t'));

    engine().settings().selectedDeviceUID.set("tonvista_vanishing.monitor");
    engine().settings().extraChannels.set({extraChannel("Pipe", std::string(env("TONVISTA_TEST_PIPE_SOURCE")))});
    // Listed when the devices were read, gone when the start opens them.
    ASSERT_TRUE(pactl("unload-module " + moduleIndex));
    const int streamsBefore = recordStreamCount();
    engine().status().setErrorMessage(std::nullopt);

    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    EXPECT_FALSE(engine().status().errorMessage()) << *engine().status().errorMessage();
    EXPECT_TRUE(engine().holders().mainChannel()->processor());
    EXPECT_TRUE(engine().status().fallBackNotice());
    EXPECT_TRUE(ChannelHoldersProbe::meterChannel(engine().holders(), engine().settings().extraChannels().front().id)
                    ->processor());
    engine().measurement().stop();
    EXPECT_TRUE(runUntil([&] { return recordStreamCount() == streamsBefore; }, 3000ms))
        << "a stream of the start was left open";
}

// Stop while the devices are still opening: idle at once, and the late answer stops the
// sources it opened.
TEST_F(Capture, StopDuringStartAbandonsIt)
{
    const int streamsBefore = recordStreamCount();
    engine().settings().extraChannels.set({extraChannel("Monitor", std::string(systemOutputUID))});
    engine().measurement().start();
    ASSERT_TRUE(engine().measurement().isStarting());
    engine().measurement().start(); // a second press does nothing
    engine().measurement().stop();
    EXPECT_FALSE(engine().measurement().isStarting());
    MeasurementProbe::startQueue(engine().measurement()).drain();
    runFor(200ms);
    EXPECT_FALSE(engine().measurement().isRunning());
    EXPECT_FALSE(engine().status().errorMessage());
    EXPECT_FALSE(engine().holders().mainChannel()->processor());
    EXPECT_TRUE(runUntil([&] { return recordStreamCount() == streamsBefore; }, 3000ms));
}

// System Output as the main input: no microphone access is asked for, the input is digital
// stereo, and a tone played into the default output reads as played; the same tone on both
// sides of the pair reads 3 dB above one side's loudness.
TEST_F(Capture, SystemOutputNeedsNoAccessAndMeasuresWhatIsPlayed)
{
    engine().settings().selectedDeviceUID.set(std::string(systemOutputUID));
    EXPECT_TRUE(engine().settings().mainInputIsDigital());
    EXPECT_TRUE(engine().settings().mainInputIsStereo());
    engine().settings().mainInputMeasuresLoudness.set(true);
    capturetest::setMicrophoneAuthorization(engine(), sonacore::MicrophoneAuthorization::denied);
    ASSERT_TRUE(pactl("set-sink-volume " + env("TONVISTA_TEST_SINK") + " 100%"));
    ASSERT_TRUE(pactl("set-sink-mute " + env("TONVISTA_TEST_SINK") + " 0"));

    SinkWriter player(sine(toneHz, toneAmplitude), sine(toneHz, toneAmplitude));
    ASSERT_TRUE(player.ok());
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    EXPECT_FALSE(engine().status().microphonePermissionDenied());
    ASSERT_TRUE(mainProcessor());
    EXPECT_TRUE(mainProcessor()->isStereo());

    ASSERT_TRUE(runUntil([&] { return mainValue(SPLMetric::spl(Weighting::z, TimeWeighting::slow)) > -30.0; }));
    runFor(3300ms);
    // PipeWire now and then fills a few milliseconds of a recording with zeros; such a
    // stretch pulls the windowed readings down for as long as it stays in their window. The
    // readings must all meet the tone at one moment within the next seconds.
    const auto sidesOfFast
        = [&] { return mainProcessor()->sideValues(SPLMetric::spl(Weighting::z, TimeWeighting::fast)); };
    ASSERT_TRUE(sidesOfFast());
    const auto readsTheTone = [&] {
        const auto sides = sidesOfFast();
        return sides && std::abs(mainValue(SPLMetric::spl(Weighting::z, TimeWeighting::fast)) - toneRMSDB) <= 0.05
            && std::all_of(sides->begin(), sides->end(), [](double side) { return std::abs(side - toneRMSDB) <= 0.05; })
            && std::abs(mainValue(SPLMetric::loudness(LoudnessMetric::momentary)) + 20.0) <= 0.1
            && std::abs(mainValue(SPLMetric::loudness(LoudnessMetric::shortTerm)) + 20.0) <= 0.1;
    };
    runUntil(readsTheTone, 4000ms);
    EXPECT_NEAR(mainValue(SPLMetric::spl(Weighting::z, TimeWeighting::fast)), toneRMSDB, 0.05);
    const auto sides = sidesOfFast();
    ASSERT_TRUE(sides);
    for (double side : *sides)
        EXPECT_NEAR(side, toneRMSDB, 0.05);
    EXPECT_NEAR(mainValue(SPLMetric::loudness(LoudnessMetric::momentary)), -20.0, 0.1);
    EXPECT_NEAR(mainValue(SPLMetric::loudness(LoudnessMetric::shortTerm)), -20.0, 0.1);
    engine().measurement().stop();
}

// Microphone access refused: nothing starts, the message and the flag are set.
TEST_F(Capture, RefusedMicrophoneAccessStartsNothing)
{
    capturetest::setMicrophoneAuthorization(engine(), sonacore::MicrophoneAuthorization::denied);
    engine().measurement().start();
    EXPECT_FALSE(engine().measurement().isStarting());
    EXPECT_FALSE(engine().measurement().isRunning());
    EXPECT_EQ(engine().status().errorMessage(), sonacore::AudioIOError::microphoneAccessDenied().description());
    EXPECT_TRUE(engine().status().microphonePermissionDenied());
}

} // namespace
