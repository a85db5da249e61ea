// The RTA options and the target curve controls against the real engine: what each row
// writes and where the engine stores it (main input and extra channel alike), the dimmed
// peak-colour row, the sensitivity picker that follows the ring-out switch, the swatch
// rings, and reference levels shown as stored without being written back.

#include "ViewEngineFixture.h"
#include "modules/rta/RTAOptionsView.h"
#include "modules/rta/TargetCurveControls.h"
#include "tests/NonFinite.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QSlider>

#include <cmath>
#include <limits>

using namespace tonvista;

namespace {

using tonvista::testvalues::inf;

// A microphone profile with a reference calibration. Tests pair it with a non-digital main input
// to get the dB SPL readout; without it the levels read in dBFS.
sonacore::CalibrationProfile measurementMic()
{
    sonacore::CalibrationProfile p("Measurement mic", 94.0);
    p.reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {});
    return p;
}

// Picks an item as a user would. Setting the index from code does not emit activated(), which Qt
// keeps for user choices, so the signal is sent by hand. The index is set first, so a handler that
// reads the picker sees the new item.
void chooseItem(QComboBox* picker, const QString& text)
{
    const int index = picker->findText(text);
    // findText() returns -1 for a text that is not listed. The ASSERT leaves only this helper, so
    // the test goes on with the picker unchanged.
    ASSERT_GE(index, 0) << text.toStdString();
    picker->setCurrentIndex(index);
    emit picker->activated(index);
}

QStringList items(const QComboBox* picker)
{
    QStringList result;
    for (int i = 0; i < picker->count(); ++i)
        result << picker->itemText(i);
    return result;
}

// Every test starts with a fresh engine. The views apply changes directly, so these tests read
// widgets straight after a change without running the event loop.
class RTAOptionsTest : public tonvista::testing::ViewEngineFixture {
protected:
    void SetUp() override
    {
        ViewEngineFixture::SetUp();
        makeEngine();
    }

    // An extra channel that follows the main input's display settings.
    QUuid addFollower()
    {
        // Only the id and name are filled in, so the channel has no display settings of its own.
        ChannelConfig config;
        config.id = QUuid::createUuid();
        config.name = "Drums";
        // The setting holds the whole list, so it is copied, extended and set again; channels
        // already there are kept.
        std::vector<ChannelConfig> channels = engine->settings().extraChannels();
        channels.push_back(config);
        engine->settings().extraChannels.set(channels);
        return config.id;
    }

    // The engine as the next launch finds it.
    std::unique_ptr<MeterEngine> relaunched()
    {
        // Builds a second engine with its own fake devices over the same stored settings while the
        // first one stays alive. What it reports must have reached storage, not just the first
        // engine's memory.
        return std::make_unique<MeterEngine>(std::make_unique<Persistence>(folder.relaunch(path)),
            std::make_unique<test::FakeDevices>(typicalDevices()));
    }
};

// ---- Swatch marks

