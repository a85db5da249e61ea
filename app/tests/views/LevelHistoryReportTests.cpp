// The level-history report: its text byte for byte for the kinds of channel and session a
// user exports (calibrated, uncalibrated, loudness, Leq, across midnight, still recording,
// paused), the calibration it states (the one the history was recorded with), the paused
// time the engine keeps, the file name and the exportable channels.

#include "LevelHistoryReportTestSupport.h"

#include "modules/levelhistory/LevelHistoryLive.h"
#include "modules/levelhistory/LevelHistoryReport.h"
#include "modules/splmeter/SPLMeterPanelView.h"
#include "modules/splmeter/SPLReadoutView.h"

#include "../engine/TickTestSupport.h"

#include "engine/pipeline/ChannelProcessor.h"
#include "sonacore/Metrics/MeasuringRange.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace tonvista;
using namespace tonvista::testing;
using sonacore::LoudnessMetric;
using sonacore::SPLMetric;

namespace {

const QDateTime exportDate = utc(2026, 10, 8, 15, 0);

QString header(const QString& title)
{
    return title + QStringLiteral("\nExported 2026-10-08 15:00:00 \u00B7 Tonvista ") + LevelHistoryReport::appVersion()
        + QStringLiteral("\n");
}

// A session of 2:00 recorded from its start, the first 3 s settling.
const QString footnote = QStringLiteral(
    "\nL10/L50/L90 are the levels exceeded for 10 %, 50 % and 90 % of the time the statistics cover, from every "
    "reading (within 0.01 dB). The levels cover the whole session. The statistics cover 1:57 of the session\u2019s "
    "2:00; left out: 0:03 while the meters settle, in the first 3 s after Start.\n");

class LevelHistoryReportTest : public ReportFixture {
protected:
    QString text(const QUuid& id)
    {
        const auto report = LevelHistoryReport::make(*engine, id, exportDate);
        EXPECT_TRUE(report.has_value());
        return report ? report->plainText() : QString();
    }

    // Plays a 996 Hz sine into `processor` as audio arriving in real time (800 samples every
    // 60th of a second), the display tick publishing twice a second; `fed` counts the samples.
    void play(pipeline_test::ManualClock& clock, ChannelProcessor& processor, std::size_t& fed, double amplitude,
        double seconds)
    {
        for (int n = 1; n <= static_cast<int>(std::lround(seconds * 60.0)); ++n) {
            clock.advance(1.0 / 60.0);
            pipeline_test::feed(processor, pipeline_test::sine(996.09375, amplitude, 800, fed));
            fed += 800;
            if (n % 30 == 0) {
                TickDriver::tick(*engine);
                TickDriver::finishPasses(*engine);
            }
        }
    }

    // The main input measuring loudness on a clock moved by hand, its run begun; the
    // processor returned, which play(amplitude, seconds) feeds.
    std::shared_ptr<ChannelProcessor> beginLoudnessRun()
    {
        engine->settings().mainInputMeasuresLoudness.set(true);
        engine->measurement().setClock(clock_.function());
        processor_ = pipeline_test::makeProcessor(false, pipeline_test::noCalibration(), clock_.function());
        engine->holders().mainChannel()->setProcessor(processor_);
        TickDriver::beginRun(*engine, *clock_.now);
        return processor_;
    }
    void play(double amplitude, double seconds) { play(clock_, *processor_, fed_, amplitude, seconds); }

    pipeline_test::ManualClock clock_;
    std::shared_ptr<ChannelProcessor> processor_;
    std::size_t fed_ = 0;
};

TEST_F(LevelHistoryReportTest, CalibratedChannelInDecibelsSPL)
{
    calibrateMain(100.0);
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), engine->settings().calibration(), 1201, stepLevels(70, 105));

    EXPECT_EQ(text(UUID::main).toStdString(),
        (header(QStringLiteral("Main Input \u00B7 Level History \u00B7 SPL A Fast")) + QStringLiteral(R"(
SESSION
  Session           2026-10-08 14:32:00 – 14:34:00 (2:00)
  Input             Built-in Microphone
  Calibration       Reference tone, offset +100.0 dB
  Levels            dB SPL
  Resolution        0.1 s per history point

LEVELS
  Session Leq       LAeq 84.0 dB · LCeq 86.5 dB · LZeq 88.3 dB
  Max (SPL A Fast)  105.0 dB at 1:00 (14:33:00)
  Min (SPL A Fast)  70.0 dB at 0:03 (14:32:03)

STATISTICS · SPL A FAST
  L10 / L50 / L90   105.0 / 105.0 / 70.0 dB
  Time ≥ 100 dB     1:00 (51.3 %)
  Time ≥ 85 dB      1:00 (51.3 %)
)") + footnote)
            .toStdString());
}

