// Level-history reports of a real capture: two channels on the private sound server's pipe
// source (the main input calibrated, an extra channel in dBFS) record a stepped tone with a
// pause, and the export writes the PDF (two pages, as poppler reads it), the PNG and the
// text. With TONVISTA_SHOTS_DIR set, the PDF's pages (rendered by pdftoppm) and the PNG are
// saved there to be looked at. A pipe source unloaded while measuring and loaded again
// makes a lost input that the reports name. Run through tools/test.sh or with ctest -L audio.

#include "WidgetCaptureFixture.h"

#include "modules/levelhistory/LevelHistoryExport.h"
#include "modules/levelhistory/LevelHistoryReport.h"

#include "engine/live/MeterChannel.h"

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

// The tone runs at 60, then 80, then 70 dB, with the pause between the last two. The minimum and
// maximum thus come from the first two steps, and 70 lies between them.
TEST_F(LevelHistoryExportCapture, ReportsOfASessionWithAPause)
{
    PipeWriter writer(toneAt(-40.0));
    ASSERT_TRUE(writer.ok());
    // The reference of 100 turns dBFS into dB by addition: −40 dBFS reads 60 and −20 reads 80. It
    // is set before the capture starts, so the whole history is on one scale.
    sonacore::CalibrationProfile calibration("Reference", 94.0);
    calibration.reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {}, std::nullopt);
    engine().settings().calibration.set(calibration);
    engine().settings().mainInputIsDigital.set(false);
    // The id is kept in stage because the export's choice below has to name this same channel.
    ChannelConfig stage;
    stage.id = QUuid::createUuid();
    stage.name = "Stage Left";
    stage.isDigital = true;
    engine().settings().extraChannels.set({stage});
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");

    // The steps wait on the recorded duration and not on the clock, so the time the capture takes
    // to start doesn't shorten a level's stretch.
    const sonacore::SPLHistoryRecorder& recorder = engine().holders().mainChannel()->levelHistory();
    ASSERT_TRUE(runUntil([&] { return recorder.duration() >= 6.0; }, 15000ms));
    writer.setSignal(toneAt(-20.0));
    ASSERT_TRUE(runUntil([&] { return recorder.duration() >= 9.0; }, 10000ms));
    engine().measurement().pause();
    // The predicate never holds, so the wait lasts its full 2.5 s and its false result is
    // expected.
    runUntil([] { return false; }, 2500ms);
    engine().measurement().resume();
    writer.setSignal(toneAt(-30.0));
    ASSERT_TRUE(runUntil([&] { return recorder.duration() >= 16.0; }, 15000ms));
    engine().measurement().stop();

    // The paused time is the pause itself.
    const double paused = engine().holders().mainChannel()->levelHistoryPausedSeconds();
    // The lower bound sits just under the 2.5 s wait; the upper one leaves a second for pausing
    // and resuming. The report prints whole seconds, hence either 0:02 or 0:03 below.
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
        // The row's name is escaped because its parentheses would otherwise form a group: the
        // literal text wouldn't match and captured(1) would no longer be the number. A row "  Max
        // (SPL A Fast)   80.0 dB at " gives 80.0.
        const QRegularExpressionMatch m = QRegularExpression(
            QStringLiteral("  ") + QRegularExpression::escape(row) + QStringLiteral("\\s+(-?\\d+\\.\\d) dB at "))
                                              .match(text);
        // NaN is near nothing, so a missing row fails the checks below instead of passing as some
        // level.
        return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
    };
    EXPECT_NEAR(extreme(QStringLiteral("Max (SPL A Fast)")), 80.0, 0.5) << text.toStdString();
    EXPECT_NEAR(extreme(QStringLiteral("Min (SPL A Fast)")), 60.0, 0.5) << text.toStdString();

    // The directory is deleted with this object, so whatever is to be kept has to be copied out
    // before the test ends.
    QTemporaryDir out;
    for (const auto format :
        {LevelHistoryExportFormat::pdf, LevelHistoryExportFormat::png, LevelHistoryExportFormat::text}) {
        const QString path = out.filePath(QStringLiteral("report.") + levelHistoryExportSuffix(format));
        // The callback answers in place of a user: it gets the channels on offer, here the main
        // input and Stage Left, and returns the path, format and channels to write.
        exportLevelHistory(engine(), nullptr, [&](QWidget*, const LevelHistoryExportRequest& request) {
            EXPECT_EQ(request.candidates.size(), 2u);
            return std::optional(LevelHistoryExportChoice{path, format, {UUID::main, stage.id}});
        });
        // A failed export shows up as the engine's error message, so both that and the file itself
        // are checked for each format.
        ASSERT_FALSE(engine().status().errorMessage()) << *engine().status().errorMessage();
        ASSERT_TRUE(QFile::exists(path));
    }
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {out.filePath(QStringLiteral("report.pdf"))});
    ASSERT_TRUE(info.waitForFinished(30000));
    // The newline after the 2 keeps a count such as 20 from matching.
    EXPECT_TRUE(
        QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))));
    // An image that can't be read is null and has width 0, so this also checks that the PNG
    // decodes.
    const QImage png(out.filePath(QStringLiteral("report.png")));
    EXPECT_EQ(png.width(), 2800);

    const QString shots = qEnvironmentVariable("TONVISTA_SHOTS_DIR");
    if (!shots.isEmpty()) {
        // QFile::copy doesn't overwrite, so a picture left from an earlier run has to go first.
        QFile::remove(shots + QStringLiteral("/report25-audio-stacked.png"));
        EXPECT_TRUE(QFile::copy(
            out.filePath(QStringLiteral("report.png")), shots + QStringLiteral("/report25-audio-stacked.png")));
        // The last argument is a prefix to which pdftoppm adds each page's number. The result is 0
        // only if the program started and succeeded.
        EXPECT_EQ(
            QProcess::execute(QStringLiteral("pdftoppm"),
                {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                    out.filePath(QStringLiteral("report.pdf")), shots + QStringLiteral("/report25-audio-pdf-page")}),
            0);
        QFile::remove(shots + QStringLiteral("/report25-audio-summary.txt"));
        QFile::copy(out.filePath(QStringLiteral("report.txt")), shots + QStringLiteral("/report25-audio-summary.txt"));
    }
}

