// The spectrogram panel with the real engine: the toolbar's parts, the four adjustments
// (shown as stored, written only on the user's move, the engine's limits), the channel it
// shows and demands, and the frequency strip under the picture.

#include "ViewEngineFixture.h"
#include "bindings/ChannelDemand.h"
#include "bindings/ChannelMenus.h"
#include "engine/ChannelHoldersProbe.h"
#include "engine/Identifiers.h"
#include "engine/live/LiveMeterData.h"
#include "engine/live/MeterChannel.h"
#include "kit/AnchoredPopover.h"
#include "kit/FirstFitContainer.h"
#include "kit/PanelMaximizeToggleButton.h"
#include "kit/PopoverPresentationState.h"
#include "modules/spectrogram/SpectrogramFrequencyAxisView.h"
#include "modules/spectrogram/SpectrogramPanelView.h"
#include "modules/spectrogram/SpectrogramView.h"

#include <QBackingStore>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace tonvista {
namespace {

using spectrogram::levelValueText;

// Gives each test a new engine with nothing calibrated, so the main input starts on the dBFS
// scale, and ways to change its settings and rows without any audio running.
class SpectrogramPanelTest : public testing::ViewEngineFixture {
protected:
    // The base fixture has to be ready before the engine is made. The helpers and the tests then
    // use `engine` without checking it.
    void SetUp() override
    {
        ViewEngineFixture::SetUp();
        makeEngine();
    }

    // Gives the main input a reference offset of 100 dB. This takes a channel not read in dBFS to
    // the SPL scale, so its controls change from -100 … -20 dBFS to the separately stored 30 … 110
    // dB.
    void calibrateMainInput()
    {
        sonacore::CalibrationProfile profile("Measurement mic", 94.0);
        profile.reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {});
        engine->settings().calibration.set(profile);
    }
    // Sets the list of extra channels to this one channel, so a second call would replace the
    // first one's channel and not add to it. The id returned is how a test names the channel to
    // the panel and the engine.
    QUuid addExtraChannel()
    {
        ChannelConfig config;
        config.id = QUuid::createUuid();
        config.name = "Stage left";
        engine->settings().extraChannels.set({config});
        return config.id;
    }
    // Returned by value: a test can edit the copy and set it back, but a copy taken earlier does
    // not follow later changes, so the checks call this anew each time.
    SpectrogramRanges mainRanges() const { return engine->settings().spectrogramRanges(); }
    // Puts `count` equal rows of 1024 columns straight into the channel's live data, past the
    // analysis. `level` must already be in the units of `calibration`, as nothing is added here;
    // without one the rows carry no calibration.
    static void appendRows(MeterEngine& e, const QUuid& id, int count, float level,
        std::shared_ptr<const sonacore::CalibrationProfile> calibration = {})
    {
        std::vector<std::vector<float>> rows(static_cast<std::size_t>(count), std::vector<float>(1024, level));
        ChannelHoldersProbe::meterChannel(e.holders(), id)->live().update().appendSpectrogramRows(rows, calibration);
    }
};

