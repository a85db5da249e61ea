// Channel analysis pass: calibrated levels on the SPL meter's scale, microphone correction,
// hold fall, row pacing, what each change resets, and the ring-out detector following the
// calibration.

#include "PipelineTestSupport.h"

#include "engine/BandTable.h"
#include "engine/SpectrumMath.h"

#include "sonacore/Calibration/InputGainState.h"
#include "sonacore/DSP/OctaveBands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>

using namespace tonvista;
using namespace tonvista::pipeline_test;
using sonacore::OctaveFraction;
using sonacore::SPLMetric;
using sonacore::TimeWeighting;
using sonacore::Weighting;

namespace {

constexpr double binWidth = sampleRate / 4096; // 11.71875 Hz

AnalysisSettings rawSettings()
{
    AnalysisSettings s;
    s.rtaTimeWeighting = TimeWeighting::none;
    return s;
}

double powerSumDB(const std::vector<double>& levels)
{
    double sum = 0.0;
    for (double l : levels) {
        sum += std::pow(10.0, l / 10.0);
    }
    return 10.0 * std::log10(sum);
}

// Sum of sines with random phases: noise whose mean square is known exactly.
std::vector<float> multisine(
    const std::vector<double>& frequencies, const std::vector<double>& amplitudes, std::size_t count)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    std::vector<double> x(count, 0.0);
    for (std::size_t j = 0; j < frequencies.size(); ++j) {
        const double ph = phase(random);
        const double w = 2.0 * std::numbers::pi * frequencies[j] / sampleRate;
        for (std::size_t i = 0; i < count; ++i) {
            x[i] += amplitudes[j] * std::sin(w * static_cast<double>(i) + ph);
        }
    }
    return std::vector<float>(x.begin(), x.end());
}

} // namespace

TEST(ChannelAnalysis, ASineReadsItsRMSLevelOnEveryMeterAndSpectrum)
{
    constexpr double offset = 100.0;
    constexpr double amplitude = 0.1;
    const double rmsLevel = offset + db(amplitude / std::sqrt(2.0)); // 76.99 dB SPL
    ManualClock clock;
    const auto calibration = referenceCalibration(offset);
    auto p = makeProcessor(false, calibration, clock.function());
    feed(*p, sine(1000.0, amplitude, 3 * 48000 + 4800)); // 3.1 s: the short-term loudness is complete

    EXPECT_NEAR(p->value(SPLMetric::spl(Weighting::z, TimeWeighting::fast)), rmsLevel, 0.05);
    EXPECT_NEAR(p->value(SPLMetric::spl(Weighting::a, TimeWeighting::fast)), rmsLevel, 0.1); // A(1 kHz) = 0 dB
    EXPECT_NEAR(p->value(SPLMetric::peak(Weighting::z)), offset + db(amplitude), 0.05);
    EXPECT_NEAR(p->value(SPLMetric::leq("user")), rmsLevel, 0.05);
    // Loudness is not calibrated: BS.1770 reads a 1 kHz sine of amplitude A on one channel
    // as 20 log10 A - 3.01 LUFS.
    EXPECT_NEAR(p->value(SPLMetric::loudness(sonacore::LoudnessMetric::momentary)), db(amplitude) - 3.01, 0.1);
    EXPECT_NEAR(p->value(SPLMetric::loudness(sonacore::LoudnessMetric::shortTerm)), db(amplitude) - 3.01, 0.1);

    const ChannelFrame frame = p->analyze(rawSettings(), requestFor(p, calibration));
    EXPECT_FLOAT_EQ(frame.peak, static_cast<float>(amplitude));
    ASSERT_TRUE(frame.rta.has_value());
    const auto bands = sonacore::OctaveBands::standardBands(OctaveFraction::thirdOctave, 20.0, 20000.0);
    ASSERT_EQ(frame.rta->bandLevelsDB.size(), bands.size());
    for (std::size_t b = 0; b < bands.size(); ++b) {
        SCOPED_TRACE(bands[b].centerFrequencyHz);
        if (bands[b].lowerEdgeHz < 1000.0 && 1000.0 < bands[b].upperEdgeHz) {
            EXPECT_NEAR(frame.rta->bandLevelsDB[b], rmsLevel, 0.1);
        } else {
            EXPECT_LE(frame.rta->bandLevelsDB[b], rmsLevel - 60.0);
        }
    }
    // Band powers add up to the sine's mean square.
    EXPECT_NEAR(powerSumDB(frame.rta->bandLevelsDB), rmsLevel, 0.1);
    EXPECT_EQ(frame.spectrogramRows.size(), 1u);

    // A sine centred on bin 85 (996.09 Hz; bin 170 of the spectrogram's FFT): its line
    // reads its RMS level in the RTA and in the spectrogram.
    auto centred = makeProcessor(false, calibration, clock.function());
    feed(*centred, sine(85 * binWidth, amplitude, 16384));
    const ChannelFrame line = centred->analyze(rawSettings(), requestFor(centred, calibration));
    ASSERT_TRUE(line.rta.has_value());
    ASSERT_EQ(line.rta->lineSpectrumDB.size(), 2048u);
    EXPECT_NEAR(line.rta->lineSpectrumDB[85], rmsLevel, 0.1);
    EXPECT_NEAR(line.rta->linePeakHoldDB[85], rmsLevel, 0.1);
    EXPECT_NEAR(ChannelProcessorProbe(*centred).spectrogramSmoothed()[170], rmsLevel, 0.1);
    // The row's cells sit on a logarithmic axis between the bins: its highest cell lies
    // within a bin of the peak, on the window's main lobe.
    ASSERT_EQ(line.spectrogramRows.size(), 1u);
    const float top = *std::max_element(line.spectrogramRows[0].begin(), line.spectrogramRows[0].end());
    EXPECT_LE(top, rmsLevel + 0.1);
    EXPECT_GE(top, rmsLevel - 6.1);
}

