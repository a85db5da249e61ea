#pragma once
// The help's content model: groups of topics, each topic a page of blocks. The text is a
// resource a writer edits (help/resources/help-topics.json, compiled into the program), read
// and checked once on first use and never changed. Topics are found by their titles, which
// are unique across the groups.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tonvista {

struct HelpShortcut {
    QString keys;   // plain text, e.g. "Ctrl+Shift+E"
    QString action; // prose
    bool operator==(const HelpShortcut&) const = default;
};

// One block of a topic page. Prose (paragraphs, steps, bullets, tips, shortcut actions) may
// mark names of controls, menus, sections and other topics as strong, between double
// asterisks; headings and keys are plain text.
struct HelpBlock {
    enum class Kind { paragraph, heading, steps, bullets, tip, shortcuts };
    Kind kind = Kind::paragraph;
    QString text;                        // paragraph, heading, tip
    QStringList items;                   // steps, bullets
    std::vector<HelpShortcut> shortcuts; // shortcuts
    bool operator==(const HelpBlock&) const = default;

    static HelpBlock paragraph(QString text) { return {Kind::paragraph, std::move(text), {}, {}}; }
    static HelpBlock heading(QString text) { return {Kind::heading, std::move(text), {}, {}}; }
    static HelpBlock steps(QStringList items) { return {Kind::steps, {}, std::move(items), {}}; }
    static HelpBlock bullets(QStringList items) { return {Kind::bullets, {}, std::move(items), {}}; }
    static HelpBlock tip(QString text) { return {Kind::tip, std::move(text), {}, {}}; }
    static HelpBlock shortcutTable(std::vector<HelpShortcut> rows)
    {
        return {Kind::shortcuts, {}, {}, std::move(rows)};
    }
};

struct HelpTopic {
    QString title;
    QString symbol; // a symbol name of kit/SymbolIcon.h
    QString summary;
    std::vector<HelpBlock> blocks;
    bool operator==(const HelpTopic&) const = default;
};

struct HelpGroup {
    QString title;
    std::vector<HelpTopic> topics;
    bool operator==(const HelpGroup&) const = default;
};

// The groups of the help's JSON text: {"groups": [{"title", "topics": [{"title", "symbol",
// "summary", "blocks": [...]}]}]}, each block an object of one member, "paragraph", "heading"
// or "tip" (a text), "steps" or "bullets" (a list of texts) or "shortcuts" (a list of
// {"keys", "action"}). None, and `error` naming the place and the fault, when the text is not
// such JSON or a page could not be shown as written: an unknown member, a missing or empty
// text or list, a symbol that is not one of kit/SymbolIcon.h, a title used twice, strong
// marks that do not pair up, or "see **Title**" naming no topic.
std::optional<std::vector<HelpGroup>> parseHelpContent(const QByteArray& json, QString& error);

// Every group in the sidebar's order, read from the compiled-in resource (none, with a
// message on the standard error, when it cannot be read).
const std::vector<HelpGroup>& helpGroups();
// Every topic of every group, in group order: the order of paging.
const std::vector<HelpTopic>& allHelpTopics();
// The topic of that title, none when there is none.
const HelpTopic* helpTopicTitled(const QString& title);

} // namespace tonvista
