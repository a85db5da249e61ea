// The spectrum view drawn into a fixed-size image: fills, grid, peak holds, ring marker, floor
// and ceiling marks and the hover line, probed away from anti-aliased edges (or, for thin
// lines, as a mixture of the line's colour and the background). The target curve's level is
// probed in LiveSpectrumTests, through the live binding.

#include "kit/SpectrumGeometry.h"
#include "kit/SpectrumView.h"
#include "kit/Theme.h"

#include "ViewTestSupport.h"

#include "sonacore/DSP/MusicalNoteNaming.h"
#include "sonacore/DSP/OctaveBands.h"

#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonvista {
namespace {

using testing::blend;
using testing::coverageOf;
using testing::near;

constexpr int viewWidth = 600;
constexpr int viewHeight = 280;

std::vector<sonacore::OctaveBand> bandsFor(sonacore::OctaveFraction fraction)
{
    return sonacore::OctaveBands::standardBands(fraction, 20.0, 20000.0);
}

SpectrumViewInputs quietInputs(RTAScale scale = RTAScale::dbfs)
{
    SpectrumViewInputs in;
    in.scale = scale;
    in.traceColor = QColor(60, 200, 120);
    in.peakColor = QColor(255, 153, 51);
    return in;
}

// The view drawn at the image's origin, or half a pixel lower so that a horizontal line at
// a whole y covers exactly the pixel row below it.
QImage render(const SpectrumViewInputs& in, double shiftY = 0.0)
{
    testing::application();
    QImage image = testing::blankImage(viewWidth, viewHeight);
    QPainter painter(&image);
    painter.translate(0.0, shiftY);
    paintSpectrumView(painter, QSize(viewWidth, viewHeight), in);
    return image;
}

QColor at(const QImage& image, double x, double y)
{
    return image.pixelColor(int(x), int(y));
}

// The row of column x most covered by `colour`, and that coverage.
std::pair<int, double> mostCoveredRow(const QImage& image, int x, const QColor& colour)
{
    std::pair<int, double> best{-1, 0.0};
    for (int y = 0; y < image.height(); ++y) {
        const double a = coverageOf(image.pixelColor(x, y), Theme::background(), colour);
        if (a > best.second)
            best = {y, a};
    }
    return best;
}

TEST(SpectrumViewRendering, BarsAndLineAreFilledWithTheTraceGradient)
{
    // Where the gradient reaches its 0.8 stop the fill is the trace at 0.65 of its opacity.
    const QColor expected = blend(Theme::background(), QColor(60, 200, 120), 0.65);
    const double stopY = 0.8 * viewHeight;
    const auto bands = bandsFor(sonacore::OctaveFraction::thirdOctave);
    SpectrumViewInputs banded = quietInputs();
    banded.viewMode = SpectrumViewMode::banded;
    banded.bands = bands;
    banded.bandLevelsDB.assign(bands.size(), -40.0);
    const sonacore::OctaveBand& band = bands[16]; // 794 Hz, clear of the grid lines
    const double barMiddle = spectrum::xForFrequency(band.centerFrequencyHz, viewWidth);
    EXPECT_TRUE(near(at(render(banded), barMiddle, stopY), expected));
    // Above the bar, the backdrop.
    EXPECT_TRUE(near(at(render(banded), barMiddle, 50), Theme::background(), 0));
    // The gap between two bars lets the backdrop through near the bottom.
    const double gap = spectrum::xForFrequency(band.upperEdgeHz, viewWidth);
    EXPECT_FALSE(near(at(render(banded), gap, stopY), expected, 10));

    SpectrumViewInputs line = quietInputs();
    line.viewMode = SpectrumViewMode::line;
    line.lineSpectrumDB.assign(2048, -40.0);
    EXPECT_TRUE(near(at(render(line), 380, stopY), expected));
    EXPECT_TRUE(near(at(render(line), 380, 50), Theme::background(), 0));
    // The band bars are left out of the line view.
    line.bands = bands;
    line.bandLevelsDB.assign(bands.size(), -20.0);
    EXPECT_TRUE(near(at(render(line), 380, 50), Theme::background(), 0));
}

TEST(SpectrumViewRendering, TheZeroDecibelGridRowIsTheStrongOne)
{
    const int x = 380; // between the 1 kHz and 2 kHz lines, clear of every label
    const auto brightness = [](const QColor& c) { return c.red() + c.green() + c.blue(); };
    const QImage dbfs = render(quietInputs(RTAScale::dbfs), 0.5);
    EXPECT_TRUE(near(dbfs.pixelColor(x, 0), Theme::gridLineStrong(), 1));
    EXPECT_TRUE(near(dbfs.pixelColor(x, 40), Theme::gridLine(), 1));
    EXPECT_TRUE(near(dbfs.pixelColor(x, 30), Theme::background(), 0));
    const QImage spl = render(quietInputs(RTAScale::spl), -0.5);
    EXPECT_TRUE(near(spl.pixelColor(x, viewHeight - 1), Theme::gridLineStrong(), 1));
    EXPECT_TRUE(near(spl.pixelColor(x, viewHeight - 41), Theme::gridLine(), 1));
    EXPECT_GT(brightness(Theme::gridLineStrong()), brightness(Theme::gridLine()));
}

TEST(SpectrumViewRendering, PeakHoldsInThePeakColourOnlyWhenShown)
{
    const auto bands = bandsFor(sonacore::OctaveFraction::thirdOctave);
    SpectrumViewInputs in = quietInputs();
    in.viewMode = SpectrumViewMode::banded;
    in.bands = bands;
    in.bandLevelsDB.assign(bands.size(), -100.0);
    in.bandPeakHoldDB.assign(bands.size(), -70.0); // y = 140: the 2-point line covers rows 139 and 140
    const double x = spectrum::xForFrequency(800.0, viewWidth);
    EXPECT_TRUE(near(at(render(in), x, 140), in.peakColor, 0));
    EXPECT_TRUE(near(at(render(in), x, 139), in.peakColor, 0));
    in.showPeakHold = false;
    EXPECT_TRUE(near(at(render(in), x, 140), Theme::background(), 0));
    // None to show draws nothing.
    in.showPeakHold = true;
    in.bandPeakHoldDB.clear();
    EXPECT_TRUE(near(at(render(in), x, 140), Theme::background(), 0));

    SpectrumViewInputs line = quietInputs();
    line.viewMode = SpectrumViewMode::line;
    line.lineSpectrumDB.assign(2048, -100.0);
    line.linePeakHoldDB.assign(2048, -70.0);
    const auto [row, coverage] = mostCoveredRow(render(line, 0.5), 380, line.peakColor);
    EXPECT_EQ(row, 140);
    EXPECT_GT(coverage, 0.7); // a thin stroked path is covered a little less than fully
}

TEST(SpectrumViewRendering, RingMarkerColumnInTheAlertColour)
{
    testing::application();
    SpectrumViewInputs in = quietInputs();
    in.activeRingAlert.emplace(sonacore::Uuid{}, 1000.0, *sonacore::MusicalNoteNaming::nearestNote(1000.0), -6.0, 10.0,
        20.0, sonacore::RingAlert::TimePoint());
    QImage image = testing::blankImage(viewWidth, viewHeight);
    {
        QPainter painter(&image);
        painter.translate(
            0.5 - std::fmod(spectrum::xForFrequency(1000.0, viewWidth), 1.0), 0.0); // the line on a pixel centre
        paintSpectrumView(painter, QSize(viewWidth, viewHeight), in);
    }
    const int column = static_cast<int>(std::floor(spectrum::xForFrequency(1000.0, viewWidth)));
    EXPECT_TRUE(near(image.pixelColor(column, 100), Theme::ringAlert(), 1));
    EXPECT_TRUE(near(image.pixelColor(column - 3, 100), Theme::background(), 0));
    // Below 20 Hz it sits at the left edge (over the 20 Hz grid line).
    const int leftEdgeRed = render(in).pixelColor(0, 100).red();
    in.activeRingAlert.emplace(sonacore::Uuid{}, 12.0, *sonacore::MusicalNoteNaming::nearestNote(12.0), -6.0, 10.0,
        20.0, sonacore::RingAlert::TimePoint());
    EXPECT_GT(render(in).pixelColor(0, 100).red(), leftEdgeRed + 100);
}

TEST(SpectrumViewRendering, FloorAndCeilingAreDashedOnlyInsideTheRange)
{
    const QColor dash = blend(Theme::background(), Qt::white, 0.4);
    const auto dashAndGap = [&](const QImage& image, int y) {
        int onDash = 0;
        int onGap = 0;
        for (int x = 290; x < 330; ++x) { // clear of grid lines and labels
            onDash += near(image.pixelColor(x, y), dash, 2) ? 1 : 0;
            onGap += near(image.pixelColor(x, y), Theme::background(), 0) ? 1 : 0;
        }
        return std::pair{onDash, onGap};
    };
    SpectrumViewInputs in = quietInputs();
    in.spectrogramFloorDB = -90.0;   // y = 180
    in.spectrogramCeilingDB = -30.0; // y = 60
    const QImage image = render(in, 0.5);
    for (int y : {180, 60}) {
        const auto [onDash, onGap] = dashAndGap(image, y);
        EXPECT_GE(onDash, 18) << y;
        EXPECT_GE(onGap, 12) << y;
    }
    in.spectrogramFloorDB = -140.0; // at the range's edges: no marks
    in.spectrogramCeilingDB = 0.0;
    const QImage edges = render(in, 0.5);
    EXPECT_EQ(dashAndGap(edges, 180).first, 0);
    EXPECT_EQ(dashAndGap(edges, 60).first, 0);
}

TEST(SpectrumViewRendering, FrequencyLabelsLeaveOutANeighbourRatherThanAnEnd)
{
    testing::application();
    struct Case {
        int width;
        QStringList missing; // the frequency labels left out
    } const cases[] = {
        {900, {}},
        // Side by side in a window 900 wide: "10k" and "20k" would touch; "10k" goes.
        {445, {"10k"}},
        // The narrowest RTA: still both ends.
        {240, {"10k"}},
    };
    QStringList frequencies;
    for (double f : spectrum::freqGridLines)
        frequencies << spectrum::frequencyGridLabel(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const std::vector<SpectrumLabel> labels = spectrumLabels(QSize(c.width, 300), quietInputs());
        QStringList missing;
        for (const QString& f : frequencies)
            if (std::none_of(labels.begin(), labels.end(), [&](const SpectrumLabel& l) { return l.text == f; }))
                missing << f;
        EXPECT_EQ(missing, c.missing);
        for (std::size_t i = 0; i < labels.size(); ++i)
            for (std::size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(labels[i].plate.intersects(labels[j].plate))
                    << labels[i].text.toStdString() << " " << labels[j].text.toStdString();
    }
}

// The level axis names its whole range at every height, "-140" to "0" dBFS or "0" to "+140"
// dB SPL, as the help says; the levels between come every 20 dB where the height holds them,
// none over another label.
TEST(SpectrumViewRendering, LevelLabelsNameTheWholeRange)
{
    testing::application();
    struct Case {
        RTAScale scale;
        int height;
        QStringList levels; // top to bottom
    } const cases[] = {
        {RTAScale::dbfs, 300, {"0", "-20", "-40", "-60", "-80", "-100", "-120", "-140"}},
        {RTAScale::dbfs, 170, {"0", "-20", "-40", "-60", "-80", "-100", "-120", "-140"}},
        {RTAScale::spl, 170, {"+140", "+120", "+100", "+80", "+60", "+40", "+20", "0"}},
        // The smallest RTA: each label just under its line where its place is taken.
        {RTAScale::dbfs, 96, {"0", "-20", "-40", "-60", "-80", "-140"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.height << " " << static_cast<int>(c.scale));
        SpectrumViewInputs in = quietInputs();
        in.scale = c.scale;
        std::vector<SpectrumLabel> labels = spectrumLabels(QSize(600, c.height), in);
        QStringList levelTexts;
        for (double v : spectrum::gridLevels(c.scale))
            levelTexts << spectrum::levelGridLabel(v);
        std::vector<std::pair<double, QString>> levels;
        for (const SpectrumLabel& l : labels)
            if (levelTexts.contains(l.text))
                levels.emplace_back(l.plate.top(), l.text);
        std::sort(levels.begin(), levels.end());
        QStringList texts;
        for (const auto& [top, text] : levels)
            texts << text;
        EXPECT_EQ(texts.join(' ').toStdString(), c.levels.join(' ').toStdString());
        for (std::size_t i = 0; i < labels.size(); ++i)
            for (std::size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(labels[i].plate.intersects(labels[j].plate))
                    << labels[i].text.toStdString() << " " << labels[j].text.toStdString();
    }
}

TEST(SpectrumViewRendering, HoverLineFollowsThePointerAndSurvivesNewInputs)
{
    testing::application();
    SpectrumView view;
    view.resize(viewWidth, viewHeight);
    QMouseEvent move(
        QEvent::MouseMove, QPointF(300.0, 150.0), QPointF(300.0, 150.0), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    ASSERT_EQ(view.inputs().hoverX, 300.0);
    view.setInputs(quietInputs());
    EXPECT_EQ(view.inputs().hoverX, 300.0);

    SpectrumViewInputs in = quietInputs();
    in.hoverX = 300.0;
    QImage image = testing::blankImage(viewWidth, viewHeight);
    {
        QPainter painter(&image);
        painter.translate(0.5, 0.0);
        paintSpectrumView(painter, QSize(viewWidth, viewHeight), in);
    }
    EXPECT_TRUE(near(image.pixelColor(300, 100), Theme::gridLineStrong(), 1));
    // The label, centred 14 points from the top, on the raised background.
    EXPECT_TRUE(near(image.pixelColor(320, 14), blend(Theme::background(), Theme::panelBackground(), 0.95), 1));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&view, &leave);
    EXPECT_FALSE(view.inputs().hoverX);
}

} // namespace
} // namespace tonvista
