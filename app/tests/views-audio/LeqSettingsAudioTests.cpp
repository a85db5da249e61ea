// The Leq tab on live capture from a private sound server (tools/audio-server.sh): a new
// integration time chosen while measuring is stored at once but the running Leq keeps
// accumulating over the old time until "Apply", which starts it again over the new one.

#include "WidgetCaptureFixture.h"

#include "preferences/leq/LeqSettingsView.h"

#include "sonacore/Metrics/SPLMetricEngine.h"

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

using namespace capturetest;

class LeqSettingsAudio : public WidgetCaptureFixture {
protected:
    // How far the main input's user Leq is through its integration time, -1 before any.
    double elapsed()
    {
        auto processor = mainProcessor();
        if (!processor || processor->metricEngines().empty())
            return -1.0;
        const auto progress = processor->metricEngines().front()->leqProgress("user");
        return progress ? progress->elapsedFraction : -1.0;
    }
};

TEST_F(LeqSettingsAudio, ChosenTimeWaitsForApplyWhichRestartsTheLeq)
{
    PipeWriter writer(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(writer.ok());
    LeqSettingsView view(engine());
    ASSERT_EQ(engine().settings().leqIntegrationSeconds(), 60.0);
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    ASSERT_TRUE(runUntil([&] { return elapsed() > 1.0 / 60.0; }, 10000ms)) << elapsed();

    const int tenSeconds = view.integrationPicker()->findText(QStringLiteral("10 sec"));
    view.integrationPicker()->setCurrentIndex(tenSeconds);
    emit view.integrationPicker()->activated(tenSeconds);
    EXPECT_EQ(engine().settings().leqIntegrationSeconds(), 10.0);
    // Still over a minute: the fraction keeps growing from where it was, at a minute's pace.
    const double before = elapsed();
    runFor(1000ms);
    const double later = elapsed();
    EXPECT_GE(later, before);
    EXPECT_LT(later, 0.1); // 6 s of a minute; a 10 s Leq would be past 0.2 with that much audio
    const double leq = mainValue(sonacore::SPLMetric::leq("user"));
    EXPECT_NEAR(leq, toneRMSDB, 1.0); // A weighting at ~1 kHz: about the tone's RMS

    view.applyButton()->click();
    EXPECT_LT(elapsed(), later); // started again
    // Half of ten seconds comes well before a twelfth of a minute would have.
    EXPECT_TRUE(runUntil([&] { return elapsed() >= 0.5; }, 15000ms)) << elapsed();
    EXPECT_NEAR(mainValue(sonacore::SPLMetric::leq("user")), toneRMSDB, 1.0);
    engine().measurement().stop();
}

} // namespace
} // namespace tonvista
