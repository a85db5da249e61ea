// The level-history export: the PDF as poppler reads it (pages, sizes, text, fonts, pixels),
// the PNG of stacked pages, the text file, the failures (nothing recorded, nothing for the
// ticked channels, an unwritable folder, Cancel) and the export dialog.

#include "../engine/FullDisk.h"
#include "LevelHistoryReportTestSupport.h"

#include "bindings/ChannelColorDot.h"
#include "kit/Theme.h"
#include "modules/ModulePanel.h"
#include "modules/levelhistory/LevelHistoryExport.h"
#include "modules/levelhistory/LevelHistoryPanelView.h"
#include "modules/levelhistory/LevelHistoryReportPage.h"
#include "windows/ModuleKinds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <map>

#include <unistd.h>

using namespace tonvista;
using namespace tonvista::testing;

namespace {

// Runs a poppler tool; its standard output, or an empty text with a test failure.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started also ends up here, because waitForFinished() then returns
    // false. The exit code means something only after a normal exit, so that is asked first.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed (tools/install-deps.sh installs poppler-utils): "
                      << process.readAllStandardError().toStdString();
        return {};
    }
    // The patterns of the tests hold characters such as "·" and "≥", so the output has to be read
    // as UTF-8.
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The red that redProbe()'s pixel shows faintly: the tests expect it at 18 % over the page
// background.
QColor red()
{
    return QColor::fromRgbF(0.9f, 0.2f, 0.2f);
}

// A channel for the dialog tests, which need no recording. The id is new on each call, so equal
// names still make different channels. The values are given by position and have to follow the
// order of ChannelInfo's fields.
ChannelInfo namedChannel(const char* name)
{
    return ChannelInfo{QUuid::createUuid(), name, std::nullopt, 0, std::nullopt, {}, true, false,
        pipeline_test::noCalibration(), false};
}

// Records sessions in the engine, runs the export command with a prepared answer in place of the
// dialog, and looks at the file or the error message that results. reports() builds the same
// reports directly, as the source of the expected texts and positions.
class LevelHistoryExportTest : public ReportFixture {
protected:
    // The main input (calibrated, 70 dB then 105 dB, paused once for 95 s) and a disabled
    // uncalibrated channel "FOH" (never paused): two pages of different heights.
    void recordTwoChannels()
    {
        // The measurement reads its time from `now`, so a pause gets its length by moving that
        // member and no test has to wait.
        engine->measurement().setClock([this] { return now; });
        foh = addExtraChannel("FOH", true);
        // The list is copied, changed and set again as a whole; that also keeps the channel's id,
        // by which `foh` finds its recording.
        std::vector<ChannelConfig> list = engine->settings().extraChannels();
        list.back().isEnabled = false;
        engine->settings().extraChannels.set(list);
        // Has to come before the main input's session, which is recorded with the calibration
        // found in the settings.
        calibrateMain(100.0);
        now = Measurement::Clock::time_point{} + std::chrono::seconds(1000);
        engine->measurement().beginRun(now);
        // The 1201 values span two minutes and step from the lower to the upper level at one
        // minute; the expected figures of the tests rest on that.
        recordSession(
            UUID::main, utc(2026, 10, 8, 14, 32), engine->settings().calibration(), 1201, stepLevels(70, 105), now);
        // Recorded without a start time of the run, unlike the main input's session, so the pause
        // below does not count for this channel.
        recordSession(foh.id, utc(2026, 10, 8, 14, 30), pipeline_test::noCalibration(), 1201, stepLevels(-40, -2));
        // The order matters: the clock moves between pause() and resume(), so just those 95 s
        // become the "Paused 1:35" of the main input's page.
        engine->measurement().pause();
        now += std::chrono::seconds(95);
        engine->measurement().resume();
        engine->measurement().stop();
    }

    // Reports with a fixed export time of 15:00, which an exported file does not share. The result
    // of make() is used unchecked, so each id needs a recorded history.
    std::vector<LevelHistoryReport> reports(const std::vector<QUuid>& ids)
    {
        std::vector<LevelHistoryReport> out;
        for (const QUuid& id : ids)
            out.push_back(*LevelHistoryReport::make(*engine, id, utc(2026, 10, 8, 15, 0)));
        return out;
    }

    // Exports through the command with a dialog that answers `choice`; the requests it saw.
    std::vector<LevelHistoryExportRequest> exportWith(std::optional<LevelHistoryExportChoice> choice)
    {
        std::vector<LevelHistoryExportRequest> seen;
        // The function stands in for the dialog: it notes what it was asked and answers at once,
        // with no value meaning Cancel. The list stays empty when the command gives up before
        // asking.
        exportLevelHistory(*engine, nullptr, [&](QWidget*, const LevelHistoryExportRequest& request) {
            seen.push_back(request);
            return choice;
        });
        return seen;
    }

    // The centre of the faint area of a red column of the main input's page: at 95 s, 65 dB
    // (between grid lines), in page points.
    QPointF redProbe(const LevelHistoryReportPageLayout& layout)
    {
        // The plot rectangle is worked out for a graph at the origin and then moved to the graph's
        // place on the page.
        const QRectF plot = levelHistoryPlotRect(layout.graph.size()).translated(layout.graph.topLeft());
        // The time axis spans the whole recording. 95 s lies in its second half, where the level
        // is 105 dB, so a point at 65 dB on the axis from 60 to 110 dB is inside the column.
        const LevelHistoryTimeRange time{0.0, engine->holders().mainChannel()->levelHistory().duration()};
        return {levelHistoryX(95.0, time, plot), levelHistoryY(65.0, LevelRange{60.0, 110.0}, plot)};
    }

    // Exports every format over an old report of 8,000 bytes in `folder` after `makeFull`
    // (called once the old reports are there): each old report stays byte for byte and the
    // error says why.
    void expectEveryFormatRefused(const QString& folder, const std::function<void()>& makeFull, const char* reason)
    {
        const QByteArray old(8000, 'r');
        const struct {
            LevelHistoryExportFormat format;
            QString path;
        } cases[] = {
            {LevelHistoryExportFormat::text, folder + QStringLiteral("/report.txt")},
            {LevelHistoryExportFormat::pdf, folder + QStringLiteral("/report.pdf")},
            {LevelHistoryExportFormat::png, folder + QStringLiteral("/report.png")},
        };
        // The old reports are written before makeFull(), since afterwards the disk or the size
        // limit would refuse them too.
        for (const auto& c : cases) {
            QFile file(c.path);
            // An assertion that fails in here ends this helper and not the test that called it.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(old), old.size());
        }
        makeFull();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path.toStdString());
            // Cleared for each format, so that the message checked below comes from this export
            // and not from the one before.
            engine->status().setErrorMessage(std::nullopt);
            exportWith(LevelHistoryExportChoice{c.path, c.format, {UUID::main}});
            EXPECT_EQ(engine->status().errorMessage(), std::string(levelHistoryExportFailedPrefix) + reason);
            QFile file(c.path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The whole content is compared, so a file that was cut short or partly overwritten
            // fails as well.
            EXPECT_EQ(file.readAll(), old);
        }
    }

    // The time the measurement's clock reports once recordTwoChannels() has installed it; it moves
    // only when the code above sets it.
    Measurement::Clock::time_point now{};
    // Filled by recordTwoChannels(); its id means nothing before that.
    ChannelConfig foh;
    // Receives the exported files and is removed together with the fixture, so each test starts
    // with an empty folder.
    QTemporaryDir dir;
};

