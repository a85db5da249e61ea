// The help's content, read from its text (resources/help-topics.json, compiled in) and
// checked for everything the help window needs before it is used.

#include "help/HelpContent.h"

#include "help/HelpProse.h"
#include "kit/SymbolIcon.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtGlobal>

#include <set>

namespace tonvista {

namespace {

// The leading ":" makes this a path in Qt's resource system, not on disk.
const QString contentPath = QStringLiteral(":/help/help-topics.json");

// A fault of the content, with where it is (e.g. "Basics > Getting Started, block 3").
struct ContentFault {
    // The whole message, place included, as parseHelpContent() hands it to its caller.
    QString message;
};

// Ends the reading by an exception that parseHelpContent() catches, so the readers below need no
// error results. An empty place, used for faults of the text as a whole, leaves out the "place: "
// prefix.
[[noreturn]] void fail(const QString& place, const QString& what)
{
    throw ContentFault{place.isEmpty() ? what : place + QStringLiteral(": ") + what};
}

// The object's members must be exactly `keys`.
void expectKeys(const QJsonObject& object, const QStringList& keys, const QString& place)
{
    // Missing members are looked for first: a row with "keys" and a misspelt "acton" is reported
    // as lacking "action", not as having an unknown key.
    for (const QString& key : keys)
        if (!object.contains(key))
            fail(place, QStringLiteral("\"%1\" is missing").arg(key));
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!keys.contains(it.key()))
            fail(place, QStringLiteral("unknown key \"%1\"").arg(it.key()));
}

// A string with something besides white space in it. It is returned untrimmed, so blanks at its
// ends are kept. A value of another type is a fault and isn't converted.
QString text(const QJsonValue& value, const QString& place, const QString& what)
{
    if (!value.isString())
        fail(place, what + QStringLiteral(" is not a text"));
    const QString string = value.toString();
    if (string.trimmed().isEmpty())
        fail(place, what + QStringLiteral(" is empty"));
    return string;
}

// Running text: its strong marks must pair up, or the reader would see the asterisks.
QString prose(const QJsonValue& value, const QString& place, const QString& what)
{
    QString string = text(value, place, what);
    if (!proseRuns(string))
        fail(place, what + QStringLiteral(" has a ** without its partner: ") + string);
    return string;
}

// An array with at least one element; the elements themselves are left for the caller to check.
QJsonArray list(const QJsonValue& value, const QString& place, const QString& what)
{
    if (!value.isArray())
        fail(place, what + QStringLiteral(" is not a list"));
    const QJsonArray array = value.toArray();
    if (array.isEmpty())
        fail(place, what + QStringLiteral(" is empty"));
    return array;
}

// Null, lists and plain values are faults here, so callers can look up members without checking
// the type again.
QJsonObject object(const QJsonValue& value, const QString& place)
{
    if (!value.isObject())
        fail(place, QStringLiteral("not an object"));
    return value.toObject();
}

// Turns an object such as {"tip": "..."} into a block: the single member's name picks the kind and
// its value is the body. Headings are read by text(), as they carry no strong marks; the other
// kinds go through prose() for what the reader sees as running text.
HelpBlock block(const QJsonValue& value, const QString& place)
{
    const QJsonObject members = object(value, place);
    // Checked before begin() is read below, which needs a member to be there.
    if (members.size() != 1)
        fail(place,
            QStringLiteral("a block has exactly one kind: paragraph, heading, steps, bullets, tip or shortcuts"));
    const QString kind = members.begin().key();
    const QJsonValue body = members.begin().value();
    if (kind == QLatin1String("paragraph"))
        return HelpBlock::paragraph(prose(body, place, kind));
    if (kind == QLatin1String("heading"))
        return HelpBlock::heading(text(body, place, kind));
    if (kind == QLatin1String("tip"))
        return HelpBlock::tip(prose(body, place, kind));
    if (kind == QLatin1String("steps") || kind == QLatin1String("bullets")) {
        QStringList items;
        const QJsonArray array = list(body, place, kind);
        // Items are counted from 1 in messages: the second faulty entry of a list of steps is
        // named "steps item 2".
        for (qsizetype i = 0; i < array.size(); ++i)
            items << prose(array[i], place, QStringLiteral("%1 item %2").arg(kind).arg(i + 1));
        return kind == QLatin1String("steps") ? HelpBlock::steps(std::move(items))
                                              : HelpBlock::bullets(std::move(items));
    }
    if (kind == QLatin1String("shortcuts")) {
        std::vector<HelpShortcut> rows;
        const QJsonArray array = list(body, place, kind);
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString rowPlace = place + QStringLiteral(", shortcut %1").arg(i + 1);
            const QJsonObject row = object(array[i], rowPlace);
            expectKeys(row, {QStringLiteral("keys"), QStringLiteral("action")}, rowPlace);
            rows.push_back({text(row[QLatin1String("keys")], rowPlace, QStringLiteral("keys")),
                prose(row[QLatin1String("action")], rowPlace, QStringLiteral("action"))});
        }
        return HelpBlock::shortcutTable(std::move(rows));
    }
    // fail() doesn't return, so the function needs no result after this.
    fail(place, QStringLiteral("unknown block kind \"%1\"").arg(kind));
}

