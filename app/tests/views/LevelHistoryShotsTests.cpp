// Pictures of the level-history panel for a person to look at: a 10-minute session of three
// channels (built faster than real time) with overlays, whole and zoomed, and the main
// input's report as PDF and PNG. Runs only when
// TONVISTA_SHOTS_DIR names a folder; otherwise skipped.

#include "ViewEngineFixture.h"

#include "../engine/PipelineTestSupport.h"

#include "engine/ChannelHoldersProbe.h"
#include "engine/live/MeterChannel.h"
#include "kit/Theme.h"
#include "modules/levelhistory/LevelHistoryExport.h"
#include "modules/levelhistory/LevelHistoryGraphView.h"
#include "modules/levelhistory/LevelHistoryPanelView.h"
#include "modules/levelhistory/LevelHistoryViewport.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>

#include <cmath>
#include <random>

using namespace tonvista;

namespace {

// The subclass adds no members: the engine and makeEngine() come from the fixture, and the class
// just gives the pictures a suite name of their own to filter by.
class LevelHistoryShots : public tonvista::testing::ViewEngineFixture { };

// Fills one channel's history with a synthetic level every 50 ms, so a 600 s session takes about
// 12,000 records and no real waiting. The same seed gives the same noise again, which keeps
// pictures from two runs comparable.
void recordSession(MeterChannel& holder, double seconds, double base, unsigned seed)
{
    sonacore::SPLHistoryRecorder& recorder = holder.levelHistory();
    // The start is set back by the session's length, so that the last record falls at about the
    // present moment and not in the future.
    recorder.reset(std::chrono::system_clock::now() - std::chrono::seconds(static_cast<long long>(seconds)));
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.5);
    std::vector<double> values(recorder.metrics().size());
    // Time is worked out from the counter instead of being summed up, so rounding errors do not
    // build up over thousands of steps.
    for (int k = 0; k * 0.05 <= seconds; ++k) {
        const double t = k * 0.05;
        // Songs of about a minute with quieter gaps, a louder stretch in the middle.
        const double song = std::sin(t / 60.0 * 3.14159) > -0.2 ? 0.0 : -18.0;
        // The song term repeats every 120 s and is 18 dB down from about 64 s to 116 s of each
        // period. At t = 300 with a base of 84 the sum is 84 + 0 + 2.7 + 7, about 93.7 dB before
        // noise.
        const double level = base + song + 6.0 * std::sin(t / 23.0) + (t > 280 && t < 330 ? 7.0 : 0.0) + noise(random);
        std::fill(values.begin(), values.end(), level);
        recorder.record(values, t);
    }
    // The records went straight into the recorder, past the live data, so the revision is raised
    // by hand to mark the history as changed.
    LiveMeterData::Update live = holder.live().update();
    live.setLevelHistoryRevision(live->levelHistoryRevision() + 1);
}

} // namespace

TEST_F(LevelHistoryShots, TenMinuteSessionWithOverlaysWholeAndZoomed)
{
    const QString dir = qEnvironmentVariable("TONVISTA_SHOTS_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "TONVISTA_SHOTS_DIR not set";
    // Style and palette apply to the whole application, so they are set after the skip check and
    // before the first widget is made.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(Theme::palette());
    makeEngine();
    engine->settings().calibration.set(pipeline_test::referenceCalibration(110.0));
    ChannelConfig stage;
    stage.id = QUuid::createUuid();
    stage.name = "Stage Left";
    stage.isDigital = false;
    stage.calibration = pipeline_test::referenceCalibration(105.0);
    stage.color = {0.35, 0.75, 1.0, 1.0};
    ChannelConfig desk;
    desk.id = QUuid::createUuid();
    desk.name = "FOH Mic";
    desk.isDigital = false;
    desk.calibration = pipeline_test::referenceCalibration(100.0);
    desk.color = {0.85, 0.45, 1.0, 1.0};
    // The channels must be in the settings before their holders are looked up by ID further down.
    engine->settings().extraChannels.set({stage, desk});
    engine->settings().levelHistoryOverlayChannelIDs.set({stage.id, desk.id});
    recordSession(*engine->holders().mainChannel(), 600.0, 84.0, 1);
    recordSession(*ChannelHoldersProbe::meterChannel(engine->holders(), stage.id), 600.0, 76.0, 2);
    recordSession(*ChannelHoldersProbe::meterChannel(engine->holders(), desk.id), 600.0, 70.0, 3);

    LevelHistoryPanelView panel(*engine);
    panel.setExportAction([] {});
    panel.resize(1100, 340);
    panel.show();
    // Showing and laying out the panel must be finished here, because the plot rectangle below is
    // taken from the graph's actual size.
    QApplication::processEvents();

    // Hover at about 5:10.
    LevelHistoryGraphView& graph = panel.graph();
    const QRectF plot = levelHistoryPlotRect(QSizeF(graph.size()));
    const QPointF at(plot.left() + plot.width() * 310.0 / 600.0, plot.center().y());
    // No button is held, so the graph sees a hover and not a drag.
    QMouseEvent move(QEvent::MouseMove, at, graph.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&graph, &move);
    QApplication::processEvents();
    EXPECT_TRUE(panel.grab().save(dir + "/hist24-session.png"));

    panel.viewport().show(280.0, 60.0, 600.0);
    QApplication::processEvents();
    EXPECT_TRUE(panel.grab().save(dir + "/hist24-zoomed.png"));

    // The viewport is left as it was, so this picture shows the zoomed range at a smaller size.
    panel.resize(560, 300);
    QApplication::processEvents();
    EXPECT_TRUE(panel.grab().save(dir + "/hist24-narrow.png"));

    // The main input's report as the export writes it, to print or render.
    const auto report = LevelHistoryReport::make(*engine, UUID::main, QDateTime::currentDateTime());
    ASSERT_TRUE(report);
    for (const auto& [format, name] : {std::pair{LevelHistoryExportFormat::pdf, "/hist24-report.pdf"},
             std::pair{LevelHistoryExportFormat::png, "/hist24-report.png"}}) {
        const std::optional<QByteArray> data = levelHistoryExportData(*engine, {*report}, format);
        ASSERT_TRUE(data);
        QFile file(dir + name);
        // Stops the test if the file cannot be opened; the file closes when the loop pass ends.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*data);
    }
}
