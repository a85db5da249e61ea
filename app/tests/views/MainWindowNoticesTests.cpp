// The main window's notices about the settings file: a write that fails shows one notice (not
// one per write) while the program keeps working, and it goes when a write succeeds; a damaged
// file's notice says once where the old file went. An input lost while measuring is told in
// the strip, with no modal alert in the way of Pause and Stop. The notice strip itself:
// notices by key, with a detail line.
// Failures are made so that root meets them too: the settings folder's parent is a regular
// file, which the tests move out of the way and back.

#include "../engine/FileFailures.h"
#include "ShellTestSupport.h"

#include "engine/MeasurementProbe.h"
#include "engine/settings/Persistence.h"
#include "kit/NoticeStrip.h"
#include "windows/MainToolbar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

using testing::settle;

TEST(NoticeStrip, HoldsNoticesByKeyInTheOrderTheyCame)
{
    testing::application();
    QWidget window;
    NoticeStrip& strip = *new NoticeStrip(&window);
    window.show();
    EXPECT_FALSE(strip.isVisible());
    strip.setNotice("a", QStringLiteral("First"));
    strip.setNotice("b", QStringLiteral("Second"));
    strip.setNotice("a", QStringLiteral("First, again")); // replaced in place
    EXPECT_EQ(strip.texts(), QStringList({"First, again", "Second"}));
    EXPECT_TRUE(strip.isVisible());

    std::vector<QString> dismissed;
    QObject::connect(&strip, &NoticeStrip::dismissed, [&dismissed](const QString& key) { dismissed.push_back(key); });
    strip.closeButton("b")->click();
    settle();
    EXPECT_EQ(dismissed, std::vector<QString>{"b"});
    EXPECT_EQ(strip.texts(), QStringList{"First, again"});
    // A detail goes under its notice's text, stays with a new text and goes on its own.
    strip.setDetail("a", QStringLiteral("Why"));
    strip.setDetail("none", QStringLiteral("Nowhere to go"));
    EXPECT_EQ(strip.detail("a"), "Why");
    EXPECT_EQ(strip.detail("none"), std::nullopt);
    strip.setNotice("a", QStringLiteral("First, once more"));
    EXPECT_EQ(strip.detail("a"), "Why");
    const QList<QLabel*> labels = strip.findChildren<QLabel*>();
    const auto shown = [&](const QString& text) {
        return std::any_of(
            labels.begin(), labels.end(), [&](const QLabel* l) { return l->text() == text && l->isVisibleTo(&strip); });
    };
    EXPECT_TRUE(shown("Why"));
    strip.setDetail("a", std::nullopt);
    EXPECT_EQ(strip.detail("a"), std::nullopt);
    EXPECT_FALSE(shown("Why"));
    EXPECT_EQ(strip.texts(), QStringList{"First, once more"});

    strip.setNotice("a", std::nullopt);
    EXPECT_TRUE(strip.texts().isEmpty());
    EXPECT_FALSE(strip.isVisible());
}

class MainWindowNoticesTest : public testing::ShellFixture {
protected:
    void makeEngineOver(const QString& settingsPath)
    {
        auto fake = std::make_unique<test::FakeDevices>(typicalDevices());
        devices = fake.get();
        engine = std::make_unique<MeterEngine>(std::make_unique<Persistence>(settingsPath), std::move(fake));
    }

    QTemporaryDir scratch;
};

TEST_F(MainWindowNoticesTest, FailedWritesShowOneNoticeThatGoesWhenAWriteSucceeds)
{
    const QString settings = test::blockedPath(scratch.path(), QStringLiteral("Tonvista/Tonvista.conf"));
    const QString blocker = scratch.filePath("blocker");
    makeEngineOver(settings);
    MainWindow& main = openMainWindow();
    NoticeStrip& notices = *main.notices();
    const QString expected = QStringLiteral("Settings can\u2019t be saved: %1: Not a directory. Changes last until "
                                            "Tonvista quits.")
                                 .arg(settings);

    engine->settings().mainDisplay.edit(
        [&](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::sixthOctave; });
    engine->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.showsPeakHold = false; });
    settle();
    EXPECT_EQ(notices.texts(), QStringList{expected});
    EXPECT_TRUE(notices.isVisible());
    EXPECT_EQ(
        engine->settings().mainDisplay().octaveFraction, sonacore::OctaveFraction::sixthOctave); // the run goes on

    // The folder can be made again: the next write saves everything, and the notice goes.
    ASSERT_TRUE(QFile::remove(blocker));
    engine->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.showsPeakHold = true; });
    settle();
    EXPECT_TRUE(notices.texts().isEmpty());
    EXPECT_FALSE(notices.isVisible());

    // Failing again: told again. Closed by the user: not again for the same failure, but
    // again after a success and a new failure.
    auto block = [&] {
        ASSERT_TRUE(QDir().rename(blocker, scratch.filePath("saved")));
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    auto unblock = [&] {
        ASSERT_TRUE(QFile::remove(blocker));
        ASSERT_TRUE(QDir().rename(scratch.filePath("saved"), blocker));
    };
    block();
    engine->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.showsPeakHold = false; });
    settle();
    EXPECT_EQ(notices.texts(), QStringList{expected});
    notices.closeButton(MainWindow::settingsSaveNoticeKey)->click();
    settle();
    engine->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.showsPeakHold = true; });
    settle();
    EXPECT_TRUE(notices.texts().isEmpty());
    unblock();
    engine->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.showsPeakHold = false; });
    settle();
    QDir(scratch.filePath("blocker")).removeRecursively();
    QFile(blocker).open(QIODevice::WriteOnly);
    engine->settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.showsPeakHold = true; });
    settle();
    EXPECT_EQ(notices.texts(), QStringList{expected});
}

