// The spectrum view's geometry: axes, bars, line points, the target curve's path, the
// hover readout, label placement and the number texts.

#include "kit/SpectrumGeometry.h"
#include "tests/NonFinite.h"

#include "sonacore/DSP/OctaveBands.h"
#include "sonacore/TargetCurves/BuiltInCurves.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonvista::spectrum {
namespace {

using tonvista::testvalues::inf;

TEST(SpectrumGeometry, FrequencyAxisIsLogarithmicAndItsInverseReadsBack)
{
    struct Case {
        double hz;
        double fractionOfWidth;
    };
    for (const Case& c : {Case{20, 0.0}, Case{100, 0.2330}, Case{1000, 0.5663}, Case{10000, 0.8997}, Case{20000, 1.0},
             Case{10, 0.0}, Case{0, 0.0}, Case{40000, 1.1003}}) {
        SCOPED_TRACE(c.hz);
        EXPECT_NEAR(xForFrequency(c.hz, 600.0), 600.0 * c.fractionOfWidth, 0.05);
        if (c.hz >= minHz) {
            EXPECT_NEAR(frequencyForX(xForFrequency(c.hz, 600.0), 600.0), c.hz, 1e-9 * c.hz);
        }
    }
    EXPECT_NEAR(frequencyForX(200.0, 400.0), 632.456, 1e-3);
    EXPECT_DOUBLE_EQ(frequencyForX(0.0, 400.0), 20.0);
    EXPECT_NEAR(frequencyForX(400.0, 400.0), 20000.0, 1e-9);
    EXPECT_DOUBLE_EQ(frequencyForX(50.0, 0.0), 20.0); // no width: the left edge
    EXPECT_GT(frequencyForX(450.0, 400.0), 20000.0);  // x is not clamped
}

TEST(SpectrumGeometry, LevelAxisClampsToTheRangeOfEachScale)
{
    struct Case {
        RTAScale scale;
        double level;
        double y;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{RTAScale::spl, 0, 280}, Case{RTAScale::spl, 70, 140}, Case{RTAScale::spl, 140, 0},
             Case{RTAScale::spl, 150, 0}, Case{RTAScale::spl, -10, 280}, Case{RTAScale::spl, -inf, 280},
             Case{RTAScale::spl, nan, 280}, Case{RTAScale::dbfs, 0, 0}, Case{RTAScale::dbfs, -70, 140},
             Case{RTAScale::dbfs, -140, 280}, Case{RTAScale::dbfs, 6, 0}, Case{RTAScale::dbfs, -inf, 280}}) {
        SCOPED_TRACE(c.level);
        EXPECT_DOUBLE_EQ(yForLevel(c.level, c.scale, 280.0), c.y);
    }
    EXPECT_EQ(gridLevels(RTAScale::spl), (std::vector<double>{0, 20, 40, 60, 80, 100, 120, 140}));
    EXPECT_EQ(gridLevels(RTAScale::dbfs), (std::vector<double>{-140, -120, -100, -80, -60, -40, -20, 0}));
    // Floor and ceiling marks only strictly inside the range.
    for (auto [scale, level, inside] : {std::tuple{RTAScale::spl, 0.0, false}, std::tuple{RTAScale::spl, 140.0, false},
             std::tuple{RTAScale::spl, 30.0, true}, std::tuple{RTAScale::dbfs, -140.0, false},
             std::tuple{RTAScale::dbfs, 0.0, false}, std::tuple{RTAScale::dbfs, -100.0, true}})
        EXPECT_EQ(isInsideLevelRange(level, scale), inside) << level;
}

