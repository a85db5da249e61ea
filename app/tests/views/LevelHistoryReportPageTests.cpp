// The report page: its measured layout (sections side by side at their own widths, the
// graph and footnote below, 1400 points wide and as tall as the content) and the graph it
// prints (the whole session; −60…0 and the momentary line for a loudness channel; the
// recorder's first metric when it does not record the history's), painted into an image.

#include "LevelHistoryReportTestSupport.h"

#include "kit/Theme.h"
#include "modules/levelhistory/LevelHistoryReportPage.h"

#include <QPainter>
#include <QRegularExpression>

#include <functional>
#include <map>
#include <tuple>

using namespace tonvista;
using namespace tonvista::testing;

namespace {

class LevelHistoryReportPageTest : public ReportFixture {
protected:
    LevelHistoryReport report(const QUuid& id)
    {
        return *LevelHistoryReport::make(*engine, id, utc(2026, 10, 8, 15, 0));
    }
};

TEST_F(LevelHistoryReportPageTest, SectionsSideBySideThenGraphAndFootnote)
{
    calibrateMain(100.0);
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), engine->settings().calibration(), 1201, stepLevels(70, 105));
    const LevelHistoryReport r = report(UUID::main);
    const LevelHistoryReportPageLayout layout = layoutLevelHistoryReportPage(r);

    EXPECT_EQ(layout.size.width(), 1400.0);
    EXPECT_EQ(layout.size.height(), std::ceil(layout.size.height()));
    EXPECT_EQ(layout.title.topLeft(), QPointF(28, 28));
    EXPECT_EQ(layout.subtitle.top(), layout.title.bottom() + 4);
    ASSERT_EQ(layout.sections.size(), 3u);
    double x = 28;
    for (std::size_t s = 0; s < 3; ++s) {
        const auto& boxes = layout.sections[s];
        EXPECT_EQ(boxes.frame.left(), x) << s;
        EXPECT_EQ(boxes.frame.top(), layout.subtitle.bottom() + 20) << s;
        ASSERT_EQ(boxes.rows.size(), r.sections[s].rows.size());
        // Labels in one column, values 14 points after the widest label, rows 5 points apart.
        for (std::size_t k = 0; k < boxes.rows.size(); ++k) {
            EXPECT_EQ(boxes.rows[k].value.left(), boxes.rows[0].label.right() + 14) << s << " " << k;
            if (k > 0) {
                EXPECT_EQ(boxes.rows[k].label.top(), boxes.rows[k - 1].label.bottom() + 5);
            }
        }
        EXPECT_GE(boxes.frame.right() + 0.001, boxes.rows[0].value.right());
        x = boxes.frame.right() + 48;
    }
    EXPECT_LT(layout.sections[2].frame.right(), 1400 - 28);
    // The session section is the tallest; the graph comes 20 points below it.
    EXPECT_EQ(layout.graph, QRectF(28, layout.sections[0].frame.bottom() + 20, 1344, 460));
    EXPECT_EQ(layout.footnote.top(), layout.graph.bottom() + 20);
    EXPECT_EQ(layout.size.height(), std::ceil(layout.footnote.bottom() + 28));

    // More rows make the page taller, never wider.
    LevelHistoryReport longer = r;
    longer.sections[0].rows.push_back({QStringLiteral("Extra"), QStringLiteral("row")});
    const LevelHistoryReportPageLayout taller = layoutLevelHistoryReportPage(longer);
    EXPECT_EQ(taller.size.width(), 1400.0);
    EXPECT_GT(taller.size.height(), layout.size.height());
}