// Level texts drop the fraction towards zero and do not round: -59.7 reads -59, and -0.5 reads 0
// with no minus sign. A level that is not finite reads as a dash but keeps its unit.
TEST(SpectrogramAdjustTexts, ValueTexts)
{
    struct Case {
        double level;
        RTAScale scale;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{-100, RTAScale::dbfs, "-100 dBFS"}, Case{-20, RTAScale::dbfs, "-20 dBFS"},
             Case{30, RTAScale::spl, "30 dB"}, Case{110, RTAScale::spl, "110 dB"},
             Case{-59.7, RTAScale::dbfs, "-59 dBFS"}, Case{59.7, RTAScale::spl, "59 dB"},
             Case{-0.5, RTAScale::dbfs, "0 dBFS"}, Case{std::nan(""), RTAScale::dbfs, "\u2014 dBFS"},
             Case{-inf, RTAScale::spl, "\u2014 dB"}})
        EXPECT_EQ(levelValueText(c.level, c.scale), QString::fromUtf8(c.text)) << c.level;

    // Speed and slice height show one decimal, and a value that rounds to zero loses its minus
    // sign. The speed slider runs against the time span, the two adding up to 6.5: a span of 2.0 s
    // sits at 4.5, and the ends 0.5 and 6.0 change places.
    EXPECT_EQ(spectrogram::speedValueText(6.0), QStringLiteral("6.0s"));
    EXPECT_EQ(spectrogram::speedValueText(0.5), QStringLiteral("0.5s"));
    EXPECT_EQ(spectrogram::speedValueText(2.04), QStringLiteral("2.0s"));
    EXPECT_EQ(spectrogram::speedValueText(inf), QStringLiteral("\u2014"));
    EXPECT_EQ(spectrogram::sliceHeightValueText(1.0), QStringLiteral("1.0x"));
    EXPECT_EQ(spectrogram::sliceHeightValueText(3.25), QStringLiteral("3.2x")); // as printf: an exact tie to even
    EXPECT_EQ(spectrogram::speedValueText(-0.04), QStringLiteral("0.0s"));
    EXPECT_DOUBLE_EQ(spectrogram::speedSliderValue(2.0), 4.5);
    EXPECT_DOUBLE_EQ(spectrogram::timeSpanForSpeed(0.5), 6.0);
    EXPECT_DOUBLE_EQ(spectrogram::timeSpanForSpeed(6.0), 0.5);

    // Slider ticks: clamped before the cast.
    EXPECT_EQ(spectrogram::sliderTick(-59.7, -140, 20), -5970);
    // A tick is a hundredth of a unit, so the limit of 20 gives 2000. Casting 1e300 or a NaN to an
    // integer is undefined in C++, so the limits must apply first; a NaN takes the lower end.
    EXPECT_EQ(spectrogram::sliderTick(1e300, -140, 20), 2000);
    EXPECT_EQ(spectrogram::sliderTick(-inf, -140, 20), -14000);
    EXPECT_EQ(spectrogram::sliderTick(std::nan(""), -140, 20), -14000);
}

// The panel is built before the calibration and the switch to dBFS, so the same controls must
// follow each change of scale without being made again.
TEST_F(SpectrogramPanelTest, ControlsShowTheStoredRangeOnTheChannelsScale)
{
    SpectrogramPanelView panel(*engine);
    SpectrogramAdjustControls& c = panel.inlineControls();
    EXPECT_EQ(c.floorText()->text(), QStringLiteral("-100 dBFS"));
    EXPECT_EQ(c.ceilingText()->text(), QStringLiteral("-20 dBFS"));
    EXPECT_EQ(c.floorSlider()->minimum(), -14000);
    EXPECT_EQ(c.floorSlider()->maximum(), 2000);
    EXPECT_EQ(c.floorSlider()->value(), -10000);
    EXPECT_EQ(c.speedText()->text(), QStringLiteral("2.0s"));
    // The stored span of 2.0 s is 6.5 - 2.0 = 4.5 on the slider, which is tick 450.
    EXPECT_EQ(c.speedSlider()->value(), 450);
    EXPECT_EQ(c.sliceHeightText()->text(), QStringLiteral("1.0x"));
    EXPECT_EQ(panel.view().inputs().floorDB, -100.0);

    calibrateMainInput();
    EXPECT_EQ(c.floorText()->text(), QStringLiteral("30 dB"));
    EXPECT_EQ(c.ceilingText()->text(), QStringLiteral("110 dB"));
    // The limits change with the scale too: -140 … 20 becomes -60 … 140. Were the old maximum of
    // 2000 kept, the ceiling of 110 dB (tick 11000) could not be shown.
    EXPECT_EQ(c.floorSlider()->minimum(), -6000);
    EXPECT_EQ(c.floorSlider()->maximum(), 14000);
    // The popover has its own set of controls beside the inline one, and both must show the same
    // stored values.
    EXPECT_EQ(panel.popoverControls().ceilingText()->text(), QStringLiteral("110 dB"));
    EXPECT_EQ(panel.view().inputs().ceilingDB, 110.0);

    // A calibrated channel read in dBFS: the texts and the picture show the stored dBFS
    // range, the rows (calibrated levels) are brought down onto it by their offset.
    engine->displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.showsDBFS = true; });
    EXPECT_EQ(c.floorText()->text(), QStringLiteral("-100 dBFS"));
    const double offset = engine->channelView(UUID::main).splReadoutDisplayOffsetDB();
    // With an offset of zero the shift checked below would hold trivially.
    EXPECT_NE(offset, 0.0);
    EXPECT_DOUBLE_EQ(panel.view().inputs().floorDB, -100.0);
    // A local copy, because the row scale is handed its address below.
    const sonacore::CalibrationProfile calibrated = engine->settings().calibration();
    ASSERT_TRUE(panel.view().inputs().rowShiftDB);
    // The shift is the readout offset negated: a row that was raised by the offset when calibrated
    // goes back down to its dBFS level.
    EXPECT_DOUBLE_EQ(engine->channelView(UUID::main).spectrogramRowScale().shiftDB(&calibrated), -offset);
}

