#pragma once
// The main window: the toolbar over the module layout (no channel fixed), the error alert,
// a strip of notices between them (the settings file's problems, inputs without audio, inputs
// lost and waited for, a source change that waits for a restart), and the module windows
// kept in step with the placements. It opens windows through the application (AppContext),
// which also finds, brings forward or opens again the main window.
//
// Each time it is shown it refreshes the device list and opens or closes the four module
// windows to match their placements; each later change of a placement opens or closes that
// module's window. Deleted when closed.

#include "engine/settings/EngineEnums.h"
#include "windows/ModuleKinds.h"
#include "windows/SoundSettingsLauncher.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QScreen;

namespace tonvista {

class AppContext;
class MainToolbar;
class MeterEngine;
class ModuleLayoutView;
class MainWindowNoticeArea;
class NoticeStrip;

// The main window's smallest height under its menu bar: 530 with a graph in it, else 260,
// plus 150 for the level history there (680 with all four modules, so that the window with
// its menu bar fits a 1366 x 768 screen). Whatever needs more room at that height takes it from the graphs,
// the level-history strip and the SPL meter's labels, which give way (ModuleLayoutGeometry).
// On a screen whose free area is shorter than that with the window's frame, the window's
// minimum is what the screen holds, and the modules give way further.
int mainWindowMinHeight(bool showsGraphArea, ModulePlacement levelHistoryPlacement);
inline constexpr int mainWindowMinWidth = 900;

class MainWindow final : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(AppContext& app, QWidget* parent = nullptr);
    ~MainWindow() override;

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
    // Inputs lost while measuring and waited for ("The input “USB Mic” has been gone since
    // 14:02:11. …"), with the sound server's word on each loss as the notice's detail.
    static inline const QString lostInputsNoticeKey = QStringLiteral("audio.lost");
    // A device or input changed while measuring: it takes effect after a restart, which the
    // notice's "Restart Now" makes.
    static inline const QString restartNoticeKey = QStringLiteral("audio.restart");
    // After that restart: the session went on, the level history marks the change.
    static inline const QString sessionContinuedNoticeKey = QStringLiteral("audio.restarted");
    // Another device made the default input while Default Input measures the one it opened:
    // measured from the next Start or the notice's "Restart Now".
    static inline const QString defaultInputNoticeKey = QStringLiteral("audio.default");
    // A missing device whose channels the default input stands in for.
    static inline const QString fallBackNoticeKey = QStringLiteral("audio.fallback");
    // A calibration made on another device than the one a channel measures, left out.
    static inline const QString calibrationDeviceNoticeKey = QStringLiteral("audio.calibration-device");
    // The error alert while the engine has an error message, else nullptr.
    QMessageBox* errorAlert() const { return alert_; }
    QPushButton* openSoundSettingsButton() const { return soundSettingsButton_; }
    void setSoundSettingsLauncher(SoundSettingsLauncher launcher) { launcher_ = std::move(launcher); }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void settingChanged(SettingKey key);
    void updateModuleLayout();
    void updateMinimumSize();
    void followScreen(QScreen* screen);
    void updateErrorAlert();
    void updateNoAudioNotice();
    // The engine status's notices: a lost input, the restart, the default input, the stand-in,
    // the session.
    void updateStatusNotices();
    void clearError();
    void orderNoticeButtonsAfterToolbar();
    void updateSettingsNotices();
    std::optional<QString> currentNotice(const QString& key) const;
    void showNotice(const QString& key);

    AppContext& app_;
    MeterEngine& engine_;
    MainToolbar* toolbar_;
    ModuleLayoutView* layout_;
    NoticeStrip* notices_;
    MainWindowNoticeArea* noticeArea_ = nullptr;
    QPointer<QMessageBox> alert_;
    QPointer<QPushButton> soundSettingsButton_;
    SoundSettingsLauncher launcher_ = SoundSettingsLauncher::system();
    QMetaObject::Connection screenConnection_;
};

} // namespace tonvista
