// The main window's toolbar: Space and P, the run-state looks, the device label, the extra
// channels menu, Reset Peak Hold and its compact form; and the error alert with its buttons.

#include "ShellTestSupport.h"

#include "engine/Identifiers.h"
#include "kit/BorderlessMenuButton.h"
#include "kit/FirstFitContainer.h"
#include "preferences/PreferencesWindow.h"
#include "windows/MainToolbar.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

using testing::settle;

TEST(ToolbarDeviceLabel, Table)
{
    const std::string out(systemOutputUID);
    struct Case {
        std::optional<std::string> uid;
        int channel;
        std::optional<std::string> listed;
        QString label;
    } const cases[] = {
        {std::nullopt, 0, std::nullopt, "Default Input"},
        {std::nullopt, 3, std::nullopt, QStringLiteral("Default Input \u2014 Input 4")},
        {out, 0, std::nullopt, "System Output"},
        {out, 1, std::nullopt, QStringLiteral("System Output \u2014 Right")},
        {"usb", 1, "USB Mic", QStringLiteral("USB Mic \u2014 Input 2")},
        {"usb", -1, "USB Mic", "USB Mic"},
        // A device that is not listed (unplugged): the default input's name, with its suffix.
        {"gone", 0, std::nullopt, "Default Input"},
        {"gone", 2, std::nullopt, QStringLiteral("Default Input \u2014 Input 3")},
        // Names are shown as they are.
        {"odd", 0, "A & B <i>", "A & B <i>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deviceLabel(c.uid, c.channel, c.listed), c.label) << c.label.toStdString();
    }
    EXPECT_EQ(extraChannelsLabel(1), "+1 channel");
    EXPECT_EQ(extraChannelsLabel(3), "+3 channels");
}

class ToolbarTest : public testing::ShellFixture {
protected:
    MainToolbar& toolbar() { return *window->toolbar(); }
    void openWindow()
    {
        window = &openMainWindow();
        engine->measurement().setMicrophoneAccess([] { return sonacore::MicrophoneAuthorization::authorized; }, {});
    }
    MainWindow* window = nullptr;
};

TEST_F(ToolbarTest, SpaceStartsStopsAndCancelsAStartPOnlyWhileRunning)
{
    openWindow();
    Measurement& m = engine->measurement();
    EXPECT_EQ(toolbar().startStopButton()->symbol(), Symbol::playCircleFill);
    EXPECT_TRUE(toolbar().pauseButton()->isHidden());

    // P while stopped does nothing.
    QTest::keyClick(window, Qt::Key_P);
    EXPECT_FALSE(m.isPaused());

    // Space starts (the devices open on the start queue) and, pressed again, cancels the start.
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(m.isStarting());
    EXPECT_TRUE(toolbar().startStopButton()->isBusy());
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_FALSE(m.isStarting());
    EXPECT_FALSE(m.isRunning());
    EXPECT_FALSE(toolbar().startStopButton()->isBusy());

    // Running: the stop look, Pause, and P pauses and resumes with the "PAUSED" note.
    RunState::setRunning(*engine, true);
    EXPECT_EQ(toolbar().startStopButton()->symbol(), Symbol::stopCircleFill);
    EXPECT_FALSE(toolbar().pauseButton()->isHidden());
    EXPECT_EQ(toolbar().pauseButton()->toolTip(), "Pause metering without clearing (P)");
    EXPECT_TRUE(toolbar().pausedLabel()->isHidden());
    QTest::keyClick(window, Qt::Key_P);
    EXPECT_TRUE(m.isPaused());
    EXPECT_FALSE(toolbar().pausedLabel()->isHidden());
    EXPECT_EQ(toolbar().pauseButton()->symbol(), Symbol::playCircle);
    EXPECT_EQ(toolbar().pauseButton()->toolTip(), "Resume metering (P)");
    QTest::keyClick(window, Qt::Key_P);
    EXPECT_FALSE(m.isPaused());

    // The toolbar's buttons take the focus from Tab only: after a click on one (here Pause,
    // twice), Space still reaches the window's Start/Stop.
    for (QAbstractButton* b : toolbar().findChildren<QAbstractButton*>()) {
        EXPECT_EQ(b->focusPolicy(), Qt::TabFocus) << b->metaObject()->className();
    }
    QTest::mouseClick(toolbar().pauseButton(), Qt::LeftButton);
    EXPECT_TRUE(m.isPaused());
    QTest::mouseClick(toolbar().pauseButton(), Qt::LeftButton);
    EXPECT_FALSE(m.isPaused());
    EXPECT_FALSE(toolbar().pauseButton()->hasFocus());
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_FALSE(m.isRunning());
    EXPECT_TRUE(toolbar().pauseButton()->isHidden());
}

// Tab from wherever the focus is, as the keyboard does.
QWidget* tabOnce()
{
    QWidget* from = QApplication::focusWidget();
    if (!from)
        return nullptr;
    QTest::keyClick(from, Qt::Key_Tab);
    return QApplication::focusWidget();
}

TEST_F(ToolbarTest, TabReachesEveryToolbarControlInRowOrderAndSpacePressesTheFocusedOne)
{
    openWindow();
    // Everything the row can show: Pause while running, the channels menu with an extra
    // channel, Reset Peak Hold with peak hold on.
    ChannelConfig extra;
    extra.id = QUuid::createUuid();
    extra.name = "Stage";
    engine->settings().extraChannels.set({extra});
    engine->displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.showsPeakHold = true; });
    RunState::setRunning(*engine, true);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    settle();
    const QList<QWidget*> controls{toolbar().startStopButton(), toolbar().pauseButton(), toolbar().channelsMenuButton(),
        toolbar().profilesMenuButton(), toolbar().layoutMenuButton(),
        toolbar().resetPeakHoldContainer()->shownAlternative()};
    for (QWidget* c : controls)
        ASSERT_TRUE(c->isVisible()) << c->metaObject()->className();

    // Round the whole focus chain once (it wraps back to where it began).
    QList<QWidget*> visited;
    QWidget* first = tabOnce();
    ASSERT_NE(first, nullptr);
    visited << first;
    for (int i = 0; i < 500; ++i) {
        QWidget* next = tabOnce();
        if (!next || next == first)
            break;
        visited << next;
    }
    qsizetype last = -1;
    for (QWidget* c : controls) {
        const qsizetype at = visited.indexOf(c);
        EXPECT_GT(at, last) << c->metaObject()->className() << " (reached: " << (at >= 0) << ")";
        last = std::max(last, at);
    }

    // Space presses the focused button (Pause pauses, nothing stops) and the button keeps
    // the focus.
    Measurement& m = engine->measurement();
    for (int i = 0; i < visited.size() && QApplication::focusWidget() != toolbar().pauseButton(); ++i)
        tabOnce();
    ASSERT_EQ(QApplication::focusWidget(), toolbar().pauseButton());
    QTest::keyClick(toolbar().pauseButton(), Qt::Key_Space);
    EXPECT_TRUE(m.isRunning());
    EXPECT_TRUE(m.isPaused());
    EXPECT_TRUE(toolbar().pauseButton()->hasFocus());
    // P still reaches the window's shortcut there.
    QTest::keyClick(toolbar().pauseButton(), Qt::Key_P);
    EXPECT_FALSE(m.isPaused());
}

