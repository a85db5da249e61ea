// The SPL meter panel on an engine: the values it derives from a channel's live data, the
// metric control bar's modes and buttons, the readout unit switch, the channel window's
// reset, the clock; and the readouts painted into fixed-size images.

#include "ViewEngineFixture.h"
#include "tests/NonFinite.h"

#include "bindings/ChannelMenus.h"
#include "bindings/ReadoutParts.h"
#include "bindings/ReadoutUnit.h"
#include "engine/ChannelHoldersProbe.h"
#include "engine/live/LiveMeterData.h"
#include "engine/live/MeterChannel.h"
#include "kit/BorderlessMenuButton.h"
#include "kit/CompactToggleButton.h"
#include "kit/SegmentedPicker.h"
#include "kit/Theme.h"
#include "modules/splmeter/LoudnessReadoutView.h"
#include "modules/splmeter/MetricControlBar.h"
#include "modules/splmeter/SPLMeterPanelView.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

namespace tonvista {
namespace {

using sonacore::RGBAColor;
using sonacore::Weighting;
using testing::blankImage;
using testing::blend;
using testing::near;

using tonvista::testvalues::inf;

// Drives the panel and its control bar on an engine, then paints the readouts into images and
// compares pixels. The engine tests write readings into a channel's live data through a holder,
// change settings or click a control, and then read what the panel's widgets hold. They expect the
// widgets to follow a change at once, so most of them run no event loop in between. The painting
// tests need no engine: they build an inputs struct, ask the layout function where each part goes
// and probe the painted image there. Layout and painting must therefore get the same inputs, width
// and button size, or the probes miss their parts. This helper makes a profile whose offset is the
// number of decibels between dBFS and SPL.
sonacore::CalibrationProfile calibratedProfile(double offsetDB)
{
    sonacore::CalibrationProfile profile("Calibrated", 94.0);
    profile.reference = sonacore::ReferenceCalibration(offsetDB, std::nullopt, std::nullopt, {});
    return profile;
}

// Writes the values that a reset clears: minimum, maximum and clip state. The channel's own
// clipped flag is set along with the clip state, so that the two agree: it is false for none and
// true for active and latched.
void giveReadings(MeterChannel& channel, double min, double max, InputClipState clip = InputClipState::latched)
{
    auto live = channel.live().update();
    live.setMinSPLValueDB(min);
    live.setMaxSPLValueDB(max);
    live.setInputClipState(clip);
    channel.setClippedSinceReset(clip != InputClipState::none);
}

// Adds the helpers shared by the engine tests. Both act through the engine or the real picker, not
// on the panel's internals, so a test sees the same chain of updates that a user's action starts.
class SPLMeterPanelTest : public testing::ViewEngineFixture {
protected:
    QUuid addExtraChannel(MeterEngine& e)
    {
        // The new channel is found as the last of the extra channels in the settings, which relies
        // on addChannel appending.
        e.channels().addChannel();
        return e.settings().extraChannels().back().id;
    }
    // The unit picker's segment labelled `label`, clicked.
    static void chooseUnit(MetricControlBar& bar, const QString& label)
    {
        SegmentedPicker* picker = bar.unitPicker()->picker();
        // indexOf returns -1 for a unit that the picker does not offer, for example "SPL" on an
        // uncalibrated channel. The assertion stops the helper there, before -1 is used as an
        // index into the segment rectangles. It ends this helper alone; the calling test goes on.
        const int index = int(picker->segments().indexOf(label));
        ASSERT_GE(index, 0) << label.toStdString();
        // The panel may not have been shown or laid out yet, so the picker is given its own
        // preferred size first. The click point then comes from the same segment geometry at that
        // size and falls in the middle of the wanted segment.
        picker->resize(picker->sizeHint());
        const QRectF slice = segmentRects(QRectF(QPointF(), QSizeF(picker->size())), picker->count())[index];
        QTest::mouseClick(picker, Qt::LeftButton, {}, slice.center().toPoint());
    }
};

// ---- Derived values

TEST_F(SPLMeterPanelTest, CalibratedChannelInSPLAndInDBFS)
{
    MeterEngine& e = makeEngine();
    e.settings().calibration.set(calibratedProfile(93.2));
    const auto holder = ChannelHoldersProbe::meterChannel(e.holders(), UUID::main);
    RunState::setRunning(e, true); // a run starts with fresh minimum and maximum
    {
        // The values are written after the run has started, since the start would clear the
        // minimum and maximum. The block ends the life of the update object before the inputs are
        // derived below.
        auto live = holder->live().update();
        live.setCurrentSPLValueDB(94.04);
        live.setMinSPLValueDB(60.0);
        live.setMaxSPLValueDB(100.0);
        live.setSideSPLValuesDB(std::vector<double>{-200.0, 93.0});
        live.setInputPeakDBFS(-20.0);
        live.setInputPeakHoldDBFS(-18.0);
    }

    SPLReadoutInputs spl = liveSPLReadoutInputs(e, UUID::main, holder->live());
    EXPECT_TRUE(spl.isCalibrated);
    EXPECT_EQ(formatLevel(spl.valueDB), QStringLiteral("94.0"));
    EXPECT_EQ(readoutWidthTemplate(spl.isCalibrated, spl.showsDBFS), QStringLiteral("000.0"));
    EXPECT_EQ(spl.metricLabel, QStringLiteral("SPL A Fast"));
    EXPECT_FALSE(spl.leqElapsedFraction);
    EXPECT_EQ(spl.sideValuesDB[0], -inf); // -200 dB is no value
    // The bar's scale is -60 to 0 dBFS moved up by the offset of 93.2, which gives 33.2 to 93.2.
    // The peak of -20 becomes 73.2 and the hold of -18 becomes 75.2. The colour still follows the
    // dBFS peak: -20 is under -12, so it is green, while grading 73.2 would give red.
    LevelBarInputs bar = liveLevelBarInputs(e, UUID::main, holder->live());
    EXPECT_NEAR(bar.lowerDB, 33.2, 1e-9);
    EXPECT_NEAR(bar.upperDB, 93.2, 1e-9);
    EXPECT_NEAR(bar.valueDB, 73.2, 1e-9);
    EXPECT_NEAR(bar.markerDB, 75.2, 1e-9);
    EXPECT_EQ(bar.color, RGBAColor::greenColor());
    EXPECT_EQ(bar.unitLabel, QStringLiteral("PEAK dB SPL"));
    EXPECT_EQ(bar.legend, QStringLiteral("LINE PEAK HOLD"));

    // The same channel read in dBFS: the calibration comes off every value.
    setReadoutUnit(e.channels(), e.displays(), ReadoutUnit::dbfs, UUID::main);
    // Minimum and maximum are written again after the unit change, so the checks below do not
    // depend on what the change does to them. The clip state is cleared as well, so that the clip
    // set further down is the first one seen.
    giveReadings(*holder, 60.0, 100.0, InputClipState::none);
    spl = liveSPLReadoutInputs(e, UUID::main, holder->live());
    // The live data stays in calibrated decibels and the inputs subtract the offset: 94.04 - 93.2
    // = 0.84 and 60.0 - 93.2 = -33.2. The side values have to be converted too, or the L and R
    // line would disagree with the big value.
    EXPECT_NEAR(spl.valueDB, 94.04 - 93.2, 1e-9);
    EXPECT_NEAR(spl.minValueDB, 60.0 - 93.2, 1e-9);
    EXPECT_NEAR(spl.maxValueDB, 100.0 - 93.2, 1e-9);
    EXPECT_NEAR(spl.sideValuesDB[1], 93.0 - 93.2, 1e-9);
    EXPECT_EQ(
        metricLabelLook(spl.metricLabel, spl.isCalibrated, spl.showsDBFS).text, QStringLiteral("SPL A FAST  (dBFS)"));
    bar = liveLevelBarInputs(e, UUID::main, holder->live());
    EXPECT_EQ(bar.lowerDB, -60.0);
    EXPECT_EQ(bar.upperDB, 0.0);
    EXPECT_EQ(bar.unitLabel, QStringLiteral("PEAK dBFS"));

    // Paused: the bar keeps its peak and hold, as the other displays keep theirs; an active
    // clip is shown latched, so it no longer turns the bar red. Stopped: an empty bar without
    // marker.
    holder->live().update().setInputClipState(InputClipState::active);
    // While running, the clip is passed on as active and the bar turns red, although the peak of
    // -20 alone would give green.
    EXPECT_EQ(liveSPLReadoutInputs(e, UUID::main, holder->live()).clipState, InputClipState::active);
    EXPECT_EQ(liveLevelBarInputs(e, UUID::main, holder->live()).color, RGBAColor::redColor());
    RunState::setPaused(e, true);
    bar = liveLevelBarInputs(e, UUID::main, holder->live());
    EXPECT_EQ(bar.valueDB, -20.0);
    EXPECT_EQ(bar.markerDB, -18.0);
    EXPECT_EQ(bar.color, RGBAColor::greenColor());
    EXPECT_EQ(liveSPLReadoutInputs(e, UUID::main, holder->live()).clipState, InputClipState::latched);
    // Stopping empties the bar but not the clip state, which stays latched so that a clip during
    // the run can still be seen afterwards.
    RunState::setRunning(e, false);
    bar = liveLevelBarInputs(e, UUID::main, holder->live());
    EXPECT_EQ(bar.valueDB, -inf);
    EXPECT_EQ(bar.markerDB, -inf);
    EXPECT_EQ(liveSPLReadoutInputs(e, UUID::main, holder->live()).clipState, InputClipState::latched);
}

TEST_F(SPLMeterPanelTest, HoldAtTheFloorHasNoMarker)
{
    MeterEngine& e = makeEngine();
    const auto holder = ChannelHoldersProbe::meterChannel(e.holders(), UUID::main);
    // The marker needs a hold strictly above the bar's lower end. A hold of -60.0 is turned into
    // -inf, which draws no marker, whereas -59.9 passes through unchanged. Otherwise a silent
    // input would show a line at the left edge.
    holder->live().update().setInputPeakHoldDBFS(-60.0);
    RunState::setRunning(e, true);
    EXPECT_EQ(liveLevelBarInputs(e, UUID::main, holder->live()).markerDB, -inf);
    holder->live().update().setInputPeakHoldDBFS(-59.9);
    EXPECT_NEAR(liveLevelBarInputs(e, UUID::main, holder->live()).markerDB, -59.9, 1e-9);
}

TEST_F(SPLMeterPanelTest, LoudnessBarGradedAgainstTheTarget)
{
    MeterEngine& e = makeEngine();
    setReadoutUnit(e.channels(), e.displays(), ReadoutUnit::lufs, UUID::main);
    const auto holder = ChannelHoldersProbe::meterChannel(e.holders(), UUID::main);
    const LoudnessColors colors = e.settings().loudnessColors();
    // The band is the target plus and minus its tolerance, here -24 to -22. Without a reading the
    // bar is empty and takes the below-target colour, which is the grade for -inf.
    LevelBarInputs bar = liveLevelBarInputs(e, UUID::main, holder->live());
    EXPECT_EQ(bar.valueDB, -inf); // before any reading
    EXPECT_EQ(bar.color, colors.belowTarget);
    EXPECT_EQ(bar.unitLabel, QStringLiteral("LUFS"));
    EXPECT_EQ(bar.targetBand, std::make_pair(-24.0, -22.0));
    EXPECT_EQ(bar.legend, QString::fromUtf8("BAR MOMENTARY \u00b7 LINE SHORT-TERM"));
    const struct {
        double momentary;
        RGBAColor color;
    } rows[] = {{-23.5, colors.onTarget}, {-21.9, colors.aboveTarget}, {-24.1, colors.belowTarget}};
    // The colour follows the momentary value, which is what the bar shows. The short-term value is
    // kept at -30.0, well below the band, so a bar graded by its marker would fail the first two
    // rows.
    for (const auto& row : rows) {
        sonacore::LoudnessReadings readings;
        readings.momentary = row.momentary;
        readings.shortTerm = -30.0;
        holder->live().update().setLoudness(readings);
        bar = liveLevelBarInputs(e, UUID::main, holder->live());
        EXPECT_EQ(bar.color, row.color) << row.momentary;
        EXPECT_EQ(bar.markerDB, -30.0);
    }
}

TEST_F(SPLMeterPanelTest, RemovedFixedChannelDrawsAnEmptyUncalibratedReadout)
{
    MeterEngine& e = makeEngine();
    e.settings().calibration.set(calibratedProfile(93.2));
    // The identifier is new and belongs to no channel, like that of a window whose channel has
    // been removed. The main input is calibrated on purpose: were the panel to fall back to it,
    // the readout would claim to be calibrated and the picker would offer SPL.
    const QUuid gone = QUuid::createUuid();
    SPLMeterPanelView panel(e, gone);
    const SPLReadoutInputs& in = panel.liveReadout()->splReadout()->inputs();
    EXPECT_FALSE(in.isCalibrated);
    EXPECT_EQ(formatLevel(in.valueDB), QString::fromUtf8("\u2014"));
    EXPECT_EQ(formatLevel(in.maxValueDB), QString::fromUtf8("\u2014"));
    EXPECT_EQ(panel.liveReadout()->levelBar()->inputs().unitLabel, QStringLiteral("PEAK dBFS"));
    EXPECT_FALSE(panel.controlBar()->unitPicker()->picker()->segments().contains(QStringLiteral("SPL")));
}

// ---- The metric control bar

TEST_F(SPLMeterPanelTest, LeqModeShowsProgressAndTheWeightingLetter)
{
    MeterEngine& e = makeEngine();
    e.settings().leqWeighting.set(Weighting::c);
    // The fraction is set before the panel exists and while the metric is still SPL. The first
    // check shows that a stored fraction alone draws no progress bar; the Leq mode has to be
    // chosen as well.
    ChannelHoldersProbe::meterChannel(e.holders(), UUID::main)->live().update().setLeqElapsedFraction(0.25);
    SPLMeterPanelView panel(e);
    panel.resize(700, panel.sizeHint().height());
    EXPECT_FALSE(panel.liveReadout()->splReadout()->currentLayout().progress);

    // The picker gets a fixed size so that the click point is known: at 150 wide, x = 125 lies in
    // the middle of the last third.
    panel.controlBar()->modePicker()->resize(150, 24);
    QTest::mouseClick(panel.controlBar()->modePicker(), Qt::LeftButton, {}, QPoint(125, 12)); // "Leq"
    EXPECT_EQ(e.settings().mainDisplay().metricMode, MetricMode::leq);
    // The panel is not shown in this test, so isVisible() would be false for all of its children.
    // isVisibleTo asks whether the child would be visible if the panel were.
    EXPECT_TRUE(panel.controlBar()->leqText()->isVisibleTo(&panel));
    EXPECT_EQ(panel.controlBar()->leqText()->text(), QString::fromUtf8("C \u00b7 configured in Settings"));
    EXPECT_FALSE(panel.controlBar()->splButtons()[0]->isVisibleTo(&panel));
    const SPLReadoutInputs& in = panel.liveReadout()->splReadout()->inputs();
    ASSERT_TRUE(in.leqElapsedFraction);
    EXPECT_EQ(*in.leqElapsedFraction, 0.25);
    EXPECT_EQ(in.metricLabel, QStringLiteral("Leq"));
    const auto layout = panel.liveReadout()->splReadout()->currentLayout();
    ASSERT_TRUE(layout.progress);
    EXPECT_EQ(layout.progress->width(), 140.0);
    ASSERT_TRUE(layout.button);
    EXPECT_GT(layout.button->top(), layout.progress->bottom()); // the button follows the progress bar
}

TEST_F(SPLMeterPanelTest, PeakModeOffersCAndZOnlyAndAnUnofferedWeightingSelectsNone)
{
    MeterEngine& e = makeEngine();
    // The main display is given values that the bar has no buttons for: peak weighting A and an
    // infinite time weighting. The bar has to display such settings without changing them to
    // something it offers.
    e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.peakWeighting = Weighting::a; });
    e.settings().mainDisplay.edit(
        [&](ChannelDisplaySettings& d) { d.splTimeWeighting = sonacore::TimeWeighting::infinite; });
    MetricControlBar bar(e, std::nullopt);
    // SPL mode: A C Z, then F S; an infinite time weighting selects neither F nor S.
    QStringList labels;
    for (auto* b : bar.splButtons())
        labels << b->label();
    EXPECT_EQ(labels, (QStringList{"A", "C", "Z", "F", "S"}));
    EXPECT_FALSE(bar.splButtons()[3]->isSelected());
    EXPECT_FALSE(bar.splButtons()[4]->isSelected());
    EXPECT_TRUE(bar.splButtons()[0]->isSelected());