TEST(SwatchMarks, RingTheEqualSwatchOrCustom)
{
    const std::vector<sonacore::RGBAColor> colors(channelSwatches().begin(), channelSwatches().end());
    // The label feeds SCOPED_TRACE, so a failure names its case.
    struct Case {
        const char* what;
        std::optional<sonacore::RGBAColor> selected;
        int ringed; // -1: none
        bool custom;
    };
    // Colours must match in all four components. A red of 0.34999 against 0.35, or a different
    // alpha alone, rings no swatch and counts as custom. No selection is neither a ring nor
    // custom.
    const Case cases[] = {
        {"equal to the third swatch", sonacore::RGBAColor{1.0, 0.45, 0.75, 1.0}, 2, false},
        {"differs in red", sonacore::RGBAColor{0.34999, 0.95, 0.55, 1.0}, -1, true},
        {"differs in alpha only", sonacore::RGBAColor{0.35, 0.95, 0.55, 0.5}, -1, true},
        {"no selection", std::nullopt, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SwatchMarks marks = swatchMarks(colors, c.selected);
        ASSERT_EQ(marks.ringed.size(), colors.size());
        for (std::size_t i = 0; i < colors.size(); ++i)
            EXPECT_EQ(marks.ringed[i], int(i) == c.ringed) << i;
        EXPECT_EQ(marks.custom, c.custom);
    }
    EXPECT_TRUE(swatchMarks({}, sonacore::RGBAColor{1, 1, 1, 1}).custom) << "an empty list with a selection";
    EXPECT_EQ(channelSwatches()[0], (sonacore::RGBAColor{0.35, 0.95, 0.55, 1.0}));
    // The swatches are one extra colour followed by the channel palette, so swatch 4 is palette
    // entry 3.
    for (std::size_t i = 0; i < ChannelConfig::palette.size(); ++i)
        EXPECT_EQ(channelSwatches()[i + 1], ChannelConfig::palette[i]);
}

// ---- The rows

TEST_F(RTAOptionsTest, EveryRowWritesTheChannelAndIsStored)
{
    const QUuid extra = addFollower();
    // The box is clicked below, and a click toggles. Starting from off makes the expected result
    // on.
    engine->channels().setRingOutEnabled(false, UUID::main); // on by default
    // The extra channel first, while it still follows the main input's defaults.
    for (const QUuid& id : {extra, UUID::main}) {
        SCOPED_TRACE(id == UUID::main ? "main input" : "extra channel");
        // Taken on each pass, before the view writes, to show that editing the extra channel
        // leaves the main input alone.
        const ChannelDisplaySettings mainBefore = engine->displays().display(UUID::main);
        RTAOptionsView view(*engine, id);

        chooseItem(view.viewPicker(), "Line");
        chooseItem(view.bandsPicker(), "1/12 Octave");
        // Peak hold starts on, so this click turns it off. The second click below has to bring it
        // back.
        view.peakHoldBox()->click();
        view.octaveNormalizedBox()->click();
        view.ringOutBox()->click();
        // Comes after the ring-out click because the picker is enabled only while ring-out is on.
        chooseItem(view.sensitivityPicker(), "High");
        // This row sets the channel's own colour, read back through channelInfo(). The peak colour
        // is part of the display settings instead.
        view.colorRow()->swatches().at(4)->click();
        view.peakHoldBox()->click(); // on again, so that the peak row takes presses
        view.peakColorRow()->swatches().at(3)->click();

        const std::unique_ptr<MeterEngine> next = relaunched();
        // The same checks run on the live engine and on the relaunched one, so a value that was
        // applied but not stored fails on the second.
        for (MeterEngine* e : {engine.get(), next.get()}) {
            const ChannelDisplaySettings d = e->displays().display(id);
            EXPECT_EQ(d.viewMode, SpectrumViewMode::line);
            EXPECT_EQ(d.octaveFraction, sonacore::OctaveFraction::twelfthOctave);
            EXPECT_TRUE(d.showsPeakHold);
            EXPECT_FALSE(d.octaveNormalized);
            EXPECT_EQ(d.ringOutSensitivity, sonacore::RingOutDetector::Sensitivity::high);
            EXPECT_EQ(d.peakHoldColor, (sonacore::RGBAColor{1.0, 1.0, 1.0, 1.0}));
            // channelInfo() can come back empty, and the next lines dereference it.
            ASSERT_TRUE(e->channels().channelInfo(id));
            EXPECT_TRUE(e->channels().channelInfo(id)->ringOutEnabled);
            EXPECT_EQ(e->channels().channelInfo(id)->color, channelSwatches()[4]);
        }
        if (id != UUID::main) {
            EXPECT_EQ(engine->displays().display(UUID::main), mainBefore) << "the main input keeps its settings";
            // The main input's colour is still the first swatch, because its own pass comes
            // second.
            EXPECT_EQ(engine->settings().rtaColor(), channelSwatches()[0]);
        }
        // The view shows what it wrote.
        EXPECT_EQ(view.viewPicker()->currentText(), "Line");
        EXPECT_TRUE(view.colorRow()->swatches().at(4)->isMarked());
        // A colour that equals a swatch rings that swatch only, never the custom button as well.
        EXPECT_FALSE(view.colorRow()->customButton()->isMarked());
    }
}

// Both views are open at once, and only the header name may differ between them.
TEST_F(RTAOptionsTest, ShowsTheSameControlsForEveryChannel)
{
    const QUuid extra = addFollower();
    RTAOptionsView main(*engine, UUID::main);
    RTAOptionsView other(*engine, extra);
    for (RTAOptionsView* view : {&main, &other}) {
        EXPECT_EQ(items(view->viewPicker()), QStringList({"Banded", "Line", "Both"}));
        EXPECT_EQ(items(view->bandsPicker()),
            QStringList({"1/1 Octave", "1/3 Octave", "1/6 Octave", "1/12 Octave", "1/24 Octave", "1/48 Octave"}));
        EXPECT_EQ(items(view->sensitivityPicker()), QStringList({"Low", "Normal", "High"}));
        EXPECT_FALSE(view->header()->isHidden());
        EXPECT_EQ(view->width(), 300);
    }
    EXPECT_EQ(main.headerName()->text(), "Main Input");
    EXPECT_EQ(other.headerName()->text(), "Drums");
}

TEST_F(RTAOptionsTest, PeakColourRowIsDimmedAndIgnoresPressesWhilePeakHoldIsOff)
{
    RTAOptionsView view(*engine, UUID::main);
    // Reads the effect on each call, so one lambda serves before and after every change. The cast
    // needs the row to carry an opacity effect throughout.
    const auto opacity
        = [&] { return static_cast<QGraphicsOpacityEffect*>(view.peakColorRow()->graphicsEffect())->opacity(); };
    EXPECT_TRUE(view.peakColorRow()->isEnabled());
    EXPECT_DOUBLE_EQ(opacity(), 1.0);

    view.peakHoldBox()->click();
    EXPECT_FALSE(engine->displays().display(UUID::main).showsPeakHold);
    EXPECT_FALSE(view.peakColorRow()->isEnabled());
    EXPECT_DOUBLE_EQ(opacity(), 0.4);
    const sonacore::RGBAColor before = engine->displays().display(UUID::main).peakHoldColor;
    // Disabling the row disables its buttons too, and click() does nothing on a disabled button.
    view.peakColorRow()->swatches().at(1)->click();
    view.peakColorRow()->customButton()->click();
    EXPECT_EQ(engine->displays().display(UUID::main).peakHoldColor, before);
    // The custom button would start the shared colour editor, so an unchanged colour alone would
    // not prove that the press was ignored.
    EXPECT_FALSE(ColorPanelEditor::shared().isEditing());

    // Switched on elsewhere: restored at once.
    engine->displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.showsPeakHold = true; });
    // The change came from the engine, not from the box, so the view has to listen to the settings
    // and not just to its own clicks.
    EXPECT_TRUE(view.peakColorRow()->isEnabled());
    EXPECT_DOUBLE_EQ(opacity(), 1.0);
}

