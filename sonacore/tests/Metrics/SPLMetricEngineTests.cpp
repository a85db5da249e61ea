// The SPL metric engine: calibrated readings, Leq bookkeeping, resets, IEC 61672-1 decay
// rates and independence of the capture block size.

#include "sonacore/Metrics/SPLMetricEngine.h"

#include "sonacore/Metrics/MeasuringRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <utility>
#include <vector>

using namespace sonacore;

namespace {

constexpr double rate = 48000.0;
constexpr double negativeInfinity = -std::numeric_limits<double>::infinity();

CalibrationProfile uncalibrated()
{
    return CalibrationProfile("Uncalibrated", 94.0);
}

CalibrationProfile withOffset(double offsetDB)
{
    return CalibrationProfile(
        "Calibrator", std::nullopt, ReferenceCalibration(offsetDB, std::nullopt, std::nullopt, {}), 94.0);
}

std::vector<float> sine(
    double frequency, double amplitude, std::size_t frames, std::size_t firstFrame = 0, double sampleRate = rate)
{
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(amplitude
            * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(firstFrame + i) / sampleRate));
    return out;
}

void feed(SPLMetricEngine& engine, const std::vector<float>& signal, std::size_t blockLength)
{
    for (std::size_t start = 0; start < signal.size(); start += blockLength)
        engine.processBlock(std::span(signal).subspan(start, std::min(blockLength, signal.size() - start)));
}

std::vector<SPLMetric> everySPLAndPeak()
{
    std::vector<SPLMetric> metrics;
    for (auto w : allCases<Weighting>()) {
        for (auto tw : allCases<TimeWeighting>())
            metrics.push_back(SPLMetric::spl(w, tw));
        metrics.push_back(SPLMetric::peak(w));
    }
    return metrics;
}

void expectProgress(const std::optional<SPLMetricEngine::LeqProgress>& progress, double fraction, bool complete)
{
    ASSERT_TRUE(progress.has_value());
    EXPECT_NEAR(progress->elapsedFraction, fraction, 1e-9); // elapsed time is a sum of n / rate
    EXPECT_EQ(progress->isComplete, complete);
}

} // namespace

TEST(SPLMetricEngine, NewEngineReadsSilence)
{
    SPLMetricEngine engine(rate, uncalibrated());
    engine.configureLeq("user", Weighting::a, 60);
    for (const auto& metric : everySPLAndPeak())
        EXPECT_DOUBLE_EQ(engine.value(metric), -240.0);
    EXPECT_EQ(engine.value(SPLMetric::leq("user")), negativeInfinity);
    EXPECT_EQ(engine.value(SPLMetric::leq("other")), negativeInfinity);
    for (auto m : allCases<LoudnessMetric>())
        EXPECT_EQ(engine.value(SPLMetric::loudness(m)), negativeInfinity);
    EXPECT_EQ(SPLMetricEngine::detectorKey(Weighting::a, TimeWeighting::fast), "A-Fast");
    EXPECT_EQ(SPLMetricEngine::detectorKey(Weighting::z, TimeWeighting::infinite), "Z-Infinite");
}

TEST(SPLMetricEngine, CalibratedSineAt1kHz)
{
    // A full-scale sine has an RMS of -3.01 dB re 1.0 and a peak of 0 dB; every weighting is
    // 0 dB at 1 kHz. A calibration offset adds to every level.
    for (double offset : {0.0, 94.0}) {
        SPLMetricEngine engine(rate, withOffset(offset));
        feed(engine, sine(1000, 1.0, 10 * 48000), 480); // whole periods per block
        const double rms = 20 * std::log10(std::sqrt(0.5)) + offset;
        for (auto w : allCases<Weighting>()) {
            for (auto tw : {TimeWeighting::fast, TimeWeighting::slow, TimeWeighting::none})
                EXPECT_NEAR(engine.value(SPLMetric::spl(w, tw)), rms, 0.01) << rawValue(w) << rawValue(tw);
            // Sampled at 48 points per period, the largest sample is within 0.02 dB of the crest.
            EXPECT_NEAR(engine.value(SPLMetric::peak(w)), offset, 0.02) << rawValue(w);
        }
    }
}