TEST_F(LevelHistoryExportTest, PdfAsPopplerReadsIt)
{
    recordTwoChannels();
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    // The order of the ids is the order of the pages: the main input first, then "FOH".
    exportWith(LevelHistoryExportChoice{path, LevelHistoryExportFormat::pdf, {UUID::main, foh.id}});
    // The message after the assertion is evaluated only on failure, when there is an error text to
    // read.
    ASSERT_FALSE(engine->status().errorMessage()) << *engine->status().errorMessage();
    ASSERT_TRUE(QFile::exists(path));

    // The layout is worked out again here, and its sizes are the ones that the pages in the file
    // have to show.
    const auto layouts = std::vector{layoutLevelHistoryReportPage(reports({UUID::main}).front()),
        layoutLevelHistoryReportPage(reports({foh.id}).front())};
    EXPECT_GT(layouts[0].size.height(), layouts[1].size.height()); // the main input's "Paused" row

    // With a page range, pdfinfo lists a size for each page; without one it prints a single size.
    const QString info = run(QStringLiteral("pdfinfo"),
        {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("2"), path});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n")))) << info.toStdString();
    for (int page = 0; page < 2; ++page) {
        // One layout unit is one PDF point, so the heights go into the pattern unscaled, as whole
        // numbers.
        const QString size = QStringLiteral("Page\\s+%1 size:\\s+1400 x %2 pts")
                                 .arg(page + 1)
                                 .arg(static_cast<int>(layouts[static_cast<std::size_t>(page)].size.height()));
        EXPECT_TRUE(info.contains(QRegularExpression(size))) << size.toStdString() << "\n" << info.toStdString();
    }

    // "-layout" keeps a label and its value side by side, which the patterns below rely on, and
    // "-" sends the text to standard output.
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // The figures follow from the recording. The first 3 s after the start are left out, so 117 s
    // remain, and the upper level fills 60 s of them, 51.3 %. It is therefore exceeded for 50 % of
    // the time but not for 90 %, which gives 105, 105 and 70 dB.
    for (const char* pattern : {"Main Input · Level History · SPL A Fast", "FOH · Level History · SPL A Fast",
             "Exported \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d · Tonvista ",
             "SESSION\\s+LEVELS\\s+STATISTICS · SPL A FAST", "Paused\\s+1:35",
             "Calibration\\s+Reference tone, offset \\+100\\.0 dB", "L10 / L50 / L90\\s+105\\.0 / 105\\.0 / 70\\.0 dB",
             "Time ≥ -3 dBFS\\s+1:00 \\(51\\.3 %\\)",
             "L10/L50/L90 are the levels exceeded for 10 %, 50 % and 90 % of the time the statistics cover",
             "MAX -?\\d+\\.\\d"}) {
        EXPECT_TRUE(text.contains(QRegularExpression(QString::fromUtf8(pattern)))) << pattern << "\n"
                                                                                   << text.toStdString();
    }
    // pdftotext ends each page with a form feed.
    EXPECT_EQ(text.count(QLatin1Char('\f')), 2) << "two pages";

    // Every page is shapes and text, the graph included: no image to blur when printed.
    const QStringList images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The heading of pdfimages takes two lines, the column names and a dashed rule; a third line
    // would be an image.
    EXPECT_EQ(images.size(), 2) << "only the list's heading:\n" << images.join(QLatin1Char('\n')).toStdString();

    const QStringList fonts = run(QStringLiteral("pdffonts"), {path}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // pdffonts has the same two heading lines, so more than two means at least one font, and the
    // loop below has something to check.
    ASSERT_GT(fonts.size(), 2) << fonts.join(QLatin1Char('\n')).toStdString();
    // The columns at the end of a line are embedded, subset, Unicode map and the two numbers of
    // the font object. The pattern is tied to the end because font names and types can hold
    // spaces.
    const QRegularExpression flags(QStringLiteral("\\s(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$"));
    for (const QString& line : fonts.mid(2)) {
        const auto match = flags.match(line);
        EXPECT_TRUE(match.hasMatch() && match.captured(1) == QLatin1String("yes"))
            << "not embedded: " << line.toStdString();
    }

    // At 72 dpi one pixel is one point, so positions of the layout serve directly as pixel
    // positions. The files become page-1.png and page-2.png.
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), path,
            dir.filePath(QStringLiteral("page"))});
    for (int page = 0; page < 2; ++page) {
        const QImage image(dir.filePath(QStringLiteral("page-%1.png").arg(page + 1)));
        ASSERT_FALSE(image.isNull());
        const QSizeF expected = layouts[static_cast<std::size_t>(page)].size;
        EXPECT_EQ(image.size(), expected.toSize());
        // The background has to reach into the corners, which shows that the page is painted to
        // its edges and not left white.
        for (const QPoint corner : {QPoint(1, 1), QPoint(image.width() - 2, 1), QPoint(1, image.height() - 2),
                 QPoint(image.width() - 2, image.height() - 2)})
            EXPECT_TRUE(near(image.pixelColor(corner), Theme::background()))
                << page << " " << corner.x() << "," << corner.y();
    }
    const QImage first(dir.filePath(QStringLiteral("page-1.png")));
    // The area under the level is red at 18 % over the background, with a small tolerance for
    // rounding in the drawing.
    const QColor probe = first.pixelColor(redProbe(layouts[0]).toPoint());
    EXPECT_TRUE(near(probe, blend(Theme::background(), red(), 0.18), 3))
        << probe.name().toStdString() << " expected " << blend(Theme::background(), red(), 0.18).name().toStdString();
}

