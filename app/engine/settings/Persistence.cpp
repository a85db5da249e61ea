#include "engine/settings/PersistenceCoding.h"
#include "engine/settings/SettingLabels.h"

#include "engine/files/WholeFileWriter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMetaType>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace tonvista {

namespace {

// What every stored setting's name begins with.
constexpr QStringView keyPrefix = u"Tonvista.";

bool isNumberType(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// The whole text as a number, in the C locale whatever the desktop's locale: none for a text
// that is not a number, NaN for one beyond the range of a double.
std::optional<double> parseNumber(const QString& text)
{
    const std::string utf8 = text.trimmed().toStdString();
    if (utf8.empty())
        return std::nullopt;
    const char* first = utf8.data();
    const char* last = first + utf8.size();
    if (*first == '+') { // written by hand; never by us
        ++first;
        if (first != last && *first == '-')
            return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (end != last)
        return std::nullopt;
    if (error == std::errc::result_out_of_range) // beyond what a double holds: no usable value
        return std::numeric_limits<double>::quiet_NaN();
    if (error != std::errc())
        return std::nullopt;
    return value;
}

QString errorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

std::string localPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// The lines of a file that ends inside one (QSettings ends every line it writes), without
// that last line; none for a file that ends with a whole line.
std::optional<QByteArray> wholeLinesOfCutFile(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.endsWith('\n'))
        return std::nullopt;
    return bytes.left(bytes.lastIndexOf('\n') + 1);
}

bool holdsOurs(const QStringList& keys)
{
    return std::any_of(keys.begin(), keys.end(), [](const QString& k) { return k.startsWith(keyPrefix); });
}

// Whether Qt's INI reader reads the bytes without a format error, and finds our settings.
bool readsAsSettings(const QByteArray& bytes)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("lines.conf"));
    if (QFile file(path); !folder.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    const QSettings reader(path, QSettings::IniFormat);
    const QStringList keys = reader.allKeys();
    return reader.status() == QSettings::NoError && holdsOurs(keys);
}

// True when the file is there but cannot be read as our settings (with `reason` the system's
// words when it cannot be opened): it cannot be opened, Qt's
// INI reader finds lines it cannot read (binary data, JSON, free text) other than the last
// line of our settings cut short (Persistence::keepAsideUnreadable deals with that one), or
// it holds keys but none of ours (another program's file). An absent file is a first launch;
// something that is not a regular file is left to the writes to report.
bool unreadableAsSettings(const QString& path, std::optional<QString>& reason)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    if (const int fd = ::open(localPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); fd < 0) {
        reason = errorText(errno);
        return true;
    } else {
        ::close(fd);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return true;
    }
    // A separate reader: the store's own object opens the file only after the move.
    const QSettings reader(path, QSettings::IniFormat);
    const QStringList keys = reader.allKeys(); // reads the file; status() is set by the read
    if (reader.status() == QSettings::FormatError) {
        const auto whole = wholeLinesOfCutFile(file.readAll());
        if (!whole || !readsAsSettings(*whole))
            return true;
    }
    return !keys.isEmpty() && !holdsOurs(keys);
}

// Renames `from` to `to` unless something is at `to`: 0, or the error number (EEXIST when
// taken).
int renameNoReplace(const QString& from, const QString& to)
{
    const std::string source = localPath(from);
    const std::string target = localPath(to);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without no-replace renames: a second link, then the old name goes.
    if (::link(source.c_str(), target.c_str()) != 0)
        return errno;
    ::unlink(source.c_str());
    return 0;
}

// Puts the damaged file's bytes at "<file>.damaged-YYYYMMDD-HHMMSS" (local time) beside it,
// with "-2", "-3" … added while that name is taken: `place` makes the new file at the name it
// is given and answers 0, or the error number (EEXIST when taken). The new path, or the reason
// it could not be made.
std::optional<QString> putAside(
    const QString& path, const std::function<int(const QString& target)>& place, QString* failure)
{
    const QString base
        = path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n <= 100; ++n) {
        const QString target = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        const int error = place(target);
        if (error == 0)
            return target;
        if (error != EEXIST) {
            *failure = errorText(error);
            return std::nullopt;
        }
    }
    *failure = errorText(EEXIST);
    return std::nullopt;
}

std::optional<QString> moveAside(const QString& path, QString* failure)
{
    return putAside(
        path, [&path](const QString& target) { return renameNoReplace(path, target); }, failure);
}

