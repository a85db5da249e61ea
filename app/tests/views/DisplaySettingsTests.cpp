// The Display tab: the level texts of ramp positions, adding and removing stops, the stop
// rows that follow the engine in place (a dragged slider keeps its widget and drag), the
// colour wells, and the presets with the typed name that outlives the tab.

#include "ViewEngineFixture.h"
#include "engine/settings/SpectrogramColors.h"
#include "modules/spectrogram/SpectrogramView.h"
#include "preferences/display/DisplaySettingsView.h"
#include "preferences/form/SettingsForm.h"
#include "preferences/form/SharedSettingsState.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

using namespace tonvista;

namespace {

// Each call makes a new id, even for equal positions and colours. Keep the returned stop if its
// row has to be looked up later.
SpectrogramColorStop stop(double position, sonacore::RGBAColor color = {0.5, 0.5, 0.5, 1.0})
{
    return {QUuid::createUuid(), position, color};
}

// Positions in stored order, which need not be ascending.
std::vector<double> positions(const std::vector<SpectrogramColorStop>& stops)
{
    std::vector<double> p;
    for (const auto& s : stops)
        p.push_back(s.position);
    return p;
}

// The level is the lower end plus the position times the width of the range, rounded to a whole
// number. On the dBFS range 0.5 gives -101 + 0.5 × 81 = -60.5, and a quarter of 30 to 110 gives
// 50. The scale picks both the range and the unit.
TEST(DisplayTabMath, LevelOfAPositionOnTheMainScale)
{
    SpectrogramRanges ranges;
    ranges.spl = {30.0, 110.0};
    ranges.dbfs = {-101.0, -20.0};
    const struct {
        double position;
        RTAScale scale;
        const char* text;
    } cases[] = {
        {0.5, RTAScale::spl, "70 dB"},
        {0.5, RTAScale::dbfs, "-61 dBFS"}, // -60.5 goes away from zero
        {0.0, RTAScale::dbfs, "-101 dBFS"},
        {1.0, RTAScale::spl, "110 dB"},
        {0.25, RTAScale::spl, "50 dB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dbLabel(c.position, ranges, c.scale), QString::fromUtf8(c.text)) << c.position;
    // A level just below zero is "0", never "-0".
    ranges.dbfs = {-1.0, 0.0};
    // -1 + 0.7 is -0.3, which rounds to a negative zero; printed as it is, that would carry a
    // minus sign.
    EXPECT_EQ(dbLabel(0.7, ranges, RTAScale::dbfs), "0 dBFS");
}

TEST(DisplayTabMath, AddColorFillsTheMiddleOfTheFirstWidestGap)
{
    // Fewer than two stops: white at 0.5.
    for (const auto& start : {std::vector<SpectrogramColorStop>{}, std::vector{stop(0.9)}}) {
        // With one stop at 0.9 there is no gap to halve, so the new stop takes the fixed 0.5 and
        // not a place derived from the 0.9.
        const auto added = withAddedColorStop(start);
        ASSERT_EQ(added.size(), start.size() + 1);
        EXPECT_EQ(added.back().position, 0.5);
        EXPECT_EQ(added.back().color, (sonacore::RGBAColor{1, 1, 1, 1}));
    }
    // The gaps are measured between sorted positions. For 0, 0.2 and 1 they are 0.2 and 0.8, and
    // the middle of the second is 0.6. Three stops at 0.3 leave only gaps of width zero, whose
    // middle is 0.3 again.
    const struct {
        std::vector<double> positions;
        double added;
    } cases[] = {
        {{0.0, 0.5, 1.0}, 0.25}, // two equal gaps: the first wins
        {{1.0, 0.0, 0.5}, 0.25}, // stored out of order
        {{0.0, 0.2, 1.0}, 0.6},  // the widest gap
        {{0.3, 0.3, 0.3}, 0.3},  // all at one position
    };
    for (const auto& c : cases) {
        std::vector<SpectrogramColorStop> stops;
        // The colour depends on the position, so a colour taken at the wrong place on the ramp
        // would not match the expected one.
        for (double p : c.positions)
            stops.push_back(stop(p, {p, 1.0 - p, 0.2, 1.0}));
        const auto added = withAddedColorStop(stops);
        ASSERT_EQ(added.size(), stops.size() + 1);
        EXPECT_TRUE(std::equal(stops.begin(), stops.end(), added.begin())); // appended at the end
        EXPECT_DOUBLE_EQ(added.back().position, c.added);
        const auto rgb = SpectrogramView::colorForT(c.added, stops);
        // The new stop gets the colour the ramp already showed at that position. colorForT gives
        // components from 0 to 255, hence the division, and the stop is fully opaque.
        EXPECT_EQ(added.back().color, (sonacore::RGBAColor{rgb.red / 255.0, rgb.green / 255.0, rgb.blue / 255.0, 1.0}));
    }
}

// The view works on the engine and on the process-wide text store, and the tests watch both its
// widgets and the stored bytes. The store and the colour panel outlive a single test, so they are
// put back around each one.
class DisplayTabTest : public tonvista::testing::ViewEngineFixture {
protected:
    void SetUp() override
    {
        ViewEngineFixture::SetUp();
        // Cleared before the view is built, because a new view fills its name field from this
        // store.
        TextFieldStore::shared().reset();
        makeEngine();
        view = std::make_unique<DisplaySettingsView>(*engine, TextFieldStore::shared());
        view->resize(520, 460);
        // Shown because the tests ask for visibility, focus and scrolling, which need a visible,
        // laid-out widget.
        view->show();
    }
    void TearDown() override
    {
        // The view goes first, while the engine it was built on still exists. Closing the shared
        // panel then ends an edit that would otherwise carry over into the next test.
        view.reset();
        if (QColorDialog* panel = ColorPanelEditor::shared().panel())
            panel->close();
        TextFieldStore::shared().reset();
        ViewEngineFixture::TearDown();
    }
    void setStops(std::vector<SpectrogramColorStop> stops)
    {
        engine->settings().spectrogramColorStops.set(std::move(stops));
    }
    const std::vector<SpectrogramColorStop>& stops() const { return engine->settings().spectrogramColorStops(); }
    // The raw bytes, so that a test can look for a piece of text or show that nothing was
    // rewritten.
    QByteArray storedStops() { return stored()->value("Tonvista.spectrogramColorStops").toByteArray(); }

    std::unique_ptr<DisplaySettingsView> view;
};

TEST_F(DisplayTabTest, SwitchesWriteTheEngineAndTheStore)
{
    view->clockSwitch()->click();
    EXPECT_TRUE(engine->settings().splReadoutShowsClock());
    EXPECT_EQ(stored()->value("Tonvista.splReadoutShowsClock").toByteArray(), "true");
    view->levelBarSwitch()->click();
    // Compared with the switch and not with a fixed value, so the check holds whichever state the
    // switch started in.
    EXPECT_EQ(engine->settings().splMeterShowsLevelBar(), view->levelBarSwitch()->isChecked());
    EXPECT_TRUE(stored()->contains("Tonvista.splMeterShowsLevelBar"));
    // And they follow a change made elsewhere.
    engine->settings().splReadoutShowsClock.set(false);
    EXPECT_FALSE(view->clockSwitch()->isChecked());
}

TEST_F(DisplayTabTest, RowsInPositionOrderWithLevelsAndRemoveNeedsThreeStops)
{
    const auto a = stop(0.9), b = stop(0.1);
    setStops({a, b});
    auto rows = view->stopRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].row, view->stopRow(b.id)->row); // position order, not stored order
    // Position 0.1 of a range 80 wide is 8 above its lower end: -100 + 8 = -92. The other row is
    // -100 + 72 = -28.
    EXPECT_EQ(rows[0].level->text(), "-92 dBFS");     // uncalibrated main input: -100 … -20
    EXPECT_EQ(rows[1].level->text(), "-28 dBFS");
    for (const auto& r : rows)
        EXPECT_FALSE(r.remove->isEnabled());

    // The only gap runs from 0.1 to 0.9, so its middle is 0.5. The stop is appended to the list
    // but shown between the other two.
    view->addColorButton()->click();
    ASSERT_EQ(stops().size(), 3u);
    EXPECT_EQ(stops().back().position, 0.5);
    EXPECT_TRUE(storedStops().contains("0.5"));
    rows = view->stopRows();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& r : rows)
        EXPECT_TRUE(r.remove->isEnabled());