TEST(SpectrumGeometry, BandBarsLeaveAOnePointGapAndAreAtLeastOnePointWide)
{
    const QSizeF size(600.0, 300.0);
    const double third = std::pow(2.0, 1.0 / 6.0);
    const double forty8th = std::pow(2.0, 1.0 / 96.0);
    // The band's edges, not the band: a table of records that hold strings makes gcc 12 at -O2
    // warn that their destruction may read uninitialised memory.
    struct Case {
        double centerHz;
        double lowerHz;
        double upperHz;
        double level;
        double left;
        double width;
        double top;
    };
    for (const Case& c : {
             Case{1000, 1000 / third, 1000 * third, 70, xForFrequency(1000 / third, 600) + 0.5, 19.07, 150},
             Case{1000, 1000 / forty8th, 1000 * forty8th, 140, xForFrequency(1000 / forty8th, 600) + 0.5, 1, 0},
             Case{20, 17.8, 22.4, -inf, 0.5, xForFrequency(22.4, 600) - 1, 300},
         }) {
        SCOPED_TRACE(c.centerHz);
        const sonacore::OctaveBand band{c.centerHz, c.lowerHz, c.upperHz, ""};
        const QRectF bar = bandBarRect(band, c.level, RTAScale::spl, size);
        EXPECT_NEAR(bar.left(), c.left, 1e-9);
        EXPECT_NEAR(bar.width(), c.width, 0.01);
        EXPECT_DOUBLE_EQ(bar.top(), c.top);
        EXPECT_DOUBLE_EQ(bar.bottom(), 300.0);
        const auto [from, to] = bandTopLine(band, c.level, RTAScale::spl, size);
        EXPECT_DOUBLE_EQ(from.x(), bar.left());
        EXPECT_NEAR(to.x(), xForFrequency(c.upperHz, 600) - 0.5, 1e-9);
        EXPECT_DOUBLE_EQ(from.y(), c.top);
    }
    // A 1/48-octave band spans about 1.25 points of a 600-point view.
    EXPECT_NEAR(xForFrequency(1000 * forty8th, 600) - xForFrequency(1000 / forty8th, 600), 1.25, 0.01);
}

TEST(SpectrumGeometry, LinePointsRunFromTheFirstBinAbove20HzToTheLastBelow20kHz)
{
    const std::vector<double> levels(2048, -40.0);
    const auto points = linePoints(levels, 48000.0, 4096, 0.0, RTAScale::dbfs, QSizeF(1000, 280));
    ASSERT_EQ(points.size(), 1705u);
    EXPECT_NEAR(points.front().x(), xForFrequency(2 * 48000.0 / 4096, 1000), 1e-9);
    EXPECT_NEAR(points.back().x(), xForFrequency(1706 * 48000.0 / 4096, 1000), 1e-9);
    EXPECT_LT(points.back().x(), 1000.0);
    EXPECT_DOUBLE_EQ(points.front().y(), 80.0);
    // The offset is subtracted; an empty list gives no points.
    EXPECT_DOUBLE_EQ(linePoints(levels, 48000.0, 4096, 30.0, RTAScale::dbfs, QSizeF(1000, 280)).front().y(), 140.0);
    EXPECT_TRUE(linePoints({}, 48000.0, 4096, 0.0, RTAScale::dbfs, QSizeF(1000, 280)).empty());
    // Bins below 20 Hz are skipped.
    const std::vector<double> three(3, -40.0);
    EXPECT_EQ(linePoints(three, 48000.0, 4096, 0.0, RTAScale::dbfs, QSizeF(1000, 280)).size(), 1u);
}

TEST(SpectrumGeometry, SmoothedTraceCurvesThroughTheMidpoints)
{
    // One point: itself; two: a straight segment.
    EXPECT_EQ(smoothedPolyline({{1, 2}}), QPolygonF({{1, 2}}));
    EXPECT_EQ(smoothedPolyline({{1, 2}, {5, 6}}), QPolygonF({{1, 2}, {5, 6}}));
    EXPECT_TRUE(smoothedPolyline({}).isEmpty());
    // Three points: a quadratic from the first to the midpoint of the last two, controlled
    // by the middle one, then a straight line to the last.
    const QPolygonF bent = smoothedPolyline({{0, 0}, {10, 40}, {20, 0}});
    ASSERT_GT(bent.size(), 3);
    EXPECT_EQ(bent.front(), QPointF(0, 0));
    EXPECT_EQ(bent[bent.size() - 2], QPointF(15, 20));
    EXPECT_EQ(bent.back(), QPointF(20, 0));
    // Every piece's end lies on the curve x = 20t − 5t², y = 80t − 60t².
    for (qsizetype i = 0; i + 1 < bent.size(); ++i) {
        const double t = (20.0 - std::sqrt(400.0 - 20.0 * bent[i].x())) / 10.0;
        EXPECT_NEAR(bent[i].y(), 80.0 * t - 60.0 * t * t, 1e-9) << bent[i].x();
    }
    // Nearly straight curves are not cut up.
    EXPECT_EQ(smoothedPolyline({{0, 0}, {1, 0.01}, {3, 0}}).size(), 3);
}

