/*
 * Keeps settings profiles as JSON files in one folder and mirrors that folder in memory. reload()
 * is the centre: it reads the ".json" entries, parts them into readable profiles and damaged
 * files, and replaces both lists together with the map from name to path. Saving and importing go
 * through write(), which encodes, writes the whole file and then reloads; deleting reloads too, so
 * the lists come from the disk and not from the change just made. Imports pass through
 * uniqueName() first, so they replace no listed profile. Failures become a message that stays in
 * errorMessage_ until it is cleared or replaced.
 */
#include "engine/profiles/ProfileStore.h"

#include "engine/files/WholeFileWriter.h"
#include "engine/profiles/ProfileTarget.h"
#include "engine/settings/Persistence.h"
#include "engine/settings/PersistenceCoding.h"

#include "sonacore/JsonCoding.h"

#include <QChar>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <variant>

namespace tonvista {

using Key = SettingKey;
using sonacore::DecodeError;
using sonacore::EncodeError;
using sonacore::Json;
namespace json = sonacore::json;
namespace fs = std::filesystem;

namespace {

fs::path fsPath(const QString& path)
{
    // encodeName() gives the bytes QFile itself opens the path with, so the checks made through
    // std::filesystem and the reads made through QFile mean the same file.
    return fs::path(QFile::encodeName(path).toStdString());
}

// Anything at the path, a dangling symbolic link included.
bool somethingExists(const QString& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(fsPath(path), error));
}

QString quoted(const QString& name)
{
    return QStringLiteral("\"") + name + QStringLiteral("\"");
}

bool isBlank(const QString& name)
{
    return name.trimmed().isEmpty();
}

// The profile file's date form: "YYYY-MM-DDTHH:MM:SSZ", nothing more and nothing less.
std::chrono::system_clock::time_point decodeSavedAt(const Json& value)
{
    const std::string text = json::toString(value, "savedAt");
    // The shape is tested before parsing, so a fraction of a second or a numeric offset is refused
    // whatever the parser would take: a time ending in "00.5Z" makes 22 characters, not 20.
    const bool shaped = text.size() == 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':'
        && text[16] == ':' && text[19] == 'Z';
    const auto date = shaped ? json::parseISO8601(text) : std::nullopt;
    if (!date)
        throw DecodeError("savedAt: expected a date such as 2026-12-15T09:30:00Z");
    return *date;
}

// A profile file is a few kilobytes; anything far larger is not one and is not read whole.
constexpr qint64 maxProfileFileBytes = 16 * 1024 * 1024;

// Why a chosen file gave no bytes to decode.
struct ReadFailure {
    enum class Kind { notRegularFile, unreadable, notProfile } kind;
    QString reason; // the system's text, for unreadable files
};

// Reads a regular file (following a link); anything else is refused unread, so that a FIFO or
// a device chosen by mistake never blocks.
std::variant<QByteArray, ReadFailure> readProfileFile(const QString& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(fsPath(path), error);
    if (error) // a dangling link, a file gone since it was chosen, a folder we may not enter
        return ReadFailure{ReadFailure::Kind::unreadable, QString::fromStdString(error.message())};
    if (!fs::is_regular_file(status))
        return ReadFailure{ReadFailure::Kind::notRegularFile, {}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadFailure{ReadFailure::Kind::unreadable, file.errorString()};
    // Tested before readAll(), so an oversized file is not loaded into memory. The limit is
    // 16,777,216 bytes while the reason counts in millions, so a file just above it is told as
    // "16.8 MB".
    if (file.size() > maxProfileFileBytes) // the reason: its size
        return ReadFailure{ReadFailure::Kind::notProfile,
            QStringLiteral("%1 MB").arg(QLocale::c().toString(static_cast<double>(file.size()) / 1e6, 'f', 1))};
    QByteArray bytes = file.readAll();
    // readAll() returns what it got before an error, so without this test a partly read file would
    // go on as if it were whole.
    if (file.error() != QFileDevice::NoError)
        return ReadFailure{ReadFailure::Kind::unreadable, file.errorString()};
    return bytes;
}

// "<path>: <reason>": which file failed and why.
QString fileFailure(const QString& path, const QString& reason)
{
    return path + QStringLiteral(": ") + reason;
}

// Writes the whole file or nothing (the target stays as it was); which file failed and why
// when it fails.
std::optional<QString> writeWhole(const QString& path, const QByteArray& bytes)
{
    if (const auto failure = writeWholeFile(path, bytes))
        return fileFailure(path, failure->description());
    return std::nullopt;
}

// The longest file name the file systems of a desktop take, in bytes.
constexpr qsizetype maxFileNameBytes = 255;

// `text` cut at the end of a character (a whole grapheme: an emoji with its joiners, a letter
// with its marks) so that it takes at most `bytes` bytes in UTF-8.
QString cutToBytes(const QString& text, qsizetype bytes)
{
    if (text.toUtf8().size() <= bytes)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    qsizetype used = 0;
    // Each step adds one grapheme if its UTF-8 bytes still fit. "éé" with room for 3 bytes takes
    // the first letter (2 bytes), finds that the second would make 4, and stops with "é". The walk
    // also ends when toNextBoundary() gives -1.
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        const qsizetype size = QStringView(text).mid(end, next - end).toUtf8().size();
        if (used + size > bytes)
            break;
        used += size;
        end = next;
    }
    return text.left(end);
}

} // namespace

