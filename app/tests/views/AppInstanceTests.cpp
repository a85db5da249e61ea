// One instance per settings file: the built program launched twice on one set of XDG
// folders (the second launch hands over and ends with 0; a lock left by a killed instance
// is taken over), and a second launch bringing back a main window that was closed or
// covered. A settings folder that cannot be written does not stop a launch; a lock that
// cannot be made is not mistaken for another instance.

#include "ShellTestSupport.h"

#include "../engine/FileFailures.h"
#include "engine/Identifiers.h"
#include "windows/AppInstance.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <unistd.h>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

using testing::settle;

// Scratch XDG folders of one launch, and the program run on them (offscreen).
struct Launches {
    QTemporaryDir root;
    QString runtime = root.filePath("run");
    QString config = root.filePath("config");

    Launches()
    {
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(config);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", config);
        env.insert("XDG_DATA_HOME", root.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("PULSE_SERVER", root.filePath("no-sound-server"));
        return env;
    }

    std::unique_ptr<QProcess> start() const
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(TONVISTA_APP_BINARY), {});
        return p;
    }

    QString settingsFile() const { return config + "/Tonvista/Tonvista.conf"; }

    // Scratch runtime folder made the process's own for the guard's life (for in-process
    // instances).
    struct UseRuntime {
        QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        explicit UseRuntime(const QString& folder) { qputenv("XDG_RUNTIME_DIR", folder.toUtf8()); }
        UseRuntime() { qunsetenv("XDG_RUNTIME_DIR"); }
        ~UseRuntime()
        {
            if (wasSet)
                qputenv("XDG_RUNTIME_DIR", saved);
            else
                qunsetenv("XDG_RUNTIME_DIR");
        }
    };

    // True once an instance is listening on these folders.
    bool waitForInstance(int timeoutMs = 20000) const
    {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            if (!QDir(runtime).entryList({QStringLiteral("tonvista-*.socket")}, QDir::System).isEmpty())
                return true;
            QTest::qWait(50);
        }
        return false;
    }
};