    QTest::mouseClick(rows[1].remove, Qt::LeftButton); // the new middle stop
    EXPECT_EQ(positions(stops()), (std::vector{0.9, 0.1}));
    // Removed rows may wait for a deferred delete, and no event loop runs here to carry it out.
    // Delivering those events by hand makes the count below see only the remaining rows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(view->stopRows().size(), 2u);
    for (const auto& r : view->stopRows())
        EXPECT_FALSE(r.remove->isEnabled());

    // A calibrated main input reads its levels in dB SPL.
    auto calibration = engine->settings().calibration();
    // With a reference set, the same stop is read on the other scale: 30 + 0.1 × 80 = 38 dB.
    calibration.reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {}, std::nullopt);
    engine->settings().calibration.set(calibration);
    EXPECT_EQ(view->stopRow(b.id)->level->text(), "38 dB"); // 30 … 110
}

TEST_F(DisplayTabTest, ResetRestoresTheDefaultRampWhateverTheList)
{
    setStops({stop(0.0), stop(0.4), stop(1.0)});
    view->resetButton()->click();
    EXPECT_EQ(stops(), SpectrogramView::defaultColorStops());
    EXPECT_EQ(stops().size(), 9u);
    EXPECT_EQ(view->stopRows().size(), 9u);
    // The list now equals the default ramp, and the button stays enabled all the same.
    EXPECT_TRUE(view->resetButton()->isEnabled()); // always
}

