// The Audio tab's gain and calibration parts on live capture from a private sound server
// (tools/audio-server.sh):
// - the three gain cases: the pipe source reports its volume in dB (slider, "Max" to 0 dB), a
//   module-virtual-source only a volume (PulseAudio; PipeWire gives every source a dB
//   volume), System Output none; a `pactl set-source-volume` from outside moves the slider
//   and the SPL compensation;
// - the calibration status for none, file, reference and both, "Calibrate" on a tone reading
//   94.0 on the SPL meter for the main input and an extra channel, disabled while stopped
//   and paused, "Clear Reference" and "Remove Cal File";
// - the input level meter: -12 dBFS fills 80 %, the hold marker, "—", "CLIP", "< -60".
//
// With TONVISTA_SHOTS set to a folder, a harness window with the main input's sections and
// an extra channel's rows is saved there as PNG while the tone plays.

#include "WidgetCaptureFixture.h"

#include "engine/live/LiveMeterData.h"
#include "kit/Theme.h"
#include "preferences/audio/AudioTabParts.h"
#include "preferences/audio/ChannelGainCalibrationRows.h"
#include "preferences/audio/GainCalibrationText.h"
#include "preferences/audio/InputLevelMeterView.h"
#include "preferences/audio/MainInputCalibrationSections.h"
#include "preferences/form/SharedSettingsState.h"
#include "preferences/form/SteppedSlider.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

using namespace capturetest;

// 50 % on the server's cubic volume scale, as the sections print it.
const QString halfVolumeText = QStringLiteral("-18.1 dB");

QString formatted(double value)
{
    return std::isfinite(value) ? QString::number(value, 'f', 1) : QStringLiteral("-inf");
}

class GainCalibrationAudio : public WidgetCaptureFixture {
protected:
    void SetUp() override
    {
        WidgetCaptureFixture::SetUp();
        if (IsSkipped())
            return;
        TextFieldStore::shared().reset();
        pipe_ = env("TONVISTA_TEST_PIPE_SOURCE");
        ASSERT_TRUE(pactl("set-source-volume " + pipe_ + " 100%"));
    }
    void TearDown() override
    {
        WidgetCaptureFixture::TearDown();
        if (!module_.empty())
            pactl("unload-module " + module_);
        if (!pipe_.empty())
            pactl("set-source-volume " + pipe_ + " 100%");
        TextFieldStore::shared().reset();
    }

    void useMainDevice(const std::string& uid)
    {
        engine().gains().refreshDevices();
        engine().settings().selectedDeviceUID.set(uid);
        engine().settings().mainInputIsDigital.set(false); // a pipe source is guessed to be a digital feed
    }

    static bool shown(const QWidget* w) { return !w->isHidden(); }

    static QString sourceVolume(const std::string& source)
    {
        return QString::fromStdString(capture("pactl get-source-volume " + source + " 2>/dev/null"));
    }

    std::string writeCalFile(double sensFactorDB)
    {
        const std::string path = dir_.filePath("mic.txt").toStdString();
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("\"Sens Factor =%1dB, SERNO: 7001234\"\n20 0.5\n1000 0\n20000 -1.0\n")
                       .arg(sensFactorDB)
                       .toUtf8());
        return path;
    }

    double splOf(const QUuid& id) { return engine().holders().liveData(id)->currentSPLValueDB(); }

    static void shoot(QWidget& widget, const char* name)
    {
        const QString folder = QString::fromLocal8Bit(qgetenv("TONVISTA_SHOTS"));
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        widget.grab().save(QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
    }

    std::string pipe_;
    std::string module_;
};