// Writes `bytes` to a new file at `target` (never over one that is there), whole and flushed
// to the disk, or not at all: 0, or the error number.
int writeNewFile(const QString& target, const QByteArray& bytes)
{
    const std::string name = localPath(target);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    int error = 0;
    for (qsizetype done = 0; done < bytes.size() && error == 0;) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += n;
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(name.c_str());
    return error;
}

std::optional<QString> copyAside(const QString& path, const QByteArray& bytes, QString* failure)
{
    return putAside(
        path, [&bytes](const QString& target) { return writeNewFile(target, bytes); }, failure);
}

// The key of the line a file cut short ends in (the text before its "="), or none when the
// file ends with a whole line or the cut came before the "=" (QSettings then reads no entry).
std::optional<QString> cutLineKey(const QByteArray& bytes)
{
    const auto whole = wholeLinesOfCutFile(bytes);
    if (!whole)
        return std::nullopt;
    const QByteArray line = bytes.mid(whole->size());
    const qsizetype equals = line.indexOf('=');
    if (equals < 0)
        return std::nullopt;
    return QString::fromUtf8(line.left(equals)).trimmed();
}

// Why the settings file cannot be written, found by doing what the store's write does: make
// the folder, write a file of our own in it (the new file is written beside the old one and
// renamed over it), open the file itself for writing.
QString writeFailureReason(const QString& path)
{
    namespace fs = std::filesystem;
    const fs::path file(localPath(path));
    const fs::path folder = file.parent_path();
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        fs::create_directories(folder, error);
        if (error)
            return QString::fromStdString(error.message());
    }
    std::string probeName = file.filename().string();
    probeName.insert(0, 1, '.');
    probeName.append(".XXXXXX");
    std::string probe = (folder / probeName).string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return errorText(errno);
    int written = ::write(fd, "\n", 1) == 1 ? 0 : errno;
    if (::close(fd) != 0 && written == 0)
        written = errno;
    ::unlink(probe.c_str());
    if (written != 0)
        return errorText(written);
    if (fs::exists(fs::symlink_status(file, error))) {
        const int existing = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        if (existing < 0)
            return errorText(errno);
        ::close(existing);
    }
    return QStringLiteral("the file couldn\u2019t be written");
}

} // namespace

std::optional<QString> settingsSaveNotice(const SettingsFileProblems& problems)
{
    if (!problems.saveFailure)
        return std::nullopt;
    return QStringLiteral("Settings can\u2019t be saved: %1. Changes last until Tonvista quits.")
        .arg(*problems.saveFailure);
}

namespace {

QString labelList(const QStringList& storedNames)
{
    QStringList named;
    for (const QString& name : storedNames)
        named << settingLabel(name);
    return named.join(QStringLiteral(", "));
}

// What the restore changed, none when nothing.
std::optional<QString> adjustedNotice(const SettingsFileProblems& problems)
{
    QStringList parts;
    QStringList adjusted = problems.adjustedSettings;
    if (!problems.droppedCalibrationFiles.isEmpty()) {
        // Told below with the reason.
        adjusted.removeAll(QStringLiteral("calibration"));
        adjusted.removeAll(QStringLiteral("extraChannels"));
    }
    if (!adjusted.isEmpty())
        parts
            << QStringLiteral("These settings were out of range and were set within it: %1.").arg(labelList(adjusted));
    if (!problems.droppedCalibrationFiles.isEmpty())
        parts << QStringLiteral("A microphone calibration file that no microphone came with was removed from the "
                                "settings \u2014 %1. Load a valid file in Settings \u203a Audio.")
                     .arg(problems.droppedCalibrationFiles.join(QStringLiteral("; ")));
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(u' ');
}

std::optional<QString> damagedFileNotice(const SettingsFileProblems& problems)
{
    if (!problems.damagedFile)
        return std::nullopt;
    if (problems.cutShort || !problems.unreadableSettings.isEmpty()) {
        QStringList parts;
        QStringList others = problems.unreadableSettings;
        if (problems.cutShort && problems.cutSetting) {
            others.removeAll(*problems.cutSetting);
            parts << QStringLiteral("The settings file was cut short: %1 and every setting stored after it went back "
                                    "to their defaults.")
                         .arg(settingLabel(*problems.cutSetting));
        } else if (problems.cutShort) {
            parts << QStringLiteral("The settings file was cut short: the settings stored at its end went back to "
                                    "their defaults.");
        }
        if (!others.isEmpty())
            parts << QStringLiteral("These settings couldn\u2019t be read and went back to their defaults: %1.")
                         .arg(labelList(others));
        if (problems.damagedCopiedTo)
            parts << QStringLiteral("The file as it was is kept as %1.").arg(*problems.damagedCopiedTo);
        else
            parts << QStringLiteral("The file %1 couldn\u2019t be kept aside: %2. It is left as it was; changes last "
                                    "until Tonvista quits.")
                         .arg(*problems.damagedFile, problems.damagedMoveFailure.value_or(QString()));
        return parts.join(u' ');
    }
    // "couldn't be read (permission denied)" when the system said why.
    const QString why
        = problems.damagedReason ? QStringLiteral(" (%1)").arg(problems.damagedReason->toLower()) : QString();
    if (problems.damagedMovedTo)
        return QStringLiteral("The settings file couldn\u2019t be read%1 and was moved to %2. Tonvista started with "
                              "default settings.")
            .arg(why, *problems.damagedMovedTo);
    return QStringLiteral("The settings file %1 couldn\u2019t be read%2 and couldn\u2019t be moved aside: %3. "
                          "Tonvista started with default settings; changes last until Tonvista quits.")
        .arg(*problems.damagedFile, why, problems.damagedMoveFailure.value_or(QString()));
}

} // namespace