// Walks both names in step, one run of digits or of other characters at a time. "Show 2" against
// "Show 10" finds "Show " equal, then "2" against "10": one digit against two, so the result is
// -1. Different names can compare equal, such as "Show 2" and "Show 02" or "show" and "Show", so 0
// does not mean the same profile.
int compareProfileNames(const QString& a, const QString& b)
{
    auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    auto run = [&](const QString& s, qsizetype& i) {
        const qsizetype start = i;
        const bool digits = isDigit(s[i]);
        while (i < s.size() && isDigit(s[i]) == digits)
            ++i;
        return QStringView(s).mid(start, i - start);
    };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const QStringView x = run(a, i);
        const QStringView y = run(b, j);
        if (isDigit(x.front()) && isDigit(y.front())) {
            // By value: leading zeros dropped, then the longer run is the larger number.
            QStringView u = x;
            QStringView v = y;
            while (u.size() > 1 && u.front() == u'0')
                u = u.mid(1);
            while (v.size() > 1 && v.front() == u'0')
                v = v.mid(1);
            // Lengths first, then characters: nothing is converted to an integer, so a run of
            // digits of any length can't overflow.
            if (u.size() != v.size())
                return u.size() < v.size() ? -1 : 1;
            if (const int c = u.compare(v); c != 0)
                return c;
        } else {
            const int c = QString::localeAwareCompare(x.toString().toCaseFolded(), y.toString().toCaseFolded());
            if (c != 0)
                return c;
            if (const int d = x.compare(y, Qt::CaseInsensitive); d != 0)
                return d;
        }
    }
    const qsizetype restA = a.size() - i;
    const qsizetype restB = b.size() - j;
    return restA == restB ? 0 : (restA < restB ? -1 : 1);
}

QString profileFileBaseName(const QString& name, const QString& suffix)
{
    static const QString replaced = QStringLiteral("/\\:?%*|\"<>");
    QString base;
    // Whole code points, so that a character outside the basic plane gets its own category and not
    // that of half a surrogate pair. The test for < 0x80 comes before the narrowing to 16 bits,
    // which would turn U+1002F into "/".
    for (const char32_t code : name.toUcs4()) {
        const auto category = QChar::category(code);
        if ((code < 0x80 && replaced.contains(QChar(static_cast<char16_t>(code)))) || category == QChar::Other_Control
            || category == QChar::Other_Format)
            base += u'-';
        else
            base += QString::fromUcs4(&code, 1);
    }
    // Done after the replacements, on the final first character: ".." becomes "_..", an ordinary
    // file name and no longer the parent folder.
    if (base.startsWith(u'.'))
        base.prepend(u'_');
    if (base.isEmpty())
        base = QStringLiteral("Profile");
    return cutToBytes(base, maxFileNameBytes - suffix.toUtf8().size() - qsizetype(sizeof(".json") - 1));
}

std::optional<QString> profileFileDamage(const QByteArray& bytes)
{
    // Tested before the zero-byte check, which is also true of no bytes at all.
    if (bytes.isEmpty())
        return QStringLiteral("the file is empty");
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; }))
        return QStringLiteral("the file holds nothing but zero bytes");
    try {
        // Parsed here only for the position of an error, which decode() doesn't report. A failure
        // at or past the last byte is told as a cut file, an earlier one as text that isn't JSON.
        [[maybe_unused]] const Json parsed = Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::parse_error& error) {
        if (error.byte >= static_cast<std::size_t>(bytes.size()))
            return QStringLiteral("the file is cut short");
        return QStringLiteral("the file isn\u2019t JSON");
    } catch (const Json::exception&) {
        return QStringLiteral("the file isn\u2019t JSON");
    }
    try {
        ProfileStore::decode(bytes);
    } catch (const std::exception& error) {
        return QStringLiteral("it isn\u2019t a complete profile (%1)").arg(QString::fromUtf8(error.what()));
    }
    return std::nullopt;
}

