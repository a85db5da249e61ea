// The main window's notices about the settings file: a write that fails shows one notice (not
// one per write) while the program keeps working, and it goes when a write succeeds; a damaged
// file's notice says once where the old file went. The notice strip itself: notices by key.
// Failures are made so that root meets them too: the settings folder's parent is a regular
// file, which the tests move out of the way and back.

#include "../engine/FileFailures.h"
#include "ShellTestSupport.h"

#include "engine/settings/Persistence.h"
#include "kit/NoticeStrip.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>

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

} // namespace
} // namespace tonvista