TEST(SpectrumGeometry, ColumnDecimationKeepsTheExtremesOfEachPixelColumn)
{
    const QPolygonF dense{{0.1, 5}, {0.3, 9}, {0.5, 1}, {0.7, 4}, {0.9, 6}, {1.2, 3}, {2.5, 7}, {2.6, 7}};
    EXPECT_EQ(
        columnDecimated(dense), QPolygonF({{0.1, 5}, {0.3, 9}, {0.5, 1}, {0.9, 6}, {1.2, 3}, {2.5, 7}, {2.6, 7}}));
    const QPolygonF sparse{{0, 1}, {3, 2}, {7, 0}};
    EXPECT_EQ(columnDecimated(sparse), sparse);
    EXPECT_TRUE(columnDecimated({}).isEmpty());
}

TEST(SpectrumGeometry, DashesRunOnAcrossTheCornersOfAPolyline)
{
    // 6 on, 4 off along 0 → 7 → 7 + 20 down: a dash turns the corner at x = 7.
    const auto dashes = dashSegments(QPolygonF({{0, 0}, {7, 0}, {7, 20}}), 6.0, 4.0);
    const std::vector<QLineF> expected{{{0, 0}, {6, 0}}, {{7, 3}, {7, 9}}, {{7, 13}, {7, 19}}};
    ASSERT_EQ(dashes.size(), expected.size());
    for (std::size_t i = 0; i < dashes.size(); ++i) {
        EXPECT_NEAR(dashes[i].x1(), expected[i].x1(), 1e-9) << i;
        EXPECT_NEAR(dashes[i].y1(), expected[i].y1(), 1e-9) << i;
        EXPECT_NEAR(dashes[i].x2(), expected[i].x2(), 1e-9) << i;
        EXPECT_NEAR(dashes[i].y2(), expected[i].y2(), 1e-9) << i;
    }
    const auto corner = dashSegments(QPolygonF({{0, 0}, {4, 0}, {4, 10}}), 6.0, 4.0);
    ASSERT_GE(corner.size(), 2u);
    EXPECT_EQ(corner[0], QLineF(0, 0, 4, 0));
    EXPECT_EQ(corner[1], QLineF(4, 0, 4, 2));
    EXPECT_TRUE(dashSegments(QPolygonF({{1, 1}}), 6.0, 4.0).empty());
}