// Every text of a report has its lines on the page, inside its margins, none over another:
// the section titles, labels and values, title, subtitle and footnote, each read in its
// lines' order as the report has it (the PDF and the PNG draw exactly these lines). Long
// device names, file names and session lines narrow the widest section, whose values wrap,
// rather than push the others off the page; what cannot be narrowed that far goes on
// below; a word longer than a line breaks anywhere.
TEST_F(LevelHistoryReportPageTest, EveryLineLiesOnThePageAndHoldsItsText)
{
    using Text = LevelHistoryReportPageLayout::Text;
    const auto unspaced = [](QString t) { return t.remove(QRegularExpression(QStringLiteral("\\s"))); };
    struct Case {
        const char* name;
        std::function<LevelHistoryReport()> make;
        bool sideBySide; // all sections start on one line
    };
    const Case cases[] = {
        {"a short session",
            [&] {
                calibrateMain(100.0);
                recordSession(
                    UUID::main, utc(2026, 10, 8, 14, 32), engine->settings().calibration(), 1201, stepLevels(70, 105));
                return report(UUID::main);
            },
            true},
        {"long device and file names, two restarts and a return",
            [&] {
                recordLongLineSession();
                return report(UUID::main);
            },
            true},
        {"lost to the end",
            [&] {
                recordLongLineSession(true);
                return report(UUID::main);
            },
            true},
        {"a value longer than the page",
            [&] {
                recordLongLineSession();
                LevelHistoryReport r = report(UUID::main);
                r.sections[0].rows.push_back({QStringLiteral("Note"), QString(400, QLatin1Char('x'))});
                return r;
            },
            true},
        {"labels, values and a title too long for three sections side by side",
            [&] {
                recordLongLineSession();
                LevelHistoryReport r = report(UUID::main);
                r.title = QString(30, QChar(0x2588)) + QStringLiteral(" ") + r.title + QStringLiteral(" ") + r.title;
                for (LevelHistoryReport::Section& section : r.sections) {
                    section.rows.push_back({QStringLiteral("a label of many words ").repeated(5),
                        QStringLiteral("every word of a long line ").repeated(12)});
                }
                r.sections[0].rows.push_back({QStringLiteral("Note"), QString(400, QLatin1Char('x'))});
                return r;
            },
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LevelHistoryReport r = c.make();
        const LevelHistoryReportPageLayout layout = layoutLevelHistoryReportPage(r);
        EXPECT_EQ(layout.size.width(), 1400.0);
        const QRectF content(28, 28, 1400 - 56, layout.size.height() - 56);
        std::map<std::tuple<Text, int, int>, QString> read;
        for (std::size_t i = 0; i < layout.lines.size(); ++i) {
            const auto& line = layout.lines[i];
            EXPECT_TRUE(content.contains(line.box)) << line.text.toStdString();
            EXPECT_FALSE(line.text.isEmpty());
            for (std::size_t j = 0; j < i; ++j) {
                EXPECT_FALSE(layout.lines[j].box.intersects(line.box))
                    << layout.lines[j].text.toStdString() << " | " << line.text.toStdString();
            }
            read[{line.kind, line.section, line.row}] += line.text;
        }
        const auto expectRead = [&](Text kind, int section, int row, const QString& text) {
            EXPECT_EQ(unspaced(read[{kind, section, row}]).toStdString(), unspaced(text).toStdString());
        };
        expectRead(Text::title, -1, -1, r.title);
        expectRead(Text::subtitle, -1, -1, r.subtitle);
        expectRead(Text::footnote, -1, -1, r.footnote);
        ASSERT_EQ(layout.sections.size(), r.sections.size());
        for (std::size_t s = 0; s < r.sections.size(); ++s) {
            const int section = static_cast<int>(s);
            expectRead(Text::sectionTitle, section, -1, r.sections[s].title.toUpper());
            for (std::size_t k = 0; k < r.sections[s].rows.size(); ++k) {
                expectRead(Text::label, section, static_cast<int>(k), r.sections[s].rows[k].label);
                expectRead(Text::value, section, static_cast<int>(k), r.sections[s].rows[k].value);
            }
            EXPECT_TRUE(content.contains(layout.sections[s].frame)) << s;
            EXPECT_LT(layout.sections[s].frame.bottom(), layout.graph.top()) << s;
        }
        const bool oneLine = std::all_of(layout.sections.begin(), layout.sections.end(),
            [&](const auto& boxes) { return boxes.frame.top() == layout.sections.front().frame.top(); });
        EXPECT_EQ(oneLine, c.sideBySide);
        EXPECT_TRUE(content.contains(layout.graph));
        EXPECT_TRUE(content.contains(layout.footnote));
    }
}

TEST_F(LevelHistoryReportPageTest, PaintedPageHasTheBackgroundAndTheGraph)
{
    calibrateMain(100.0);
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), engine->settings().calibration(), 1201, stepLevels(70, 105));
    const LevelHistoryReport r = report(UUID::main);
    const LevelHistoryReportPageLayout layout = layoutLevelHistoryReportPage(r);
    QImage image = blankImage(1400, static_cast<int>(layout.size.height()));
    {
        QPainter painter(&image);
        paintLevelHistoryReportPage(painter, layout, levelHistoryReportGraphInputs(*engine, r));
    }
    EXPECT_TRUE(near(image.pixelColor(2, 2), Theme::background(), 1));
    EXPECT_TRUE(near(image.pixelColor(1397, image.height() - 3), Theme::background(), 1));
    // A 70 dB column (green) and a 105 dB column (red), each in its faint area at 65 dB.
    const QRectF plot = levelHistoryPlotRect(layout.graph.size()).translated(layout.graph.topLeft());
    const LevelHistoryTimeRange time{0.0, engine->holders().mainChannel()->levelHistory().duration()};
    const double y = levelHistoryY(65.0, {60.0, 110.0}, plot);
    const QColor green = QColor::fromRgbF(0.2f, 0.8f, 0.3f);
    const QColor red = QColor::fromRgbF(0.9f, 0.2f, 0.2f);
    EXPECT_TRUE(near(image.pixelColor(QPointF(levelHistoryX(25.0, time, plot), y).toPoint()),
        blend(Theme::background(), green, 0.18), 3));
    EXPECT_TRUE(near(image.pixelColor(QPointF(levelHistoryX(95.0, time, plot), y).toPoint()),
        blend(Theme::background(), red, 0.18), 3));
}