TEST(ChannelAnalysis, BandPowersOfNoiseAddUpToTheBroadbandLevel)
{
    // Noise as a sum of tones at random phases, one every fourth bin of the RTA's FFT from
    // 35 Hz to 18 kHz: flat (white) or falling 3 dB per octave (pink, equal power per
    // band). The tones are periodic in the analysis frame and far enough apart that the
    // Hann window does not mix them, so their mean square is known exactly, in the time
    // domain as in the spectrum.
    for (const bool pink : {false, true}) {
        SCOPED_TRACE(pink ? "pink" : "white");
        std::vector<double> frequencies;
        std::vector<double> amplitudes;
        double meanSquare = 0.0;
        for (int bin = 3; bin <= 1536; bin += 4) {
            const double f = bin * binWidth;
            const double a = pink ? 0.03 * std::sqrt(35.0 / f) : 0.005;
            frequencies.push_back(f);
            amplitudes.push_back(a);
            meanSquare += a * a / 2.0;
        }
        const double broadband = 10.0 * std::log10(meanSquare);
        ManualClock clock;
        auto p = makeProcessor(false, noCalibration(), clock.function());
        feed(*p, multisine(frequencies, amplitudes, 8192));
        EXPECT_NEAR(p->value(SPLMetric::leq("user")), broadband, 0.1); // the SPL meter agrees
        const ChannelFrame frame = p->analyze(rawSettings(), requestFor(p));
        ASSERT_TRUE(frame.rta.has_value());
        EXPECT_NEAR(powerSumDB(frame.rta->bandLevelsDB), broadband, 0.2);
        if (pink) { // equal power per octave: the 1/3-octave bands read within a dB or so
            const auto& bands = frame.rta->bandLevelsDB;
            EXPECT_NEAR(bands[10], bands[25], 1.5);
        }
    }
}