TEST_F(GainCalibrationAudio, SourceWithDecibelVolumeFollowsOutsideChanges)
{
    useMainDevice(pipe_);
    ChannelCalFileImportState import;
    MainInputCalibrationSections section(engine(), import, MainInputCalibrationPart::inputGain);
    const auto& rows = section.gainRows();
    ASSERT_TRUE(shown(rows.gainRow)) << "the pipe source reports its volume in dB";
    EXPECT_FALSE(shown(rows.volumeRow));
    EXPECT_FALSE(shown(rows.notAdjustableRow));
    EXPECT_EQ(rows.gainSlider->steps().minimum, -120.0);
    EXPECT_EQ(rows.gainSlider->steps().count, 120);
    EXPECT_EQ(rows.gainValue->text(), QStringLiteral("0.0 dB"));
    EXPECT_EQ(rows.gainSlider->steppedValue(), 0.0);
    EXPECT_FALSE(rows.maxButton->isEnabled());
    EXPECT_FALSE(shown(rows.sharedNote)); // one input
    EXPECT_TRUE(shown(rows.caption));

    // Calibrated at full gain: no compensation yet.
    auto profile = engine().settings().calibration();
    profile.reference.emplace(100.0, pipe_, std::nullopt, std::chrono::system_clock::now(), 0.0);
    engine().settings().calibration.set(profile);
    EXPECT_FALSE(shown(rows.compensationRow));

    // Another program halves the volume: the slider and the compensation follow.
    ASSERT_TRUE(pactl("set-source-volume " + pipe_ + " 50%"));
    ASSERT_TRUE(runUntil([&] { return rows.gainValue->text() == halfVolumeText; }))
        << rows.gainValue->text().toStdString();
    EXPECT_EQ(rows.gainSlider->steppedValue(), -18.0);
    EXPECT_TRUE(rows.maxButton->isEnabled());
    ASSERT_TRUE(shown(rows.compensationRow));
    EXPECT_EQ(rows.compensationValue->text(), QStringLiteral("+18.1 dB"));

    // The user's slider move sets the source's volume.
    rows.gainSlider->triggerAction(QAbstractSlider::SliderPageStepSub); // 10 dB down
    EXPECT_TRUE(runUntil([&] { return rows.gainValue->text() == QStringLiteral("-28.0 dB"); }))
        << rows.gainValue->text().toStdString();
    EXPECT_TRUE(sourceVolume(pipe_).contains(QStringLiteral("-28.00 dB"))) << sourceVolume(pipe_).toStdString();
    EXPECT_EQ(rows.compensationValue->text(), QStringLiteral("+28.0 dB"));

    // "Max" puts the volume at 100 %, 0 dB.
    rows.maxButton->click();
    EXPECT_TRUE(runUntil([&] { return rows.gainValue->text() == QStringLiteral("0.0 dB"); }));
    EXPECT_TRUE(sourceVolume(pipe_).contains(QStringLiteral("100%"))) << sourceVolume(pipe_).toStdString();
    EXPECT_FALSE(shown(rows.compensationRow));
    EXPECT_FALSE(rows.maxButton->isEnabled());

    // A reference made without a recorded gain cannot be compensated.
    profile.reference->inputGainDB.reset();
    engine().settings().calibration.set(profile);
    EXPECT_TRUE(shown(rows.recalibrateNote));
}

TEST_F(GainCalibrationAudio, SourceWithVolumeOnlyAndSystemOutput)
{
    ChannelCalFileImportState import;
    if (env("TONVISTA_AUDIO_SERVER_KIND") == "pulseaudio") {
        module_ = capture("pactl load-module module-virtual-source source_name=gain29vsrc master=" + pipe_);
        while (!module_.empty() && (module_.back() == '\n'))
            module_.pop_back();
        ASSERT_FALSE(module_.empty());
        useMainDevice("gain29vsrc");
        MainInputCalibrationSections section(engine(), import, MainInputCalibrationPart::inputGain);
        const auto& rows = section.gainRows();
        ASSERT_TRUE(shown(rows.volumeRow)) << "a virtual source has a volume without a dB scale";
        EXPECT_FALSE(shown(rows.gainRow));
        EXPECT_FALSE(shown(rows.compensationRow));
        EXPECT_EQ(rows.volumeValue->text(),
            QStringLiteral("100%  (gain not reported by the sound server \u2014 not compensated)"));
        EXPECT_EQ(rows.volumeValue->palette().color(QPalette::WindowText), Theme::systemGreen());
        EXPECT_FALSE(shown(rows.setToMaximum));

        ASSERT_TRUE(pactl("set-source-volume gain29vsrc 50%"));
        ASSERT_TRUE(runUntil([&] { return rows.volumeValue->text().startsWith(QStringLiteral("50%")); }))
            << rows.volumeValue->text().toStdString();
        EXPECT_EQ(rows.volumeValue->palette().color(QPalette::WindowText), Theme::systemOrange());
        ASSERT_TRUE(shown(rows.setToMaximum));
        rows.setToMaximum->click();
        EXPECT_TRUE(runUntil([&] { return rows.volumeValue->text().startsWith(QStringLiteral("100%")); }));
        EXPECT_TRUE(sourceVolume("gain29vsrc").contains(QStringLiteral("100%")));
        EXPECT_FALSE(shown(rows.setToMaximum));
    }

    // System Output: nothing to set, a digital feed without the caption or calibration.
    useMainDevice(std::string(systemOutputUID));
    MainInputCalibrationSections section(engine(), import, MainInputCalibrationPart::inputGain);
    QWidget tab;
    auto* calibration = makeMainInputCalibrationSections(engine(), import, MainInputCalibrationPart::calibration, &tab);
    const auto& rows = section.gainRows();
    EXPECT_TRUE(shown(rows.notAdjustableRow));
    EXPECT_FALSE(shown(rows.gainRow));
    EXPECT_FALSE(shown(rows.volumeRow));
    EXPECT_FALSE(shown(rows.caption));
    EXPECT_TRUE(shown(rows.levelMeter));
    EXPECT_TRUE(calibration->isHidden());
}

