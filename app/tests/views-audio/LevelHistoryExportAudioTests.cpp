// Level-history reports of a real capture: two channels on the private sound server's pipe
// source (the main input calibrated, an extra channel in dBFS) record a stepped tone with a
// pause, and the export writes the PDF (two pages, as poppler reads it), the PNG and the
// text. With TONVISTA_SHOTS_DIR set, the PDF's pages (rendered by pdftoppm) and the PNG are
// saved there to be looked at. Run through tools/test.sh or with ctest -L audio.

#include "WidgetCaptureFixture.h"

#include "modules/levelhistory/LevelHistoryExport.h"
#include "modules/levelhistory/LevelHistoryReport.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>

using namespace tonvista;
using namespace tonvista::capturetest;

namespace {

using LevelHistoryExportCapture = WidgetCaptureFixture;

} // namespace

TEST_F(LevelHistoryExportCapture, ReportsOfASessionWithAPause)
{
    PipeWriter writer(toneAt(-40.0));
    ASSERT_TRUE(writer.ok());
    sonacore::CalibrationProfile calibration("Reference", 94.0);
    calibration.reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {}, std::nullopt);
    engine().settings().calibration.set(calibration);
    engine().settings().mainInputIsDigital.set(false);
    ChannelConfig stage;
    stage.id = QUuid::createUuid();
    stage.name = "Stage Left";
    stage.isDigital = true;
    engine().settings().extraChannels.set({stage});
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");

    const sonacore::SPLHistoryRecorder& recorder = engine().holders().mainChannel()->levelHistory();
    ASSERT_TRUE(runUntil([&] { return recorder.duration() >= 6.0; }, 15000ms));
    writer.setSignal(toneAt(-20.0));
    ASSERT_TRUE(runUntil([&] { return recorder.duration() >= 9.0; }, 10000ms));
    engine().measurement().pause();
    runUntil([] { return false; }, 2500ms);
    engine().measurement().resume();
    writer.setSignal(toneAt(-30.0));
    ASSERT_TRUE(runUntil([&] { return recorder.duration() >= 16.0; }, 15000ms));
    engine().measurement().stop();

    // The paused time is the pause itself.
    const double paused = engine().holders().mainChannel()->levelHistoryPausedSeconds();
    EXPECT_GE(paused, 2.4);
    EXPECT_LE(paused, 3.5);
    const auto main = LevelHistoryReport::make(engine(), UUID::main, QDateTime::currentDateTime());
    ASSERT_TRUE(main);
    const QString text = main->plainText();
    EXPECT_TRUE(text.contains(QStringLiteral("  Paused            0:02\n"))
        || text.contains(QStringLiteral("  Paused            0:03\n")))
        << text.toStdString();
    // The extremes of the live tone: the steps' levels, to the sound server's few tenths.
    const auto extreme = [&](const QString& row) {
        const QRegularExpressionMatch m = QRegularExpression(
            QStringLiteral("  ") + QRegularExpression::escape(row) + QStringLiteral("\\s+(-?\\d+\\.\\d) dB at "))
                                              .match(text);
        return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
    };
    EXPECT_NEAR(extreme(QStringLiteral("Max (SPL A Fast)")), 80.0, 0.5) << text.toStdString();
    EXPECT_NEAR(extreme(QStringLiteral("Min (SPL A Fast)")), 60.0, 0.5) << text.toStdString();

    QTemporaryDir out;
    for (const auto format :
        {LevelHistoryExportFormat::pdf, LevelHistoryExportFormat::png, LevelHistoryExportFormat::text}) {
        const QString path = out.filePath(QStringLiteral("report.") + levelHistoryExportSuffix(format));
        exportLevelHistory(engine(), nullptr, [&](QWidget*, const LevelHistoryExportRequest& request) {
            EXPECT_EQ(request.candidates.size(), 2u);
            return std::optional(LevelHistoryExportChoice{path, format, {UUID::main, stage.id}});
        });
        ASSERT_FALSE(engine().status().errorMessage()) << *engine().status().errorMessage();
        ASSERT_TRUE(QFile::exists(path));
    }
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {out.filePath(QStringLiteral("report.pdf"))});
    ASSERT_TRUE(info.waitForFinished(30000));
    EXPECT_TRUE(
        QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))));
    const QImage png(out.filePath(QStringLiteral("report.png")));
    EXPECT_EQ(png.width(), 2800);

    const QString shots = qEnvironmentVariable("TONVISTA_SHOTS_DIR");
    if (!shots.isEmpty()) {
        QFile::remove(shots + QStringLiteral("/report25-audio-stacked.png"));
        EXPECT_TRUE(QFile::copy(
            out.filePath(QStringLiteral("report.png")), shots + QStringLiteral("/report25-audio-stacked.png")));
        EXPECT_EQ(
            QProcess::execute(QStringLiteral("pdftoppm"),
                {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                    out.filePath(QStringLiteral("report.pdf")), shots + QStringLiteral("/report25-audio-pdf-page")}),
            0);
        QFile::remove(shots + QStringLiteral("/report25-audio-summary.txt"));
        QFile::copy(out.filePath(QStringLiteral("report.txt")), shots + QStringLiteral("/report25-audio-summary.txt"));
    }
}