TEST(SpectrumGeometry, TargetCurvesZeroDecibelsSitsAtTheReference)
{
    const QSizeF size(600, 280);
    struct Case {
        const sonacore::TargetCurve* curve;
        double referenceDB;
        RTAScale scale;
        double hz;
        double drawnDB;
    };
    for (const Case& c : {Case{&sonacore::BuiltInCurves::flat(), -20.0, RTAScale::dbfs, 20.0, -20.0},
             Case{&sonacore::BuiltInCurves::flat(), -20.0, RTAScale::dbfs, 20000.0, -20.0},
             Case{&sonacore::BuiltInCurves::flat(), 85.0, RTAScale::spl, 1000.0, 85.0},
             Case{&sonacore::BuiltInCurves::xCurve(), 85.0, RTAScale::spl, 1000.0, 85.0},
             Case{&sonacore::BuiltInCurves::xCurve(), 85.0, RTAScale::spl, 20000.0, 76.0},
             Case{&sonacore::BuiltInCurves::xCurve(), -20.0, RTAScale::dbfs, 20000.0, -29.0}}) {
        SCOPED_TRACE(c.curve->name + " at " + std::to_string(c.hz));
        const QPolygonF points = targetCurvePoints(*c.curve, c.referenceDB, c.scale, size);
        ASSERT_EQ(points.size(), 201);
        EXPECT_DOUBLE_EQ(points.front().x(), 0.0);
        EXPECT_NEAR(points.back().x(), 600.0, 1e-9);
        const auto at = std::min_element(points.begin(), points.end(), [&](QPointF a, QPointF b) {
            return std::abs(a.x() - xForFrequency(c.hz, 600)) < std::abs(b.x() - xForFrequency(c.hz, 600));
        });
        EXPECT_NEAR(at->y(), yForLevel(c.drawnDB, c.scale, 280), 0.5);
    }
    // A curve without points has no path.
    EXPECT_TRUE(targetCurvePoints(sonacore::TargetCurve("Empty", {}), -20.0, RTAScale::dbfs, size).isEmpty());
}

TEST(SpectrumGeometry, HoverReadsTheLineBinOrTheBandUnderThePointer)
{
    const std::vector<sonacore::OctaveBand> bands{{100, 90, 110, "100"}, {120, 110, 130, "120"}};
    const std::vector<double> bandLevels{-30.0, -20.0};
    std::vector<double> line(2048, -60.0);
    line[54] = -42.31;
    line[128] = -inf;
    line[192] = -120.0; // the analysis floor: digital silence
    struct Case {
        SpectrumViewMode mode;
        bool withLine;
        double hz;
        RTAScale scale;
        double offset;
        QString text;
        double floor = -120.0;
    };
    for (const Case& c : {
             Case{SpectrumViewMode::line, true, 632.456, RTAScale::dbfs, 0, "632 Hz  -42.3 dBFS"},
             Case{SpectrumViewMode::both, true, 632.456, RTAScale::spl, -100, "632 Hz  57.7 dB"},
             // At the analysis floor or below it: under it, whatever the offset.
             Case{SpectrumViewMode::both, true, 1500, RTAScale::dbfs, 0, "1.50 kHz  < -120.0 dBFS"},
             Case{SpectrumViewMode::line, true, 2250, RTAScale::dbfs, 0, "2.25 kHz  < -120.0 dBFS"},
             Case{SpectrumViewMode::line, true, 2250, RTAScale::spl, -130, "2.25 kHz  < 10.0 dB"},
             // Spectra analysed in dB SPL, floored 100 dB higher: leakage far below -120 dBFS.
             Case{SpectrumViewMode::banded, true, 100, RTAScale::dbfs, 100, "100 Hz  < -120.0 dBFS", -20.0},
             Case{SpectrumViewMode::banded, true, 100, RTAScale::spl, 0, "100 Hz  < -20.0 dB", -20.0},
             Case{SpectrumViewMode::line, true, 30000, RTAScale::dbfs, 0, "30.00 kHz"},
             // In the banded view the band is read, not the bin.
             Case{SpectrumViewMode::banded, true, 100, RTAScale::dbfs, 0, "100 Hz  -30.0 dBFS"},
             // An upper edge belongs to the next band.
             Case{SpectrumViewMode::banded, true, 110, RTAScale::dbfs, 0, "110 Hz  -20.0 dBFS"},
             Case{SpectrumViewMode::line, false, 115, RTAScale::spl, 5, "115 Hz  -25.0 dB"},
             Case{SpectrumViewMode::banded, false, 130, RTAScale::dbfs, 0, "130 Hz"},
             Case{SpectrumViewMode::line, false, 999.6, RTAScale::dbfs, 0, "1000 Hz"},
             Case{SpectrumViewMode::line, false, 1000, RTAScale::dbfs, 0, "1.00 kHz"},
             Case{SpectrumViewMode::line, false, 20000, RTAScale::dbfs, 0, "20.00 kHz"},
         }) {
        SCOPED_TRACE(c.text.toStdString());
        HoverSource source{c.mode, c.withLine ? std::span<const double>(line) : std::span<const double>(), 48000.0,
            4096, bands, bandLevels, c.offset, c.scale, c.floor};
        EXPECT_EQ(hoverLabel(source, c.hz), c.text);
    }
    // A band beyond the levels given reads nothing.
    const std::vector<double> oneLevel{-30.0};
    EXPECT_FALSE(hoverLevelDB({SpectrumViewMode::banded, {}, 48000.0, 4096, bands, oneLevel, 0, RTAScale::dbfs}, 120));
}