TEST_F(ToolbarTest, DeviceLabelFollowsTheMainInput)
{
    openWindow();
    EXPECT_EQ(toolbar().deviceLabelWidget()->text(), "Default Input");
    engine->settings().selectedDeviceUID.set(std::string("interface"));
    engine->settings().selectedChannelIndex.set(2);
    EXPECT_EQ(toolbar().deviceLabelWidget()->text(), QStringLiteral("Studio Interface \u2014 Input 3"));
    engine->settings().selectedDeviceUID.set(std::string(systemOutputUID));
    engine->settings().selectedChannelIndex.set(1);
    EXPECT_EQ(toolbar().deviceLabelWidget()->text(), QStringLiteral("System Output \u2014 Right"));
}

TEST_F(ToolbarTest, ChannelsMenuCountsEnabledExtraChannelsAndOpensChannelWindows)
{
    openWindow();
    EXPECT_TRUE(toolbar().channelsMenuButton()->isHidden());
    ChannelConfig a;
    a.id = QUuid::createUuid();
    a.name = "Stage & Left";
    a.isEnabled = false;
    engine->settings().extraChannels.set({a});
    EXPECT_TRUE(toolbar().channelsMenuButton()->isHidden());
    a.isEnabled = true;
    ChannelConfig b;
    b.id = QUuid::createUuid();
    b.name = "Booth";
    b.isEnabled = false;
    engine->settings().extraChannels.set({a, b});
    EXPECT_FALSE(toolbar().channelsMenuButton()->isHidden());
    EXPECT_EQ(toolbar().channelsMenuButton()->text(), "+1 channel");

    std::vector<std::pair<QString, std::optional<QUuid>>> opened;
    toolbar().setOpenWindowAction([&](const QString& scene, const std::optional<QUuid>& value) -> QWidget* {
        opened.emplace_back(scene, value);
        return nullptr;
    });
    QMenu* menu = toolbar().channelsMenuButton()->menu();
    emit menu->aboutToShow();
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->text().isEmpty() ? QStringLiteral("|") : action->text());
    EXPECT_EQ(texts,
        QStringList({"Open in Window", "Main Input", "Stage && Left", "|", QStringLiteral("&Channel Settings\u2026")}));
    menu->actions().at(2)->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().first, "channel");
    EXPECT_EQ(opened.front().second, a.id);

    b.isEnabled = true;
    engine->settings().extraChannels.set({a, b});
    EXPECT_EQ(toolbar().channelsMenuButton()->text(), "+2 channels");
}