    // The mode is changed through the engine's displays and not by a click, so the bar has to
    // follow a change that it did not start itself.
    e.displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.metricMode = MetricMode::peak; });
    labels.clear();
    for (auto* b : bar.peakButtons())
        labels << b->label();
    EXPECT_EQ(labels, (QStringList{"C", "Z"}));
    EXPECT_TRUE(bar.peakButtons()[0]->isVisibleTo(&bar));
    EXPECT_FALSE(bar.splButtons()[0]->isVisibleTo(&bar));
    EXPECT_FALSE(bar.peakButtons()[0]->isSelected()); // weighting A is not offered
    EXPECT_FALSE(bar.peakButtons()[1]->isSelected());

    // A click writes the weighting to the settings, and the button states follow from there. This
    // gives the peak buttons a selected member again after the unoffered weighting.
    QTest::mouseClick(bar.peakButtons()[1], Qt::LeftButton);
    EXPECT_EQ(e.settings().mainDisplay().peakWeighting, Weighting::z);
    EXPECT_TRUE(bar.peakButtons()[1]->isSelected());
    EXPECT_FALSE(bar.peakButtons()[0]->isSelected());
}

TEST_F(SPLMeterPanelTest, UncalibratedPickerOffersDBFSAndLUFSWithoutChannelPickerForOneChannel)
{
    MeterEngine& e = makeEngine();
    MetricControlBar bar(e, std::nullopt);
    EXPECT_EQ(bar.unitPicker()->picker()->segments(), (QStringList{"dBFS", "LUFS"}));
    EXPECT_EQ(bar.unitPicker()->picker()->currentIndex(), 0);
    EXPECT_FALSE(bar.channelPicker()->isVisibleTo(&bar));
    // Calibrating puts SPL in front of the other units. The index stays 0 but now means SPL
    // instead of dBFS, so an index kept from before the calibration must not be used to name a
    // unit.
    e.settings().calibration.set(calibratedProfile(90.0));
    EXPECT_EQ(bar.unitPicker()->picker()->segments(), (QStringList{"SPL", "dBFS", "LUFS"}));
    EXPECT_EQ(bar.unitPicker()->picker()->currentIndex(), 0);
    addExtraChannel(e);
    EXPECT_TRUE(bar.channelPicker()->isVisibleTo(&bar));
    // A bar bound to one channel creates no channel picker, so channelPicker() returns null. This
    // differs from the unbound bar, whose picker exists but is hidden while there is one channel;
    // callers have to check the pointer before use.
    MetricControlBar fixed(e, UUID::main);
    EXPECT_EQ(fixed.channelPicker(), nullptr);
}

