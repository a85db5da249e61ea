// The SPL meter panel on live capture from a private sound server (tools/audio-server.sh):
// a tone calibrated to 94 dB SPL reads "94.0", a step 20 dB down reads "74.0" within the
// Fast time weighting's settling, a full-scale burst lights "CLIP", and pausing shows it
// latched as "CLIPPED" (nothing clips while nothing is measured).
//
// With TONVISTA_SHOTS set to a folder, the panel is also saved there as PNG pictures in its
// SPL, Peak, Leq and LUFS modes with the level bar, and the clock.

#include "WidgetCaptureFixture.h"

#include "bindings/ReadoutParts.h"
#include "bindings/ReadoutUnit.h"
#include "kit/SegmentedPicker.h"
#include "modules/splmeter/MetricControlBar.h"
#include "modules/splmeter/SPLMeterPanelView.h"

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

using namespace capturetest;

class SPLMeterPanelAudio : public WidgetCaptureFixture {
protected:
    static QString shown(const SPLMeterPanelView& panel)
    {
        return formatLevel(panel.liveReadout()->splReadout()->inputs().valueDB);
    }
    static QString badge(const SPLMeterPanelView& panel)
    {
        const ClipBadgeLook look = clipBadgeLook(panel.liveReadout()->splReadout()->inputs().clipState);
        return look.opacity > 0 ? look.text : QString();
    }
    static void shoot(QWidget& panel, const char* name)
    {
        const QString folder = QString::fromLocal8Bit(qgetenv("TONVISTA_SHOTS"));
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        panel.grab().save(QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
    }
};

TEST_F(SPLMeterPanelAudio, CalibratedToneStepAndClip)
{
    PipeWriter writer(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(writer.ok());
    engine().settings().splMeterShowsLevelBar.set(true);
    SPLMeterPanelView panel(engine());
    panel.resize(720, panel.sizeHint().height());
    panel.show();
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");

    // Calibrate on the settled tone: it reads 94.0 dB SPL.
    ASSERT_TRUE(runUntil([&] {
        return std::isfinite(
            mainValue(sonacore::SPLMetric::spl(sonacore::Weighting::a, sonacore::TimeWeighting::fast)));
    }));
    runFor(1000ms);
    engine().calibrateReference(94.0, UUID::main);
    ASSERT_EQ(engine().status().errorMessage(), std::nullopt);
    ASSERT_TRUE(runUntil([&] { return shown(panel) == QStringLiteral("94.0"); }, 5000ms)) << shown(panel).toStdString();
    EXPECT_EQ(panel.controlBar()->unitPicker()->picker()->segments().first(), QStringLiteral("SPL"));
    EXPECT_EQ(panel.liveReadout()->levelBar()->inputs().unitLabel, QStringLiteral("PEAK dB SPL"));
    runFor(1500ms); // a held peak on the bar
    shoot(panel, "spl20-spl");

    // 20 dB down: Fast settles well inside two seconds.
    writer.setSignal(sine(toneHz, toneAmplitude / 10.0));
    EXPECT_TRUE(runUntil([&] { return shown(panel) == QStringLiteral("74.0"); }, 2000ms)) << shown(panel).toStdString();
    EXPECT_EQ(formatLevel(panel.liveReadout()->splReadout()->inputs().maxValueDB), QStringLiteral("94.0"));

    if (!qgetenv("TONVISTA_SHOTS").isEmpty()) {
        engine().displays().updateDisplay(
            UUID::main, [](ChannelDisplaySettings& d) { d.metricMode = MetricMode::peak; });
        runFor(1500ms);
        shoot(panel, "spl20-peak");
        engine().displays().updateDisplay(
            UUID::main, [](ChannelDisplaySettings& d) { d.metricMode = MetricMode::leq; });
        runFor(2500ms);
        shoot(panel, "spl20-leq");
        setReadoutUnit(engine().channels(), engine().displays(), ReadoutUnit::lufs, UUID::main);
        runFor(3500ms);
        shoot(panel, "spl20-lufs");
        setReadoutUnit(engine().channels(), engine().displays(), ReadoutUnit::spl, UUID::main);
        engine().displays().updateDisplay(
            UUID::main, [](ChannelDisplaySettings& d) { d.metricMode = MetricMode::spl; });
        engine().settings().splReadoutShowsClock.set(true);
        runFor(1200ms);
        shoot(panel, "spl20-clock");
        engine().settings().splReadoutShowsClock.set(false);
    }

    // A full-scale burst clips; paused, the clip shows latched and the peak bar keeps its
    // figure; stopped, the bar is empty.
    writer.setSignal([](long long n) { return (n / 24) % 2 ? 1.0f : -1.0f; });
    ASSERT_TRUE(runUntil([&] { return badge(panel) == QStringLiteral("CLIP"); }, 5000ms)) << badge(panel).toStdString();
    EXPECT_EQ(panel.liveReadout()->levelBar()->inputs().color, sonacore::RGBAColor::redColor());
    shoot(panel, "spl20-clip");
    const LevelBarInputs clipping = panel.liveReadout()->levelBar()->inputs();
    engine().measurement().pause();
    EXPECT_EQ(badge(panel), QStringLiteral("CLIPPED"));
    runFor(500ms);
    EXPECT_GT(clipping.valueDB, -3.0);
    EXPECT_EQ(panel.liveReadout()->levelBar()->inputs().valueDB, clipping.valueDB);
    EXPECT_EQ(panel.liveReadout()->levelBar()->inputs().markerDB, clipping.markerDB);
    shoot(panel, "spl20-paused");
    engine().measurement().resume();
    engine().measurement().stop();
    EXPECT_EQ(badge(panel), QStringLiteral("CLIPPED"));
    EXPECT_EQ(panel.liveReadout()->levelBar()->inputs().valueDB, -std::numeric_limits<double>::infinity());
}

} // namespace
} // namespace tonvista
