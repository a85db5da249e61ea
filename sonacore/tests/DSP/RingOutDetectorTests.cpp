#include "RingOutTestSupport.h"

#include "sonacore/JsonCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

using namespace sonacore;
using namespace sonacore::ringout_test;
using Sensitivity = RingOutDetector::Sensitivity;

// MARK: Configuration and sensitivity

TEST(RingOutConfiguration, SensitivityDefaultsAndApply)
{
    const auto pp = enginePeakPicker();
    // The defaults table, written out field by field in declared order.
    const auto table = [&](double age, double growth, double rise, double cents, double prominence) {
        return RingOutDetector::Configuration{.peakPicker = pp,
            .trackingToleranceMinBins = 2.0,
            .trackingToleranceSemitoneFraction = 0.25,
            .emaTimeConstantSeconds = 0.3,
            .historyDurationSeconds = 2.0,
            .maxMissedSeconds = 0.075,
            .minTrackAgeSeconds = age,
            .minGrowthRateDBPerSecond = growth,
            .minTotalRiseDB = rise,
            .nearRunningMaxToleranceDB = 0.3,
            .bandwidthMaxSearchBins = 50,
            .minBandwidthResolutionBins = 3.0,
            .minQ = 0.7,
            .maxQ = 30.0,
            .qResolutionCeiling = 15.0,
            .minSuggestedCutDB = 3.0,
            .maxSuggestedCutDB = 12.0,
            .recentGrowthWindowSeconds = 0.5,
            .maxFrequencyDeviationCents = cents,
            .minFrequencyDeviationBins = 0.25,
            .minAlertProminenceDB = prominence,
            .harmonicPartnerLimit = 2,
            .maxHarmonicNumber = 6,
            .harmonicRatioTolerance = 0.015};
    };
    EXPECT_EQ(RingOutDetector::Configuration::of(Sensitivity::low, pp), table(1.5, 3.0, 9.0, 6.0, 15.0));
    EXPECT_EQ(RingOutDetector::Configuration::of(Sensitivity::normal, pp), table(1.0, 2.0, 6.0, 10.0, 12.0));
    EXPECT_EQ(RingOutDetector::Configuration::of(Sensitivity::high, pp), table(0.6, 1.0, 4.0, 20.0, 9.0));
    // The defaults are the normal sensitivity's configuration.
    EXPECT_EQ(RingOutDetector::Configuration{.peakPicker = pp}, table(1.0, 2.0, 6.0, 10.0, 12.0));

    // apply() touches exactly the five sensitivity fields.
    auto custom = table(1.0, 2.0, 6.0, 10.0, 12.0);
    custom.maxQ = 8.0;
    custom.harmonicPartnerLimit = 0;
    custom.peakPicker.maxPeaks = 5;
    auto expected = custom;
    expected.minTrackAgeSeconds = 0.6;
    expected.minGrowthRateDBPerSecond = 1.0;
    expected.minTotalRiseDB = 4.0;
    expected.maxFrequencyDeviationCents = 20.0;
    expected.minAlertProminenceDB = 9.0;
    custom.apply(Sensitivity::high);
    EXPECT_EQ(custom, expected);

    // Setting the configuration keeps it exactly; the detector keeps its tracks (below).
    RingOutDetector detector(sampleRate, fftSize, engineConfiguration());
    detector.setConfiguration(expected);
    EXPECT_EQ(detector.configuration(), expected);
}

TEST(RingOutConfiguration, SensitivityRawValues)
{
    EXPECT_EQ(allCases<Sensitivity>(), (std::array{Sensitivity::low, Sensitivity::normal, Sensitivity::high}));
    EXPECT_EQ(rawValue(Sensitivity::low), "low");
    EXPECT_EQ(rawValue(Sensitivity::normal), "normal");
    EXPECT_EQ(rawValue(Sensitivity::high), "high");
    for (auto s : allCases<Sensitivity>()) {
        EXPECT_EQ(fromRaw<Sensitivity>(rawValue(s)), s);
        EXPECT_EQ(json::toEnum<Sensitivity>(json::enumValue(s), "s"), s);
    }
    for (const char* other : {"Normal", "HIGH", "", "medium", "low "})
        EXPECT_FALSE(fromRaw<Sensitivity>(other)) << other;
    EXPECT_THROW(json::toEnum<Sensitivity>(Json("Normal"), "ringOutSensitivity"), DecodeError);
    EXPECT_THROW(json::toEnum<Sensitivity>(Json(1), "ringOutSensitivity"), DecodeError);
    EXPECT_NE(std::hash<Sensitivity>{}(Sensitivity::low), std::hash<Sensitivity>{}(Sensitivity::high));
}

