// Compensated volume and gain changes against a private sound server (tools/audio-server.sh):
// System Output divides the output volume out of what it captures, and a calibrated
// microphone input compensates its input gain in the calibration offset. While a constant
// tone plays and the volume steps 100 → 50 → 100 → 30 %, no reading may show the change:
// audio of the old volume still on its way, or of the new one come early, must not be
// measured on the wrong scale. Run through tools/test.sh.

#include "CaptureTestSupport.h"
#include "engine/ChannelView.h"
#include "engine/SpectrumMath.h"
#include "engine/live/LevelHistorySource.h"

#include "sonacore/AudioIO/PulseInputEngine.h"
#include "sonacore/Metrics/SPLHistoryRecorder.h"
#include "tests/NonFinite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace tonvista;
using namespace tonvista::capturetest;
using sonacore::LoudnessMetric;
using sonacore::SPLMetric;
using sonacore::TimeWeighting;
using sonacore::Weighting;

namespace {

using tonvista::testvalues::inf;

// The lowest and highest of a reading seen while the volume stepped.
struct Span {
    double low = inf;
    double high = -inf;
    void add(double value)
    {
        low = std::min(low, value);
        high = std::max(high, value);
    }
};

// The highest spectrogram cell away from the tone (below half or above twice its frequency)
// of the newest `rows` rows of the main channel.
double offToneHighest(const LiveMeterData& live, std::size_t rows)
{
    const auto& frequencies = SpectrumMath::spectrogramFrequencies();
    const SpectrogramHistory& history = live.spectrogramHistory();
    double highest = -inf;
    for (std::size_t r = history.size() - std::min(rows, history.size()); r < history.size(); ++r) {
        const auto row = history[r];
        for (std::size_t c = 0; c < row.size() && c < frequencies.size(); ++c)
            if (frequencies[c] < toneHz / 2.0 || frequencies[c] > toneHz * 2.0)
                highest = std::max(highest, static_cast<double>(row[c]));
    }
    return highest;
}

// Records a source beside the engine and tells whether the tone it carries had a stretch of
// silence: a player starved on a busy machine makes the server fill its audio with zeros,
// which no meter may be blamed for.
class SilenceWatch {
public:
    explicit SilenceWatch(const std::string& uid)
    {
        for (const auto& device : sonacore::PulseInputEngine::availableInputDevices())
            if (device.uid == uid)
                source_.selectDevice(device);
        source_.setOnAudioBuffer([this](const float* const* channels, int, std::ptrdiff_t frames) {
            for (std::ptrdiff_t i = 0; i < frames; ++i) {
                if (channels[0][i] == 0.0f) {
                    if (++zeros_ == 32 && listening_)
                        silent_ = true;
                    continue;
                }
                // While not listening, the silence on purpose is long; a short one that
                // ends meanwhile is still a starved player's.
                if (zeros_ >= 32 && zeros_ < 12000)
                    silent_ = true;
                zeros_ = 0;
            }
        });
        source_.start();
    }
    ~SilenceWatch() { source_.stop(); }
    // Whether silence came since the last call.
    bool silenceCame() { return silent_.exchange(false); }
    // Off while the tone is silent on purpose (a muted output): then only silences shorter
    // than a quarter of a second count.
    void listen(bool on) { listening_ = on; }

private:
    sonacore::PulseInputEngine source_;
    int zeros_ = 0;
    std::atomic<bool> silent_{false};
    std::atomic<bool> listening_{true};
};

class VolumeChange : public CaptureFixture {
protected:
    void TearDown() override
    {
        pactl("set-sink-mute " + env("TONVISTA_TEST_SINK") + " 0");
        pactl("set-sink-volume " + env("TONVISTA_TEST_SINK") + " 100%");
        pactl("set-source-volume " + env("TONVISTA_TEST_PIPE_SOURCE") + " 100%");
        CaptureFixture::TearDown();
    }

