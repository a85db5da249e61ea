#pragma once
// The Profiles tab of the settings window: the saved profiles (load, overwrite, export,
// delete), saving the current settings under a new name, the option to switch the input
// device and calibration on load, import and "Show in File Manager". It keeps no state of its
// own: the name being typed and the message live in the profile store, which it follows.
// The store's message is shown as an alert titled "Profiles" while the tab is visible;
// dismissing it clears the message.
//
// The dialogs (delete confirmation, file choosers) and the file manager are injectable, so
// that tests run no modal dialog.

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace tonvista {

class ProfileStore;
class ProfileTarget;
struct SettingsProfile;
struct DamagedProfileFile;

// "Saved " and the date in the user's locale: abbreviated date, short time, local time zone.
QString profileSavedCaption(std::chrono::system_clock::time_point savedAt);
// The line of a damaged profile file in the list: "Damaged: Show.json — the file is cut
// short. It isn’t loaded."
QString damagedProfileText(const DamagedProfileFile& file);

class ProfilesSettingsView final : public QWidget {
    Q_OBJECT

public:
    struct Hooks {
        // true: delete "name".
        std::function<bool(QWidget* parent, const QString& name)> confirmDelete;
        // The file to export to, proposed as `suggestedFileName` in `folder`; none: cancelled.
        std::function<std::optional<QString>(QWidget* parent, const QString& folder, const QString& suggestedFileName)>
            chooseExportFile;
        // The files to import; empty: cancelled.
        std::function<QStringList(QWidget* parent)> chooseImportFiles;
        // Shows a folder in the file manager.
        std::function<void(const QUrl& folder)> revealFolder;
    };
    // The dialogs of the desktop.
    static Hooks standardHooks();

    ProfilesSettingsView(ProfileTarget& target, ProfileStore& store, QWidget* parent = nullptr);
    ProfilesSettingsView(ProfileTarget& target, ProfileStore& store, Hooks hooks, QWidget* parent = nullptr);

    // Parts the tests drive.
    QLineEdit* nameField() const { return nameField_; }
    QPushButton* saveButton() const { return saveButton_; }
    QCheckBox* includeAudioToggle() const { return includeAudio_; }
    QPushButton* importButton() const { return importButton_; }
    QPushButton* revealButton() const { return revealButton_; }
    // The row of a listed profile (its "Load" button, its menu), none when not listed.
    QWidget* row(const QString& name) const;
    QPushButton* loadButton(const QString& name) const;
    QMenu* rowMenu(const QString& name) const;
    // The caption shown instead of the list while there are no profiles.
    QLabel* emptyCaption() const { return emptyCaption_; }
    // The alert showing the store's message, while one is open.
    QMessageBox* alert() const { return alert_; }
    // Brings the list and the fields up to date now (otherwise done after each change).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void storeChanged();
    void rebuildRows();
    void updateFields();
    void showAlertIfNeeded();
    QWidget* makeRow(const SettingsProfile& profile);
    void save();
    void exportProfile(const QString& name);
    void deleteProfile(const QString& name);
    void revealFolder();

    ProfileTarget& target_;
    ProfileStore& store_;
    Hooks hooks_;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* emptyCaption_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QCheckBox* includeAudio_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QPushButton* revealButton_ = nullptr;
    QMessageBox* alert_ = nullptr;
    bool refreshPending_ = false;
};

} // namespace tonvista