// Runs a launch to its end while this process's event loop keeps going.
int runToEnd(QProcess& p, int timeoutMs = 20000)
{
    for (int waited = 0; p.state() != QProcess::NotRunning && waited < timeoutMs; waited += 20)
        QTest::qWait(20);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

TEST(AppInstanceLaunch, SecondLaunchHandsOverAndEndsAndAKilledInstanceFreesTheSettings)
{
    testing::application();
    Launches launches;
    auto first = launches.start();
    ASSERT_TRUE(first->waitForStarted());
    ASSERT_TRUE(launches.waitForInstance());

    auto second = launches.start();
    EXPECT_EQ(runToEnd(*second), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    // Killed without cleaning up: the next launch takes over the lock and the socket.
    ::kill(pid_t(first->processId()), SIGKILL);
    first->waitForFinished();
    auto third = launches.start();
    ASSERT_TRUE(third->waitForStarted());
    QTest::qWait(1500);
    EXPECT_EQ(third->state(), QProcess::Running);
    auto fourth = launches.start();
    EXPECT_EQ(runToEnd(*fourth), 0);
    EXPECT_EQ(third->state(), QProcess::Running);
    third->terminate();
    EXPECT_EQ(runToEnd(*third), 0);

    // Another settings folder is another instance.
    Launches other;
    auto separate = other.start();
    ASSERT_TRUE(other.waitForInstance());
    EXPECT_EQ(separate->state(), QProcess::Running);
    separate->terminate();
    EXPECT_EQ(runToEnd(*separate), 0);
}

// Method: the settings folder's parent is a regular file (XDG_CONFIG_HOME points under it), so
// nothing can be created there, root or not.
TEST(AppInstanceLaunch, UnwritableSettingsFolderStillStartsOneInstance)
{
    testing::application();
    Launches launches;
    launches.config = test::blockedPath(launches.root.path(), QStringLiteral("config"));
    auto first = launches.start();
    ASSERT_TRUE(first->waitForStarted());
    ASSERT_TRUE(launches.waitForInstance());
    EXPECT_EQ(first->state(), QProcess::Running);
    auto second = launches.start();
    EXPECT_EQ(runToEnd(*second), 0); // handed over, as with a writable folder
    EXPECT_EQ(first->state(), QProcess::Running);
    first->terminate();
    EXPECT_EQ(runToEnd(*first), 0);
}

TEST(AppInstanceClaim, LockLivesInTheRuntimeFolderOrAPrivateFallback)
{
    testing::application();
    Launches launches;
    {
        Launches::UseRuntime runtime(launches.runtime);
        AppInstance instance(launches.settingsFile());
        EXPECT_EQ(QFileInfo(instance.lockFilePath()).absolutePath(), launches.runtime);
        EXPECT_EQ(QFileInfo(instance.serverName()).absolutePath(), launches.runtime);
    }
    {
        Launches::UseRuntime unset;
        AppInstance instance(launches.settingsFile());
        const QString fallback = QDir::tempPath() + QStringLiteral("/tonvista-%1").arg(::getuid());
        EXPECT_EQ(QFileInfo(instance.lockFilePath()).absolutePath(), fallback);
        EXPECT_EQ(QFile::permissions(fallback) & 0x0077, 0); // nobody else's: no group or other bits
        ASSERT_EQ(instance.claim(), AppInstance::Claim::claimed);
        AppInstance again(launches.settingsFile());
        EXPECT_EQ(again.claim(), AppInstance::Claim::heldByAnother);
    }
}

// Method: the runtime folder made immutable (skipped where the file system does not allow
// it), so that no lock file can be created there, root or not; and a runtime folder that does
// not exist.
TEST(AppInstanceClaim, LockThatCannotBeMadeIsNotAnotherInstance)
{
    testing::application();
    Launches launches;
    {
        Launches::UseRuntime runtime(launches.root.filePath("missing"));
        AppInstance instance(launches.settingsFile());
        EXPECT_EQ(instance.claim(), AppInstance::Claim::unavailable);
        EXPECT_FALSE(instance.claimFailure().isEmpty());
    }
    Launches::UseRuntime runtime(launches.runtime);
    test::Immutable locked(launches.runtime);
    if (!locked.active())
        GTEST_SKIP() << "the file system does not take the immutable attribute here";
    AppInstance instance(launches.settingsFile());
    EXPECT_EQ(instance.claim(), AppInstance::Claim::unavailable);
    EXPECT_TRUE(instance.claimFailure().startsWith(instance.lockFilePath()));
    EXPECT_FALSE(instance.isListening());
}

class AppInstanceReopenTest : public testing::ShellFixture { };

TEST_F(AppInstanceReopenTest, SecondLaunchBringsBackAClosedMainWindowAndRaisesACoveredOne)
{
    Launches launches;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", launches.runtime.toUtf8());
    {
        AppInstance instance(launches.settingsFile());
        ASSERT_EQ(instance.claim(), AppInstance::Claim::claimed);
        ASSERT_TRUE(instance.isListening());
        int reopens = 0;
        instance.setReopenHandler([this, &reopens] {
            ++reopens;
            context().reopen();
        });
        // A second claim on the same settings file fails while this one holds it.
        AppInstance again(launches.settingsFile());
        EXPECT_EQ(again.claim(), AppInstance::Claim::heldByAnother);

        MainWindow& main = openMainWindow();
        engine->settings().rtaPlacement.set(ModulePlacement::separateWindow);
        settle();
        main.close();
        settle();
        ASSERT_EQ(app->mainWindow(), nullptr);

        auto launch = launches.start();
        EXPECT_EQ(runToEnd(*launch), 0);
        settle();
        EXPECT_EQ(reopens, 1);
        ASSERT_NE(app->mainWindow(), nullptr);
        EXPECT_TRUE(app->mainWindow()->isVisible());

        // Shown but covered by a channel window that has the focus: the next launch brings
        // the same main window forward (the active window is the one the window system
        // stacks on top) and opens no other.
        MainWindow* shown = app->mainWindow();
        QWidget* cover = context().sceneOpener()(QStringLiteral("channel"), UUID::main);
        ASSERT_NE(cover, nullptr);
        cover->raise();
        cover->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(cover));
        auto next = launches.start();
        EXPECT_EQ(runToEnd(*next), 0);
        settle();
        EXPECT_EQ(reopens, 2);
        EXPECT_TRUE(QTest::qWaitForWindowActive(shown));
        EXPECT_EQ(QApplication::activeWindow(), shown);
        EXPECT_EQ(app->mainWindow(), shown);
        int mains = 0;
        for (QWidget* w : windows())
            mains += qobject_cast<MainWindow*>(w) != nullptr;
        EXPECT_EQ(mains, 1);
    }
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

} // namespace
} // namespace tonvista
