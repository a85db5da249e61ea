#pragma once
// The profile store: the settings profiles on disk ($XDG_DATA_HOME/Tonvista/Profiles, one
// JSON file per profile), which of them was saved or loaded last (the active profile), and
// whether loading one also switches the input device and calibration. The Profiles tab, the
// Profiles menu and the toolbar's profile menu share the one store of the application.
//
// Everything runs on the main thread; file access is synchronous. Choosing files to export to
// or import from is the views' part: the store takes the paths. Failures are kept as one
// message (errorMessage) for the Profiles tab to show; the engine's alert is not used. A
// failed save, overwrite, delete or export names the file and the system's reason, and leaves
// the stored profiles as they were (writeWholeFile: the target is replaced only by a complete
// file). A file of the folder that cannot be read as a profile is listed apart as damaged,
// with the reason, and is never loaded.
// changed() comes once after each operation that changed the list, the active profile, the
// option, the name being typed or the message.

#include "engine/profiles/SettingsProfile.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace tonvista {

class ProfileTarget;
class Persistence;

// The order of profile names in lists: case ignored, runs of digits compared by their value
// ("Show 2" before "Show 10"). Negative, 0 or positive like QString::compare.
int compareProfileNames(const QString& a, const QString& b);

// The file name (without ".json") a profile of that name is saved under: each of / \ : ? % *
// | " < > and every control or format character becomes "-", and a leading "." gets an "_"
// in front, so that the name can never leave the folder or hide the file. A name that leaves
// nothing gives "Profile". Cut at a character's end so that, with `suffix` and ".json" after
// it, the name fits the file system's 255 bytes (the name inside the file stays whole).
QString profileFileBaseName(const QString& name, const QString& suffix = QString());

// A file of the profile folder that is there but cannot be read as a profile.
struct DamagedProfileFile {
    QString fileName; // as listed, with ".json"
    QString reason;   // "the file is cut short", "the file is empty", ...
    bool operator==(const DamagedProfileFile&) const = default;
};

// Why the bytes of a profile file are no profile; none for a complete, well-typed profile.
std::optional<QString> profileFileDamage(const QByteArray& bytes);

class ProfileStore final : public QObject {
    Q_OBJECT

public:
    // A store over `folder`, reading the active profile and the option from `settings`, and
    // listing the folder at once.
    ProfileStore(Persistence& settings, QString folder, QObject* parent = nullptr);
    ~ProfileStore() override;

    // $XDG_DATA_HOME/Tonvista/Profiles.
    static QString defaultFolder();

    QString folder() const { return folder_; }

    // The readable profiles of the folder, by name (compareProfileNames).
    const std::vector<SettingsProfile>& profiles() const { return profiles_; }
    const SettingsProfile* profileNamed(const QString& name) const;
    // The file each listed profile was read from.
    std::optional<QString> filePath(const QString& name) const;

    // The files ending in ".json" that could not be read as profiles, in listing order: never
    // loaded, shown apart with their reason.
    const std::vector<DamagedProfileFile>& damagedFiles() const { return damaged_; }

    const std::optional<QString>& activeProfileName() const { return activeProfileName_; }

    bool includeAudioAndCalibration() const { return includeAudioAndCalibration_; }
    void setIncludeAudioAndCalibration(bool include); // stored at once

    // The text of the Profiles tab's name field.
    const QString& newProfileName() const { return newProfileName_; }
    void setNewProfileName(const QString& name);

    // The last failure to show; cleared only by clearErrorMessage().
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    void clearErrorMessage();

    // Re-reads the folder: regular files ending in ".json" (exactly) that hold a profile with
    // a name that is not blank; of several files with the same name the first listed wins.
    // Entries ending in ".json" that cannot be read as a profile (cut, empty, all zeros, far
    // too large, unreadable, not a regular file) go to damagedFiles().
    // An active profile that is no longer listed is cleared (and its stored key removed).
    void reload();
    // Saves the engine's current settings under the trimmed name (nothing for a blank one):
    // over the file of a listed profile of that name, else in a new file. On success it
    // becomes the active profile.
    void saveCurrent(ProfileTarget& engine, const QString& name);
    // Removes a listed profile's file.
    void deleteProfile(const SettingsProfile& profile);
    // Writes the profile unchanged to `path`; false (with the message) on failure.
    bool exportProfile(const SettingsProfile& profile, const QString& path);
    // The file name an export proposes: the safe form of the name with ".json".
    static QString suggestedExportFileName(const SettingsProfile& profile);
    // Copies the profile files at `paths` into the folder, each under a name no listed profile
    // has ("Show" becomes "Show (2)"). Every file not imported is named in one message, one
    // line per reason: not a valid profile, not a regular file (a FIFO, a folder: never
    // opened), or unreadable (with the system's reason); the others are still imported.
    void importFiles(const QStringList& paths);
    // Applies the listed copy of the profile to the engine and makes it the active profile.
    void load(const SettingsProfile& profile, ProfileTarget& engine);

    // The file form of a profile; throws sonacore::EncodeError for a value JSON cannot hold.
    static QByteArray encode(const SettingsProfile& profile);
    // Reads a file's bytes; throws sonacore::DecodeError (naming the member) for anything but
    // a complete, well-typed profile.
    static SettingsProfile decode(const QByteArray& bytes);

signals:
    void changed();

private:
    bool write(const SettingsProfile& profile, QString* failure);
    QString uniqueName(const QString& name) const;
    QString newFilePath(const QString& name) const;
    void setActiveProfileName(const std::optional<QString>& name);
    void setError(const QString& message);

    Persistence& settings_;
    QString folder_;
    std::vector<SettingsProfile> profiles_;
    std::vector<DamagedProfileFile> damaged_;
    std::map<QString, QString> filePaths_;
    std::optional<QString> activeProfileName_;
    bool includeAudioAndCalibration_ = true;
    QString newProfileName_;
    std::optional<QString> errorMessage_;
};

} // namespace tonvista