// The unit switch keeps its place whatever the channel reads (each metric mode, or LUFS), at
// every width of the panel, on one row or two: across to the pixel, and up or down by no more
// than the row's own height changes (on one row it is centred on the row), so that a second
// click where a unit was lands on it.
TEST_F(SPLMeterPanelTest, UnitSwitchKeepsItsPlaceInEveryMetric)
{
    MeterEngine& e = makeEngine();
    SPLMeterPanelView panel(e);
    panel.show();
    MetricControlBar& bar = *panel.controlBar();
    SegmentedPicker& picker = *bar.unitPicker()->picker();
    // Widget layouts are updated through posted events, and handling one can post another for a
    // parent or child. Several rounds let the panel settle before its position is read. The
    // position is taken relative to the panel, so moves of the containers in between count too.
    const auto place = [&] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        return QRect(picker.mapTo(&panel, QPoint()), picker.size());
    };
    // The left edge and the size must match exactly, while the top may differ by up to 3 pixels
    // for the row's changing height. A wider picker would fail even with its left edge in place,
    // since its segments would move under the pointer.
    const auto expectSamePlace = [](const QRect& now, const QRect& first, const char* what) {
        EXPECT_EQ(now.left(), first.left()) << what;
        EXPECT_EQ(now.size(), first.size()) << what;
        EXPECT_LE(std::abs(now.top() - first.top()), 3) << what;
    };
    // The metric mode is stored even when the unit is LUFS, where the SPL controls are hidden.
    // Setting both on each call keeps a mode from an earlier step out of the next measurement.
    const auto show = [&](ReadoutUnit unit, MetricMode mode) {
        e.displays().updateDisplay(UUID::main, [mode](ChannelDisplaySettings& d) { d.metricMode = mode; });
        setReadoutUnit(e.channels(), e.displays(), unit, UUID::main);
        return place();
    };
    // The uncalibrated round has to come first, because the profile set for the second round is
    // not removed again.
    for (const bool calibrated : {false, true}) {
        if (calibrated)
            e.settings().calibration.set(calibratedProfile(90.0));
        // SPL is a unit of the calibrated channel alone, so the uncalibrated round measures its
        // first position in dBFS instead.
        const ReadoutUnit level = calibrated ? ReadoutUnit::spl : ReadoutUnit::dbfs;
        // Taken again in each round, because the calibrated picker has one more segment and may
        // need a wider panel.
        const int narrowest = panel.minimumSizeHint().width();
        for (int width = narrowest; width <= 820; width += 41) {
            SCOPED_TRACE(::testing::Message() << (calibrated ? "calibrated" : "uncalibrated") << ", width " << width);
            // As tall as the module layout makes it: its tallest in any unit and mode.
            panel.resize(width, panel.tallestHeightAt(width));
            // The position in SPL mode is the reference for this width, and the other modes and
            // units are compared with it. An empty rectangle is refused first, since two pickers
            // without a size would compare as equal.
            const QRect first = show(level, MetricMode::spl);
            ASSERT_FALSE(first.isEmpty());
            expectSamePlace(show(level, MetricMode::peak), first, "Peak");
            expectSamePlace(show(level, MetricMode::leq), first, "Leq");
            expectSamePlace(show(ReadoutUnit::lufs, MetricMode::spl), first, "LUFS");
            expectSamePlace(show(ReadoutUnit::dbfs, MetricMode::peak), first, "dBFS");
        }
        // Clicked where "LUFS" is, and again at the same place after the switch: still LUFS.
        show(level, MetricMode::spl);
        // Computed once, after show() has let the layout settle, and used for both clicks. LUFS is
        // the last segment with or without a calibration, so back() finds it in both rounds. If
        // the picker changed its size on the switch, the second click could hit another unit.
        const QRectF lufs = segmentRects(QRectF(QPointF(), QSizeF(picker.size())), picker.count()).back();
        for (int click = 0; click < 2; ++click) {
            QTest::mouseClick(&picker, Qt::LeftButton, {}, lufs.center().toPoint());
            place();
            EXPECT_EQ(readoutUnit(e, UUID::main), ReadoutUnit::lufs) << click;
        }
    }
}