// A change of scale moves every reading (time-weighted, Infinite, peak, Leq) by the
// offsets' difference at once, without a restart, and leaves the readings on the scale the
// engine started with where they were; a compensated gain change moves no reading there and no
// state, so the blocks after it read continuously.
TEST(SPLMetricEngine, ACalibrationChangeMovesEveryReadingToTheNewScaleWithoutRestart)
{
    auto gained = [](CalibrationProfile profile, double gainDB) {
        profile.inputGain = InputGainState(gainDB, 0.0);
        return profile;
    };
    auto atGain = [&](double offsetDB, double calibratedGainDB, double gainDB) {
        auto profile = withOffset(offsetDB);
        profile.reference->inputGainDB = calibratedGainDB;
        return gained(profile, gainDB);
    };
    const struct {
        const char* name;
        CalibrationProfile before;
        CalibrationProfile after;
        double readingsMoveDB;
    } cases[] = {
        {"calibrated", uncalibrated(), withOffset(94), 94.0},
        {"cleared", withOffset(94), uncalibrated(), -94.0},
        {"another reference", atGain(90, -10, -10), atGain(100, -10, -10), 10.0},
        // 100 dB at 10 dB less gain says what 90 dB says at this gain: no change of scale.
        {"the same scale made at another gain", atGain(90, -10, -10), atGain(100, -20, -10), 0.0},
        {"compensated gain change", atGain(90, -10, -10), atGain(90, -10, -16), 0.0},
        {"renamed", withOffset(94),
            [] {
                auto p = withOffset(94);
                p.name = "Renamed";
                return p;
            }(),
            0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SPLMetricEngine engine(rate, c.before);
        engine.configureLeq("user", Weighting::a, 10);
        feed(engine, sine(1000, 0.5, 2 * 48000), 480);
        auto metrics = everySPLAndPeak();
        metrics.push_back(SPLMetric::leq("user"));
        const auto before = engine.values(metrics);
        std::vector<double> inputBefore(metrics.size());
        engine.startScaleValues(metrics, inputBefore);

        engine.setCalibration(c.after);
        EXPECT_EQ(engine.calibration(), c.after);
        EXPECT_EQ(engine.scaleShiftDB(), c.readingsMoveDB);
        const auto after = engine.values(metrics);
        std::vector<double> inputAfter(metrics.size());
        engine.startScaleValues(metrics, inputAfter);
        for (std::size_t i = 0; i < metrics.size(); ++i) {
            EXPECT_NEAR(after[i], before[i] + c.readingsMoveDB, 1e-9) << i;
            EXPECT_NEAR(inputAfter[i], inputBefore[i], 1e-9) << i;
            EXPECT_NEAR(inputAfter[i], after[i] - engine.scaleShiftDB(), 1e-9) << i;
        }
        // The next blocks read on the new offset; a steady tone stays steady.
        feed(engine, sine(1000, 0.5, 480, 2 * 48000), 480);
        const double none = 20.0 * std::log10(0.5 / std::sqrt(2.0)) + c.after.broadbandOffsetDB();
        EXPECT_NEAR(engine.value(SPLMetric::spl(Weighting::z, TimeWeighting::none)), none, 0.01);
    }
    // Silence stays under the measuring range on every scale: the floor moves with the
    // calibration (-140 dB plus its offset), and a reading below it is no level.
    const std::vector<SPLMetric> one{SPLMetric::spl(Weighting::a, TimeWeighting::fast)};
    std::vector<double> out(1);
    for (const double offset : {-150.0, 0.0, 94.0}) {
        SPLMetricEngine silent(rate, withOffset(offset));
        EXPECT_DOUBLE_EQ(silent.floorDB(), std::max(-140.0 + offset, -200.0));
        silent.startScaleValues(one, out);
        EXPECT_EQ(out[0], measuringRange::underRangeDB) << offset;
        // A tone below the floor is under range as well; one above it reads its level.
        feed(silent, sine(1000, 1e-8, 4800), 480);
        silent.startScaleValues(one, out);
        EXPECT_EQ(out[0], measuringRange::underRangeDB) << offset;
    }
    SPLMetricEngine quiet(rate, withOffset(0.0));
    feed(quiet, sine(1000, 1e-6, 48000), 480); // -123 dB
    quiet.startScaleValues(one, out);
    EXPECT_NEAR(out[0], 20.0 * std::log10(1e-6 / std::sqrt(2.0)), 0.1);
}

// The weighting filters remember earlier blocks at their scale. Leaving the calibrated
// scale for full scale and restarting the detectors, the next blocks must read the tone in
// dBFS: no weighted level may exceed the tone by more than the weighting's largest gain,
// whichever way the blocks are cut. And back: the calibrated level at once, no dip.
TEST(SPLMetricEngine, AScaleChangeLeavesNoTransientOfTheOldScale)
{
    for (const std::size_t block : {std::size_t{1}, std::size_t{256}, std::size_t{4800}}) {
        SCOPED_TRACE(block);
        SPLMetricEngine engine(rate, withOffset(100));
        std::size_t at = 0;
        auto play = [&](double seconds) {
            const auto frames = static_cast<std::size_t>(seconds * rate);
            feed(engine, sine(1000, 0.1, frames, at), block);
            at += frames;
        };
        play(1.0);
        engine.setCalibration(uncalibrated());
        engine.resetAllDetectors();
        play(0.5);
        // A -20 dBFS peak tone at 1 kHz, where A and C gain less than 0.01 dB.
        for (const auto& metric : everySPLAndPeak())
            EXPECT_LE(engine.value(metric), -19.99)
                << rawValue(metric.weighting) << " " << rawValue(metric.timeWeighting) << " " << int(metric.kind);
        engine.setCalibration(withOffset(100));
        play(0.01);
        for (auto w : allCases<Weighting>())
            EXPECT_NEAR(engine.value(SPLMetric::peak(w)), 80.0, 0.02) << rawValue(w);
    }
}
TEST(SPLMetricEngine, LeqConfigurationProgressAndWeighting)
{
    SPLMetricEngine engine(rate, uncalibrated());
    EXPECT_EQ(engine.leqProgress("user"), std::nullopt);
    engine.configureLeq("user", Weighting::a, 10);
    engine.configureLeq("flat", Weighting::c, 0);
    EXPECT_EQ(engine.leqProgress("user"), (SPLMetricEngine::LeqProgress{0.0, false}));
    EXPECT_EQ(engine.leqProgress("flat"), (SPLMetricEngine::LeqProgress{0.0, true}));

    // 5 s of a 100 Hz tone: each Leq reads the tone through its own weighting.
    feed(engine, sine(100, 1.0, 5 * 48000), 480);
    expectProgress(engine.leqProgress("user"), 0.5, false);
    const WeightingFilter a(Weighting::a, rate), c(Weighting::c, rate);
    EXPECT_NEAR(engine.value(SPLMetric::leq("user")), -3.0103 + a.responseDB(100, rate), 0.01);
    EXPECT_NEAR(engine.value(SPLMetric::leq("flat")), -3.0103 + c.responseDB(100, rate), 0.01);

    feed(engine, sine(100, 1.0, 6 * 48000, 5 * 48000), 480);
    expectProgress(engine.leqProgress("user"), 1.0, true);

    // Configuring again restarts; resetting restarts; an unknown id is ignored.
    engine.configureLeq("user", Weighting::a, 10);
    EXPECT_EQ(engine.value(SPLMetric::leq("user")), negativeInfinity);
    EXPECT_EQ(engine.leqProgress("user"), (SPLMetricEngine::LeqProgress{0.0, false}));
    engine.resetLeq("flat");
    engine.resetLeq("never configured");
    EXPECT_EQ(engine.value(SPLMetric::leq("flat")), negativeInfinity);
    EXPECT_EQ(engine.leqProgress("never configured"), std::nullopt);
}

TEST(SPLMetricEngine, ResetsAndEmptyBlocks)
{
    SPLMetricEngine engine(rate, uncalibrated());
    engine.configureLeq("user", Weighting::z, 10);
    feed(engine, sine(1000, 0.5, 48000), 256);

    const auto metrics = [] {
        auto m = everySPLAndPeak();
        m.push_back(SPLMetric::leq("user"));
        return m;
    }();
    const auto before = engine.values(metrics);
    const auto progress = engine.leqProgress("user");
    engine.processBlock({});
    EXPECT_EQ(engine.values(metrics), before);
    EXPECT_EQ(engine.leqProgress("user"), progress);

    engine.resetPeakDetectors();
    for (std::size_t m = 0; m < metrics.size(); ++m) {
        if (metrics[m].kind == SPLMetric::Kind::peak)
            EXPECT_DOUBLE_EQ(engine.value(metrics[m]), -240.0);
        else
            EXPECT_EQ(engine.value(metrics[m]), before[m]); // levels and Leq untouched
    }
    feed(engine, sine(1000, 0.5, 256, 48000), 256);
    EXPECT_NEAR(engine.value(SPLMetric::peak(Weighting::z)), -6.02, 0.02);

    // After a stretch without samples: the time-weighted levels and the peaks start again,
    // the Infinite averages and the Leq go on.
    const auto beforeRestart = engine.values(metrics);
    engine.restartTimeWeightedDetectors();
    for (std::size_t m = 0; m < metrics.size(); ++m) {
        const bool restarts = metrics[m].kind == SPLMetric::Kind::peak
            || (metrics[m].kind == SPLMetric::Kind::spl && metrics[m].timeWeighting != TimeWeighting::infinite);
        if (restarts)
            EXPECT_DOUBLE_EQ(engine.value(metrics[m]), -240.0) << m;
        else
            EXPECT_EQ(engine.value(metrics[m]), beforeRestart[m]) << m;
    }

    engine.resetAllDetectors();
    for (const auto& metric : everySPLAndPeak())
        EXPECT_DOUBLE_EQ(engine.value(metric), -240.0);
    EXPECT_NEAR(engine.value(SPLMetric::leq("user")), -9.03, 0.01); // the Leq keeps running
}

// A new engine meets a signal mid-waveform, and the samples after a stretch without samples
// (or on a restart's new input) do not continue the old ones: wherever in a tone's cycle it
// starts or comes back, each weighted peak reads the tone's own, not the ring of the
// weighting filters' start (tens of dB over a low tone's A-weighted level) or of their
// memory meeting the new samples (several dB over with A).
TEST(SPLMetricEngine, WeightedPeaksLeaveOutTheFiltersStart)
{
    // At 32 kHz the A and C filters run oversampled, behind an interpolator that starts from
    // silence too.
    for (const double fs : {rate, 32000.0}) {
        const auto frames = [fs](double seconds) { return static_cast<std::size_t>(seconds * fs); };
        for (const double hz : {31.5, 1000.0}) {
            // The tone's steady weighted peaks.
            SPLMetricEngine steady(fs, uncalibrated());
            feed(steady, sine(hz, 0.1, frames(3.0), 0, fs), 256);
            for (std::size_t shift = 0; shift < 48; shift += 4) {
                SCOPED_TRACE(testing::Message() << hz << " Hz from sample " << shift << " at " << fs << " Hz");
                SPLMetricEngine engine(fs, uncalibrated());
                feed(engine, sine(hz, 0.1, frames(0.5), 1000 + shift, fs), 256);
                for (const Weighting w : {Weighting::a, Weighting::c, Weighting::z}) {
                    const double own = steady.value(SPLMetric::peak(w));
                    EXPECT_NEAR(engine.value(SPLMetric::peak(w)), own, 0.05) << "started, " << static_cast<int>(w);
                }
                feed(engine, sine(hz, 0.1, frames(0.5), 30000 + shift, fs), 256);
                engine.restartTimeWeightedDetectors();
                feed(engine, sine(hz, 0.1, frames(0.5), 7 * shift, fs), 256);
                for (const Weighting w : {Weighting::a, Weighting::c, Weighting::z}) {
                    const double own = steady.value(SPLMetric::peak(w));
                    EXPECT_NEAR(engine.value(SPLMetric::peak(w)), own, 0.05) << "restarted, " << static_cast<int>(w);
                }
            }
        }
    }
}

TEST(SPLMetricEngine, PinkNoiseReadsTheSameLAeqAndLCeqAt32And48kHz)
{
    // Pink noise made of tones a twelfth of an octave apart, 20 Hz to 14 kHz, equal in
    // amplitude and of random phase: the same sound at either rate. Its A and C Leq at
    // 32 kHz read as at 48 kHz (a bilinear design alone at 32 kHz reads LAeq 0.28 dB above
    // 48 kHz, 0.46 dB above the standard's curve).
    std::vector<double> frequencies, phases;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    for (double f = 20.0; f <= 14000.0; f *= std::pow(2.0, 1.0 / 12.0)) {
        frequencies.push_back(f);
        phases.push_back(phase(random));
    }
    const auto pink = [&](double fs, double seconds) {
        std::vector<double> sum(static_cast<std::size_t>(seconds * fs), 0.0);
        for (std::size_t k = 0; k < frequencies.size(); ++k) {
            const std::complex<double> step = std::polar(1.0, 2.0 * std::numbers::pi * frequencies[k] / fs);
            std::complex<double> z = std::polar(0.01, phases[k]);
            for (double& x : sum) {
                x += z.imag();
                z *= step;
            }
        }
        return std::vector<float>(sum.begin(), sum.end());
    };
    const auto leqs = [&](double fs) {
        SPLMetricEngine a(fs, uncalibrated()), c(fs, uncalibrated());
        a.configureLeq("user", Weighting::a, 60.0);
        c.configureLeq("user", Weighting::c, 60.0);
        const std::vector<float> signal = pink(fs, 3.0);
        const auto settled = static_cast<std::size_t>(0.5 * fs); // the filters' start left out
        for (SPLMetricEngine* engine : {&a, &c}) {
            feed(*engine, std::vector<float>(signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(settled)),
                256);
            engine->resetLeq("user");
            feed(*engine, std::vector<float>(signal.begin() + static_cast<std::ptrdiff_t>(settled), signal.end()), 256);
        }
        return std::pair{a.value(SPLMetric::leq("user")), c.value(SPLMetric::leq("user"))};
    };
    const auto [a48, c48] = leqs(48000.0);
    const auto [a32, c32] = leqs(32000.0);
    // Within 0.1 dB; each rate's own design leaves a little (the standard's curve gives
    // -25.18 and -23.38 dB: 48 kHz reads LAeq 0.19 dB high, 32 kHz 0.10 dB).
    EXPECT_NEAR(a32, a48, 0.15);
    EXPECT_NEAR(c32, c48, 0.15);
}

TEST(SPLMetricEngine, ValuesKeepTheOrderAsked)
{
    SPLMetricEngine engine(rate, withOffset(20));
    engine.configureLeq("user", Weighting::c, 5);
    feed(engine, sine(250, 0.3, 20000), 333);
    const std::vector<SPLMetric> metrics{SPLMetric::leq("user"), SPLMetric::peak(Weighting::a),
        SPLMetric::loudness(LoudnessMetric::integrated), SPLMetric::spl(Weighting::c, TimeWeighting::fast),
        SPLMetric::leq("none")};
    const auto values = engine.values(metrics);
    ASSERT_EQ(values.size(), metrics.size());
    for (std::size_t i = 0; i < metrics.size(); ++i)
        EXPECT_EQ(values[i], engine.value(metrics[i])) << i;
    EXPECT_TRUE(engine.values({}).empty());

    // The capture thread's form fills what it is given, no more.
    std::vector<double> out(metrics.size() + 1, 7.0);
    engine.values(metrics, out);
    for (std::size_t i = 0; i < metrics.size(); ++i)
        EXPECT_EQ(out[i], values[i]) << i;
    EXPECT_EQ(out.back(), 7.0);
}

TEST(SPLMetricEngine, LongBlocksGiveTheDetectorsExactlyWhatTheyWouldSeeDirectly)
{
    // The engine works through long blocks in pieces; the result must be that of the whole
    // weighted block handed to each detector (the peak detector's without the A and C
    // filters' first 0.1 s, which the peaks leave out).
    const double offset = 6.0;
    const auto signal = sine(440, 0.7, 8000);
    SPLMetricEngine engine(rate, withOffset(offset));
    engine.configureLeq("user", Weighting::a, 1);
    engine.processBlock(signal);

    const double scale = std::pow(10.0, offset / 20.0);
    for (auto w : allCases<Weighting>()) {
        WeightingFilter filter(w, rate);
        std::vector<double> weighted;
        for (float x : signal)
            weighted.push_back(filter.process(static_cast<double>(x) * scale));
        for (auto tw : allCases<TimeWeighting>()) {
            LevelDetector detector(tw, rate);
            detector.processBlock(weighted);
            EXPECT_EQ(engine.value(SPLMetric::spl(w, tw)), detector.levelDB()) << rawValue(w) << rawValue(tw);
        }
        if (w == Weighting::a) {
            LeqAccumulator leq(1, rate);
            leq.processBlock(weighted);
            EXPECT_EQ(engine.value(SPLMetric::leq("user")), leq.currentLeqDB());
        }
        PeakDetector peak(rate);
        if (w != Weighting::z)
            std::fill_n(weighted.begin(), 4800, 0.0);
        peak.processBlock(weighted);
        EXPECT_EQ(engine.value(SPLMetric::peak(w)), peak.peakDB()) << rawValue(w);
    }
}

// IEC 61672-1: after a 4 kHz tone stops, a Fast level falls at 34.7 dB/s and a Slow level
// at 4.3 dB/s, i.e. 10·log10(e) dB per time constant (0.125 s and 1 s).
TEST(SPLMetricEngine, FastAndSlowDecayRatesAfterAToneStops)
{
    SPLMetricEngine engine(rate, uncalibrated());
    feed(engine, sine(4000, 1.0, 2 * 48000), 256);
    auto silence = [&](std::size_t blocks) {
        const std::vector<float> zeros(256, 0.0f);
        for (std::size_t b = 0; b < blocks; ++b)
            engine.processBlock(zeros);
    };
    silence(24); // 0.128 s: the filters' own tails have died away
    std::vector<double> start;
    for (auto w : allCases<Weighting>())
        for (auto tw : {TimeWeighting::fast, TimeWeighting::slow})
            start.push_back(engine.value(SPLMetric::spl(w, tw)));
    const std::size_t fastBlocks = 100, slowBlocks = 1000;
    silence(fastBlocks);
    std::vector<double> fastEnd;
    for (auto w : allCases<Weighting>())
        fastEnd.push_back(engine.value(SPLMetric::spl(w, TimeWeighting::fast)));
    silence(slowBlocks - fastBlocks);

    const double log10e = 10.0 * std::log10(std::numbers::e);
    for (std::size_t i = 0; i < allCases<Weighting>().size(); ++i) {
        const auto w = allCases<Weighting>()[i];
        const double fastRate = (start[2 * i] - fastEnd[i]) / (fastBlocks * 256 / rate);
        const double slowRate
            = (start[2 * i + 1] - engine.value(SPLMetric::spl(w, TimeWeighting::slow))) / (slowBlocks * 256 / rate);
        EXPECT_NEAR(fastRate, log10e / 0.125, 0.01) << rawValue(w);
        EXPECT_NEAR(slowRate, log10e / 1.0, 0.01) << rawValue(w);
        EXPECT_NEAR(fastRate, 34.7, 0.05) << rawValue(w);
        EXPECT_NEAR(slowRate, 4.3, 0.05) << rawValue(w);
    }
}

// The capture thread hands over blocks of any size. A 750 Hz tone (a whole number of periods
// in 256 and in 4800 frames) whose amplitude steps every 0.4 s (19200 frames, a whole number
// of blocks of each size) reads the same in blocks of 1, 256 and 4800 frames: the exponential
// is applied once per block, exact for steady power within a block; single-frame blocks see
// the tone's own power ripple, a few thousandths of a dB through a Fast average.
TEST(SPLMetricEngine, SameLevelsInBlocksOf1And256And4800)
{
    const double amplitudes[] = {1.0, 0.1, 0.5, 0.02, 0.8};
    std::vector<float> signal;
    for (double amplitude : amplitudes) {
        const auto part = sine(750, amplitude, 19200, signal.size());
        signal.insert(signal.end(), part.begin(), part.end());
    }

    auto metrics = everySPLAndPeak();
    metrics.push_back(SPLMetric::leq("user"));
    std::vector<std::vector<std::vector<double>>> readings; // [feeding][segment][metric]
    for (std::size_t blockLength : {1u, 256u, 4800u}) {
        SPLMetricEngine engine(rate, withOffset(94));
        engine.configureLeq("user", Weighting::a, 1);
        auto& r = readings.emplace_back();
        for (std::size_t start = 0; start < signal.size(); start += 19200) {
            feed(engine,
                std::vector<float>(signal.begin() + static_cast<std::ptrdiff_t>(start),
                    signal.begin() + static_cast<std::ptrdiff_t>(start + 19200)),
                blockLength);
            r.push_back(engine.values(metrics));
        }
    }
    for (std::size_t feeding = 1; feeding < readings.size(); ++feeding) {
        for (std::size_t segment = 0; segment < readings[0].size(); ++segment) {
            for (std::size_t m = 0; m < metrics.size(); ++m) {
                const auto& metric = metrics[m];
                // The None level of a single frame is that frame's instantaneous power.
                if (metric.kind == SPLMetric::Kind::spl && metric.timeWeighting == TimeWeighting::none)
                    continue;
                const double tolerance = metric.kind == SPLMetric::Kind::spl ? 0.01 : 1e-9;
                EXPECT_NEAR(readings[feeding][segment][m], readings[0][segment][m], tolerance)
                    << "feeding " << feeding << " segment " << segment << " metric " << m;
            }
        }
    }
    // None in blocks of 256 and 4800 frames: whole periods of a steady tone.
    for (std::size_t segment = 0; segment < readings[0].size(); ++segment)
        for (std::size_t m = 0; m < metrics.size(); ++m)
            EXPECT_NEAR(readings[2][segment][m], readings[1][segment][m], 0.01) << segment << " " << m;
}

// Capture and main thread at once: every public operation takes the engine's lock (run under
// ThreadSanitizer).
TEST(SPLMetricEngine, ASessionGoesOnInAnEngineOfAnotherRateOrShape)
{
    // Tones whose mean square is exactly a²/2 at both rates (whole periods in every second).
    const auto tone = [](double sampleRate, double amplitude, double seconds) {
        std::vector<float> out(static_cast<std::size_t>(std::llround(seconds * sampleRate)));
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<float>(
                amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / sampleRate));
        return out;
    };
    const auto feedAll = [](SPLMetricEngine& engine, const std::vector<float>& signal) {
        for (std::size_t start = 0; start < signal.size(); start += 1000)
            engine.processBlock(std::span(signal).subspan(start, std::min<std::size_t>(1000, signal.size() - start)));
    };
    const SPLMetric leq = SPLMetric::leq("user");
    const SPLMetric zInfinite = SPLMetric::spl(Weighting::z, TimeWeighting::infinite);
    const SPLMetric zFast = SPLMetric::spl(Weighting::z, TimeWeighting::fast);
    const auto db = [](double meanSquare) { return 10.0 * std::log10(meanSquare); };

    // 10 s at 48 kHz, on a calibration changed once while measuring (+6 dB of scale).
    SPLMetricEngine before(48000.0, withOffset(100.0));
    before.configureLeq("user", Weighting::z, 60.0);
    feedAll(before, tone(48000.0, 0.1, 10.0));
    before.setCalibration(withOffset(106.0));
    const SPLMetricEngine::SessionState state = before.sessionState();
    EXPECT_EQ(state.scaleShiftDB, 6.0);
    ASSERT_EQ(state.leqs.size(), 1u);
    EXPECT_NEAR(state.leqs[0].elapsedSeconds, 10.0, 1e-9);

    // Taken up at 44.1 kHz by a new engine made on another calibration and Leq: every figure
    // of the session reads as it did, on the scale it was on; the detectors that forget read
    // silence.
    SPLMetricEngine after(44100.0, uncalibrated());
    after.configureLeq("user", Weighting::a, 1.0);
    after.continueSession(state);
    const SPLMetricEngine::SessionState taken = after.sessionState();
    ASSERT_EQ(taken.leqs.size(), 1u);
    EXPECT_EQ(taken.leqs[0].weighting, Weighting::z);
    EXPECT_EQ(taken.leqs[0].integrationSeconds, 60.0);
    EXPECT_NEAR(taken.leqs[0].energy, state.leqs[0].energy, state.leqs[0].energy * 1e-12);
    EXPECT_EQ(taken.leqs[0].elapsedSeconds, state.leqs[0].elapsedSeconds);
    for (std::size_t w = 0; w < 3; ++w) {
        EXPECT_NEAR(taken.infiniteEnergy[w], state.infiniteEnergy[w], state.infiniteEnergy[w] * 1e-12);
        EXPECT_NEAR(taken.infiniteSeconds[w], state.infiniteSeconds[w], 1e-12);
    }
    EXPECT_EQ(after.calibration(), before.calibration());
    EXPECT_EQ(after.scaleShiftDB(), 6.0);
    EXPECT_NEAR(after.value(leq), before.value(leq), 1e-9);
    EXPECT_NEAR(after.value(zInfinite), before.value(zInfinite), 1e-9);
    EXPECT_EQ(after.value(zFast), -240.0);
    EXPECT_EQ(after.leqProgress("user"), before.leqProgress("user"));

    // 5 s more at 44.1 kHz and 12 dB lower: energy means over the 15 s.
    feedAll(after, tone(44100.0, 0.1 / std::pow(10.0, 12.0 / 20.0), 5.0));
    const double first = 0.1 * 0.1 / 2.0 * std::pow(10.0, 106.0 / 10.0);
    const double second = first / std::pow(10.0, 12.0 / 10.0);
    const double expected = db((10.0 * first + 5.0 * second) / 15.0);
    EXPECT_NEAR(after.value(leq), expected, 0.01);
    EXPECT_NEAR(after.value(zInfinite), expected, 0.01);
    EXPECT_NEAR(after.value(zFast), db(second), 0.05);

    // A pair that becomes mono: the power mean of its sides, as the pair read; a side that
    // measured nothing counts as silent.
    SPLMetricEngine right(48000.0, withOffset(100.0));
    right.configureLeq("user", Weighting::z, 60.0);
    feedAll(right, tone(48000.0, 0.05, 10.0));
    right.setCalibration(withOffset(106.0));
    SPLMetricEngine mono(44100.0, uncalibrated());
    mono.continueSession(SPLMetricEngine::SessionState::merged(state, right.sessionState()));
    const double rightMeanSquare = 0.05 * 0.05 / 2.0 * std::pow(10.0, 106.0 / 10.0);
    EXPECT_NEAR(mono.value(leq), db((first + rightMeanSquare) / 2.0), 0.01);
    EXPECT_NEAR(mono.value(zInfinite), db((first + rightMeanSquare) / 2.0), 0.01);
    SPLMetricEngine silentSide(48000.0, withOffset(106.0));
    silentSide.configureLeq("user", Weighting::z, 60.0);
    SPLMetricEngine halved(48000.0, uncalibrated());
    halved.continueSession(SPLMetricEngine::SessionState::merged(state, silentSide.sessionState()));
    EXPECT_NEAR(halved.value(leq), db(first / 2.0), 0.01);
    EXPECT_NEAR(halved.leqProgress("user")->elapsedFraction, 10.0 / 60.0, 1e-9);

    // The scale moves on from the carried one as in a running engine.
    after.setCalibration(withOffset(100.0));
    EXPECT_EQ(after.scaleShiftDB(), 0.0);
    EXPECT_NEAR(after.value(leq), expected - 6.0, 0.01);
}

TEST(SPLMetricEngineThreads, CaptureAndReadersInterleave)
{
    SPLMetricEngine engine(rate, uncalibrated());
    engine.configureLeq("user", Weighting::a, 1);
    std::atomic<bool> done{false};
    std::thread capture([&] {
        const auto block = sine(1000, 0.5, 256);
        for (int i = 0; i < 2000; ++i)
            engine.processBlock(block);
        done = true;
    });
    const auto metrics = everySPLAndPeak();
    int rounds = 0;
    while (!done || rounds < 10) {
        for (double v : engine.values(metrics))
            EXPECT_FALSE(std::isnan(v));
        engine.setCalibration(withOffset(rounds % 2 == 0 ? 0.0 : 94.0));
        if (rounds % 7 == 0)
            engine.configureLeq("user", Weighting::c, 2);
        engine.resetPeakDetectors();
        (void)engine.leqProgress("user");
        ++rounds;
    }
    capture.join();
    EXPECT_GT(engine.value(SPLMetric::spl(Weighting::a, TimeWeighting::slow)), -240.0);
}
