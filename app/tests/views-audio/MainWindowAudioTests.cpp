// The main window against the private sound server (tools/audio-server.sh): a start whose
// extra channel's device has gone between listing and opening ends in the "Error" alert,
// which shows the engine's message as it stands and clears it with OK, and one whose main
// device has gone measures the default input in its place, told in a notice; an input that
// stops delivering is told in a notice under the toolbar and on the spectrogram's live
// marker, and so is an input lost while measuring, with Pause and Stop at hand, until it is
// back; a device picked while measuring waits for "Restart Now" in that notice strip, and
// until then every label names what is measured; the restart goes on with the session,
// marked and told.

#include "WidgetCaptureFixture.h"

#include "engine/Identifiers.h"
#include "engine/profiles/ProfileStore.h"
#include "engine/settings/ChannelConfig.h"
#include "kit/ElidedLabel.h"
#include "kit/NoticeStrip.h"
#include "modules/levelhistory/LevelHistoryGraph.h"
#include "modules/levelhistory/LevelHistoryLive.h"
#include "modules/levelhistory/LevelHistoryReport.h"
#include "modules/spectrogram/SpectrogramView.h"
#include "modules/splmeter/LevelBarView.h"
#include "modules/splmeter/SPLMeterPanelView.h"
#include "modules/splmeter/SPLReadoutView.h"
#include "windows/AppContext.h"
#include "windows/AppWindows.h"
#include "windows/ChannelWindow.h"
#include "windows/MainToolbar.h"
#include "windows/MainWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

namespace tonvista {
namespace {

using namespace capturetest;

class MainWindowAudio : public WidgetCaptureFixture {
protected:
    void SetUp() override
    {
        WidgetCaptureFixture::SetUp();
        if (IsSkipped())
            return;
        setMicrophoneAuthorization(*engine_, sonacore::MicrophoneAuthorization::authorized);
        app_ = std::make_unique<AppContext>(*engine_);
    }

    void TearDown() override
    {
        if (app_)
            for (QWidget* w : app_->windows().list())
                delete w;
        app_.reset();
        WidgetCaptureFixture::TearDown();
    }

    std::unique_ptr<AppContext> app_;
};

// The index of the module that made the null output `sink` (loaded by the test).
std::string loadSink(const std::string& sink)
{
    if (!pactl("load-module module-null-sink sink_name=" + sink))
        return {};
    const std::string modules = capture("pactl list short modules");
    const auto at = modules.rfind("sink_name=" + sink);
    if (at == std::string::npos)
        return {};
    const std::string line = modules.substr(modules.rfind('\n', at) + 1);
    return line.substr(0, line.find('\t'));
}

TEST_F(MainWindowAudio, AFailedStartShowsTheErrorAlertAndOkClearsIt)
{
    // A device the server can make and remove, an extra channel's alone: the monitor of a
    // second null output.
    const std::string moduleIndex = loadSink("tonvista_views_vanishing");
    ASSERT_FALSE(moduleIndex.empty());
    engine_->gains().refreshDevices();
    ChannelConfig booth;
    booth.id = QUuid::createUuid();
    booth.name = "Booth";
    booth.deviceUID = "tonvista_views_vanishing.monitor";
    engine_->settings().extraChannels.set({booth});
    auto* window = qobject_cast<MainWindow*>(app_->openScene(QStringLiteral("main"), std::nullopt));
    ASSERT_TRUE(window);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->errorAlert(), nullptr) << engine_->status().errorMessage().value_or("");

    // Gone when the start opens it: told in words, not in the server's.
    ASSERT_TRUE(pactl("unload-module " + moduleIndex));
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(runUntil([&] { return !engine_->measurement().isStarting(); }, 10000ms));
    EXPECT_TRUE(engine_->measurement().isRunning());
    ASSERT_TRUE(engine_->status().errorMessage());
    ASSERT_TRUE(window->errorAlert());
    EXPECT_EQ(window->errorAlert()->windowTitle(), "Error");
    EXPECT_EQ(window->errorAlert()->text().toStdString(), *engine_->status().errorMessage());
    EXPECT_EQ(window->errorAlert()->text().toStdString(),
        "Some channels couldn't start:\nBooth: The selected device isn't connected.");
    ASSERT_EQ(window->errorAlert()->buttons().size(), 1);
    EXPECT_EQ(window->errorAlert()->buttons().front()->text(), "OK");