// MARK: Tracks

TEST(RingOutTracks, SmoothingFollowsElapsedTime)
{
    // dt = 0.3 s (one time constant) moves level and frequency 1 - e^-1 of the way; a repeated
    // or earlier frame time counts as 1 microsecond: 1 - e^(-1e-6 / 0.3), about 3.3e-6.
    struct Case {
        double secondFrame;
        double fraction;
    };
    for (const Case c : {Case{0.3, 1.0 - std::exp(-1.0)}, Case{0.0, 1.0 - std::exp(-1e-6 / 0.3)},
             Case{-5.0, 1.0 - std::exp(-1e-6 / 0.3)}}) {
        SCOPED_TRACE(c.secondFrame);
        RingOutDetector detector(sampleRate, fftSize, engineConfiguration());
        RingOutDetectorProbe probe(detector);
        feed(detector, Spectrum().tone(500, 20.0).levels, at(10.0));
        feed(detector, Spectrum().tone(501, 30.0).levels, at(10.0 + c.secondFrame));
        ASSERT_EQ(probe.trackCount(), 1u); // matched, never dropped by a backward step
        const auto track = probe.track(0);
        EXPECT_NEAR(track.emaLevelDB, 20.0 + 10.0 * c.fraction, 1e-9);
        EXPECT_NEAR(track.emaFrequencyHz, (500.0 + c.fraction) * binWidth, 1e-9);
        EXPECT_EQ(track.historyDates.size(), 2u); // both samples kept
    }
    EXPECT_NEAR(1.0 - std::exp(-1.0), 0.632, 1e-3);
    EXPECT_NEAR(1.0 - std::exp(-1e-6 / 0.3), 3.3e-6, 0.1e-6);
}

TEST(RingOutTracks, HistoryHoldsTheLastTwoSeconds)
{
    RingOutDetector detector(sampleRate, fftSize, engineConfiguration());
    RingOutDetectorProbe probe(detector);
    for (int k = 0; k <= 150; ++k) // 2.5 s of frames
        feed(detector, Spectrum().tone(500, 20.0).levels, frame(k));
    ASSERT_EQ(probe.trackCount(), 1u);
    const auto history = probe.track(0).historyDates;
    ASSERT_EQ(history.size(), 121u); // the sample exactly 2.0 s old stays
    EXPECT_EQ(history.front(), frame(30));
    EXPECT_EQ(history.back(), frame(150));
}

TEST(RingOutTracks, RunningMaximumNeverFalls)
{
    RingOutDetector detector(sampleRate, fftSize, engineConfiguration());
    RingOutDetectorProbe probe(detector);
    double highest = -1e9;
    for (int k = 0; k < 120; ++k) {
        const double level = k < 60 ? 20.0 + 0.3 * k : 38.0 - 0.4 * (k - 60); // up, then down
        feed(detector, Spectrum().tone(400, level).levels, frame(k));
        const auto track = probe.track(0);
        highest = std::max(highest, track.emaLevelDB);
        EXPECT_EQ(track.runningMaxEmaLevelDB, highest);
    }
    EXPECT_GT(probe.track(0).runningMaxEmaLevelDB, probe.track(0).emaLevelDB + 5.0);
}