TEST(ChannelAnalysis, MicrophoneFileCorrectionTakesTheMicrophonesResponseAway)
{
    // A microphone that reads flat to 1 kHz and rises to +6 dB at 8 kHz.
    sonacore::CalibrationProfile calibration("Mic", 94.0);
    calibration.micCalFile
        = sonacore::MicCalFile(std::nullopt, std::nullopt, {{20.0, 0.0}, {1000.0, 0.0}, {8000.0, 6.0}, {20000.0, 6.0}});
    const auto& file = *calibration.micCalFile;
    constexpr double amplitude = 0.05;
    const int bins[] = {85, 341, 683}; // 996, 3996 and 8004 Hz, bin-centred
    std::vector<float> signal(16384, 0.0f);
    for (const int bin : bins) {
        // What the microphone delivers: each tone raised by its response there.
        const double f = bin * binWidth;
        const auto tone = sine(f, amplitude * std::pow(10.0, file.magnitudeCorrectionDB(f) / 20.0), signal.size());
        for (std::size_t i = 0; i < signal.size(); ++i) {
            signal[i] += tone[i];
        }
    }
    ManualClock clock;
    auto p = makeProcessor(false, calibration, clock.function());
    feed(*p, signal);
    const ChannelFrame frame = p->analyze(rawSettings(), requestFor(p, calibration));
    ASSERT_TRUE(frame.rta.has_value());
    const double expected = db(amplitude / std::sqrt(2.0)); // no sensitivity: dBFS
    EXPECT_GT(file.magnitudeCorrectionDB(683 * binWidth), 5.9);
    for (const int bin : bins) {
        SCOPED_TRACE(bin);
        EXPECT_NEAR(frame.rta->lineSpectrumDB[static_cast<std::size_t>(bin)], expected, 0.1);
        EXPECT_NEAR(ChannelProcessorProbe(*p).spectrogramSmoothed()[static_cast<std::size_t>(2 * bin)], expected, 0.1);
    }
}

TEST(ChannelAnalysis, TooFewSamplesGiveThePeakOnly)
{
    ManualClock clock;
    auto p = makeProcessor(true, noCalibration(), clock.function());
    feed(*p, sine(1000.0, 0.3, 8191));
    const ChannelFrame frame = p->analyze(rawSettings(), requestFor(p));
    EXPECT_NEAR(frame.peak, 0.3f, 1e-4);
    EXPECT_FALSE(frame.rta.has_value());
    EXPECT_TRUE(frame.spectrogramRows.empty());
    EXPECT_EQ(p->peakSinceLastTick(), 0.0f);
    EXPECT_EQ(p->accumulatedCount(), 8191u);
    EXPECT_EQ(p->accumulatedRightCount(), 8191u);
    EXPECT_FALSE(ChannelProcessorProbe(*p).lastUpdate().has_value());

    // One more sample: a full pass, and the buffers are trimmed to the newest 8192.
    feed(*p, sine(1000.0, 0.3, 10));
    const ChannelFrame full = p->analyze(rawSettings(), requestFor(p));
    EXPECT_TRUE(full.rta.has_value());
    EXPECT_EQ(p->accumulatedCount(), 8192u);
    EXPECT_EQ(p->accumulatedRightCount(), 8192u);
    // A channel that no view analyses yields only its peak.
    auto request = requestFor(p);
    request.wantsRTA = request.wantsSpectrogram = false;
    feed(*p, sine(1000.0, 0.2, 800));
    const ChannelFrame peakOnly = p->analyze(rawSettings(), request);
    EXPECT_NEAR(peakOnly.peak, 0.2f, 1e-3);
    EXPECT_FALSE(peakOnly.rta.has_value());
    EXPECT_TRUE(peakOnly.spectrogramRows.empty());
}

TEST(ChannelAnalysis, PeakHoldsFallSixDecibelsPerSecondOnTheMonotonicClock)
{
    ManualClock clock;
    auto p = makeProcessor(false, noCalibration(), clock.function());
    const double f = 85 * binWidth;
    feed(*p, sine(f, 0.1, 8192));
    const ChannelFrame first = p->analyze(rawSettings(), requestFor(p));
    const std::size_t band
        = static_cast<std::size_t>(std::max_element(first.rta->bandLevelsDB.begin(), first.rta->bandLevelsDB.end())
            - first.rta->bandLevelsDB.begin());
    const double loud = first.rta->bandLevelsDB[band];
    EXPECT_DOUBLE_EQ(first.rta->bandPeakHoldDB[band], loud); // raised from -120 at once
    EXPECT_DOUBLE_EQ(first.rta->linePeakHoldDB[85], first.rta->lineSpectrumDB[85]);

    // 10 dB quieter, 0.5 s later: the hold falls by 3 dB.
    clock.advance(0.5);
    feed(*p, sine(f, 0.1 / std::sqrt(10.0), 8192));
    const ChannelFrame quieter = p->analyze(rawSettings(), requestFor(p));
    EXPECT_NEAR(quieter.rta->bandLevelsDB[band], loud - 10.0, 0.01);
    EXPECT_NEAR(quieter.rta->bandPeakHoldDB[band], loud - 3.0, 1e-9);
    EXPECT_NEAR(quieter.rta->linePeakHoldDB[85], first.rta->linePeakHoldDB[85] - 3.0, 1e-9);

    // Louder than the hold: the hold takes the level.
    clock.advance(0.5);
    feed(*p, sine(f, 0.2, 8192));
    const ChannelFrame louder = p->analyze(rawSettings(), requestFor(p));
    EXPECT_DOUBLE_EQ(louder.rta->bandPeakHoldDB[band], louder.rta->bandLevelsDB[band]);
    EXPECT_NEAR(louder.rta->bandPeakHoldDB[band], loud + db(2.0), 0.01);
}

