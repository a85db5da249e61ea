#pragma once
// The settings store: every user setting of the engine, and two of the profile store, one
// entry per setting in an INI file in the XDG config folder ($XDG_CONFIG_HOME/Tonvista/
// Tonvista.conf), under "Tonvista." followed by the key's raw value. There is no batching and
// no format version: each setting is written (and flushed) the moment it changes.
//
// Stored forms:
//   strings      a string entry; saving none removes the entry (saveString);
//   doubles      a number entry, never NaN or infinity (saveDouble); after a relaunch the INI
//                file hands numbers back as text, which loadDouble parses in the C locale;
//   identifiers  the upper-case identifier text (saveIdentifier);
//   the rest     the JSON text of the value as a byte-array entry (save/load): Booleans,
//                integers, enumerations (their raw value as a JSON string), records and lists.
//
// Single values: a value that cannot be encoded leaves the previous entry in place; an entry
// that cannot be read as the asked type (wrong QVariant type, damaged JSON, an unknown
// enumeration text) loads as std::nullopt and the caller uses its default. A load never
// repairs an entry; the next save overwrites it. Once the owner of the settings has read them
// all, it hands over the names whose entries could not be read (keepAsideUnreadable), which
// then count as damage (below).
//
// The file as a whole (problems() and problemsChanged(), which the main window tells):
//   - A file that cannot be read as settings when the store opens (Qt's INI reader reports a
//     format error, it holds keys but none of ours, or it cannot be opened for reading) is
//     moved aside as "Tonvista.conf.damaged-YYYYMMDD-HHMMSS" in the same folder, never over
//     an existing file, and the store starts empty (every setting on its default). When it
//     cannot be moved, it is left as it is and the store keeps this run's settings in a
//     temporary file instead, so the damaged file is never overwritten.
//   - A file that reads as settings but holds entries that cannot be read, or that ends inside
//     a line (QSettings ends every line it writes; a full disk or an interrupted copy cuts
//     one), is copied aside byte for byte under the same kind of name, as it was when the
//     store opened. The entries that cannot be read (the cut line's among them) are dropped
//     and the file written again without them, so that nothing is written back in another
//     form (QSettings would write a cut "@ByteArray(…" back as the text "@@ByteArray(…");
//     every other setting keeps its stored value. When no copy can be made, the file is left
//     as it is and this run's settings go to a temporary file, as above.
//   - Every write is synced at once and its status checked. QSettings writes a private copy
//     (in a temporary folder); a complete copy then replaces the settings file through
//     writeWholeFile, so that a full disk, a read-only folder or a file-size limit leaves the
//     file as it was. While writes fail, the values stay in memory (and in the copy, written
//     whole with the next write that succeeds), and saveFailure names the file and the reason
//     in words ("…/Tonvista.conf: the disk is full (the previous file is kept)").
// Main thread only.

#include "engine/settings/JsonCoder.h"
#include "engine/settings/SettingKey.h"

#include "sonacore/Enum.h"
#include "sonacore/JsonFwd.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSettings;
class QTemporaryDir;

namespace tonvista {

struct FileWriteFailure;

// What is wrong with the settings file in this run.
struct SettingsFileProblems {
    // While the last write failed: the file and the reason ("…/Tonvista.conf: Permission
    // denied"); none again once a write succeeds.
    std::optional<QString> saveFailure;
    // The file found unreadable at start: where it was moved, or, when it could not be moved,
    // why not (movedTo then empty).
    std::optional<QString> damagedFile;
    std::optional<QString> damagedMovedTo;
    std::optional<QString> damagedMoveFailure;
    // Why the file found at start could not be read, in the system's words ("Permission
    // denied"); none when it was read but is no settings file.
    std::optional<QString> damagedReason;
    // A file kept with some of its settings unreadable: the names of the settings that went
    // back to their defaults for it (in the order they were read, the cut one included);
    // whether the file ends inside a line, so that whatever was stored after the cut is lost
    // too, and the name of the setting cut, when it is one of ours; where the copy of the file
    // as it was found went (none when it could not be made: damagedMoveFailure says why).
    QStringList unreadableSettings;
    bool cutShort = false;
    std::optional<QString> cutSetting;
    std::optional<QString> damagedCopiedTo;
    // Settings whose stored values were out of their range (brought to the nearer end of it,
    // or to their defaults) at start, by stored name; the microphone calibration files dropped
    // from the settings, each as "<channel>: <why>".
    QStringList adjustedSettings;
    QStringList droppedCalibrationFiles;

    bool operator==(const SettingsFileProblems&) const = default;
};

// The main window's notice texts for the problems, each none when there is nothing to tell.
// Settings are named as the user knows them (SettingLabels.h).
std::optional<QString> settingsSaveNotice(const SettingsFileProblems& problems);
std::optional<QString> settingsDamagedNotice(const SettingsFileProblems& problems);

class Persistence final : public QObject {
    Q_OBJECT

public:
    // The settings' names (SettingKey.h).
    using Key = SettingKey;