TEST(SpectrumGeometry, HoverLabelStaysClearOfTheEdges)
{
    for (auto [x, width, centre] : {std::tuple{10.0, 400.0, 55.0}, std::tuple{390.0, 400.0, 345.0},
             std::tuple{200.0, 400.0, 200.0}, std::tuple{50.0, 100.0, 45.0}})
        EXPECT_DOUBLE_EQ(hoverLabelCenterX(x, width), centre) << x << " " << width;

    // A label wider than 110 points ("19.15 kHz  -51.5 dBFS") stays whole at either edge and
    // still follows the pointer in between; one wider than the view starts at its left edge.
    struct Case {
        double x;
        double width;
        double labelWidth;
        double centre;
    };
    for (const Case& c : {Case{0, 400, 150, 75}, Case{400, 400, 150, 325}, Case{-30, 400, 150, 75},
             Case{430, 400, 150, 325}, Case{200, 400, 150, 200}, Case{390, 400, 100, 345}, Case{300, 120, 150, 75}}) {
        const double centre = hoverLabelCenterX(c.x, c.width, c.labelWidth);
        EXPECT_DOUBLE_EQ(centre, c.centre) << c.x << " " << c.width << " " << c.labelWidth;
        if (c.labelWidth <= c.width) {
            EXPECT_GE(centre - c.labelWidth / 2, 0.0);
            EXPECT_LE(centre + c.labelWidth / 2, c.width);
        }
    }
}