// Stored values beyond a slider's limits make the slider hold a limited value. If the panel took
// that for a move by the user, merely opening it would overwrite the setting, so text and setting
// must keep the stored value while only the slider is limited.
TEST_F(SpectrogramPanelTest, StoredValuesAreShownAsTheyAreAndNotWrittenBack)
{
    SpectrogramRanges ranges = mainRanges();
    ranges.dbfs = {-200.0, -59.7}; // outside the sliders' range, and a fraction
    engine->settings().spectrogramRanges.set(ranges);
    engine->settings().spectrogramTimeSpanSeconds.set(60.0);
    engine->settings().spectrogramSliceHeightMultiplier.set(1e300);
    // Read after the test's own writes and before the panel exists, so a write made while the
    // panel is being built is counted as well.
    const std::uint64_t revision = engine->settings().revision();

    SpectrogramPanelView panel(*engine);
    panel.show();
    SpectrogramAdjustControls& c = panel.inlineControls();
    EXPECT_EQ(c.floorText()->text(), QStringLiteral("-200 dBFS"));
    EXPECT_EQ(c.floorSlider()->value(), c.floorSlider()->minimum());
    EXPECT_EQ(c.ceilingText()->text(), QStringLiteral("-59 dBFS"));
    EXPECT_EQ(c.speedText()->text(), QStringLiteral("60.0s"));
    // 6.5 - 60 is -53.5, far below the lowest speed of 0.5, so the slider stops at tick 50 while
    // the text still reads 60.0s.
    EXPECT_EQ(c.speedSlider()->value(), 50); // the slider's left end
    EXPECT_EQ(c.sliceHeightSlider()->value(), 400);
    // Runs whatever was posted to the event loop, so that a write put off until later would show
    // in the revision too.
    QApplication::processEvents();
    engine->settings().spectrogramColorStops.set(engine->settings().spectrogramColorStops()); // any update
    // Setting the colour stops raises the revision by one even though they are unchanged; a higher
    // count means a control wrote in answer to the update.
    EXPECT_EQ(engine->settings().revision(), revision + 1) << "the controls wrote a setting";
    EXPECT_EQ(mainRanges().dbfs.floorDB, -200.0);
    EXPECT_EQ(engine->settings().spectrogramTimeSpanSeconds(), 60.0);
    EXPECT_EQ(engine->settings().spectrogramSliceHeightMultiplier(), 1e300);
}

// Calling setValue on a slider from here stands for the user's move: it raises the slider's change
// signal, and the new value goes to the engine, which may limit it before the controls show it.
TEST_F(SpectrogramPanelTest, MovingTheSlidersWritesThroughTheEngine)
{
    calibrateMainInput();
    SpectrogramPanelView panel(*engine);
    SpectrogramAdjustControls& c = panel.inlineControls();
    // The floor goes first because the range starts at 30 … 110: a ceiling of 20 set against a
    // floor of 30 would be held at 33, 3 dB above it.
    c.floorSlider()->setValue(1000);   // floor 10 dB
    c.ceilingSlider()->setValue(2000); // ceiling 20 dB
    ASSERT_EQ(mainRanges().spl, (SpectrogramRange{10.0, 20.0}));
    c.floorSlider()->setValue(2500); // 25 against a ceiling of 20: 3 dB short of it
    EXPECT_EQ(mainRanges().spl.floorDB, 17.0);
    EXPECT_EQ(c.floorText()->text(), QStringLiteral("17 dB"));
    // The slider was put at 2500 but must go back to the value the engine kept, or it would
    // disagree with its text.
    EXPECT_EQ(c.floorSlider()->value(), 1700);
    // The same gap from the other side: a ceiling of 10 against the floor of 17 is held at 17 + 3
    // = 20, the value it already had.
    c.ceilingSlider()->setValue(1000);
    EXPECT_EQ(mainRanges().spl.ceilingDB, 20.0);
    EXPECT_EQ(mainRanges().dbfs, SpectrogramRanges::standardDBFS) << "the other scale's range is untouched";

    // The slider's left end is the slowest picture: speed 0.5 gives a span of 6.5 - 0.5 = 6.0 s.
    c.speedSlider()->setValue(c.speedSlider()->minimum());
    EXPECT_DOUBLE_EQ(engine->settings().spectrogramTimeSpanSeconds(), 6.0);
    EXPECT_EQ(c.speedText()->text(), QStringLiteral("6.0s"));
    EXPECT_EQ(panel.popoverControls().speedText()->text(), QStringLiteral("6.0s"));
    c.speedSlider()->setValue(c.speedSlider()->maximum());
    EXPECT_DOUBLE_EQ(engine->settings().spectrogramTimeSpanSeconds(), 0.5);
    EXPECT_EQ(c.speedText()->text(), QStringLiteral("0.5s"));
    // Moved in the popover and read back from the inline controls, so the change has to pass
    // through the settings to get there.
    panel.popoverControls().sliceHeightSlider()->setValue(250);
    EXPECT_DOUBLE_EQ(engine->settings().spectrogramSliceHeightMultiplier(), 2.5);
    EXPECT_EQ(c.sliceHeightText()->text(), QStringLiteral("2.5x"));
    EXPECT_EQ(panel.view().visibleRows(), 12); // 0.5 s × 60 / 2.5
}