std::optional<QString> settingsDamagedNotice(const SettingsFileProblems& problems)
{
    const std::optional<QString> damaged = damagedFileNotice(problems);
    const std::optional<QString> adjusted = adjustedNotice(problems);
    if (damaged && adjusted)
        return *damaged + u' ' + *adjusted;
    return damaged ? damaged : adjusted;
}

Persistence::Persistence() : Persistence(defaultFilePath()) { }

Persistence::Persistence(const QString& iniFilePath) : filePath_(iniFilePath), storePath_(iniFilePath)
{
    openStore();
}

Persistence::~Persistence() = default;

void Persistence::openStore()
{
    if (unreadableAsSettings(filePath_, problems_.damagedReason)) {
        problems_.damagedFile = filePath_;
        QString failure;
        problems_.damagedMovedTo = moveAside(filePath_, &failure);
        if (!problems_.damagedMovedTo) {
            problems_.damagedMoveFailure = failure;
            // Left where it is and never written over: this run's settings go elsewhere.
            sessionFolder_ = std::make_unique<QTemporaryDir>();
            storePath_ = sessionFolder_->filePath(QStringLiteral("Tonvista.conf"));
        }
    } else if (QFile file(filePath_); QFileInfo(filePath_).isFile() && file.open(QIODevice::ReadOnly)) {
        // Read by QSettings just after: kept as found in case some of it cannot be read.
        found_ = file.readAll();
    }
    openStage();
}

void Persistence::openStage()
{
    // QSettings writes its file in place of the old one even when the disk filled during the
    // write (its buffered bytes fail only at the commit, which it does not check): it writes a
    // private copy instead, and only a complete copy goes to the settings file, through the
    // one writer.
    stageFolder_ = std::make_unique<QTemporaryDir>();
    if (!stageFolder_->isValid()) { // no temporary folder at all: QSettings writes the file itself
        stageFolder_.reset();
        stagePath_.clear();
        m_settings = std::make_unique<QSettings>(storePath_, QSettings::IniFormat);
        return;
    }
    stagePath_ = stageFolder_->filePath(QStringLiteral("Tonvista.conf"));
    written_.reset();
    if (QFile file(storePath_); QFileInfo(storePath_).isFile() && file.open(QIODevice::ReadOnly)) {
        written_ = file.readAll();
        QFile stage(stagePath_);
        if (!stage.open(QIODevice::WriteOnly) || stage.write(*written_) != written_->size() || !stage.flush()) {
            stage.close();
            stage.remove(); // the settings file is left alone, and the store starts from it
            stageFolder_.reset();
            stagePath_.clear();
            m_settings = std::make_unique<QSettings>(storePath_, QSettings::IniFormat);
            return;
        }
    }
    m_settings = std::make_unique<QSettings>(stagePath_, QSettings::IniFormat);
}

void Persistence::writeToSessionFile()
{
    sessionFolder_ = std::make_unique<QTemporaryDir>();
    storePath_ = sessionFolder_->filePath(QStringLiteral("Tonvista.conf"));
    if (!stageFolder_) {
        auto session = std::make_unique<QSettings>(storePath_, QSettings::IniFormat);
        for (const QString& name : m_settings->allKeys())
            session->setValue(name, m_settings->value(name));
        m_settings = std::move(session);
        return;
    }
    written_.reset(); // the next flush writes the session file whole
}

