#include "engine/settings/PersistenceCoding.h"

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
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace tonvista {

namespace {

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

// True when the file is there but cannot be read as our settings: it cannot be opened, Qt's
// INI reader finds lines it cannot read (binary data, JSON, free text), or it holds keys but
// none of ours (another program's file). An absent file is a first launch; something that is
// not a regular file is left to the writes to report.
bool unreadableAsSettings(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    if (QFile file(path); !file.open(QIODevice::ReadOnly))
        return true;
    // A separate reader: the store's own object opens the file only after the move.
    const QSettings reader(path, QSettings::IniFormat);
    const QStringList keys = reader.allKeys(); // reads the file; status() is set by the read
    if (reader.status() == QSettings::FormatError)
        return true;
    return !keys.isEmpty()
        && std::none_of(keys.begin(), keys.end(), [](const QString& k) { return k.startsWith(u"Tonvista."); });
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

// Moves the damaged file to "<file>.damaged-YYYYMMDD-HHMMSS" (local time) beside it, with
// "-2", "-3" … added when that name is taken: the new path, or the reason it could not move.
std::optional<QString> moveAside(const QString& path, QString* failure)
{
    const QString base
        = path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n <= 100; ++n) {
        const QString target = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        const int error = renameNoReplace(path, target);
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

std::optional<QString> settingsDamagedNotice(const SettingsFileProblems& problems)
{
    if (!problems.damagedFile)
        return std::nullopt;
    if (problems.damagedMovedTo)
        return QStringLiteral("The settings file couldn\u2019t be read and was moved to %1. Tonvista started with "
                              "default settings.")
            .arg(*problems.damagedMovedTo);
    return QStringLiteral("The settings file %1 couldn\u2019t be read and couldn\u2019t be moved aside: %2. Tonvista "
                          "started with default settings; changes last until Tonvista quits.")
        .arg(*problems.damagedFile, problems.damagedMoveFailure.value_or(QString()));
}

Persistence::Persistence() : Persistence(defaultFilePath()) { }

Persistence::Persistence(const QString& iniFilePath) : filePath_(iniFilePath), storePath_(iniFilePath)
{
    openStore();
}

Persistence::~Persistence() = default;

void Persistence::openStore()
{
    if (unreadableAsSettings(filePath_)) {
        problems_.damagedFile = filePath_;
        QString failure;
        problems_.damagedMovedTo = moveAside(filePath_, &failure);
        if (!problems_.damagedMovedTo) {
            problems_.damagedMoveFailure = failure;
            // Left where it is and never written over: this run's settings go elsewhere.
            sessionFolder_ = std::make_unique<QTemporaryDir>();
            storePath_ = sessionFolder_->filePath(QStringLiteral("Tonvista.conf"));
        }
    }
    m_settings = std::make_unique<QSettings>(storePath_, QSettings::IniFormat);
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
    return QStringLiteral("Tonvista.") + QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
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
    if (m_settings->status() != QSettings::NoError) {
        auto fresh = std::make_unique<QSettings>(storePath_, QSettings::IniFormat);
        std::swap(m_settings, fresh);
    }
    m_settings->sync();
    std::optional<QString> failure;
    if (m_settings->status() == QSettings::AccessError)
        failure = filePath_ + QStringLiteral(": ") + writeFailureReason(storePath_);
    if (failure != problems_.saveFailure) {
        problems_.saveFailure = failure;
        emit problemsChanged();
    }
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
    if (!number)
        return 0.0; // an entry that is not a number reads as 0
    if (!std::isfinite(*number))
        return std::nullopt; // NaN or infinity written by hand: unusable, the default applies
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