// Ring-out is switched off, on and off again, from the view and from the engine. The picker is
// enabled only while it is on, but shows "Low" throughout.
TEST_F(RTAOptionsTest, SensitivityFollowsTheRingOutSwitchAndKeepsItsValue)
{
    engine->displays().updateDisplay(UUID::main,
        [](ChannelDisplaySettings& d) { d.ringOutSensitivity = sonacore::RingOutDetector::Sensitivity::low; });
    engine->channels().setRingOutEnabled(false, UUID::main);
    RTAOptionsView view(*engine, UUID::main);
    EXPECT_FALSE(view.ringOutBox()->isChecked());
    EXPECT_FALSE(view.sensitivityPicker()->isEnabled());
    EXPECT_EQ(view.sensitivityPicker()->currentText(), "Low");

    view.ringOutBox()->click();
    // The click has to reach the settings, not just the box.
    EXPECT_TRUE(engine->settings().ringOutEnabled());
    EXPECT_TRUE(view.sensitivityPicker()->isEnabled());
    engine->channels().setRingOutEnabled(false, UUID::main);
    EXPECT_FALSE(view.ringOutBox()->isChecked());
    EXPECT_FALSE(view.sensitivityPicker()->isEnabled());
    EXPECT_EQ(view.sensitivityPicker()->currentText(), "Low");
}

TEST_F(RTAOptionsTest, AnUnknownChannelShowsNoHeaderNoRingAndStoresNothing)
{
    // A fresh id belongs to no channel, so the view has no name, colour or ring-out state to show.
    RTAOptionsView view(*engine, QUuid::createUuid());
    EXPECT_TRUE(view.header()->isHidden());
    for (const SwatchButton* swatch : view.colorRow()->swatches())
        EXPECT_FALSE(swatch->isMarked());
    // No colour at all is different from a colour outside the swatches, so the custom button stays
    // unmarked too.
    EXPECT_FALSE(view.colorRow()->customButton()->isMarked());
    EXPECT_FALSE(view.ringOutBox()->isChecked());
    EXPECT_FALSE(view.sensitivityPicker()->isEnabled());
    // Notes which keys exist before the clicks, so that a new entry written for the unknown id
    // would show up.
    const QStringList keysBefore = stored()->allKeys();
    view.colorRow()->swatches().at(2)->click();
    view.octaveNormalizedBox()->click();
    EXPECT_EQ(stored()->allKeys(), keysBefore);
    // A write that fell back to the main input would show here as the third swatch.
    EXPECT_EQ(engine->settings().rtaColor(), channelSwatches()[0]);
}

