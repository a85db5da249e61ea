// The help: its content (the shipped text and its checks, groups, topics, blocks, references,
// Linux wording), the prose rendering of strong spans, and the window's sidebar, pages and
// paging.

#include "bindings/ReadoutParts.h"
#include "help/HelpBlockView.h"
#include "help/HelpContent.h"
#include "help/HelpNavigation.h"
#include "help/HelpProse.h"
#include "help/HelpTopicView.h"
#include "help/HelpWindowView.h"
#include "help/ShippedDocuments.h"
#include "kit/FirstFitContainer.h"
#include "kit/MenuText.h"
#include "kit/SegmentedPicker.h"
#include "kit/SymbolIcon.h"
#include "kit/Theme.h"

#include "ShellTestSupport.h"
#include "ViewTestSupport.h"

#include "engine/ChannelRegistry.h"
#include "engine/MeterEngine.h"
#include "engine/profiles/ProfileStore.h"
#include "modules/spectrogram/SpectrogramPanelView.h"
#include "preferences/PreferencesWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <set>

namespace tonvista {
namespace {

// A block as "p" (paragraph), "h:Heading", "s5" (five steps), "b3" (three bullets), "t" (tip),
// "k8" (a table of eight shortcuts).
QString shape(const HelpBlock& block)
{
    switch (block.kind) {
    case HelpBlock::Kind::paragraph:
        return QStringLiteral("p");
    case HelpBlock::Kind::heading:
        return QStringLiteral("h:") + block.text;
    case HelpBlock::Kind::steps:
        return QStringLiteral("s%1").arg(block.items.size());
    case HelpBlock::Kind::bullets:
        return QStringLiteral("b%1").arg(block.items.size());
    case HelpBlock::Kind::tip:
        return QStringLiteral("t");
    case HelpBlock::Kind::shortcuts:
        return QStringLiteral("k%1").arg(block.shortcuts.size());
    }
    // Reached only if kind holds a value that none of the cases names. The empty string then
    // matches no expected shape, so the outline test fails instead of passing over the block.
    return {};
}

// Reduces a topic to an outline with one code per block in page order. A paragraph, a heading and
// two bullets give "p", "h:Title", "b2", so a change of order, kind, heading text or item count
// shows as a list difference, while the wording of paragraphs, tips and items is not compared.
QStringList shapes(const HelpTopic& topic)
{
    QStringList list;
    for (const HelpBlock& block : topic.blocks)
        list << shape(block);
    return list;
}

// Every text of a topic a reader sees, prose with its marks.
QStringList textsOf(const HelpTopic& topic)
{
    // Title and summary come first, then for each block its own text, its items and its shortcut
    // pairs. The tests that search for words, references and marks see only what is collected
    // here, so a new text field of a block has to be added to be covered by them.
    QStringList texts{topic.title, topic.summary};
    for (const HelpBlock& block : topic.blocks) {
        if (!block.text.isEmpty())
            texts << block.text;
        texts << block.items;
        for (const HelpShortcut& s : block.shortcuts)
            texts << s.keys << s.action;
    }
    return texts;
}

// One expected row of the table of contents, held as UTF-8 literals and converted when compared.
// The rows stand in reading order, so a row's position is also the index of its topic in
// allHelpTopics().
struct TopicRow {
    const char* group;
    const char* title;
    const char* symbol;
    const char* summary;
};

// Parses the help text a second time and compares the result with helpGroups(). Equality shows
// that the groups the windows use match the file in full, and the empty error shows that a
// successful parse leaves no message behind.
TEST(HelpContent, ShippedTextIsReadWhole)
{
    // The ":/" prefix names a file in Qt's resource system, so opening it fails if the resource is
    // not linked into the test program.
    QFile file(QStringLiteral(":/help/help-topics.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString error;
    const auto groups = parseHelpContent(file.readAll(), error);
    ASSERT_TRUE(groups.has_value()) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(*groups, helpGroups());
}

TEST(HelpContent, EveryPageShowsItsTopicsTexts)
{
    testing::application();
    HelpNavigation navigation;
    for (const HelpTopic& topic : allHelpTopics()) {
        HelpTopicView page(topic, navigation);
        // The label is found by its object name, which makes "helpTopicTitle" a contract between
        // the page and this test.
        const auto* title = page.findChild<QLabel*>(QStringLiteral("helpTopicTitle"));
        ASSERT_NE(title, nullptr) << topic.title.toStdString();
        EXPECT_EQ(title->text(), topic.title);
        // One prose label per paragraph, tip, step, bullet and shortcut action.
        qsizetype prose = 0;
        // A topic with a paragraph, a heading, five steps and a tip gives 1 + 0 + 5 + 1 = 7.
        // Headings add nothing because they are plain labels, and of a shortcut row only the
        // action counts, its keys being shown in a key cap.
        for (const HelpBlock& block : topic.blocks)
            prose += (block.kind == HelpBlock::Kind::paragraph || block.kind == HelpBlock::Kind::tip ? 1 : 0)
                + block.items.size() + qsizetype(block.shortcuts.size());
        EXPECT_EQ(page.findChildren<HelpProseLabel*>().size(), prose) << topic.title.toStdString();
    }
}

// A help text of one group "G" and the given topics.
QByteArray helpText(const QString& topics)
{
    // The argument is the inside of the topics array, so several topics are passed joined by
    // commas, as the duplicate-title case below does.
    return QStringLiteral(R"({"groups": [{"title": "G", "topics": [%1]}]})").arg(topics).toUtf8();
}

// A topic "A" with the given blocks.
QString topicWith(const QString& blocks, const QString& title = QStringLiteral("A"))
{
    // Both markers are filled by a single arg() call, so a percent marker inside the title would
    // not be replaced by the blocks. The fixed symbol "tuningfork" and summary "S" matter to the
    // refusal cases, which replace exactly these strings to make a faulty topic.
    return QStringLiteral(R"({"title": "%1", "symbol": "tuningfork", "summary": "S", "blocks": [%2]})")
        .arg(title, blocks);
}

// Reads one topic holding all six kinds and compares it with blocks built by the HelpBlock
// functions, so parser and functions must fill the same fields in the same way.
TEST(HelpContent, ReadsEveryKindOfBlock)
{
    QString error;
    const auto groups = parseHelpContent(helpText(topicWith(QStringLiteral(
                                             R"({"paragraph": "P, see **A**."}, {"heading": "H"}, {"steps": ["1", "2"]},
                                                {"bullets": ["**b**"]}, {"tip": "T"},
                                                {"shortcuts": [{"keys": "Ctrl+,", "action": "Open"}]})"))),
        error);
    ASSERT_TRUE(groups.has_value()) << error.toStdString();
    // The ** marks stay in the expected texts: the parser checks them but keeps them, and turning
    // them into strong spans is left to the prose functions. The reference to "A" is accepted
    // because the topic itself has that title.
    const std::vector<HelpGroup> expected{{"G",
        {{"A", "tuningfork", "S",
            {HelpBlock::paragraph("P, see **A**."), HelpBlock::heading("H"), HelpBlock::steps({"1", "2"}),
                HelpBlock::bullets({"**b**"}), HelpBlock::tip("T"), HelpBlock::shortcutTable({{"Ctrl+,", "Open"}})}}}}};
    EXPECT_EQ(*groups, expected);
}

// Each pair holds a faulty text and a fragment its error must contain, so the rest of the message
// may be reworded. The cases built with topicWith start from a topic that is otherwise complete,
// which ties the refusal to the one thing spoiled.
TEST(HelpContent, RefusesATextThePagesCouldNotShowAndSaysWhere)
{
    const QString ok = QStringLiteral(R"({"paragraph": "P"})");
    const std::vector<std::pair<QByteArray, const char*>> cases{
        {"{\n\"groups\": [\n,]}", "line 3: "},
        {"[]", "not an object"},
        {R"({"groups": []})", "groups is empty"},
        {R"({"groups": [], "extra": 1})", "unknown key \"extra\""},
        {R"({"groups": [{"title": "G", "topics": []}]})", "G: topics is empty"},
        {helpText(R"({"title": "A", "symbol": "tuningfork", "blocks": []})"), "G > topic 1: \"summary\" is missing"},
        {helpText(topicWith(ok).replace("tuningfork", "no.such.symbol")),
            "G > A: no symbol is named \"no.such.symbol\""},
        {helpText(topicWith(ok).replace("\"S\"", "\"  \"")), "G > A: summary is empty"},
        {helpText(topicWith({})), "G > A: blocks is empty"},
        {helpText(topicWith(R"({"note": "N"})")), "G > A, block 1: unknown block kind \"note\""},
        {helpText(topicWith(R"({"tip": "T", "heading": "H"})")), "G > A, block 1: a block has exactly one kind"},
        {helpText(topicWith(ok + R"(, {"heading": ""})")), "G > A, block 2: heading is empty"},
        {helpText(topicWith(R"({"steps": []})")), "G > A, block 1: steps is empty"},
        {helpText(topicWith(R"({"bullets": ["one", 2]})")), "G > A, block 1: bullets item 2 is not a text"},
        {helpText(topicWith(R"({"paragraph": "Click **Start."})")), "G > A, block 1: paragraph has a ** without"},
        {helpText(topicWith(R"({"shortcuts": [{"keys": "F1"}]})")),
            "G > A, block 1, shortcut 1: \"action\" is missing"},
        {helpText(topicWith(ok) + ", " + topicWith(ok)), "G > A: a second topic of this title"},
        {helpText(topicWith(R"({"tip": "See **Nowhere** first."})")),
            "G > A: refers to \"Nowhere\", which is no topic"},
    };
    for (const auto& [text, fault] : cases) {
        // Declared inside the loop, so that a fragment left by the case before cannot satisfy this
        // one.
        QString error;
        EXPECT_FALSE(parseHelpContent(text, error).has_value()) << text.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(fault))) << error.toStdString() << "\n  wanted: " << fault;
    }
}

// Pins the whole table of contents. Adding, moving or renaming a topic means changing this table,
// the counts per group below and the block outlines in the next test.
TEST(HelpContent, GroupsTopicsSymbolsAndSummariesInTheirOrder)
{
    const std::vector<TopicRow> expected{
        {"Basics", "Getting Started", "play.circle", "Pick an input and take your first reading in about a minute."},
        {"Basics", "The Main Window", "macwindow", "What each part of the window and toolbar does."},
        {"Basics", "Permissions", "lock.shield", "Microphone and system audio access."},
        {"Modules", "SPL Meter", "speedometer", "The big number: current level, with Min and Max."},
        {"Modules", "Real-Time Analyzer", "chart.bar.xaxis", "The live spectrum, from full octave to 1/48 octave."},
        {"Modules", "Spectrogram", "rectangle.grid.3x2", "The spectrum over time, as a scrolling picture."},
        {"Modules", "Level History", "chart.xyaxis.line",
            "The whole session graphed, with the loudest and quietest moments."},
        {"Modules", "Exporting Reports", "square.and.arrow.up", "Save a session as a PDF report, an image or text."},
        {"Measuring", "Calibration", "tuningfork", "Turn raw digital levels into real dB SPL."},
        {"Measuring", "Input Gain & Clipping", "slider.horizontal.3", "Set the preamp level so the input never clips."},
        {"Measuring", "Leq", "sum", "The energy-average level over time."},
        {"Measuring", "Loudness (LUFS)", "speaker.wave.3", "Program loudness for broadcast, streaming and podcasts."},
        {"Measuring", "Ring-Out Alerts", "exclamationmark.triangle",
            "Find feedback frequencies while ringing out a system."},
        {"Measuring", "Traffic Light", "circle.lefthalf.filled",
            "Thresholds and colors that show at a glance where the level is."},
        {"Setup", "Channels", "square.stack.3d.up", "Measure several inputs at the same time."},
        {"Setup", "Stereo Pairs", "hifispeaker.2", "Read two inputs as one stereo source."},
        {"Setup", "Digital Feeds & System Output", "cable.connector",
            "Console buses, network audio, loopback and this computer's own playback."},
        {"Setup", "Channel Windows", "rectangle.on.rectangle", "Give a channel a window of its own."},
        {"Setup", "Window Layout", "rectangle.3.group", "Arrange, pop out or hide each module."},
        {"Setup", "Profiles", "person.crop.circle", "Save a whole setup and recall it in one click."},
        {"Reference", "Keyboard Shortcuts", "keyboard", "Every shortcut in one place."},
        {"Reference", "Troubleshooting", "wrench.and.screwdriver", "Common problems and how to fix them."},
        {"Reference", "Updates", "arrow.triangle.2.circlepath",
            "Find out when a new version is out, and what changed."},
    };

    const auto& groups = helpGroups();
    ASSERT_EQ(groups.size(), 5u);
    QStringList groupTitles;
    std::vector<std::size_t> counts;
    for (const HelpGroup& g : groups) {
        groupTitles << g.title;
        counts.push_back(g.topics.size());
    }
    EXPECT_EQ(groupTitles, (QStringList{"Basics", "Modules", "Measuring", "Setup", "Reference"}));
    // The counts add up to 3 + 5 + 6 + 6 + 3 = 23, the number of rows in the table above.
    EXPECT_EQ(counts, (std::vector<std::size_t>{3, 5, 6, 6, 3}));

    // The flat list is the groups' topics in order, and every title is unique.
    std::vector<std::pair<QString, const HelpTopic*>> flat;
    // Pairs each topic with the title of its group, since a topic does not carry that itself. The
    // pointers refer to the topics inside groups, which stays in place for the whole test.
    for (const HelpGroup& g : groups)
        for (const HelpTopic& t : g.topics)
            flat.emplace_back(g.title, &t);
    // Both sizes are asserted before the loop because one index is used for the table, the flat
    // list and allHelpTopics() alike.
    ASSERT_EQ(flat.size(), expected.size());
    ASSERT_EQ(allHelpTopics().size(), expected.size());
    std::set<QString> titles;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const HelpTopic& topic = *flat[i].second;
        EXPECT_EQ(flat[i].first, QString::fromUtf8(expected[i].group)) << i;
        EXPECT_EQ(topic.title, QString::fromUtf8(expected[i].title)) << i;
        EXPECT_EQ(topic.symbol, QString::fromUtf8(expected[i].symbol)) << i;
        EXPECT_EQ(topic.summary, QString::fromUtf8(expected[i].summary)) << i;
        EXPECT_EQ(allHelpTopics()[i].title, topic.title);
        EXPECT_TRUE(symbolNamed(topic.symbol).has_value()) << topic.symbol.toStdString();
        // insert() reports false in second when the title is already in the set. Titles must be
        // unique because they serve as keys: references, the lookup and the window's selection all
        // go by title.
        EXPECT_TRUE(titles.insert(topic.title).second) << "twice: " << topic.title.toStdString();
        // Compares addresses, not contents: the lookup has to return the very element of
        // allHelpTopics(), and that list has to keep its storage from call to call.
        EXPECT_EQ(helpTopicTitled(topic.title), &allHelpTopics()[i]);
    }
    EXPECT_EQ(helpTopicTitled(QStringLiteral("Nothing of that name")), nullptr);
}

TEST(HelpContent, EveryTopicHasItsBlocksAndHeadingsInOrder)
{
    // Keyed by title, so the order here does not matter; the order of topics is covered by the
    // test before. The number after s, b or k counts the rows inside one block, so adding a bullet
    // changes a code and adding a paragraph lengthens the list.
    const std::map<QString, QStringList> expected{
        {"Getting Started", {"p", "h:Your first measurement", "s5", "t", "h:Start, pause and stop", "b3", "t"}},
        {"The Main Window",
            {"p", "h:The toolbar, from left to right", "b6", "h:Module toolbars", "p", "h:Menus", "b7"}},
        {"Permissions", {"h:Microphone", "p", "p", "s3", "h:System audio", "p"}},
        {"SPL Meter",
            {"p", "h:What it measures", "p", "b3", "h:Which weighting should I use?", "b3", "h:SPL, dBFS or LUFS", "p",
                "h:Other readouts", "b6", "h:Measuring range", "p"}},
        {"Real-Time Analyzer", {"p", "h:Toolbar", "b4", "h:Options", "b6", "p", "h:Reading the graph", "b2"}},
        {"Spectrogram", {"p", "h:Options", "p", "b3", "h:Looking back", "p", "h:Colors", "p"}},
        {"Level History", {"p", "h:Reading it", "b8", "h:Zooming and moving around", "b5", "h:Channels", "p", "t"}},
        {"Exporting Reports", {"s4", "p", "h:What a report includes", "b8", "t"}},
        {"Calibration",
            {"p", "h:With a mic calibration file", "p", "s3", "p", "h:With a reference tone (more precise)", "p", "s4",
                "p", "h:Good to know", "b7", "t"}},
        {"Input Gain & Clipping", {"p", "h:Avoiding clipping", "s3", "h:Gain compensation", "p", "b3"}},
        {"Leq", {"p", "h:Setting it up", "s4", "p", "t"}},
        {"Loudness (LUFS)",
            {"p", "h:Turning it on", "s3", "h:The readings", "b5", "p", "h:Targets and colors", "p", "h:Good to know",
                "b3"}},
        {"Ring-Out Alerts", {"p", "p", "h:Ringing out a system", "s5", "h:Settings", "b2"}},
        {"Traffic Light", {"p", "h:Three sets", "b3", "p", "t"}},
        {"Channels", {"p", "h:Adding a channel", "s5", "h:Showing channels", "b3", "h:Managing channels", "b3", "t"}},
        {"Stereo Pairs", {"p", "b4"}},
        {"Digital Feeds & System Output",
            {"p", "h:Source: Microphone or Digital feed", "p", "h:System Output", "p", "b2"}},
        {"Channel Windows", {"p", "h:Choosing what it shows", "p", "b4"}},
        {"Window Layout", {"p", "h:Arranging the main window", "b3", "h:Quick Layouts", "p", "b3"}},
        {"Profiles", {"p", "h:Saving and loading", "s3", "b3", "h:Sharing a computer", "p"}},
        {"Keyboard Shortcuts", {"k8", "h:Graph gestures", "k5"}},
        {"Troubleshooting",
            {"h:Nothing moves after pressing Start", "b4", "h:Readings are in dBFS, not dB SPL", "b2",
                "h:Levels look too low, or a CLIP badge appears", "p", "h:Calibrate is greyed out", "p",
                "h:The level changed after adjusting the preamp", "p", "h:System Output is silent", "p",
                "h:Ring-Out flags music", "p", "h:A module has disappeared", "p"}},
        {"Updates", {"p"}},
    };
    // Equal sizes together with a match for each topic leave no expected entry unused, given that
    // titles are unique.
    ASSERT_EQ(expected.size(), allHelpTopics().size());
    for (const HelpTopic& topic : allHelpTopics()) {
        const auto it = expected.find(topic.title);
        ASSERT_NE(it, expected.end()) << topic.title.toStdString();
        EXPECT_EQ(shapes(topic), it->second) << topic.title.toStdString();
    }
    // The "If access was denied:" lead-in stands before the recovery steps.
    EXPECT_EQ(helpTopicTitled("Permissions")->blocks[2].text, QStringLiteral("If access was denied:"));
    // The outline of this topic starts "p", "h:Options", "p", "b3", so index 2 is the paragraph
    // that introduces the three bullets.
    EXPECT_EQ(helpTopicTitled("Spectrogram")->blocks[2].text,
        QStringLiteral("Four controls sit in the Spectrogram's toolbar; when the panel is too narrow for them, a "
                       "button with sliders "
                       "takes their place and opens them:"));
}

// Relies on the outline "k8", "h:Graph gestures", "k5": blocks 0 and 2 are the tables and block 1
// is the heading between them. Rows are compared in order, with keys and action together.
TEST(HelpContent, ShortcutTablesUseThisDesktopsKeys)
{
    const HelpTopic& keys = *helpTopicTitled("Keyboard Shortcuts");
    const std::vector<HelpShortcut> first{
        {"Space", "Start or stop metering"},
        {"P", "Pause or resume"},
        {"Ctrl+,", "Open Settings"},
        {"Ctrl+Shift+E", "Export Level History"},
        {"Ctrl+Shift+C", "Show clock instead of SPL meter"},
        {"Ctrl+Alt+S", "Save to current profile"},
        {"Ctrl+0", "Show main window"},
        {"F1", "Open this help"},
    };
    const std::vector<HelpShortcut> gestures{
        {"Hover", "Read frequency and level (RTA), or time and level (Level History)"},
        {"Scroll / pinch", "Zoom Level History around the pointer"},
        {"Drag sideways", "Move along Level History's timeline"},
        {"Drag vertically", "Scroll back through the Spectrogram"},
        {"Double-click", "Reset Level History zoom, or return the Spectrogram to live"},
    };
    EXPECT_EQ(keys.blocks[0].shortcuts, first);
    EXPECT_EQ(keys.blocks[2].shortcuts, gestures);
}

TEST(HelpContent, EveryTopicReferenceNamesATopicAndEveryProsePairsItsMarks)
{
    // A reference reads "see **Title**"; the names of controls are strong too, but never
    // follow "see".
    const QRegularExpression reference(QStringLiteral("[Ss]ee \\*\\*([^*]+)\\*\\*"));
    std::set<QString> referenced;
    for (const HelpTopic& topic : allHelpTopics()) {
        for (const QString& text : textsOf(topic)) {
            // proseRuns gives no value when the marks do not pair up, in which case the reader
            // would see the stars themselves.
            EXPECT_TRUE(proseRuns(text).has_value()) << "unpaired marks: " << text.toStdString();
            // The header has no step of its own: match.next() in the body moves the iterator on,
            // and without it the loop would not end.
            for (auto match = reference.globalMatch(text); match.hasNext();) {
                const QString title = match.next().captured(1);
                EXPECT_NE(helpTopicTitled(title), nullptr) << "no topic " << title.toStdString();
                referenced.insert(title);
            }
        }
    }
    // A lower limit, not a full list: these ten topics must be referred to at least once, and
    // references to other topics are allowed. It also shows that the pattern above still finds
    // something.
    for (const char* title : {"Calibration", "Window Layout", "Leq", "Loudness (LUFS)", "Input Gain & Clipping",
             "Traffic Light", "Ring-Out Alerts", "Digital Feeds & System Output", "Channel Windows", "Permissions"})
        EXPECT_TRUE(referenced.count(QString::fromUtf8(title))) << "never referenced: " << title;
}

TEST(HelpContent, SpeaksOfThisProgramOnLinux)
{
    // The search is case-sensitive and also matches inside words. "Mac" therefore does not cover
    // "macOS", so both are listed, while a word such as "Machine" would be refused. "Command-"
    // carries its hyphen so that the plain word "Command" stays usable.
    const QStringList otherPlatform{"Mac", "macOS", "⌘", "⌥", "⇧", "Finder", "Dock", "System Settings", "Audio MIDI",
        "Privacy & Security", "Screen & System Audio", "Command-", "Cmd"};
    for (const HelpTopic& topic : allHelpTopics())
        for (const QString& text : textsOf(topic))
            for (const QString& word : otherPlatform)
                EXPECT_FALSE(text.contains(word)) << word.toStdString() << " in: " << text.toStdString();

    // The calibration topic states the rules the program calibrates by.
    const QString calibration = textsOf(*helpTopicTitled("Calibration")).join(' ');
    // Short phrases are looked for instead of whole sentences, so the topic can be reworded as
    // long as these values and terms remain.
    for (const char* fact : {"Fast RMS", "louder side", "250 Hz", "C or Z", "6.02 dB", "Known SPL minus", "1 MB",
             "10,000 frequency lines", "1 Hz to 100 kHz", "±60 dB", "names the line"})
        EXPECT_TRUE(calibration.contains(QString::fromUtf8(fact))) << fact;
    // System Output is the output's monitor, read without the desktop volume, silenced by a mute.
    const QString system = textsOf(*helpTopicTitled("Digital Feeds & System Output")).join(' ');
    EXPECT_TRUE(system.contains("monitor"));
    EXPECT_TRUE(system.contains("does not change the reading"));
    EXPECT_TRUE(system.contains("silences"));
}

// The shell fixture is set up before the engine is made, and the tests of this class then change
// settings on that engine directly.
class HelpNamesTest : public testing::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        makeEngine();
    }
};

// The help's whole text, strong marks dropped and its minus signs as the readouts write them.
QString wholeHelpText()
{
    QString all;
    // Titles, summaries and shortcut rows are left out. The line break after each piece keeps the
    // end of one text from joining the start of the next and forming a reading that no block
    // contains.
    for (const HelpTopic& topic : allHelpTopics())
        for (const HelpBlock& block : topic.blocks)
            all += block.text + u'\n' + block.items.join(u'\n') + u'\n';
    // The help is written with the typographic minus sign U+2212, while the expected readings use
    // the ASCII hyphen. Both replacements are needed before a reading set in strong type can be
    // found as plain "< -140.0".
    return all.remove(QStringLiteral("**")).replace(QChar(0x2212), u'-');
}

// What the help says an under-range reading shows is what the readouts show: "<" and the
// floor in the channel's unit, in dBFS, in LUFS and in dB SPL with its example's offset.
TEST_F(HelpNamesTest, UnderRangeReadingsReadAsTheHelpSays)
{
    const QString help = wholeHelpText();
    sonacore::CalibrationProfile calibrated("Measurement mic", 94.0);
    // The first value is the offset from dBFS to dB SPL. With 94.0 the floor of -140.0 dBFS
    // becomes -140.0 + 94.0 = -46.0, the reading expected in the third row.
    calibrated.reference = sonacore::ReferenceCalibration(94.0, std::nullopt, std::nullopt, {});
    // The three flags choose the calibration profile, the loudness setting and the display unit.
    // In the last row the calibration is in force but the channel is read in dBFS, so the offset
    // is not applied and the floor is -140.0 again.
    struct Case {
        const char* name;
        bool calibrated;
        bool loudness;
        bool showsDBFS;
        const char* reading; // as the readout shows it
    } const cases[] = {
        {"uncalibrated, dBFS", false, false, false, "< -140.0"},
        {"loudness", false, true, false, "< -140.0"},
        {"calibrated, dB SPL", true, false, false, "< -46.0"},
        {"calibrated, read in dBFS", true, false, true, "< -140.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three settings are written on each pass, so no row inherits a value from the one
        // before.
        engine->settings().calibration.set(c.calibrated ? calibrated : sonacore::CalibrationProfile("Default", 94.0));
        engine->settings().mainInputMeasuresLoudness.set(c.loudness);
        engine->displays().updateDisplay(UUID::main, [&](ChannelDisplaySettings& d) { d.showsDBFS = c.showsDBFS; });
        // Formats the library's own under-range value against the floor the channel view reports,
        // the same two inputs whatever the unit, so the expected text depends on the settings
        // alone.
        const QString reading
            = formatLevel(sonacore::measuringRange::underRangeDB, engine->channelView(UUID::main).measuringFloorDB());
        EXPECT_EQ(reading.toStdString(), c.reading);
        // Asking for a space or a closing bracket after the reading makes sure the number ends
        // there: "< -46.0" is not satisfied by a longer number such as "< -46.05".
        EXPECT_TRUE(help.contains(reading + u' ') || help.contains(reading + u')')) << reading.toStdString();
    }
}

// Every text a window shows in its labels, buttons, segments, pickers and menus, shown or not
// at the moment.
void collectHelpNamedTexts(const QWidget& window, QSet<QString>& shown)
{
    // findChildren goes through the whole tree and does not ask whether a widget is visible, which
    // is how texts on tabs not in front are gathered. The set is only added to, so calls for
    // several windows build up one collection.
    for (const QLabel* label : window.findChildren<QLabel*>())
        shown.insert(label->text());
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>())
        shown.insert(button->text());
    for (const SegmentedPicker* picker : window.findChildren<SegmentedPicker*>())
        for (const QString& segment : picker->segments())
            shown.insert(segment);
    // The entries of a closed combo box are not labels, so they have to be read from the box item
    // by item.
    for (const QComboBox* combo : window.findChildren<QComboBox*>())
        for (int i = 0; i < combo->count(); ++i)
            shown.insert(combo->itemText(i));
    // Menu texts pass through shownMenuText, so that the set holds them as the user reads them.
    for (const QMenu* menu : window.findChildren<QMenu*>())
        for (const QAction* action : menu->actions())
            shown.insert(shownMenuText(action->text()));
}

// The names the topics about the settings give their controls and statuses are the names the
// settings window shows (in the Audio tab for the main input or for an extra channel, with
// and without calibrations; in the Profiles tab beside a saved profile), shown or not at the
// moment; the Spectrogram topic names the controls of its toolbar at a full width.
TEST_F(HelpNamesTest, SettingsTopicsNameTheControlsAsTheSettingsWindowDoes)
{
    // Two extra channels are needed later, one calibrated from a file and one from a reference
    // tone.
    engine->channels().addChannel();
    engine->channels().addChannel();
    engine->profiles().saveCurrent(*engine, QStringLiteral("Live"));
    QSet<QString> shown;
    // Builds a new settings window on each call and drops it at the end, while the set outlives
    // it. The names from the uncalibrated, file and tone states thus accumulate, and a status that
    // only one state shows is still found at the end.
    const auto collect = [&] {
        PreferencesWindow window(*engine, engine->profiles(), context().sceneOpener());
        for (int tab = 0; tab < window.tabs()->count(); ++tab)
            shown.insert(window.tabs()->tabText(tab));
        collectHelpNamedTexts(window, shown);
    };
    collect();
    // Calibrated: the main input from a file with a serial number, one extra channel from a
    // file, the other from a reference tone; then the main input from a reference tone.
    sonacore::CalibrationProfile main = engine->settings().calibration();
    // The Sens Factor of -1.5 is what makes this file count as a calibration, since a file without
    // one leaves the profile uncalibrated. The serial number adds the status "Loaded — SN 1234".
    main.micCalFile = sonacore::MicCalFile(-1.5, std::string("1234"), {});
    engine->settings().calibration.set(main);
    std::vector<ChannelConfig> extras = engine->settings().extraChannels();
    // Both elements are indexed below, so a wrong number of channels has to stop the test here.
    ASSERT_EQ(extras.size(), 2u);
    // Both copies are taken after the file was put into main. The tone copy must therefore drop
    // the file again, or that channel would hold both calibrations.
    sonacore::CalibrationProfile fromFile = main, fromTone = main;
    fromTone.micCalFile.reset();
    // The offset of 117.0 appears in the channel's status as "Reference tone, offset +117.0 dB",
    // one of the names checked at the end.
    fromTone.reference = sonacore::ReferenceCalibration(117.0, std::nullopt, std::nullopt, {});
    extras[0].calibration = fromFile;
    extras[1].calibration = fromTone;
    // extras is a copy of the setting, so the edited calibrations reach the engine only through
    // this call.
    engine->settings().extraChannels.set(extras);
    collect();
    // The main input now holds both a file and a reference. The reference takes precedence in its
    // status, so the third pass adds "Calibrated from reference tone" while the file's own
    // "Loaded" status came from the second.
    main.reference = fromTone.reference;
    engine->settings().calibration.set(main);
    collect();
    // The Spectrogram's toolbar at the width of a main window: its controls in line.
    {
        SpectrogramPanelView spectrogram(*engine);
        spectrogram.resize(1200, 300);
        spectrogram.show();
        QApplication::processEvents();
        // Confirms that 1200 points are enough for the full row of controls. In a narrower panel
        // the adjust button would stand in for them, and the names would be gathered from a layout
        // the user does not see.
        EXPECT_EQ(spectrogram.adjustments().shownAlternative(), &spectrogram.inlineControls());
        EXPECT_FALSE(spectrogram.adjustButton().isVisible());
        collectHelpNamedTexts(spectrogram.inlineControls(), shown);
    }
    // A section's title may go on in brackets ("SPL Thresholds (calibrated, SPL readout)");
    // a label may end in a colon; a status may go on after a dash ("Loaded — SN 1234").
    const auto named = [&shown](const QString& name) {
        for (const QString& text : shown) {
            QString t = text;
            // Drops the marks for keyboard access from a label: "&Load" becomes "Load". Of a
            // doubled ampersand only the second is removed, so "A && B" is compared as "A & B".
            t.remove(QRegularExpression(QStringLiteral("&(?!&)")));
            if (t == name || t == name + QLatin1Char(':') || t.startsWith(name + QStringLiteral(" ("))
                || t.startsWith(name + QStringLiteral(" \u2014 ")))
                return true;
        }
        return false;
    };
    // Texts of other windows.
    const QSet<QString> elsewhere{QStringLiteral("CLIP"), QStringLiteral("Save to Current Profile")};
    const QRegularExpression strong(QStringLiteral("\\*\\*([^*]+)\\*\\*"));
    int checked = 0;
    for (const char* title : {"Calibration", "Input Gain & Clipping", "Channels", "Stereo Pairs",
             "Digital Feeds & System Output", "Leq", "Traffic Light", "Profiles", "Spectrogram"}) {
        for (const QString& text : textsOf(*helpTopicTitled(QString::fromUtf8(title)))) {
            for (auto match = strong.globalMatch(text); match.hasNext();) {
                const QString name = match.next().captured(1);
                // Strong text is not always a control of the settings window. References to other
                // topics, paths such as "Settings > Audio" and the names listed in elsewhere are
                // passed over and not counted.
                if (helpTopicTitled(name) || name.contains(QStringLiteral(" > ")) || elsewhere.contains(name))
                    continue;
                ++checked;
                EXPECT_TRUE(named(name)) << title << ": no control named " << name.toStdString();
            }
        }
    }
    // Guards against an empty success: if the marks changed and the pattern found nothing, no name
    // would be tested at all. Mentions are counted, so a name used twice adds two.
    EXPECT_GT(checked, 40);
    // The statuses the Calibration topic quotes, the profile menu's and the toolbar's names.
    for (const char* name : {"Loaded", "Calibrated from mic cal file", "Calibrated from reference tone", "Mic cal file",
             "Reference tone, offset +117.0 dB", "Overwrite with Current Settings", "Delete\u2026", "Export\u2026",
             "Show in File Manager", "Floor", "Slice Height", "Color"})
        EXPECT_TRUE(named(QString::fromUtf8(name))) << name;
    // Texts no longer in the program.
    const QString channels = textsOf(*helpTopicTitled("Channels")).join(' ');
    EXPECT_FALSE(channels.contains(QStringLiteral("Custom\u2026")));
    const QString spectrogram = textsOf(*helpTopicTitled("Spectrogram")).join(' ');
    EXPECT_FALSE(spectrogram.contains(QStringLiteral("options button")));
}

// runs has no value when the marks do not pair up, and is an empty list for an empty text; the two
// must not be confused. plain is the text without marks, or the unchanged text if they are
// unpaired.
struct ProseCase {
    const char* text;
    std::optional<std::vector<ProseRun>> runs;
    const char* plain;
};

TEST(HelpProse, StrongSpansPairUpOrTheTextStaysAsItIs)
{
    using Runs = std::vector<ProseRun>;
    // An odd number of marks leaves the whole text as it is: with three, even the pair around
    // "marks" is not made strong. Four stars in a row are two marks around nothing, so the empty
    // run is dropped and the texts on both sides remain separate runs, which leaves two spaces in
    // the plain form.
    const std::vector<ProseCase> cases{
        {"Plain text.", Runs{{"Plain text.", false}}, "Plain text."},
        {"Click **Start** now.", Runs{{"Click ", false}, {"Start", true}, {" now.", false}}, "Click Start now."},
        {"**A** and **B**", Runs{{"A", true}, {" and ", false}, {"B", true}}, "A and B"},
        {"Open **Settings > Audio**", Runs{{"Open ", false}, {"Settings > Audio", true}}, "Open Settings > Audio"},
        {"Unpaired **mark here", std::nullopt, "Unpaired **mark here"},
        {"Three ** marks ** here **", std::nullopt, "Three ** marks ** here **"},
        {"Empty **** span", Runs{{"Empty ", false}, {" span", false}}, "Empty  span"},
        {"A *single* star", Runs{{"A *single* star", false}}, "A *single* star"},
        {"", Runs{}, ""},
    };
    for (const ProseCase& c : cases) {
        EXPECT_EQ(proseRuns(QString::fromUtf8(c.text)), c.runs) << c.text;
        EXPECT_EQ(prosePlainText(QString::fromUtf8(c.text)), QString::fromUtf8(c.plain)) << c.text;
    }
}

TEST(HelpProse, RichTextEscapesFirstAndColoursOnlyPairedSpans)
{
    const QColor strong(10, 200, 30);
    // Markup characters in the input must reach the reader as characters. Escaping has to come
    // before the colour span is added, since the other order would escape the span itself and show
    // its code.
    const QString rich = proseRichText(QStringLiteral("Press **<b>Go</b> & run** <i>now</i>"), strong);
    EXPECT_TRUE(rich.contains(QStringLiteral("&lt;b&gt;Go&lt;/b&gt; &amp; run</span>")));
    EXPECT_TRUE(rich.contains(QStringLiteral("&lt;i&gt;now&lt;/i&gt;")));
    // QColor::name() gives the colour as hexadecimal, here #0ac81e for 10, 200 and 30.
    EXPECT_TRUE(rich.contains(strong.name()));
    EXPECT_FALSE(rich.contains(QStringLiteral("**")));

    // Unpaired marks turn off the strong spans but not the escaping, so the angle brackets are
    // still replaced.
    const QString raw = proseRichText(QStringLiteral("Unpaired **mark <here>"), strong);
    EXPECT_TRUE(raw.contains(QStringLiteral("Unpaired **mark &lt;here&gt;")));
    EXPECT_FALSE(raw.contains(QStringLiteral("<span")));

    // Line breaks stay line breaks.
    EXPECT_TRUE(proseRichText(QStringLiteral("one\ntwo"), strong).contains(QStringLiteral("one<br>two")));
}

TEST(HelpProse, LabelShowsRawTextWhenUnpairedAndCopiesWithoutMarks)
{
    testing::application();
    HelpProseLabel paired(QStringLiteral("Choose **Start** to begin."));
    // The selection runs over the text as displayed, so its length is taken from the sentence
    // without marks. Reading the selection back stands in for what a user would copy.
    paired.setSelection(0, int(QStringLiteral("Choose Start to begin.").size()));
    EXPECT_EQ(paired.selectedText(), QStringLiteral("Choose Start to begin."));
    EXPECT_TRUE(paired.textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(paired.wordWrap());
    EXPECT_EQ(paired.palette().color(QPalette::WindowText), Theme::axisText());

    HelpProseLabel unpaired(QStringLiteral("Choose **Start to begin."));
    // The stars count here, because an unpaired text is displayed with them.
    unpaired.setSelection(0, int(QStringLiteral("Choose **Start to begin.").size()));
    EXPECT_EQ(unpaired.selectedText(), QStringLiteral("Choose **Start to begin."));
}

TEST(HelpBlocks, StepBadgeHoldsTwoDigitsInsideItsCircle)
{
    testing::application();
    // One number of one digit and one of two, since the wider text is the one that could run over
    // the circle.
    for (int number : {3, 12}) {
        HelpStepBadge badge(number);
        EXPECT_EQ(badge.size(), QSize(18, 18));
        QImage image = testing::blankImage(18, 18);
        image.fill(Qt::white);
        // Only the children flag is passed, so the widget's window background is not painted and
        // the white fill stays visible wherever the badge draws nothing. The corner check below
        // depends on that.
        badge.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The circle's rim is accent; the corners stay clear of it.
        EXPECT_TRUE(testing::near(image.pixelColor(9, 1), Theme::accent(), 40)) << number;
        EXPECT_TRUE(testing::near(image.pixelColor(0, 0), Qt::white, 2)) << number;
        // The digits, in the background colour, lie within the circle: no digit ink
        // reaches the columns outside the circle's inner square.
        int digitInk = 0;
        // Scans the middle rows 4 to 13 over the full width of 18. Pixels close to the background
        // colour count as digit ink and must lie in columns 3 to 14, which leaves the outer
        // columns on each side free.
        for (int y = 4; y < 14; ++y)
            for (int x = 0; x < 18; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (testing::near(c, Theme::background(), 40)) {
                    ++digitInk;
                    EXPECT_GE(x, 3) << number;
                    EXPECT_LE(x, 14) << number;
                }
            }
        // Without this the column checks would also pass for a badge with no digits at all,
        // because they run only where ink is found.
        EXPECT_GT(digitInk, 4) << number;
    }
}

TEST(HelpBlocks, EveryKindOfBlockIsBuilt)
{
    testing::application();
    QWidget parent;
    // Eleven steps take the numbering past one digit, and the last badge must read 11, so numbers
    // start at 1.
    const HelpBlock steps = HelpBlock::steps({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"});
    EXPECT_EQ(makeHelpBlockView(steps, &parent)->findChildren<HelpStepBadge*>().size(), 11);
    EXPECT_EQ(makeHelpBlockView(steps, &parent)->findChildren<HelpStepBadge*>().back()->number(), 11);
    EXPECT_EQ(makeHelpBlockView(HelpBlock::bullets({"x", "y"}), &parent)->findChildren<HelpProseLabel*>().size(), 2);
    EXPECT_EQ(makeHelpBlockView(HelpBlock::tip("t"), &parent)->findChildren<HelpProseLabel*>().size(), 1);
    QWidget* table = makeHelpBlockView(HelpBlock::shortcutTable({{"Ctrl+<", "**Do** it"}}), &parent);
    const auto caps = table->findChildren<HelpKeyCap*>();
    ASSERT_EQ(caps.size(), 1);
    // Key names can hold characters that mean something in rich text, such as the "<" here. A
    // fixed plain format keeps the label from guessing and treating them as markup.
    EXPECT_EQ(caps.front()->textFormat(), Qt::PlainText);
    EXPECT_EQ(caps.front()->text(), QStringLiteral("Ctrl+<"));
    // Headings are not prose: the stars stay in the text and are shown as written, unlike in
    // paragraphs, tips and list items.
    auto* heading = qobject_cast<QLabel*>(makeHelpBlockView(HelpBlock::heading("A **plain** heading"), &parent));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->textFormat(), Qt::PlainText);
    EXPECT_EQ(heading->text(), QStringLiteral("A **plain** heading"));
}

class HelpWindowTest : public ::testing::Test {
protected:
    void SetUp() override { testing::application(); }
    // The page buttons' clicks replace the page; the old one goes in the event loop.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Gives an empty string unless exactly one item is selected, so a lost selection or a double
    // one both fail a comparison with a topic title.
    static QString sidebarSelection(HelpWindowView& window)
    {
        const auto items = window.sidebar().selectedItems();
        return items.size() == 1 ? items.front()->text(0) : QString();
    }
};

TEST_F(HelpWindowTest, StartsAtTheFirstTopicWithNoPreviousButton)
{
    HelpWindowView window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tonvista Help"));
    EXPECT_EQ(window.minimumSize(), QSize(640, 420));
    EXPECT_EQ(window.size(), QSize(920, 680));
    // Stops here if there is no page, since the lines below use it without asking again.
    ASSERT_NE(window.page(), nullptr);
    EXPECT_EQ(window.page()->title(), QStringLiteral("Getting Started"));
    EXPECT_EQ(window.page()->previousButton(), nullptr);
    ASSERT_NE(window.page()->nextButton(), nullptr);
    EXPECT_EQ(window.page()->nextButton()->caption(), QStringLiteral("Next"));
    EXPECT_EQ(window.page()->nextButton()->targetTitle(), QStringLiteral("The Main Window"));
    // The help line stands on the last page only, where it takes the place of the "Next" button.
    EXPECT_EQ(window.page()->helpLine(), nullptr);
    EXPECT_EQ(sidebarSelection(window), QStringLiteral("Getting Started"));
    EXPECT_FALSE(window.placeholder().isVisibleTo(&window));

    // The sidebar: five sections that cannot be chosen, with their topics under them.
    QTreeWidget& sidebar = window.sidebar();
    // Asserted first because the items are then fetched by index. Item 2 is the third group after
    // Basics and Modules, and its six children agree with the group counts tested above.
    ASSERT_EQ(sidebar.topLevelItemCount(), 5);
    EXPECT_EQ(sidebar.topLevelItem(2)->text(0), QStringLiteral("Measuring"));
    EXPECT_FALSE(sidebar.topLevelItem(2)->flags().testFlag(Qt::ItemIsSelectable));
    EXPECT_EQ(sidebar.topLevelItem(2)->childCount(), 6);
    EXPECT_FALSE(sidebar.topLevelItem(2)->child(0)->icon(0).isNull());
}

TEST_F(HelpWindowTest, NextVisitsEveryTopicInOrderAcrossGroupsAndPreviousComesBack)
{
    HelpWindowView window;
    const auto& topics = allHelpTopics();
    // Written as i + 1 < size so that the last topic is left out: it has no next page and is
    // checked after the loop. The form also holds for an empty list, where size() - 1 would wrap
    // around.
    for (std::size_t i = 0; i + 1 < topics.size(); ++i) {
        ASSERT_EQ(window.page()->title(), topics[i].title);
        EXPECT_EQ(window.page()->index(), int(i));
        EXPECT_EQ(sidebarSelection(window), topics[i].title);
        HelpPageButton* next = window.page()->nextButton();
        ASSERT_NE(next, nullptr) << i;
        EXPECT_EQ(next->targetTitle(), topics[i + 1].title);
        // The click replaces the page and settle() deletes the old one, so next must not be used
        // afterwards. The following pass asks the window for its page anew.
        next->click();
        settle();
    }
    // The last topic: "Previous", and the help line in place of "Next".
    HelpTopicView* last = window.page();
    EXPECT_EQ(last->title(), QStringLiteral("Updates"));
    EXPECT_EQ(sidebarSelection(window), QStringLiteral("Updates"));
    EXPECT_EQ(last->nextButton(), nullptr);
    ASSERT_NE(last->helpLine(), nullptr);
    const auto labels = last->helpLine()->findChildren<QLabel*>();
    // Two labels are expected, the lead-in text and the link, and the first is then taken by
    // index.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Need more help? Visit"));
    ASSERT_NE(last->previousButton(), nullptr);
    EXPECT_EQ(last->previousButton()->caption(), QStringLiteral("Previous"));
    EXPECT_EQ(last->previousButton()->targetTitle(), QStringLiteral("Troubleshooting"));

    // The page behind last is replaced by this click, so the checks that follow go through
    // window.page().
    last->previousButton()->click();
    settle();
    EXPECT_EQ(window.page()->title(), QStringLiteral("Troubleshooting"));
    EXPECT_EQ(sidebarSelection(window), QStringLiteral("Troubleshooting"));
}

// Scrolled to its end, a page longer than the view shows its footer at the bottom of the
// view, only the page's margin under it: the page ends where its text ends, in a large
// window and in the smallest.
TEST_F(HelpWindowTest, TheFooterEndsEveryLongPage)
{
    for (const QSize size : {QSize(920, 680), QSize(640, 420)}) {
        HelpWindowView window;
        window.resize(size);
        window.show();
        int longPages = 0;
        for (std::size_t i = 0; i < allHelpTopics().size(); ++i) {
            HelpTopicView* page = window.page();
            ASSERT_NE(page, nullptr);
            SCOPED_TRACE(page->title().toStdString() + " " + std::to_string(size.width()));
            // The scroll bar has its real range only after the layout of the new page has run, and
            // that needs a pass of the event loop.
            QCoreApplication::processEvents();
            QScrollBar* bar = page->verticalScrollBar();
            // A page that fits the view has a maximum of 0 and nothing to scroll, so the rule
            // about its end does not apply to it.
            if (bar->maximum() > 0) {
                ++longPages;
                bar->setValue(bar->maximum());
                QCoreApplication::processEvents();
                // "Next" is part of the footer on each page but the last, where "Previous" is
                // measured instead.
                HelpPageButton* button = page->nextButton() ? page->nextButton() : page->previousButton();
                ASSERT_NE(button, nullptr);
                QWidget* viewport = page->viewport();
                // Converted to the viewport's coordinates, so that the position after scrolling is
                // compared with the visible height.
                const QRect footer(button->mapTo(viewport, QPoint(0, 0)), button->size());
                EXPECT_LE(footer.bottom(), viewport->height());
                // Together with the line above this allows a gap of at most 40 points: in a
                // viewport 600 high the button must end between 560 and 600. A larger gap would
                // mean the page is taller than its content.
                EXPECT_GE(footer.bottom(), viewport->height() - 40) << "blank under the footer";
            }
            if (page->nextButton()) {
                page->nextButton()->click();
                settle();
            }
        }
        // Makes sure that the checks ran on several pages at this window size and did not pass
        // because nothing scrolled.
        EXPECT_GT(longPages, 3);
    }
}

TEST_F(HelpWindowTest, SidebarChoosesTopicsAndAClearedSelectionAsksForOne)
{
    HelpWindowView window;
    // Item 2 is the Measuring group and its child 2 the third topic there, after Calibration and
    // Input Gain & Clipping. The assertion below guards this position against a reordering of the
    // help.
    QTreeWidgetItem* leq = window.sidebar().topLevelItem(2)->child(2);
    ASSERT_EQ(leq->text(0), QStringLiteral("Leq"));
    window.sidebar().setCurrentItem(leq);
    settle();
    EXPECT_EQ(window.navigation().selection(), std::optional<QString>(QStringLiteral("Leq")));
    ASSERT_NE(window.page(), nullptr);
    EXPECT_EQ(window.page()->title(), QStringLiteral("Leq"));

    // Clearing the sidebar has to reach the navigation as no selection, not as an empty title, and
    // the window then shows its placeholder in place of a page.
    window.sidebar().clearSelection();
    settle();
    EXPECT_EQ(window.navigation().selection(), std::nullopt);
    EXPECT_EQ(window.page(), nullptr);
    EXPECT_TRUE(window.placeholder().isVisibleTo(&window));
    EXPECT_EQ(window.placeholder().text(), QStringLiteral("Choose a topic"));

    // A title that names no topic asks for one too.
    window.navigation().setSelection(QStringLiteral("No such topic"));
    EXPECT_EQ(window.page(), nullptr);
    EXPECT_TRUE(window.placeholder().isVisibleTo(&window));
    // Recovers from the unknown title and shows the other direction of the link: a selection made
    // in the navigation is marked in the sidebar too.
    window.navigation().setSelection(QStringLiteral("Profiles"));
    ASSERT_NE(window.page(), nullptr);
    EXPECT_EQ(sidebarSelection(window), QStringLiteral("Profiles"));
}

TEST_F(HelpWindowTest, HelpLineLinksTheShippedReadmeOnlyWhenItIsThere)
{
    QTemporaryDir folder;
    // The folder is set through a free function and outlasts this test's objects, which is why the
    // last line sets it back to empty.
    setShippedDocumentsFolder(folder.path());
    // Builds a new page on each call, so the link reflects whether the file exists at that moment.
    // The last topic is used because the help line is made only there, and the text is returned as
    // a copy since the page ends with the call.
    const auto helpLink = [] {
        HelpNavigation navigation;
        HelpTopicView last(allHelpTopics().back(), navigation);
        return last.helpLine()->findChild<QLabel*>(QStringLiteral("helpLink"))->text();
    };
    // The folder is still empty, so the name is shown as plain text and not as a link that leads
    // nowhere.
    EXPECT_EQ(helpLink(), QStringLiteral("README.md"));

    QFile readme(QDir(folder.path()).filePath("README.md"));
    ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
    readme.write("# Tonvista\n");
    // Closing writes the buffered text out and makes the file complete before the page looks for
    // it.
    readme.close();
    const QString linked = helpLink();
    EXPECT_TRUE(linked.contains(QStringLiteral("href=\"file://"))) << linked.toStdString();
    EXPECT_TRUE(linked.contains(QStringLiteral(">README.md</a>")));
    setShippedDocumentsFolder({});
}

} // namespace
} // namespace tonvista