// Every figure of the text report is in the PDF's text and on the PNG, whatever the length
// of device names, file names and session lines: the PDF read back region by region (each
// section, the footnote) says what the report's section says, and every line the page lays
// out (the PNG's too) carries ink where it is placed.
TEST_F(LevelHistoryExportTest, PdfAndPngHoldEveryFigureOfTheTextReport)
{
    // Without spaces, and with the ligatures poppler reads ("ﬁ") as their letters.
    const auto unspaced = [](const QString& t) {
        return t.normalized(QString::NormalizationForm_KC).remove(QRegularExpression(QStringLiteral("\\s")));
    };
    // The figures of a text: numbers, times and dates, each as often as it occurs.
    const auto figures = [](const QString& text) {
        std::map<QString, int> count;
        // Digits joined by dots, colons or hyphens count as one figure: "2026-10-08 14:32:03"
        // gives two, "-23.4" one. A date that was split or cut would so be missed as a whole.
        const QRegularExpression figure(QStringLiteral("-?\\d+(?:[.:-]\\d+)*"));
        for (auto it = figure.globalMatch(text); it.hasNext();)
            ++count[it.next().captured(0)];
        return count;
    };
    // Each case records into the engine and names the channels to report. The function runs inside
    // the loop, so its reports are made right after its own recording.
    const struct {
        const char* name;
        std::function<std::vector<QUuid>()> record;
    } cases[] = {
        {"two channels",
            [&] {
                recordTwoChannels();
                return std::vector<QUuid>{UUID::main, foh.id};
            }},
        {"long device and file names, two restarts and a return",
            [&] {
                recordLongLineSession();
                return std::vector<QUuid>{UUID::main};
            }},
        {"lost to the end",
            [&] {
                recordLongLineSession(true);
                return std::vector<QUuid>{UUID::main};
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<LevelHistoryReport> made = reports(c.record());
        const QString path = dir.filePath(QStringLiteral("figures.pdf"));
        {
            // The block closes the file, and with that writes it out, before poppler opens it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(levelHistoryReportPDF(*engine, made));
        }
        // Painted from the same reports as the PDF, so both hold the same figures and export time.
        const QImage image = levelHistoryReportImage(*engine, made);
        ASSERT_FALSE(image.isNull());
        // With TONVISTA_SHOTS_DIR set, the three files are saved there to be looked at.
        if (const QString shots = qEnvironmentVariable("TONVISTA_SHOTS_DIR"); !shots.isEmpty()) {
            // The first two words of the case name the files: "two-channels", "long-device",
            // "lost-to".
            const QString name = shots + QStringLiteral("/report-figures-")
                + QString::fromLatin1(c.name).split(QLatin1Char(' ')).mid(0, 2).join(QLatin1Char('-'));
            // QFile::copy() does not overwrite, so the file of an earlier run has to go first.
            QFile::remove(name + QStringLiteral(".pdf"));
            QFile::copy(path, name + QStringLiteral(".pdf"));
            image.save(name + QStringLiteral(".png"));
            QFile text(name + QStringLiteral(".txt"));
            if (text.open(QIODevice::WriteOnly))
                text.write(LevelHistoryReport::plainText(made).toUtf8());
        }
        double pageTop = 0.0; // of the page in the PNG, in points
        for (std::size_t p = 0; p < made.size(); ++p) {
            const LevelHistoryReport& report = made[p];
            const LevelHistoryReportPageLayout layout = layoutLevelHistoryReportPage(report);
            const QString page = QString::number(p + 1);
            // Reads the text of one rectangle of the page. pdftotext works at 72 dpi here, so its
            // pixels are points; it takes whole numbers, hence the aligned rectangle. The few
            // points around the box keep letters at its edge from being lost.
            const auto textIn = [&](const QRectF& box) {
                const QRect area = box.adjusted(-3, -2, 3, 2).toAlignedRect();
                return run(QStringLiteral("pdftotext"),
                    {QStringLiteral("-f"), page, QStringLiteral("-l"), page, QStringLiteral("-layout"),
                        QStringLiteral("-x"), QString::number(area.x()), QStringLiteral("-y"),
                        QString::number(area.y()), QStringLiteral("-W"), QString::number(area.width()),
                        QStringLiteral("-H"), QString::number(area.height()), path, QStringLiteral("-")});
            };
            for (std::size_t s = 0; s < report.sections.size(); ++s) {
                const LevelHistoryReport::Section& section = report.sections[s];
                // The page prints section titles in capitals, so the expected text has them too.
                // Labels and values are joined without spaces because both sides are compared
                // without them.
                QString expected = section.title.toUpper();
                for (const LevelHistoryReport::Row& row : section.rows)
                    expected += row.label + row.value;
                // Compared for equality, so a missing row fails as well as a foreign text reaching
                // into the frame.
                EXPECT_EQ(unspaced(textIn(layout.sections[s].frame)).toStdString(), unspaced(expected).toStdString())
                    << section.title.toStdString();
            }
            // The footnote runs over several lines on the page; taking out the white space removes
            // the line breaks too.
            EXPECT_EQ(unspaced(textIn(layout.footnote)).toStdString(), unspaced(report.footnote).toStdString());

            const QString whole = run(QStringLiteral("pdftotext"),
                {QStringLiteral("-f"), page, QStringLiteral("-l"), page, QStringLiteral("-layout"), path,
                    QStringLiteral("-")});
            std::map<QString, int> inPdf = figures(whole);
            // At least as often, not exactly: the whole page is read, and the graph's labels can
            // repeat a figure. A figure the PDF lacks gets a count of 0 from the map's index
            // operator and fails.
            for (const auto& [figure, count] : figures(report.plainText()))
                EXPECT_GE(inPdf[figure], count) << figure.toStdString() << "\n" << whole.toStdString();

            for (const LevelHistoryReportPageLayout::Line& line : layout.lines) {
                int ink = 0;
                // The PNG has two pixels per point and holds the pages below one another, so a
                // line's box is scaled by 2 and moved down by the pages above it. Cutting it to
                // the image keeps the pixel reads in range.
                const QRect pixels = QRectF(line.box.topLeft() * 2 + QPointF(0, pageTop * 2), line.box.size() * 2)
                                         .toAlignedRect()
                                         .intersected(image.rect());
                // QRect's bottom() and right() are the last pixels inside, hence the comparisons
                // with <=.
                for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
                    for (int x = pixels.left(); x <= pixels.right(); ++x)
                        ink += near(image.pixelColor(x, y), Theme::background(), 8) ? 0 : 1;
                }
                EXPECT_GT(ink, 0) << line.text.toStdString();
                // Lines end at the page's right margin of 28 points, so at 1372 of the 1400
                // points.
                EXPECT_LE(line.box.right(), 1400 - 28) << line.text.toStdString();
            }
            // The extra point is the rule between two pages, two pixels high in the PNG.
            pageTop += layout.size.height() + 1.0;
        }
    }
}

// A loudness report names the target it was checked against, its level, tolerance and
// true-peak ceiling, and the traffic light's verdict on each graded figure, in words in
// every format and in the verdict's colour on the PDF's and the PNG's page. A preset keeps
// its name; one changed in the settings (named "Custom" there) is named by its preset with
// what changed. The PDF's text is as printed, without ligatures.
TEST_F(LevelHistoryExportTest, LoudnessReportsStateTheTargetAndEachVerdictInEveryFormat)
{
    const LoudnessColors colors = LoudnessColors::defaultColors();
    // With this on, the main input's report states LUFS, a target and verdicts instead of sound
    // levels.
    engine->settings().mainInputMeasuresLoudness.set(true);
    // Starts at 14:32:00 with -30 and goes to -20 after a minute. The maximum is therefore at 1:00
    // (14:33:00), and the minimum at 0:03, because the first 3 s after the start are left out.
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 1201, stepLevels(-30, -20));
    const auto& presets = LoudnessTarget::presets();
    // Named "Custom" like a free target, but it shares level and ceiling with its preset, so the
    // report is expected to name the preset and the changed tolerance.
    LoudnessTarget narrowed = presets[0]; // EBU R128 with the tolerance stepped to 0.5
    narrowed.name = "Custom";
    narrowed.toleranceLU = 0.5;
    // Differs from EBU R128 in the target level, and the report calls it just "Custom".
    const LoudnessTarget custom{"Custom", -22.5, 1.0, -1.0};
    using V = LoudnessVerdict;
    // The verdicts follow from level and tolerance. -23.4 lies within -24 to -22; -22.4 is above
    // the narrowed -23.5 to -22.5; -26.5 is below -26 to -22; -22.0 lies within -23.5 to -21.5. A
    // true peak equal to the ceiling, -1.0 against -1, is still within it, while -0.9 is over.
    const struct Case {
        const char* what;
        LoudnessTarget target;
        double integrated;
        double truePeak;
        const char* name;
        const char* level;
        V integratedVerdict;
        V truePeakVerdict;
    } cases[] = {
        {"EBU R128, on target, true peak at the ceiling", presets[0], -23.4, -1.0, "EBU R128 (\u221223 LUFS)",
            "-23 LUFS \u00B11 LU, true-peak ceiling -1 dBTP", V::onTarget, V::withinCeiling},
        {"EBU R128 narrowed, above target, true peak over the ceiling", narrowed, -22.4, -0.3,
            "EBU R128 (\u221223 LUFS), changed: tolerance \u00B10.5 LU",
            "-23 LUFS \u00B10.5 LU, true-peak ceiling -1 dBTP", V::aboveTarget, V::overCeiling},
        {"ATSC A/85, below target", presets[1], -26.5, -2.5, "ATSC A/85 (\u221224 LKFS)",
            "-24 LUFS \u00B12 LU, true-peak ceiling -2 dBTP", V::belowTarget, V::withinCeiling},
        {"Custom, on target, true peak over", custom, -22.0, -0.9, "Custom",
            "-22.5 LUFS \u00B11 LU, true-peak ceiling -1 dBTP", V::onTarget, V::overCeiling},
    };
    // Whether the value's line of row `row` of the Levels section holds ink of `color` (the
    // glyphs' cores) in an image of the page at `scale` pixels per point.
    const auto inkOf = [](const QImage& image, const LevelHistoryReportPageLayout& layout, int row, double scale,
                           const QColor& color) {
        for (const LevelHistoryReportPageLayout::Line& line : layout.lines) {
            // Section 1 is Levels, where rows 0, 1 and 2 are the integrated loudness, the range
            // and the true peak. The loop goes on after a line without the colour, so a value that
            // wraps is searched in full.
            if (line.kind != LevelHistoryReportPageLayout::Text::value || line.section != 1 || line.row != row)
                continue;
            // The layout is in points, so the same search serves any image once its scale is
            // given.
            const QRect pixels = QRectF(line.box.topLeft() * scale, line.box.size() * scale).toAlignedRect();
            for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
                for (int x = pixels.left(); x <= pixels.right(); ++x)
                    if (near(image.pixelColor(x, y), color, 12))
                        return true;
            }
        }
        return false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine->settings().loudnessTarget.set(c.target);
        {
            // The readings are set directly on the main channel, so the figures of the case are
            // exact and do not depend on a measured signal. The range of 4.24 has to appear
            // rounded, as "4.2 LU".
            sonacore::LoudnessReadings readings;
            readings.integrated = c.integrated;
            readings.range = 4.24;
            readings.truePeakMax = c.truePeak;
            engine->holders().mainChannel()->live().update().setLoudness(readings);
        }
        // Built after target and readings are set, since the report is graded from both.
        const std::vector<LevelHistoryReport> made = reports({UUID::main});
        const LevelHistoryReport& report = made.front();
        // The expected words: one decimal, the unit, a middle dot and the verdict.
        const QString integrated = QString::number(c.integrated, 'f', 1) + QStringLiteral(" LUFS \u00B7 ")
            + loudnessVerdictText(c.integratedVerdict);
        const QString truePeak = QString::number(c.truePeak, 'f', 1) + QStringLiteral(" dBTP \u00B7 ")
            + loudnessVerdictText(c.truePeakVerdict);
        // Label and value of each row that says what was checked and how it came out.
        const std::vector<std::pair<QString, QString>> rows{
            {QStringLiteral("Levels"),
                QStringLiteral("LUFS (ITU-R BS.1770 / EBU R128), target ") + QString::fromUtf8(c.name)},
            {QStringLiteral("Target"), QString::fromUtf8(c.level)}, {QStringLiteral("Integrated"), integrated},
            {QStringLiteral("Loudness Range"), QStringLiteral("4.2 LU")}, {QStringLiteral("True Peak Max"), truePeak},
            {QStringLiteral("Max (Short-Term)"),
                QStringLiteral("-20.0 LUFS at 1:00 (14:33:00) \u00B7 ")
                    + loudnessVerdictText(*loudnessVerdict(-20.0, c.target))},
            {QStringLiteral("Min (Short-Term)"), QStringLiteral("-30.0 LUFS at 0:03 (14:32:03) \u00B7 below target")}};

        // Text: each row whole, on a line of its own.
        const QString txt = dir.filePath(QStringLiteral("loudness.txt"));
        // Text and PDF go through the whole export command; the PNG's page is painted directly
        // further down.
        exportWith(LevelHistoryExportChoice{txt, LevelHistoryExportFormat::text, {UUID::main}});
        QFile file(txt);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString summary = QString::fromUtf8(file.readAll());
        for (const auto& [label, value] : rows) {
            // Two spaces before the label and a line break right after the value: a row that was
            // wrapped, cut or followed by other words does not match. Label and value are escaped
            // because they hold dots and brackets.
            const QRegularExpression line(QStringLiteral("\n  ") + QRegularExpression::escape(label)
                + QStringLiteral(" +") + QRegularExpression::escape(value) + QStringLiteral("\n"));
            EXPECT_TRUE(summary.contains(line)) << value.toStdString() << "\n" << summary.toStdString();
        }

        // PDF: the same words in its text layer, the letters as printed; the graded values in
        // their verdict's colour, the range plain.
        const QString pdf = dir.filePath(QStringLiteral("loudness.pdf"));
        exportWith(LevelHistoryExportChoice{pdf, LevelHistoryExportFormat::pdf, {UUID::main}});
        ASSERT_FALSE(engine->status().errorMessage()) << *engine->status().errorMessage();
        // "-raw" keeps the order in which the page was written, label before value. simplified()
        // turns line breaks into single spaces, so a value printed over two lines is still found.
        const QString text
            = run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")}).simplified();
        for (const auto& [label, value] : rows) {
            const QString words = (label + QStringLiteral(" ") + value).simplified();
            EXPECT_TRUE(text.contains(words)) << words.toStdString() << "\n" << text.toStdString();
        }
        EXPECT_TRUE(text.contains(QStringLiteral("in the first 3 s after Start"))) << text.toStdString();
        // U+FB01 is the single character for "fi"; with it in the text layer, a search for a word
        // with those letters would fail.
        EXPECT_FALSE(text.contains(QChar(0xFB01))) << "no \"fi\" ligature";

        const LevelHistoryReportPageLayout layout = layoutLevelHistoryReportPage(report);
        // 144 dpi gives two pixels per point, the scale of the PNG export, so both images are
        // searched with a factor of 2.0. "-singlefile" leaves out the page number and writes
        // loudness.png.
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                dir.filePath(QStringLiteral("loudness"))});
        const QImage page(dir.filePath(QStringLiteral("loudness.png")));
        ASSERT_FALSE(page.isNull());
        const QImage png = levelHistoryReportImage(*engine, made);
        ASSERT_FALSE(png.isNull());
        if (const QString shots = qEnvironmentVariable("TONVISTA_SHOTS_DIR"); !shots.isEmpty()) {
            // The position of the case in the table, 0 to 3, keeps the saved files apart.
            const QString name
                = shots + QStringLiteral("/report-loudness-") + QString::number(static_cast<int>(&c - cases));
            QFile::remove(name + QStringLiteral(".pdf"));
            QFile::copy(pdf, name + QStringLiteral(".pdf"));
            QFile::remove(name + QStringLiteral(".txt"));
            QFile::copy(txt, name + QStringLiteral(".txt"));
            png.save(name + QStringLiteral(".png"));
        }
        const std::vector<V> allVerdicts{V::aboveTarget, V::onTarget, V::belowTarget, V::overCeiling, V::withinCeiling};
        // The page of the PDF and the PNG go through the same colour checks.
        for (const auto& [image, format] : {std::pair{page, "PDF"}, std::pair{png, "PNG"}}) {
            SCOPED_TRACE(format);
            const QColor integratedColor = qColor(loudnessVerdictColor(c.integratedVerdict, colors));
            const QColor truePeakColor = qColor(loudnessVerdictColor(c.truePeakVerdict, colors));
            EXPECT_TRUE(inkOf(image, layout, 0, 2.0, integratedColor)) << integratedColor.name().toStdString();
            EXPECT_TRUE(inkOf(image, layout, 2, 2.0, truePeakColor)) << truePeakColor.name().toStdString();
            // The other colours are not on these lines, and the range is drawn plainly.
            for (V other : allVerdicts) {
                // Compared by colour and not by verdict, because two verdicts may be drawn in the
                // same colour and the line then rightly holds it.
                const QColor color = qColor(loudnessVerdictColor(other, colors));
                if (color != integratedColor) {
                    EXPECT_FALSE(inkOf(image, layout, 0, 2.0, color)) << color.name().toStdString();
                }
                if (color != truePeakColor) {
                    EXPECT_FALSE(inkOf(image, layout, 2, 2.0, color)) << color.name().toStdString();
                }
                // The range gets no verdict, so none of the five colours may be on its line.
                EXPECT_FALSE(inkOf(image, layout, 1, 2.0, color)) << color.name().toStdString();
            }
            // Shows that the range is there at all, in the plain text colour.
            EXPECT_TRUE(inkOf(image, layout, 1, 2.0, Theme::primaryText()));
        }
    }
}