TEST_F(SpectrogramPanelTest, ToolbarPartsAndTheAdjustPopover)
{
    const QUuid extra = addExtraChannel();
    // The panel reads and writes this variable through the two functions given to it, which hold
    // it by reference, so it is declared before the panel and outlives it.
    PanelLayout layout = PanelLayout::both;
    SpectrogramPanelView full(
        *engine, ValueBinding<PanelLayout>{[&] { return layout; }, [&](const PanelLayout& l) { layout = l; }});
    // The picker is there because no channel was fixed, and the maximize button because a layout
    // binding was given; the second panel below has neither.
    ASSERT_NE(full.channelPicker(), nullptr);
    ASSERT_NE(full.maximizeButton(), nullptr);
    full.resize(1400, 400);
    full.show();
    // Which of the two forms of the adjustments fits is settled once the layout has run, so events
    // are processed before asking.
    QApplication::processEvents();
    EXPECT_EQ(full.adjustments().shownAlternative(), &full.inlineControls());
    QTest::mouseClick(full.maximizeButton(), Qt::LeftButton);
    EXPECT_EQ(layout, PanelLayout::spectrogramOnly);

    // No layout to maximize in, and a channel fixed by the caller: the panel shows that channel
    // whatever the stored choice is.
    SpectrogramPanelView fixed(*engine, std::nullopt, extra);
    EXPECT_EQ(fixed.channelPicker(), nullptr);
    EXPECT_EQ(fixed.maximizeButton(), nullptr);
    EXPECT_EQ(fixed.channelID(), extra);
    EXPECT_EQ(fixed.view().inputs().channel, extra);

    // Too narrow for the four controls: the adjust button, and its popover.
    fixed.resize(420, 300);
    fixed.show();
    QApplication::processEvents();
    ASSERT_EQ(fixed.adjustments().shownAlternative(), &fixed.adjustButton());
    EXPECT_EQ(fixed.adjustButton().toolTip(), QStringLiteral("Adjust Floor, Ceiling, Speed, Slice Height"));
    QTest::mouseClick(&fixed.adjustButton(), Qt::LeftButton);
    EXPECT_TRUE(fixed.adjustPopoverState().isPresented());
    EXPECT_TRUE(fixed.adjustPopover().isVisible());
    EXPECT_EQ(fixed.adjustPopover().content(), &fixed.popoverControls());
    // Closed from the popover's own side, not through the button: the presentation state must
    // follow, or it would still say presented.
    fixed.adjustPopover().close();
    EXPECT_FALSE(fixed.adjustPopoverState().isPresented());
}

