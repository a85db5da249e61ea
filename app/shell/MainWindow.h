#pragma once
// The main window: the toolbar over the module layout (no channel fixed), the error alert,
// a strip of notices between them (the settings file's problems), and the module windows
// kept in step with the placements. It is also where the main
// window is found, brought forward or opened again (showMainWindow), over a registry of
// main windows in the order they were made.
//
// Each time it is shown it registers its open-window action, refreshes the device list and
// opens or closes the four module windows to match their placements; each later change of
// a placement opens or closes that module's window. Deleted when closed.

#include "engine/settings/EngineEnums.h"
#include "shell/AppWindows.h"
#include "shell/SoundSettingsLauncher.h"
#include "shell/StandaloneModule.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QMenuBar;

namespace tonvista {

class MainToolbar;
class MeterEngine;
class ModuleLayoutView;
class NoticeStrip;

// The main window's smallest height: 600 with a graph in it, else 260, plus 170 for the
// level history there.
int mainWindowMinHeight(bool showsGraphArea, ModulePlacement levelHistoryPlacement);
inline constexpr int mainWindowMinWidth = 900;

class MainWindow final : public QWidget {
    Q_OBJECT

public:
    MainWindow(MeterEngine& engine, OpenWindowAction openWindow, QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- Finding and reopening the main window

    // The first main window made that still exists (shown, hidden or minimised), or none.
    static MainWindow* existingWindow();
    // Brings the main window forward: restores it when minimised, raises and activates it
    // when shown, otherwise opens a new one with `action` (or the last registered action;
    // nothing when there is neither).
    static void showMainWindow(const OpenWindowAction& action = {});
    // The application was asked to come back (a launcher click): true when a main window is
    // on screen (nothing more to do), else brings one back and returns false.
    static bool handleReopen();
    static void setOpenWindowAction(OpenWindowAction action);
    static const OpenWindowAction& openWindowAction();
    // What fills each new main window's menu bar (the application's menus); no menu bar
    // while none is set.
    static void setMenuBarFiller(std::function<void(QMenuBar& bar, QWidget& window)> filler);

    // ---- Content

    // Makes the module's window exist exactly when `placement` is "Separate Window".
    void syncStandaloneWindow(StandaloneModule module, ModulePlacement placement);

    MainToolbar* toolbar() const { return toolbar_; }
    ModuleLayoutView* moduleLayout() const { return layout_; }
    // The notices under the toolbar. The settings file's notices are under the keys below; a
    // notice closed by the user stays away, in every main window of the run, until its text
    // changes.
    NoticeStrip* notices() const { return notices_; }
    static inline const QString settingsSaveNoticeKey = QStringLiteral("settings.save");
    static inline const QString settingsDamagedNoticeKey = QStringLiteral("settings.damaged");
    // Inputs that deliver no audio while measuring ("No audio from “USB Mic” since 14:02:11.").
    static inline const QString noAudioNoticeKey = QStringLiteral("audio.none");
    // The error alert while the engine has an error message, else nullptr.
    QMessageBox* errorAlert() const { return alert_; }
    QPushButton* openSoundSettingsButton() const { return soundSettingsButton_; }
    void setSoundSettingsLauncher(SoundSettingsLauncher launcher) { launcher_ = std::move(launcher); }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void settingChanged(SettingKey key);
    void updateModuleLayout();
    void updateMinimumSize();
    void updateErrorAlert();
    void updateNoAudioNotice();
    void clearError();
    void updateSettingsNotices();
    std::optional<QString> currentNotice(const QString& key) const;
    void showNotice(const QString& key);

    MeterEngine& engine_;
    OpenWindowAction openWindow_;
    MainToolbar* toolbar_;
    ModuleLayoutView* layout_;
    NoticeStrip* notices_;
    QPointer<QMessageBox> alert_;
    QPointer<QPushButton> soundSettingsButton_;
    SoundSettingsLauncher launcher_ = SoundSettingsLauncher::system();
};

} // namespace tonvista
