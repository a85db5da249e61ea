// The Traffic Light tab: threshold sliders whose span follows the band above, moves that
// round half away from zero, stop at the band above and pull lower bands down, stored
// thresholds out of range shown as stored, and the loudness colours with their texts.

#include "ViewEngineFixture.h"
#include "preferences/form/SettingsForm.h"
#include "preferences/trafficlight/TrafficLightSettingsView.h"

#include <QColorDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <limits>

using namespace tonvista;
using sonacore::RGBAColor;
using sonacore::TrafficLightConfig;

namespace {

// Checks the traffic light thresholds first as plain functions and then through the settings tab.
// The function tests run tables through thresholdSlider(), movedThreshold() and the text helpers,
// with thresholds() and withThresholds() turning configurations into number lists and back. The
// tab tests act on real widgets and follow a change from the slider or colour panel into the
// engine's settings and the stored file, then back to the rows. Band 0 is the top band throughout,
// and each band below is limited by the one before it.
std::vector<double> thresholds(const TrafficLightConfig& config)
{
    std::vector<double> t;
    for (const auto& band : config.bands)
        t.push_back(band.thresholdDB);
    return t;
}

TrafficLightConfig withThresholds(const TrafficLightConfig& base, std::vector<double> values)
{
    // Starting from a copy keeps whatever else the configuration holds; only the bands are
    // replaced.
    TrafficLightConfig config = base;
    config.bands.clear();
    // Values go in unchecked and unsorted, so a test can build thresholds that the sliders could
    // not produce, such as -130 or NaN.
    for (double v : values)
        config.bands.push_back({v, RGBAColor::redColor()});
    return config;
}

TEST(TrafficLightMath, SliderSpansFollowTheBandAbove)
{
    // The table below stores pointers to these two configurations, so both are bound to names that
    // live as long as the table.
    const auto& spl = TrafficLightConfig::defaultConfig();
    const auto& dbfs = TrafficLightConfig::defaultDBFS();
    // The slider triples read lowest, highest, value. In {0, 100, 85} the 100 is the top band's
    // threshold, not the end of the range. An index without a band gives the full range with the
    // value at its bottom.
    const struct {
        const TrafficLightConfig* config;
        std::size_t band;
        ThresholdRange range;
        ThresholdSlider slider;
    } cases[] = {
        {&spl, 0, splThresholdRange, {0, 140, 100}}, {&spl, 1, splThresholdRange, {0, 100, 85}},
        {&dbfs, 0, dbfsThresholdRange, {-120, 0, -3}}, {&dbfs, 1, dbfsThresholdRange, {-120, -3, -12}},
        {&dbfs, 5, dbfsThresholdRange, {-120, 0, -120}}, // no such band
    };
    for (const auto& c : cases)
        EXPECT_EQ(thresholdSlider(*c.config, c.band, c.range), c.slider) << c.band;

    // The band above at the bottom: still a 1 dB span.
    const auto low = withThresholds(dbfs, {-120, -125});
    // The band above sits at -120, the lowest value, so the span would be empty; its upper end
    // becomes -119.
    EXPECT_EQ(thresholdSlider(low, 1, dbfsThresholdRange), (ThresholdSlider{-120, -119, -120}));
    // Outside the range or not finite: the slider sits at an end.
    const auto outside = withThresholds(dbfs, {-130, std::numeric_limits<double>::quiet_NaN()});
    // -130 is shown at the nearer end, -120, and NaN, which has no nearer end, goes to the bottom
    // as well.
    EXPECT_EQ(thresholdSlider(outside, 0, dbfsThresholdRange).value, -120);
    EXPECT_EQ(thresholdSlider(outside, 1, dbfsThresholdRange).value, -120);
    // 1e300 is far beyond what an int can hold, yet it still ends at the top of the range.
    EXPECT_EQ(thresholdSlider(withThresholds(spl, {1e300}), 0, splThresholdRange).value, 140);
}

TEST(TrafficLightMath, MovesRoundCapAndPullLowerBandsDown)
{
    const auto& spl = TrafficLightConfig::defaultConfig();
    const auto& dbfs = TrafficLightConfig::defaultDBFS();
    // Each result lists both bands after the move. 87.5 becomes 88 and -12.5 becomes -13, so
    // halves go away from zero on either side of it.
    const struct {
        const TrafficLightConfig* config;
        std::size_t band;
        double value;
        ThresholdRange range;
        std::vector<double> result;
    } cases[] = {
        {&spl, 0, 80, splThresholdRange, {80, 80}},    // pulls the second band down
        {&spl, 1, 120, splThresholdRange, {100, 100}}, // stops at the band above
        {&spl, 1, 87.5, splThresholdRange, {100, 88}}, // halves away from zero
        {&dbfs, 1, -12.5, dbfsThresholdRange, {-3, -13}}, {&dbfs, 0, -0.4, dbfsThresholdRange, {0, -12}}, // never -0
    };
    for (const auto& c : cases) {
        const auto moved = movedThreshold(*c.config, c.band, c.value, c.range);
        // The result is optional, so it must be known to hold a value before the lines below
        // dereference it.
        ASSERT_TRUE(moved);
        EXPECT_EQ(thresholds(*moved), c.result) << c.value;
        // -0.0 equals 0.0 in the comparison above, so only the sign bit can tell whether -0.4 was
        // rounded to a negative zero.
        EXPECT_FALSE(std::signbit(moved->bands[c.band].thresholdDB) && moved->bands[c.band].thresholdDB == 0.0);
    }
    // Raising the first band again leaves the second where it was pulled.
    const auto pulled = *movedThreshold(spl, 0, 80, splThresholdRange);
    // The second band began at 85 and was pulled to 80. It stays there because the earlier value
    // is not kept.
    EXPECT_EQ(thresholds(*movedThreshold(pulled, 0, 100, splThresholdRange)), (std::vector<double>{100, 80}));
    // The band above at the bottom: the value is limited to it.
    const auto low = withThresholds(dbfs, {-120, -125});
    // The slider's span reaches -119 here, but the band above is at -120, so the move ends at
    // -120.
    EXPECT_EQ(thresholds(*movedThreshold(low, 1, -119, dbfsThresholdRange)), (std::vector<double>{-120, -120}));
    // An index without a band and a value that is not finite yield no configuration, instead of an
    // unchanged or limited one.
    EXPECT_FALSE(movedThreshold(spl, 2, 50, splThresholdRange));
    EXPECT_FALSE(movedThreshold(spl, 0, std::numeric_limits<double>::infinity(), splThresholdRange));
}

TEST(TrafficLightMath, Texts)
{
    EXPECT_EQ(thresholdText(85.0), "85 dB");
    EXPECT_EQ(thresholdText(-130.0), "-130 dB");
    // -0.3 rounds to zero and must show no minus sign.
    EXPECT_EQ(thresholdText(-0.3), "0 dB");
    const LoudnessTarget& ebu = LoudnessTarget::presets()[0];
    const struct {
        LoudnessColorField field;
        const char* detail;
    } details[] = {
        {LoudnessColorField::aboveTarget, "louder than -22.0 LUFS"},
        {LoudnessColorField::onTarget, "-24.0 to -22.0 LUFS"},
        {LoudnessColorField::belowTarget, "quieter than -24.0 LUFS"},
        {LoudnessColorField::truePeakOver, "above -1.0 dBTP"},
        {LoudnessColorField::truePeakWithin, "at or below -1.0 dBTP"},
    };
    for (const auto& d : details)
        EXPECT_EQ(loudnessColorDetail(d.field, ebu), d.detail);
    // The target plus its tolerance is -0.5 + 0.5, so the upper limit is exactly zero and has to
    // print as 0.0 without a sign.
    LoudnessTarget zero{"Custom", -0.5, 0.5, 0.0};
    EXPECT_EQ(loudnessColorDetail(LoudnessColorField::aboveTarget, zero), "louder than 0.0 LUFS");
    EXPECT_EQ(loudnessColorDetail(LoudnessColorField::truePeakOver, zero), "above 0.0 dBTP");
    // The caption writes the target with a true minus sign (U+2212), while the detail texts above
    // use the plain hyphen.
    EXPECT_TRUE(loudnessColorsCaption(ebu).startsWith(
        QString::fromUtf8("Thresholds follow the loudness target (EBU R128 (\u221223 LUFS))")));
}

class TrafficLightTabTest : public tonvista::testing::ViewEngineFixture {
protected:
    // The order matters: the base prepares the fixture, makeEngine() creates the engine, and only
    // then are there settings to build the view on.
    void SetUp() override
    {
        ViewEngineFixture::SetUp();
        makeEngine();
        view = std::make_unique<TrafficLightSettingsView>(engine->settings());
    }
    // The view goes before the engine whose settings it was built on. The colour panel is shared
    // between tests, so one left open would carry over into the next test.
    void TearDown() override
    {
        view.reset();
        if (QColorDialog* panel = ColorPanelEditor::shared().panel())
            panel->close();
        ViewEngineFixture::TearDown();
    }
    // Asks the settings anew on each call, so a test sees the state after its latest action.
    const TrafficLightConfig& spl() const { return engine->settings().trafficLightConfig(); }
    std::unique_ptr<TrafficLightSettingsView> view;
};

TEST_F(TrafficLightTabTest, DraggingTheTopBandPullsTheOtherAndItsSpanFollowsInPlace)
{
    const auto& section = view->splSection();
    ASSERT_EQ(section.rows.size(), 2u);
    QSlider* top = section.rows[0].slider;
    QSlider* second = section.rows[1].slider;
    EXPECT_EQ(second->maximum(), 100);
    // Marks the slider as held, as a mouse press would, so the position changes below count as a
    // drag in progress.
    top->setSliderDown(true);
    top->setSliderPosition(80);
    EXPECT_EQ(thresholds(spl()), (std::vector<double>{80, 80}));
    // The new threshold is already in the stored settings while the slider is still held.
    EXPECT_TRUE(stored()->value("Tonvista.trafficLightConfig").toByteArray().contains("80"));
    // The same widgets: the dragged one still pressed, the other's span follows.
    EXPECT_EQ(view->splSection().rows[0].slider, top);
    EXPECT_TRUE(top->isSliderDown());
    EXPECT_EQ(second->maximum(), 80);
    EXPECT_EQ(second->value(), 80);
    EXPECT_EQ(section.rows[1].text->text(), "80 dB");
    top->setSliderPosition(100);
    top->setSliderDown(false);
    EXPECT_EQ(thresholds(spl()), (std::vector<double>{100, 80}));
    // The span grows back with the top band while the second band's own threshold stays at 80.
    EXPECT_EQ(second->maximum(), 100);
}

TEST_F(TrafficLightTabTest, StoredThresholdOutOfRangeIsShownAsStoredAndNotRewritten)
{
    engine->settings().trafficLightConfigDBFS.set(withThresholds(TrafficLightConfig::defaultDBFS(), {-3, -130}));
    const QByteArray before = stored()->value("Tonvista.trafficLightConfigDBFS").toByteArray();
    const auto& row = view->dbfsSection().rows[1];
    EXPECT_EQ(row.slider->value(), -120);
    EXPECT_EQ(row.text->text(), "-130 dB");
    // Fitting -130 to the slider puts its handle at -120. If that counted as a user's move, -120
    // would replace the stored threshold.
    EXPECT_EQ(thresholds(engine->settings().trafficLightConfigDBFS()), (std::vector<double>{-3, -130}));
    EXPECT_EQ(stored()->value("Tonvista.trafficLightConfigDBFS").toByteArray(), before);
}

TEST_F(TrafficLightTabTest, ResetRestoresTheBandsToo)
{
    engine->settings().trafficLightConfig.set(withThresholds(spl(), {120, 100, 90, 60}));
    // The section builds one row for each band, so its row count follows a configuration set from
    // outside.
    ASSERT_EQ(view->splSection().rows.size(), 4u);
    view->splSection().reset->click();
    EXPECT_EQ(spl(), TrafficLightConfig::defaultConfig());
    EXPECT_EQ(view->splSection().rows.size(), 2u);
}

TEST_F(TrafficLightTabTest, ColourWellsWriteTheirBandAndLoudnessResetFollowsTheDefaults)
{
    QTest::mouseClick(view->splSection().rows[1].color, Qt::LeftButton);
    QColorDialog* panel = ColorPanelEditor::shared().panel();
    ASSERT_NE(panel, nullptr);
    // The panel's colour is written as soon as it changes; nobody has to accept the dialog. It
    // goes to the band whose well was clicked, and the other band keeps its red.
    panel->setCurrentColor(QColor::fromRgbF(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(spl().bands[1].color, (RGBAColor{0, 0, 1, 1}));
    EXPECT_EQ(spl().bands[0].color, RGBAColor::redColor());

    QPushButton* reset = view->loudnessResetButton();
    // The reset button is enabled only while the loudness colours differ from the defaults.
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_EQ(view->loudnessRow(LoudnessColorField::aboveTarget).detail->text(), "louder than -22.0 LUFS");
    QTest::mouseClick(view->loudnessRow(LoudnessColorField::onTarget).color, Qt::LeftButton);
    // The same panel object now serves the well clicked last, so this white goes to the on-target
    // colour and no longer to the band.
    panel->setCurrentColor(QColor::fromRgbF(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(engine->settings().loudnessColors().onTarget, (RGBAColor{1, 1, 1, 1}));
    EXPECT_TRUE(stored()->contains("Tonvista.loudnessColors"));
    EXPECT_TRUE(reset->isEnabled());
    reset->click();
    EXPECT_EQ(engine->settings().loudnessColors(), LoudnessColors::defaultColors());
    EXPECT_FALSE(reset->isEnabled());

    // The texts follow the target.
    engine->settings().loudnessTarget.set(LoudnessTarget::presets()[2]);
    EXPECT_EQ(view->loudnessRow(LoudnessColorField::belowTarget).detail->text(), "quieter than -15.0 LUFS");
    EXPECT_TRUE(view->loudnessCaption()->text().contains("Streaming"));
}

} // namespace