    window->errorAlert()->buttons().front()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(engine_->status().errorMessage(), std::nullopt);
    EXPECT_FALSE(engine_->status().microphonePermissionDenied());
    EXPECT_EQ(window->errorAlert(), nullptr);
    engine_->measurement().stop();
}

// The main input's device gone between listing and opening: the start measures the default
// input in its place with no alert, the notice tells it and the toolbar names what is
// measured; the device back, the notice offers "Restart Now", which measures it, and the
// text report tells both.
TEST_F(MainWindowAudio, AMainDeviceGoneSinceTheListIsStoodInForAndToldOnScreen)
{
    const std::string sink = "tonvista_views_vanishing";
    std::string moduleIndex = loadSink(sink);
    ASSERT_FALSE(moduleIndex.empty());
    // The output goes with the test, whatever it ends with.
    const std::shared_ptr<void> unload(nullptr, [&moduleIndex](void*) {
        if (!moduleIndex.empty())
            pactl("unload-module " + moduleIndex);
    });
    engine_->gains().refreshDevices();
    const std::string monitor = sink + ".monitor";
    const std::string monitorName = engine_->gains().deviceDisplayName(monitor);
    const std::string standIn
        = "Default Input (" + engine_->gains().deviceDisplayName(env("TONVISTA_TEST_PIPE_SOURCE")) + ")";
    engine_->settings().mainInputIsDigital.set(true);
    engine_->settings().selectedDeviceUID.set(monitor);
    auto* window = qobject_cast<MainWindow*>(app_->openScene(QStringLiteral("main"), std::nullopt));
    ASSERT_TRUE(window);
    QCoreApplication::processEvents();
    const QLabel* label = window->toolbar()->deviceLabelWidget();
    EXPECT_EQ(label->text().toStdString(), monitorName);

    ASSERT_TRUE(pactl("unload-module " + std::exchange(moduleIndex, std::string())));
    PipeWriter tone(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(tone.ok());
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(runUntil([&] { return engine_->measurement().isRunning(); }, 10000ms))
        << engine_->status().errorMessage().value_or("");
    QCoreApplication::processEvents();
    EXPECT_EQ(window->errorAlert(), nullptr) << engine_->status().errorMessage().value_or("");
    EXPECT_EQ(window->notices()->notice(MainWindow::fallBackNoticeKey).value_or(QString()).toStdString(),
        "Main Input: the selected device isn\u2019t connected. Measuring " + standIn + " in its place.");
    EXPECT_EQ(label->text().toStdString(), standIn);
    const LiveMeterData& live = engine_->holders().mainChannel()->live();
    ASSERT_TRUE(runUntilNear({[&] { return live.inputPeakDBFS(); }}, -20.0, 1.0, 10000ms)) << live.inputPeakDBFS();

    moduleIndex = loadSink(sink);
    ASSERT_FALSE(moduleIndex.empty());
    engine_->gains().refreshDevices(); // as Refresh Devices, or the server's events
    const auto back = [&] { return window->notices()->notice(MainWindow::defaultInputNoticeKey); };
    ASSERT_TRUE(runUntil([&] { return back().has_value(); }, 5000ms));
    EXPECT_EQ(back()->toStdString(),
        "Main Input: the selected device \u201c" + monitorName
            + "\u201d is connected again: it is measured from the next Start or \u201cRestart Now\u201d.");
    EXPECT_FALSE(window->notices()->notice(MainWindow::fallBackNoticeKey));
    EXPECT_EQ(label->text().toStdString(), standIn) << "names the device measured until the restart";
    QAbstractButton* restartNow = window->notices()->actionButton(MainWindow::defaultInputNoticeKey);
    ASSERT_TRUE(restartNow);
    EXPECT_EQ(restartNow->text(), "Restart Now");
    restartNow->click();
    ASSERT_TRUE(runUntil([&] { return label->text().toStdString() == monitorName; }, 10000ms))
        << label->text().toStdString();
    EXPECT_FALSE(back());
    const LevelHistorySource history = engine_->holders().levelHistory(UUID::main);
    ASSERT_TRUE(runUntil([&] { return !history.inputChanges().empty(); }, 10000ms));
    engine_->measurement().stop();

    const auto report = LevelHistoryReport::make(*engine_, UUID::main, QDateTime::currentDateTime());
    ASSERT_TRUE(report);
    const QString text = report->plainText();
    EXPECT_TRUE(text.contains(QString::fromStdString(
        standIn + " in place of \u201c" + monitorName + "\u201d, which wasn\u2019t connected from 0:00")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(monitorName + " (channel 1) from "))) << text.toStdString();
}

TEST_F(MainWindowAudio, AStalledInputIsToldUntilItDeliversAgain)
{
    if (env("TONVISTA_AUDIO_SERVER_KIND") == "pipewire")
        GTEST_SKIP() << "PipeWire's pipe source delivers silence when its writer stops: no stalled input to observe";
    engine_->settings().selectedDeviceUID.set(env("TONVISTA_TEST_PIPE_SOURCE"));
    engine_->settings().spectrogramPlacement.set(ModulePlacement::mainWindow);
    auto* window = qobject_cast<MainWindow*>(app_->openScene(QStringLiteral("main"), std::nullopt));
    ASSERT_TRUE(window);
    NoticeStrip* notices = window->notices();
    ASSERT_TRUE(notices);
    const auto notice = [&] { return notices->notice(MainWindow::noAudioNoticeKey); };
    const auto badges = window->findChildren<SpectrogramStatusBadge*>();
    ASSERT_EQ(badges.size(), 1);
    const SpectrogramStatusBadge& badge = *badges.front();

    auto writer = std::make_unique<PipeWriter>(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(writer->ok());
    engine_->measurement().start();
    ASSERT_TRUE(runUntil([&] { return engine_->measurement().isRunning(); }, 10000ms))
        << engine_->status().errorMessage().value_or("");
    const LiveMeterData& live = engine_->holders().mainChannel()->live();
    ASSERT_TRUE(runUntil([&] { return std::isfinite(live.currentSPLValueDB()); }, 10000ms));
    EXPECT_FALSE(notice());
    EXPECT_EQ(badge.text(), "LIVE");

    writer.reset();
    ASSERT_TRUE(runUntil([&] { return notice().has_value(); }, 10000ms));
    std::string name;
    for (const auto& device : engine_->gains().availableDevices()) {
        if (device.uid == env("TONVISTA_TEST_PIPE_SOURCE"))
            name = device.name;
    }
    const QString text = notice().value_or(QString());
    EXPECT_TRUE(text.startsWith(QString::fromStdString("No audio from \u201c" + name + "\u201d since ")))
        << text.toStdString();
    EXPECT_EQ(badge.text(), "NO SIGNAL");
    EXPECT_EQ(window->errorAlert(), nullptr) << "a stall is no error: the input may come back";

    writer = std::make_unique<PipeWriter>(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(runUntil([&] { return !notice(); }, 10000ms));
    EXPECT_TRUE(runUntil([&] { return badge.text() == "LIVE"; }, 2000ms));
    EXPECT_TRUE(engine_->measurement().isRunning());
}

TEST_F(MainWindowAudio, ADeviceChangeWhileMeasuringWaitsForRestartNow)
{
    // Measuring a calibrated microphone on the pipe source (-20 dBFS peak); the test sink's
    // monitor, a digital feed read uncalibrated, carries a tone 14 dB louder.
    const std::string pipe = env("TONVISTA_TEST_PIPE_SOURCE");
    const std::string monitor = env("TONVISTA_TEST_SINK") + ".monitor";
    engine_->settings().selectedDeviceUID.set(pipe);
    engine_->settings().mainInputIsDigital.set(false);
    sonacore::CalibrationProfile calibration = engine_->settings().calibration();
    calibration.reference = sonacore::ReferenceCalibration(100.0, pipe, std::nullopt, {});
    engine_->settings().calibration.set(calibration);
    PipeWriter pipeTone(sine(toneHz, toneAmplitude));
    SinkWriter monitorTone(sine(toneHz, 0.5), sine(toneHz, 0.5));
    ASSERT_TRUE(pipeTone.ok() && monitorTone.ok());

    auto* window = qobject_cast<MainWindow*>(app_->openScene(QStringLiteral("main"), std::nullopt));
    auto* channelWindow = qobject_cast<ChannelWindow*>(app_->openScene(QStringLiteral("channel"), UUID::main));
    ASSERT_TRUE(window && channelWindow);
    const auto panels = window->findChildren<SPLMeterPanelView*>();
    ASSERT_EQ(panels.size(), 1);
    const LiveSPLReadoutView& readout = *panels.front()->liveReadout();
    const LiveMeterData& live = engine_->holders().mainChannel()->live();
    const auto restartNotice = [&] { return window->notices()->notice(MainWindow::restartNoticeKey); };

    // Every label, read as the user sees it: the toolbar's device, the readout's unit, the
    // channel window's input and the level history's (which the reports print).
    const std::string pipeName = engine_->gains().deviceDisplayName(pipe);
    const std::string monitorName = engine_->gains().deviceDisplayName(monitor);
    ASSERT_NE(pipeName, monitorName);
    const auto expectLabelsName = [&](const std::string& device, const std::string& input, bool calibrated) {
        QCoreApplication::processEvents();
        EXPECT_EQ(window->toolbar()->deviceLabelWidget()->text().toStdString(), device);
        EXPECT_EQ(channelWindow->inputLabel()->fullText().toStdString(), input);
        const LevelHistorySource history = engine_->holders().levelHistory(UUID::main);
        EXPECT_EQ(history.inputChanges().empty() ? history.inputDescription().value_or("")
                                                 : history.inputChanges().back().description,
            input);
        EXPECT_EQ(readout.splReadout()->inputs().isCalibrated, calibrated);
        EXPECT_EQ(readout.levelBar()->inputs().unitLabel, calibrated ? "PEAK dB SPL" : "PEAK dBFS");
        EXPECT_EQ(engine_->channelView(UUID::main).levelHistoryReadsSPL(), calibrated);
    };

    engine_->measurement().start();
    ASSERT_TRUE(runUntil([&] { return engine_->measurement().isRunning(); }, 10000ms))
        << engine_->status().errorMessage().value_or("");
    ASSERT_TRUE(runUntilNear({[&] { return live.inputPeakDBFS(); }}, -20.0, 1.0, 10000ms)) << live.inputPeakDBFS();
    EXPECT_FALSE(restartNotice());
    expectLabelsName(pipeName, pipeName, true);

    // Picked while measuring: the settings name the monitor, a digital feed; everything shown
    // still names and reads the pipe source, calibrated, and the notice offers the restart.
    engine_->settings().selectedDeviceUID.set(monitor);
    EXPECT_TRUE(engine_->settings().mainInputIsDigital());
    EXPECT_EQ(restartNotice().value_or(QString()),
        "Device or input changes take effect after a restart. The session goes on across it.");
    QAbstractButton* restartNow = window->notices()->actionButton(MainWindow::restartNoticeKey);
    ASSERT_TRUE(restartNow);
    EXPECT_EQ(restartNow->text(), "Restart Now");
    runFor(500ms);
    expectLabelsName(pipeName, pipeName, true);
    EXPECT_NEAR(live.inputPeakDBFS(), -20.0, 1.0);
    EXPECT_NEAR(live.currentSPLValueDB(), toneRMSDB + 100.0, 1.5);

    // Back to the running device before the restart: nothing waits any more, and it is
    // measured as before.
    engine_->settings().selectedDeviceUID.set(pipe);
    QCoreApplication::processEvents();
    EXPECT_FALSE(restartNotice());
    EXPECT_FALSE(engine_->status().channelSourcesChangedWhileRunning());
    EXPECT_FALSE(engine_->settings().mainInputIsDigital());
    expectLabelsName(pipeName, pipeName, true);

    // A new calibration while measuring (6 dB more): a record of the session.
    calibration.reference = sonacore::ReferenceCalibration(106.0, pipe, std::nullopt, {});
    engine_->settings().calibration.set(calibration);
    runFor(1500ms);
    // The minimum, once the detectors settled.
    ASSERT_TRUE(runUntil([&] { return std::isfinite(live.minSPLValueDB()); }, 10000ms));

    // Picked again, then Restart Now: the monitor is measured and named, uncalibrated, in
    // the same session.
    const LevelHistorySource history = engine_->holders().levelHistory(UUID::main);
    const sonacore::SPLHistoryRecorder& recorder = history.recorder();
    const auto sessionStart = recorder.sessionStartDate();
    ASSERT_EQ(history.calibrations().size(), 2u);
    const double beforeRestart = recorder.duration();
    engine_->settings().selectedDeviceUID.set(monitor);
    QCoreApplication::processEvents();
    restartNow = window->notices()->actionButton(MainWindow::restartNoticeKey);
    ASSERT_TRUE(restartNow);
    restartNow->click();
    ASSERT_TRUE(runUntil([&] { return engine_->measurement().isRunning(); }, 10000ms))
        << engine_->status().errorMessage().value_or("");
    ASSERT_TRUE(runUntilNear({[&] { return live.inputPeakDBFS(); }}, -6.02, 1.0, 10000ms)) << live.inputPeakDBFS();
    EXPECT_FALSE(restartNotice());
    expectLabelsName(monitorName, monitorName + " (channel 1)", false);
    // The history's levels in the calibration in effect (dBFS now); the monitor's tone
    // comes into it once its detectors settled.
    const int metric = levelHistoryMetricIndex(*engine_, UUID::main);
    const double offset = engine_->channelView(UUID::main).levelHistoryDisplayOffsetDB();
    const auto shownAt = [&](double elapsed) { return recorder.value(metric, elapsed).value_or(-999.0) - offset; };
    const double monitorRMSDB = 20.0 * std::log10(0.5 / std::numbers::sqrt2);
    ASSERT_TRUE(runUntilNear({[&] { return shownAt(recorder.duration() - 0.2); }}, monitorRMSDB, 1.5, 10000ms));

    // One history: its start, its first input and both calibration records stay; the restart
    // is an input change and a record of the calibration the monitor is read with, at one
    // moment after everything recorded before.
    EXPECT_EQ(recorder.sessionStartDate(), sessionStart);
    EXPECT_EQ(history.inputDescription().value_or(""), pipeName);
    ASSERT_EQ(history.inputChanges().size(), 1u);
    const double restartedAt = history.inputChanges().front().elapsed;
    EXPECT_GE(restartedAt, beforeRestart);
    ASSERT_EQ(history.calibrations().size(), 3u);
    ASSERT_TRUE(history.calibrations()[1].calibration.reference);
    EXPECT_EQ(history.calibrations()[1].calibration.reference->offsetDB, 106.0);
    EXPECT_EQ(history.calibrations()[2].elapsed, restartedAt);
    EXPECT_EQ(history.calibrations()[2].calibration.calibrationSource(), sonacore::CalibrationSource::none);
    // Marked on the graph, which the reports draw too.
    const std::vector<LevelHistoryMark> marks = levelHistoryMarks(*engine_, UUID::main);
    EXPECT_TRUE(std::any_of(marks.begin(), marks.end(), [&](const LevelHistoryMark& mark) {
        return mark.elapsed == restartedAt && mark.label == levelHistoryInputMarkText(monitorName + " (channel 1)");
    }));

    // Both parts: the pipe's tone before (moved to dBFS with the calibration), the monitor's
    // after; another input is another quantity, so the minimum started again with the
    // monitor (none of the pipe's quieter tone in it).
    EXPECT_NEAR(shownAt(beforeRestart - 0.5), toneRMSDB, 1.5);
    EXPECT_NEAR(shownAt(recorder.duration() - 0.2), monitorRMSDB, 1.5);
    EXPECT_GT(live.minSPLValueDB(), toneRMSDB + 6.0);

    // The notice tells it, and so does the text report.
    const auto continued = window->notices()->notice(MainWindow::sessionContinuedNoticeKey);
    ASSERT_TRUE(continued);
    EXPECT_TRUE(continued->contains(QString::fromStdString(monitorName))) << continued->toStdString();
    const auto report = LevelHistoryReport::make(*engine_, UUID::main, QDateTime::currentDateTime());
    ASSERT_TRUE(report);
    const QString text = report->plainText();
    EXPECT_TRUE(text.contains(QString::fromStdString(pipeName) + " from 0:00")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(monitorName + " (channel 1) from "))) << text.toStdString();

    // Stop, then Start: a new session on the monitor alone.
    engine_->measurement().stop();
    EXPECT_FALSE(window->notices()->notice(MainWindow::sessionContinuedNoticeKey));
    engine_->measurement().start();
    ASSERT_TRUE(runUntil([&] { return engine_->measurement().isRunning(); }, 10000ms));
    EXPECT_TRUE(history.inputChanges().empty());
    EXPECT_EQ(history.calibrations().size(), 1u);
    EXPECT_EQ(history.inputDescription().value_or(""), monitorName + " (channel 1)");
}

// Default Input measuring the pipe source while another source is made the default, as a
// desktop does: the notice names the new default and offers "Restart Now", which measures
// it, named in the session's notice and the text report, and the notice goes.
TEST_F(MainWindowAudio, AChangedDefaultInputWaitsForRestartNow)
{
    const std::string pipe = env("TONVISTA_TEST_PIPE_SOURCE");
    const std::string monitor = env("TONVISTA_TEST_SINK") + ".monitor";
    const std::string module = capture(
        "pactl load-module module-remap-source source_name=tonvista_views_default master=" + monitor + " 2>/dev/null");
    ASSERT_FALSE(module.empty());
    engine_->settings().mainInputIsDigital.set(true);
    PipeWriter pipeTone(sine(toneHz, toneAmplitude));
    SinkWriter monitorTone(sine(toneHz, 0.5), sine(toneHz, 0.5));
    ASSERT_TRUE(pipeTone.ok() && monitorTone.ok());
    auto* window = qobject_cast<MainWindow*>(app_->openScene(QStringLiteral("main"), std::nullopt));
    ASSERT_TRUE(window);
    const auto notice = [&] { return window->notices()->notice(MainWindow::defaultInputNoticeKey); };
    engine_->measurement().start();
    ASSERT_TRUE(runUntil([&] { return engine_->measurement().isRunning(); }, 10000ms))
        << engine_->status().errorMessage().value_or("");
    const LiveMeterData& live = engine_->holders().mainChannel()->live();
    ASSERT_TRUE(runUntilNear({[&] { return live.inputPeakDBFS(); }}, -20.0, 1.0, 10000ms)) << live.inputPeakDBFS();
    EXPECT_FALSE(notice());

    ASSERT_TRUE(pactl("set-default-source tonvista_views_default"));
    ASSERT_TRUE(runUntil([&] { return notice().has_value(); }, 5000ms));
    engine_->gains().refreshDevices();
    const std::string newName = engine_->gains().deviceDisplayName(std::string("tonvista_views_default"));
    EXPECT_EQ(notice()->toStdString(),
        "The default input is now \u201c" + newName
            + "\u201d: it is measured from the next Start or \u201cRestart Now\u201d.");
    runFor(500ms);
    EXPECT_NEAR(live.inputPeakDBFS(), -20.0, 1.0) << "stays on the device it measures";
    QAbstractButton* restartNow = window->notices()->actionButton(MainWindow::defaultInputNoticeKey);
    ASSERT_TRUE(restartNow);
    EXPECT_EQ(restartNow->text(), "Restart Now");
    restartNow->click();
    ASSERT_TRUE(runUntilNear({[&] { return live.inputPeakDBFS(); }}, 20.0 * std::log10(0.5), 1.0, 10000ms))
        << live.inputPeakDBFS();
    EXPECT_FALSE(notice());
    const std::string measured = "Default Input (" + newName;
    const auto continued = window->notices()->notice(MainWindow::sessionContinuedNoticeKey);
    ASSERT_TRUE(continued);
    EXPECT_TRUE(continued->contains(QString::fromStdString(measured))) << continued->toStdString();
    engine_->measurement().stop();
    const auto report = LevelHistoryReport::make(*engine_, UUID::main, QDateTime::currentDateTime());
    ASSERT_TRUE(report);
    const QString text = report->plainText();
    EXPECT_TRUE(text.contains(QString::fromStdString("Default Input (" + engine_->gains().deviceDisplayName(pipe))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(measured))) << text.toStdString();
    pactl("set-default-source " + pipe);
    pactl("unload-module " + module.substr(0, module.find_first_of(" \r\n")));
}

} // namespace
} // namespace tonvista

namespace tonvista {
namespace {

using namespace capturetest;

// Start on a stereo input (System Output, the test sink's monitor) with a notice showing: the SPL meter
// grows its row of the two sides, the graphs give up the room, and the window keeps its
// size and its minimum; so it does when the notice goes.
TEST_F(MainWindowAudio, StartWithANoticeKeepsTheWindowsSize)
{
    engine_->settings().selectedDeviceUID.set(std::string(systemOutputUID));
    engine_->settings().levelHistoryPlacement.set(ModulePlacement::mainWindow);
    SinkWriter tone(sine(toneHz, 0.5), sine(toneHz, 0.5));
    ASSERT_TRUE(tone.ok());
    auto* window = qobject_cast<MainWindow*>(app_->openScene(QStringLiteral("main"), std::nullopt));
    ASSERT_TRUE(window);
    window->resize(1200, 825);
    window->notices()->setNotice(
        QStringLiteral("test.notice"), QStringLiteral("No audio from \u201cUSB Microphone\u201d since 14:02:11."));
    QCoreApplication::processEvents();
    const QSize size = window->size();
    const QSize minimum = window->minimumSize();
    const auto panels = window->findChildren<SPLMeterPanelView*>();
    ASSERT_EQ(panels.size(), 1);
    const SPLReadoutView& readout = *panels.front()->liveReadout()->splReadout();
    const int meterHeight = panels.front()->height();

    engine_->measurement().start();
    ASSERT_TRUE(runUntil([&] { return engine_->measurement().isRunning(); }, 10000ms))
        << engine_->status().errorMessage().value_or("");
    ASSERT_TRUE(runUntil([&] { return readout.inputs().sideValuesDB.size() == 2; }, 10000ms));
    runFor(200ms); // the layout settles
    EXPECT_GT(panels.front()->height(), meterHeight);
    EXPECT_EQ(window->size(), size);
    EXPECT_EQ(window->minimumSize(), minimum);

    window->notices()->setNotice(QStringLiteral("test.notice"), std::nullopt);
    runFor(200ms);
    EXPECT_EQ(window->size(), size);
    EXPECT_EQ(window->minimumSize(), minimum);
    engine_->measurement().stop();
}

// A source removed while measuring: the strip names it and says the measurement goes on when
// it is back (no alert: the Pause button and Space keep working); loaded again, the
// measurement goes on and the notice goes. Lost again, Stop ends the wait and the notice.
TEST_F(MainWindowAudio, ALostInputIsToldInTheStripUntilItIsBack)
{
    const std::string load = "pactl load-module module-remap-source source_name=tonvista_views_lost master="
        + env("TONVISTA_TEST_PIPE_SOURCE") + " 2>/dev/null";
    std::string moduleIndex = capture(load);
    ASSERT_FALSE(moduleIndex.empty());
    const auto unload = [&] {
        const bool done = pactl("unload-module " + moduleIndex.substr(0, moduleIndex.find_first_of("\r\n")));
        moduleIndex.clear();
        return done;
    };
    // Whatever becomes of the test, the source does not outlive it.
    const std::shared_ptr<void> unloadAtEnd(nullptr, [&](void*) {
        if (!moduleIndex.empty())
            unload();
    });
    engine_->gains().refreshDevices();
    engine_->settings().selectedDeviceUID.set(std::string("tonvista_views_lost"));
    std::string name;
    for (const auto& device : engine_->gains().availableDevices()) {
        if (device.uid == "tonvista_views_lost")
            name = device.name;
    }
    ASSERT_FALSE(name.empty());
    auto* window = qobject_cast<MainWindow*>(app_->openScene(QStringLiteral("main"), std::nullopt));
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    NoticeStrip& notices = *window->notices();
    const auto notice = [&] { return notices.notice(MainWindow::lostInputsNoticeKey); };
    Measurement& measurement = engine_->measurement();
    const LiveMeterData& live = engine_->holders().mainChannel()->live();

    PipeWriter tone(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(tone.ok());
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(runUntil([&] { return measurement.isRunning(); }, 10000ms))
        << engine_->status().errorMessage().value_or("");
    ASSERT_TRUE(runUntil([&] { return std::isfinite(live.currentSPLValueDB()); }, 10000ms));
    EXPECT_FALSE(notice());

    ASSERT_TRUE(unload());
    ASSERT_TRUE(runUntil([&] { return notice().has_value(); }, 10000ms));
    const QString text = notice().value_or(QString());
    EXPECT_TRUE(text.startsWith(QString::fromStdString("The input \u201c" + name + "\u201d has been gone since ")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("goes on with it when it is back"))) << text.toStdString();
    EXPECT_TRUE(notices.detail(MainWindow::lostInputsNoticeKey)
                    .value_or(QString())
                    .startsWith(QString::fromStdString("Lost the input \u201c" + name + "\u201d: ")))
        << notices.detail(MainWindow::lostInputsNoticeKey).value_or(QString()).toStdString();
    EXPECT_EQ(window->errorAlert(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QTest::mouseClick(window->toolbar()->pauseButton(), Qt::LeftButton);
    EXPECT_TRUE(measurement.isPaused());
    QTest::mouseClick(window->toolbar()->pauseButton(), Qt::LeftButton);
    EXPECT_FALSE(measurement.isPaused());

    // Back under its name: the measurement goes on with it by itself.
    moduleIndex = capture(load);
    ASSERT_FALSE(moduleIndex.empty());
    ASSERT_TRUE(runUntil([&] { return !notice(); }, 10000ms)) << notice().value_or(QString()).toStdString();
    EXPECT_TRUE(measurement.isRunning());
    EXPECT_TRUE(runUntil([&] { return std::isfinite(live.currentSPLValueDB()); }, 10000ms));
    EXPECT_EQ(window->errorAlert(), nullptr);

    // Lost again, then stopped: the wait ends, and its notice with it.
    ASSERT_TRUE(unload());
    ASSERT_TRUE(runUntil([&] { return notice().has_value(); }, 10000ms));
    QTest::keyClick(window, Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_FALSE(measurement.isRunning());
    EXPECT_FALSE(notice());
    EXPECT_EQ(window->errorAlert(), nullptr);
}

} // namespace
} // namespace tonvista