void Persistence::keepAsideUnreadable(const std::vector<Key>& unreadable)
{
    const QByteArray found = std::exchange(found_, QByteArray());
    const bool cutShort = wholeLinesOfCutFile(found).has_value();
    std::vector<Key> lost = unreadable;
    const std::optional<QString> cutKey = cutLineKey(found);
    std::optional<Key> cut;
    if (cutKey && cutKey->startsWith(keyPrefix))
        cut = sonacore::fromRaw<Key>(cutKey->mid(keyPrefix.size()).toStdString());
    if (cut && std::find(lost.begin(), lost.end(), *cut) == lost.end())
        lost.push_back(*cut);
    if (lost.empty() && !cutShort)
        return;

    const auto name = [](Key key) { return fullKey(key).mid(keyPrefix.size()); };
    problems_.damagedFile = filePath_;
    for (Key key : lost)
        problems_.unreadableSettings << name(key);
    problems_.cutShort = cutShort;
    if (cut)
        problems_.cutSetting = name(*cut);
    QString failure;
    problems_.damagedCopiedTo = copyAside(filePath_, found, &failure);
    if (!problems_.damagedCopiedTo) {
        problems_.damagedMoveFailure = failure;
        writeToSessionFile();
    }
    // Dropped, so that they are not written back in another form; the cut line's entry too,
    // whatever its key.
    for (Key key : lost)
        m_settings->remove(fullKey(key));
    if (cutKey)
        m_settings->remove(*cutKey);
    else if (const QStringList kept = m_settings->allKeys(); cutShort && !kept.isEmpty())
        m_settings->setValue(kept.front(), m_settings->value(kept.front())); // written whole again
    else if (cutShort && problems_.damagedCopiedTo) {
        QFile::remove(storePath_); // nothing in it but the start of a line
        if (stageFolder_) {
            QFile::remove(stagePath_);
            written_.reset();
        }
    }
    flush();
    emit problemsChanged();
}

void Persistence::noteAdjusted(const std::vector<Key>& adjusted, const std::vector<QString>& droppedCalibrationFiles)
{
    if (adjusted.empty() && droppedCalibrationFiles.empty())
        return;
    for (Key key : adjusted)
        problems_.adjustedSettings << fullKey(key).mid(keyPrefix.size());
    for (const QString& file : droppedCalibrationFiles)
        problems_.droppedCalibrationFiles << file;
    emit problemsChanged();
}

QString Persistence::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Tonvista/Tonvista.conf");
}

QString Persistence::filePath() const
{
    return filePath_;
}