ProfileStore::ProfileStore(Persistence& settings, QString folder, QObject* parent)
    : QObject(parent), settings_(settings), folder_(std::move(folder))
{
    // Read before reload(), which clears a stored name that the folder no longer holds; read after
    // it, a stale name would stay active.
    if (auto name = settings_.loadString(Key::activeProfileName))
        activeProfileName_ = QString::fromStdString(*name);
    includeAudioAndCalibration_ = settings_.load<bool>(Key::profilesIncludeAudioAndCalibration).value_or(true);
    reload();
}

ProfileStore::~ProfileStore() = default;

QString ProfileStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tonvista/Profiles");
}

// The pointer leads into profiles_, so it is good only until the next reload(), which saving,
// importing and deleting run too.
const SettingsProfile* ProfileStore::profileNamed(const QString& name) const
{
    const auto it = std::find_if(
        profiles_.begin(), profiles_.end(), [&name](const SettingsProfile& p) { return p.name == name; });
    return it == profiles_.end() ? nullptr : &*it;
}

std::optional<QString> ProfileStore::filePath(const QString& name) const
{
    const auto it = filePaths_.find(name);
    return it == filePaths_.end() ? std::nullopt : std::optional<QString>(it->second);
}

void ProfileStore::setIncludeAudioAndCalibration(bool include)
{
    includeAudioAndCalibration_ = include;
    settings_.save(Key::profilesIncludeAudioAndCalibration, include);
    emit changed();
}

void ProfileStore::setNewProfileName(const QString& name)
{
    if (name == newProfileName_)
        return;
    newProfileName_ = name;
    emit changed();
}

void ProfileStore::clearErrorMessage()
{
    if (!errorMessage_)
        return;
    errorMessage_.reset();
    emit changed();
}

// Only stores the text, replacing an earlier one; the caller sees to changed().
void ProfileStore::setError(const QString& message)
{
    errorMessage_ = message;
}

void ProfileStore::setActiveProfileName(const std::optional<QString>& name)
{
    activeProfileName_ = name;
    settings_.saveString(Key::activeProfileName,
        name ? std::optional<std::string>(name->toStdString()) : std::nullopt); // none removes it
}

// The new lists are built aside and put in place at the end, so that the profiles, the damaged
// files and the paths change together. A folder that doesn't exist yet sets `error`: the loop is
// skipped and all three end up empty.
void ProfileStore::reload()
{
    std::vector<SettingsProfile> kept;
    std::vector<DamagedProfileFile> damaged;
    std::map<QString, QString> paths;
    std::error_code error;
    fs::directory_iterator entries(fsPath(folder_), error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        // The match is exact, and a name that is only ".json" has no extension, so "Show.JSON" and
        // ".json" are passed over without being listed as damaged.
        if (entry.path().extension() != ".json")
            continue;
        const QString path = QFile::decodeName(QByteArray::fromStdString(entry.path().string()));
        const QString fileName = QFileInfo(path).fileName();
        // Only regular files are read: a link may lead anywhere, and a FIFO would block the
        // listing.
        std::error_code statusError;
        if (!fs::is_regular_file(entry.symlink_status(statusError))) {
            damaged.push_back({fileName, QStringLiteral("it isn\u2019t a regular file")});
            continue;
        }
        const auto read = readProfileFile(path);
        if (const auto* failure = std::get_if<ReadFailure>(&read)) {
            damaged.push_back({fileName,
                failure->kind == ReadFailure::Kind::notProfile
                    ? QStringLiteral("the file is far too large for a profile (%1)").arg(failure->reason)
                    : QStringLiteral("it can\u2019t be read (%1)").arg(failure->reason)});
            continue;
        }
        const QByteArray& bytes = std::get<QByteArray>(read);
        if (const auto damage = profileFileDamage(bytes)) {
            damaged.push_back({fileName, *damage});
            continue;
        }
        try {
            SettingsProfile profile = decode(bytes);
            // Such a file goes to neither list. Names are looked up exactly, so "show" and "Show"
            // are two profiles.
            if (isBlank(profile.name) || paths.contains(profile.name))
                continue; // the first file of a name wins
            paths.emplace(profile.name, path);
            kept.push_back(std::move(profile));
        } catch (const std::exception&) {
            continue; // not a profile
        }
    }
    // Stable, because names that differ can compare equal; those keep the order in which the
    // folder listed them.
    std::stable_sort(kept.begin(), kept.end(),
        [](const SettingsProfile& a, const SettingsProfile& b) { return compareProfileNames(a.name, b.name) < 0; });
    profiles_ = std::move(kept);
    damaged_ = std::move(damaged);
    filePaths_ = std::move(paths);
    if (activeProfileName_ && !filePaths_.contains(*activeProfileName_))
        setActiveProfileName(std::nullopt);
    emit changed();
}

