// The level-history panel over a real capture: a calibrated tone through the private sound
// server's pipe source that steps from 60 to 80 to 70 dB shows the three levels, each where
// the step happened. Run through tools/test.sh or with ctest -L audio.

#include "WidgetCaptureFixture.h"

#include "kit/Theme.h"
#include "modules/levelhistory/LevelHistoryGraphView.h"
#include "modules/levelhistory/LevelHistoryLive.h"
#include "modules/levelhistory/LevelHistoryMenus.h"
#include "modules/levelhistory/LevelHistoryPanelView.h"

#include <QApplication>

using namespace tonvista;
using namespace tonvista::capturetest;

namespace {

using LevelHistoryCapture = WidgetCaptureFixture;

} // namespace

TEST_F(LevelHistoryCapture, ASteppedToneShowsItsThreeLevelsAtTheirTimes)
{
    // Calibrated 100 dB above full scale: −40, −20 and −30 dBFS read 60, 80 and 70 dB.
    PipeWriter writer(toneAt(-40.0));
    ASSERT_TRUE(writer.ok());
    sonacore::CalibrationProfile calibration("Reference", 94.0);
    calibration.reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {}, std::nullopt);
    engine().settings().calibration.set(calibration);
    engine().settings().mainInputIsDigital.set(false);

    LevelHistoryPanelView panel(engine());
    panel.resize(1000, 320);
    panel.show();
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    const sonacore::SPLHistoryRecorder& recorder = engine().holders().mainChannel()->levelHistory();

    // Steps when the history reaches 4 s and 8 s; the recording ends at 12 s.
    ASSERT_TRUE(runUntil([&] { return recorder.duration() >= 4.0; }, 10000ms));
    writer.setSignal(toneAt(-20.0));
    const double firstStep = recorder.duration();
    ASSERT_TRUE(runUntil([&] { return recorder.duration() >= 8.0; }, 10000ms));
    writer.setSignal(toneAt(-30.0));
    const double secondStep = recorder.duration();
    ASSERT_TRUE(runUntil([&] { return recorder.duration() >= 12.0; }, 10000ms));

    // What the panel draws: its graph's inputs, the whole session.
    const LevelHistoryGraphInputs in = panel.graph().paintedInputs();
    EXPECT_EQ(in.unitLabel, "dB");
    const LevelColumns columns = levelHistoryColumns(in.recorder, in.metricIndex, {0, 12}, 120, in.displayOffsetDB);
    ASSERT_EQ(columns.size(), 120u);
    const auto levelAt = [&](double t) {
        const auto& c = columns[static_cast<std::size_t>(t * 10)];
        return c ? c->max : -999.0;
    };
    EXPECT_NEAR(levelAt(2.0), 60.0, 0.5);
    EXPECT_NEAR(levelAt(6.0), 80.0, 0.5);
    EXPECT_NEAR(levelAt(10.5), 70.0, 0.5);
    // Each step shows within half a second after it was made (the server's buffers and the
    // Fast time weighting).
    const auto firstAbove = [&](double from, double level) {
        for (std::size_t i = static_cast<std::size_t>(from * 10); i < columns.size(); ++i)
            if (columns[i] && columns[i]->max >= level)
                return static_cast<double>(i) / 10.0;
        return -1.0;
    };
    const double rise = firstAbove(3.0, 75.0);
    EXPECT_GE(rise, firstStep - 0.1);
    EXPECT_LE(rise, firstStep + 0.5);
    double fall = -1.0;
    for (std::size_t i = static_cast<std::size_t>(secondStep * 10) - 2; i < columns.size(); ++i) {
        if (columns[i] && columns[i]->min <= 75.0) {
            fall = static_cast<double>(i) / 10.0;
            break;
        }
    }
    EXPECT_GE(fall, secondStep - 0.1);
    EXPECT_LE(fall, secondStep + 0.5);

    // The summary: 80 dB is the maximum; the minimum is the 60 dB stretch after the settle
    // time (to the few tenths a sound server's start of stream may take off a live level).
    const auto summaryDB = [](const QString& text) {
        EXPECT_TRUE(text.endsWith(QStringLiteral(" dB")) || text.contains(QStringLiteral(" dB ")))
            << text.toStdString();
        return text.section(QLatin1Char(' '), 0, 0).toDouble();
    };
    EXPECT_NEAR(summaryDB(panel.extremes().maxItem()->valueText()), 80.0, 0.5);
    EXPECT_NEAR(summaryDB(panel.extremes().minItem()->valueText()), 60.0, 0.5);

    const QString shots = qEnvironmentVariable("TONVISTA_SHOTS_DIR");
    if (!shots.isEmpty()) {
        QApplication::setPalette(Theme::palette());
        EXPECT_TRUE(panel.grab().save(shots + "/hist24-audio-steps.png"));
    }
    engine().measurement().stop();
}