TEST(RingOutTracks, MissedFramesAndFeaturelessSpectra)
{
    // At 60 frames a second a track missed for 4 frames (0.067 s) is picked up again;
    // missed for 5 (0.083 s) it was dropped and the tone starts a new track. A featureless
    // frame finds nothing and clears the live alert.
    for (int missed : {4, 5}) {
        SCOPED_TRACE(missed);
        RingOutDetector detector(sampleRate, fftSize, engineConfiguration());
        RingOutDetectorProbe probe(detector);
        feed(detector, Spectrum().tone(300, 20.0).levels, frame(0));
        for (int k = 1; k <= missed; ++k) {
            EXPECT_TRUE(feed(detector, Spectrum().levels, frame(k)).empty());
            EXPECT_FALSE(detector.currentLiveAlert());
        }
        EXPECT_EQ(probe.trackCount(), missed == 4 ? 1u : 0u);
        feed(detector, Spectrum().tone(300, 20.0).levels, frame(missed + 1));
        ASSERT_EQ(probe.trackCount(), 1u);
        EXPECT_EQ(probe.track(0).firstSeenDate, missed == 4 ? frame(0) : frame(missed + 1));
    }
}

TEST(RingOutTracks, MatchingOrder)
{
    // Two peaks within tolerance (2 bins here) of one track: the lower one, handled first,
    // takes it although the upper one is nearer; the upper one starts a track.
    {
        RingOutDetector detector(sampleRate, fftSize, engineConfiguration());
        RingOutDetectorProbe probe(detector);
        feed(detector, Spectrum().tone(85.0, 20.0).levels, frame(0));
        feed(detector, Spectrum().tone(83.1, 20.0).tone(86.2, 20.0).levels, frame(1)); // 1.9 and 1.2 bins away
        ASSERT_EQ(probe.trackCount(), 2u);
        EXPECT_LT(probe.track(0).emaFrequencyHz, 85.0 * binWidth);
        EXPECT_NEAR(probe.track(1).emaFrequencyHz, 86.2 * binWidth, 1e-9);
    }
    // A peak equally far from two tracks (4 bins; tolerance 6.2 bins at 5 kHz) goes to the
    // earlier track.
    {
        RingOutDetector detector(sampleRate, fftSize, engineConfiguration());
        RingOutDetectorProbe probe(detector);
        feed(detector, Spectrum().tone(428, 20.0).tone(420, 20.0).levels, frame(0));
        ASSERT_EQ(probe.trackCount(), 2u);
        const auto first = probe.track(0).emaFrequencyHz; // tracks are created in peak order
        feed(detector, Spectrum().tone(424, 20.0).levels, frame(1));
        ASSERT_EQ(probe.trackCount(), 2u);
        EXPECT_EQ(probe.track(0).lastUpdateDate, frame(1));
        EXPECT_EQ(probe.track(1).lastUpdateDate, frame(0));
        EXPECT_EQ(first, 420 * binWidth);
    }
}

// MARK: Growth and feedback tests on closed-form spectra

namespace {

struct ToneSpec {
    double bin;     // frequency in bins
    double startDB; // level at time 0
    double growthDBPerSecond;
    double wobbleBins = 0.0;       // frequency swing, sinusoidal at 2 Hz
    double holdAfterSeconds = 1e9; // growth stops here
};

struct RunResult {
    std::vector<RingAlert> alerts; // first alerts of every frame
    int framesWithLiveAlert = 0;
    std::optional<RingAlert> lastLive;
};

RunResult run(RingOutDetector& detector, const std::vector<ToneSpec>& tones, double seconds, int firstFrame = 0)
{
    RunResult result;
    const int frames = static_cast<int>(seconds * frameRate);
    for (int k = firstFrame; k < firstFrame + frames; ++k) {
        const double t = k / frameRate;
        Spectrum s;
        for (const auto& tone : tones) {
            const double grown = std::min(t, tone.holdAfterSeconds) * tone.growthDBPerSecond;
            s.tone(tone.bin + tone.wobbleBins * std::sin(2.0 * std::numbers::pi * 2.0 * t), tone.startDB + grown);
        }
        for (const auto& alert : feed(detector, s.levels, frame(k)))
            result.alerts.push_back(alert);
        if (detector.currentLiveAlert())
            ++result.framesWithLiveAlert;
        result.lastLive = detector.currentLiveAlert();
    }
    return result;
}

} // namespace