// A demand is counted per channel and must move with the one shown: one left behind would keep
// counting for a channel nobody looks at, and one not taken would leave the new channel without.
TEST_F(SpectrogramPanelTest, FollowsTheChosenChannelAndDemandsIt)
{
    const QUuid extra = addExtraChannel();
    appendRows(*engine, UUID::main, 40, -60.0f);
    appendRows(*engine, extra, 40, -30.0f);
    SpectrogramPanelView panel(*engine);
    panel.resize(800, 400);
    panel.show();
    EXPECT_EQ(panel.channelID(), UUID::main);
    EXPECT_EQ(engine->demands().count(ChannelDemand::spectrogram, UUID::main), 1);

    engine->settings().spectrogramChannelID.set(extra);
    EXPECT_EQ(panel.channelID(), extra);
    EXPECT_EQ(panel.view().inputs().channel, extra);
    // The addresses are compared: the view must read the extra channel's own history, not a copy
    // and not the main input's.
    EXPECT_EQ(panel.view().inputs().history, &engine->holders().liveData(extra)->spectrogramHistory());
    EXPECT_EQ(engine->demands().count(ChannelDemand::spectrogram, UUID::main), 0);
    EXPECT_EQ(engine->demands().count(ChannelDemand::spectrogram, extra), 1);

    // New rows of the shown channel reach the picture; the other channel's do not.
    appendRows(*engine, extra, 3, -30.0f);
    // The 40 rows from before the panel was made count as well: 40 + 3 = 43.
    EXPECT_EQ(panel.view().inputs().rowsAdded, 43);
    appendRows(*engine, UUID::main, 5, -60.0f);
    EXPECT_EQ(panel.view().inputs().rowsAdded, 43);

    // A stored choice that names no channel shows the main input, leaving the choice alone.
    const QUuid gone = QUuid::createUuid();
    // The id is valid but belongs to no channel. Only what is shown falls back; were the setting
    // rewritten, the user's choice would be lost.
    engine->settings().spectrogramChannelID.set(gone);
    EXPECT_EQ(panel.channelID(), UUID::main);
    EXPECT_EQ(engine->settings().spectrogramChannelID(), gone);

    panel.hide();
    // Hiding is enough to give the demand up, although the panel still exists. It is the main
    // input's demand, as that is the channel shown in place of the missing one.
    EXPECT_EQ(engine->demands().count(ChannelDemand::spectrogram, UUID::main), 0);
}

// The strip and the picture work out their x positions separately, so labels and grid lines agree
// only while both start at the same x and have the same width; that is asserted before any
// position is compared.
TEST_F(SpectrogramPanelTest, FrequencyLabelsSitUnderTheirGridLines)
{
    for (int width : {600, 1000}) {
        SpectrogramPanelView panel(*engine);
        panel.resize(width, 400);
        panel.show();
        QApplication::processEvents();
        const QRect picture = panel.view().geometry();
        const QRect strip = panel.axis().geometry();
        ASSERT_EQ(picture.width(), width);
        ASSERT_EQ(strip.x(), picture.x());
        ASSERT_EQ(strip.width(), picture.width());
        EXPECT_EQ(strip.height(), 16);
        // QRect::bottom() is top + height - 1, so the strip starting one further down means
        // neither a gap nor an overlap.
        EXPECT_EQ(strip.top(), picture.bottom() + 1);
        for (double f : SpectrogramView::freqAxisLines()) {
            // Both positions are brought to the same coordinates by adding each widget's left
            // edge. A label may be off by half a pixel at most, except at 20 Hz and 20 kHz, where
            // it is moved 12 pixels.
            const double label = strip.x() + SpectrogramFrequencyAxisView::labelCenterX(f, strip.width());
            const double line = picture.x() + SpectrogramView::gridLineX(f, picture.width());
            if (f == 20.0 || f == 20000.0)
                EXPECT_NEAR(std::abs(label - line), 12.0, 1e-9) << f; // the end labels stay inside
            else
                EXPECT_NEAR(label, line, 0.5) << f << " Hz at " << width;
        }
    }
}