TEST_F(LevelHistoryReportTest, UncalibratedChannelInDBFS)
{
    const ChannelConfig foh = addExtraChannel("FOH L/R", true);
    recordSession(foh.id, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 1201,
        stepLevels(-40, -2, -20.04, -18.46, -16.26));

    EXPECT_EQ(text(foh.id).toStdString(),
        (header(QStringLiteral("FOH L/R \u00B7 Level History \u00B7 SPL A Fast")) + QStringLiteral(R"(
SESSION
  Session           2026-10-08 14:32:00 – 14:34:00 (2:00)
  Input             Built-in Microphone
  Calibration       None (uncalibrated, levels in dBFS)
  Levels            dBFS
  Resolution        0.1 s per history point

LEVELS
  Session Leq       LAeq -20.0 dBFS · LCeq -18.5 dBFS · LZeq -16.3 dBFS
  Max (SPL A Fast)  -2.0 dBFS at 1:00 (14:33:00)
  Min (SPL A Fast)  -40.0 dBFS at 0:03 (14:32:03)

STATISTICS · SPL A FAST
  L10 / L50 / L90   -2.0 / -2.0 / -40.0 dBFS
  Time ≥ -3 dBFS    1:00 (51.3 %)
  Time ≥ -12 dBFS   1:00 (51.3 %)
)") + footnote)
            .toStdString());
}

TEST_F(LevelHistoryReportTest, LoudnessChannel)
{
    engine->settings().mainInputMeasuresLoudness.set(true);
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 1201, stepLevels(-30, -20));
    {
        sonacore::LoudnessReadings readings;
        readings.integrated = -20.04;
        readings.range = 4.24;
        readings.truePeakMax = -1.26;
        LiveMeterData::Update live = engine->holders().mainChannel()->live().update();
        live.setLoudness(readings);
    }

    EXPECT_EQ(text(UUID::main).toStdString(),
        (header(QStringLiteral("Main Input \u00B7 Level History \u00B7 Short-Term")) + QStringLiteral(R"(
SESSION
  Session           2026-10-08 14:32:00 – 14:34:00 (2:00)
  Input             Built-in Microphone
  Levels            LUFS (ITU-R BS.1770 / EBU R128), target EBU R128 (−23 LUFS)
  Target            -23 LUFS ±1 LU, true-peak ceiling -1 dBTP
  Resolution        0.1 s per history point

LEVELS
  Integrated        -20.0 LUFS · above target
  Loudness Range    4.2 LU
  True Peak Max     -1.3 dBTP · within the ceiling
  Max (Short-Term)  -20.0 LUFS at 1:00 (14:33:00) · above target
  Min (Short-Term)  -30.0 LUFS at 0:03 (14:32:03) · below target

STATISTICS · SHORT-TERM
  L10 / L50 / L90   -20.0 / -20.0 / -30.0 LUFS
  Time ≥ -22 LUFS   1:00 (51.3 %)
  Time ≥ -24 LUFS   1:00 (51.3 %)
)") + footnote)
            .toStdString());
}

// The verdicts as the readout grades: the target band's upper end is above target, its lower
// end on target; a true peak at the ceiling is within it.
TEST(LoudnessVerdicts, AtTheBandsEdges)
{
    const LoudnessTarget r128 = LoudnessTarget::presets()[0];
    using V = LoudnessVerdict;
    const std::vector<std::pair<double, std::optional<V>>> loudness{{-22.0, V::aboveTarget}, {-22.01, V::onTarget},
        {-24.0, V::onTarget}, {-24.1, V::belowTarget}, {-std::numeric_limits<double>::infinity(), std::nullopt}};
    for (const auto& [lufs, verdict] : loudness)
        EXPECT_EQ(loudnessVerdict(lufs, r128), verdict) << lufs;
    const std::vector<std::pair<double, std::optional<V>>> truePeak{
        {-1.0, V::withinCeiling}, {-0.9, V::overCeiling}, {std::numeric_limits<double>::quiet_NaN(), std::nullopt}};
    for (const auto& [dbtp, verdict] : truePeak)
        EXPECT_EQ(truePeakVerdict(dbtp, r128), verdict) << dbtp;
}

// A preset keeps its name; a preset whose values were changed is named by it, with what
// changed; a target of no preset keeps its own name.
TEST(LoudnessTargetReportName, PresetsChangedPresetsAndOthers)
{
    const std::vector<std::pair<LoudnessTarget, const char*>> cases{
        {{"EBU R128 (\u221223 LUFS)", -23, 1, -1}, "EBU R128 (\u221223 LUFS)"},
        {{"ATSC A/85 (\u221224 LKFS)", -24, 2, -2}, "ATSC A/85 (\u221224 LKFS)"},
        {{"Streaming (\u221214 LUFS)", -14, 1, -1}, "Streaming (\u221214 LUFS)"},
        {{"Podcast (\u221216 LUFS)", -16, 1, -1}, "Podcast (\u221216 LUFS)"},
        // Stepped in the settings, which names it "Custom".
        {{"Custom", -23, 0.5, -1}, "EBU R128 (\u221223 LUFS), changed: tolerance \u00B10.5 LU"},
        {{"Custom", -24, 1, -1.5},
            "ATSC A/85 (\u221224 LKFS), changed: tolerance \u00B11 LU, true-peak ceiling -1.5 dBTP"},
        {{"Custom", -23, 1, -1}, "EBU R128 (\u221223 LUFS)"},
        {{"Custom", -22.5, 1, -1}, "Custom"},
        // From a profile: a preset's name on other values, or a name of its own.
        {{"EBU R128 (\u221223 LUFS)", -22.5, 1, -1}, "EBU R128 (\u221223 LUFS), changed: target -22.5 LUFS"},
        {{"Broadcast house", -23, 0.5, -2}, "Broadcast house"},
    };
    for (const auto& [target, name] : cases)
        EXPECT_EQ(loudnessTargetReportName(target).toStdString(), name);
}

TEST_F(LevelHistoryReportTest, LeqHistoryAcrossMidnight)
{
    calibrateMain(100.0);
    engine->displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.metricMode = MetricMode::leq; });
    engine->configureLeq(sonacore::Weighting::c, 60.0);
    recordSession(UUID::main, utc(2026, 10, 8, 23, 59), engine->settings().calibration(), 1201, stepLevels(70, 105));

    EXPECT_EQ(text(UUID::main).toStdString(),
        (header(QStringLiteral("Main Input \u00B7 Level History \u00B7 Leq")) + QStringLiteral(R"(
SESSION
  Session          2026-10-08 23:59:00 – 2026-10-09 00:01:00 (2:00)
  Input            Built-in Microphone
  Calibration      Reference tone, offset +100.0 dB
  Levels           dB SPL
  Resolution       0.1 s per history point

LEVELS
  Session Leq      LAeq 84.0 dB · LCeq 86.5 dB · LZeq 88.3 dB
  Max (Leq)        105.0 dB at 1:00 (00:00:00)
  Min (Leq)        70.0 dB at 0:03 (23:59:03)

STATISTICS · SPL C FAST
  L10 / L50 / L90  105.0 / 105.0 / 70.0 dB
  Time ≥ 100 dB    1:00 (51.3 %)
  Time ≥ 85 dB     1:00 (51.3 %)
)") + footnote)
            .toStdString());
}

// A session still recording, with two pauses and a third that Stop ends: the paused time is
// the sum of the real Pause→Resume intervals, not the time without values.
TEST_F(LevelHistoryReportTest, StillRecordingAndPaused)
{
    Measurement::Clock::time_point now{};
    engine->measurement().setClock([&now] { return now; });
    const auto at = [](double seconds) {
        return Measurement::Clock::time_point{}
        + std::chrono::duration_cast<Measurement::Clock::duration>(std::chrono::duration<double>(seconds));
    };
    calibrateMain(100.0);
    now = at(1000.0);
    engine->measurement().beginRun(now);
    recordSession(
        UUID::main, utc(2026, 10, 8, 14, 32), engine->settings().calibration(), 1201, stepLevels(70, 105), now);

    now = at(1010.0);
    engine->measurement().pause();
    now = at(1105.0);
    engine->measurement().resume();
    now = at(1110.0);
    engine->measurement().pause();
    now = at(1110.75);
    engine->measurement().resume();

    const QString running = text(UUID::main);
    EXPECT_TRUE(
        running.contains(QStringLiteral("  Session           2026-10-08 14:32:00 – 14:34:00 (2:00, still recording)\n"
                                        "  Paused            1:35\n"
                                        "  Input             Built-in Microphone\n")))
        << running.toStdString();

    now = at(1200.0);
    engine->measurement().pause();
    now = at(1300.0);
    engine->measurement().stop();
    const QString stopped = text(UUID::main);
    EXPECT_TRUE(stopped.contains(QStringLiteral("(2:00)\n  Paused            1:35\n"))) << stopped.toStdString();
    EXPECT_NEAR(engine->holders().mainChannel()->levelHistoryPausedSeconds(), 95.75, 1e-9);
}

// The user's locale changes no number and no date of the report.
TEST_F(LevelHistoryReportTest, TextIgnoresTheUsersLocale)
{
    calibrateMain(100.0);
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), engine->settings().calibration(), 1201, stepLevels(70, 105));
    const QString c = text(UUID::main);
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString german = text(UUID::main);
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QString arabic = text(UUID::main);
    QLocale::setDefault(before);
    EXPECT_EQ(german, c);
    EXPECT_EQ(arabic, c);
}