    // The store in the XDG config folder.
    Persistence();
    // A store in the given INI file (tests, tools).
    explicit Persistence(const QString& iniFilePath);
    ~Persistence();
    Persistence(const Persistence&) = delete;
    Persistence& operator=(const Persistence&) = delete;

    static QString defaultFilePath();
    // The settings file (also while this run's settings go to a temporary file instead).
    QString filePath() const;

    const SettingsFileProblems& problems() const { return problems_; }

    // Called once, after every setting was read and before anything is written: the settings
    // whose entries are there but could not be read. With any (the line a cut file ends in
    // counts as one), or with a file cut short, the file as it was found is kept aside, those
    // entries are dropped and problems() tells (see the top of this file).
    void keepAsideUnreadable(const std::vector<Key>& unreadable);
    // Called once, after the restore wrote back the values it brought into range: the settings
    // adjusted and the calibration files dropped, which problems() then tells.
    void noteAdjusted(const std::vector<Key>& adjusted, const std::vector<QString>& droppedCalibrationFiles);

    // "Tonvista." followed by the key's raw value.
    static QString fullKey(Key key);

    bool contains(Key key) const;
    void remove(Key key);

    // Strings. None removes the entry. A stored number reads as its text; any other
    // non-string entry reads as none.
    void saveString(Key key, const std::optional<std::string>& value);
    std::optional<std::string> loadString(Key key) const;

    // Doubles. A value that is not finite is refused (returns false, the entry stays).
    // Loading: none when absent; a number or numeric text gives its value; any other entry
    // (text that is no number, a text naming NaN or infinity) is unreadable (none).
    bool saveDouble(Key key, double value);
    std::optional<double> loadDouble(Key key) const;

    // Identifiers as upper-case text; none is written as the empty string (not removed).
    // Loading gives none for an absent entry and for a text that is no identifier.
    void saveIdentifier(Key key, const std::optional<QUuid>& value);
    std::optional<QUuid> loadIdentifier(Key key) const;

    // The main input's target-curve choice under "targetCurveName": a name, or the empty
    // string for the explicit choice of no curve, so that it survives a relaunch.
    // Loading: std::nullopt when nothing is stored (a first launch: the caller's default
    // curve applies), an empty inner optional for the stored choice of none.
    void saveTargetCurveName(const std::optional<std::string>& name);
    std::optional<std::optional<std::string>> loadTargetCurveName() const;

    // Every other value as JSON. Returns false when the value could not be encoded (the
    // previous entry stays). The bodies are in PersistenceCoding.h.
    template <JsonCodable T>
    bool save(Key key, const T& value);
    // None removes the entry.
    template <JsonCodable T>
    bool save(Key key, const std::optional<T>& value);
    template <JsonCodable T>
    std::optional<T> load(Key key) const;

    // How an entry (as QSettings hands it back: typed within this process, text after a
    // relaunch) reads as each stored form. These never throw.
    static std::optional<std::string> stringReading(const QVariant& entry);
    // For an entry that exists (none for an invalid QVariant, like any non-number).
    static std::optional<double> doubleReading(const QVariant& entry);
    template <JsonCodable T>
    static std::optional<T> jsonReading(const QVariant& entry);

signals:
    // After problems() changed.
    void problemsChanged();

private:
    void openStore();
    void storeData(Key key, const QByteArray& data);
    QVariant entry(Key key) const;
    // The parsed JSON of a byte-array entry; none when absent, not a byte array or not JSON.
    static std::optional<sonacore::Json> parseJson(const QVariant& entry);
    void flush();
    // QSettings over a private copy of storePath_ (see the top of this file).
    void openStage();
    // Writes the copy over storePath_ when it changed; the failure as saveFailure tells it.
    std::optional<QString> writeStage();
    // saveFailure's text for a failure of the copy, and for one of the settings file.
    QString stageFailure() const;
    QString failureText(const FileWriteFailure& failure) const;

    // Left where it is and never written over: this run's settings go to a temporary file
    // (what the store holds is carried over).
    void writeToSessionFile();

    QString filePath_;
    // The file as found at opening, kept until keepAsideUnreadable() (only when it stays).
    QByteArray found_;
    // Where this run's settings are written: the settings file, or a temporary file when a
    // damaged settings file could not be moved aside.
    QString storePath_;
    std::unique_ptr<QTemporaryDir> sessionFolder_;
    // The private copy QSettings writes (none when no temporary folder could be made: QSettings
    // then writes storePath_ itself), and the bytes storePath_ holds from this run's last
    // write or its opening.
    std::unique_ptr<QTemporaryDir> stageFolder_;
    QString stagePath_;
    std::optional<QByteArray> written_;
    std::unique_ptr<QSettings> m_settings;
    SettingsFileProblems problems_;
};

} // namespace tonvista