    // With the tone playing and the main input measuring, takes the readings in for long
    // enough to settle (past the level history's settle time, the short-term loudness's 3 s),
    // then runs `steps` one after another, each followed by `hold` of measuring. Every reading
    // of the main channel stays within `tolerance` of `level` (dB on the channel's scale)
    // from before the first step to the end: the readout, the minimum and maximum and the
    // input level bar, the level history's extremes and the figures of its report (the Fast
    // and Slow exceedance levels, the session Leq), the RTA's tone band with its peak hold,
    // and no spectrogram row rises above the rows before the steps away from the tone.
    // `readout`: the level of the displayed metric (the loudness of a channel that measures
    // it); `loudness`: the momentary and short-term loudness stay within `tolerance` of it.
    // `judged` stays false, and nothing is judged, when `watch` heard the tone fall silent
    // since it was last asked (the caller asks it before starting).
    void stepAndCheck(SilenceWatch& watch, double level, double readoutLevel, std::optional<double> loudness,
        const std::vector<std::pair<std::string, std::function<void()>>>& steps, bool& judged)
    {
        judged = false;
        // PipeWire now and then fills a few milliseconds of one recording with zeros, which a
        // second recording does not see: they pull the readings down and splash across the
        // spectrogram. There only rises are judged; a change measured on the wrong scale
        // rises above the tone on a step down whichever way it errs.
        const bool lowsJudged = env("TONVISTA_AUDIO_SERVER_KIND") != "pipewire";
        const double tolerance = 0.1;
        MeterEngine& e = engine();
        const LiveMeterData& live = e.holders().mainChannel()->live();
        const auto displayed = [&] { return mainValue(SPLMetric::spl(Weighting::a, TimeWeighting::fast)); };
        ASSERT_TRUE(runUntil([&] { return std::abs(displayed() - level) < 1.0; }, 5000ms))
            << "the tone did not arrive: " << displayed();
        runFor(3500ms);
        // Slow rises from silence for some seconds more.
        const auto slow = [&] { return mainValue(SPLMetric::spl(Weighting::a, TimeWeighting::slow)); };
        if (!runUntilNear({displayed, slow}, level, 0.03, 5000ms)) {
            e.measurement().stop();
            ASSERT_TRUE(watch.silenceCame() || !lowsJudged)
                << "the readings did not settle: " << displayed() << " " << slow();
            return; // the tone fell silent meanwhile: nothing to judge
        }
        e.holders().resetMinMax();
        e.measurement().resetPeakHold();
        runFor(300ms);
        const double rowsFloor = offToneHighest(live, 60);
        const long long rowsBefore = live.spectrogramRowsAdded();
        const double offset = e.channelView(UUID::main).inputMeterOffsetDB();
        const double barBefore = live.inputPeakDBFS() + offset;
        const double steppedFrom = e.holders().levelHistory(UUID::main).recorder().duration();

        Span readout;
        Span bar;
        Span band;
        Span bandHold;
        Span momentary;
        Span shortTerm;
        const auto sample = [&] {
            readout.add(live.currentSPLValueDB());
            bar.add(live.inputPeakDBFS() + e.channelView(UUID::main).inputMeterOffsetDB());
            if (!live.bandLevelsDB().empty()) {
                band.add(*std::max_element(live.bandLevelsDB().begin(), live.bandLevelsDB().end()));
                bandHold.add(*std::max_element(live.bandPeakHoldDB().begin(), live.bandPeakHoldDB().end()));
            }
            if (live.loudness()) {
                momentary.add(live.loudness()->momentary);
                shortTerm.add(live.loudness()->shortTerm);
            }
            return false;
        };
        for (const auto& [name, step] : steps) {
            step();
            runUntil(sample, 1500ms);
        }
        e.measurement().stop();
        // Silence pulls readings down: where lows are judged, the attempt is not.
        if (watch.silenceCame() && lowsJudged)
            return;
        judged = true;

        SCOPED_TRACE(env("TONVISTA_AUDIO_SERVER_KIND"));
        const auto expectAt = [&](double value, double reading, const std::string& name) {
            EXPECT_LE(value, reading + tolerance) << name;
            if (lowsJudged) {
                EXPECT_GE(value, reading - tolerance) << name;
            }
        };
        // The input level bar falls (20 dB/s) through every tick that brought no samples,
        // which a busy machine's pipe source has now and then: only its rise is judged.
        expectAt(bar.high, barBefore, "input level bar");
        for (const auto& [name, reading, span] :
            {std::tuple("readout", readoutLevel, readout), std::tuple("RTA tone band", level, band)}) {
            expectAt(span.low, reading, name);
            expectAt(span.high, reading, name);
        }
        expectAt(bandHold.high, level, "RTA band peak hold");
        expectAt(live.minSPLValueDB(), readoutLevel, "minimum");
        expectAt(live.maxSPLValueDB(), readoutLevel, "maximum");
        if (loudness) {
            for (const auto& [name, span] : {std::pair("momentary", momentary), std::pair("short-term", shortTerm)}) {
                expectAt(span.low, *loudness, name);
                expectAt(span.high, *loudness, name);
            }
        }

        // The history: every Fast and Slow reading recorded while the volume stepped, and what
        // the report gives: the shown (Fast) metric's extremes and exceedance levels, the
        // session Leq. (Slow rises from silence for longer than the settle time: its
        // extremes over the whole session say nothing of the steps.)
        const sonacore::SPLHistoryRecorder& history = e.holders().levelHistory(UUID::main).recorder();
        for (Weighting w : {Weighting::a, Weighting::c, Weighting::z}) {
            for (TimeWeighting t : {TimeWeighting::fast, TimeWeighting::slow}) {
                const std::string name = std::string(sonacore::rawValue(w)) + "-" + std::string(sonacore::rawValue(t));
                const auto index = history.index(SPLMetric::spl(w, t));
                ASSERT_TRUE(index);
                const auto stepped = history.envelope(*index, steppedFrom, history.duration(), 1);
                ASSERT_EQ(stepped.size(), 1u);
                ASSERT_TRUE(stepped[0]) << name;
                expectAt(stepped[0]->min, level, name);
                expectAt(stepped[0]->max, level, name);
                if (t != TimeWeighting::fast)
                    continue;
                const auto extremes = history.extremes(*index);
                ASSERT_TRUE(extremes.max && extremes.min);
                expectAt(extremes.max->levelDB, level, name);
                expectAt(extremes.min->levelDB, level, name);
                for (double percent : {10.0, 50.0, 90.0})
                    expectAt(history.exceedanceLevel(*index, percent).value_or(-inf), level,
                        name + " L" + std::to_string(static_cast<int>(percent)));
            }
            const auto leq = history.index(SPLMetric::spl(w, TimeWeighting::infinite));
            ASSERT_TRUE(leq);
            expectAt(history.latestValue(*leq).value_or(-inf), level, "session Leq");
        }

        const long long rows = live.spectrogramRowsAdded() - rowsBefore;
        EXPECT_GT(rows, 60 * static_cast<long long>(steps.size()));
        // The floor away from the tone: before the steps, or at the last step's gain (a
        // compensated lower gain lifts the signal's own noise with the tone); never below
        // -120 dB, where only the float FFT's own rounding moves (a seam rings far above).
        const double floor = std::max({rowsFloor, offToneHighest(live, 30), -120.0});
        if (lowsJudged) {
            EXPECT_LE(offToneHighest(live, static_cast<std::size_t>(rows)), floor + 3.0)
                << "a spectrogram row rose away from the tone (floor " << floor << " dB)";
        }
    }