TEST_F(LevelHistoryReportTest, PausedRowFromOneSecond)
{
    for (const auto& [pausedSeconds, row] : std::vector<std::pair<double, QString>>{
             {0.9, QString()}, {1.0, QStringLiteral("0:01")}, {59.99, QStringLiteral("0:59")}}) {
        Measurement::Clock::time_point now{};
        engine->measurement().setClock([&now] { return now; });
        engine->measurement().beginRun(now);
        recordSession(
            UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 100, stepLevels(-40, -2), now);
        engine->measurement().pause();
        now += std::chrono::duration_cast<Measurement::Clock::duration>(std::chrono::duration<double>(pausedSeconds));
        engine->measurement().resume();
        const QString report = text(UUID::main);
        if (row.isEmpty())
            EXPECT_FALSE(report.contains(QStringLiteral("Paused"))) << pausedSeconds;
        else
            EXPECT_TRUE(
                report.contains(QStringLiteral("  Paused  ")) && report.contains(row + QStringLiteral("\n  Input")))
                << report.toStdString();
        engine->measurement().stop();
    }
}

// What the figures cover, one base for all: the footnote's statistics time, the "Time ≥"
// durations and their percentages, and every stretch of the session the statistics leave
// out, counted and named, adding up to the session's length. A level above both thresholds
// throughout reads the footnote's time at 100.0 %.
TEST_F(LevelHistoryReportTest, WhatTheFiguresCoverAddsUp)
{
    const int shortTerm = metricIndex(SPLMetric::loudness(LoudnessMetric::shortTerm));
    const int momentary = metricIndex(SPLMetric::loudness(LoudnessMetric::momentary));
    const int integrated = metricIndex(SPLMetric::loudness(LoudnessMetric::integrated));
    const auto isLoudness = [=](int m) { return m == shortTerm || m == momentary || m == integrated; };
    const double noValue = -std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::function<void()> record;
        bool loudness;
        QString rows;   // the Session section's rows between "Session" and "Input"
        QString levels; // what the levels cover
        QString covers; // what the statistics cover
        int underRange; // seconds of it under range, below both thresholds
    };
    const QString settled = QStringLiteral(" while the meters settle, in the first 3 s after Start");
    const QString settledAfterBreaks = settled + QStringLiteral(" and after each break in the signal");
    const Case cases[] = {
        {"the settle time alone", [&] { recordStalledSession(0.0, 0.0, -2.0); }, false, QString(),
            QStringLiteral("The levels cover the whole session."),
            QStringLiteral("The statistics cover 1:17 of the session\u2019s 1:20; left out: 0:03") + settled
                + QStringLiteral("."),
            0},
        {"a stall of 20 s", [&] { recordStalledSession(20.0, 0.0, -2.0); }, false,
            QStringLiteral("  No signal         0:20\n"),
            QStringLiteral("The levels cover the 1:00 measured; the time without signal is not in them."),
            QStringLiteral("The statistics cover 0:54 of the session\u2019s 1:20; left out: 0:06") + settledAfterBreaks
                + QStringLiteral("; 0:20 without signal."),
            0},
        {"a stall and a pause", [&] { recordStalledSession(20.0, 8.0, -2.0); }, false,
            QStringLiteral("  Paused            0:08\n  No signal         0:20\n"),
            QStringLiteral(
                "The levels cover the 0:52 measured; the time paused and the time without signal are not in them."),
            QStringLiteral("The statistics cover 0:46 of the session\u2019s 1:20; left out: 0:06") + settledAfterBreaks
                + QStringLiteral("; 0:20 without signal; 0:08 paused."),
            0},
        {"a stall too short for a row", [&] { recordStalledSession(0.9, 0.0, -2.0); }, false, QString(),
            QStringLiteral("The levels cover the whole session."),
            QStringLiteral("The statistics cover 1:14 of the session\u2019s 1:20; left out: 0:06") + settledAfterBreaks
                + QStringLiteral("."),
            0},
        {"digital silence for 30 s, under range",
            [&] {
                recordSession(UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 1201,
                    [](int, int k) { return k >= 300 && k < 600 ? sonacore::measuringRange::underRangeDB : -2.0; });
            },
            false, QString(), QStringLiteral("The levels cover the whole session."),
            QStringLiteral("The statistics cover 1:57 of the session\u2019s 2:00; left out: 0:03") + settled
                + QStringLiteral("."),
            30},
        {"the silent floor for 30 s, not recorded",
            [&] {
                recordSession(UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 1201,
                    [](int, int k) { return k >= 300 && k < 600 ? -240.0 : -2.0; });
            },
            false, QString(), QStringLiteral("The levels cover the whole session."),
            QStringLiteral("The statistics cover 1:27 of the session\u2019s 2:00; left out: 0:03") + settled
                + QStringLiteral("; 0:30 below the meter\u2019s range."),
            0},
        {"the silent floor for the first 2 s: a settle time shorter than the detectors'",
            [&] {
                recordSession(UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 1201,
                    [](int, int k) { return k < 20 ? -240.0 : -2.0; });
            },
            false, QString(), QStringLiteral("The levels cover the whole session."),
            QStringLiteral("The statistics cover 1:57 of the session\u2019s 2:00; left out: 0:01") + settled
                + QStringLiteral("; 0:02 below the meter\u2019s range."),
            0},
        {"switched to loudness at 0:30",
            [&] {
                recordSession(UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 1201,
                    [&](int m, int k) { return isLoudness(m) && k < 300 ? noValue : -21.0; });
            },
            true, QString(), QStringLiteral("The levels cover the whole session."),
            QStringLiteral("The statistics cover 1:30 of the session\u2019s 2:00; left out: 0:30 with no "
                           "Short-Term reading."),
            0},
    };
    const QRegularExpression covered(QStringLiteral("The statistics cover (\\d+):(\\d\\d) of the session\u2019s "
                                                    "(\\d+):(\\d\\d); left out: (.*)\\.\n$"));
    const QRegularExpression stretch(QStringLiteral("(\\d+):(\\d\\d) "));
    const QRegularExpression atOrAbove(
        QStringLiteral("  Time \u2265 [^ ]+ [A-Za-z]+ +(\\d+):(\\d\\d) \\(([0-9.]+) %\\)\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->settings().mainInputMeasuresLoudness.set(c.loudness);
        c.record();
        const QString report = text(UUID::main);
        EXPECT_TRUE(report.contains(QStringLiteral(")\n") + c.rows + QStringLiteral("  Input ")))
            << report.toStdString();
        EXPECT_TRUE(report.contains(c.levels)) << report.toStdString();
        EXPECT_TRUE(report.endsWith(c.covers + QStringLiteral("\n"))) << report.toStdString();
        // The arithmetic: the stretches left out and the statistics' time make the session;
        // every time at or above a threshold the level exceeded throughout is that time, 100.0 %.
        const QRegularExpressionMatch m = covered.match(report);
        ASSERT_TRUE(m.hasMatch()) << report.toStdString();
        const int base = m.captured(1).toInt() * 60 + m.captured(2).toInt();
        int sum = base;
        for (auto it = stretch.globalMatch(m.captured(5)); it.hasNext();) {
            const QRegularExpressionMatch s = it.next();
            sum += s.captured(1).toInt() * 60 + s.captured(2).toInt();
        }
        EXPECT_EQ(sum, m.captured(3).toInt() * 60 + m.captured(4).toInt());
        int rows = 0;
        for (auto it = atOrAbove.globalMatch(report); it.hasNext(); ++rows) {
            const QRegularExpressionMatch row = it.next();
            const int seconds = base - c.underRange;
            EXPECT_EQ(row.captured(1).toInt() * 60 + row.captured(2).toInt(), seconds) << row.captured(0).toStdString();
            EXPECT_EQ(row.captured(3), QString::number(100.0 * seconds / base, 'f', 1))
                << row.captured(0).toStdString();
        }
        EXPECT_EQ(rows, 2);
    }
}