TEST_F(ToolbarTest, ResetPeakHoldFollowsTheRtaChannelAndStepsDownWhenShort)
{
    openWindow();
    FirstFitContainer* reset = toolbar().resetPeakHoldContainer();
    EXPECT_FALSE(reset->isHidden());

    // The RTA follows an extra channel with its own settings, peak hold off: gone.
    ChannelConfig extra;
    extra.id = QUuid::createUuid();
    extra.name = "Extra";
    ChannelDisplaySettings display;
    display.showsPeakHold = false;
    extra.display = display;
    engine->settings().extraChannels.set({extra});
    EXPECT_FALSE(reset->isHidden());
    engine->settings().rtaChannelID.set(extra.id);
    EXPECT_TRUE(reset->isHidden());
    engine->settings().rtaChannelID.set(UUID::main);
    EXPECT_FALSE(reset->isHidden());
    engine->displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.showsPeakHold = false; });
    EXPECT_TRUE(reset->isHidden());
    engine->displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.showsPeakHold = true; });
    EXPECT_FALSE(reset->isHidden());

    // Wide: the full button; at an extreme width with long labels: the compact menu, which
    // still offers the command.
    MainToolbar bar(*engine);
    bar.resize(1600, 44);
    bar.show();
    settle();
    FirstFitContainer* alone = bar.resetPeakHoldContainer();
    EXPECT_EQ(alone->shownAlternative(), alone->alternatives().at(0));
    engine->settings().selectedDeviceUID.set(std::string("interface"));
    engine->settings().selectedChannelIndex.set(7);
    bar.resize(420, 44);
    settle();
    EXPECT_EQ(alone->shownAlternative(), alone->alternatives().at(1));
    EXPECT_GE(alone->width(), 22);
    EXPECT_EQ(alone->alternatives().at(1)->width(), 22);
    auto* compact = alone->alternatives().at(1)->findChild<BorderlessMenuButton*>();
    ASSERT_TRUE(compact && compact->menu());
    ASSERT_EQ(compact->menu()->actions().size(), 1);
    EXPECT_EQ(compact->menu()->actions().front()->text(), "&Reset Peak Hold");
    bar.resize(1600, 44);
    settle();
    EXPECT_EQ(alone->shownAlternative(), alone->alternatives().at(0));
}