TEST(RingOutAlerts, GrowthAndFeedbackTests)
{
    // A 1 kHz-ish tone (bin 85.3) on a 0 dB floor, 4 s at 60 frames a second, normal
    // sensitivity. Steady or slow growth, pitch wobble, too little prominence and harmonic
    // partners all keep it from alerting.
    struct Case {
        const char* name;
        std::vector<ToneSpec> tones;
        int alerts;
        double minAlertProminenceDB = 12.0;
        double earliestSeconds = 1.0; // minTrackAgeSeconds, or when the tone is prominent enough
    };
    const Case cases[] = {
        {"grows 6 dB/s", {{85.3, 20.0, 6.0}}, 1},
        {"grows 6 dB/s with its 2nd harmonic", {{85.3, 20.0, 6.0}, {170.6, 20.0, 0.0}}, 1},
        {"steady", {{85.3, 30.0, 0.0}}, 0},
        {"grows 1.5 dB/s", {{85.3, 20.0, 1.5}}, 0},
        {"grows but wobbles 1 bin", {{85.3, 20.0, 6.0, 1.0}}, 0},
        // Prominence: the tone passes 40 dB above the floor at 3.33 s and ends at 44 dB.
        {"grows, alert needs 40 dB prominence", {{85.3, 20.0, 6.0}}, 1, 40.0, 3.33},
        {"grows, alert needs 45 dB prominence", {{85.3, 20.0, 6.0}}, 0, 45.0},
        {"grows with 2nd and 3rd harmonics", {{85.3, 20.0, 6.0}, {170.6, 20.0, 0.0}, {255.9, 20.0, 0.0}}, 0},
        // The growing peak is the 3rd harmonic of a lower peak that has a 2nd harmonic too.
        {"3rd harmonic of a series", {{255.9, 20.0, 6.0}, {85.3, 20.0, 0.0}, {170.6, 20.0, 0.0}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto configuration = engineConfiguration();
        configuration.minAlertProminenceDB = c.minAlertProminenceDB;
        RingOutDetector detector(sampleRate, fftSize, configuration);
        const RunResult r = run(detector, c.tones, 4.0);
        ASSERT_EQ(static_cast<int>(r.alerts.size()), c.alerts);
        // The tone was followed by one track all along: the outcome is the tests' doing.
        RingOutDetectorProbe probe(detector);
        bool followed = false;
        for (std::size_t i = 0; i < probe.trackCount(); ++i) {
            const auto track = probe.track(i);
            followed |= track.firstSeenDate == frame(0) && track.lastUpdateDate == frame(239)
                && std::fabs(track.emaFrequencyHz / binWidth - c.tones[0].bin) < 1.0;
        }
        EXPECT_TRUE(followed);
        if (c.alerts == 0) {
            EXPECT_EQ(r.framesWithLiveAlert, 0);
            continue;
        }
        const auto& alert = r.alerts[0];
        EXPECT_GE(secondsBetween(frame(0), alert.date()), c.earliestSeconds);
        EXPECT_NEAR(alert.frequencyHz(), 85.3 * binWidth, 0.01);
        EXPECT_EQ(alert.note().name(), "B5"); // 999.6 Hz
        // Live alerts on every frame from the first alert on.
        EXPECT_EQ(
            r.framesWithLiveAlert, 240 - static_cast<int>(std::lround(secondsBetween(frame(0), alert.date()) * 60)));
    }
}

TEST(RingOutAlerts, LiveAlertOutlastsGrowthAndFollowsTheStrongestTrack)
{
    RingOutDetector detector(sampleRate, fftSize, engineConfiguration());
    // Grows for 2 s, then holds: one first alert; live alerts go on while it is matched.
    const RunResult r = run(detector, {{85.3, 20.0, 6.0, 0.0, 2.0}}, 4.0);
    ASSERT_EQ(r.alerts.size(), 1u);
    ASSERT_TRUE(r.lastLive);
    EXPECT_EQ(r.lastLive->frequencyHz(), 85.3 * binWidth); // a live alert names the peak's own frequency
    EXPECT_NE(r.lastLive->id(), r.alerts[0].id());

    // Two alerted tracks: the louder one is live; at equal levels the lower frequency.
    for (double lift : {5.0, 0.0}) {
        RingOutDetector pair(sampleRate, fftSize, engineConfiguration());
        const RunResult both = run(pair, {{85.3, 20.0, 6.0}, {301.7, 20.0 + lift, 6.0}}, 3.0);
        ASSERT_EQ(both.alerts.size(), 2u);
        ASSERT_TRUE(both.lastLive);
        EXPECT_EQ(both.lastLive->frequencyHz(), (lift > 0 ? 301.7 : 85.3) * binWidth);
    }
    // The tone goes away: live alert cleared on the next frame.
    feed(detector, Spectrum().levels, frame(241));
    EXPECT_FALSE(detector.currentLiveAlert());
}

TEST(RingOutAlerts, ResetForgetsTracksAndAlertsAgain)
{
    RingOutDetector detector(sampleRate, fftSize, engineConfiguration());
    RingOutDetectorProbe probe(detector);
    const ToneSpec tone{85.3, 20.0, 6.0};
    const RunResult before = run(detector, {tone}, 2.0);
    ASSERT_EQ(before.alerts.size(), 1u);
    ASSERT_TRUE(detector.currentLiveAlert());
    const auto configuration = detector.configuration();
    detector.reset();
    EXPECT_FALSE(detector.currentLiveAlert());
    EXPECT_EQ(probe.trackCount(), 0u);
    EXPECT_EQ(detector.configuration(), configuration);
    // The same tone, still growing: a new track, which must pass the tests anew.
    const RunResult after = run(detector, {tone}, 2.0, 120);
    ASSERT_EQ(after.alerts.size(), 1u);
    EXPECT_GE(secondsBetween(frame(120), after.alerts[0].date()), 1.0);
}

TEST(RingOutAlerts, SuggestedQ)
{
    // 48 kHz / 4096: df = 11.71875 Hz. The spectrum gives the -3 dB bandwidth: a triangle in
    // dB around bin 40 (or a flat spectrum that never falls 3 dB: 4 bins assumed).
    struct Case {
        double frequencyHz;
        double bandwidthHz; // 0: unmeasurable
        double q;
    };
    const Case cases[] = {
        {1000.0, 2 * binWidth, 15.0},           // 42.67, capped: a 2-bin bandwidth is unresolved
        {1000.0, 0.0, 1000.0 / (4 * binWidth)}, // 46.875 Hz assumed: about 21.33
        {60.0, 30.0, 2.0}, {20.0, 40.0, 0.7},   // 0.5, raised to minQ
        {12000.0, 4 * binWidth, 30.0},          // 256, lowered to maxQ
    };
    RingOutDetector detector(sampleRate, fftSize, engineConfiguration());
    RingOutDetectorProbe probe(detector);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frequencyHz << " Hz, " << c.bandwidthHz << " Hz wide");
        std::vector<double> s(fftSize / 2, 0.0);
        if (c.bandwidthHz > 0) {
            const double slope = 6.0 / (c.bandwidthHz / binWidth); // dB per bin
            for (int i = 0; i < fftSize / 2; ++i)
                s[static_cast<std::size_t>(i)] = -slope * std::abs(i - 40);
        }
        const auto alert = probe.makeAlert(s, TonalPeak{c.frequencyHz, 0.0, -20.0, 40}, c.frequencyHz);
        ASSERT_TRUE(alert);
        EXPECT_NEAR(alert->suggestedQ(), c.q, 1e-9);
        EXPECT_NEAR(alert->bandwidthHz(), c.bandwidthHz > 0 ? c.bandwidthHz : 4 * binWidth, 1e-9);
        EXPECT_EQ(alert->note(), *MusicalNoteNaming::nearestNote(c.frequencyHz));
    }
}

TEST(RingOutAlerts, SuggestedCut)
{
    // Prominence rounded half away from zero, limited to 3...12 dB, negated.
    const double cases[][2] = {{20.4, -12.0}, {7.5, -8.0}, {7.49, -7.0}, {2.4, -3.0}, {-4.0, -3.0}, {12.5, -12.0}};
    RingOutDetector detector(sampleRate, fftSize, engineConfiguration());
    RingOutDetectorProbe probe(detector);
    const Spectrum s = Spectrum().tone(85, 30.0);
    for (const auto& c : cases) {
        const auto alert = probe.makeAlert(s.levels, TonalPeak{1000.0, 30.0, 30.0 - c[0], 85}, 1000.0);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->suggestedCutDB(), c[1]) << c[0];
    }
    // No note, no alert.
    EXPECT_FALSE(probe.makeAlert(s.levels, TonalPeak{0.0, 30.0, 10.0, 85}, 0.0));
}