// A programme measured in LUFS through the display pipeline, then Stop as the audio ends,
// after a feed that stops for 20 s, or after 20 s of zeros (a stalled node that feeds
// silence): integrated loudness, range, true peak and the maxima stay on the readout through
// the time without signal and after Stop, as the meter has them, and the report prints them;
// only momentary and short-term go. Reset Integration clears them at once, a new Start too.
TEST_F(LevelHistoryReportTest, LoudnessFiguresOutliveATimeWithoutSignalAndStop)
{
    engine->settings().mainInputMeasuresLoudness.set(true);
    pipeline_test::ManualClock clock;
    engine->measurement().setClock(clock.function());
    MeterChannel& channel = *engine->holders().mainChannel();
    const auto sessionFigures = [](sonacore::LoudnessReadings r) {
        r.momentary = r.shortTerm = sonacore::LoudnessReadings::noValue;
        return r;
    };
    const auto row = [](const char* label, double value, const char* unit) {
        return QStringLiteral("  %1  %2 %3")
            .arg(QString::fromLatin1(label).leftJustified(16), QString::number(value, 'f', 1),
                QString::fromLatin1(unit));
    };
    const struct {
        const char* name;
        double stallSeconds;
        bool zeros;
    } cases[] = {{"Stop as the audio ends", 0.0, false}, {"a feed that stops", 20.0, false}, {"zeros", 20.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto processor = pipeline_test::makeProcessor(false, pipeline_test::noCalibration(), clock.function());
        ChannelHoldersProbe::meterChannel(engine->holders(), UUID::main)->setProcessor(processor);
        TickDriver::beginRun(*engine, *clock.now);
        EXPECT_FALSE(channel.live().loudness()) << "a new session starts from nothing";
        std::size_t fed = 0;
        const auto play
            = [&](double amplitude, double seconds) { this->play(clock, *processor, fed, amplitude, seconds); };
        for (double amplitude : {0.3, 0.03, 0.1, 0.5})
            play(amplitude, 4.0);
        const sonacore::LoudnessReadings measured = processor->loudnessMeter()->readings();
        ASSERT_GT(measured.range, 5.0);
        ASSERT_TRUE(std::isfinite(measured.integrated) && std::isfinite(measured.truePeakMax));
        if (c.zeros) {
            play(0.0, c.stallSeconds);
        } else if (c.stallSeconds > 0.0) {
            for (double step : {1.0, c.stallSeconds - 1.0}) {
                clock.advance(step);
                TickDriver::tick(*engine);
                TickDriver::finishPasses(*engine);
                ASSERT_TRUE(channel.live().noSignal());
                ASSERT_TRUE(channel.live().loudness());
                EXPECT_EQ(*channel.live().loudness(), sessionFigures(measured));
            }
        }
        TickDriver::endRun(*engine);
        const sonacore::LoudnessReadings end = processor->loudnessMeter()->readings();
        if (!c.zeros) {
            EXPECT_EQ(sessionFigures(end), sessionFigures(measured)) << "nothing measured meanwhile";
        }
        ASSERT_TRUE(channel.live().loudness());
        EXPECT_EQ(sessionFigures(*channel.live().loudness()), sessionFigures(end));
        const QString report = text(UUID::main);
        // Graded figures go on with their verdict; the range is not graded.
        const QString graded = QStringLiteral(" \u00B7 ");
        for (const QString& line : {row("Integrated", end.integrated, "LUFS") + graded,
                 row("Loudness Range", end.range, "LU") + QStringLiteral("\n"),
                 row("True Peak Max", end.truePeakMax, "dBTP") + graded})
            EXPECT_TRUE(report.contains(line)) << line.toStdString() << report.toStdString();
        EXPECT_EQ(report.contains(QStringLiteral("without signal")), !c.zeros && c.stallSeconds > 0.0)
            << report.toStdString();
    }

    engine->holders().resetLoudness(UUID::main);
    ASSERT_TRUE(channel.live().loudness());
    EXPECT_EQ(sessionFigures(*channel.live().loudness()), sonacore::LoudnessReadings{});
    const QString report = text(UUID::main);
    for (const char* line :
        {"  Integrated        \u2014\n", "  Loudness Range    \u2014\n", "  True Peak Max     \u2014\n"})
        EXPECT_TRUE(report.contains(QString::fromUtf8(line))) << line << report.toStdString();
}

// "Reset Integration" while measuring: the history marks it, the report lists it in the
// session and gives the loudness figures their span; the rest covers the whole session. A
// channel that measures no loudness gets no mark.
TEST_F(LevelHistoryReportTest, AResetIntegrationIsMarkedAndSpansTheLoudnessFigures)
{
    const auto processor = beginLoudnessRun();
    play(0.3, 62.5);
    engine->measurement().resetLoudness(UUID::main);
    play(0.03, 10.0);
    TickDriver::endRun(*engine);

    const LevelHistorySource history = engine->holders().levelHistory(UUID::main);
    ASSERT_EQ(history.events().size(), 1u);
    EXPECT_EQ(history.events()[0].kind, LevelHistoryEvent::Kind::loudnessReset);
    EXPECT_NEAR(history.events()[0].elapsed, 62.5, 0.05);
    EXPECT_EQ(history.lastLoudnessReset(), history.events()[0].elapsed);
    const std::vector<LevelHistoryMark> marks = levelHistoryMarks(*engine, UUID::main);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0], (LevelHistoryMark{history.events()[0].elapsed, QStringLiteral("RESET INTEGRATION")}));

    const QString report = text(UUID::main);
    const QString at = levelHistoryWallTime(history.recorder(), history.events()[0].elapsed)
                           ->toLocalTime()
                           .toString(QStringLiteral("HH:mm:ss"));
    const auto integrated = processor->loudnessMeter()->readings().integrated;
    ASSERT_NEAR(integrated, -33.5, 0.3) << "the quiet part alone";
    const auto row = [](const char* label, const QString& value) {
        return QStringLiteral("  ") + QString::fromLatin1(label).leftJustified(27) + QStringLiteral("  ") + value;
    };
    for (const QString& line : {row("Reset Integration", QStringLiteral("1:02 (") + at + QStringLiteral(")\n")),
             row("Integrated (since 1:02)",
                 QString::number(integrated, 'f', 1) + QStringLiteral(" LUFS \u00B7 below target\n")),
             row("Loudness Range (since 1:02)", QString()), row("True Peak Max (since 1:02)", QString()),
             row("Max (Short-Term)", QStringLiteral("-13.")),
             QStringLiteral("Integrated, Loudness Range and True Peak Max cover the time since the last Reset "
                            "Integration, at 1:02 (")
                 + at + QStringLiteral("); the other figures cover the whole session.")})
        EXPECT_TRUE(report.contains(line)) << line.toStdString() << "\n" << report.toStdString();

    // A channel that measures no loudness: its min/max reset, nothing marked.
    engine->settings().mainInputMeasuresLoudness.set(false);
    engine->measurement().resetLoudness(UUID::main);
    EXPECT_EQ(engine->holders().levelHistory(UUID::main).events().size(), 1u);
}