// `failure` must point to a string; it is set only when the result is false. Folder, encoding and
// file are tried in that order, so a profile that can't be encoded leaves the file on disk as it
// was.
bool ProfileStore::write(const SettingsProfile& profile, QString* failure)
{
    auto failed = [&](const QString& description) {
        *failure = QStringLiteral("Couldn\u2019t save %1: %2").arg(quoted(profile.name), description);
        return false;
    };
    std::error_code folderError;
    fs::create_directories(fsPath(folder_), folderError);
    if (folderError)
        return failed(fileFailure(folder_, QString::fromStdString(folderError.message())));
    // A listed name is written over its own file, whatever that file is called. Any other gets a
    // path where nothing was found, so a damaged file, which isn't in the map, keeps its place.
    const QString target = filePath(profile.name).value_or(newFilePath(profile.name));
    QByteArray bytes;
    try {
        bytes = encode(profile);
    } catch (const EncodeError& error) {
        return failed(QString::fromStdString(error.what()));
    }
    if (const auto reason = writeWhole(target, bytes))
        return failed(*reason);
    reload();
    return true;
}

void ProfileStore::saveCurrent(ProfileTarget& engine, const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    std::string reason;
    const auto snapshot = engine.captureSettings(&reason);
    if (!snapshot) {
        setError(QStringLiteral("Couldn\u2019t save %1: %2").arg(quoted(trimmed), QString::fromStdString(reason)));
        emit changed();
        return;
    }
    SettingsProfile profile;
    profile.name = trimmed;
    // decodeSavedAt() takes whole seconds only, so the fraction is dropped before the date is
    // written.
    profile.savedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    profile.settings = *snapshot;
    QString failure;
    if (write(profile, &failure))
        setActiveProfileName(trimmed);
    else
        setError(failure);
    emit changed();
}

void ProfileStore::deleteProfile(const SettingsProfile& profile)
{
    // Copied out of the map, which reload() replaces. `profile` may itself be an element of
    // profiles(), so it must not be used after the reload() at the end.
    const auto path = filePath(profile.name);
    if (!path)
        return;
    std::error_code error;
    // remove() returns false without an error when there was nothing at the path. That is turned
    // into an error here, so that a file already gone is reported instead of passing as deleted.
    if (!fs::remove(fsPath(*path), error) && !error)
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    if (error)
        setError(QStringLiteral("Couldn\u2019t delete %1: %2")
                     .arg(quoted(profile.name), fileFailure(*path, QString::fromStdString(error.message()))));
    reload(); // also after a failure; clears the active profile when its file is gone
}

// Leaves the store's own lists alone: no reload and no change of the active profile. A file
// exported into the profile folder is listed only after the next reload().
bool ProfileStore::exportProfile(const SettingsProfile& profile, const QString& path)
{
    std::optional<QString> reason;
    try {
        reason = writeWhole(path, encode(profile));
    } catch (const EncodeError& error) {
        reason = QString::fromStdString(error.what());
    }
    if (!reason)
        return true;
    setError(QStringLiteral("Couldn\u2019t export %1: %2").arg(quoted(profile.name), *reason));
    emit changed();
    return false;
}

QString ProfileStore::suggestedExportFileName(const SettingsProfile& profile)
{
    return profileFileBaseName(profile.name) + QStringLiteral(".json");
}