TEST_F(SPLMeterPanelTest, LUFSSwitchesTheReadoutAndBackWithoutLosingAnotherChannelsMax)
{
    MeterEngine& e = makeEngine();
    const QUuid extra = addExtraChannel(e);
    const auto other = ChannelHoldersProbe::meterChannel(e.holders(), extra);
    // The other channel gets a minimum, a maximum and a latched clip that the test can recognise.
    // Changing the unit of the main input restarts what that input measures, and these values show
    // whether the restart reaches further than it should.
    giveReadings(*other, 40.0, 88.0);
    SPLMeterPanelView panel(e);
    panel.resize(800, panel.sizeHint().height());
    EXPECT_TRUE(panel.liveReadout()->splReadout()->isVisibleTo(&panel));

    chooseUnit(*panel.controlBar(), QStringLiteral("LUFS"));
    EXPECT_TRUE(e.settings().mainInputMeasuresLoudness());
    EXPECT_TRUE(panel.liveReadout()->loudnessReadout()->isVisibleTo(&panel));
    EXPECT_FALSE(panel.liveReadout()->splReadout()->isVisibleTo(&panel));
    EXPECT_TRUE(panel.controlBar()->loudnessControls()->isVisibleTo(&panel));
    EXPECT_FALSE(panel.controlBar()->splControls()->isVisibleTo(&panel));
    EXPECT_EQ(panel.liveReadout()->levelBar()->inputs().unitLabel, QStringLiteral("LUFS"));
    EXPECT_EQ(other->live().maxSPLValueDB(), 88.0);

    // A headline change concerns the loudness channels only.
    panel.controlBar()->loudnessControls()->headlinePicker()->resize(110, 24);
    QTest::mouseClick(panel.controlBar()->loudnessControls()->headlinePicker(), Qt::LeftButton, {}, QPoint(100, 12));
    EXPECT_EQ(e.settings().loudnessReadout(), sonacore::LoudnessMetric::integrated);
    EXPECT_EQ(panel.liveReadout()->loudnessReadout()->inputs().headline, sonacore::LoudnessMetric::integrated);
    EXPECT_EQ(other->live().maxSPLValueDB(), 88.0);

    // The way back is checked as well as the way there. The minimum and the clip state are looked
    // at only here, after every switch, since a loss at any step would still show.
    chooseUnit(*panel.controlBar(), QStringLiteral("dBFS"));
    EXPECT_FALSE(e.settings().mainInputMeasuresLoudness());
    EXPECT_TRUE(panel.liveReadout()->splReadout()->isVisibleTo(&panel));
    EXPECT_TRUE(panel.controlBar()->splControls()->isVisibleTo(&panel));
    EXPECT_EQ(other->live().maxSPLValueDB(), 88.0);
    EXPECT_EQ(other->live().minSPLValueDB(), 40.0);
    EXPECT_EQ(other->live().inputClipState(), InputClipState::latched);
}

TEST_F(SPLMeterPanelTest, LoudnessTargetMenuMarksThePresetOrTheEditedTarget)
{
    MeterEngine& e = makeEngine();
    LoudnessControls controls(e);
    const QString ebu = QString::fromStdString(LoudnessTarget::presets()[0].name);
    EXPECT_EQ(controls.targetButton()->text(), ebu);
    // Opening a menu on screen would block the test, so the signal that comes before opening is
    // sent by hand. The menu fills itself on that signal, which is why its actions are read
    // afterwards.
    emit controls.targetMenu()->aboutToShow();
    QList<QAction*> items = controls.targetMenu()->actions();
    ASSERT_EQ(items.size(), 6); // four presets, a separator, the hint
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[5]->isEnabled());
    EXPECT_EQ(items[5]->text(), QStringLiteral("Edit targets in Settings > Loudness"));
    // Triggering an entry writes the whole preset into the settings: name, target and limits. The
    // comparison with presets()[3] covers all that the target's equality looks at.
    items[3]->trigger(); // Podcast
    EXPECT_EQ(e.settings().loudnessTarget(), LoudnessTarget::presets()[3]);
    EXPECT_EQ(e.settings().loudnessTarget().targetLUFS, -16.0);

    // The edited target starts as a copy of the first preset and differs from it in name and
    // tolerance. It must not be marked as that preset, although its target level is the same.
    LoudnessTarget edited = LoudnessTarget::presets()[0];
    edited.toleranceLU = 1.5;
    edited.name = "House";
    e.settings().loudnessTarget.set(edited);
    emit controls.targetMenu()->aboutToShow();
    // The list is read again because the menu has been filled anew for the edited target. Pointers
    // taken from the first list must not be used after this.
    items = controls.targetMenu()->actions();
    ASSERT_EQ(items.size(), 8);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(items[i]->isChecked());
    EXPECT_TRUE(items[4]->isSeparator());
    EXPECT_EQ(items[5]->text(), QStringLiteral("House"));
    EXPECT_TRUE(items[5]->isChecked());
    // Choosing the edited target's own entry has to leave it as it is. An entry that looked its
    // target up among the presets would find none to apply.
    items[5]->trigger();
    EXPECT_EQ(e.settings().loudnessTarget(), edited);
}