TEST_F(SpectrogramPanelTest, RowsFollowACalibrationMadeChangedOrClearedWhileMeasuring)
{
    // One tone at -60 dBFS throughout: each step sets a calibration as a calibration flow
    // does while measuring, then rows analysed with it come (levels in its units). At once,
    // rows of every step, those on screen before the change too, read the tone on the scale
    // the channel is shown on: one colour from top to bottom.
    constexpr float toneDBFS = -60.0f;
    // A profile whose reference offset is `offsetDB`; the steps differ only in this.
    const auto reference = [](double offsetDB) {
        sonacore::CalibrationProfile profile("Measurement mic", 94.0);
        profile.reference = sonacore::ReferenceCalibration(offsetDB, std::nullopt, std::nullopt, {});
        return profile;
    };
    const sonacore::CalibrationProfile none("None", 94.0);
    struct Case {
        const char* name;
        bool showsDBFS;
        std::vector<sonacore::CalibrationProfile> steps;
    };
    // Each case goes through making, changing and clearing a calibration. The second reads in dBFS
    // throughout, so there the tone's colour must not change at all.
    const Case cases[] = {
        {"read in dB SPL once calibrated", false, {none, reference(100.0), reference(112.0), none}},
        {"read in dBFS", true, {none, reference(100.0), reference(112.0), none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so that no rows or calibration carry over. The panel of the
        // case before was destroyed at the end of its pass, before its engine is replaced here.
        makeEngine();
        engine->settings().mainInputIsDigital.set(false);
        engine->displays().updateDisplay(UUID::main, [&](ChannelDisplaySettings& d) { d.showsDBFS = c.showsDBFS; });
        SpectrogramPanelView panel(*engine);
        SpectrogramView& view = panel.view();
        // An equal share of the visible rows for each step, so the first step's rows are still on
        // screen after the last: with the standard 120 rows and four steps, 30 each.
        const int rowsPerStep = view.visibleRows() / static_cast<int>(c.steps.size());
        ASSERT_GT(rowsPerStep, 4);
        constexpr int width = 400;
        // As many lines as rows, so one line of the image is one row and the line numbers below
        // can be counted in rows.
        const int height = view.visibleRows();
        for (std::size_t step = 0; step < c.steps.size(); ++step) {
            const sonacore::CalibrationProfile& calibration = c.steps[step];
            engine->settings().calibration.set(calibration);
            // The rows are written in the units of the step's calibration, -60 + 100 = 40 for an
            // offset of 100, and carry that profile with them. This is what lets older rows be
            // brought onto a scale set later.
            appendRows(*engine, UUID::main, rowsPerStep, toneDBFS + static_cast<float>(calibration.broadbandOffsetDB()),
                std::make_shared<const sonacore::CalibrationProfile>(calibration));

            const ChannelView channel = engine->channelView(UUID::main);
            // Only steps 1 and 2 have a reference calibration, so only they read in SPL, and only
            // when the channel is not set to dBFS.
            EXPECT_EQ(channel.rtaScale() == RTAScale::spl, !c.showsDBFS && step > 0 && step < 3) << "step " << step;
            // The tone on the channel's scale, in the colour-map range.
            const SpectrogramRange range = channel.spectrogramColorMapRange();
            const double shown
                = toneDBFS + (channel.rtaScale() == RTAScale::spl ? calibration.broadbandOffsetDB() : 0.0);
            // The colour is found by the same steps as a pixel's: level to index, index to table
            // entry. In a range of -100 … -20 the tone at -60 is half way, 127.5, cut to index
            // 127.
            const spectrogram::RGB expected
                = SpectrogramView::colorLUT(view.inputs().colorStops)[static_cast<std::size_t>(spectrogram::pixelIndex(
                    static_cast<float>(shown), spectrogram::levelScale(range.floorDB, range.ceilingDB)))];
            // Rows below the floor are drawn in the bottom colour too, so with that as the
            // expected colour the test could pass without the tone being seen.
            ASSERT_NE(expected, SpectrogramView::colorForT(0.0, view.inputs().colorStops))
                << "the tone lies in the range";

            QImage image(width, height, QImage::Format_RGB32);
            image.fill(Qt::black);
            {
                // The painter lives in its own block so that it has finished with the image before
                // the pixels are read.
                QPainter painter(&image);
                view.drawSpectrogram(painter, QSizeF(width, height));
            }
            // A column between the grid lines.
            int x = width / 2;
            // Starts at the middle and steps 7 pixels to the right whenever a line is closer than
            // 3, because a grid line drawn there would change the colour read.
            for (const double f : SpectrogramView::freqAxisLines()) {
                if (std::abs(SpectrogramView::gridLineX(f, width) - x) < 3.0)
                    x += 7;
            }
            // The middle line of each step's rows (the newest at the bottom).
            for (std::size_t shownStep = 0; shownStep <= step; ++shownStep) {
                // Counted from the bottom, where the newest step lies. With 30 rows a step, after
                // step 2 the rows of step 0 are read 2 × 30 + 15 = 75 lines up. The middle of a
                // block keeps clear of its borders with the next.
                const int fromBottom = static_cast<int>(step - shownStep) * rowsPerStep + rowsPerStep / 2;
                const QColor pixel = image.pixelColor(x, height - 1 - fromBottom);
                EXPECT_EQ(spectrogram::RGB(static_cast<std::uint8_t>(pixel.red()),
                              static_cast<std::uint8_t>(pixel.green()), static_cast<std::uint8_t>(pixel.blue())),
                    expected)
                    << "rows of step " << shownStep << " after step " << step;
            }
        }
    }
}

TEST_F(SpectrogramPanelTest, NewRowsMoveThePictureOnScreenAndRepaintOnlyItsNewLines)
{
    // A live tick moves the picture's pixels in the window up with its rows and repaints only
    // the lines drawn again and the badge over them: nothing else of the panel (its
    // background, the toolbar, the frequency strip), and not the picture's other lines. What
    // the window shows is then the view as it draws afresh, with more lines than rows shown
    // and with fewer.
    appendRows(*engine, UUID::main, 200, -60.0f);
    SpectrogramPanelView panel(*engine);
    panel.resize(900, 400);
    panel.show();
    // Until the window is exposed nothing is painted into its backing store, which is what this
    // test reads.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QApplication::processEvents();

    // Collects the area each widget was asked to paint, joined over all its paint events. The
    // filter returns false so the events still reach the widgets and the painting takes place.
    struct Painted final : QObject {
        std::map<QWidget*, QRegion> regions;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                auto* widget = static_cast<QWidget*>(watched);
                regions[widget] += static_cast<QPaintEvent*>(event)->region();
            }
            return false;
        }
    } painted;
    QList<QWidget*> widgets = panel.findChildren<QWidget*>();
    // findChildren does not return the panel itself, so it is added by hand; otherwise a repaint
    // of its background would go unseen.
    widgets.push_back(&panel);
    for (QWidget* w : widgets)
        w->installEventFilter(&painted);

    SpectrogramView& view = panel.view();
    // The view's pixels as the window holds them.
    const auto shown = [&] {
        // When the backing store does not paint into a QImage the result is an empty image, which
        // fails the comparison below and does not pass unnoticed.
        const auto* window = dynamic_cast<QImage*>(panel.backingStore()->paintDevice());
        return window
            ? window->copy(QRect(view.mapTo(&panel, QPoint(0, 0)), view.size())).convertToFormat(QImage::Format_RGB32)
            : QImage();
    };
    // The rectangles of a QRegion do not overlap, so their areas can simply be added.
    const auto area = [](const QRegion& region) {
        long long pixels = 0;
        for (const QRect& r : region)
            pixels += static_cast<long long>(r.width()) * r.height();
        return pixels;
    };
    for (const int height : {400, 150}) {
        panel.resize(900, height);
        QApplication::processEvents();
        const int visible = view.visibleRows();
        SCOPED_TRACE(::testing::Message() << view.height() << " lines for " << visible << " rows");
        // Guards the two cases themselves: the tall panel must give more lines than rows and the
        // low one no more lines than rows, or one way of scaling would go untested.
        EXPECT_EQ(height == 400, view.height() > visible);
        for (int tick = 0; tick < 6; ++tick) {
            // Drops what the resize painted and also what grab() painted at the end of the tick
            // before, as grab() sends paint events through the same filter.
            painted.regions.clear();
            // One and two new rows in turn, at levels rising from -75 to -30 in steps of 9. None
            // of them is the -60 of the rows already there, so lines moved wrongly would show.
            appendRows(*engine, UUID::main, 1 + tick % 2, -75.0f + 9.0f * static_cast<float>(tick));
            QApplication::processEvents();
            ASSERT_TRUE(painted.regions.contains(&view)) << "tick " << tick;
            const QRegion& region = painted.regions[&view];
            // The newest row is at the bottom, so the last line has to be among those drawn again.
            EXPECT_TRUE(region.contains(QPoint(view.width() / 2, view.height() - 1))) << "tick " << tick;
            EXPECT_LT(area(region), area(view.rect()) / 4) << "tick " << tick;
            for (const auto& [widget, region] : painted.regions)
                EXPECT_TRUE(widget == &view || widget == &view.badge())
                    << widget->metaObject()->className() << " repainted on tick " << tick;
            // grab() draws the whole view again, while shown() holds lines that were moved up tick
            // after tick. Any difference means a moved line is not what a full repaint would give.
            // It comes last because its own painting would otherwise be counted above.
            EXPECT_EQ(shown(), view.grab().toImage().convertToFormat(QImage::Format_RGB32)) << "tick " << tick;
        }
    }
}

} // namespace
} // namespace tonvista