TEST_F(GainCalibrationAudio, CalibrationStatusAndCalibrateOnATone)
{
    PipeWriter writer(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(writer.ok());
    useMainDevice(pipe_);
    engine().channels().addChannel();
    const QUuid extra = engine().settings().extraChannels().back().id;
    engine().channels().setChannelDevice(extra, pipe_);
    engine().channels().setDigitalSource(false, extra);

    ChannelCalFileImportState import;
    QWidget tab;
    auto* layout = new QVBoxLayout(&tab);
    auto* main = new MainInputCalibrationSections(engine(), import, MainInputCalibrationPart::calibration, &tab);
    auto* channel = new ChannelCalibrationRows(engine(), extra, import, &tab);
    layout->addWidget(main);
    layout->addWidget(channel);
    const auto& rows = main->calibrationRows();

    // None.
    EXPECT_EQ(rows.fileStatus->text(), QStringLiteral("Not loaded"));
    EXPECT_EQ(rows.referenceStatus->text(), QStringLiteral("Not calibrated \u2014 showing raw dBFS, not real SPL"));
    EXPECT_EQ(channel->status()->text(), QStringLiteral("None \u2014 showing dBFS"));
    EXPECT_FALSE(rows.calibrate->isEnabled()); // stopped
    EXPECT_FALSE(channel->calibrate()->isEnabled());

    // File.
    engine().loadMicCalFile(writeCalFile(-41.5), UUID::main);
    engine().loadMicCalFile(writeCalFile(-41.5), extra);
    ASSERT_EQ(engine().status().errorMessage(), std::nullopt);
    EXPECT_EQ(rows.fileStatus->text(), QStringLiteral("Loaded \u2014 SN 7001234"));
    EXPECT_EQ(rows.sensFactorValue->text(), QStringLiteral("-41.5000 dB"));
    EXPECT_EQ(rows.referenceStatus->text(), QStringLiteral("Calibrated from mic cal file"));
    EXPECT_EQ(channel->status()->text(), QStringLiteral("Mic cal file"));
    EXPECT_TRUE(channel->removeCalFile()->isVisibleTo(&tab));
    EXPECT_FALSE(channel->loadCalFile()->isVisibleTo(&tab));

    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    EXPECT_TRUE(rows.calibrate->isEnabled());
    EXPECT_TRUE(channel->calibrate()->isEnabled());
    engine().measurement().pause();
    EXPECT_FALSE(rows.calibrate->isEnabled());
    EXPECT_FALSE(channel->calibrate()->isEnabled());
    engine().measurement().resume();

    // Reference (and file): Calibrate on the settled tone reads 94.0 on the SPL meter.
    ASSERT_TRUE(runUntil([&] { return std::isfinite(splOf(UUID::main)) && std::isfinite(splOf(extra)); }));
    runFor(1000ms);
    rows.calibrate->click();
    channel->calibrate()->click();
    ASSERT_EQ(engine().status().errorMessage(), std::nullopt);
    EXPECT_TRUE(runUntil([&] { return formatted(splOf(UUID::main)) == QStringLiteral("94.0"); }))
        << formatted(splOf(UUID::main)).toStdString();
    EXPECT_TRUE(runUntil([&] { return formatted(splOf(extra)) == QStringLiteral("94.0"); }))
        << formatted(splOf(extra)).toStdString();
    EXPECT_EQ(rows.referenceStatus->text(), QStringLiteral("Calibrated from reference tone"));
    EXPECT_EQ(rows.offsetValue->text(), formatDecibels(94.0 - toneRMSDB));
    EXPECT_TRUE(rows.clearReference->isVisibleTo(&tab));
    EXPECT_EQ(rows.fileStatus->text(), QStringLiteral("Loaded \u2014 SN 7001234"));
    EXPECT_TRUE(rows.removeCalFile->isVisibleTo(&tab));
    EXPECT_EQ(
        channel->status()->text(), QStringLiteral("Reference tone, offset ") + formatSignedDecibels(94.0 - toneRMSDB));
    EXPECT_TRUE(channel->clearReference()->isVisibleTo(&tab));
    EXPECT_TRUE(channel->removeCalFile()->isVisibleTo(&tab));

    // The known level is one value: 100 dB from the channel's slider calibrates the main input.
    channel->knownSPLSlider()->showValue(99.5);
    channel->knownSPLSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(rows.knownSPLValue->text(), QStringLiteral("100.0 dB"));
    rows.calibrate->click();
    EXPECT_TRUE(runUntil([&] { return formatted(splOf(UUID::main)) == QStringLiteral("100.0"); }));

    // Clear Reference: back to the file. Remove Cal File: none.
    rows.clearReference->click();
    channel->clearReference()->click();
    EXPECT_EQ(rows.referenceStatus->text(), QStringLiteral("Calibrated from mic cal file"));
    EXPECT_EQ(channel->status()->text(), QStringLiteral("Mic cal file"));
    EXPECT_FALSE(channel->clearReference()->isVisibleTo(&tab));
    rows.removeCalFile->click();
    channel->removeCalFile()->click();
    EXPECT_EQ(rows.fileStatus->text(), QStringLiteral("Not loaded"));
    EXPECT_EQ(rows.referenceStatus->text(), QStringLiteral("Not calibrated \u2014 showing raw dBFS, not real SPL"));
    EXPECT_EQ(channel->status()->text(), QStringLiteral("None \u2014 showing dBFS"));
    EXPECT_TRUE(channel->loadCalFile()->isVisibleTo(&tab));

    engine().measurement().stop();
    EXPECT_FALSE(rows.calibrate->isEnabled());
    EXPECT_FALSE(channel->calibrate()->isEnabled());
}

// The bar's colour at a fraction of its width, at mid height.
QColor barColorAt(InputLevelMeterView& meter, double fraction)
{
    const QImage image = meter.bar()->grab().toImage();
    return image.pixelColor(static_cast<int>(fraction * image.width()), image.height() / 2);
}

TEST_F(GainCalibrationAudio, InputLevelMeterShowsTheLiveInput)
{
    // A -12 dBFS peak.
    PipeWriter writer(sine(toneHz, std::pow(10.0, -12.0 / 20.0)));
    ASSERT_TRUE(writer.ok());
    useMainDevice(pipe_);
    InputLevelMeterView meter(engine(), UUID::main);
    meter.resize(400, meter.sizeHint().height());
    EXPECT_EQ(meter.readoutLabel()->text(), QStringLiteral("\u2014"));
    EXPECT_FALSE(meter.hintLabel()->isHidden());
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");

    ASSERT_TRUE(runUntil([&] { return meter.readoutLabel()->text() == QStringLiteral("-12.0"); }))
        << meter.readoutLabel()->text().toStdString();
    EXPECT_TRUE(meter.hintLabel()->isHidden());
    EXPECT_NEAR(meter.inputs().levelFraction, 0.8, 0.005);
    EXPECT_TRUE(testing::near(barColorAt(meter, 0.75), inputLevelGreen()));
    EXPECT_TRUE(testing::near(barColorAt(meter, 0.85), Theme::controlBackground()));
    shoot(meter, "gain29-meter-12dBFS");

    // Silence: the hold marker stays at -12 dBFS while the bar falls, then "< -60".
    writer.setSignal([](long long) { return 0.0f; });
    ASSERT_TRUE(runUntil([&] { return meter.inputs().levelFraction < 0.7; }, 3000ms));
    ASSERT_NEAR(meter.inputs().holdFraction, 0.8, 0.005);
    {
        // The marker's 2 points end at the hold's fraction of the bar.
        const QImage image = meter.bar()->grab().toImage();
        const int x = static_cast<int>(std::floor(meter.inputs().holdFraction * image.width())) - 1;
        const QColor marker = image.pixelColor(x, image.height() / 2);
        EXPECT_TRUE(testing::near(marker, Theme::primaryText(), 8)) << marker.name().toStdString() << " at " << x;
    }
    ASSERT_TRUE(runUntil([&] { return meter.readoutLabel()->text() == QStringLiteral("< -60"); }, 8000ms))
        << meter.readoutLabel()->text().toStdString();
    EXPECT_EQ(meter.inputs().levelFraction, 0.0);
    EXPECT_EQ(meter.inputs().holdFraction, 0.0);

    // Full scale: "CLIP" in the alert colour.
    writer.setSignal([](long long n) { return (n / 24) % 2 ? 1.0f : -1.0f; });
    ASSERT_TRUE(runUntil([&] { return meter.readoutLabel()->text() == QStringLiteral("CLIP"); }))
        << meter.readoutLabel()->text().toStdString();
    EXPECT_EQ(meter.readoutLabel()->palette().color(QPalette::WindowText), Theme::ringAlert());
    EXPECT_TRUE(testing::near(barColorAt(meter, 0.97), inputLevelRed()) || meter.inputs().holdFraction > 0.96);
    shoot(meter, "gain29-meter-clip");
    // The pipe source goes back to silence while it is still read, so that no full-scale
    // signal stays queued at the server for the next capture on it.
    writer.setSignal([](long long) { return 0.0f; });
    runFor(1000ms);

    // Paused and stopped: "—", the hint, an empty bar.
    engine().measurement().pause();
    EXPECT_EQ(meter.readoutLabel()->text(), QStringLiteral("\u2014"));
    EXPECT_FALSE(meter.hintLabel()->isHidden());
    EXPECT_TRUE(testing::near(barColorAt(meter, 0.5), Theme::controlBackground()));
    engine().measurement().resume();
    engine().measurement().stop();
    EXPECT_EQ(meter.readoutLabel()->text(), QStringLiteral("\u2014"));
}

// The harness window of the screenshots: the main input's two parts and an extra channel's
// rows, calibrated on a live tone.
TEST_F(GainCalibrationAudio, HarnessWindowShots)
{
    if (qgetenv("TONVISTA_SHOTS").isEmpty())
        GTEST_SKIP() << "screenshots only (TONVISTA_SHOTS)";
    // As the application draws.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(Theme::palette());
    PipeWriter writer(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(writer.ok());
    useMainDevice(pipe_);
    engine().channels().addChannel();
    const QUuid extra = engine().settings().extraChannels().back().id;
    engine().channels().setChannelDevice(extra, pipe_);
    engine().channels().setDigitalSource(false, extra);
    engine().loadMicCalFile(writeCalFile(-41.5), UUID::main);

    ChannelCalFileImportState import;
    QWidget window;
    window.setPalette(Theme::palette());
    window.setAutoFillBackground(true);
    auto* page = new QVBoxLayout(&window);
    page->setContentsMargins(16, 16, 16, 16);
    page->addWidget(makeMainInputCalibrationSections(engine(), import, MainInputCalibrationPart::inputGain, &window));
    page->addWidget(makeMainInputCalibrationSections(engine(), import, MainInputCalibrationPart::calibration, &window));
    page->addStretch(1);
    window.resize(560, 1000);
    window.show();

    QWidget channelWindow;
    channelWindow.setPalette(Theme::palette());
    channelWindow.setAutoFillBackground(true);
    auto* channelPage = new QVBoxLayout(&channelWindow);
    channelPage->setContentsMargins(16, 16, 16, 16);
    channelPage->addWidget(makeChannelInputGainRows(engine(), engine().gains(), extra, &channelWindow));
    channelPage->addWidget(makeChannelCalibrationRows(engine(), extra, import, &channelWindow));
    channelPage->addStretch(1);
    channelWindow.resize(560, 380);
    channelWindow.show();

    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    ASSERT_TRUE(pactl("set-source-volume " + pipe_ + " 70%"));
    ASSERT_TRUE(runUntil([&] { return std::isfinite(splOf(UUID::main)) && std::isfinite(splOf(extra)); }));
    runFor(1200ms);
    engine().calibrateReference(94.0, UUID::main);
    engine().calibrateReference(94.0, extra);
    ASSERT_TRUE(pactl("set-source-volume " + pipe_ + " 50%")); // compensated
    runFor(2000ms);
    shoot(window, "gain29-main-sections");
    shoot(channelWindow, "gain29-channel-rows");
}

} // namespace
} // namespace tonvista
