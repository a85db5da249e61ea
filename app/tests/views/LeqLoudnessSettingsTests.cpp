// The Leq and Loudness tabs: the Leq choice stored at once but reaching the running meters
// only on "Apply"; the loudness target's preset picker and steppers, the headline picker
// and the channels' loudness switches.

#include "ViewEngineFixture.h"

#include "../engine/PipelineTestSupport.h"

#include "engine/ChannelHoldersProbe.h"
#include "engine/live/MeterChannel.h"
#include "engine/pipeline/ChannelProcessor.h"
#include "preferences/form/SettingsForm.h"
#include "preferences/leq/LeqSettingsView.h"
#include "preferences/loudness/LoudnessSettingsView.h"

#include "sonacore/Metrics/SPLMetricEngine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <limits>

using namespace tonvista;
using sonacore::SPLMetric;
using sonacore::Weighting;

namespace {

// Picks an entry the way a user does. setCurrentIndex() alone does not send activated(), which Qt
// keeps for the user's own choice, so it is emitted by hand. A text that is not in the list fails
// the assertion and leaves this helper, but the calling test goes on.
void choose(QComboBox* picker, const QString& text)
{
    const int index = picker->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    picker->setCurrentIndex(index);
    emit picker->activated(index); // as the user's choice
}

TEST(LeqPresets, SevenTimesAndNoneForAnotherValue)
{
    const auto& presets = leqIntegrationPresets();
    // An assertion, so that the indexed reads below stay inside the list.
    ASSERT_EQ(presets.size(), 7u);
    EXPECT_EQ(presets[4].label, "1 hour");
    EXPECT_EQ(presets[4].seconds, 3600.0);
    EXPECT_EQ(leqIntegrationIndex(presets, 86400.0), 6);
    EXPECT_EQ(leqIntegrationIndex(presets, 2700.0), std::nullopt);
}

// Puts a real ChannelProcessor into the engine's main channel, so that a click on Apply in the
// view has a running meter to reach. capture() reads the engine's settings, so makeEngine() comes
// first. The tests then feed samples and read the Leq back from the same processor.
class LeqTabTest : public tonvista::testing::ViewEngineFixture {
protected:
    // A running main input with the user Leq as a start configures it.
    std::shared_ptr<ChannelProcessor> capture()
    {
        auto p = std::make_shared<ChannelProcessor>(UUID::main, false);
        auto meter = std::make_shared<sonacore::SPLMetricEngine>(pipeline_test::sampleRate, tonvista::uncalibrated());
        // The meter takes weighting and time as they are at this moment; a setting changed later
        // does not reach it by itself.
        meter->configureLeq("user", engine->settings().leqWeighting(), engine->settings().leqIntegrationSeconds());
        p->installMetricEngines({meter});
        // The view is given just the engine, so the processor has to be held there for Apply to
        // find it.
        ChannelHoldersProbe::meterChannel(engine->holders(), UUID::main)->setProcessor(p);
        RunState::setRunning(*engine, true);
        return p;
    }
    // The elapsed share of the integration time, from 0 up. Without progress it is -1, which
    // matches none of the expected shares, so the check fails instead of reading an empty value.
    // front() relies on the one meter that capture() installs.
    static double elapsed(ChannelProcessor& p)
    {
        const auto progress = p.metricEngines().front()->leqProgress("user");
        return progress ? progress->elapsedFraction : -1.0;
    }
};

TEST_F(LeqTabTest, AChoiceIsStoredAtOnceAndReachesTheRunningMeterOnlyOnApply)
{
    using namespace pipeline_test;
    makeEngine();
    LeqSettingsView view(*engine);
    EXPECT_EQ(view.integrationPicker()->currentText(), "1 min");
    EXPECT_EQ(view.weightingPicker()->currentText(), "A");
    auto p = capture();
    // 144,000 samples at 48 kHz are 3 s, a share of 3 / 60 = 0.05 of the minute chosen at the
    // start.
    feed(*p, sine(1000.0, 0.1, 48000 * 3));
    const double level = p->value(SPLMetric::leq("user"));
    // The level has to be finite here, otherwise the -infinity after Apply would not show that the
    // Leq began again.
    ASSERT_TRUE(std::isfinite(level));
    EXPECT_NEAR(elapsed(*p), 3.0 / 60.0, 1e-6);

    choose(view.integrationPicker(), "1 hour");
    choose(view.weightingPicker(), "C");
    EXPECT_EQ(engine->settings().leqIntegrationSeconds(), 3600.0);
    EXPECT_EQ(engine->settings().leqWeighting(), Weighting::c);
    EXPECT_EQ(stored()->value("Tonvista.leqIntegrationSeconds").toDouble(), 3600.0);
    EXPECT_EQ(stored()->value("Tonvista.leqWeighting").toByteArray(), "\"C\"");
    // The running Leq goes on as it was.
    EXPECT_EQ(p->value(SPLMetric::leq("user")), level);
    // Still measured against 60 s; with the new hour the share would already be 3 / 3600, about
    // 0.0008.
    EXPECT_NEAR(elapsed(*p), 3.0 / 60.0, 1e-6);

    view.applyButton()->click();
    EXPECT_EQ(p->value(SPLMetric::leq("user")), -std::numeric_limits<double>::infinity()); // from nothing
    // 36 s of 3600 s are 0.01. The 3 s from before Apply are gone, as they would make it 39 /
    // 3600, about 0.0108.
    feed(*p, sine(1000.0, 0.1, 48000 * 36));
    EXPECT_NEAR(elapsed(*p), 36.0 / 3600.0, 1e-6); // over an hour now
}

TEST_F(LeqTabTest, UnknownStoredTimeSelectsNothingAndApplyStillAppliesIt)
{
    using namespace pipeline_test;
    makeEngine();
    engine->settings().leqIntegrationSeconds.set(2700.0); // e.g. from a profile
    LeqSettingsView view(*engine);
    // -1 is the combo box's index for no selection.
    EXPECT_EQ(view.integrationPicker()->currentIndex(), -1);
    EXPECT_EQ(engine->settings().leqIntegrationSeconds(), 2700.0); // shown, not rewritten
    auto p = capture();
    view.applyButton()->click();
    // 27 s of the 2700 s are a share of 0.01.
    feed(*p, sine(1000.0, 0.1, 48000 * 27));
    EXPECT_NEAR(elapsed(*p), 27.0 / 2700.0, 1e-6);
    EXPECT_EQ(engine->settings().leqIntegrationSeconds(), 2700.0);
    // A later choice selects its entry.
    engine->settings().leqIntegrationSeconds.set(10.0);
    // The picker follows a setting that was changed outside the view.
    EXPECT_EQ(view.integrationPicker()->currentText(), "10 sec");
}

// ---- Loudness

TEST(LoudnessTabMath, PresetSelectionAndChoice)
{
    const auto& presets = LoudnessTarget::presets();
    EXPECT_EQ(loudnessPresetSelection(presets[0]), QString::fromUtf8("EBU R128 (\u221223 LUFS)"));
    LoudnessTarget custom = presets[0];
    // The selection goes by the name and not by the values, so the renamed copy counts as
    // "Custom".
    custom.name = "Custom";
    EXPECT_EQ(loudnessPresetSelection(custom), "Custom"); // same values, other name
    const LoudnessTarget chosen = chosenLoudnessTarget(custom, QString::fromUtf8("ATSC A/85 (\u221224 LKFS)"));
    EXPECT_EQ(chosen, presets[1]);
    // Choosing "Custom" changes the name alone, whereas choosing a preset replaces the values as
    // well.
    const LoudnessTarget kept = chosenLoudnessTarget(presets[2], "Custom");
    EXPECT_EQ(kept.targetLUFS, presets[2].targetLUFS);
    EXPECT_EQ(kept.toleranceLU, presets[2].toleranceLU);
    EXPECT_EQ(kept.name, "Custom");
}

TEST(LoudnessTabMath, StepperTextsAndRanges)
{
    // The tables below address the rows by index: 0 is the target level, 1 the tolerance, 2 the
    // true-peak ceiling.
    const auto& rows = loudnessStepperRows();
    const struct {
        std::size_t row;
        double value;
        const char* text;
    } texts[] = {
        {1, 1.0, "\u00b11 LU"},
        {1, 0.5, "\u00b10.5 LU"},
        {0, -23.0, "-23 LUFS"},
        {2, -1.5, "-1.5 dBTP"},
        {2, 0.0, "0 dBTP"},
        {2, -0.0, "0 dBTP"},
    };
    // A decimal appears just where it is needed, and negative zero has to read as "0", without a
    // sign.
    for (const auto& t : texts)
        EXPECT_EQ(loudnessStepperText(rows[t.row], t.value), QString::fromUtf8(t.text));

    // The ranges are -40 to -5 LUFS, 0.5 to 5 LU and -10 to 0 dBTP. A proposal outside is held at
    // the nearer end, so -40.5 becomes -40, while -22.5 passes unchanged.
    const struct {
        std::size_t row;
        double proposed;
        double kept;
    } clamps[] = {
        {0, -40.5, -40.0},
        {0, -4.5, -5.0},
        {1, 0.0, 0.5},
        {1, 5.5, 5.0},
        {2, -10.5, -10.0},
        {2, 0.5, 0.0},
        {0, -22.5, -22.5},
    };
    for (const auto& c : clamps) {
        const LoudnessTarget stepped = steppedLoudnessTarget(LoudnessTarget::presets()[0], rows[c.row], c.proposed);
        // The row's field is a pointer to a member of LoudnessTarget, so the same line reads
        // whichever value the row steps.
        EXPECT_EQ(stepped.*rows[c.row].field, c.kept) << c.row << " " << c.proposed;
        EXPECT_EQ(stepped.name, "Custom");
    }
}

class LoudnessTabTest : public tonvista::testing::ViewEngineFixture {
protected:
    void SetUp() override
    {
        ViewEngineFixture::SetUp();
        makeEngine();
    }
    // Asks the settings on each call, so a check after a click sees what the view has just
    // written.
    const LoudnessTarget& target() const { return engine->settings().loudnessTarget(); }
};

TEST_F(LoudnessTabTest, SteppingMakesTheTargetCustomAndPresetsSetAllFourValues)
{
    LoudnessSettingsView view(engine->settings(), engine->channels());
    EXPECT_EQ(view.presetPicker()->currentText(), QString::fromUtf8("EBU R128 (\u221223 LUFS)"));
    EXPECT_EQ(view.stepperValue(0)->text(), "-23 LUFS");
    EXPECT_EQ(view.stepperValue(1)->text(), QString::fromUtf8("\u00b11 LU"));
    EXPECT_EQ(view.stepperValue(2)->text(), "-1 dBTP");

    // One click is half a unit, from -23 to -22.5 LUFS.
    view.stepper(0)->upButton()->click();
    EXPECT_EQ(target().targetLUFS, -22.5);
    EXPECT_EQ(view.presetPicker()->currentText(), "Custom");
    EXPECT_EQ(view.stepperValue(0)->text(), "-22.5 LUFS");
    EXPECT_TRUE(stored()->value("Tonvista.loudnessTarget").toByteArray().contains("Custom"));
    view.stepper(0)->downButton()->click();
    EXPECT_EQ(target().targetLUFS, -23.0);
    EXPECT_EQ(view.presetPicker()->currentText(), "Custom"); // the name stays

    choose(view.presetPicker(), "Custom");
    EXPECT_EQ(target().targetLUFS, -23.0); // no value changes
    choose(view.presetPicker(), QString::fromUtf8("ATSC A/85 (\u221224 LKFS)"));
    EXPECT_EQ(target(), LoudnessTarget::presets()[1]);
    EXPECT_EQ(view.stepperValue(1)->text(), QString::fromUtf8("\u00b12 LU"));
}

TEST_F(LoudnessTabTest, SteppersStopAtTheirEnds)
{
    LoudnessSettingsView view(engine->settings(), engine->channels());
    const auto& rows = loudnessStepperRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Starts 1.0 below the top, so five clicks are more than enough. For the target level that
        // is -6, -5.5, -5, and the remaining clicks meet a disabled button, which ignores them.
        engine->settings().loudnessTarget.set(steppedLoudnessTarget(target(), rows[i], rows[i].highest - 1.0));
        for (int n = 0; n < 5; ++n)
            view.stepper(i)->upButton()->click();
        EXPECT_EQ(target().*rows[i].field, rows[i].highest) << i;
        EXPECT_FALSE(view.stepper(i)->upButton()->isEnabled());
        // The same from 1.0 above the bottom; the up button, disabled at the top, has to work
        // again afterwards.
        engine->settings().loudnessTarget.set(steppedLoudnessTarget(target(), rows[i], rows[i].lowest + 1.0));
        for (int n = 0; n < 5; ++n)
            view.stepper(i)->downButton()->click();
        EXPECT_EQ(target().*rows[i].field, rows[i].lowest) << i;
        EXPECT_FALSE(view.stepper(i)->downButton()->isEnabled());
        EXPECT_TRUE(view.stepper(i)->upButton()->isEnabled());
    }
}