// The dialog ticks the channels of the last export again, as long as they can be exported;
// without them it goes back to the level-history module's channel and its overlays.
TEST_F(LevelHistoryExportTest, TheNextExportTicksTheChannelsOfTheLast)
{
    // The module shows the main input, so neither this channel nor the next is ticked until an
    // export has chosen them.
    const ChannelConfig second = addExtraChannel("Second", true);
    const ChannelConfig third = addExtraChannel("Third", true);
    for (const QUuid& id : {UUID::main, second.id, third.id})
        recordSession(id, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 50, stepLevels(-40, -2));
    const QString path = dir.filePath(QStringLiteral("three.pdf"));
    const std::vector<QUuid> all{UUID::main, second.id, third.id};

    auto seen = exportWith(LevelHistoryExportChoice{path, LevelHistoryExportFormat::pdf, all});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].ticked, std::vector<QUuid>{UUID::main}) << "the module's channel at first";
    // One page per channel, and the three in the file show that the answer was used and not the
    // initial ticks.
    EXPECT_EQ(run(QStringLiteral("pdfinfo"), {path}).count(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))), 1);

    // The second export ticks all three again; a cancelled one leaves them.
    seen = exportWith(std::nullopt);
    EXPECT_EQ(seen[0].ticked, all);
    seen = exportWith(LevelHistoryExportChoice{path, LevelHistoryExportFormat::pdf, {second.id, third.id}});
    // Still the three channels of the first export: the cancelled one in between has not replaced
    // them.
    EXPECT_EQ(seen[0].ticked, all);
    seen = exportWith(std::nullopt);
    EXPECT_EQ(seen[0].ticked, (std::vector<QUuid>{second.id, third.id}));
    // Two channels are ticked, so the name holds no channel. The time in it is the start of the
    // recording, 14:32.
    EXPECT_EQ(seen[0].suggestedName, QStringLiteral("Level History 2026-10-08 1432"));

    // A remembered channel without history is left out; with none left, the module's choice.
    std::vector<ChannelConfig> list = engine->settings().extraChannels();
    // The list holds the extra channels without the main input, so index 1 is the second of them.
    list.erase(list.begin() + 1); // "Third"
    engine->settings().extraChannels.set(list);
    seen = exportWith(std::nullopt);
    // "Third" was part of the last export but is gone from the settings; the tick for "Second"
    // stays.
    EXPECT_EQ(seen[0].ticked, std::vector<QUuid>{second.id});
    exportWith(LevelHistoryExportChoice{path, LevelHistoryExportFormat::pdf, {third.id}});
    engine->settings().levelHistoryChannelID.set(second.id);
    seen = exportWith(std::nullopt);
    EXPECT_EQ(seen[0].ticked, std::vector<QUuid>{second.id});
}

