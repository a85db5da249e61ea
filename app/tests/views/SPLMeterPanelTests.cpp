// The SPL meter panel: metric names and number formats, the readouts' labels and badge,
// the level bar's geometry, the loudness grading, the values the panel derives from a
// channel's live data, the metric control bar's and the panel's behaviour on an engine, and
// the readouts painted into fixed-size images.

#include "ViewEngineFixture.h"
#include "tests/NonFinite.h"

#include "bindings/ReadoutParts.h"
#include "engine/live/LiveMeterData.h"
#include "engine/live/MeterChannel.h"
#include "kit/CompactToggleButton.h"
#include "kit/SegmentedPicker.h"
#include "kit/Theme.h"
#include "modules/splmeter/LevelBarView.h"
#include "modules/splmeter/LoudnessReadoutView.h"
#include "modules/splmeter/MetricControlBar.h"
#include "modules/splmeter/SPLMeterPanelView.h"
#include "modules/splmeter/SPLReadoutView.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tonvista {
namespace {

using sonacore::LoudnessMetric;
using sonacore::RGBAColor;
using sonacore::SPLMetric;
using sonacore::TimeWeighting;
using sonacore::Weighting;
using testing::application;

using tonvista::testvalues::inf;
using tonvista::testvalues::nan;

// Compares the helper functions behind the readouts with tables of inputs and expected results,
// without creating an engine or a panel. Most tables run each row through one function and print
// the row's input on failure, so a wrong row can be found without a debugger. Infinities and NaN
// sit beside ordinary levels because a missing reading reaches these functions as such a value.
// The tests that use fonts, sizes or theme colours call application() first. This conversion drops
// alpha, so a stored colour can be compared with the QColor a helper returns.
QColor opaque(const RGBAColor& c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
}

// ---- Names and numbers

TEST(SPLReadoutText, DisplayLabelOfEveryMetric)
{
    // The two Leq rows carry different identifiers and expect the same text, so the identifier
    // must not reach the label. The infinite and none time weightings are covered as well,
    // although the control bar has no button for them.
    const struct {
        SPLMetric metric;
        const char* label;
    } rows[] = {
        {SPLMetric::spl(Weighting::a, TimeWeighting::fast), "SPL A Fast"},
        {SPLMetric::spl(Weighting::c, TimeWeighting::slow), "SPL C Slow"},
        {SPLMetric::spl(Weighting::z, TimeWeighting::infinite), "SPL Z Infinite"},
        {SPLMetric::spl(Weighting::a, TimeWeighting::none), "SPL A None"},
        {SPLMetric::peak(Weighting::a), "Peak A"},
        {SPLMetric::peak(Weighting::c), "Peak C"},
        {SPLMetric::peak(Weighting::z), "Peak Z"},
        {SPLMetric::leq("user"), "Leq"},
        {SPLMetric::leq("other"), "Leq"},
        {SPLMetric::loudness(LoudnessMetric::momentary), "Momentary"},
        {SPLMetric::loudness(LoudnessMetric::shortTerm), "Short-Term"},
        {SPLMetric::loudness(LoudnessMetric::integrated), "Integrated"},
        {SPLMetric::loudness(LoudnessMetric::range), "Loudness Range"},
        {SPLMetric::loudness(LoudnessMetric::truePeakMax), "True Peak Max"},
        {SPLMetric::loudness(LoudnessMetric::momentaryMax), "Momentary Max"},
        {SPLMetric::loudness(LoudnessMetric::shortTermMax), "Short-Term Max"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(displayLabel(row.metric), QString::fromUtf8(row.label)) << row.label;
}

TEST(SPLReadoutText, LevelsWithOneDecimalDashForNoValueNeverMinusZero)
{
    // The sign is settled after rounding: -0.049 rounds to zero and must read "0.0", while -0.06
    // rounds to "-0.1" and keeps its sign. Positive infinity gives the same dash as negative
    // infinity and NaN, so an unset minimum does not show up as a number.
    const struct {
        double value;
        const char* text;
    } rows[] = {
        {94.04, "94.0"},
        {-12.34, "-12.3"},
        {0.0, "0.0"},
        {-0.0, "0.0"},
        {-0.04, "0.0"},
        {-0.049, "0.0"},
        {-0.06, "-0.1"},
        {120.0, "120.0"},
        {inf, "\u2014"},
        {-inf, "\u2014"},
        {nan, "\u2014"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(formatLevel(row.value), QString::fromUtf8(row.text)) << row.value;
}

TEST(SPLReadoutText, SideValuesOnlyForExactlyTwo)
{
    // Zero, one or three values give a null string, as the line has places for a left and a right
    // value alone. With two values the line stays even when one has no level: {-inf, 70.2} puts a
    // dash after L, so R keeps its meaning.
    EXPECT_EQ(sideValuesLine({}), QString());
    EXPECT_EQ(sideValuesLine({70.0}), QString());
    EXPECT_EQ(sideValuesLine({70.0, 71.0, 72.0}), QString());
    EXPECT_EQ(sideValuesLine({72.4, 71.9}), QStringLiteral("L 72.4   R 71.9"));
    EXPECT_EQ(sideValuesLine({-inf, 70.2}), QString::fromUtf8("L \u2014   R 70.2"));
}

TEST(SPLReadoutText, TemplateAndLabelByCalibrationAndUnit)
{
    // The template is the widest text the digits have to fit, and it reserves their room whatever
    // the current value is. Three digits are needed just for a calibrated channel read in SPL; the
    // other combinations show dBFS, where a minus sign and two digits are enough.
    EXPECT_EQ(readoutWidthTemplate(true, false), QStringLiteral("000.0"));
    EXPECT_EQ(readoutWidthTemplate(true, true), QStringLiteral("-00.0"));
    EXPECT_EQ(readoutWidthTemplate(false, false), QStringLiteral("-00.0"));
    EXPECT_EQ(readoutWidthTemplate(false, true), QStringLiteral("-00.0"));

    application();
    // A missing calibration outranks the chosen unit: both uncalibrated rows expect the same
    // orange text, whatever dbfs says. A calibrated channel read in dBFS keeps the normal colour
    // and just names its unit.
    const struct {
        bool calibrated;
        bool dbfs;
        const char* text;
        QColor color;
    } rows[] = {
        {true, false, "SPL A FAST", Theme::axisText()},
        {true, true, "SPL A FAST  (dBFS)", Theme::axisText()},
        {false, false, "SPL A FAST  (dBFS, uncalibrated)", Theme::systemOrange()},
        {false, true, "SPL A FAST  (dBFS, uncalibrated)", Theme::systemOrange()},
    };
    for (const auto& row : rows) {
        const MetricLabelLook look = metricLabelLook(QStringLiteral("SPL A Fast"), row.calibrated, row.dbfs);
        EXPECT_EQ(look.text, QString::fromUtf8(row.text));
        EXPECT_EQ(look.color, row.color) << row.text;
    }
}

TEST(ClipBadge, LookByStateAndLatchedWhileNotMeasuring)
{
    // The state none still returns the text "CLIP", with opacity 0. The layout can therefore
    // measure a badge that is not drawn, and nothing moves when clipping starts.
    EXPECT_EQ(clipBadgeLook(InputClipState::none).text, QStringLiteral("CLIP"));
    EXPECT_EQ(clipBadgeLook(InputClipState::none).opacity, 0.0);
    EXPECT_TRUE(clipBadgeLook(InputClipState::none).toolTip.isEmpty());
    EXPECT_EQ(clipBadgeLook(InputClipState::active).text, QStringLiteral("CLIP"));
    EXPECT_EQ(clipBadgeLook(InputClipState::active).opacity, 1.0);
    EXPECT_TRUE(clipBadgeLook(InputClipState::active).toolTip.startsWith(QStringLiteral("Input is clipping")));
    EXPECT_EQ(clipBadgeLook(InputClipState::latched).text, QStringLiteral("CLIPPED"));
    EXPECT_EQ(clipBadgeLook(InputClipState::latched).opacity, 0.4);
    EXPECT_TRUE(clipBadgeLook(InputClipState::latched).toolTip.startsWith(QStringLiteral("Input clipped since")));

    // The second argument tells whether the channel is measuring. Without measurement an active
    // clip can't be going on, so it is shown as latched; none stays none, because stopping must
    // not invent a clip, and a latched clip stays latched during a run.
    EXPECT_EQ(shownClipState(InputClipState::active, true), InputClipState::active);
    EXPECT_EQ(shownClipState(InputClipState::active, false), InputClipState::latched);
    EXPECT_EQ(shownClipState(InputClipState::none, false), InputClipState::none);
    EXPECT_EQ(shownClipState(InputClipState::latched, true), InputClipState::latched);

    // Badge sizes come from font metrics, which need a running GUI application.
    application();
    // A badge that is not shown keeps the place of a "CLIP" badge.
    EXPECT_EQ(clipBadgeSize(InputClipState::none), clipBadgeSize(InputClipState::active));
    // "CLIPPED" is the longer text, so the latched badge does take more room than the place kept
    // for "CLIP".
    EXPECT_GT(clipBadgeSize(InputClipState::latched).width(), clipBadgeSize(InputClipState::active).width());
}

// ---- Level bar geometry

TEST(LevelBar, FractionOfALevel)
{
    // The fraction is (v - lower) / (upper - lower), held between 0 and 1: -45 gives 15 / 60 =
    // 0.25 and 5 gives 1. Positive infinity gives 0 and not 1, because a value that isn't finite
    // means no reading and must not fill the bar.
    const struct {
        double v;
        double fraction;
    } rows[] = {{-inf, 0}, {inf, 0}, {nan, 0}, {-70, 0}, {-60, 0}, {-30, 0.5}, {0, 1}, {5, 1}, {-45, 0.25}};
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(levelFraction(row.v, -60, 0), row.fraction) << row.v;
}

TEST(LevelBar, MarkerHeldInsideTheBar)
{
    // The marker is 2 points wide and centred on its level, so its left edge is the level's
    // position minus 1, held between 0 and w - 2. For -59.99 the position is about 0.08, which
    // would put the edge at -0.92; it is held at 0. For 0 dB the edge would be 459 and is held at
    // 458.
    const double w = 460;
    EXPECT_FALSE(levelBarMarkerX(-inf, -60, 0, w));
    EXPECT_FALSE(levelBarMarkerX(nan, -60, 0, w));
    EXPECT_FALSE(levelBarMarkerX(-60, -60, 0, w));              // at the lower bound: no marker
    EXPECT_DOUBLE_EQ(*levelBarMarkerX(-59.99, -60, 0, w), 0.0); // its left edge held at the track's
    EXPECT_DOUBLE_EQ(*levelBarMarkerX(0, -60, 0, w), w - 2);
    EXPECT_DOUBLE_EQ(*levelBarMarkerX(10, -60, 0, w), w - 2);
    EXPECT_DOUBLE_EQ(*levelBarMarkerX(-30, -60, 0, w), w / 2 - 1);
}

TEST(LevelBar, TargetZone)
{
    // The pair returned is a left edge and a width, not two edges. The band from -24 to -22 starts
    // at 36 / 60 = 0.6 of the width and is 2 / 60 of it wide, here 20 points. The narrow band
    // would be 0.05 / 60 * 600 = 0.5 points, too thin to see.
    const double w = 600;
    const auto zone = levelBarZone(std::make_pair(-24.0, -22.0), -60, 0, w);
    ASSERT_TRUE(zone);
    EXPECT_NEAR(zone->first, 0.6 * w, 1e-9);
    EXPECT_NEAR(zone->second, 2.0 / 60 * w, 1e-9);
    const auto narrow = levelBarZone(std::make_pair(-23.05, -23.0), -60, 0, w);
    EXPECT_DOUBLE_EQ(narrow->second, 2.0); // narrower than 2 points: 2 points
    EXPECT_FALSE(levelBarZone(std::nullopt, -60, 0, w));
    EXPECT_FALSE(levelBarZone(std::make_pair(-22.0, -24.0), -60, 0, w)); // a negative tolerance draws no band
}

TEST(LevelBar, TicksEveryTwentyDecibelsOverASixtyDecibelSpanElseTen)
{
    // Ticks are the multiples of the step that lie inside the bounds, so 33.2 to 93.2 starts at
    // 40. A span of exactly 60 still takes steps of 10, and 60.5 is enough to change to 20.
    // Between -24 and -22 there is no multiple of 10, which leaves the list empty.
    const struct {
        double lower, upper;
        std::vector<double> ticks;
    } rows[] = {
        {-60, 0, {-60, -50, -40, -30, -20, -10, 0}}, {33.2, 93.2, {40, 50, 60, 70, 80, 90}},
        {-80, 0, {-80, -60, -40, -20, 0}}, {-60.5, 0, {-60, -40, -20, 0}}, {-24, -22, {}},
        {1e15, 1e15 + 40, {1e15, 1e15 + 10, 1e15 + 20, 1e15 + 30, 1e15 + 40}}, // a loop adding a step would stall here
    };
    for (const auto& row : rows)
        EXPECT_EQ(levelBarTicks(row.lower, row.upper), row.ticks) << row.lower << " " << row.upper;
    // The first tick of a calibrated input peak bar.
    EXPECT_NEAR(levelFraction(40, 33.2, 93.2), 6.8 / 60, 1e-12);
}

TEST(LevelBar, ContentWidthAndAccessibleValue)
{
    // The content is the widget's width less 8 points on either side, capped at 460: 300 gives
    // 284, while 500 would give 484 and is capped.
    EXPECT_DOUBLE_EQ(levelBarContentWidth(500), 460);
    EXPECT_DOUBLE_EQ(levelBarContentWidth(300), 284);
    EXPECT_EQ(levelBarAccessibleValue(73.2, QStringLiteral("PEAK dB SPL")), QStringLiteral("73.2 PEAK dB SPL"));
    EXPECT_EQ(levelBarAccessibleValue(-inf, QStringLiteral("LUFS")), QStringLiteral("No signal"));
}

TEST(InputPeakBar, ColourAtTheThresholds)
{
    // Both thresholds belong to the hotter colour: -3.0 is already red and -12.0 already yellow.
    // An active clip turns the bar red at any peak, as at -40 here, but a latched one does not,
    // since it tells of the past and the bar shows the present.
    const struct {
        double peak;
        InputClipState clip;
        RGBAColor color;
    } rows[] = {
        {-3.0, InputClipState::none, RGBAColor::redColor()},
        {-2.9, InputClipState::none, RGBAColor::redColor()},
        {-3.01, InputClipState::none, RGBAColor::yellowColor()},
        {-12.0, InputClipState::none, RGBAColor::yellowColor()},
        {-12.01, InputClipState::none, RGBAColor::greenColor()},
        {-40.0, InputClipState::active, RGBAColor::redColor()},
        {-40.0, InputClipState::latched, RGBAColor::greenColor()},
        {-inf, InputClipState::none, RGBAColor::greenColor()},
    };
    for (const auto& row : rows)
        EXPECT_EQ(inputPeakBarColor(row.peak, row.clip), row.color) << row.peak;
}

// ---- Loudness

TEST(LoudnessReadout, GradingAtTheBandEdges)
{
    // The band runs from -24 to -22 and its edges are treated differently: -24.0 is still on
    // target, whereas -22.0 already counts as above it. No reading, whether -inf or NaN, is graded
    // as below target.
    const LoudnessTarget target{"EBU R128", -23, 1, -1};
    const LoudnessColors colors = LoudnessColors::defaultColors();
    const struct {
        double v;
        RGBAColor color;
    } rows[] = {
        {-21.9, colors.aboveTarget},
        {-22.0, colors.aboveTarget},
        {-22.01, colors.onTarget},
        {-23.9, colors.onTarget},
        {-24.0, colors.onTarget},
        {-24.1, colors.belowTarget},
        {-inf, colors.belowTarget},
        {nan, colors.belowTarget},
    };
    for (const auto& row : rows)
        EXPECT_EQ(loudnessGrade(row.v, target, colors), row.color) << row.v;
}

TEST(LoudnessReadout, ToleranceTooltipTruePeakAndNames)
{
    application();
    // The tolerance is written with as many decimals as it needs, so 1 gives "1" and not "1.0",
    // and 1.25 keeps both of its digits.
    const struct {
        double tolerance;
        const char* ending;
    } rows[] = {{1, ": on target within \u00b11 LU"}, {0.5, ": on target within \u00b10.5 LU"},
        {2, ": on target within \u00b12 LU"}, {1.25, ": on target within \u00b11.25 LU"}};
    for (const auto& row : rows) {
        const LoudnessTarget target{"EBU R128 (\u221223 LUFS)", -23, row.tolerance, -1};
        EXPECT_EQ(loudnessTargetToolTip(target),
            QString::fromUtf8("EBU R128 (\u221223 LUFS)") + QString::fromUtf8(row.ending));
    }
    const LoudnessTarget target{"T", -23, 1, -1};
    const LoudnessColors colors = LoudnessColors::defaultColors();
    // The limit itself is allowed: with a maximum of -1, a true peak of -1.0 is within and -0.9 is
    // over. Without a reading neither verdict applies, so the neutral axis colour is used.
    EXPECT_EQ(truePeakColor(-1.0, target, colors), opaque(colors.truePeakWithin));
    EXPECT_EQ(truePeakColor(-0.9, target, colors), opaque(colors.truePeakOver));
    EXPECT_EQ(truePeakColor(-inf, target, colors), Theme::axisText());
    EXPECT_EQ(loudnessHeadlineLabel(LoudnessMetric::shortTerm), QStringLiteral("SHORT-TERM  (LUFS)"));
    EXPECT_EQ(loudnessHeadlineLabel(LoudnessMetric::integrated), QStringLiteral("INTEGRATED  (LUFS)"));

    // Only integrated and range are set, so momentary keeps its default and must show a dash. The
    // integrated value of -22.0 sits on the upper edge of the band and takes the above-target
    // colour, as in the grading table.
    LoudnessReadoutInputs in;
    in.target = target;
    in.readings.integrated = -22.0;
    in.readings.range = 6.3;
    const auto items = loudnessRowItems(in);
    EXPECT_EQ(items[0].name, QStringLiteral("M"));
    EXPECT_EQ(items[0].value, QString::fromUtf8("\u2014"));
    EXPECT_EQ(items[2].color, opaque(colors.aboveTarget));
    EXPECT_EQ(items[3].value, QStringLiteral("6.3 LU"));
    EXPECT_EQ(items[3].toolTip, QStringLiteral("Loudness Range"));
    // In the row an integrated value without a reading gets the plain text colour. loudnessGrade
    // would return the below-target colour for the same -inf, so the row has to test for a missing
    // value before it grades.
    in.readings.integrated = -inf;
    EXPECT_EQ(loudnessRowItems(in)[2].color, Theme::primaryText());
}

// ---- Clock

TEST(ClockReadout, ArmedForTheNextWholeSecondAndMediumDate)
{
    // On an exact second the wait is a full 1000 ms and not 0. A result of 0 would fire the timer
    // again at once within the same second.
    EXPECT_EQ(msecsToNextSecond(QTime(14, 5, 9, 0)), 1000);
    EXPECT_EQ(msecsToNextSecond(QTime(14, 5, 9, 1)), 999);
    EXPECT_EQ(msecsToNextSecond(QTime(14, 5, 9, 999)), 1);
    EXPECT_EQ(mediumDateFormat(QLocale(QLocale::English, QLocale::UnitedStates)), QStringLiteral("MMM d, yyyy"));
    const QDateTime moment(QDate(2026, 12, 15), QTime(14, 5, 9));
    EXPECT_EQ(ClockReadoutView::timeText(moment), QStringLiteral("14:05:09"));
    // dateText takes no locale and follows the application's default, so the test sets one to get
    // a fixed text. The default is shared by the whole process and is set to the C locale
    // afterwards, so later tests don't format in US English.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(ClockReadoutView::dateText(moment), QStringLiteral("DEC 15, 2026"));
    QLocale::setDefault(QLocale::c());
}

} // namespace
} // namespace tonvista