// "Reset Min/Max" clicked while the channel reads dB and its meter measures loudness unseen
// starts the minimum and maximum again, never the loudness: the louder bursts before the
// click still count in the True Peak Max the report gives since the last "Reset
// Integration", and no mark is added.
TEST_F(LevelHistoryReportTest, ResetMinMaxInDBKeepsTheLoudnessFiguresAndTheirSpan)
{
    const auto processor = beginLoudnessRun();
    const MeterChannel& channel = *engine->holders().mainChannel();
    play(0.1, 62.5); // -20 dBTP
    engine->measurement().resetLoudness(UUID::main);
    play(0.1 * std::sqrt(10.0), 5.0);                        // -10 dBTP bursts after the reset
    engine->settings().mainInputMeasuresLoudness.set(false); // read in dB: the meter measures on
    {
        SPLMeterPanelView panel(*engine, UUID::main);
        panel.resize(700, panel.sizeHint().height());
        ChannelHoldersProbe::meterChannel(engine->holders(), UUID::main)->live().update().setMaxSPLValueDB(-20.0);
        QPushButton* reset = panel.liveReadout()->splReadout()->resetButton();
        ASSERT_TRUE(reset->isVisibleTo(&panel));
        QTest::mouseClick(reset, Qt::LeftButton);
        EXPECT_EQ(channel.live().maxSPLValueDB(), -std::numeric_limits<double>::infinity());
    }
    play(0.1, 10.0); // the -20 dBTP tone again after the click
    engine->settings().mainInputMeasuresLoudness.set(true);
    TickDriver::tick(*engine);
    TickDriver::finishPasses(*engine);
    TickDriver::endRun(*engine);

    const LevelHistorySource history = engine->holders().levelHistory(UUID::main);
    ASSERT_EQ(history.events().size(), 1u) << "Reset Min/Max marks nothing";
    EXPECT_NEAR(history.events()[0].elapsed, 62.5, 0.05);
    const double truePeak = processor->loudnessMeter()->readings().truePeakMax;
    ASSERT_GT(truePeak, -11.0) << "the bursts' (their onsets a little above), not the -20 dBTP tone's";
    const QString report = text(UUID::main);
    const QString line = QStringLiteral("  ") + QStringLiteral("True Peak Max (since 1:02)").leftJustified(27)
        + QStringLiteral("  ") + QString::number(truePeak, 'f', 1) + QStringLiteral(" dBTP · within the ceiling\n");
    EXPECT_TRUE(report.contains(line)) << line.toStdString() << "\n" << report.toStdString();
}

// A session measured on another device than the calibration was made on reads in dBFS
// and names both devices; measured on the calibration's own device it reads dB SPL.
TEST_F(LevelHistoryReportTest, ACalibrationOfAnotherDeviceIsNamedAndNotApplied)
{
    engine->settings().mainInputIsDigital.set(false);
    sonacore::CalibrationProfile calibration("Main", 94.0);
    calibration.reference = sonacore::ReferenceCalibration(117.0, "usb-mic", "USB Mic", {});
    engine->settings().calibration.set(calibration);
    for (const bool other : {true, false}) {
        SCOPED_TRACE(other);
        engine->inputDevices().noteMeasured(UUID::main,
            other ? sonacore::AudioInputDevice{7, "webcam", "Webcam Mic", 1}
                  : sonacore::AudioInputDevice{6, "usb-mic", "USB Mic", 1});
        recordSession(UUID::main, utc(2026, 10, 8, 14, 32), engine->channels().mainChannelInfo().calibration, 600,
            [other](int, int) { return other ? -30.0 : 87.0; });
        const QString report = text(UUID::main);
        const QString named = QString::fromUtf8(
            "                    Calibrated for \u201CUSB Mic\u201D; measuring \u201CWebcam Mic\u201D\n");
        EXPECT_EQ(report.contains(named), other) << report.toStdString();
        for (const char* line : {other ? "  Calibration       None (uncalibrated, levels in dBFS)\n"
                                       : "  Calibration       Reference tone, offset +117.0 dB\n",
                 other ? "  Levels            dBFS\n" : "  Levels            dB SPL\n"})
            EXPECT_TRUE(report.contains(QString::fromUtf8(line))) << line << report.toStdString();
    }
}

// A microphone calibration file loaded while measuring is named once, where it came in,
// with its file name (else its serial number).
TEST_F(LevelHistoryReportTest, AMicCalFileLoadedDuringTheSessionIsNamedOnce)
{
    calibrateMain(117.0);
    const sonacore::CalibrationProfile before = engine->settings().calibration();
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), before, 1201, stepLevels(70, 105));
    sonacore::CalibrationProfile withFile = before;
    withFile.micCalFile = sonacore::MicCalFile(std::nullopt, std::string("7012345"), {{1000.0, 0.0}});
    withFile.micCalFile->fileName = "umik-1 7012345.txt";
    engine->settings().calibration.set(withFile);
    auto holder = ChannelHoldersProbe::meterChannel(engine->holders(), UUID::main);
    holder->addLevelHistoryCalibration(60.0, engine->settings().calibration(), 0.0);
    QString report = text(UUID::main);
    for (const char* line : {"  Calibration       Reference tone, offset +117.0 dB from 0:00 (14:32:00)\n",
             "                    Mic cal file \u201Cumik-1 7012345.txt\u201D from 1:00 (14:33:00)\n"})
        EXPECT_TRUE(report.contains(QString::fromUtf8(line))) << line << "\n" << report.toStdString();
    EXPECT_EQ(report.count(QStringLiteral("Reference tone")), 1) << report.toStdString();
    // The graph's mark names the file too.
    EXPECT_EQ(levelHistoryMarks(*engine, UUID::main),
        (std::vector<LevelHistoryMark>{{60.0, QStringLiteral("CAL file \u201Cumik-1 7012345.txt\u201D")}}));

    // Without a name its serial number; a session that began with the file names it in its
    // calibration.
    withFile.micCalFile->fileName.reset();
    engine->settings().calibration.set(withFile);
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), withFile, 1201, stepLevels(70, 105));
    report = text(UUID::main);
    EXPECT_TRUE(report.contains(
        QStringLiteral("  Calibration       Reference tone, offset +117.0 dB, mic cal file SN 7012345\n")))
        << report.toStdString();
}