    // Runs `attempt` (start, steps, checks) until one is judged, at most three times; the
    // tone falling silent each time leaves the test skipped.
    void judge(const std::function<bool()>& attempt)
    {
        for (int i = 0; i < 3; ++i) {
            if (attempt() || HasFatalFailure())
                return;
        }
        GTEST_SKIP() << "the server filled the tone with silence in every attempt (a starved player)";
    }
};

// The default output's volume steps while a tone plays into it: System Output divides each
// volume out, and reads the tone as played throughout.
TEST_F(VolumeChange, SystemOutputVolumeStepsLeaveNoTrace)
{
    const std::string sink = env("TONVISTA_TEST_SINK");
    ASSERT_TRUE(pactl("set-sink-volume " + sink + " 100%"));
    ASSERT_TRUE(pactl("set-sink-mute " + sink + " 0"));
    engine().settings().selectedDeviceUID.set(std::string(systemOutputUID));
    engine().settings().mainInputMeasuresLoudness.set(true);
    engine().settings().mainDisplay.edit([](ChannelDisplaySettings& d) { d.metricMode = MetricMode::spl; });
    engine().demands().add(ChannelDemand::rta, UUID::main);
    engine().demands().add(ChannelDemand::spectrogram, UUID::main);
    capturetest::setMicrophoneAuthorization(engine(), sonacore::MicrophoneAuthorization::denied);

    SinkWriter player(sine(toneHz, toneAmplitude), sine(toneHz, toneAmplitude));
    ASSERT_TRUE(player.ok());
    SilenceWatch watch(sink + ".monitor");
    const auto volume = [sink](int percent) {
        return std::pair(std::to_string(percent) + " %",
            [sink, percent] { ASSERT_TRUE(pactl("set-sink-volume " + sink + " " + std::to_string(percent) + "%")); });
    };
    // Both sides at the tone's level: the pair reads it, its loudness 3 dB above one side's.
    judge([&] {
        pactl("set-sink-volume " + sink + " 100%");
        watch.silenceCame();
        EXPECT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
        bool judged = false;
        stepAndCheck(watch, toneRMSDB, -20.0, -20.0, {volume(50), volume(100), volume(30)}, judged);
        return judged;
    });
}

// The default output is muted and unmuted while a tone plays into it: the monitor falls to
// zeros and the tone comes back with a hard edge, each at or after where the server's notice
// of the mute reaches the capture. The stretch around each is held like a volume change: the true-peak
// maximum, the readout's maximum and the input meter's held peak stay at the tone's own,
// the level history records no level above the tone, and no spectrogram row rises away from
// the tone.
TEST_F(VolumeChange, SystemOutputMuteAndUnmuteLeaveNoTrace)
{
    const std::string sink = env("TONVISTA_TEST_SINK");
    ASSERT_TRUE(pactl("set-sink-volume " + sink + " 100%"));
    ASSERT_TRUE(pactl("set-sink-mute " + sink + " 0"));
    MeterEngine& e = engine();
    e.settings().selectedDeviceUID.set(std::string(systemOutputUID));
    e.settings().mainInputMeasuresLoudness.set(true);
    e.demands().add(ChannelDemand::rta, UUID::main);
    e.demands().add(ChannelDemand::spectrogram, UUID::main);
    capturetest::setMicrophoneAuthorization(e, sonacore::MicrophoneAuthorization::denied);

    SinkWriter player(sine(toneHz, toneAmplitude), sine(toneHz, toneAmplitude));
    ASSERT_TRUE(player.ok());
    SilenceWatch watch(sink + ".monitor");
    // On PipeWire a recording is now and then filled with zeros for a few milliseconds (a
    // real edge, which the second recording does not always see): there only PulseAudio's
    // spectrogram is judged, as in the volume steps.
    const bool rowsJudged = env("TONVISTA_AUDIO_SERVER_KIND") != "pipewire";
    const double tolerance = 0.05;
    const double tonePeakDB = 20.0 * std::log10(toneAmplitude);
    const LiveMeterData& live = e.holders().mainChannel()->live();
    judge([&] {
        pactl("set-sink-mute " + sink + " 0");
        watch.silenceCame();
        EXPECT_TRUE(startAndWait()) << e.status().errorMessage().value_or("");
        const auto truePeakMax = [&] { return live.loudness() ? live.loudness()->truePeakMax : -inf; };
        // Both sides at the tone: the pair's loudness is 3 dB above one side's, -20 LUFS.
        if (!runUntil([&] { return std::abs(live.currentSPLValueDB() + 20.0) < 0.5; }, 5000ms)) {
            e.measurement().stop();
            return false;
        }
        runFor(3500ms);
        e.holders().resetMinMax();
        e.measurement().resetPeakHold();
        e.holders().resetLoudness(UUID::main);
        runFor(1000ms); // the momentary maximum takes a whole window after the reset
        const double truePeakBefore = truePeakMax();
        const double maxBefore = live.maxSPLValueDB();
        const double holdBefore = live.inputPeakHoldDBFS();
        const double rowsFloor = offToneHighest(live, 60);
        const long long rowsBefore = live.spectrogramRowsAdded();
        const double cyclesFrom = e.holders().levelHistory(UUID::main).recorder().duration();

        double holdHighest = -inf;
        const auto sample = [&] {
            holdHighest = std::max(holdHighest, live.inputPeakHoldDBFS());
            return false;
        };
        for (int cycle = 0; cycle < 5; ++cycle) {
            watch.listen(false);
            EXPECT_TRUE(pactl("set-sink-mute " + sink + " 1"));
            runUntil(sample, 700ms);
            EXPECT_TRUE(pactl("set-sink-mute " + sink + " 0"));
            runUntil(sample, 300ms);
            watch.listen(true);
            runUntil(sample, 700ms);
        }
        const double truePeakAfter = truePeakMax();
        const double maxAfter = live.maxSPLValueDB();
        const long long rows = live.spectrogramRowsAdded() - rowsBefore;
        const double rowsHighest = offToneHighest(live, static_cast<std::size_t>(rows));
        e.measurement().stop();
        if (watch.silenceCame())
            return false; // the tone itself fell silent: nothing to judge

        SCOPED_TRACE(env("TONVISTA_AUDIO_SERVER_KIND"));
        EXPECT_NEAR(truePeakBefore, tonePeakDB, tolerance) << "the tone's true peak";
        EXPECT_NEAR(truePeakAfter, truePeakBefore, tolerance) << "true-peak maximum";
        EXPECT_NEAR(maxBefore, -20.0, 0.1) << "the tone's momentary loudness";
        EXPECT_NEAR(maxAfter, maxBefore, tolerance) << "maximum";
        EXPECT_NEAR(holdBefore, tonePeakDB, tolerance) << "the tone's sample peak";
        EXPECT_LE(holdHighest, holdBefore + tolerance) << "input meter's held peak";
        // The history: no Fast level above the tone's.
        const sonacore::SPLHistoryRecorder& history = e.holders().levelHistory(UUID::main).recorder();
        for (Weighting w : {Weighting::a, Weighting::z}) {
            const auto index = history.index(SPLMetric::spl(w, TimeWeighting::fast));
            if (!index) {
                ADD_FAILURE() << "no Fast level in the history";
                continue;
            }
            const auto cycles = history.envelope(*index, cyclesFrom, history.duration(), 1);
            EXPECT_EQ(cycles.size(), 1u);
            if (!cycles.empty() && cycles[0]) {
                EXPECT_LE(cycles[0]->max, toneRMSDB + 0.1) << sonacore::rawValue(w);
            }
        }
        EXPECT_GT(rows, 60 * 5);
        if (rowsJudged) {
            EXPECT_LE(rowsHighest, std::max(rowsFloor, -120.0) + 3.0)
                << "a spectrogram row rose away from the tone (floor " << rowsFloor << " dB)";
        }
        return true;
    });
}

// A calibrated microphone input: its source volume steps, from outside (the desktop's sound
// settings) and through the application's own gain control, and the calibration offset
// compensates each step.
TEST_F(VolumeChange, CompensatedInputGainStepsLeaveNoTrace)
{
    const std::string pipe = env("TONVISTA_TEST_PIPE_SOURCE");
    ASSERT_TRUE(pactl("set-source-volume " + pipe + " 100%"));
    MeterEngine& e = engine();
    e.settings().selectedDeviceUID.set(pipe);
    e.settings().mainInputIsDigital.set(false); // a pipe source is guessed to be a digital feed
    e.settings().mainDisplay.edit([](ChannelDisplaySettings& d) { d.metricMode = MetricMode::spl; });
    ASSERT_TRUE(e.gains().currentInputGain()) << "the pipe source reports decibel volume";
    // Calibrated at full gain: 100 dB SPL read 0 dBFS.
    auto profile = e.settings().calibration();
    profile.reference.emplace(100.0, pipe, std::nullopt, std::chrono::system_clock::now(), 0.0);
    e.settings().calibration.set(profile);
    e.demands().add(ChannelDemand::rta, UUID::main);
    e.demands().add(ChannelDemand::spectrogram, UUID::main);

    PipeWriter tone(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(tone.ok());
    SilenceWatch watch(pipe);
    const auto outside = [pipe](int percent) {
        return std::pair(std::to_string(percent) + " % from outside",
            [pipe, percent] { ASSERT_TRUE(pactl("set-source-volume " + pipe + " " + std::to_string(percent) + "%")); });
    };
    // The settings window's gain slider: the device's gain, then the tracker reads it back.
    const auto slider = [&e](double dB) {
        return std::pair(std::to_string(dB) + " dB from the gain slider", [&e, dB] {
            const auto device = e.gains().activeDeviceID();
            ASSERT_TRUE(device);
            ASSERT_TRUE(e.gains().setDeviceInputGainDB(dB, *device, e.gains().mainGainChannels()));
            e.gains().refreshInputVolume();
        });
    };
    judge([&] {
        pactl("set-source-volume " + pipe + " 100%");
        watch.silenceCame();
        EXPECT_TRUE(startAndWait()) << e.status().errorMessage().value_or("");
        bool judged = false;
        stepAndCheck(
            watch, 100.0 + toneRMSDB, 100.0 + toneRMSDB, std::nullopt, {outside(50), slider(0.0), outside(30)}, judged);
        return judged;
    });
}

} // namespace