QString Persistence::fullKey(Key key)
{
    const std::string_view raw = sonacore::rawValue(key);
    return keyPrefix.toString() + QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

bool Persistence::contains(Key key) const
{
    return m_settings->contains(fullKey(key));
}

void Persistence::remove(Key key)
{
    m_settings->remove(fullKey(key));
    flush();
}

void Persistence::flush()
{
    // QSettings keeps its first error for the object's whole life. After an error, a new
    // object over the same file (the objects of one file in a process share its unsaved
    // changes) makes the write again with a status of its own; the old one goes after it.
    const QString& settingsPath = stageFolder_ ? stagePath_ : storePath_;
    if (m_settings->status() != QSettings::NoError) {
        auto fresh = std::make_unique<QSettings>(settingsPath, QSettings::IniFormat);
        std::swap(m_settings, fresh);
    }
    m_settings->sync();
    std::optional<QString> failure;
    if (m_settings->status() == QSettings::AccessError)
        failure = stageFolder_ ? stageFailure() : filePath_ + QStringLiteral(": ") + writeFailureReason(settingsPath);
    else if (stageFolder_)
        failure = writeStage();
    if (failure != problems_.saveFailure) {
        problems_.saveFailure = failure;
        emit problemsChanged();
    }
}

std::optional<QString> Persistence::writeStage()
{
    QFile stage(stagePath_);
    if (!stage.exists() && !written_)
        return std::nullopt; // nothing stored yet, nothing to store
    QByteArray bytes;
    if (stage.exists() && stage.open(QIODevice::ReadOnly))
        bytes = stage.readAll();
    // QSettings ends every line, one line at least per entry: a copy that ends inside a line or
    // misses lines was cut by a failed write it did not notice.
    const QStringList names = m_settings->allKeys();
    if (stage.error() != QFileDevice::NoError || (!bytes.isEmpty() && !bytes.endsWith('\n'))
        || bytes.count('\n') < names.size()) {
        for (const QString& name : names) // all written again by the next flush
            m_settings->setValue(name, m_settings->value(name));
        return stageFailure();
    }
    if (bytes == written_)
        return std::nullopt;
    std::error_code folderError;
    std::filesystem::create_directories(std::filesystem::path(localPath(storePath_)).parent_path(), folderError);
    if (folderError)
        return filePath_ + QStringLiteral(": ") + QString::fromStdString(folderError.message());
    if (const auto failure = writeWholeFile(storePath_, bytes))
        return failureText(*failure);
    written_ = bytes;
    return std::nullopt;
}

QString Persistence::failureText(const FileWriteFailure& failure) const
{
    QString text = filePath_ + QStringLiteral(": ") + failure.reason();
    if (failure.previousKept)
        text += QStringLiteral(" (the previous file is kept)");
    return text;
}

QString Persistence::stageFailure() const
{
    // Why the copy could not be written, found by writing as much beside it: a full disk or a
    // file-size limit reads the same as for the settings file itself.
    qsizetype size = 0;
    for (const QString& name : m_settings->allKeys())
        size += name.size() + m_settings->value(name).toByteArray().size() + 16;
    const QString probe = stageFolder_->filePath(QStringLiteral("probe"));
    auto failure = writeWholeFile(probe, QByteArray(2 * size + 64, '\n'));
    QFile::remove(probe);
    if (!failure)
        return filePath_ + QStringLiteral(": the file couldn\u2019t be written");
    failure->previousKept = QFileInfo(storePath_).isFile(); // the settings file was never touched
    return failureText(*failure);
}

void Persistence::saveString(Key key, const std::optional<std::string>& value)
{
    if (!value) {
        remove(key);
        return;
    }
    m_settings->setValue(fullKey(key), QString::fromStdString(*value));
    flush();
}

QVariant Persistence::entry(Key key) const
{
    return m_settings->value(fullKey(key));
}

std::optional<std::string> Persistence::stringReading(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QString)
        return value.toString().toStdString();
    if (value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest).toStdString();
    if (isNumberType(value))
        return value.toString().toStdString();
    return std::nullopt;
}

std::optional<std::string> Persistence::loadString(Key key) const
{
    return stringReading(entry(key));
}

bool Persistence::saveDouble(Key key, double value)
{
    if (!std::isfinite(value))
        return false;
    m_settings->setValue(fullKey(key), value);
    flush();
    return true;
}

std::optional<double> Persistence::doubleReading(const QVariant& value)
{
    std::optional<double> number;
    if (isNumberType(value))
        number = value.toDouble();
    else if (value.metaType().id() == QMetaType::QString)
        number = parseNumber(value.toString());
    // Text that is no number ("abc", a list, a byte array) and NaN or infinity written by
    // hand cannot be read: the default applies and the entry counts as unreadable.
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return number;
}

std::optional<double> Persistence::loadDouble(Key key) const
{
    const QString name = fullKey(key);
    if (!m_settings->contains(name))
        return std::nullopt;
    return doubleReading(m_settings->value(name));
}

void Persistence::saveIdentifier(Key key, const std::optional<QUuid>& value)
{
    m_settings->setValue(fullKey(key), value ? uuidQString(*value) : QString());
    flush();
}

std::optional<QUuid> Persistence::loadIdentifier(Key key) const
{
    const auto text = loadString(key);
    return text ? parseUUID(*text) : std::nullopt;
}

void Persistence::saveTargetCurveName(const std::optional<std::string>& name)
{
    m_settings->setValue(fullKey(Key::targetCurveName), QString::fromStdString(name.value_or(std::string())));
    flush();
}

std::optional<std::optional<std::string>> Persistence::loadTargetCurveName() const
{
    const auto text = loadString(Key::targetCurveName);
    if (!text)
        return std::nullopt;
    if (text->empty())
        return std::optional<std::string>();
    return std::optional<std::string>(*text);
}

void Persistence::storeData(Key key, const QByteArray& data)
{
    m_settings->setValue(fullKey(key), data);
    flush();
}

std::optional<sonacore::Json> Persistence::parseJson(const QVariant& value)
{
    if (value.metaType().id() != QMetaType::QByteArray)
        return std::nullopt;
    const QByteArray data = value.toByteArray();
    sonacore::Json json = sonacore::Json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

} // namespace tonvista