TEST(SpectrumGeometry, LabelsThatWouldCollideAreLeftOut)
{
    const QSizeF view(300, 200);
    struct Case {
        const char* name;
        std::vector<QRectF> plates;
        std::vector<bool> kept;
    };
    const Case cases[] = {
        {"apart", {{0, 0, 20, 10}, {30, 0, 20, 10}}, {true, true}},
        // The later of two overlapping plates goes; a third clear of the kept one stays.
        {"overlap", {{0, 0, 20, 10}, {10, 5, 20, 10}, {25, 0, 20, 10}}, {true, false, true}},
        // A plate that only collides with a dropped one is kept.
        {"chain", {{0, 0, 20, 10}, {15, 0, 20, 10}, {36, 0, 20, 10}}, {true, false, true}},
        // Touching edges are not an overlap; a plate mostly outside the view is dropped, one
        // that only reaches past its edge (the frequency labels at the bottom) is kept.
        {"touch and outside", {{0, 0, 20, 10}, {20, 0, 20, 10}, {292, 197, 20, 10}, {100, 193, 20, 10}},
            {true, true, false, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keptLabels(c.plates, view), c.kept) << c.name;

    // The bottom level label (-140 dBFS) and the 20 Hz label share the lower left corner:
    // the level label stands above the other at any height and any text height, both kept.
    for (double height : {96.0, 160.0, 200.0, 300.0, 600.0}) {
        for (const QSizeF text : {QSizeF(22, 8), QSizeF(22, 11), QSizeF(24, 14)}) {
            const QSizeF size(600, height);
            const std::vector<QRectF> plates{labelPlate(frequencyLabelAnchor(20, size), text),
                labelPlate(levelLabelAnchor(-140, RTAScale::dbfs, size, text.height()), text)};
            EXPECT_EQ(keptLabels(plates, size), (std::vector<bool>{true, true})) << height << " " << text.height();
            EXPECT_LE(plates[1].bottom(), plates[0].top() - 1.0);
        }
    }
}

TEST(SpectrumGeometry, GridLabelsAndTheirPlaces)
{
    QStringList frequencies;
    for (double f : freqGridLines)
        frequencies << frequencyGridLabel(f);
    EXPECT_EQ(frequencies.join(u' '), "20 50 100 200 500 1k 2k 5k 10k 20k");
    QStringList spl;
    for (double v : gridLevels(RTAScale::spl))
        spl << levelGridLabel(v);
    EXPECT_EQ(spl.join(u' '), "0 +20 +40 +60 +80 +100 +120 +140");
    QStringList dbfs;
    for (double v : gridLevels(RTAScale::dbfs))
        dbfs << levelGridLabel(v);
    EXPECT_EQ(dbfs.join(u' '), "-140 -120 -100 -80 -60 -40 -20 0");

    const QSizeF size(600, 280);
    struct Case {
        LabelAnchor anchor;
        LabelAnchor expected;
    };
    for (const Case& c : {
             Case{frequencyLabelAnchor(20, size), {{3, 270}, false}},
             Case{frequencyLabelAnchor(10000, size), {{xForFrequency(10000, 600) + 3, 270}, false}},
             Case{frequencyLabelAnchor(20000, size), {{597, 270}, true}},
             Case{levelLabelAnchor(0, RTAScale::spl, size), {{4, 260}, false}},
             Case{levelLabelAnchor(140, RTAScale::spl, size), {{4, 2}, false}},
             Case{levelLabelAnchor(70, RTAScale::spl, size), {{4, 134}, false}},
             Case{levelLabelAnchor(-140, RTAScale::dbfs, size), {{4, 260}, false}},
             Case{levelLabelAnchor(0, RTAScale::dbfs, size), {{4, 2}, false}},
             Case{floorCeilingLabelAnchor(-70, RTAScale::dbfs, size), {{596, 125}, true}},
         }) {
        EXPECT_NEAR(c.anchor.point.x(), c.expected.point.x(), 1e-9);
        EXPECT_NEAR(c.anchor.point.y(), c.expected.point.y(), 1e-9);
        EXPECT_EQ(c.anchor.trailing, c.expected.trailing);
    }
    EXPECT_EQ(labelPlate({{597, 270}, true}, QSizeF(20, 11)), QRectF(575, 269, 24, 13));
    EXPECT_EQ(labelPlate({{3, 270}, false}, QSizeF(20, 11)), QRectF(1, 269, 24, 13));
}

TEST(SpectrumGeometry, NumbersIgnoreTheLocaleAndNeverReadMinusZero)
{
    struct Case {
        double value;
        int decimals;
        QString text;
    };
    for (const Case& c : {Case{-0.04, 1, "0.0"}, Case{-0.0, 0, "0"}, Case{-0.4, 0, "0"}, Case{-0.06, 1, "-0.1"},
             Case{1234.5678, 2, "1234.57"}, Case{-42.31, 1, "-42.3"}, Case{-inf, 1, "-inf"}}) {
        EXPECT_EQ(formatFixed(c.value, c.decimals), c.text) << c.value;
    }
}

TEST(SpectrumGeometry, RingOutBannerTexts)
{
    for (auto [hz, text] : {std::pair{2481.6, "2.48kHz"}, std::pair{1000.0, "1.00kHz"}, std::pair{999.7, "1000Hz"},
             std::pair{440.0, "440Hz"}})
        EXPECT_EQ(ringFrequencyLabel(hz), QString::fromUtf8(text)) << hz;
    for (auto [cents, text] : {std::pair{12.4, "A4+12¢"}, std::pair{-7.5, "A4-8¢"}, std::pair{-0.4, "A4+0¢"},
             std::pair{0.5, "A4+1¢"}, std::pair{-0.5, "A4-1¢"}, std::pair{0.0, "A4+0¢"}})
        EXPECT_EQ(ringNoteLabel(sonacore::MusicalNote("A4", 69, cents, 440.0)), QString::fromUtf8(text)) << cents;
}

} // namespace
} // namespace tonvista::spectrum