TEST(ChannelAnalysis, RowsArePacedAtSixtyPerSecond)
{
    SpectrogramStage stage;
    const auto rows = [&stage](std::span<const float> row, double elapsedSeconds) {
        std::vector<std::vector<float>> out;
        stage.paceRows(row, elapsedSeconds, out);
        return out;
    };
    const std::vector<float> a{0.0f, 10.0f};
    const std::vector<float> b{2.0f, 20.0f};
    const auto countRows = [&](double dt, int passes) {
        stage.restartPacing();
        std::vector<int> perPass;
        for (int i = 0; i < passes; ++i) {
            perPass.push_back(static_cast<int>(rows(i % 2 ? a : b, dt).size()));
        }
        return perPass;
    };
    // 60 ticks a second: one row each.
    EXPECT_EQ(countRows(1.0 / 60.0, 120), std::vector<int>(120, 1));
    // 30 ticks a second: one row, then two each (60 a second).
    auto at30 = countRows(1.0 / 30.0, 30);
    EXPECT_EQ(at30[0], 1);
    EXPECT_EQ(std::vector<int>(at30.begin() + 1, at30.end()), std::vector<int>(29, 2));
    // 62.5 ticks a second: every 25th pass or so adds none; 600 rows in 10 s.
    const auto at62 = countRows(1.0 / 62.5, 625);
    EXPECT_NEAR(std::accumulate(at62.begin(), at62.end(), 0), 600, 1);
    EXPECT_NEAR(static_cast<double>(std::count(at62.begin(), at62.end(), 0)), 25.0, 1.0);
    EXPECT_EQ(std::count(at62.begin(), at62.end(), 2), 0);

    // A gap of 5 s clamps the debt at 30: two rows a pass until it is below 1.5.
    stage.restartPacing();
    rows(a, 1.0 / 60.0);
    const auto afterGap = rows(b, 5.0);
    ASSERT_EQ(afterGap.size(), 2u);
    EXPECT_EQ(afterGap[0], (std::vector<float>{1.0f, 15.0f})); // the mean of the previous row and this one
    EXPECT_EQ(afterGap[1], b);
    int doubles = 1;
    while (rows(a, 1.0 / 60.0).size() == 2) {
        ++doubles;
    }
    EXPECT_EQ(doubles, 29);
    EXPECT_DOUBLE_EQ(stage.rowDebt(), 1.0);
    // A negative interval counts as none.
    stage.restartPacing();
    EXPECT_TRUE(rows(a, -1.0).size() == 1u);
    EXPECT_DOUBLE_EQ(stage.rowDebt(), -1.0);
}