TEST_F(LevelHistoryExportTest, PngStacksPagesWithARule)
{
    recordTwoChannels();
    const QString path = dir.filePath(QStringLiteral("report.png"));
    exportWith(LevelHistoryExportChoice{path, LevelHistoryExportFormat::png, {UUID::main, foh.id}});
    ASSERT_FALSE(engine->status().errorMessage()) << *engine->status().errorMessage();

    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    const auto layouts = std::vector{layoutLevelHistoryReportPage(reports({UUID::main}).front()),
        layoutLevelHistoryReportPage(reports({foh.id}).front())};
    // The first page's height in pixels, which is also the index of the rule's upper row.
    const int first = static_cast<int>(layouts[0].size.height()) * 2;
    EXPECT_EQ(image.width(), 2800);
    // Both pages at two pixels per point, and between them the rule of two rows.
    EXPECT_EQ(image.height(), first + 2 + static_cast<int>(layouts[1].size.height()) * 2);
    // Left edge, middle and right edge: the rule runs across the full width. The rows just above
    // and below it are background, so it is exactly two pixels high.
    for (int x : {0, 1400, 2799}) {
        EXPECT_TRUE(near(image.pixelColor(x, first), Theme::gridLineStrong(), 1)) << x;
        EXPECT_TRUE(near(image.pixelColor(x, first + 1), Theme::gridLineStrong(), 1)) << x;
        EXPECT_TRUE(near(image.pixelColor(x, first - 1), Theme::background(), 1)) << x;
        EXPECT_TRUE(near(image.pixelColor(x, first + 2), Theme::background(), 1)) << x;
    }
    for (const QPoint corner :
        {QPoint(0, 0), QPoint(2799, 0), QPoint(0, image.height() - 1), QPoint(2799, image.height() - 1)})
        EXPECT_TRUE(near(image.pixelColor(corner), Theme::background(), 1));
    // The main input's page is the upper one, so its position needs the scale and no offset.
    const QColor probe = image.pixelColor((redProbe(layouts[0]) * 2).toPoint());
    EXPECT_TRUE(near(probe, blend(Theme::background(), red(), 0.18), 3)) << probe.name().toStdString();
}