TEST_F(SPLMeterPanelTest, ResetMinMaxInAChannelWindowLeavesOtherChannelsAlone)
{
    MeterEngine& e = makeEngine();
    const QUuid extra = addExtraChannel(e);
    // Both channels get different readings, so a value that ends up in the wrong channel can be
    // told apart from one that was merely kept.
    const auto main = ChannelHoldersProbe::meterChannel(e.holders(), UUID::main);
    const auto other = ChannelHoldersProbe::meterChannel(e.holders(), extra);
    giveReadings(*main, 50.0, 95.0);
    giveReadings(*other, 40.0, 88.0);

    SPLMeterPanelView window(e, extra);
    window.resize(700, window.sizeHint().height());
    QPushButton* reset = window.liveReadout()->splReadout()->resetButton();
    ASSERT_TRUE(reset->isVisibleTo(&window));
    QTest::mouseClick(reset, Qt::LeftButton);
    // After a reset the maximum is -inf and the minimum +inf. Any first reading is then higher
    // than the one and lower than the other, so it becomes both without a special case. Swapping
    // the signs would freeze both values for good.
    EXPECT_EQ(other->live().maxSPLValueDB(), -inf);
    EXPECT_EQ(other->live().minSPLValueDB(), inf);
    EXPECT_EQ(other->live().inputClipState(), InputClipState::none);
    EXPECT_EQ(main->live().maxSPLValueDB(), 95.0);
    EXPECT_EQ(main->live().minSPLValueDB(), 50.0);
    EXPECT_EQ(main->live().inputClipState(), InputClipState::latched);
    // The infinite maximum left by the reset reaches the readout's inputs and is shown as a dash,
    // not as a number.
    EXPECT_EQ(formatLevel(window.liveReadout()->splReadout()->inputs().maxValueDB), QString::fromUtf8("\u2014"));
}

TEST_F(SPLMeterPanelTest, ClockOnlyWithItsSettingAndWithoutAFixedChannel)
{
    MeterEngine& e = makeEngine();
    const QUuid extra = addExtraChannel(e);
    SPLMeterPanelView main(e);
    SPLMeterPanelView window(e, extra);
    // Both panels are really shown here, since isVisible() needs a visible parent and the clock
    // arms its timer when it becomes visible.
    main.show();
    window.show();
    EXPECT_FALSE(main.clock()->isVisible());
    EXPECT_TRUE(main.controlBar()->isVisible());

    // The setting is shared by both panels, but the one bound to a channel ignores it. A channel's
    // own window exists to show that channel's level, so the clock must not cover it.
    e.settings().splReadoutShowsClock.set(true);
    EXPECT_TRUE(main.clock()->isVisible());
    EXPECT_FALSE(main.controlBar()->isVisible());
    EXPECT_FALSE(main.liveReadout()->isVisible());
    EXPECT_FALSE(window.clock()->isVisible());
    EXPECT_TRUE(window.liveReadout()->isVisible());
    // Shown, the clock is armed for the next whole second: one precise single shot.
    EXPECT_TRUE(main.clock()->timer()->isActive());
    EXPECT_TRUE(main.clock()->timer()->isSingleShot());
    EXPECT_EQ(main.clock()->timer()->timerType(), Qt::PreciseTimer);
    // The wait runs to the next whole second and so is at most 1000 ms. A repeating timer would
    // drift away from the full second; a single shot is measured afresh for each tick.
    EXPECT_LE(main.clock()->timer()->interval(), 1000);

    e.settings().splReadoutShowsClock.set(false);
    EXPECT_FALSE(main.clock()->isVisible());
    // A hidden clock has to stop its timer, or it would go on waking the application every second
    // for a text that nobody sees.
    EXPECT_FALSE(main.clock()->timer()->isActive());
    EXPECT_TRUE(main.liveReadout()->isVisible());
}

TEST_F(SPLMeterPanelTest, PanelFollowsTheSPLMeterChannelAndFallsBackToTheMainInput)
{
    MeterEngine& e = makeEngine();
    const QUuid extra = addExtraChannel(e);
    // The level is written before the panel exists and before the channel is selected. Switching
    // must therefore read the channel's current value and not wait for its next reading.
    ChannelHoldersProbe::meterChannel(e.holders(), extra)->live().update().setCurrentSPLValueDB(-33.3);
    SPLMeterPanelView panel(e);
    EXPECT_EQ(panel.channelID(), UUID::main);
    e.settings().splMeterChannelID.set(extra);
    EXPECT_EQ(panel.liveReadout()->channelID(), extra);
    EXPECT_EQ(formatLevel(panel.liveReadout()->splReadout()->inputs().valueDB), QStringLiteral("-33.3"));
    // A second value written after the switch shows that the readout now follows the new channel,
    // and has not just copied its value once.
    ChannelHoldersProbe::meterChannel(e.holders(), extra)->live().update().setCurrentSPLValueDB(-30.0);
    EXPECT_EQ(formatLevel(panel.liveReadout()->splReadout()->inputs().valueDB), QStringLiteral("-30.0"));
    // Removing the selected channel leaves the setting without a channel to point at, and the
    // panel has to return to the main input at once.
    e.channels().removeChannel(extra);
    EXPECT_EQ(panel.liveReadout()->channelID(), UUID::main);
}

// ---- Rendering

TEST(SPLReadoutRendering, BadgeOpacityBlendedIntoTheImage)
{
    testing::application();
    SPLReadoutInputs in;
    in.valueDB = 80.0;
    in.metricLabel = QStringLiteral("SPL A Fast");
    in.isCalibrated = true;
    const QSize size(400, 160);
    const QColor background = Theme::background();
    // The coverages are the badge opacities of the three states. With 0.0 the expected colour is
    // the plain background: the badge has a place in the layout but leaves no trace in the image.
    for (auto [state, coverage] : {std::pair{InputClipState::none, 0.0}, std::pair{InputClipState::active, 1.0},
             std::pair{InputClipState::latched, 0.4}}) {
        in.clipState = state;
        // The layout is computed from the same inputs, width and button size as the painting
        // below. It tells where the badge is, so the probe needs no fixed coordinates and follows
        // a change of font.
        const SPLReadoutLayout layout = splReadoutLayout(in, size.width(), QSizeF(90, 20));
        QImage image = blankImage(size.width(), size.height());
        image.fill(background);
        QPainter painter(&image);
        paintSPLReadout(painter, size, in, QSizeF(90, 20));
        painter.end();
        // Inside the badge, left of its text and clear of the rounded corners.
        const QPoint probe(int(layout.badge.left()) + 3, int(layout.badge.center().y()));
        const QColor expected = blend(background, Theme::ringAlert(), coverage);
        EXPECT_TRUE(near(image.pixelColor(probe), expected, 2))
            << int(state) << " " << image.pixelColor(probe).name().toStdString() << " vs "
            << expected.name().toStdString();
    }
}