TEST_F(DisplayTabTest, DraggedSliderKeepsItsRowWhileTheListIsRepublishedAndReordered)
{
    const auto low = stop(0.2), mid = stop(0.5), high = stop(0.8);
    setStops({low, mid, high});
    // A copy of the row's widget pointers, taken before the drag. Comparing them later shows that
    // the row was moved and not built anew.
    const DisplaySettingsView::StopRow dragged = *view->stopRow(low.id);
    dragged.position->setFocus();
    // Pressed before it is moved, so that the slider counts as being dragged while its own write
    // comes back from the engine.
    dragged.position->setSliderDown(true);
    dragged.position->setSliderPosition(6000); // past the middle stop
    // 6000 steps are position 0.6. The stop stays first in the stored list; only its row changes
    // place.
    EXPECT_EQ(stops()[0].position, 0.6);
    EXPECT_TRUE(storedStops().contains("0.6"));
    // The same widgets, moved below the middle stop, still pressed and focused.
    const auto rows = view->stopRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].row, dragged.row);
    EXPECT_EQ(rows[1].position, dragged.position);
    EXPECT_TRUE(dragged.position->isSliderDown());
    EXPECT_EQ(dragged.position->value(), 6000);
    // The label follows during the drag: -100 + 0.6 × 80 = -52.
    EXPECT_EQ(dragged.level->text(), "-52 dBFS");
    // Another write while dragging leaves the drag alone.
    engine->settings().splReadoutShowsClock.set(true);
    EXPECT_EQ(dragged.position->value(), 6000);
    dragged.position->setSliderDown(false);
}