TEST_F(LoudnessTabTest, HeadlineAndChannelSwitchesWriteTheirSettings)
{
    engine->channels().addChannel();
    engine->channels().addChannel();
    auto channels = engine->settings().extraChannels();
    // Disabled and named with an ampersand on purpose: the switch must still be offered, and its
    // text must double the "&", which a check box would otherwise take for a shortcut mark.
    channels[1].isEnabled = false;
    channels[1].name = "Desk & Room";
    engine->settings().extraChannels.set(channels);
    LoudnessSettingsView view(engine->settings(), engine->channels());

    EXPECT_EQ(view.headlinePicker()->currentText(), "Short-Term");
    choose(view.headlinePicker(), "Integrated");
    EXPECT_EQ(engine->settings().loudnessReadout(), sonacore::LoudnessMetric::integrated);
    // The choice is stored as quoted text, the switch below as a bare true.
    EXPECT_EQ(stored()->value("Tonvista.loudnessReadout").toByteArray(), "\"integrated\"");

    view.mainInputSwitch()->click();
    EXPECT_TRUE(engine->settings().mainInputMeasuresLoudness());
    EXPECT_EQ(stored()->value("Tonvista.mainInputMeasuresLoudness").toByteArray(), "true");

    const auto switches = view.channelSwitches();
    ASSERT_EQ(switches.size(), 2u); // the disabled channel too
    EXPECT_EQ(switches[1]->text(), "Desk && Room");
    switches[1]->click();
    EXPECT_TRUE(engine->settings().extraChannels()[1].measuresLoudness);
    EXPECT_FALSE(engine->settings().extraChannels()[0].measuresLoudness);

    // A channel removed elsewhere loses its switch; the others keep theirs.
    QCheckBox* first = switches[0];
    engine->channels().removeChannel(channels[1].id);
    // Widgets given to deleteLater() go away when their deferred delete event is handled. No event
    // loop runs here, so those events are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(view.channelSwitches().size(), 1u);
    // The same pointer as before shows that the remaining switch was kept and not built again.
    EXPECT_EQ(view.channelSwitches()[0], first);
}

TEST_F(LoudnessTabTest, CaptionSaysWhatTheLevelHistoryGraphs)
{
    // Checks fragments of the caption, so that the wording around them may change while the
    // statement about the graph stays.
    const QString caption = loudnessReadoutCaption();
    EXPECT_TRUE(caption.contains("Level History graphs Short-Term")) << caption.toStdString();
    EXPECT_TRUE(caption.contains("Momentary")) << caption.toStdString();
    EXPECT_FALSE(caption.contains("the same reading"));
}

} // namespace