TEST(SPLReadoutRendering, DigitsDoNotShiftTheReadoutAsValuesChange)
{
    testing::application();
    const QSize size(420, 170);
    SPLReadoutInputs in;
    in.metricLabel = QStringLiteral("SPL A Fast");
    in.isCalibrated = true;
    in.minValueDB = 41.2;
    in.maxValueDB = 99.9;
    // Besides painting, this sets the value in the shared inputs. The layouts below therefore set
    // in.valueDB themselves before they are computed and do not rely on the last call.
    const auto render = [&](double value) {
        in.valueDB = value;
        QImage image = blankImage(size.width(), size.height());
        QPainter painter(&image);
        paintSPLReadout(painter, size, in, QSizeF(90, 20));
        return image;
    };
    const SPLReadoutLayout reference = splReadoutLayout(in, size.width(), QSizeF(90, 20));
    const QImage first = render(94.0);
    const QRect minBox = reference.minLabel.toAlignedRect();
    const QRect labelBox = reference.label.toAlignedRect();
    // The values have one, three and two digits before the point, and -inf shows a dash. The slot
    // for the digits is sized from the width template and not from the text, so it stays the same
    // for all of them.
    for (double value : {4.0, 111.1, -inf, 88.8}) {
        in.valueDB = value;
        const SPLReadoutLayout layout = splReadoutLayout(in, size.width(), QSizeF(90, 20));
        EXPECT_EQ(layout.value, reference.value) << value;
        EXPECT_EQ(layout.minLabel, reference.minLabel);
        EXPECT_EQ(layout.maxLabel, reference.maxLabel);
        const QImage other = render(value);
        // Comparing the painted pixels goes further than comparing rectangles: it would also catch
        // digits that spill out of their slot into the neighbouring label.
        EXPECT_EQ(other.copy(minBox), first.copy(minBox)) << value;     // MIN stays where it was
        EXPECT_EQ(other.copy(labelBox), first.copy(labelBox)) << value; // and so does the label
    }
    // The widget's size does not follow the digits either.
    SPLReadoutView view;
    // With a reset callback the view has its button to place, so the size hint is compared for the
    // complete readout.
    in.onResetMinMax = [] {};
    in.valueDB = 1.0;
    view.setInputs(in);
    const QSize hint = view.sizeHint();
    in.valueDB = 123.4;
    view.setInputs(in);
    EXPECT_EQ(view.sizeHint(), hint);
}

// A readout repaints only the columns whose look changed, never the reset button, and
// nothing for a reading that shows the same digits; what it repaints over the old picture
// gives the new picture, pixel for pixel.
TEST(SPLReadoutRendering, RepaintsOnlyWhatChangedAndThatGivesTheWholePicture)
{
    testing::application();
    const QSizeF button(100, 22);
    const int width = 460;
    SPLReadoutInputs base;
    base.valueDB = 72.34;
    base.minValueDB = 60.1;
    base.maxValueDB = 80.2;
    base.metricLabel = QStringLiteral("SPL A Fast");
    base.isCalibrated = true;
    base.leqElapsedFraction = 0.3;
    base.onResetMinMax = [] {};
    const SPLReadoutLayout layout = splReadoutLayout(base, width, button);
    // The height is rounded up, so that a fractional last row of the content still belongs to the
    // picture and to the region.
    const QRect whole(0, 0, width, static_cast<int>(std::ceil(layout.content.height())));
    ASSERT_TRUE(layout.button);
    const QRect buttonRect = layout.button->toAlignedRect();

    // Tells how much of the readout a change may repaint: nothing at all, some region that stays
    // clear of the button, or the complete rectangle because the layout has moved.
    enum class Expect { nothing, part, whole };
    struct Case {
        const char* name;
        std::function<void(SPLReadoutInputs&)> change;
        Expect expect;
    };
    // Each change starts from the same base. 72.34 and 72.31 both read "72.3", so nothing needs
    // painting. The base already has a progress bar and a reserved place for the badge, so those
    // two changes stay local. Side values add a line, which moves other parts, and so the whole
    // readout has to be painted.
    const std::vector<Case> cases{
        {"the same digits", [](SPLReadoutInputs& in) { in.valueDB = 72.31; }, Expect::nothing},
        {"new digits", [](SPLReadoutInputs& in) { in.valueDB = 75.0; }, Expect::part},
        {"new minimum", [](SPLReadoutInputs& in) { in.minValueDB = 58.0; }, Expect::part},
        {"new maximum", [](SPLReadoutInputs& in) { in.maxValueDB = 88.8; }, Expect::part},
        {"new colour",
            [](SPLReadoutInputs& in) {
                in.color = {1.0, 0.2, 0.2, 1.0};
            },
            Expect::part},
        {"Leq progress", [](SPLReadoutInputs& in) { in.leqElapsedFraction = 0.6; }, Expect::part},
        {"clip badge appears", [](SPLReadoutInputs& in) { in.clipState = InputClipState::active; }, Expect::part},
        {"side values appear",
            [](SPLReadoutInputs& in) {
                in.sideValuesDB = {70.0, 71.0};
            },
            Expect::whole},
    };
    // Paints in two ways. With no picture given it fills a new image and draws the complete
    // readout; with one given it works on a copy, so the base picture stays untouched for the next
    // case, and changes only what the clip lets through.
    const auto render = [&](const SPLReadoutInputs& in, QImage* onto, const QRegion& clip) {
        QImage image = onto ? *onto : blankImage(whole.width(), whole.height());
        if (!onto)
            image.fill(Theme::background());
        QPainter painter(&image);
        if (onto) {
            // The clip has to be set before the fill, or the fill would wipe the parts that are
            // not painted again. The fill itself is needed because text has soft edges: new digits
            // drawn over the old ones would leave both visible.
            painter.setClipRegion(clip);
            painter.fillRect(whole, Theme::background()); // what the parents paint under it
        }
        // A repaint draws only the parts that reach into the changed region, as the view does.
        if (onto)
            paintSPLReadout(painter, splReadoutLayout(in, width, button), in, QRectF(clip.boundingRect()));
        else
            paintSPLReadout(painter, whole.size(), in, button);
        return image;
    };
    QImage before = render(base, nullptr, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SPLReadoutInputs after = base;
        c.change(after);
        // The region comes from comparing the old and new inputs at the same width and button
        // size. It is the only thing the partial painting learns about the change, so a part
        // missing from it keeps its old look and fails the comparison below.
        const QRegion region = splReadoutChangedRegion(base, after, width, button, whole);
        switch (c.expect) {
        case Expect::nothing:
            EXPECT_TRUE(region.isEmpty());
            break;
        case Expect::part:
            EXPECT_FALSE(region.isEmpty());
            EXPECT_FALSE(region.intersects(buttonRect));
            break;
        case Expect::whole:
            EXPECT_EQ(region, QRegion(whole));
            break;
        }
        // The partial repaint must equal a fresh painting in every pixel. For the case with the
        // same digits the region is empty, so this also shows that the old picture already was the
        // right one.
        EXPECT_EQ(render(after, &before, region), render(after, nullptr, {}));
    }
}

