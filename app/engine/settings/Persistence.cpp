#include "engine/settings/PersistenceCoding.h"

#include <QLocale>
#include <QMetaType>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include <charconv>
#include <cmath>
#include <limits>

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

} // namespace

Persistence::Persistence() : Persistence(defaultFilePath()) { }

Persistence::Persistence(const QString& iniFilePath)
    : m_settings(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat))
{
}

Persistence::~Persistence() = default;

QString Persistence::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Tonvista/Tonvista.conf");
}

QString Persistence::filePath() const
{
    return m_settings->fileName();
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
    m_settings->sync();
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