TEST_F(RTAOptionsTest, ShowingStoredValuesWritesNothing)
{
    // Values from elsewhere, the reference outside its slider's range among them.
    engine->settings().calibration.set(measurementMic());
    // With the calibration set above, this puts the main input on the dB SPL scale, whose slider
    // runs from 40 to 120.
    engine->settings().mainInputIsDigital.set(false);
    engine->displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) {
        d.targetCurveReferenceDB = 150.0;
        d.octaveFraction = sonacore::OctaveFraction::fortyEighthOctave;
        d.peakHoldColor = {0.5, 0.5, 0.5, 1.0};
    });
    // Taken after the setup writes and before the view exists, so any later difference comes from
    // showing the values.
    const QStringList keys = stored()->allKeys();
    std::map<QString, QVariant> before;
    for (const QString& key : keys)
        before[key] = stored()->value(key);

    RTAOptionsView view(*engine, UUID::main);
    view.refresh();
    // This writes one key of its own, which is why the comparison below leaves it out.
    engine->settings().rtaTimeWeighting.set(sonacore::TimeWeighting::slow); // any change refreshes the view

    TargetCurveReferenceControl* reference = view.targetCurve()->referenceControl();
    EXPECT_EQ(reference->valueLabel()->text(), "150 dB SPL");
    // The slider stops at its maximum while the label and the stored value stay at 150. Moving a
    // slider from code also emits its change signal, so the control must not treat that as the
    // user's choice, or 150 would be stored as 120.
    EXPECT_EQ(reference->slider()->value(), 120);
    EXPECT_EQ(engine->displays().display(UUID::main).targetCurveReferenceDB, 150.0);
    // The stored grey equals none of the swatches.
    EXPECT_TRUE(view.peakColorRow()->customButton()->isMarked());
    const auto after = stored();
    for (const QString& key : keys) {
        if (!key.contains("rtaTimeWeighting")) {
            EXPECT_EQ(after->value(key), before[key]) << key.toStdString();
        }
    }

    // The user's move replaces it with a value inside the range.
    reference->slider()->setValue(100);
    // The slider stood at 120, so moving it to 100 is a real change and is stored.
    EXPECT_EQ(engine->displays().display(UUID::main).targetCurveReferenceDB, 100.0);
    EXPECT_EQ(reference->valueLabel()->text(), "100 dB SPL");
}

// ---- Target curve

TEST(TargetReference, TextAndSliderPositionOfStoredLevels)
{
    // The label shows the stored level with its fraction cut off; the slider position is that
    // level limited to the slider's range.
    const QString spl = QStringLiteral("dB SPL");
    const QString dbfs = QStringLiteral("dBFS");
    EXPECT_EQ(targetReferenceText(85.0, spl), "85 dB SPL");
    EXPECT_EQ(targetReferenceText(-20.0, dbfs), "-20 dBFS");
    EXPECT_EQ(targetReferenceText(-20.5, dbfs), "-20 dBFS") << "truncated toward zero";
    // Cutting the fraction off -0.4 gives negative zero, which would otherwise print with its
    // sign.
    EXPECT_EQ(targetReferenceText(-0.4, dbfs), "0 dBFS") << "never -0";
    EXPECT_EQ(targetReferenceText(150.0, spl), "150 dB SPL");
    // 1e300 is far outside the range of int, and converting it would be undefined behaviour, so
    // the text has to be made from the floating-point value.
    EXPECT_EQ(targetReferenceText(1e300, spl).left(4), "1000") << "shown as stored, never cast";
    // NaN and infinities have no level to show, so a dash takes the number's place and the unit
    // stays.
    EXPECT_EQ(targetReferenceText(std::nan(""), dbfs), "— dBFS");
    EXPECT_EQ(targetReferenceText(-inf, dbfs), "— dBFS");

    // The fraction is dropped, not rounded: 85.9 gives 85.
    EXPECT_EQ(targetReferenceSliderPosition(85.9, 40, 120), 85);
    EXPECT_EQ(targetReferenceSliderPosition(150.0, 40, 120), 120);
    EXPECT_EQ(targetReferenceSliderPosition(1e300, 40, 120), 120);
    EXPECT_EQ(targetReferenceSliderPosition(-1e300, -80, 0), -80);
    // Infinity goes to the end it points at. NaN compares false with everything, so a plain range
    // limit would not catch it; it goes to the minimum.
    EXPECT_EQ(targetReferenceSliderPosition(inf, -80, 0), 0);
    EXPECT_EQ(targetReferenceSliderPosition(std::nan(""), -80, 0), -80);
}