// A real loss: the main input's pipe source unloaded while measuring and loaded again. The
// report names the time away as the loss of that input, from where its readings stopped to
// its return, which the next row marks; the text, the PDF's text and the footnote say so.
TEST_F(LevelHistoryExportCapture, ReportsNameALostInputAsLost)
{
    ASSERT_TRUE(loadPipeSource("tonvista_lost", sampleRate)) << "could not load a pipe source";
    authorizeDigitalMainInput();
    engine().settings().selectedDeviceUID.set(std::string("tonvista_lost"));
    // Held by pointer so that the writer can be ended with the source it feeds and a new one made
    // after the reload.
    auto tone = std::make_unique<PipeWriter>(toneAt(-20.0), pipeSourceFifo_, sampleRate);
    ASSERT_TRUE(tone->ok());
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    const MeterChannel& main = *engine().holders().mainChannel();
    const sonacore::SPLHistoryRecorder& recorder = main.levelHistory();
    ASSERT_TRUE(runUntil([&] { return recorder.duration() >= 3.0; }, 15000ms));

    tone.reset();
    ASSERT_TRUE(unloadPipeSource());
    ASSERT_TRUE(runUntil([&] { return main.sourceLost(); }, 15000ms));
    // The history goes on growing while the input is away; the next wait relies on that to make
    // the loss at least 2 s long.
    const double lostAt = recorder.duration();
    ASSERT_TRUE(runUntil([&] { return recorder.duration() >= lostAt + 2.0; }, 15000ms));
    // Still away: the report names the loss to the end.
    const auto away = LevelHistoryReport::make(engine(), UUID::main, QDateTime::currentDateTime());
    ASSERT_TRUE(away);
    EXPECT_TRUE(away->plainText().contains(QRegularExpression(QStringLiteral(" lost from \\d+:\\d\\d \\([0-9:]+\\) to "
                                                                             "the end\\n"))))
        << away->plainText().toStdString();

    // The same name as before, so that the device selected in the settings is found again.
    ASSERT_TRUE(loadPipeSource("tonvista_lost", sampleRate)) << "could not load the pipe source again";
    tone = std::make_unique<PipeWriter>(toneAt(-20.0), pipeSourceFifo_, sampleRate);
    ASSERT_TRUE(tone->ok());
    ASSERT_TRUE(runUntil(
        [&] {
            // The empty check has to come before marks.back(), which is undefined on an empty
            // container. The last mark must be a return, with 2 s of history after it.
            const auto& marks = main.levelHistoryInputChanges();
            return !main.sourceLost() && !marks.empty() && marks.back().back
                && recorder.duration() >= marks.back().elapsed + 2.0;
        },
        20000ms))
        << engine().status().errorMessage().value_or("");
    engine().measurement().stop();

    const auto report = LevelHistoryReport::make(engine(), UUID::main, QDateTime::currentDateTime());
    ASSERT_TRUE(report);
    const QString text = report->plainText();
    // Groups 1 to 5 are the input's name and the start and end of the loss; 6 and 7 are the name
    // and time in the row below. For "lost 0:03–0:09" that row must read "back from 0:09".
    const QRegularExpressionMatch lost = QRegularExpression(
        QStringLiteral("\\n +(.+) lost (\\d+):(\\d\\d)\u2013(\\d+):(\\d\\d) \\([0-9:\u2013]+\\)\\n "
                       "+(.+) back from (\\d+:\\d\\d) "))
                                             .match(text);
    ASSERT_TRUE(lost.hasMatch()) << text.toStdString();
    EXPECT_EQ(lost.captured(1), lost.captured(6)) << "the same input, named as its marks name it";
    EXPECT_EQ(lost.captured(4) + QStringLiteral(":") + lost.captured(5), lost.captured(7));
    const int from = lost.captured(2).toInt() * 60 + lost.captured(3).toInt();
    const int to = lost.captured(4).toInt() * 60 + lost.captured(5).toInt();
    // Strictly less holds even in whole seconds, as the loss spans at least the 2 s waited for
    // above.
    EXPECT_LT(from, to);
    // A second of slack, since the loss is dated from where the readings stopped and printed in
    // whole seconds: 2.9 s may read 0:02.
    EXPECT_GE(double(from), 3.0 - 1.0) << "not before the readings it measured";
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\n  Input lost +\\d+:\\d\\d\\n"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("the time the input was lost"))) << text.toStdString();
    // Once the input is back the loss has an end, so the open wording of the earlier report must
    // be gone.
    EXPECT_FALSE(text.contains(QStringLiteral("to the end"))) << text.toStdString();

    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("lost.pdf"));
    exportLevelHistory(engine(), nullptr, [&](QWidget*, const LevelHistoryExportRequest&) {
        return std::optional(LevelHistoryExportChoice{pdf, LevelHistoryExportFormat::pdf, {UUID::main}});
    });
    ASSERT_FALSE(engine().status().errorMessage()) << *engine().status().errorMessage();
    QProcess pdftotext;
    // The -layout option keeps a row's words on one line, and "-" sends the text to standard
    // output.
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(30000));
    const QString pdfText = QString::fromUtf8(pdftotext.readAllStandardOutput());
    // Built from the text report's own captures, so the PDF has to show the same times.
    const QString span = lost.captured(2) + QStringLiteral(":") + lost.captured(3) + QStringLiteral("\u2013")
        + lost.captured(4) + QStringLiteral(":") + lost.captured(5);
    EXPECT_TRUE(pdfText.contains(QStringLiteral(" lost ") + span)) << pdfText.toStdString();

    const QString shots = qEnvironmentVariable("TONVISTA_SHOTS_DIR");
    if (!shots.isEmpty()) {
        QFile::remove(shots + QStringLiteral("/report-lost-audio.pdf"));
        QFile::copy(pdf, shots + QStringLiteral("/report-lost-audio.pdf"));
        QFile summary(shots + QStringLiteral("/report-lost-audio.txt"));
        if (summary.open(QIODevice::WriteOnly))
            summary.write(text.toUtf8());
    }
}