// Digital silence is no paused time: a feed silent for ten minutes, never paused.
TEST_F(LevelHistoryReportTest, SilenceIsNotPausedTime)
{
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 6600,
        [](int, int k) { return k < 600 ? -20.0 : -240.0; });
    const QString report = text(UUID::main);
    EXPECT_FALSE(report.contains(QStringLiteral("Paused"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("(10:59)"))) << report.toStdString();
}

// A programme for a minute, then it stops: the detector falls to the floor at the Fast
// time weighting's 34.7 dB a second (its tail, readings just above the floor, in range)
// and the rest lies under range. The graph keeps the programme's range, whatever the
// columns: the fall adds only its top, and no range reaches under the floor. Readings
// that stay just above the floor are in range; the range stops at the floor all the same.
TEST_F(LevelHistoryReportTest, AProgrammeThatStopsKeepsItsRange)
{
    const struct {
        const char* name;
        std::optional<double> calibrationDB;
        double programme; // in the channel's display units
        double floor;
        LevelRange range;
    } cases[] = {
        {"dBFS", std::nullopt, -27.0, -140.0, {-40.0, -20.0}},
        {"dB SPL, calibrated +100 dB", 100.0, 73.0, -40.0, {60.0, 80.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeEngine();
        if (c.calibrationDB)
            calibrateMain(*c.calibrationDB);
        // Readings every 0.1 s: the programme about its level, then the fall.
        const auto fall = [&](int k) {
            if (k < 600)
                return c.programme + (k % 3) * 1.0;
            const double level = c.programme - 3.47 * (k - 600);
            return level < c.floor ? sonacore::measuringRange::underRangeDB : level;
        };
        recordSession(UUID::main, utc(2026, 10, 8, 14, 32), engine->settings().calibration(), 1201,
            [&](int, int k) { return fall(k); });
        const LevelHistoryGraphInputs in = liveLevelHistoryInputs(*engine, UUID::main, {});
        EXPECT_EQ(in.floorDB, c.floor);
        const sonacore::SPLHistoryRecorder& recorder = *in.recorder;
        for (const int count : {37, 120, 392, 1000}) {
            SCOPED_TRACE(count);
            const LevelHistoryTimeRange range{0.0, recorder.duration()};
            const LevelColumns columns
                = levelHistoryColumns(&recorder, in.metricIndex, range, count, in.displayOffsetDB);
            EXPECT_EQ(levelHistoryYRange({&columns}, in.fixedDBRange, in.readsSPL, in.floorDB), c.range);
        }

        // Readings held just above the floor after the programme: in range, and the range
        // reaches down to the floor, not under it.
        recordSession(UUID::main, utc(2026, 10, 8, 14, 32), engine->settings().calibration(), 1201,
            [&](int, int k) { return k < 600 ? c.programme : c.floor + 1.0 + (k % 2) * 0.5; });
        const LevelColumns quiet
            = levelHistoryColumns(&recorder, in.metricIndex, {0.0, recorder.duration()}, 120, in.displayOffsetDB);
        const LevelRange held = levelHistoryYRange({&quiet}, in.fixedDBRange, in.readsSPL, in.floorDB);
        EXPECT_EQ(held.low, c.floor);
        EXPECT_EQ(held.high, c.range.high);
    }
}

// A tone for the first minute, then a minute under the measuring range (digital silence, a
// muted output): the report reads it as "< " and the floor in the channel's unit (the floor
// in dB SPL moves with the calibration), never as a level; the graph keeps the tone's range,
// and its hover over the silence reads the floor too.
TEST_F(LevelHistoryReportTest, TimeUnderTheMeasuringRange)
{
    const struct {
        const char* name;
        std::optional<double> calibrationDB;
        bool loudness;
        double tone;
        std::vector<const char*> lines;
        LevelRange range;
        const char* hover;
    } cases[] = {
        {"dBFS", std::nullopt, false, -29.0,
            {"  Max (SPL A Fast)  -29.0 dBFS at 0:00 (14:32:00)\n",
                "  Min (SPL A Fast)  < -140.0 dBFS at 1:00 (14:33:00)\n",
                "  L10 / L50 / L90   -29.0 / < -140.0 / < -140.0 dBFS\n"},
            {-40.0, -20.0}, "  < -140.0 dBFS"},
        {"dB SPL, calibrated +100 dB", 100.0, false, 71.0,
            {"  Min (SPL A Fast)  < -40.0 dB at 1:00 (14:33:00)\n",
                "  L10 / L50 / L90   71.0 / < -40.0 / < -40.0 dB\n"},
            {60.0, 80.0}, "  < -40.0 dB"},
        {"LUFS", std::nullopt, true, -29.0,
            {"  Min (Short-Term)  < -140.0 LUFS at 1:00 (14:33:00) \u00B7 below target\n",
                "  L10 / L50 / L90   -29.0 / < -140.0 / < -140.0 LUFS\n"},
            {-60.0, 0.0}, "  < -140.0 LUFS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeEngine();
        if (c.calibrationDB)
            calibrateMain(*c.calibrationDB);
        engine->settings().mainInputMeasuresLoudness.set(c.loudness);
        recordSession(UUID::main, utc(2026, 10, 8, 14, 32), engine->settings().calibration(), 1201,
            [&](int, int k) { return k < 600 ? c.tone : sonacore::measuringRange::underRangeDB; });
        const QString report = text(UUID::main);
        for (const char* line : c.lines)
            EXPECT_TRUE(report.contains(QString::fromUtf8(line))) << line << "\n" << report.toStdString();

        const LevelHistoryGraphInputs in = liveLevelHistoryInputs(*engine, UUID::main, {});
        const sonacore::SPLHistoryRecorder& recorder = *in.recorder;
        const LevelHistoryTimeRange range{0.0, recorder.duration()};
        const LevelColumns columns = levelHistoryColumns(&recorder, in.metricIndex, range, 120, in.displayOffsetDB);
        EXPECT_EQ(levelHistoryYRange({&columns}, in.fixedDBRange, in.readsSPL), c.range);
        ASSERT_TRUE(columns.back());
        EXPECT_TRUE(columns.back()->underRange);
        EXPECT_FALSE(columns.front()->underRange);
        const QRectF plot(0.0, 0.0, 120.0, 100.0);
        const auto hover = levelHistoryHoverText(110.5, plot, range, columns, {}, &recorder, in.unitLabel, in.floorDB);
        ASSERT_TRUE(hover);
        EXPECT_TRUE(hover->endsWith(QString::fromUtf8(c.hover))) << hover->toStdString();
    }
}

// The report states the calibrations of the session from when each was in effect, and reads
// the whole session in the one in effect now; a calibrated channel shown in dBFS reads
// dBFS. A calibration made after the session is stated too.
TEST_F(LevelHistoryReportTest, StatesTheCalibrationsOfTheSessionAndReadsItInTheOneInEffect)
{
    calibrateMain(100.0);
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), engine->settings().calibration(), 1201, stepLevels(70, 105));
    EXPECT_TRUE(text(UUID::main).contains(QStringLiteral("  Calibration       Reference tone, offset +100.0 dB\n")));
    EXPECT_FALSE(text(UUID::main).contains(QStringLiteral("change of calibration")));

    calibrateMain(90.0);
    engine->displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.showsDBFS = true; });
    QString report = text(UUID::main);
    for (const char* line : {"  Calibration       Reference tone, offset +100.0 dB from 0:00 (14:32:00)\n",
             "                    Reference tone, offset +90.0 dB applied after the session\n",
             "  Levels            dBFS\n", "  Session Leq       LAeq -16.0 dBFS · LCeq -13.5 dBFS · LZeq -11.7 dBFS\n",
             "  Max (SPL A Fast)  5.0 dBFS at 1:00 (14:33:00)\n", "  L10 / L50 / L90   5.0 / 5.0 / -30.0 dBFS\n",
             "  Time ≥ -3 dBFS    1:00 (51.3 %)\n"})
        EXPECT_TRUE(report.contains(QString::fromUtf8(line))) << line << "\n" << report.toStdString();

    // A session that began uncalibrated and was calibrated at 1:00 (its readings kept on
    // the first scale, the meters' shift of +100 dB noted): the whole of it in dB SPL.
    engine->displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.showsDBFS = false; });
    calibrateMain(100.0);
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 1201, stepLevels(-30, 5));
    ChannelHoldersProbe::meterChannel(engine->holders(), UUID::main)
        ->addLevelHistoryCalibration(60.0, engine->settings().calibration(), 100.0);
    report = text(UUID::main);
    for (const char* line : {"  Calibration       None (uncalibrated, levels in dBFS) from 0:00 (14:32:00)\n",
             "                    Reference tone, offset +100.0 dB from 1:00 (14:33:00)\n",
             "  Levels            dB SPL\n", "  Max (SPL A Fast)  105.0 dB at 1:00 (14:33:00)\n",
             "  L10 / L50 / L90   105.0 / 105.0 / 70.0 dB\n",
             " Levels from before a change of calibration are shown in the last one.\n"})
        EXPECT_TRUE(report.contains(QString::fromUtf8(line))) << line << "\n" << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("applied after the session"))) << report.toStdString();
}