TEST_F(LevelHistoryExportTest, TextFileHoldsTheJoinedSummaries)
{
    recordTwoChannels();
    const QString path = dir.filePath(QStringLiteral("summary.txt"));
    exportWith(LevelHistoryExportChoice{path, LevelHistoryExportFormat::text, {UUID::main, foh.id}});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The summaries are joined by a line of 72 box-drawing dashes and an empty line. Splitting
    // into exactly two parts also shows that no such line follows the last summary.
    const QStringList parts = text.split(QStringLiteral("\n") + QString(72, QChar(0x2500)) + QStringLiteral("\n\n"));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_TRUE(parts[0].startsWith(QStringLiteral("Main Input \u00B7 Level History")));
    EXPECT_TRUE(parts[1].startsWith(QStringLiteral("FOH \u00B7 Level History")));
    // The same text as the reports give, but for the export time in the subtitles.
    const auto expected = reports({UUID::main, foh.id});
    // The command stamps the file with its own export time and reports() uses 15:00, so the time
    // is taken out on both sides before comparing.
    const QRegularExpression exported(QStringLiteral("Exported [0-9-]+ [0-9:]+"));
    // replace() changes the string it is called on, so it works on a copy of the constant text.
    EXPECT_EQ(QString(text).replace(exported, QStringLiteral("Exported")),
        LevelHistoryReport::plainText(expected).replace(exported, QStringLiteral("Exported")));
}

// A 20 s stall in a 1:20 session: the PDF, the PNG and the text each state the time without
// signal beside the session, and which time the figures cover.
TEST_F(LevelHistoryExportTest, EveryFormatStatesTheTimeWithoutSignal)
{
    recordStalledSession(20.0);
    const LevelHistoryReport report = reports({UUID::main}).front();
    const std::vector<LevelHistoryReport::Row>& session = report.sections.front().rows;
    const auto row = std::find_if(session.begin(), session.end(),
        [](const LevelHistoryReport::Row& r) { return r.label == QStringLiteral("No signal"); });
    // The iterator must not be read when the row is missing, so this check ends the test first.
    ASSERT_NE(row, session.end());
    EXPECT_EQ(row->value, QStringLiteral("0:20"));
    // The row's index of 1 is used again below to find its boxes in the layout.
    ASSERT_EQ(row - session.begin(), 1) << "beside the session's span";

    const QString pdf = dir.filePath(QStringLiteral("stall.pdf"));
    exportWith(LevelHistoryExportChoice{pdf, LevelHistoryExportFormat::pdf, {UUID::main}});
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // The session lasts 80 s, from 14:32:00 to 14:33:20. Less the 20 s without signal, 1:00 was
    // measured. The footnote's pattern allows white space of any kind between the words, as the
    // page may break the line there.
    for (const char* pattern : {"Session\\s+2026-10-08 14:32:00 – 14:33:20 \\(1:20\\)", "No signal\\s+0:20",
             "cover\\s+the\\s+1:00\\s+measured;\\s+the\\s+time\\s+without\\s+signal\\s+is\\s+not\\s+in\\s+them"}) {
        EXPECT_TRUE(text.contains(QRegularExpression(QString::fromUtf8(pattern)))) << pattern << "\n"
                                                                                   << text.toStdString();
    }

    // The PNG paints the row where the page puts it: text in its label's and value's boxes,
    // background in the space between them.
    const QString png = dir.filePath(QStringLiteral("stall.png"));
    exportWith(LevelHistoryExportChoice{png, LevelHistoryExportFormat::png, {UUID::main}});
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    const LevelHistoryReportPageLayout layout = layoutLevelHistoryReportPage(report);
    // Counts the pixels that differ clearly from the background. The single page starts at the top
    // of the image, so the box is just scaled.
    const auto inkIn = [&](const QRectF& box) {
        int ink = 0;
        const QRect pixels = QRectF(box.topLeft() * 2, box.size() * 2).toAlignedRect();
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                ink += near(image.pixelColor(x, y), Theme::background(), 8) ? 0 : 1;
        }
        return ink;
    };
    const auto& boxes = layout.sections.front().rows[1];
    // More than a few stray pixels, so there is real lettering in both boxes.
    EXPECT_GT(inkIn(boxes.label), 20);
    EXPECT_GT(inkIn(boxes.value), 20);
    // The gap starts 2 points after the label and ends 2 points before the value, which leaves out
    // the soft edges of the letters. The space in between must hold no ink, so neither text runs
    // into the other.
    EXPECT_EQ(inkIn(QRectF(boxes.label.right() + 2, boxes.label.top(), boxes.value.left() - boxes.label.right() - 4,
                  boxes.label.height())),
        0);

    const QString txt = dir.filePath(QStringLiteral("stall.txt"));
    exportWith(LevelHistoryExportChoice{txt, LevelHistoryExportFormat::text, {UUID::main}});
    QFile file(txt);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString summary = QString::fromUtf8(file.readAll());
    // The line break after "(1:20)" places the row directly below the session's line.
    EXPECT_TRUE(summary.contains(QStringLiteral("(1:20)\n  No signal         0:20\n"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("cover the 1:00 measured; the time without signal is not in them.")));
    ASSERT_FALSE(engine->status().errorMessage()) << *engine->status().errorMessage();
}

TEST_F(LevelHistoryExportTest, NothingToExport)
{
    // Nothing has been recorded, so the command reports that before it asks. The answer is a valid
    // one: had the dialog been asked, a file would have been written.
    const auto seen = exportWith(
        LevelHistoryExportChoice{dir.filePath(QStringLiteral("x.pdf")), LevelHistoryExportFormat::pdf, {UUID::main}});
    EXPECT_TRUE(seen.empty()) << "no dialog";
    EXPECT_EQ(engine->status().errorMessage(), std::optional<std::string>(levelHistoryNothingToExportMessage));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.pdf"))));
}