TEST_F(RTAOptionsTest, ReferenceControlFollowsTheChannelsScale)
{
    engine->settings().calibration.set(measurementMic());
    engine->settings().mainInputIsDigital.set(false);
    TargetCurveReferenceControl control(*engine, UUID::main, QStringLiteral("Reference"));
    EXPECT_EQ(control.titleLabel()->text(), "Reference");
    EXPECT_EQ(control.valueLabel()->text(), "85 dB SPL");
    EXPECT_EQ(control.slider()->minimum(), 40);
    EXPECT_EQ(control.slider()->maximum(), 120);
    EXPECT_EQ(control.valueLabel()->width(), 70);
    EXPECT_EQ(control.toolTip(), "Where the target curve's 0 dB sits — set separately for the SPL and dBFS readouts");

    // The switch changes the unit, the value and the slider's range together. The two scales keep
    // separate references, so -20 appears without replacing the stored 85.
    engine->displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.showsDBFS = true; });
    EXPECT_EQ(control.valueLabel()->text(), "-20 dBFS");
    EXPECT_EQ(control.slider()->minimum(), -80);
    EXPECT_EQ(control.slider()->maximum(), 0);
    control.slider()->setValue(-30);
    EXPECT_EQ(engine->displays().display(UUID::main).targetCurveReferenceDBFS, -30.0);
    // The old position, 85, lies outside -80 to 0, so the change of range itself moves the slider.
    // Neither that nor the move to -30 may reach the SPL reference.
    EXPECT_EQ(engine->displays().display(UUID::main).targetCurveReferenceDB, 85.0) << "the SPL reference stays";

    // A loudness channel reads dBFS.
    engine->displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.showsDBFS = false; });
    EXPECT_EQ(control.valueLabel()->text(), "85 dB SPL");
    engine->settings().mainInputMeasuresLoudness.set(true);
    // Shows the -30 set earlier, although showsDBFS is off: measuring loudness is enough to choose
    // the dBFS scale.
    EXPECT_EQ(control.valueLabel()->text(), "-30 dBFS");
}

// Uses an extra channel, so each choice also has to leave the main input's curve alone.
TEST_F(RTAOptionsTest, CurvePickerHidesTheReferenceWithoutACurve)
{
    const QUuid extra = addFollower();
    TargetCurveControls controls(*engine, extra, QStringLiteral("Reference"));
    EXPECT_EQ(items(controls.picker()), QStringList({"None", "Flat", "X-Curve (SMPTE ST202 / ISO 2969)"}));
    EXPECT_EQ(controls.picker()->currentText(), "X-Curve (SMPTE ST202 / ISO 2969)");
    EXPECT_FALSE(controls.referenceControl()->isHidden());

    chooseItem(controls.picker(), "None");
    // "None" is stored as no name at all, not as the text of the item.
    EXPECT_EQ(engine->displays().display(extra).targetCurveName, std::nullopt);
    EXPECT_TRUE(controls.referenceControl()->isHidden());
    EXPECT_TRUE(engine->displays().display(UUID::main).targetCurveName.has_value()) << "the main input keeps its curve";

    chooseItem(controls.picker(), "Flat");
    EXPECT_EQ(engine->displays().display(extra).targetCurveName, "Flat");
    EXPECT_FALSE(controls.referenceControl()->isHidden());
    // This channel has no SPL calibration here, so its reference starts at the dBFS value of -20.
    EXPECT_EQ(controls.referenceControl()->valueLabel()->text(), "-20 dBFS");

    // A stored name that is no built-in curve: no item chosen, no reference.
    engine->displays().updateDisplay(extra, [](ChannelDisplaySettings& d) { d.targetCurveName = "House curve"; });
    // An index of -1 leaves the picker blank. The unknown name stays stored, so showing it must
    // not replace it with "None" or a built-in curve.
    EXPECT_EQ(controls.picker()->currentIndex(), -1);
    EXPECT_TRUE(controls.referenceControl()->isHidden());
    EXPECT_EQ(engine->displays().display(extra).targetCurveName, "House curve");
}

} // namespace