TEST(ChannelAnalysis, EachChangeResetsItsPartOfTheState)
{
    using Mutation = std::function<void(AnalysisSettings&, ChannelAnalysisRequest&, ChannelProcessor&)>;
    struct Case {
        const char* name;
        Mutation mutate;
        bool smoothing, bandHolds, lineHolds, timing, gains;
    };
    const auto none = [](AnalysisSettings&, ChannelAnalysisRequest&, ChannelProcessor&) {};
    const Case cases[] = {
        {"no change", none, false, false, false, false, false},
        {"timing generation (resume)", [](auto& s, auto&, auto&) { ++s.timingGeneration; }, false, false, false, true,
            false},
        {"octave fraction", [](auto&, auto& r, auto&) { r.octaveFraction = OctaveFraction::sixthOctave; }, true, true,
            false, false, false},
        {"smoothing generation", [](auto& s, auto&, auto&) { ++s.smoothingGeneration; }, true, false, false, false,
            false},
        {"octave normalisation", [](auto&, auto& r, auto&) { r.octaveNormalized = true; }, true, false, false, false,
            false},
        {"peak-hold generation", [](auto& s, auto&, auto&) { ++s.peakHoldGeneration; }, false, true, true, false,
            false},
        {"RTA wanted again after a pass without it",
            [](auto& s, auto& r, auto& p) {
                auto without = r;
                without.wantsRTA = false;
                p.analyze(s, without);
            },
            true, true, true, false, false},
        {"calibration generation", [](auto& s, auto&, auto&) { ++s.calibrationGeneration; }, false, false, false, false,
            true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        auto p = makeProcessor(false, noCalibration(), clock.function());
        feed(*p, sine(85 * binWidth, 0.1, 8192));
        AnalysisSettings settings;
        settings.rtaTimeWeighting = TimeWeighting::infinite;
        auto request = requestFor(p);
        p->analyze(settings, request);
        c.mutate(settings, request, *p);
        // Mark the state so that each reset shows.
        ChannelProcessorProbe probe(*p);
        probe.bandSmoothedWeight() = 100.0;
        probe.lineSmoothedWeight() = 100.0;
        std::fill(probe.bandHolds().begin(), probe.bandHolds().end(), 500.0);
        std::fill(probe.lineHolds().begin(), probe.lineHolds().end(), 500.0);
        probe.rowDebt() = 5.0;
        probe.correctionGains()[0] = 123.0f;
        clock.advance(0.5);
        p->analyze(settings, request);
        EXPECT_EQ(probe.bandSmoothedWeight() < 100.0, c.smoothing);
        EXPECT_EQ(probe.lineSmoothedWeight() < 100.0, c.smoothing);
        EXPECT_EQ(probe.bandHolds()[0] < 400.0, c.bandHolds);
        EXPECT_EQ(probe.lineHolds()[0] < 400.0, c.lineHolds);
        // With its timing forgotten the pass counts 1/60 s: one row, no debt left.
        EXPECT_EQ(probe.rowDebt() == 0.0, c.timing);
        EXPECT_EQ(probe.correctionGains()[0] != 123.0f, c.gains);
    }
}

TEST(ChannelAnalysis, AFrameCarriesTheBandTableRateAndCalibrationItWasAnalysedWith)
{
    ManualClock clock;
    auto p = makeProcessor(false, referenceCalibration(100.0), clock.function());
    feed(*p, sine(1000.0, 0.1, 8192));
    AnalysisSettings settings = rawSettings();
    auto request = requestFor(p, referenceCalibration(100.0));
    ChannelFrame frame;
    p->analyze(settings, request, frame);
    ASSERT_TRUE(frame.rta.has_value());
    EXPECT_EQ(frame.rta->bands, sharedBandTable(OctaveFraction::thirdOctave)) << "the shared table, not a copy";
    EXPECT_EQ(frame.rta->bandLevelsDB.size(), frame.rta->bands->size());
    EXPECT_EQ(frame.sampleRate, sampleRate);
    EXPECT_EQ(frame.calibration, request.calibration) << "the request's shared profile";

    // A new resolution: the frame's lists and its table change together.
    request.octaveFraction = OctaveFraction::twelfthOctave;
    clock.advance(1.0 / 60.0);
    p->analyze(settings, request, frame);
    EXPECT_EQ(frame.rta->bands, sharedBandTable(OctaveFraction::twelfthOctave));
    EXPECT_EQ(frame.rta->bandLevelsDB.size(), frame.rta->bands->size());
    EXPECT_EQ(frame.rta->bandPeakHoldDB.size(), frame.rta->bands->size());

    // A new profile takes effect with the calibration generation; until then the frame
    // names the one its gains were made from.
    const auto first = request.calibration;
    request.calibration = std::make_shared<const sonacore::CalibrationProfile>(referenceCalibration(90.0));
    clock.advance(1.0 / 60.0);
    p->analyze(settings, request, frame);
    EXPECT_EQ(frame.calibration, first);
    ++settings.calibrationGeneration;
    clock.advance(1.0 / 60.0);
    p->analyze(settings, request, frame);
    EXPECT_EQ(frame.calibration, request.calibration);
    EXPECT_NEAR(powerSumDB(frame.rta->bandLevelsDB), 90.0 + db(0.1 / std::sqrt(2.0)), 0.1);
}

TEST(ChannelAnalysis, SpectrogramRowsAcrossACalibrationChangeReadOnOneScale)
{
    // A steady tone; the calibration changes with a pass that comes late (the change keeps
    // the main thread busy), so the pass pays a row of debt. Every row, moved onto dBFS by
    // the calibration its frame names, reads the tone at one level: no row mixes the scale
    // before the change with the one after it.
    struct Case {
        const char* name;
        sonacore::CalibrationProfile before;
        sonacore::CalibrationProfile after;
    };
    const Case cases[] = {
        {"a reference calibration cleared", referenceCalibration(100.0), noCalibration()},
        {"calibrated", noCalibration(), referenceCalibration(100.0)},
        {"94 to 104 dB", referenceCalibration(94.0), referenceCalibration(104.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        auto p = makeProcessor(false, c.before, clock.function());
        feed(*p, sine(1000.0, 0.1, 8192));
        AnalysisSettings settings = rawSettings();
        auto request = requestFor(p, c.before);
        std::vector<double> tones; // each row's tone in dBFS
        const auto pass = [&](double seconds) {
            clock.advance(seconds);
            ChannelFrame frame;
            p->analyze(settings, request, frame);
            ASSERT_TRUE(frame.calibration);
            for (const std::vector<float>& row : frame.spectrogramRows) {
                tones.push_back(*std::max_element(row.begin(), row.end()) - frame.calibration->broadbandOffsetDB());
            }
        };
        for (int i = 0; i < 10; ++i)
            pass(1.0 / 60.0);
        request.calibration = std::make_shared<const sonacore::CalibrationProfile>(c.after);
        ++settings.calibrationGeneration;
        pass(3.0 / 60.0);
        for (int i = 0; i < 10; ++i)
            pass(1.0 / 60.0);
        ASSERT_GE(tones.size(), 22u) << "the late pass pays its debt";
        for (std::size_t i = 0; i < tones.size(); ++i)
            EXPECT_NEAR(tones[i], tones.front(), 0.5) << "row " << i;
    }
}

TEST(ChannelAnalysis, WithoutTheSpectrogramItsSmoothingAndDebtAreDropped)
{
    ManualClock clock;
    auto p = makeProcessor(false, noCalibration(), clock.function());
    feed(*p, sine(1000.0, 0.1, 8192));
    auto request = requestFor(p);
    p->analyze(rawSettings(), request);
    ChannelProcessorProbe probe(*p);
    EXPECT_EQ(probe.spectrogramSmoothed().size(), 4096u);
    probe.rowDebt() = 3.0;
    request.wantsSpectrogram = false;
    clock.advance(1.0 / 60.0);
    const ChannelFrame frame = p->analyze(rawSettings(), request);
    EXPECT_TRUE(frame.spectrogramRows.empty());
    EXPECT_TRUE(frame.rta.has_value());
    EXPECT_TRUE(probe.spectrogramSmoothed().empty());
    EXPECT_EQ(probe.rowDebt(), 0.0);
}

TEST(ChannelAnalysis, TheFirstPassCountsOneSixtiethOfASecond)
{
    ManualClock clock;
    auto p = makeProcessor(false, noCalibration(), clock.function());
    feed(*p, sine(1000.0, 0.1, 8192));
    AnalysisSettings settings;
    settings.rtaTimeWeighting = TimeWeighting::infinite;
    p->analyze(settings, requestFor(p));
    EXPECT_DOUBLE_EQ(ChannelProcessorProbe(*p).bandSmoothedWeight(), 1.0 / 60.0);
    EXPECT_EQ(ChannelProcessorProbe(*p).lastUpdate(), *clock.now);
    clock.advance(0.25);
    p->analyze(settings, requestFor(p));
    EXPECT_NEAR(ChannelProcessorProbe(*p).bandSmoothedWeight(), 1.0 / 60.0 + 0.25, 1e-9);
}

namespace {

// A feedback tone building up in noise, as the detector's own scenarios use it: 1234.5 Hz
// from -40 dBFS growing 6 dB a second, in white noise of -30 dBFS RMS; 800 samples a pass.
class FeedbackSignal {
public:
    std::vector<float> next(std::size_t count)
    {
        std::vector<float> out(count);
        for (auto& x : out) {
            const double t = static_cast<double>(n_++) / sampleRate;
            const double amplitude = std::pow(10.0, (-40.0 + 6.0 * t) / 20.0);
            x = static_cast<float>(
                amplitude * std::sin(2.0 * std::numbers::pi * 1234.5 * t) + 0.0316 * noise_(random_));
        }
        return out;
    }

private:
    std::size_t n_ = 0;
    std::mt19937 random_{2024};
    std::normal_distribution<double> noise_{0.0, 1.0};
};

} // namespace

TEST(ChannelAnalysis, ACalibrationChangeRestartsFeedbackDetectionOnTheNewScale)
{
    for (const bool gainOnly : {false, true}) {
        SCOPED_TRACE(gainOnly ? "input gain compensation only" : "new reference");
        ManualClock clock;
        auto before = gainOnly ? referenceCalibration(100.0, 0.0) : noCalibration();
        if (gainOnly) {
            before.inputGain = sonacore::InputGainState(0.0, 0.0);
        }
        auto p = makeProcessor(false, before, clock.function());
        FeedbackSignal signal;
        feed(*p, signal.next(8192));
        AnalysisSettings settings;
        auto request = requestFor(p, before);
        request.wantsSpectrogram = false;
        request.ringOutEnabled = true;
        bool alerted = false;
        for (int pass = 0; pass < 4 * 60 && !alerted; ++pass) {
            clock.advance(1.0 / 60.0);
            feed(*p, signal.next(800));
            const ChannelFrame frame = p->analyze(settings, request);
            ASSERT_TRUE(frame.rta && frame.rta->ringAlert.has_value());
            alerted = frame.rta->ringAlert->has_value();
        }
        ASSERT_TRUE(alerted);
        EXPECT_DOUBLE_EQ(p->ringOutDetector()->configuration().peakPicker.minPeakLevelDB,
            gainOnly ? ringOutMinPeakLevelCalibratedDB : ringOutMinPeakLevelUncalibratedDB);

        auto after = referenceCalibration(100.0, 0.0);
        after.inputGain = sonacore::InputGainState(gainOnly ? -1.0 : 0.0, 0.0);
        request = requestFor(p, after);
        request.wantsSpectrogram = false;
        request.ringOutEnabled = true;
        ++settings.calibrationGeneration;
        clock.advance(1.0 / 60.0);
        feed(*p, signal.next(800));
        const ChannelFrame frame = p->analyze(settings, request);
        ASSERT_TRUE(frame.rta && frame.rta->ringAlert.has_value());
        // A new calibration drops the tracks (the jump of the offset is no growth); a gain
        // compensation keeps them.
        EXPECT_EQ(frame.rta->ringAlert->has_value(), gainOnly);
        EXPECT_DOUBLE_EQ(
            p->ringOutDetector()->configuration().peakPicker.minPeakLevelDB, ringOutMinPeakLevelCalibratedDB);
        if (!gainOnly) {
            // Feedback is still found on the calibrated scale.
            bool again = false;
            for (int pass = 0; pass < 3 * 60 && !again; ++pass) {
                clock.advance(1.0 / 60.0);
                feed(*p, signal.next(800));
                const ChannelFrame f = p->analyze(settings, request);
                again = f.rta->ringAlert->has_value();
            }
            EXPECT_TRUE(again);
        }
    }
}

TEST(ChannelAnalysis, AChangedSensitivityIsAppliedToTheDetector)
{
    ManualClock clock;
    auto p = makeProcessor(false, noCalibration(), clock.function());
    feed(*p, sine(1000.0, 0.1, 8192));
    auto request = requestFor(p);
    request.ringOutEnabled = true;
    p->analyze(rawSettings(), request);
    const auto normal = p->ringOutDetector()->configuration();
    request.ringOutSensitivity = sonacore::RingOutDetector::Sensitivity::high;
    p->analyze(rawSettings(), request);
    auto expected = normal;
    expected.apply(sonacore::RingOutDetector::Sensitivity::high);
    EXPECT_EQ(p->ringOutDetector()->configuration(), expected);
    EXPECT_NE(expected, normal);
    // Ring-out off: the frame carries no update.
    request.ringOutEnabled = false;
    const ChannelFrame off = p->analyze(rawSettings(), request);
    ASSERT_TRUE(off.rta.has_value());
    EXPECT_FALSE(off.rta->ringAlert.has_value());
}