// Reads one page. The index is used only to name the topic in messages until its title is known.
HelpTopic topic(const QJsonValue& value, const QString& groupTitle, qsizetype index)
{
    QString place = groupTitle + QStringLiteral(" > topic %1").arg(index + 1);
    const QJsonObject members = object(value, place);
    expectKeys(members,
        {QStringLiteral("title"), QStringLiteral("symbol"), QStringLiteral("summary"), QStringLiteral("blocks")},
        place);
    HelpTopic result;
    result.title = text(members[QLatin1String("title")], place, QStringLiteral("title"));
    // From here on messages name the topic by its title: "Basics > topic 2" becomes, say, "Basics
    // > Printing", and its blocks add ", block 3".
    place = groupTitle + QStringLiteral(" > ") + result.title;
    result.symbol = text(members[QLatin1String("symbol")], place, QStringLiteral("symbol"));
    // Refused here so that a misspelt name is reported on loading, since the page itself would
    // just leave the icon out.
    if (!symbolNamed(result.symbol))
        fail(place, QStringLiteral("no symbol is named \"%1\"").arg(result.symbol));
    result.summary = text(members[QLatin1String("summary")], place, QStringLiteral("summary"));
    const QJsonArray blocks = list(members[QLatin1String("blocks")], place, QStringLiteral("blocks"));
    for (qsizetype i = 0; i < blocks.size(); ++i)
        result.blocks.push_back(block(blocks[i], place + QStringLiteral(", block %1").arg(i + 1)));
    return result;
}

// Every text a reader sees on a topic's page that may refer to another topic.
QStringList proseOf(const HelpTopic& topic)
{
    QStringList texts;
    for (const HelpBlock& block : topic.blocks) {
        // A block fills only the fields of its kind; the others add an empty text or nothing,
        // which can't match a reference.
        texts << block.text << block.items;
        for (const HelpShortcut& row : block.shortcuts)
            texts << row.action;
    }
    return texts;
}

// Reads the text in two passes: first the groups and topics, gathering the titles, then the
// references between topics. The first fault found ends it by way of fail().
std::vector<HelpGroup> parse(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        const QByteArray before = json.left(error.offset);
        fail({}, QStringLiteral("line %1: %2").arg(before.count('\n') + 1).arg(error.errorString()));
    }
    // A document whose root is a list becomes a null value here, which object() then reports as
    // not an object.
    const QJsonObject root = object(document.isObject() ? QJsonValue(document.object()) : QJsonValue(), QString());
    expectKeys(root, {QStringLiteral("groups")}, {});
    const QJsonArray groups = list(root[QLatin1String("groups")], {}, QStringLiteral("groups"));

    std::vector<HelpGroup> result;
    // One set for all groups, so a title used in two different groups is refused too.
    std::set<QString> titles;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const QString place = QStringLiteral("group %1").arg(g + 1);
        const QJsonObject members = object(groups[g], place);
        expectKeys(members, {QStringLiteral("title"), QStringLiteral("topics")}, place);
        HelpGroup group;
        group.title = text(members[QLatin1String("title")], place, QStringLiteral("title"));
        const QJsonArray topics = list(members[QLatin1String("topics")], group.title, QStringLiteral("topics"));
        for (qsizetype t = 0; t < topics.size(); ++t) {
            HelpTopic next = topic(topics[t], group.title, t);
            // Topics are found by their titles.
            if (!titles.insert(next.title).second)
                fail(group.title + QStringLiteral(" > ") + next.title, QStringLiteral("a second topic of this title"));
            group.topics.push_back(std::move(next));
        }
        result.push_back(std::move(group));
    }

    // A reference to another topic reads "see **Title**": the title must be a topic's.
    static const QRegularExpression reference(QStringLiteral("[Ss]ee \\*\\*([^*]+)\\*\\*"));
    // Done only after all groups are read, because a page may refer to a topic that comes later.
    for (const HelpGroup& group : result)
        for (const HelpTopic& topic : group.topics)
            for (const QString& prose : proseOf(topic))
                for (auto match = reference.globalMatch(prose); match.hasNext();) {
                    const QString title = match.next().captured(1);
                    // The captured title is compared exactly, capitals included: "see
                    // **printing**" doesn't find "Printing".
                    if (!titles.count(title))
                        fail(group.title + QStringLiteral(" > ") + topic.title,
                            QStringLiteral("refers to \"%1\", which is no topic's title").arg(title));
                }
    return result;
}

// Gives an empty list on failure, with the reason logged, so callers need to cope with having no
// topics.
std::vector<HelpGroup> loadShippedContent()
{
    QFile file(contentPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical("Tonvista help: can't read %s", qPrintable(contentPath));
        return {};
    }
    QString error;
    auto groups = parseHelpContent(file.readAll(), error);
    if (!groups) {
        qCritical("Tonvista help: %s: %s", qPrintable(contentPath), qPrintable(error));
        return {};
    }
    return std::move(*groups);
}

} // namespace

// The one place where a ContentFault is caught. `error` is written only on failure; on success it
// keeps what it held before.
std::optional<std::vector<HelpGroup>> parseHelpContent(const QByteArray& json, QString& error)
{
    try {
        return parse(json);
    } catch (const ContentFault& fault) {
        error = fault.message;
        return std::nullopt;
    }
}

const std::vector<HelpGroup>& helpGroups()
{
    // Loaded on the first call and kept until the program ends. An empty result of a failed load
    // is kept as well and not tried again.
    static const std::vector<HelpGroup> groups = loadShippedContent();
    return groups;
}

const std::vector<HelpTopic>& allHelpTopics()
{
    // Holds copies of the topics, so a topic's address here differs from that of the same topic in
    // helpGroups(); compare titles, not addresses.
    static const std::vector<HelpTopic> topics = [] {
        std::vector<HelpTopic> all;
        for (const HelpGroup& group : helpGroups())
            all.insert(all.end(), group.topics.begin(), group.topics.end());
        return all;
    }();
    return topics;
}

// Searches the list from the start and compares titles exactly. The pointer stays valid while the
// program runs, as the list is never changed once built.
const HelpTopic* helpTopicTitled(const QString& title)
{
    for (const HelpTopic& topic : allHelpTopics())
        if (topic.title == title)
            return &topic;
    return nullptr;
}

} // namespace tonvista