TEST_F(DisplayTabTest, WheelOverASliderFocusedOrNotScrollsTheFormAndChangesNothing)
{
    const QByteArray before = storedStops();
    // The revision reveals a write even when it leaves the stored bytes the same.
    const std::uint64_t revision = engine->settings().revision();
    QSlider* slider = view->stopRows()[1].position;
    auto* area = view->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    const int scrolled = area->verticalScrollBar()->value();
    const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
    // An angle delta of -120 is one notch of an ordinary wheel, turned down.
    QWheelEvent wheel(
        at, slider->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent to the slider itself. Qt passes a wheel event on to the parent only if the widget
    // ignores it, so the form scrolls only when the slider leaves the event alone.
    QApplication::sendEvent(slider, &wheel);
    EXPECT_EQ(engine->settings().revision(), revision);
    EXPECT_EQ(storedStops(), before);
    EXPECT_GT(area->verticalScrollBar()->value(), scrolled);
    // Focused, the wheel still scrolls the form and changes nothing.
    slider->setFocus();
    view->activateWindow();
    // Back to the starting offset, so the second scroll is measured from the same place and has
    // the same room to move.
    area->verticalScrollBar()->setValue(scrolled);
    QWheelEvent again(
        at, slider->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(slider, &again);
    EXPECT_EQ(engine->settings().revision(), revision);
    EXPECT_EQ(storedStops(), before);
    EXPECT_GT(area->verticalScrollBar()->value(), scrolled);
}

TEST_F(DisplayTabTest, StoredPositionOutsideTheRampIsShownAtTheEndAndNotRewritten)
{
    // 1.4 lies beyond the end of the slider, which can only show its last step. Setting the widget
    // to that step must not count as a user's move, or opening the tab would change 1.4 to 1.0 in
    // the store.
    const auto outside = stop(1.4), inside = stop(0.2);
    setStops({outside, inside});
    const QByteArray before = storedStops();
    EXPECT_EQ(view->stopRow(outside.id)->position->value(), stopSliderSteps);
    EXPECT_EQ(stops()[0].position, 1.4);
    EXPECT_EQ(storedStops(), before);
}

TEST_F(DisplayTabTest, ColourWellWritesOnlyTheUsersPick)
{
    // 0.123456789 has no exact 16-bit form. If the panel's rounded version were written back, the
    // stored colour would differ and the comparison below would fail.
    const auto a = stop(0.0, {0.1, 0.2, 0.3, 1.0}), b = stop(1.0, {0.123456789, 0.5, 0.9, 0.75});
    setStops({a, b});
    const std::uint64_t revision = engine->settings().revision();
    ColorWell* well = view->stopRow(b.id)->color;
    EXPECT_EQ(well->color(), b.color);
    QTest::mouseClick(well, Qt::LeftButton);
    QColorDialog* panel = ColorPanelEditor::shared().panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->testOption(QColorDialog::ShowAlphaChannel));
    // The panel's own form of the colour it opened on is not a pick.
    ColorPanelEditor::shared().colorChanged(panel->currentColor());
    EXPECT_EQ(engine->settings().revision(), revision);
    EXPECT_EQ(stops()[1].color, b.color);

    panel->setCurrentColor(QColor::fromRgbF(1.0f, 0.0f, 0.0f, 0.5f));
    const sonacore::RGBAColor picked = stops()[1].color;
    EXPECT_EQ(picked.red, 1.0);
    EXPECT_EQ(picked.green, 0.0);
    EXPECT_NEAR(picked.alpha, 0.5, 1.0 / 255); // the panel keeps 8 bits of opacity
    // Only the stop whose well was clicked may change.
    EXPECT_EQ(stops()[0], a);
    EXPECT_EQ(well->color(), stops()[1].color);
    // Matched as the beginning of the number: half opacity in 8 bits is 128 / 255, about 0.50196.
    EXPECT_TRUE(storedStops().contains("\"alpha\":0.50"));
}

TEST_F(DisplayTabTest, PresetNameIsTrimmedOnSaveAndOutlivesTheTab)
{
    QLineEdit* field = view->presetNameField();
    EXPECT_TRUE(view->noPresetsCaption()->isVisible());
    EXPECT_FALSE(view->savePresetButton()->isEnabled());
    field->setFocus();
    QTest::keyClicks(field, "   ");
    EXPECT_FALSE(view->savePresetButton()->isEnabled()); // blank
    QTest::keyClicks(field, "Night  ");
    EXPECT_TRUE(view->savePresetButton()->isEnabled());
    // The store gets the text as typed, spaces included. Trimming it there would take away the
    // space a user types between two words.
    EXPECT_EQ(TextFieldStore::shared().newSpectrogramPresetName(), "   Night  ");
    EXPECT_EQ(view->focusWidget(), field); // the same field, still focused

    // Another view of the tab (switching tabs, reopening the window) shows what was typed.
    {
        DisplaySettingsView again(*engine, TextFieldStore::shared());
        // A second view on the same store, while the first is still open, starts from the stored
        // text.
        EXPECT_EQ(again.presetNameField()->text(), "   Night  ");
    }

    view->savePresetButton()->click();
    ASSERT_EQ(engine->settings().spectrogramColorPresets().size(), 1u);
    // Trimmed only now, on the way into the preset; field and store are then both emptied, so no
    // other view brings the old name back.
    EXPECT_EQ(engine->settings().spectrogramColorPresets()[0].name, "Night");
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(TextFieldStore::shared().newSpectrogramPresetName().isEmpty());
    EXPECT_EQ(view->focusWidget(), field); // ready for the next name
    EXPECT_FALSE(view->noPresetsCaption()->isVisible());
    EXPECT_TRUE(stored()->value("Tonvista.spectrogramColorPresets").toByteArray().contains("Night"));
}

TEST_F(DisplayTabTest, PresetApplyRestoresExactlyAndSavingAgainReplacesInPlace)
{
    // Stored out of position order on purpose, so that applying the preset shows whether it keeps
    // the order or sorts.
    const std::vector saved{stop(0.7, {1, 0, 0, 1}), stop(0.1, {0, 0, 1, 1})};
    setStops(saved);
    engine->saveSpectrogramColorPreset("Warm");
    engine->saveSpectrogramColorPreset("Cold");
    auto rows = view->presetRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name->text(), "Warm");
    // Kept to check later that saving another preset leaves this row's widgets alone.
    const QLabel* warmName = rows[0].name;

    setStops({stop(0.0), stop(1.0), stop(0.5)});
    // The name decides: a second "Cold" overwrites the stops of the first, and the list keeps its
    // length and order.
    engine->saveSpectrogramColorPreset("Cold"); // replaced, same place
    rows = view->presetRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, warmName); // the same row
    EXPECT_EQ(rows[1].name->text(), "Cold");

    rows[0].apply->click();
    EXPECT_EQ(stops(), saved); // identities and stored order too

    rows[1].remove->click();
    ASSERT_EQ(engine->settings().spectrogramColorPresets().size(), 1u);
    // The preset leaves the engine's list at once, but its row may still be waiting for its
    // deferred delete.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->presetRows().size(), 1u);
}

} // namespace