TEST_F(LevelHistoryReportPageTest, GraphAsPrinted)
{
    recordSession(UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 100, stepLevels(-30, -20));
    engine->settings().levelHistoryZoom.set(LevelHistoryZoom::last1Min);
    LevelHistoryGraphInputs in = levelHistoryReportGraphInputs(*engine, report(UUID::main));
    EXPECT_FALSE(in.windowSeconds) << "the whole session";
    EXPECT_TRUE(in.overlays.empty());
    EXPECT_FALSE(in.fixedDBRange);
    EXPECT_FALSE(in.secondaryMetricIndex);
    EXPECT_EQ(in.unitLabel, QStringLiteral("dBFS"));

    engine->settings().mainInputMeasuresLoudness.set(true);
    engine->settings().levelHistoryShowsMomentary.set(true);
    in = levelHistoryReportGraphInputs(*engine, report(UUID::main));
    ASSERT_TRUE(in.fixedDBRange);
    EXPECT_EQ(*in.fixedDBRange, (LevelRange{-60.0, 0.0}));
    EXPECT_EQ(in.secondaryMetricIndex, metricIndex(sonacore::SPLMetric::loudness(sonacore::LoudnessMetric::momentary)));
    EXPECT_EQ(in.metricIndex, metricIndex(sonacore::SPLMetric::loudness(sonacore::LoudnessMetric::shortTerm)));
    engine->settings().levelHistoryShowsMomentary.set(false);
    EXPECT_FALSE(levelHistoryReportGraphInputs(*engine, report(UUID::main)).secondaryMetricIndex);
}

} // namespace