void ProfileStore::importFiles(const QStringList& paths)
{
    // The files not imported, by reason, in the order chosen.
    QStringList notProfiles;
    QStringList notRegular;
    QStringList unreadable;
    QStringList saveFailures;
    for (const QString& path : paths) {
        const QString fileName = QFileInfo(path).fileName();
        const auto read = readProfileFile(path);
        if (const auto* failure = std::get_if<ReadFailure>(&read)) {
            switch (failure->kind) {
            case ReadFailure::Kind::notRegularFile:
                notRegular << fileName;
                break;
            case ReadFailure::Kind::unreadable:
                unreadable << QStringLiteral("%1 (%2)").arg(fileName, failure->reason);
                break;
            case ReadFailure::Kind::notProfile:
                notProfiles << fileName;
                break;
            }
            continue;
        }
        std::optional<SettingsProfile> profile;
        try {
            profile = decode(std::get<QByteArray>(read));
        } catch (const std::exception&) {
            // not a profile: rejected below
        }
        if (!profile || isBlank(profile->name)) {
            notProfiles << fileName;
            continue;
        }
        // write() reloads after each success, so this sees the files imported before it: two
        // chosen files both named "Show" are stored as "Show" and "Show (2)" when neither name was
        // taken.
        profile->name = uniqueName(profile->name); // format and date as they were
        QString failure;
        if (!write(*profile, &failure))
            saveFailures << failure;
    }
    // Every failure of the import is told, one line per reason, each file by its name.
    QStringList messages = saveFailures;
    if (!notProfiles.isEmpty())
        messages << QStringLiteral("Not a valid Tonvista profile: ") + notProfiles.join(QStringLiteral(", "));
    if (!notRegular.isEmpty())
        messages << QStringLiteral("Not a regular file: ") + notRegular.join(QStringLiteral(", "));
    if (!unreadable.isEmpty())
        messages << QStringLiteral("Couldn\u2019t read: ") + unreadable.join(QStringLiteral(", "));
    if (!messages.isEmpty())
        setError(messages.join(u'\n'));
    emit changed();
}

void ProfileStore::load(const SettingsProfile& profile, ProfileTarget& engine)
{
    engine.applySettings(profile.settings, includeAudioAndCalibration_);
    setActiveProfileName(profile.name);
    emit changed();
}

QString ProfileStore::uniqueName(const QString& name) const
{
    // Asks the listed names, not the files on disk; finding a free path is left to newFilePath().
    if (!filePaths_.contains(name))
        return name;
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        if (!filePaths_.contains(candidate))
            return candidate;
    }
}

// Different names can give one file name: "Set: A" and "Set? A" both become "Set- A.json", so the
// second is stored as "Set- A 2.json". The number is also passed to profileFileBaseName(), which
// cuts a long name further to leave room for it.
QString ProfileStore::newFilePath(const QString& name) const
{
    const QDir folder(folder_);
    QString candidate = folder.filePath(profileFileBaseName(name) + QStringLiteral(".json"));
    for (int n = 2; somethingExists(candidate); ++n) {
        const QString suffix = QStringLiteral(" %1").arg(n);
        candidate = folder.filePath(profileFileBaseName(name, suffix) + suffix + QStringLiteral(".json"));
    }
    return candidate;
}

QByteArray ProfileStore::encode(const SettingsProfile& profile)
{
    Json object = Json::object(); // keys sorted at every depth (nlohmann's std::map objects)
    object["format"] = profile.format;
    object["name"] = profile.name.toStdString();
    object["savedAt"] = json::formatISO8601(profile.savedAt);
    object["settings"] = profile.settings.toJson();
    // dump() throws on a string that isn't valid UTF-8. write() and exportProfile() catch only
    // EncodeError, so the library's exception is turned into that.
    try {
        return QByteArray::fromStdString(object.dump(2) + "\n");
    } catch (const Json::exception& error) {
        throw EncodeError(error.what());
    }
}

SettingsProfile ProfileStore::decode(const QByteArray& bytes)
{
    // Parsing without exceptions gives a discarded value for bad text, so callers get a
    // DecodeError and not an error type of the JSON library.
    const Json object = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (object.is_discarded())
        throw DecodeError("not JSON");
    if (!object.is_object())
        throw DecodeError("expected an object");
    SettingsProfile profile;
    // Members are read in this order and the first bad one ends the decoding by throwing, so a
    // damage reason tells one problem even if there are more. The format number is kept as read,
    // and an import writes the same one back.
    profile.format = json::requireInt32(object, "format");
    profile.name = QString::fromStdString(json::requireString(object, "name"));
    profile.savedAt = decodeSavedAt(json::require(object, "savedAt"));
    profile.settings = SettingsSnapshot::fromJson(json::require(object, "settings"));
    return profile;
}

} // namespace tonvista