TEST_F(ToolbarTest, ErrorAlertShowsTheMessageAndEitherButtonClearsIt)
{
    openWindow();
    EXPECT_EQ(window->errorAlert(), nullptr);
    engine->status().setErrorMessage(std::string("The <b>device</b> failed"));
    ASSERT_TRUE(window->errorAlert());
    QMessageBox* alert = window->errorAlert();
    EXPECT_EQ(alert->windowTitle(), "Error");
    EXPECT_EQ(alert->text(), "The <b>device</b> failed");
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(window->openSoundSettingsButton(), nullptr);
    // In front of the main window: transient for it, modal to it, and the active window.
    ASSERT_TRUE(alert->windowHandle() && window->windowHandle());
    EXPECT_EQ(alert->windowHandle()->transientParent(), window->windowHandle());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(alert));

    // The message changes while shown: the same alert, the new text.
    engine->status().setErrorMessage(std::string("Another failure"));
    EXPECT_EQ(window->errorAlert(), alert);
    EXPECT_EQ(alert->text(), "Another failure");

    alert->buttons().front()->click();
    settle();
    EXPECT_EQ(engine->status().errorMessage(), std::nullopt);
    EXPECT_EQ(window->errorAlert(), nullptr);

    // Escape counts as OK.
    engine->status().setErrorMessage(std::string("Once more"));
    ASSERT_TRUE(window->errorAlert());
    QTest::keyClick(window->errorAlert(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(engine->status().errorMessage(), std::nullopt);
}

// The alert of an action belongs to the window whose control raised it: over Settings for
// what was done there (after a file dialog of its own has closed), over the main window for
// its own; and when its window closes while the error stands, it comes back over another.
TEST_F(ToolbarTest, TheErrorAlertComesUpOverTheWindowItsActionWasTakenIn)
{
    openWindow();
    context().openSettings();
    QWidget* settings = app->settingsWindow();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    QTest::mouseClick(settings, Qt::LeftButton, {}, QPoint(2, 2));
    {
        // A file dialog of its own, gone before the action fails; the last key went to the
        // list its name field offered (a popup of no window).
        QDialog chooser(settings);
        chooser.show();
        QTest::mouseClick(&chooser, Qt::LeftButton, {}, QPoint(5, 5));
        QWidget completions(nullptr, Qt::Popup);
        completions.show();
        QTest::keyClick(&completions, Qt::Key_Return);
        completions.hide();
    }
    // As under a window manager that has not yet given the focus back: no active window.
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    const auto expectOver = [&](QWidget* owner) {
        QMessageBox* alert = window->errorAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->parentWidget(), owner);
        ASSERT_TRUE(alert->windowHandle());
        EXPECT_EQ(alert->windowHandle()->transientParent(), owner->windowHandle());
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(alert->isVisible());
        // Centred on it.
        const QPoint offset = alert->frameGeometry().center() - owner->frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 40) << offset.x() << "," << offset.y();
    };
    engine->status().setErrorMessage(
        std::string("The calibration file contained no valid frequency/magnitude data points."));
    expectOver(settings);
    window->errorAlert()->buttons().front()->click();
    settle();
    ASSERT_EQ(window->errorAlert(), nullptr);

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_P);
    engine->status().setErrorMessage(std::string("Couldn't export the level history: no room"));
    expectOver(window);
    window->errorAlert()->buttons().front()->click();
    settle();

    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    engine->status().setErrorMessage(std::string("Failed to enumerate audio devices (no server)."));
    expectOver(settings);
    settings->close();
    settle();
    expectOver(window);
    EXPECT_EQ(window->errorAlert()->text(), "Failed to enumerate audio devices (no server).");
}

TEST_F(ToolbarTest, RefusedAccessOffersTheSoundSettingsWhichStartsTheFirstProgramFound)
{
    openWindow();
    std::vector<std::pair<QString, QStringList>> started;
    QStringList asked;
    window->setSoundSettingsLauncher({[&](const QString& program) {
                                          asked << program;
                                          return program == "gnome-control-center" || program == "systemsettings"
                                              ? "/usr/bin/" + program
                                              : QString();
                                      },
        [&](const QString& path, const QStringList& args) {
            started.emplace_back(path, args);
            return true;
        }});
    engine->measurement().setMicrophoneAccess([] { return sonacore::MicrophoneAuthorization::denied; }, {});
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(engine->status().microphonePermissionDenied());
    ASSERT_TRUE(window->errorAlert());
    ASSERT_TRUE(window->openSoundSettingsButton());
    EXPECT_EQ(window->openSoundSettingsButton()->text(), "Open Sound Settings");
    EXPECT_EQ(window->errorAlert()->buttons().size(), 2);

    window->openSoundSettingsButton()->click();
    settle();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started.front().first, "/usr/bin/gnome-control-center");
    EXPECT_EQ(started.front().second, QStringList{"sound"});
    EXPECT_EQ(asked.front(), "pavucontrol");
    EXPECT_EQ(engine->status().errorMessage(), std::nullopt);
    EXPECT_FALSE(engine->status().microphonePermissionDenied());

    // Nothing installed: the button only clears the error.
    window->setSoundSettingsLauncher({[](const QString&) { return QString(); },
        [&](const QString& path, const QStringList& args) {
            started.emplace_back(path, args);
            return true;
        }});
    // The main window is active again once the alert has gone.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(engine->status().microphonePermissionDenied());
    ASSERT_TRUE(window->errorAlert());
    ASSERT_TRUE(window->openSoundSettingsButton());
    window->openSoundSettingsButton()->click();
    settle();
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(engine->status().errorMessage(), std::nullopt);
    EXPECT_FALSE(engine->status().microphonePermissionDenied());
}

} // namespace
} // namespace tonvista