// A restart on another input and the return of a lost input: each input from when it was
// measured, the return said as such, in the report's rows and on the graph's marks (which the
// PDF and PNG reports draw).
TEST_F(LevelHistoryReportTest, ListsEachInputAndTheReturnOfALostOne)
{
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 1201, stepLevels(-30, -20));
    const auto holder = ChannelHoldersProbe::meterChannel(engine->holders(), UUID::main);
    holder->addLevelHistoryInputChange(30.0, "USB Mic, input 1");
    holder->addLevelHistoryInputChange(75.0, "USB Mic, input 1", true);
    const QString report = text(UUID::main);
    EXPECT_TRUE(report.contains(QStringLiteral("  Input             Built-in Microphone from 0:00 (14:32:00)\n"
                                               "                    USB Mic, input 1 from 0:30 (14:32:30)\n"
                                               "                    USB Mic, input 1 back from 1:15 (14:33:15)\n")))
        << report.toStdString();
    std::vector<QString> labels;
    for (const LevelHistoryMark& mark : levelHistoryMarks(*engine, UUID::main))
        labels.push_back(QString::number(mark.elapsed) + QStringLiteral(" ") + mark.label);
    EXPECT_EQ(labels,
        (std::vector<QString>{
            QStringLiteral("30 INPUT USB Mic, input 1"), QStringLiteral("75 INPUT USB Mic, input 1 back")}));
}

// The time a lost input was away is named as its loss, by the input's name, apart from a
// time without signal: each loss from where the history's readings stopped to its return,
// or to the end when it did not come back; their sum in the "Input lost" row and the
// footnote, the rest of the time without readings (the restarts' breaks) as "No signal".
TEST_F(LevelHistoryReportTest, NamesTheTimeOfALostInputAsItsLoss)
{
    const QString input = QString::fromLatin1(longDevice) + QStringLiteral(", input 1");
    const QString indent(20, QLatin1Char(' '));
    const struct {
        const char* name;
        std::function<void()> record;
        std::vector<QString> lines;
        std::vector<QString> absent;
    } cases[] = {
        {"lost and back", [&] { recordLongLineSession(); },
            {QStringLiteral("  Input lost        0:04\n  No signal         0:01\n  Input "),
                indent + input + QStringLiteral(" lost 0:45\u20130:50 (19:04:16\u201319:04:21)\n") + indent + input
                    + QStringLiteral(" back from 0:50 (19:04:21)\n  Calibration "),
                QStringLiteral("the time the input was lost and the time without signal are not in them."),
                QStringLiteral("; 0:04 with the input lost; 0:01 without signal.")},
            {QStringLiteral("to the end")}},
        {"lost again to the end", [&] { recordLongLineSession(true); },
            {QStringLiteral("  Input lost        0:14\n"),
                indent + input + QStringLiteral(" lost 0:45\u20130:50 (19:04:16\u201319:04:21)\n"),
                indent + input + QStringLiteral(" back from 0:50 (19:04:21)\n") + indent + input
                    + QStringLiteral(" lost from 1:10 (19:04:41) to the end\n  Calibration "),
                QStringLiteral("; 0:14 with the input lost;")},
            {}},
        {"a stall is no loss", [&] { recordStalledSession(20.0); },
            {QStringLiteral("  No signal         0:20\n  Input             Built-in Microphone\n"),
                QStringLiteral("; 0:20 without signal.")},
            {QStringLiteral("lost")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.record();
        const QString report = text(UUID::main);
        for (const QString& line : c.lines)
            EXPECT_TRUE(report.contains(line)) << line.toStdString() << "\n" << report.toStdString();
        for (const QString& line : c.absent)
            EXPECT_FALSE(report.contains(line)) << line.toStdString() << "\n" << report.toStdString();
    }
}

TEST_F(LevelHistoryReportTest, MicFileCalibrationAndNegativeOffset)
{
    sonacore::CalibrationProfile file("File", 94.0);
    file.micCalFile = sonacore::MicCalFile{};
    file.micCalFile->sensFactorDB = -2.0;
    // The session's calibration is the one in effect (no change to state).
    engine->settings().calibration.set(file);
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), file, 100, stepLevels(70, 105));
    const QString expected = QStringLiteral("Mic cal file Sens Factor, offset ")
        + (file.broadbandOffsetDB() < 0 ? QString() : QStringLiteral("+"))
        + QString::number(file.broadbandOffsetDB(), 'f', 1) + QStringLiteral(" dB\n");
    EXPECT_TRUE(text(UUID::main).contains(expected)) << expected.toStdString() << text(UUID::main).toStdString();

    engine->settings().calibration.set(pipeline_test::referenceCalibration(-1.04));
    recordSession(
        UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::referenceCalibration(-1.04), 100, stepLevels(70, 105));
    EXPECT_TRUE(text(UUID::main).contains(QStringLiteral("Reference tone, offset -1.0 dB\n")));
    engine->settings().calibration.set(pipeline_test::referenceCalibration(-0.04));
    recordSession(
        UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::referenceCalibration(-0.04), 100, stepLevels(70, 105));
    EXPECT_TRUE(text(UUID::main).contains(QStringLiteral("Reference tone, offset +0.0 dB\n")))
        << text(UUID::main).toStdString();
}