TEST_F(MainWindowNoticesTest, DamagedFileIsToldOnceWithWhereTheOldFileIs)
{
    const QString settings = scratch.filePath("Tonvista/Tonvista.conf");
    QDir().mkpath(scratch.filePath("Tonvista"));
    QFile damaged(settings);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"not\": \"settings\"}\n");
    damaged.close();
    makeEngineOver(settings);
    const auto movedTo = engine->settings().store().problems().damagedMovedTo;
    ASSERT_TRUE(movedTo);

    MainWindow* main = &openMainWindow();
    EXPECT_EQ(main->notices()->texts(),
        QStringList{QStringLiteral("The settings file couldn\u2019t be read and was moved to %1. Tonvista started "
                                   "with default settings.")
                        .arg(*movedTo)});
    main->notices()->closeButton(MainWindow::settingsDamagedNoticeKey)->click();
    settle();
    EXPECT_TRUE(main->notices()->texts().isEmpty());

    // A main window opened again later in the run does not tell it again.
    main->close();
    settle();
    main = &openMainWindow();
    EXPECT_TRUE(main->notices()->texts().isEmpty());
}

// An input lost while measuring: the strip names it, with the server's words below, and
// nothing modal stands in the way: P and the Pause button pause and resume, a second input
// lost joins the notice, and Space stops, which ends the wait and takes the notice away.
TEST_F(MainWindowNoticesTest, ALostInputIsToldInTheStripWhileEveryControlWorks)
{
    makeEngineOver(scratch.filePath("Tonvista/Tonvista.conf"));
    engine->settings().selectedDeviceUID.set(std::string("interface"));
    ChannelConfig dante;
    dante.id = QUuid::createUuid();
    dante.deviceUID = "dante";
    engine->settings().extraChannels.set({dante});
    MainWindow& main = openMainWindow();
    engine->measurement().setMicrophoneAccess([] { return sonacore::MicrophoneAuthorization::authorized; }, {});
    NoticeStrip& notices = *main.notices();
    MainToolbar& toolbar = *main.toolbar();
    Measurement& m = engine->measurement();
    RunState::setRunning(*engine, true);
    settle();
    // Lost as a failed capture tells it (devices the next attempts cannot open here).
    InputReconnection& reconnection = MeasurementProbe::reconnection(m);
    reconnection.wait(LostInput{std::string("interface"), devices->find(test::interfaceID)->device,
        {engine->holders().mainChannel()->id()}, "Lost the input \u201cStudio Interface\u201d: Entity killed."});
    settle();

    const auto lost = notices.notice(MainWindow::lostInputsNoticeKey);
    ASSERT_TRUE(lost);
    EXPECT_TRUE(lost->startsWith(QStringLiteral("The input \u201cStudio Interface\u201d has been gone since ")))
        << lost->toStdString();
    EXPECT_TRUE(lost->endsWith(QStringLiteral("goes on with it when it is back; Stop ends the wait.")))
        << lost->toStdString();
    EXPECT_EQ(notices.detail(MainWindow::lostInputsNoticeKey),
        QStringLiteral("Lost the input \u201cStudio Interface\u201d: Entity killed."));
    EXPECT_TRUE(notices.isVisible());
    EXPECT_EQ(main.errorAlert(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    QTest::keyClick(&main, Qt::Key_P);
    EXPECT_TRUE(m.isPaused());
    QTest::mouseClick(toolbar.pauseButton(), Qt::LeftButton);
    EXPECT_FALSE(m.isPaused());
    QTest::mouseClick(toolbar.pauseButton(), Qt::LeftButton);
    EXPECT_TRUE(m.isPaused());
    QTest::keyClick(&main, Qt::Key_P);
    EXPECT_FALSE(m.isPaused());

    // A second input lost meanwhile: each on its own line.
    reconnection.wait(LostInput{std::string("dante"), devices->find(test::danteID)->device, {dante.id},
        "Lost the input \u201cDANTE Virtual Soundcard\u201d: Connection terminated."});
    settle();
    const QStringList lines = notices.notice(MainWindow::lostInputsNoticeKey).value_or(QString()).split('\n');
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("\u201cStudio Interface\u201d")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\u201cDANTE Virtual Soundcard\u201d")));
    EXPECT_EQ(notices.detail(MainWindow::lostInputsNoticeKey).value_or(QString()).count('\n'), 1);

    QTest::keyClick(&main, Qt::Key_Space);
    settle();
    EXPECT_FALSE(m.isRunning());
    EXPECT_FALSE(reconnection.isWaiting());
    EXPECT_EQ(notices.notice(MainWindow::lostInputsNoticeKey), std::nullopt);
    EXPECT_EQ(main.errorAlert(), nullptr);
}

} // namespace
} // namespace tonvista