TEST_F(LevelHistoryExportTest, NoReportForTheTickedChannels)
{
    recordTwoChannels();
    // Added after the recording, so this channel exists but has no history. The two others have
    // one, and the dialog is therefore reached.
    const ChannelConfig empty = addExtraChannel("Empty", true);
    const QString path = dir.filePath(QStringLiteral("x.pdf"));
    // One channel without history and one id that belongs to no channel; both are passed over, and
    // with nothing left no file is made.
    exportWith(LevelHistoryExportChoice{path, LevelHistoryExportFormat::pdf, {empty.id, QUuid::createUuid()}});
    EXPECT_EQ(engine->status().errorMessage(), std::optional<std::string>(levelHistoryNoSelectedHistoryMessage));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(LevelHistoryExportTest, CancelIsSilent)
{
    recordTwoChannels();
    const auto seen = exportWith(std::nullopt);
    // Asked once, then left alone: no message, and no file in the folder, not even a temporary
    // one.
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_FALSE(engine->status().errorMessage());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// A folder that refuses new files: the message names the failure and the old file stays.
TEST_F(LevelHistoryExportTest, UnwritableFolderKeepsTheOldFile)
{
    recordTwoChannels();
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/report.pdf");
    {
        // Closed at the end of the block, so the old content is on disk before the folder is
        // locked.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old report");
    }
    // Permissions do not bind the superuser: the immutable attribute does.
    const bool root = geteuid() == 0;
    if (root) {
        // A missing chattr also gives a result other than 0, so the test is skipped then too.
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}) != 0)
            GTEST_SKIP() << "the file system has no immutable attribute";
    } else {
        // Without the write permission no file can be created or renamed in the folder. The old
        // report itself can still be written to, so it survives only if the export does not write
        // straight into it.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    }
    // Undoes the lock when the test ends, also after an assertion that returns early. It runs
    // before the fixture's temporary folder is removed, which could not be emptied while locked.
    struct Unlock {
        QString folder;
        bool root;
        ~Unlock()
        {
            if (root)
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
            else
                QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    } unlock{folder, root};

    exportWith(LevelHistoryExportChoice{path, LevelHistoryExportFormat::pdf, {UUID::main}});
    ASSERT_TRUE(engine->status().errorMessage());
    EXPECT_TRUE(QString::fromStdString(*engine->status().errorMessage())
                    .startsWith(QString::fromUtf8(levelHistoryExportFailedPrefix)))
        << *engine->status().errorMessage();
    // Longer than the bare prefix, so the system's reason follows it; the reason itself is not
    // compared because it depends on the system.
    EXPECT_GT(engine->status().errorMessage()->size(), std::string(levelHistoryExportFailedPrefix).size())
        << "with the reason";
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the old report"));
}

TEST_F(LevelHistoryExportTest, FullDiskKeepsTheOldReportOfEveryFormatAndSaysWhy)
{
    recordTwoChannels();
    const QString folder = dir.filePath(QStringLiteral("disk"));
    // Mounting needs rights that not every machine grants, so the test is skipped with the reason
    // when it fails.
    test::SmallDisk disk(folder);
    if (!disk.mounted())
        GTEST_SKIP() << disk.failure() << "; the file-size limit test fails the same writer";
    // The disk is filled once the old reports are on it, so that the export finds no room for the
    // new ones.
    expectEveryFormatRefused(
        folder, [&] { disk.fill(); }, "the disk is full. The previous file is kept.");
}

TEST_F(LevelHistoryExportTest, FileSizeLimitKeepsTheOldReportOfEveryFormatAndSaysWhy)
{
    recordTwoChannels();
    // Empty at first: the limit begins when the helper calls the function, after the old reports
    // are written, and ends with this test.
    std::optional<test::FileSizeLimit> limit;
    expectEveryFormatRefused(
        dir.path(), [&] { limit.emplace(256); },
        "the file is larger than this system allows. The previous file is kept.");
}

// The channels ticked at first: the module's channel and its overlays; the name then has
// no channel; with one ticked channel it carries that channel's name.
TEST_F(LevelHistoryExportTest, InitialTicksAndSuggestedName)
{
    const ChannelConfig second = addExtraChannel("Second", true);
    const ChannelConfig third = addExtraChannel("Third", true);
    for (const QUuid& id : {UUID::main, second.id, third.id})
        recordSession(id, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 50, stepLevels(-40, -2));
    // The module's channel comes first in the ticks and its overlay second.
    engine->settings().levelHistoryChannelID.set(second.id);
    engine->settings().levelHistoryOverlayChannelIDs.set({third.id});

    auto seen = exportWith(std::nullopt);
    ASSERT_EQ(seen.size(), 1u);
    // The main input is offered as well, though it is not ticked.
    EXPECT_EQ(seen[0].candidates.size(), 3u);
    EXPECT_EQ(seen[0].ticked, (std::vector<QUuid>{second.id, third.id}));
    EXPECT_EQ(seen[0].suggestedName, QStringLiteral("Level History 2026-10-08 1432"));

    // The export before was cancelled and so left no channels to remember; the ticks still come
    // from the module's settings.
    engine->settings().levelHistoryOverlayChannelIDs.set({});
    seen = exportWith(std::nullopt);
    EXPECT_EQ(seen[0].ticked, std::vector<QUuid>{second.id});
    EXPECT_EQ(seen[0].suggestedName, QStringLiteral("Level History Second 2026-10-08 1432"));
    EXPECT_FALSE(seen[0].folder.isEmpty());
}

TEST_F(LevelHistoryExportTest, DialogFormatsAndChannels)
{
    std::vector<ChannelInfo> channels;
    // The second name holds an ampersand for the check of its box further down.
    for (const char* name : {"Main Input", "A & B", "C"})
        channels.push_back(namedChannel(name));
    // The suggested name has a dot of its own, so that its "2 x" could be mistaken for an
    // extension.
    LevelHistoryExportDialog dialog(
        LevelHistoryExportRequest{channels, {channels[1].id}, QStringLiteral("Level History 1.2 x"), dir.path()});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Export Level History"));
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    // One control for the file type: the dialog's own filter is hidden and follows "Format:".
    for (const char* name : {"fileTypeCombo", "fileTypeLabel"}) {
        // These are the object names that Qt gives to parts of its own file dialog. They can be
        // found only when the native dialog is not used.
        const auto* own = dialog.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(own, nullptr) << name;
        // The dialog is not shown in this test, so isVisible() would be false in any case;
        // isVisibleTo() tells whether the widget would appear with it.
        EXPECT_FALSE(own->isVisibleTo(&dialog)) << name;
    }
    // The menu lists the formats in the order of the enumeration, so the value is the index.
    dialog.formatMenu().setCurrentIndex(static_cast<int>(LevelHistoryExportFormat::png));
    EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("PNG Image (*.png)"));
    dialog.formatMenu().setCurrentIndex(static_cast<int>(LevelHistoryExportFormat::pdf));
    ASSERT_EQ(dialog.channelBoxes().size(), 3u);
    // The ampersand is doubled so that the box shows it and does not make a shortcut of it.
    EXPECT_EQ(dialog.channelBoxes()[1]->text(), QStringLiteral("A && B"));
    EXPECT_EQ(dialog.selectedChannelIDs(), std::vector<QUuid>{channels[1].id});
    // The last ticked channel stays ticked.
    dialog.channelBoxes()[1]->click();
    EXPECT_EQ(dialog.selectedChannelIDs(), std::vector<QUuid>{channels[1].id});
    dialog.channelBoxes()[2]->click();
    EXPECT_EQ(dialog.selectedChannelIDs(), (std::vector<QUuid>{channels[1].id, channels[2].id}));

    // The extension follows the format, also for a name with a dot of its own.
    const QString base = QDir(dir.path()).filePath(QStringLiteral("Level History 1.2 x"));
    EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("pdf"));
    EXPECT_EQ(dialog.chosenPath(), base + QStringLiteral(".pdf"));
    // Ends on PDF again, the format that the typed name "mine.pdf" below starts from.
    const std::vector<std::pair<int, QString>> formats{
        {1, QStringLiteral("png")}, {2, QStringLiteral("txt")}, {0, QStringLiteral("pdf")}};
    for (const auto& [index, suffix] : formats) {
        dialog.formatMenu().setCurrentIndex(index);
        EXPECT_EQ(static_cast<int>(dialog.format()), index);
        EXPECT_EQ(dialog.defaultSuffix(), suffix);
        EXPECT_TRUE(dialog.nameFilters().join(QString()).contains(QStringLiteral("*.") + suffix));
        // The suffix is added to the full name; "Level History 1.2 x" is not cut at its dot.
        EXPECT_EQ(dialog.chosenPath().toStdString(), (base + QStringLiteral(".") + suffix).toStdString());
    }
    EXPECT_EQ(dialog.formatMenu().itemText(0), QStringLiteral("PDF Report"));
    EXPECT_EQ(dialog.formatMenu().itemText(1), QStringLiteral("PNG Image"));
    EXPECT_EQ(dialog.formatMenu().itemText(2), QStringLiteral("Summary Text"));

    // A typed name with the old format's extension takes the new one; accepting selects the
    // file that will be written.
    dialog.selectFile(QStringLiteral("mine.pdf"));
    // The extension belongs to the format being left, so it is replaced and not added to, which
    // would give "mine.pdf.txt".
    dialog.formatMenu().setCurrentIndex(2);
    EXPECT_EQ(dialog.chosenPath(), QDir(dir.path()).filePath(QStringLiteral("mine.txt")));
    dialog.selectFile(QStringLiteral("other"));
    // The format is still text, so the bare name "other" gets its extension on accepting.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedFiles().value(0), QDir(dir.path()).filePath(QStringLiteral("other.txt")));
}