// One decimal as Qt's "%.1f" rounds it (the binary value, an exact tie away from zero),
// never "-0.0", and a dash for no value. (Levels as low as the under-range marker read as
// under range instead: see the measuring range's tests.)
TEST(SPLReadoutRendering, LevelTextsRoundAsPrintfDoes)
{
    // 0.25 and 72.25 are exact in binary and so are true ties, giving 0.3 and 72.3. 0.15 is stored
    // slightly below its decimal value and gives 0.1, though on paper it looks like a tie. At 1e15
    // a double still holds the added 0.25 exactly. The largest double needs 309 digits before the
    // point, more than a small fixed buffer could take.
    for (double v : {0.0, -0.0, -0.04, -0.05, -0.06, 0.05, 0.15, 0.25, 0.35, 0.75, -0.25, -0.75, 72.35, 72.25, -33.25,
             99.95, 99.94999, -99.95, 123.456, 9007199254740993.0, 1e-300, -1e-300, 1e15 + 0.25, 1e300, -1e7,
             std::numeric_limits<double>::max()}) {
        // Only the exact text "-0.0" is corrected. -0.04 and -1e-300 print that way and lose the
        // sign, while -0.06 prints as "-0.1" and keeps it.
        QString expected = QString::asprintf("%.1f", v);
        if (expected == QLatin1String("-0.0"))
            expected = QStringLiteral("0.0");
        EXPECT_EQ(formatLevel(v), expected) << v;
    }
    for (double v : {inf, -inf, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(formatLevel(v), QString::fromUtf8("\u2014")) << v;
}

// The readout keeps the layout of its last inputs for the next reading: through readings
// that move its layout, a resize and a reading that moves nothing, its button stays where a
// fresh layout puts it and assistive technologies read the newest value.
TEST(SPLReadoutRendering, KeptLayoutFollowsEachReadingAndResize)
{
    testing::application();
    SPLReadoutView view;
    view.resize(420, 200);
    SPLReadoutInputs in;
    in.metricLabel = QStringLiteral("SPL A Fast");
    in.isCalibrated = true;
    in.onResetMinMax = [] {};
    struct Step {
        const char* name;
        std::function<void(SPLReadoutInputs&)> change;
        int width;
    };
    // The steps build on one another: each changes the same inputs, so the side values added in
    // the second step stay until a later one clears them. The order mixes changes that move the
    // layout with one that doesn't, to catch a kept layout that is out of date.
    const std::vector<Step> steps{
        {"first reading", [](SPLReadoutInputs& r) { r.valueDB = 72.3; }, 420},
        {"side values appear",
            [](SPLReadoutInputs& r) {
                r.sideValuesDB = {70.0, 71.0};
            },
            420},
        {"same digits", [](SPLReadoutInputs& r) { r.valueDB = 72.31; }, 420},
        {"narrower", [](SPLReadoutInputs& r) { r.valueDB = 80.0; }, 300},
        {"Leq progress appears", [](SPLReadoutInputs& r) { r.leqElapsedFraction = 0.5; }, 300},
        {"side values go", [](SPLReadoutInputs& r) { r.sideValuesDB.clear(); }, 300},
        {"uncalibrated", [](SPLReadoutInputs& r) { r.isCalibrated = false; }, 460},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(in);
        // The resize comes before the new inputs, so for a moment the view has the new width with
        // the old reading. A layout kept for the old width must be dropped at that point, even if
        // the next reading shows the same digits.
        if (view.width() != step.width)
            view.resize(step.width, 200);
        view.setInputs(in);
        // The expected place comes from a fresh layout with the button's own size hint, the size
        // the view must use too. The accessible text is compared up to the space after the number,
        // so that "72.3" can't pass for a longer value.
        const auto expected = splReadoutLayout(in, step.width, view.resetButton()->sizeHint()).button;
        ASSERT_TRUE(expected);
        EXPECT_EQ(view.resetButton()->geometry(), expected->toAlignedRect());
        EXPECT_TRUE(view.accessibleDescription().startsWith(formatLevel(in.valueDB) + QLatin1Char(' ')))
            << view.accessibleDescription().toStdString();
    }
}

TEST(LevelBarRendering, FillMarkerAndZone)
{
    testing::application();
    // The parts are chosen so that they do not overlap. The fill covers half of the 460 points and
    // ends at x = 238, the zone runs from 284 to about 299, and the marker begins at 375.
    const QSize size(476, 40); // content 460 wide from x = 8
    LevelBarInputs in;
    in.valueDB = -30.0;
    in.markerDB = -12.0;
    in.color = RGBAColor::greenColor();
    in.targetBand = std::make_pair(-24.0, -22.0);
    QImage image = blankImage(size.width(), size.height());
    QPainter painter(&image);
    paintLevelBar(painter, size, in);
    painter.end();
    const QColor track = Theme::controlBackground();
    // The fill is drawn at 0.9 over the track, so the expected colour still holds a tenth of the
    // track's colour.
    const QColor fill = blend(track, QColor::fromRgbF(0.2f, 0.8f, 0.3f), 0.9);
    EXPECT_TRUE(near(image.pixelColor(8 + 100, 5), fill));  // in the fill
    // x = 308 is past the fill and also just past the zone, so the bare track is expected there.
    EXPECT_TRUE(near(image.pixelColor(8 + 300, 5), track)); // beyond it
    // The marker's level is 48 dB above the lower end: 460 * 48 / 60 = 368, less 1 for half of its
    // width. The probe is one pixel further in, on the second of its two columns.
    const int markerLeft = 8 + int(460 * 48.0 / 60 - 1);
    EXPECT_TRUE(near(image.pixelColor(markerLeft + 1, 5), Theme::primaryText(), 3));
    // Inside the zone (over the track, past the fill): the target colour at 0.18.
    const int zoneMid = 8 + int(460 * 37.0 / 60);
    EXPECT_TRUE(near(image.pixelColor(zoneMid, 5), blend(track, Theme::targetCurve(), 0.18), 3))
        << image.pixelColor(zoneMid, 5).name().toStdString();
}

} // namespace
} // namespace tonvista