// During the settle time the minimum reads "—"; the maximum counts from the first value.
TEST_F(LevelHistoryReportTest, SettleTimeLeavesNoMinimum)
{
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 20,
        [](int, int k) { return -30.0 + k * 0.1; });
    const QString report = text(UUID::main);
    EXPECT_TRUE(report.contains(QStringLiteral("  Max (SPL A Fast)  -28.1 dBFS at 0:01 (14:32:01)\n")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("  Min (SPL A Fast)  \u2014\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("  L10 / L50 / L90   \u2014 / \u2014 / \u2014 dBFS\n")));
}

// A channel without Leq values has no "Session Leq" row, and with nothing recorded the
// times at or above read 0:00 (0.0 %).
TEST_F(LevelHistoryReportTest, MissingValues)
{
    const int aFast = metricIndex(SPLMetric::spl(sonacore::Weighting::a, sonacore::TimeWeighting::fast));
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 50,
        [aFast](int m, int) { return m == aFast + 1 ? -20.0 : -240.0; });
    const auto report = LevelHistoryReport::make(*engine, UUID::main, exportDate);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->sections.size(), 3u);
    EXPECT_EQ(report->sections[1].rows.front().label, QStringLiteral("Max (SPL A Fast)"));
    EXPECT_EQ(report->sections[1].rows.front().value, QStringLiteral("\u2014"));
    EXPECT_EQ(report->sections[2].rows[1].value, QStringLiteral("0:00 (0.0 %)"));
}

// A loudness session held above both thresholds from start to end: the time at or above
// each is all the time there is, 100.0 %, never more, whether the display ticks came late
// now and then (a reading more than one history point after the one before) or a first
// reading came at the very start (it stands for one history point of its own).
TEST_F(LevelHistoryReportTest, TimeAtOrAboveForTheWholeSessionIsAHundredPercent)
{
    engine->settings().mainInputMeasuresLoudness.set(true);
    const struct {
        const char* name;
        std::vector<double> times;
        const char* time;
    } cases[] = {
        {"ticks late now and then",
            [] {
                std::vector<double> t;
                // Every three seconds or so seven ticks do not come: a reading 0.13 s after
                // the one before, at places that drift against the history points.
                for (int n = 1; n <= 61 * 60; ++n) {
                    if (n % 181 < 1 || n % 181 > 7)
                        t.push_back(n / 60.0);
                }
                return t;
            }(),
            "0:58"},
        {"a first reading at the start",
            [] {
                std::vector<double> t;
                for (int n = 0; n <= 610; ++n)
                    t.push_back(n / 10.0);
                return t;
            }(),
            "0:58"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto holder = engine->holders().mainChannel();
        holder->startLevelHistory({}, systemTime(utc(2026, 10, 8, 14, 32)), pipeline_test::noCalibration());
        sonacore::SPLHistoryRecorder& recorder = holder->levelHistory();
        const std::vector<double> values(recorder.metrics().size(), -21.0);
        for (double t : c.times)
            recorder.record(values, t);
        const QString report = text(UUID::main);
        for (const char* threshold : {"-22", "-24"}) {
            EXPECT_TRUE(
                report.contains(QStringLiteral("  Time \u2265 %1 LUFS   %2 (100.0 %)\n").arg(threshold, c.time)))
                << report.toStdString();
        }
    }
}

TEST_F(LevelHistoryReportTest, NoReportWithoutHistory)
{
    EXPECT_FALSE(LevelHistoryReport::make(*engine, UUID::main, exportDate));
    EXPECT_FALSE(LevelHistoryReport::make(*engine, QUuid::createUuid(), exportDate));
    engine->holders().mainChannel()->startLevelHistory({}, systemTime(exportDate), pipeline_test::noCalibration());
    EXPECT_FALSE(LevelHistoryReport::make(*engine, UUID::main, exportDate)); // started, nothing recorded
}

TEST_F(LevelHistoryReportTest, SeveralReportsJoinedByARule)
{
    const ChannelConfig foh = addExtraChannel("FOH", true);
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 100, stepLevels(-40, -2));
    recordSession(foh.id, utc(2026, 10, 8, 14, 30), pipeline_test::noCalibration(), 100, stepLevels(-40, -2));
    const auto a = *LevelHistoryReport::make(*engine, UUID::main, exportDate);
    const auto b = *LevelHistoryReport::make(*engine, foh.id, exportDate);

    const QString rule = QString(72, QChar(0x2500));
    EXPECT_EQ(LevelHistoryReport::plainText({a, b}),
        a.plainText() + QStringLiteral("\n") + rule + QStringLiteral("\n\n") + b.plainText());
    EXPECT_EQ(LevelHistoryReport::plainText({a}), a.plainText());
    EXPECT_EQ(LevelHistoryReport::plainText({}), QString());
    // The rule counts 72 characters (216 bytes in UTF-8).
    EXPECT_EQ(rule.toUtf8().size(), 216);
}

TEST_F(LevelHistoryReportTest, SuggestedFileName)
{
    const ChannelConfig foh = addExtraChannel("FOH L/R\t\u2028x", true);
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 100, stepLevels(-40, -2));
    recordSession(foh.id, utc(2026, 10, 8, 9, 5), pipeline_test::noCalibration(), 100, stepLevels(-40, -2));
    const auto a = *LevelHistoryReport::make(*engine, UUID::main, exportDate);
    const auto b = *LevelHistoryReport::make(*engine, foh.id, exportDate);

    EXPECT_EQ(LevelHistoryReport::suggestedFileName({b}, exportDate),
        QStringLiteral("Level History FOH L-Rx 2026-10-08 0905"));
    EXPECT_EQ(LevelHistoryReport::suggestedFileName({a}, exportDate),
        QStringLiteral("Level History Main Input 2026-10-08 1432"));
    EXPECT_EQ(
        LevelHistoryReport::suggestedFileName({a, b}, exportDate), QStringLiteral("Level History 2026-10-08 0905"));
    EXPECT_EQ(LevelHistoryReport::suggestedFileName({}, exportDate), QStringLiteral("Level History 2026-10-08 1500"));
}

TEST_F(LevelHistoryReportTest, ExportableChannels)
{
    const ChannelConfig empty = addExtraChannel("Empty", true);
    ChannelConfig disabled = addExtraChannel("Disabled", true);
    recordSession(disabled.id, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 10, stepLevels(-40, -2));
    std::vector<ChannelConfig> list = engine->settings().extraChannels();
    list.back().isEnabled = false;
    engine->settings().extraChannels.set(list);

    auto ids = [&] {
        std::vector<QUuid> out;
        for (const ChannelInfo& info : LevelHistoryReport::exportableChannels(*engine))
            out.push_back(info.id);
        return out;
    };
    EXPECT_EQ(ids(), std::vector<QUuid>{disabled.id});
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 10, stepLevels(-40, -2));
    EXPECT_EQ(ids(), (std::vector<QUuid>{UUID::main, disabled.id}));
    (void)empty;
}

TEST_F(LevelHistoryReportTest, VersionIsTheBuildsVersion)
{
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+")).match(LevelHistoryReport::appVersion()).hasMatch())
        << LevelHistoryReport::appVersion().toStdString();
}

} // namespace