TEST_F(LevelHistoryExportTest, TypedExtensionChoosesTheFormatAndTheNextDialogKeepsIt)
{
    const ChannelInfo info = namedChannel("Main Input");
    const LevelHistoryExportRequest request{{info}, {}, QStringLiteral("x"), dir.path()};
    using F = LevelHistoryExportFormat;
    // `typed` goes into the name field while the dialog is at `start`; `format` and `written` are
    // the format and the file name that come out.
    struct Case {
        const char* typed;
        F start;
        F format;
        const char* written;
    };
    // A known extension at the end chooses the format, so "a.txt.png" is a PNG. Another ending is
    // part of the name and gets the current format's extension: "archive.tar" becomes
    // "archive.tar.png", and "notes.text" stays a PDF as "notes.text.pdf".
    for (const Case& c : {Case{"session.txt", F::pdf, F::text, "session.txt"},
             Case{"session.png", F::pdf, F::png, "session.png"}, Case{"report.pdf", F::text, F::pdf, "report.pdf"},
             Case{"a.txt.png", F::pdf, F::png, "a.txt.png"}, Case{"archive.tar", F::png, F::png, "archive.tar.png"},
             Case{"notes.text", F::pdf, F::pdf, "notes.text.pdf"}, Case{"session", F::text, F::text, "session.txt"},
             // An extension of the format in another case is the user's: written as typed.
             Case{"x2.PDF", F::pdf, F::pdf, "x2.PDF"}, Case{"Shot.Png", F::text, F::png, "Shot.Png"},
             Case{"notes.TXT", F::text, F::text, "notes.TXT"}, Case{"x.csv", F::text, F::text, "x.csv.txt"}}) {
        SCOPED_TRACE(c.typed);
        LevelHistoryExportDialog dialog(request);
        // Set for each case, because a new dialog opens on the format that the case before has
        // left.
        dialog.setFormat(c.start);
        // The name field of Qt's own file dialog, found by its object name.
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->clear();
        edit->setText(QString::fromUtf8(c.typed)); // as typed, one change
        EXPECT_EQ(dialog.format(), c.format);
        EXPECT_EQ(dialog.formatMenu().currentIndex(), static_cast<int>(c.format));
        // The field keeps what was typed; a missing extension is added to the chosen path alone,
        // so the text does not change under the user's hands.
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.typed));
        EXPECT_EQ(dialog.chosenPath(), QDir(dir.path()).filePath(QString::fromUtf8(c.written)));
        // A name chosen without typing (the file list) chooses its format on accepting.
        dialog.setFormat(c.start);
        // Back at the starting format, the name now arrives without typing, and accepting has to
        // lead to the same format and file.
        dialog.selectFile(QString::fromUtf8(c.typed));
        dialog.accept();
        EXPECT_EQ(dialog.format(), c.format);
        EXPECT_EQ(dialog.selectedFiles().value(0), QDir(dir.path()).filePath(QString::fromUtf8(c.written)));
        // The next dialog opens on the format of this export.
        LevelHistoryExportDialog next(request);
        EXPECT_EQ(next.format(), c.format);
        EXPECT_EQ(next.formatMenu().currentIndex(), static_cast<int>(c.format));
        EXPECT_EQ(next.defaultSuffix(), levelHistoryExportSuffix(c.format));
    }
    // A cancelled dialog leaves the last export's format.
    {
        LevelHistoryExportDialog dialog(request);
        // Changed and then cancelled; the PNG must not be remembered.
        dialog.setFormat(F::png);
        dialog.reject();
    }
    // Text is the format of the last case in the table above, "x.csv", which was accepted as a
    // text file.
    EXPECT_EQ(LevelHistoryExportDialog(request).format(), F::text);
    // Upper and lower case do not matter, but a dot is needed before the extension, and a space
    // after it makes it a different ending.
    EXPECT_EQ(levelHistoryExportFormatOfName(QStringLiteral("x.Txt")), F::text);
    EXPECT_EQ(levelHistoryExportFormatOfName(QStringLiteral("pdf")), std::nullopt);
    EXPECT_EQ(levelHistoryExportFormatOfName(QStringLiteral("x.pdf ")), std::nullopt);
}

TEST_F(LevelHistoryExportTest, DialogWithOneChannelShowsNoChannelRow)
{
    const ChannelInfo info = namedChannel("Main Input");
    LevelHistoryExportDialog dialog(LevelHistoryExportRequest{{info}, {}, QStringLiteral("x"), dir.path()});
    ASSERT_EQ(dialog.channelBoxes().size(), 1u);
    // The box exists but is hidden, as there is nothing to choose between.
    EXPECT_FALSE(dialog.channelBoxes()[0]->isVisibleTo(&dialog));
    // The request ticked no channel; the single one is selected all the same, so the export has
    // something to write.
    EXPECT_EQ(dialog.selectedChannelIDs(), std::vector<QUuid>{info.id});
}

TEST_F(LevelHistoryExportTest, PanelOffersTheExport)
{
    // Made without a parent widget, so the pointer here owns the panel.
    std::unique_ptr<QWidget> panel(
        moduleKind(StandaloneModule::levelHistory).makePanel(*engine, std::nullopt, std::nullopt, nullptr));
    // Gives null if the module's entry makes another kind of panel.
    auto* history = qobject_cast<LevelHistoryPanelView*>(panel.get());
    ASSERT_TRUE(history);
    EXPECT_TRUE(history->exportButton().isVisibleTo(history));
    // With nothing recorded the button reports it.
    history->exportButton().click();
    // The command ends with this message before it opens a dialog, so the click cannot leave the
    // test waiting for an answer.
    EXPECT_EQ(engine->status().errorMessage(), std::optional<std::string>(levelHistoryNothingToExportMessage));
}

} // namespace
