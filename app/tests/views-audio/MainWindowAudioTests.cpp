// The main window against the private sound server (tools/audio-server.sh): a start whose
// main device has gone between listing and opening ends in the "Error" alert, which shows
// the engine's message as it stands and clears it with OK; an input that stops delivering
// is told in a notice under the toolbar and on the spectrogram's live marker.

#include "WidgetCaptureFixture.h"

#include "engine/profiles/ProfileStore.h"
#include "kit/NoticeStrip.h"
#include "modules/spectrogram/SpectrogramView.h"
#include "windows/AppContext.h"
#include "windows/AppWindows.h"
#include "windows/MainToolbar.h"
#include "windows/MainWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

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

TEST_F(MainWindowAudio, AFailedStartShowsTheErrorAlertAndOkClearsIt)
{
    // A device the server can make and remove: the monitor of a second null output.
    ASSERT_TRUE(pactl("load-module module-null-sink sink_name=tonvista_views_vanishing"));
    engine_->gains().refreshDevices();
    const std::string modules = capture("pactl list short modules");
    const auto at = modules.rfind("sink_name=tonvista_views_vanishing");
    ASSERT_NE(at, std::string::npos);
    const std::string line = modules.substr(modules.rfind('\n', at) + 1);
    const std::string moduleIndex = line.substr(0, line.find('\t'));
    engine_->settings().selectedDeviceUID.set(std::string("tonvista_views_vanishing.monitor"));

    auto* window = qobject_cast<MainWindow*>(app_->openScene(QStringLiteral("main"), std::nullopt));
    ASSERT_TRUE(window);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->errorAlert(), nullptr) << engine_->status().errorMessage().value_or("");
    // The device label names it while it is listed.
    EXPECT_NE(window->toolbar()->deviceLabelWidget()->text(), "Default Input");

    // Gone when the start opens it.
    ASSERT_TRUE(pactl("unload-module " + moduleIndex));
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(runUntil([&] { return !engine_->measurement().isStarting(); }, 10000ms));
    EXPECT_FALSE(engine_->measurement().isRunning());
    ASSERT_TRUE(engine_->status().errorMessage());
    ASSERT_TRUE(window->errorAlert());
    EXPECT_EQ(window->errorAlert()->windowTitle(), "Error");
    EXPECT_EQ(window->errorAlert()->text().toStdString(), *engine_->status().errorMessage());
    EXPECT_FALSE(window->errorAlert()->text().isEmpty());
    ASSERT_EQ(window->errorAlert()->buttons().size(), 1);
    EXPECT_EQ(window->errorAlert()->buttons().front()->text(), "OK");

    window->errorAlert()->buttons().front()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(engine_->status().errorMessage(), std::nullopt);
    EXPECT_FALSE(engine_->status().microphonePermissionDenied());
    EXPECT_EQ(window->errorAlert(), nullptr);

    // The label follows the refreshed list: the device is gone.
    engine_->gains().refreshDevices();
    EXPECT_EQ(window->toolbar()->deviceLabelWidget()->text(), "Default Input");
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

} // namespace
} // namespace tonvista
