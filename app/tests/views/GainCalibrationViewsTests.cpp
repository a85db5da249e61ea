// The Audio tab's gain and calibration parts without a sound server: the input level meter's
// readout and drawing, the gain and calibration texts and their thresholds, the stepped
// slider's range checks, and the rows over an engine with fake devices (a stored Reference
// SPL beyond the slider, the known level shared by every channel, the status texts).

#include "ViewEngineFixture.h"
#include "ViewTestSupport.h"
#include "tests/NonFinite.h"

#include "kit/Theme.h"
#include "preferences/audio/AudioTabParts.h"
#include "preferences/audio/ChannelGainCalibrationRows.h"
#include "preferences/audio/GainCalibrationText.h"
#include "preferences/audio/InputLevelMeterView.h"
#include "preferences/audio/MainInputCalibrationSections.h"
#include "preferences/form/SharedSettingsState.h"
#include "preferences/form/SteppedSlider.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace tonvista {
namespace {

using tonvista::testvalues::inf;
using tonvista::testvalues::nan;

// ---- Input level meter

TEST(InputLevelMeter, ReadoutAndFractions)
{
    struct Case {
        bool running, paused;
        double peak, hold;
        InputClipState clip;
        const char* readout;
        bool alert;
        double level, holdFraction;
    };
    const Case cases[] = {
        {false, false, -12, -6, InputClipState::none, "\u2014", false, 0, 0}, // stopped
        {true, true, -12, -6, InputClipState::active, "\u2014", false, 0, 0}, // paused hides even a clip
        {true, false, -12, -12, InputClipState::none, "-12.0", false, 0.8, 0.8},
        {true, false, -3, -3, InputClipState::none, "-3.0", false, 0.95, 0.95},
        {true, false, -60, -60, InputClipState::none, "< -60", false, 0, 0}, // silence
        {true, false, -inf, -inf, InputClipState::none, "< -60", false, 0, 0},
        {true, false, 0, 0, InputClipState::active, "CLIP", true, 1, 1},
        {true, false, -20, -0.04, InputClipState::latched, "0.0", false, 2.0 / 3,
            59.96 / 60}, // latched: the number again
        {true, false, nan, nan, InputClipState::none, "< -60", false, 0, 0},
    };
    for (const Case& c : cases) {
        const InputLevelMeterInputs in = inputLevelMeterInputs(c.running, c.paused, c.peak, c.hold, c.clip);
        SCOPED_TRACE(c.readout);
        EXPECT_EQ(in.isMetering, c.running && !c.paused);
        EXPECT_EQ(in.readout, QString::fromUtf8(c.readout));
        EXPECT_EQ(in.readoutIsAlert, c.alert);
        EXPECT_NEAR(in.levelFraction, c.level, 1e-9);
        EXPECT_NEAR(in.holdFraction, c.holdFraction, 1e-9);
    }
    EXPECT_EQ(inputLevelScaleLabel(-12), QStringLiteral("-12"));
    EXPECT_EQ(inputLevelFraction(6.0), 1.0);
}

// Pixels across a 300 x 12 bar, sampled at mid height away from the edges.
QColor barPixel(double level, double hold, int x)
{
    QImage image = testing::blankImage(300, 12);
    QPainter painter(&image);
    paintInputLevelBar(painter, QRectF(0, 0, 300, 12), inputLevelFraction(level), inputLevelFraction(hold));
    painter.end();
    return image.pixelColor(x, 6);
}

TEST(InputLevelMeter, BarZonesAndHoldMarker)
{
    // -12 dBFS fills 80 %, all green.
    EXPECT_TRUE(testing::near(barPixel(-12, -60, 10), inputLevelGreen()));
    EXPECT_TRUE(testing::near(barPixel(-12, -60, 237), inputLevelGreen()));
    EXPECT_TRUE(testing::near(barPixel(-12, -60, 243), Theme::controlBackground()));
    // -3 dBFS fills 95 %: the yellow zone complete, no red.
    EXPECT_TRUE(testing::near(barPixel(-3, -60, 260), inputLevelYellow()));
    EXPECT_TRUE(testing::near(barPixel(-3, -60, 283), inputLevelYellow()));
    EXPECT_TRUE(testing::near(barPixel(-3, -60, 290), Theme::controlBackground()));
    // -6 dBFS: green and part of the yellow, the zones fixed in place.
    EXPECT_TRUE(testing::near(barPixel(-6, -60, 255), inputLevelYellow()));
    EXPECT_TRUE(testing::near(barPixel(0, -60, 292), inputLevelRed()));
    // A hold at 0 dBFS: the marker's leading edge 2 points before the end.
    EXPECT_TRUE(testing::near(barPixel(-60, 0, 298), Theme::primaryText()));
    EXPECT_TRUE(testing::near(barPixel(-60, 0, 295), Theme::controlBackground()));
    // A hold at -59.9 dBFS: at the leading edge. At -60: no marker.
    EXPECT_TRUE(testing::near(barPixel(-60, -59.9, 1), Theme::primaryText()));
    EXPECT_TRUE(testing::near(barPixel(-60, -60, 1), Theme::controlBackground()));
}

// ---- Gain and calibration texts

TEST(GainCalibrationText, GainCasesAndThresholds)
{
    const sonacore::InputGainState g(-10.0, 0.0, -120.0, false);
    EXPECT_EQ(mainGainCase(g, 0.5f), MainGainCase::reportedGain);
    EXPECT_EQ(mainGainCase(std::nullopt, 0.5f), MainGainCase::volumeOnly);
    EXPECT_EQ(mainGainCase(std::nullopt, std::nullopt), MainGainCase::notAdjustable);
    EXPECT_EQ(mainGainCase(std::nullopt, std::numeric_limits<float>::quiet_NaN()), MainGainCase::notAdjustable);

    EXPECT_EQ(gainSliderRange(sonacore::InputGainState(0, 0, 0.0)), (GainSliderRange{0.0, 1.0}));
    EXPECT_EQ(gainSliderRange(g), (GainSliderRange{-120.0, 0.0}));
    EXPECT_FALSE(maxGainButtonEnabled(sonacore::InputGainState(-0.04, 0.0, -120.0)));
    EXPECT_TRUE(maxGainButtonEnabled(sonacore::InputGainState(-0.06, 0.0, -120.0)));

    EXPECT_EQ(volumePercent(0.985f), 99);
    EXPECT_EQ(volumePercent(0.984f), 98);
    EXPECT_EQ(volumePercent(1e30f), std::nullopt); // range-checked before the cast
    EXPECT_TRUE(volumePercentIsFull(99));
    EXPECT_FALSE(offersSetToMaximum(99));
    EXPECT_TRUE(offersSetToMaximum(98));
    EXPECT_EQ(volumeRowText(98), QStringLiteral("98%  (gain not reported by the sound server \u2014 not compensated)"));

    EXPECT_EQ(formatDecibels(-0.04), QStringLiteral("0.0 dB"));
    EXPECT_EQ(formatSignedDecibels(-0.04), QStringLiteral("+0.0 dB"));
    EXPECT_EQ(formatSignedDecibels(3.0), QStringLiteral("+3.0 dB"));
    EXPECT_EQ(formatDecibels(-41.23456, 4), QStringLiteral("-41.2346 dB"));
}

sonacore::CalibrationProfile referenceAt(std::optional<double> gainDB, double currentDB)
{
    sonacore::CalibrationProfile p("Main", 94.0);
    p.reference.emplace(100.0, std::nullopt, std::nullopt, std::chrono::system_clock::now(), gainDB);
    p.inputGain = sonacore::InputGainState(currentDB, 0.0, -120.0);
    return p;
}

TEST(GainCalibrationText, CompensationRowAndStatus)
{
    const sonacore::CalibrationProfile none("Main", 94.0);
    EXPECT_EQ(compensationRow(referenceAt(-10.0, -10.04), referenceAt(-10.0, -10.04)), CompensationRow::none);
    EXPECT_EQ(compensationRow(referenceAt(-10.0, -10.05), referenceAt(-10.0, -10.05)), CompensationRow::compensation);
    // A digital main input: nothing in force, yet the note on an old reference stays.
    EXPECT_EQ(compensationRow(none, referenceAt(-10.0, -20.0)), CompensationRow::none);
    EXPECT_EQ(compensationRow(none, referenceAt(std::nullopt, -20.0)), CompensationRow::recalibrateNote);

    sonacore::CalibrationProfile file("Main", 94.0);
    file.micCalFile.emplace(
        std::nullopt, std::string("7001234"), std::vector<sonacore::MicCalibrationPoint>{{1000, 0}});
    EXPECT_EQ(micCalFileStatusText(*file.micCalFile), QStringLiteral("Loaded \u2014 SN 7001234"));
    EXPECT_FALSE(isCalibrated(file)); // no Sens Factor
    EXPECT_EQ(mainReferenceStatus(file).text, QStringLiteral("Not calibrated \u2014 showing raw dBFS, not real SPL"));
    EXPECT_EQ(channelCalibrationStatus(file), (CalibrationStatus{QStringLiteral("None \u2014 showing dBFS"), false}));
    file.micCalFile->sensFactorDB = -41.0;
    EXPECT_EQ(mainReferenceStatus(file), (CalibrationStatus{QStringLiteral("Calibrated from mic cal file"), true}));
    EXPECT_EQ(channelCalibrationStatus(file), (CalibrationStatus{QStringLiteral("Mic cal file"), true}));
    auto both = referenceAt(-10.0, -10.0);
    both.micCalFile = file.micCalFile;
    EXPECT_EQ(mainReferenceStatus(both).text, QStringLiteral("Calibrated from reference tone"));
    EXPECT_EQ(channelCalibrationStatus(both).text, QStringLiteral("Reference tone, offset +100.0 dB"));
    EXPECT_EQ(channelCalibrationStatus(std::nullopt).text, QStringLiteral("None \u2014 showing dBFS"));

    EXPECT_EQ(referenceSPLSliderValue(140.0), 130.0);
    EXPECT_EQ(referenceSPLSliderValue(20.0), 60.0);
    EXPECT_EQ(referenceSPLSliderValue(nan), 94.0);
    EXPECT_EQ(referenceSPLSliderValue(100.0), 100.0);
}

// The captions state the rules the engine applies.
TEST(GainCalibrationText, CaptionsStateTheEnginesRules)
{
    EXPECT_TRUE(
        micCalFileCaption().contains(QStringLiteral("Reference SPL + (measured dBFS \u2212 Sens Factor) + 6.02 dB")));
    EXPECT_NEAR(sonacore::CalibrationProfile::aes17SineReferenceCorrectionDB, 6.02, 0.005);
    for (const QString& caption : {referenceToneCaption(), channelCalibrationCaption()}) {
        EXPECT_TRUE(caption.contains(QStringLiteral("settled RMS level")));
        EXPECT_TRUE(caption.contains(QStringLiteral("Fast time weighting")));
        EXPECT_TRUE(caption.contains(QStringLiteral("louder side")));
    }
    EXPECT_TRUE(inputGainCaption().contains(QStringLiteral("your desktop's sound settings")));
    EXPECT_FALSE(inputGainCaption().contains(QStringLiteral("Audio MIDI Setup")));
}

TEST(SteppedSlider, RangeChecksBeforeTheCast)
{
    EXPECT_EQ(SliderSteps::make(-120, 0, 1).count, 120);
    EXPECT_EQ(SliderSteps::make(40, 140, 0.5).count, 200);
    EXPECT_EQ(SliderSteps::make(0, 1e300, 1).count, SliderSteps::maxSteps);
    EXPECT_EQ(SliderSteps::make(nan, 0, 1).count, 0);
    EXPECT_EQ(SliderSteps::make(0, -1, 1).count, 0);
    const SliderSteps s = SliderSteps::make(60, 130, 0.5);
    EXPECT_EQ(s.position(140), 140);
    EXPECT_EQ(s.position(-1e300), 0);
    EXPECT_EQ(s.position(nan), 0);
    EXPECT_EQ(s.value(s.position(94.2)), 94.0);

    testing::application();
    SteppedSlider slider;
    slider.setRange(60, 130, 0.5);
    int edits = 0;
    QObject::connect(&slider, &SteppedSlider::valueEdited, [&edits](double) { ++edits; });
    slider.showValue(140); // mirrored, clamped, never written back
    EXPECT_EQ(slider.steppedValue(), 130.0);
    EXPECT_EQ(edits, 0);
    slider.triggerAction(QAbstractSlider::SliderSingleStepSub); // the user's move
    EXPECT_EQ(edits, 1);
}

// ---- The rows over an engine with fake devices

class GainCalibrationRowsTest : public testing::ViewEngineFixture {
protected:
    void SetUp() override
    {
        testing::ViewEngineFixture::SetUp();
        TextFieldStore::shared().reset();
        pending = typicalDevices();
        makeEngine();
    }
    void TearDown() override { TextFieldStore::shared().reset(); }
};

TEST_F(GainCalibrationRowsTest, ReferenceSPLBeyondTheSliderAndKnownLevelShared)
{
    MeterEngine& e = *engine;
    e.settings().selectedDeviceUID.set(std::string("interface"));
    e.settings().mainInputIsDigital.set(false);
    auto profile = e.settings().calibration();
    profile.micCalFile.emplace(-41.0, std::nullopt, std::vector<sonacore::MicCalibrationPoint>{{1000, 0}});
    profile.micCalFileReferenceSPL = 140.0;
    e.settings().calibration.set(profile);
    e.channels().addChannel();
    const QUuid extra = e.settings().extraChannels().back().id;

    ChannelCalFileImportState import;
    QWidget tab; // where the Audio tab places the parts
    auto& main = *new MainInputCalibrationSections(e, import, MainInputCalibrationPart::calibration, &tab);
    auto& channel = *new ChannelCalibrationRows(e, extra, import, &tab);
    const auto& rows = main.calibrationRows();
    EXPECT_EQ(rows.referenceSPLSlider->steppedValue(), 130.0);
    EXPECT_EQ(rows.referenceSPLValue->text(), QStringLiteral("140.0 dB"));
    EXPECT_EQ(e.settings().calibration().micCalFileReferenceSPL, 140.0); // showing it wrote nothing
    EXPECT_EQ(rows.sensFactorValue->text(), QStringLiteral("-41.0000 dB"));
    rows.referenceSPLSlider->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(e.settings().calibration().micCalFileReferenceSPL, 129.5); // the slider's value is stored

    // One known level for every channel.
    rows.knownSPLSlider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(TextFieldStore::shared().knownSPL(), 94.5);
    EXPECT_EQ(channel.knownSPLSlider()->steppedValue(), 94.5);
    EXPECT_EQ(channel.knownSPLValue()->text(), QStringLiteral("94.5 dB"));
    channel.knownSPLSlider()->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(rows.knownSPLSlider->steppedValue(), 89.5);
    EXPECT_EQ(rows.knownSPLValue->text(), QStringLiteral("89.5 dB"));

    // Stopped: no calibration from either.
    EXPECT_FALSE(rows.calibrate->isEnabled());
    EXPECT_FALSE(channel.calibrate()->isEnabled());

    // "Load Cal File…" asks the tab's importer for that channel.
    EXPECT_TRUE(channel.loadCalFile()->isVisibleTo(&channel));
    channel.loadCalFile()->click();
    EXPECT_EQ(import.channelID(), std::optional<QUuid>(extra));

    // A digital main input has no calibration sections at all.
    e.settings().mainInputIsDigital.set(true);
    EXPECT_TRUE(main.isHidden());
    e.settings().mainInputIsDigital.set(false);
    EXPECT_FALSE(main.isHidden());
    // Made without a parent while digital, it stays out of the layout it is added to.
    e.settings().mainInputIsDigital.set(true);
    auto* loose = makeMainInputCalibrationSections(e, import, MainInputCalibrationPart::calibration, nullptr);
    QVBoxLayout layout(&tab);
    layout.addWidget(loose);
    EXPECT_TRUE(loose->isHidden());
    e.settings().mainInputIsDigital.set(false);
    EXPECT_FALSE(loose->isHidden());
}

TEST_F(GainCalibrationRowsTest, ExtraChannelGainRowsAndSharedNote)
{
    MeterEngine& e = *engine;
    e.channels().addChannel();
    QUuid id = e.settings().extraChannels().back().id;
    e.channels().setChannelDevice(id, std::string("usbmic")); // one gain for its two inputs
    ChannelInputGainRows rows(e, e.gains(), id);
    EXPECT_FALSE(rows.gainRow()->isHidden());
    EXPECT_FALSE(rows.sharedNote()->isHidden());
    EXPECT_EQ(rows.gainSlider()->steps().count, 60); // -60...0 dB
    EXPECT_FALSE(rows.levelMeter()->isHidden());

    // System Output reports no gain: only the level meter; disabled, nothing at all.
    e.channels().setChannelDevice(id, std::string(systemOutputUID));
    EXPECT_TRUE(rows.gainRow()->isHidden());
    EXPECT_TRUE(rows.sharedNote()->isHidden());
    EXPECT_FALSE(rows.levelMeter()->isHidden());
    auto list = e.settings().extraChannels();
    list.back().isEnabled = false;
    e.settings().extraChannels.set(list);
    EXPECT_TRUE(rows.levelMeter()->isHidden());
}

} // namespace
} // namespace tonvista