namespace tonvista {
namespace {

// Compares a wide, a narrow and a far too narrow readout. The digits shrink just as far as the
// width demands and stop at 40 percent of the full size; at 40 points wide the text can't fit, and
// the lower limit still holds so that the font does not shrink towards nothing.
TEST(SPLReadoutRendering, NarrowWidthShrinksTheDigitsToNoLessThanFortyPercent)
{
    testing::application();
    SPLReadoutInputs in;
    in.valueDB = 94.0;
    in.metricLabel = QStringLiteral("SPL A Fast");
    in.isCalibrated = true;
    const int full = Theme::readoutFont().pixelSize();
    const SPLReadoutLayout wide = splReadoutLayout(in, 800, QSizeF(90, 20));
    EXPECT_EQ(wide.valueFont.pixelSize(), full);
    const SPLReadoutLayout narrow = splReadoutLayout(in, 260, QSizeF(90, 20));
    EXPECT_LT(narrow.valueFont.pixelSize(), full);
    EXPECT_GE(narrow.valueFont.pixelSize(), int(full * 0.4));
    EXPECT_LE(narrow.value.right(), narrow.maxLabel.left()); // the digits keep clear of MAX
    const SPLReadoutLayout tiny = splReadoutLayout(in, 40, QSizeF(90, 20));
    EXPECT_EQ(tiny.valueFont.pixelSize(), int(full * 0.4));
}

} // namespace
} // namespace tonvista

namespace tonvista {
namespace {

// Every text the big values can show ("< -140.0" under range, "—" without a value, the
// widest level, a range in LU), at the widths a readout gets in the windows at their
// minimum and wider: each stays inside its own box, the loudness headline clear of TARGET
// and TRUE PEAK and the SPL value clear of MIN and MAX, and every part inside the width.
// Pixels of a magenta headline within `rect`.
int headlinePixels(const QImage& image, const QRect& rect)
{
    // Counts pixels in which red and blue are strong and green is less than half of red. That
    // takes in the softened edges of magenta text, but not grey or white text, where green is
    // about as strong as red: (200, 200, 200) fails because 200 is not below 100. The right and
    // bottom edges of a QRect belong to it, hence the <= in both loops.
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 120 && c.blue() > 120 && c.green() < c.red() / 2;
        }
    return count;
}

TEST(ReadoutSizes, ValueTextsStayInsideTheirBoxesAtEveryWidth)
{
    testing::application();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // -inf, NaN and -139.9 give the longest and the most unusual texts. 12.3 and 25.0 are there
    // for the loudness range, which is a positive number followed by its unit.
    const double values[] = {-inf, nan, -139.9, -100.0, 0.0, 12.3, 25.0};
    const int widths[] = {288, 328, 360, 420, 600, 868, 1200};
    const QSizeF button(130, 24);
    // Looks at the horizontal extent alone and allows half a point on either side for rounding in
    // the font metrics.
    const auto inside = [](const QRectF& inner, const QRectF& outer) {
        return inner.left() >= outer.left() - 0.5 && inner.right() <= outer.right() + 0.5;
    };
    // Two parts are clear of each other when one ends before the other begins, in either order;
    // touching edges are allowed. Heights are left out, so parts in different rows must be apart
    // sideways as well to pass.
    const auto clear = [](const QRectF& a, const QRectF& b) { return a.right() <= b.left() || b.right() <= a.left(); };
    for (const int width : widths) {
        for (const double value : values) {
            using sonacore::LoudnessMetric;
            for (const LoudnessMetric headline :
                {LoudnessMetric::momentary, LoudnessMetric::shortTerm, LoudnessMetric::integrated,
                    LoudnessMetric::range, LoudnessMetric::truePeakMax, LoudnessMetric::shortTermMax}) {
                LoudnessReadoutInputs in;
                // All readings get the same value, so whichever metric is the headline shows the
                // value under test. Only the text around it differs, such as the unit of the
                // range.
                in.readings = {value, value, value, value, value, value, value};
                in.headline = headline;
                in.clipState = InputClipState::latched;
                in.onReset = [] {};
                const QString text = loudnessHeadlineText(in);
                SCOPED_TRACE(QStringLiteral("LUFS %1 wide, %2").arg(width).arg(text).toStdString());
                const LoudnessReadoutLayout layout = loudnessReadoutLayout(in, width, button);
                // The rectangle that the text takes when drawn, including any shrinking down to
                // the minimum scale. Testing layout.value alone would say nothing about text that
                // runs over its box.
                const QRectF shown = centredTextRect(layout.value, text, layout.valueFont, readoutValueMinimumScale);
                EXPECT_TRUE(inside(shown, layout.value)) << shown.left() << " " << shown.right();
                EXPECT_TRUE(clear(shown, layout.targetLabel));
                EXPECT_TRUE(clear(shown, layout.truePeakLabel));
                const QRectF whole(0, 0, width, layout.content.height());
                for (const QRectF& part : {layout.targetLabel, layout.truePeakLabel, layout.label, layout.badge,
                         layout.rowItems[0], layout.rowItems[3], *layout.button})
                    EXPECT_TRUE(inside(part, whole)) << part.left() << " " << part.right();
                // As painted: not a pixel of the headline's colour over the side labels.
                in.color = RGBAColor{1, 0, 1, 1};
                QImage image = blankImage(width, static_cast<int>(std::ceil(layout.content.height())));
                {
                    QPainter painter(&image);
                    paintLoudnessReadout(painter, image.size(), in, button);
                }
                for (const QRectF& side : {layout.targetLabel, layout.truePeakLabel})
                    EXPECT_EQ(headlinePixels(image, side.toAlignedRect()), 0);
            }
            SPLReadoutInputs in;
            in.valueDB = value;
            in.minValueDB = value;
            // Minimum, maximum and side values take the value under test as well, so their texts
            // are at their longest together with the big one.
            in.maxValueDB = value;
            in.sideValuesDB = {value, value};
            in.metricLabel = QStringLiteral("SPL A Fast");
            in.clipState = InputClipState::latched;
            in.onResetMinMax = [] {};
            // The floor is passed along so that a level below it becomes the under-range text,
            // which is longer than the dash the one-argument form gives for -inf.
            const QString text = formatLevel(value, in.floorDB);
            SCOPED_TRACE(QStringLiteral("SPL %1 wide, %2").arg(width).arg(text).toStdString());
            const SPLReadoutLayout layout = splReadoutLayout(in, width, button);
            const QRectF shown = centredTextRect(layout.value, text, layout.valueFont, readoutValueMinimumScale);
            EXPECT_TRUE(inside(shown, layout.value)) << shown.left() << " " << shown.right();
            EXPECT_TRUE(clear(shown, layout.minLabel));
            EXPECT_TRUE(clear(shown, layout.maxLabel));
            const QRectF whole(0, 0, width, layout.content.height());
            // The side line is optional in the layout. Without one, an empty rectangle at the
            // origin is used, which lies inside the width and so passes.
            for (const QRectF& part :
                {layout.minLabel, layout.maxLabel, layout.label, layout.sideLine.value_or(QRectF())})
                EXPECT_TRUE(inside(part, whole)) << part.left() << " " << part.right();
        }
    }
}

} // namespace
} // namespace tonvista
