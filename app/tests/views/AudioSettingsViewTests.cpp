// The settings window's Audio tab over the engine with fake devices: the order of its groups
// and sections, the restart notice, adding channels, groups kept in place while the engine
// republishes, the pickers' entries and titles, the captions by state, the calibration-file
// importer routed to the channel that asked, and System Output's note following the output.

#include "ViewEngineFixture.h"

#include "engine/Identifiers.h"
#include "engine/profiles/ProfileStore.h"
#include "kit/ElidedLabel.h"
#include "kit/SegmentedPicker.h"
#include "kit/Theme.h"
#include "modules/splmeter/MetricControlBar.h"
#include "preferences/PreferencesWindow.h"
#include "preferences/audio/AudioSettingsView.h"
#include "preferences/audio/ChannelSection.h"
#include "preferences/audio/ChannelSettingsSections.h"
#include "preferences/audio/MainInputRows.h"
#include "preferences/audio/SourcePickers.h"
#include "preferences/form/SharedSettingsState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

namespace tonvista {
namespace {

using sonacore::AudioInputDevice;
using sonacore::SystemOutputReading;

// Returns the row texts from top to bottom, so one comparison with a list checks the wording, the
// order and the number of rows together.
QStringList comboItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// ---- The pickers' pure parts

// The device picker's entries over `devices` for each stored selection: their labels and the
// one chosen.
struct DeviceEntriesCase {
    // No value stands for the default input. A string is a stored device identifier, which need
    // not belong to a connected device.
    std::optional<std::string> selection;
    QStringList labels; // "" = the divider
    // Row number in the combo box, counted from 0 with the divider included: with the divider at
    // 2, the first real device is row 3.
    int selected;
};
// Builds the entries anew for each case, because the stored selection itself can add a row: an
// unknown device, or the default output's monitor. The same entries then go to deviceSourceIndex,
// so the expected row always refers to the list just compared.
void expectDeviceEntries(const std::vector<AudioInputDevice>& devices, const std::vector<DeviceEntriesCase>& cases)
{
    for (const DeviceEntriesCase& c : cases) {
        const auto entries = deviceSourceEntries(devices, c.selection);
        QStringList labels;
        // The divider is told by its flag and not by its label, so whatever label it carries is
        // compared as an empty string.
        for (const auto& e : entries)
            labels << (e.separator ? QString() : e.label);
        // The stored selection is added to the failure text, since the cases of one call share
        // this line and could not be told apart otherwise.
        EXPECT_EQ(labels, c.labels) << c.selection.value_or("(default)");
        EXPECT_EQ(deviceSourceIndex(entries, c.selection), c.selected) << c.selection.value_or("(default)");
    }
}

TEST(AudioTabPickers, DeviceEntriesOfferDefaultSystemOutputTheDevicesAndAnUnavailableStoredOne)
{
    // Neither device carries the fifth value that marks a monitor in the next test, so both are
    // listed as they are.
    const std::vector<AudioInputDevice> devices{{1, "usb", "USB Mic", 1}, {2, "iface", "Interface", 8}};
    // The rows are 0 default, 1 System Output, 2 divider, 3 USB Mic, 4 Interface. The stored
    // "iface" therefore gives 4, and the unknown "gone" is appended after the last device and
    // gives 5. The extra row appears for that case alone; the other three lists have five rows.
    expectDeviceEntries(devices,
        {
            {std::nullopt,
                {"Default Input", "System Output (what this computer is playing)", "", "USB Mic", "Interface"}, 0},
            {std::string(systemOutputUID),
                {"Default Input", "System Output (what this computer is playing)", "", "USB Mic", "Interface"}, 1},
            {std::string("iface"),
                {"Default Input", "System Output (what this computer is playing)", "", "USB Mic", "Interface"}, 4},
            {std::string("gone"),
                {"Default Input", "System Output (what this computer is playing)", "", "USB Mic", "Interface",
                    "Unavailable Device"},
                5},
        });
    // The unavailable entry stands for the stored identifier, so it stays chosen.
    EXPECT_EQ(deviceSourceEntries(devices, std::string("gone")).back().uid, std::optional<std::string>("gone"));
}

// The default output's monitor is System Output: listed once, under that name, unless a
// channel stored the monitor itself; other outputs' monitors are listed as they are named.
TEST(AudioTabPickers, TheDefaultOutputsMonitorIsListedOnceAsSystemOutput)
{
    // The last field is what separates the two monitors: true marks the monitor of the current
    // default output, which System Output already covers, and false leaves the HDMI monitor an
    // ordinary device.
    AudioInputDevice speakers{7, "speakers.monitor", "Monitor of Speakers", 2, true};
    AudioInputDevice hdmi{8, "hdmi.monitor", "Monitor of HDMI", 2, false};
    const std::vector<AudioInputDevice> devices{{1, "usb", "USB Mic", 1}, speakers, hdmi};
    const QString so = "System Output (what this computer is playing)";
    // Leaving out the speakers' monitor moves the HDMI one up to row 4. When "speakers.monitor" is
    // the stored selection it comes back in its place in the device list, so it takes row 4 itself
    // and HDMI moves to 5. A change to the filter has to keep both results, or a stored selection
    // would lose its row.
    expectDeviceEntries(devices,
        {
            {std::nullopt, {"Default Input", so, "", "USB Mic", "Monitor of HDMI"}, 0},
            {std::string(systemOutputUID), {"Default Input", so, "", "USB Mic", "Monitor of HDMI"}, 1},
            {std::string("hdmi.monitor"), {"Default Input", so, "", "USB Mic", "Monitor of HDMI"}, 4},
            // Stored by name before: still listed and chosen, read as before.
            {std::string("speakers.monitor"),
                {"Default Input", so, "", "USB Mic", "Monitor of Speakers", "Monitor of HDMI"}, 4},
        });
}

// The title depends on the kind of source and on stereo, passed as the second argument. No stored
// device is treated like a real device, not like System Output.
TEST(AudioTabPickers, InputPickerTitlesAndRows)
{
    const std::optional<std::string> so{std::string(systemOutputUID)};
    const std::optional<std::string> dev(std::string("iface"));
    EXPECT_EQ(inputPickerTitle(so, false), "Side");
    EXPECT_EQ(inputPickerTitle(so, true), ""); // a fixed left and right pair: no picker
    EXPECT_EQ(inputPickerTitle(dev, false), "Channel");
    EXPECT_EQ(inputPickerTitle(std::nullopt, false), "Channel");
    EXPECT_EQ(inputPickerTitle(dev, true), "Left channel");
    EXPECT_EQ(inputPickerTitle(std::nullopt, true), "Left channel");
    // Input indexes are stored from 0 and shown from 1, so index 7 reads "Input 8". On System
    // Output the same indexes 0 and 1 name the two sides.
    EXPECT_EQ(inputChannelLabel(so, 0), "Left");
    EXPECT_EQ(inputChannelLabel(so, 1), "Right");
    EXPECT_EQ(inputChannelLabel(dev, 0), "Input 1");
    EXPECT_EQ(inputChannelLabel(std::nullopt, 7), "Input 8");
}

TEST(AudioTabPickers, PickersMirrorWithoutWritingAndKeepTheirRowsWhenUnchanged)
{
    testing::application();
    InputChannelPicker input;
    // Counts the picked signals. setState mirrors the settings into the picker, and a signal from
    // it would be taken for a choice by the user and written back.
    int picks = 0;
    QObject::connect(&input, &InputChannelPicker::picked, [&](int) { ++picks; });
    // The arguments are the stored device, its number of inputs, the chosen index from 0, and
    // whether the channel is stereo. Eight inputs give eight rows, and index 2 selects the third.
    input.setState(std::string("iface"), 8, 2, true);
    EXPECT_EQ(input.title(), "Left channel");
    EXPECT_EQ(comboItems(input.comboBox()).size(), 8);
    EXPECT_EQ(input.comboBox()->currentIndex(), 2);
    input.setState(std::string(systemOutputUID), 2, 0, false);
    EXPECT_EQ(input.title(), "Side");
    EXPECT_EQ(comboItems(input.comboBox()), QStringList({"Left", "Right"}));
    // The same state as before except for stereo: a fixed pair leaves nothing to choose, so the
    // whole picker hides and not just its title.
    input.setState(std::string(systemOutputUID), 2, 0, true);
    EXPECT_TRUE(input.isHidden());
    // Still zero after three setState calls that changed the rows, the current index and the
    // visibility.
    EXPECT_EQ(picks, 0);

    StereoPairRows stereo;
    // Here the last two arguments are stereo and the right side's index. Index 7 of eight inputs
    // is the last row, "Input 8".
    stereo.setState(std::string("iface"), 8, true, 7);
    EXPECT_FALSE(stereo.rightRow()->isHidden());
    EXPECT_EQ(comboItems(stereo.rightPicker()).front(), "Input 1");
    EXPECT_EQ(comboItems(stereo.rightPicker()).back(), "Input 8");
    EXPECT_EQ(stereo.rightPicker()->currentIndex(), 7);
    stereo.setState(std::string(systemOutputUID), 2, true, 1);
    EXPECT_TRUE(stereo.rightRow()->isHidden());
    // Hiding the right row says that the pair is fixed, not that stereo is off, so the toggle has
    // to stay checked.
    EXPECT_TRUE(stereo.stereoToggle()->isChecked());
}

TEST(AudioTabCaptions, UnitCaptionByUnitDigitalAndCalibration)
{
    // A profile without a microphone file. The two copies below differ from it in that file alone,
    // which isolates what the caption looks at.
    sonacore::CalibrationProfile none("x", 94.0);
    sonacore::CalibrationProfile fileWithoutSens = none;
    // A loaded file is not enough by itself: without a sensitivity, the first argument, the
    // channel still counts as uncalibrated.
    fileWithoutSens.micCalFile = sonacore::MicCalFile(std::nullopt, std::nullopt, {});
    sonacore::CalibrationProfile fileWithSens = none;
    // The same kind of file with a sensitivity of -1.25, which is what makes the calibration hint
    // go away.
    fileWithSens.micCalFile = sonacore::MicCalFile(-1.25, std::nullopt, {});
    const QString dbfs = "dBFS: level relative to digital full scale, with the dBFS traffic-light thresholds.";
    const QString hint = " Calibrate below to read in dB SPL.";
    // The calibration is a pointer because a channel may have none; null has to read like a
    // profile without a file.
    struct Case {
        ReadoutUnit unit;
        bool digital;
        const sonacore::CalibrationProfile* calibration;
        QString text;
    };
    // The hint needs three things together: the dBFS unit, a source that is not digital, and no
    // sensitivity from a microphone file. The last two rows each break one of the conditions, by a
    // sensitivity and by a digital feed, and get the plain dBFS text.
    const std::vector<Case> cases{
        {ReadoutUnit::spl, false, &none,
            "dB SPL: calibrated sound pressure level, with the SPL traffic-light thresholds."},
        {ReadoutUnit::dbfs, false, &none, dbfs + hint},
        {ReadoutUnit::dbfs, false, nullptr, dbfs + hint},
        {ReadoutUnit::dbfs, false, &fileWithoutSens, dbfs + hint},
        {ReadoutUnit::dbfs, false, &fileWithSens, dbfs},
        {ReadoutUnit::dbfs, true, &none, dbfs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unitCaption(c.unit, c.digital, c.calibration), c.text);
    // For these longer texts the opening words are compared, so the rest can be reworded without
    // touching the test.
    EXPECT_TRUE(unitCaption(ReadoutUnit::lufs, false, &none).startsWith("LUFS: program loudness (EBU R128"));
    EXPECT_TRUE(sourceCaption(false).startsWith("A measurement mic"));
    EXPECT_TRUE(sourceCaption(true).startsWith("A console bus"));
}

TEST(AudioTabCaptions, SystemOutputWarningByOutputState)
{
    // No reading at all and a reading with nothing set both give an empty string, which the note
    // takes as having no warning to show.
    EXPECT_EQ(systemOutputWarningText(std::nullopt), "");
    EXPECT_EQ(systemOutputWarningText(SystemOutputReading{}), "");
    // In a reading the first flag is the mute and the second reports the volume case. Each is set
    // alone here; the order of precedence with both set is not covered.
    EXPECT_TRUE(systemOutputWarningText(SystemOutputReading{true, false}).startsWith("The output is muted"));
    EXPECT_TRUE(systemOutputWarningText(SystemOutputReading{false, true}).startsWith("Part of the output volume"));
    EXPECT_TRUE(systemOutputNoteText().contains("applications on this computer"));
    EXPECT_FALSE(systemOutputNoteText().contains("Mac"));
}

// ---- The tab over an engine

class AudioTab : public testing::ViewEngineFixture {
protected:
    // The base fixture is set up first and the engine made last, so a test body can go straight to
    // makeView.
    void SetUp() override
    {
        testing::ViewEngineFixture::SetUp();
        // Which groups are expanded is kept in one object shared by the whole process. Without the
        // reset, a group collapsed by an earlier test would start collapsed here.
        ChannelSettingsExpansion::shared().reset();
        makeEngine();
    }
    // The view was built on the engine by reference, so it goes first, and events still queued are
    // delivered while the engine exists. The shared expansion state is cleared last, after the
    // view that uses it is gone.
    void TearDown() override
    {
        view.reset();
        QCoreApplication::processEvents();
        ChannelSettingsExpansion::shared().reset();
    }

    // Builds the view with both of its outside actions replaced: choosing a file returns
    // nextChoice and opening a window is recorded in opened, so no dialog or window appears. The
    // view is not shown; tests that need focus, layout widths or scrolling call show() themselves.
    AudioSettingsView& makeView()
    {
        AudioSettingsView::Hooks hooks;
        // Reads nextChoice when it runs and not when the view is made, so a test can set a
        // different answer before each request.
        hooks.chooseCalFile = [this](QWidget*) {
            ++importerRuns;
            return nextChoice;
        };
        // Returns null because no window is made; the recorded scene and value are what a test
        // checks.
        hooks.openWindow = [this](const QString& scene, const std::optional<QUuid>& value) -> QWidget* {
            opened.emplace_back(scene, value);
            return nullptr;
        };
        // The view is kept in the fixture, so the returned reference is good until TearDown or
        // another makeView call, which replaces the view.
        view = std::make_unique<AudioSettingsView>(*engine, hooks);
        view->resize(520, 480);
        return *view;
    }

    // Writes a file into the scratch folder and returns its full path. The QFile closes as it goes
    // out of scope, so the text is completely on disk before an importer opens it. Using a name
    // again replaces the earlier file.
    QString writeFile(const QString& name, const QByteArray& text)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }

    // The index counts the extra channels; the main input is not among them and is reached through
    // UUID::main or its own settings. Call it again after a change to the list, since set() hands
    // over a new list.
    ChannelConfig& extra(int i) { return const_cast<ChannelConfig&>(engine->settings().extraChannels().at(i)); }
    // Edits a copy and stores it with set(), so the change is published and the view follows it.
    // Writing through extra() would change the stored value without that.
    void editExtra(int i, const std::function<void(ChannelConfig&)>& edit)
    {
        auto list = engine->settings().extraChannels();
        edit(list.at(static_cast<std::size_t>(i)));
        engine->settings().extraChannels.set(list);
    }

    std::unique_ptr<AudioSettingsView> view;
    // What the next file choice returns: a path, an error text, or neither, which stands for a
    // cancelled dialog.
    AudioSettingsView::CalFileChoice nextChoice;
    // How often the file chooser was run, which tells a cancelled choice from one that was never
    // offered.
    int importerRuns = 0;
    // The scene name and value of each window asked for, in order.
    std::vector<std::pair<QString, std::optional<QUuid>>> opened;
    QTemporaryDir files;
};

TEST_F(AudioTab, OrderOfGroupsAndSectionsAndAddingAChannel)
{
    auto& v = makeView();
    // The tests ask isHidden() and not isVisible(): a widget inside a window that was never shown
    // is not visible, but it counts as hidden only when it was hidden explicitly.
    EXPECT_TRUE(v.restartNotice()->isHidden());
    EXPECT_EQ(v.formItems().size(), 2); // the main input's group and "Add Channel"
    EXPECT_EQ(v.channelSections().size(), 0);
    // The main input's sections, in order, while expanded.
    QList<QWidget*> body;
    // Direct children come in the order they were added. The cast drops those that are not
    // widgets, such as a layout object.
    for (QObject* child : v.mainBody()->children()) {
        if (auto* w = qobject_cast<QWidget*>(child))
            body << w;
    }
    // An assertion and not an expectation, because the lines below index the list up to 5.
    ASSERT_EQ(body.size(), 6);
    EXPECT_EQ(body[0], v.mainSignalSection());
    EXPECT_EQ(body[1], v.mainInputGainPart());
    EXPECT_EQ(body[2], v.mainCalibrationPart());
    EXPECT_EQ(body[3], v.mainDisplaySection());
    EXPECT_EQ(body[4], v.mainRingOutSection());
    EXPECT_EQ(body[5], v.mainWindowSection());
    EXPECT_EQ(v.mainSignalSection()->title(), "Signal");
    EXPECT_EQ(v.mainDisplaySection()->title(), "Display");
    EXPECT_EQ(v.mainRingOutSection()->title(), "Ring-Out");
    EXPECT_EQ(v.mainWindowSection()->title(), "Channel Window");

    v.addChannelButton()->click();
    v.addChannelButton()->click();
    ASSERT_EQ(engine->settings().extraChannels().size(), 2u);
    // Read again after the clicks, since the list is a snapshot. The sections have to follow the
    // order of the stored channels.
    const auto sections = v.channelSections();
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0]->channelID(), extra(0).id);
    EXPECT_EQ(sections[1]->channelID(), extra(1).id);
    const auto items = v.formItems();
    EXPECT_EQ(items.indexOf(sections[1]), items.size() - 2); // right before "Add Channel"
    // A new channel's group opens expanded, so its settings are at hand without another click.
    EXPECT_TRUE(sections[1]->header()->isExpanded());
    EXPECT_FALSE(sections[1]->body()->isHidden());
}

TEST_F(AudioTab, CollapsingHidesAGroupsRowsAndKeepsTheHeader)
{
    auto& v = makeView();
    // Added through the engine and not by the button, so the view has to pick up the change by
    // itself.
    engine->channels().addChannel();
    QTest::mouseClick(v.mainHeader(), Qt::LeftButton);
    EXPECT_FALSE(v.mainHeader()->isExpanded());
    // The input rows and the body are separate widgets, and one click on the header has to hide
    // both.
    EXPECT_TRUE(v.mainInputRows()->isHidden());
    EXPECT_TRUE(v.mainBody()->isHidden());
    EXPECT_FALSE(v.mainHeader()->isHidden());
    ChannelSection* s = v.channelSections().front();
    QTest::mouseClick(s->header(), Qt::LeftButton);
    EXPECT_TRUE(s->sourceRows()->isHidden());
    EXPECT_TRUE(s->body()->isHidden());
    // A collapsed group stays collapsed (and the same group) while the engine republishes.
    engine->channels().addChannel();
    // Compares pointers: the group has to be the same widget after the list grew, not a new one
    // built for the same channel. A rebuilt group would lose focus and half-typed text.
    EXPECT_EQ(v.channelSections().front(), s);
    EXPECT_TRUE(s->body()->isHidden());
    QTest::mouseClick(v.mainHeader(), Qt::LeftButton);
    EXPECT_FALSE(v.mainBody()->isHidden());
    EXPECT_FALSE(v.mainInputRows()->isHidden());
}

TEST_F(AudioTab, RestartNoticeFollowsTheEngineAndRestartNowNeedsARunningCapture)
{
    auto& v = makeView();
    // Sets the flag directly with no measurement running, which shows the notice while leaving the
    // restart button with nothing to restart.
    engine->status().setChannelSourcesChangedWhileRunning(true);
    EXPECT_FALSE(v.restartNotice()->isHidden());
    EXPECT_EQ(v.formItems().front(), v.restartNotice());
    v.restartButton()->click(); // not running: nothing happens
    EXPECT_FALSE(engine->measurement().isRunning());
    // The flag is still up, so the click neither started a measurement nor dismissed the notice.
    EXPECT_TRUE(engine->status().channelSourcesChangedWhileRunning());
    engine->status().setChannelSourcesChangedWhileRunning(false);
    EXPECT_TRUE(v.restartNotice()->isHidden());
}

TEST_F(AudioTab, MainInputRowsByDevice)
{
    auto& v = makeView();
    MainInputRows* rows = v.mainInputRows();
    // The default input has one input: only the device picker and "Refresh Devices".
    EXPECT_TRUE(rows->inputRows()->isHidden());
    EXPECT_TRUE(rows->systemOutputNote()->isHidden());
    engine->settings().selectedDeviceUID.set(std::string("interface"));
    // Indexes count from 0, so 5 is input 6, which the interface has and the next device does not.
    engine->settings().selectedChannelIndex.set(5);
    EXPECT_FALSE(rows->inputRows()->isHidden());
    EXPECT_EQ(rows->inputPicker()->title(), "Channel");
    EXPECT_EQ(rows->inputPicker()->comboBox()->currentIndex(), 5);
    // Picking a device with two inputs moves input 6 to input 1.
    rows->devicePicker()->comboBox()->setCurrentIndex(rows->devicePicker()->comboBox()->findText("USB Mic"));
    // QComboBox emits activated for a choice by the user and not for setCurrentIndex, so the test
    // emits it. The index is set first because a real choice has already moved the current row
    // when the signal arrives.
    emit rows->devicePicker()->comboBox()->activated(rows->devicePicker()->comboBox()->currentIndex());
    EXPECT_EQ(engine->settings().selectedDeviceUID(), std::optional<std::string>("usbmic"));
    EXPECT_EQ(engine->settings().selectedChannelIndex(), 0);
    EXPECT_EQ(rows->inputPicker()->comboBox()->currentIndex(), 0);
    // System Output: a fixed stereo pair, the note last.
    engine->settings().selectedDeviceUID.set(std::string(systemOutputUID));
    // The test never set stereo: selecting System Output switched the main input to the pair.
    EXPECT_TRUE(engine->settings().mainInputIsStereo());
    EXPECT_TRUE(rows->inputPicker()->isHidden());
    EXPECT_TRUE(rows->stereoRows()->rightRow()->isHidden());
    EXPECT_FALSE(rows->systemOutputNote()->isHidden());
    // Turning stereo off leaves one side to choose, so the hidden picker comes back with "Left"
    // and "Right" in place of numbered inputs.
    rows->stereoRows()->stereoToggle()->click();
    EXPECT_FALSE(engine->settings().mainInputIsStereo());
    EXPECT_EQ(rows->inputPicker()->title(), "Side");
    EXPECT_EQ(comboItems(rows->inputPicker()->comboBox()), QStringList({"Left", "Right"}));
    // A stored device that is gone stays chosen as "Unavailable Device".
    engine->settings().selectedDeviceUID.set(std::string("unplugged"));
    EXPECT_EQ(rows->devicePicker()->comboBox()->currentText(), "Unavailable Device");
}

// The header's summary takes the room its row leaves, whatever it showed before: after
// another device's longer name and back, the whole name shows again where it fits.
TEST_F(AudioTab, MainInputSummaryIsWholeAgainAfterSwitchingTheDeviceAndBack)
{
    auto& v = makeView();
    // The label cuts its text to the width it is given, so the view has to be shown and laid out
    // before the displayed text means anything.
    v.show();
    QCoreApplication::processEvents();
    auto* summary = v.mainSummary();
    EXPECT_EQ(summary->text(), "Default Input");
    // Three rounds, because a label that kept a narrower width after each switch could still pass
    // the first one.
    for (int round = 0; round < 3; ++round) {
        engine->settings().selectedDeviceUID.set(std::string("interface"));
        QCoreApplication::processEvents();
        EXPECT_EQ(summary->text(), "Studio Interface (channel 1)");
        engine->settings().selectedDeviceUID.set(std::nullopt);
        QCoreApplication::processEvents();
        EXPECT_EQ(summary->text(), "Default Input") << "round " << round;
    }
}

TEST_F(AudioTab, ChannelSummariesAndTitleColour)
{
    auto& v = makeView();
    engine->channels().addChannel();
    // The stored indexes 2 and 3 count from 0 and are summed up as inputs 3+4.
    editExtra(0, [](ChannelConfig& c) {
        c.deviceUID = "interface";
        c.channelIndex = 2;
        c.rightChannelIndex = 3;
        c.isStereo = true;
    });
    ChannelSection* s = v.channelSections().front();
    EXPECT_EQ(s->summaryLabel()->fullText(), "Studio Interface (inputs 3+4, stereo)");
    // The right index stays stored as 3 when stereo is turned off, but the mono summary names the
    // left input alone, "channel 3".
    editExtra(0, [](ChannelConfig& c) { c.isStereo = false; });
    EXPECT_EQ(s->summaryLabel()->fullText(), "Studio Interface (channel 3)");
    // A channel that is off still names its device after the word "Off", and its title takes the
    // dimmer axis text colour.
    editExtra(0, [](ChannelConfig& c) {
        c.deviceUID = "builtin";
        c.isEnabled = false;
    });
    EXPECT_EQ(s->summaryLabel()->fullText(), "Off \u2014 Built-in Microphone");
    EXPECT_EQ(s->nameLabel()->palette().color(QPalette::WindowText), Theme::axisText());
    editExtra(0, [](ChannelConfig& c) {
        c.deviceUID = "unplugged";
        c.isEnabled = true;
    });
    // fullText() is the whole summary, whatever part of it fits the label, so these checks do not
    // depend on the width.
    EXPECT_TRUE(s->summaryLabel()->fullText().startsWith("Unavailable Device"));
    EXPECT_EQ(s->devicePicker()->comboBox()->currentText(), "Unavailable Device");
}

TEST_F(AudioTab, ChoosingSystemOutputForAChannelMakesItAStereoDigitalFeedWithoutCalibration)
{
    auto& v = makeView();
    engine->channels().addChannel();
    // Starts from a real device with a source that is not digital, because the calibration section
    // has to be there before choosing System Output can hide it.
    editExtra(0, [](ChannelConfig& c) {
        c.deviceUID = "interface";
        c.isDigital = false;
    });
    ChannelSection* s = v.channelSections().front();
    EXPECT_FALSE(s->calibrationSection()->isHidden());
    EXPECT_FALSE(s->inputRows()->isHidden());
    QComboBox* device = s->devicePicker()->comboBox();
    const int at = device->findText("System Output (what this computer is playing)");
    device->setCurrentIndex(at);
    emit device->activated(at);
    EXPECT_EQ(extra(0).deviceUID, std::optional<std::string>(std::string(systemOutputUID)));
    // Picking the device was the only action, so stereo, the summary and the hidden sections below
    // all follow from that one choice.
    EXPECT_TRUE(extra(0).isStereo);
    EXPECT_EQ(s->summaryLabel()->fullText(), "System Output (stereo)");
    EXPECT_TRUE(s->inputPicker()->isHidden());
    EXPECT_TRUE(s->stereoRows()->rightRow()->isHidden());
    EXPECT_FALSE(s->systemOutputNote()->isHidden());
    EXPECT_TRUE(s->calibrationSection()->isHidden());
    // The Signal section's source is fixed, with its unit picker and caption still there.
    EXPECT_FALSE(s->signalSection()->systemOutputRow()->isHidden());
    EXPECT_TRUE(s->signalSection()->sourcePickerRow()->isHidden());
    EXPECT_TRUE(s->signalSection()->sourceCaptionLabel()->isHidden());
    EXPECT_TRUE(
        s->signalSection()->unitCaptionLabel()->text().endsWith(" Also switchable in the SPL meter's toolbar."));
}

// A channel added while the main input reads System Output starts on it as the pair, as
// choosing it makes a channel.
TEST_F(AudioTab, AChannelAddedOnSystemOutputIsItsStereoPair)
{
    auto& v = makeView();
    engine->settings().selectedDeviceUID.set(std::string(systemOutputUID));
    v.addChannelButton()->click();
    ASSERT_EQ(engine->settings().extraChannels().size(), 1u);
    EXPECT_EQ(extra(0).deviceUID, std::optional<std::string>(std::string(systemOutputUID)));
    EXPECT_TRUE(extra(0).isStereo);
    // The pair is stored as left 0 and right 1, the two sides of System Output, and not with both
    // sides on one input.
    EXPECT_EQ(extra(0).channelIndex, 0);
    EXPECT_EQ(extra(0).rightChannelIndex, 1);
    EXPECT_TRUE(extra(0).isDigital);
    EXPECT_EQ(v.channelSections().front()->summaryLabel()->fullText(), "System Output (stereo)");
}

TEST_F(AudioTab, TheNameIsStoredOnEveryKeystrokeAndTheFieldKeepsFocus)
{
    auto& v = makeView();
    v.show();
    v.activateWindow();
    // A field takes keyboard focus only in the active window, so without this wait the focus
    // checks below would fail for reasons unrelated to the view.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
    engine->channels().addChannel();
    ChannelSection* s = v.channelSections().front();
    QLineEdit* field = s->nameField();
    field->setFocus();
    // The channel already has a name; selecting it makes the first key replace it instead of
    // adding to it.
    field->selectAll();
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClicks(field, "Stage");
    EXPECT_EQ(extra(0).name, "Stage");
    // Another change republishes the list: the same field, still focused, keeps its text.
    engine->channels().addChannel();
    EXPECT_EQ(v.channelSections().front(), s);
    EXPECT_EQ(s->nameField(), field);
    EXPECT_TRUE(field->hasFocus());
    // The typed text is appended, so "Stage L" comes out only if the republished list left the
    // field's text, cursor and focus alone.
    QTest::keyClicks(field, " L");
    EXPECT_EQ(extra(0).name, "Stage L");
    EXPECT_EQ(s->nameLabel()->text(), "Stage L");
    // A channel that has left the list is not written.
    const QUuid id = extra(0).id;
    // The id was copied before this point because after the first channel is erased, extra(0) is
    // the channel that used to be second.
    auto list = engine->settings().extraChannels();
    list.erase(list.begin());
    engine->settings().extraChannels.set(list);
    QCoreApplication::processEvents();
    EXPECT_EQ(v.channelSection(id), nullptr);
    EXPECT_EQ(engine->settings().extraChannels().size(), 1u);
}

TEST_F(AudioTab, RemoveChannelDropsItsGroup)
{
    auto& v = makeView();
    engine->channels().addChannel();
    engine->channels().addChannel();
    // Kept before the removal: afterwards the second channel has index 0, and its id is what shows
    // that the right one is left.
    const QUuid second = extra(1).id;
    v.channelSections().front()->removeButton()->click();
    // The clicked button sits inside the group that goes away, so pending events are run before
    // the groups are counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(engine->settings().extraChannels().size(), 1u);
    ASSERT_EQ(v.channelSections().size(), 1);
    EXPECT_EQ(v.channelSections().front()->channelID(), second);
}

TEST_F(AudioTab, SignalCaptionsFollowTheSourceAndTheUnit)
{
    auto& v = makeView();
    ChannelSignalSection* signal = v.mainSignalSection();
    // Sets the starting source explicitly instead of relying on a default. Segment 0 is the
    // microphone and segment 1 the digital feed.
    engine->channels().setDigitalSource(false, UUID::main);
    EXPECT_EQ(signal->sourcePicker()->currentIndex(), 0);
    EXPECT_EQ(signal->sourceCaptionLabel()->text(), sourceCaption(false));
    EXPECT_TRUE(signal->unitCaptionLabel()->text().contains("Calibrate below to read in dB SPL."));
    // Choosing "Digital feed" changes both captions at once.
    emit signal->sourcePicker()->activated(1);
    // The signal was emitted without moving the picker first, so the engine's value comes from the
    // index the signal carries.
    EXPECT_TRUE(engine->channels().isDigitalSource(UUID::main));
    EXPECT_EQ(signal->sourceCaptionLabel()->text(), sourceCaption(true));
    EXPECT_FALSE(signal->unitCaptionLabel()->text().contains("Calibrate below"));
    // Changed from outside the section, as the meter's toolbar would do it; the caption has to
    // follow the engine and not its own picker.
    setReadoutUnit(engine->channels(), engine->displays(), ReadoutUnit::lufs, UUID::main);
    EXPECT_TRUE(signal->unitCaptionLabel()->text().startsWith("LUFS: program loudness"));
    EXPECT_TRUE(signal->unitCaptionLabel()->text().endsWith(" Also switchable in the SPL meter's toolbar."));
}

// A device picked while measuring shows its own Signal section at once, with a note that the
// restart measures it and what the channel reads until then; picking the run's device again
// ends the note, and so does the restart. Not measuring, nothing waits.
TEST_F(AudioTab, ADevicePickedWhileMeasuringShowsItsSectionAtOnceWithTheRestartNote)
{
    auto& v = makeView();
    engine->channels().addChannel();
    const QUuid extraID = extra(0).id;
    // Both sources are set before the run starts, so they become what the run measures: System
    // Output for the main input, the interface's first input for the extra channel. The notes
    // below name these two, whatever is picked later.
    engine->settings().selectedDeviceUID.set(std::string(systemOutputUID));
    engine->channels().setChannelDevice(extraID, std::string("interface"));
    RunState::setRunning(*engine, true);
    ChannelSignalSection* mainSignal = v.mainSignalSection();
    ChannelSignalSection* extraSignal = v.channelSections().front()->signalSection();
    EXPECT_TRUE(mainSignal->restartNoteLabel()->isHidden());
    EXPECT_TRUE(extraSignal->restartNoteLabel()->isHidden());

    // One pick during the run and what the channel's Signal section shows after it. The steps
    // build on each other: the main input goes to another device, back, then to the default, and
    // the extra channel changes twice. Its second note still names "Studio Interface (channel 1)",
    // the source of the run, and not System Output, the pick just before.
    struct Step {
        QUuid channel;
        std::optional<std::string> device;
        bool systemOutputRow;
        QString note; // empty: none
    } const steps[] = {
        {UUID::main, std::string("builtin"), false, restartSourceNote("System Output (stereo)")},
        {UUID::main, std::string(systemOutputUID), true, ""}, // the run's own again
        {UUID::main, std::nullopt, false, restartSourceNote("System Output (stereo)")},
        {extraID, std::string(systemOutputUID), true, restartSourceNote("Studio Interface (channel 1)")},
        {extraID, std::string("dante"), false, restartSourceNote("Studio Interface (channel 1)")},
    };
    for (const Step& step : steps) {
        const std::string what
            = (step.channel == UUID::main ? "main on " : "extra on ") + step.device.value_or("default");
        // The main input's device is a setting of its own, while an extra channel's is changed
        // through the channel's id.
        if (step.channel == UUID::main)
            engine->settings().selectedDeviceUID.set(step.device);
        else
            engine->channels().setChannelDevice(step.channel, step.device);
        ChannelSignalSection* signal = step.channel == UUID::main ? mainSignal : extraSignal;
        EXPECT_EQ(!signal->systemOutputRow()->isHidden(), step.systemOutputRow) << what;
        EXPECT_EQ(!signal->sourcePickerRow()->isHidden(), !step.systemOutputRow) << what;
        EXPECT_EQ(!signal->restartNoteLabel()->isHidden(), !step.note.isEmpty()) << what;
        if (!step.note.isEmpty()) {
            EXPECT_EQ(signal->restartNoteLabel()->text(), step.note) << what;
        }
    }
    // The steps end with the main input on the default and the extra channel on "dante", both
    // different from the run, so the tab's own notice is up as well.
    EXPECT_FALSE(v.restartNotice()->isHidden());

    // A disabled channel is measured by no restart: no note.
    editExtra(0, [](ChannelConfig& c) { c.isEnabled = false; });
    EXPECT_TRUE(extraSignal->restartNoteLabel()->isHidden());

    // Stopped (as after the restart's stop): every section reads its settings, no note.
    RunState::setRunning(*engine, false);
    EXPECT_TRUE(mainSignal->restartNoteLabel()->isHidden());
    EXPECT_FALSE(mainSignal->sourcePickerRow()->isHidden());
    engine->settings().selectedDeviceUID.set(std::string(systemOutputUID));
    // With no run to compare against, a new pick shows its own section at once and leaves no note.
    EXPECT_FALSE(mainSignal->systemOutputRow()->isHidden());
    EXPECT_TRUE(mainSignal->restartNoteLabel()->isHidden());
}

TEST_F(AudioTab, DimmedRowsAndTheChannelWindowSection)
{
    auto& v = makeView();
    ChannelDisplaySection* display = v.mainDisplaySection();
    // The colour of the peak hold line means nothing while the line is off. The row stays in
    // place, disabled and drawn at 0.4 opacity, and its tooltip says how to get it back.
    engine->displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.showsPeakHold = false; });
    EXPECT_FALSE(display->peakHoldColorRow()->isEnabled());
    EXPECT_DOUBLE_EQ(dimmedOpacity(*display->peakHoldColorRow()), 0.4);
    EXPECT_EQ(display->peakHoldColorRow()->toolTip(), "Turn on Show peak hold to change its color");
    display->peakHoldToggle()->click();
    EXPECT_TRUE(engine->displays().display(UUID::main).showsPeakHold);
    EXPECT_DOUBLE_EQ(dimmedOpacity(*display->peakHoldColorRow()), 1.0);

    ChannelRingOutSection* ring = v.mainRingOutSection();
    // The same rule for the ring-out sensitivity: turned off through the engine, turned on again
    // by the toggle, and the column follows both.
    engine->channels().setRingOutEnabled(false, UUID::main);
    EXPECT_FALSE(ring->sensitivityColumn()->isEnabled());
    EXPECT_DOUBLE_EQ(dimmedOpacity(*ring->sensitivityColumn()), 0.4);
    ring->alertsToggle()->click();
    EXPECT_TRUE(ring->sensitivityColumn()->isEnabled());

    ChannelWindowLayoutSection* window = v.mainWindowSection();
    // Reset is offered only while the layout differs from the default, and a fresh channel has the
    // default.
    EXPECT_FALSE(window->resetButton()->isEnabled());
    // Turns off three of the four modules. The fourth toggle is then disabled, so a channel window
    // always keeps something to show.
    for (int i = 0; i < 3; ++i)
        window->moduleToggle(i)->click();
    EXPECT_FALSE(window->moduleToggle(3)->isEnabled()); // "History", the only one left
    EXPECT_TRUE(window->resetButton()->isEnabled());
    // Turning the same three on again gives a layout equal to the default. The button compares
    // layouts and does not remember that something was touched.
    for (int i = 0; i < 3; ++i)
        window->moduleToggle(i)->click();
    EXPECT_FALSE(window->resetButton()->isEnabled()); // back to the default by hand
    emit window->orientationPicker()->activated(2);
    EXPECT_EQ(engine->displays().windowLayout(UUID::main).graphOrientation, GraphOrientation::sideBySide);
    // Reset also restores the graph orientation set just above, so the whole layout compares equal
    // to a new one.
    window->resetButton()->click();
    EXPECT_EQ(engine->displays().windowLayout(UUID::main), ChannelWindowLayout());
    window->openButton()->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, "channel");
    EXPECT_EQ(opened[0].second, std::optional<QUuid>(UUID::main));
}

TEST_F(AudioTab, MainColourChangesTheHeaderDot)
{
    auto& v = makeView();
    const sonacore::RGBAColor red{1.0, 0.0, 0.0, 1.0};
    // The main input has no channel entry of its own in the list; its colour is this setting,
    // which the header's dot shows.
    engine->settings().rtaColor.set(red);
    EXPECT_EQ(v.mainDot()->color(), red);
}

TEST_F(AudioTab, TheImporterLoadsTheFileIntoTheChannelThatAsked)
{
    auto& v = makeView();
    engine->channels().addChannel();
    engine->channels().addChannel();
    for (int i = 0; i < 2; ++i)
        editExtra(i, [](ChannelConfig& c) { c.isDigital = false; });
    // The first line carries the sensitivity and the serial number, and the two lines after it are
    // frequency and magnitude pairs. The serial number 42 is what identifies this file in the
    // channel below.
    const QString good = writeFile("mic.cal", "\"Sens Factor =-1.25dB, SERNO: 42\"\n20 -0.5\n1000 0\n");
    const QUuid second = extra(1).id;

    nextChoice = {good, std::nullopt};
    // Marks the channel as waiting and leaves the file chooser to the event loop. The answer in
    // nextChoice therefore has to be set before events are processed.
    v.calFileImport().setChannelID(second);
    QCoreApplication::processEvents(); // the importer opens from the event loop
    EXPECT_EQ(importerRuns, 1);
    EXPECT_FALSE(v.calFileImport().isPending());
    // Both levels are optional for an extra channel, the calibration and the file in it, so both
    // are checked before the serial number is read through them.
    ASSERT_TRUE(extra(1).calibration && extra(1).calibration->micCalFile);
    EXPECT_EQ(extra(1).calibration->micCalFile->serialNumber, std::optional<std::string>("42"));
    // The channel that did not ask and the main input are unchanged, so the file went by the
    // pending id and not by position or to everyone.
    EXPECT_FALSE(extra(0).calibration && extra(0).calibration->micCalFile);
    EXPECT_FALSE(engine->settings().calibration().micCalFile);

    // The main input.
    v.calFileImport().setChannelID(UUID::main);
    QCoreApplication::processEvents();
    EXPECT_TRUE(engine->settings().calibration().micCalFile);
    EXPECT_FALSE(extra(0).calibration && extra(0).calibration->micCalFile);

    // Cancel clears the pending channel, so the next request opens the importer again.
    nextChoice = {};
    v.calFileImport().setChannelID(extra(0).id);
    QCoreApplication::processEvents();
    // A third run shows that the request was taken up although the choice was then cancelled. If
    // the cancelled id stayed pending, a later request for the same channel could look like no
    // change.
    EXPECT_EQ(importerRuns, 3);
    EXPECT_FALSE(v.calFileImport().isPending());
    EXPECT_FALSE(extra(0).calibration && extra(0).calibration->micCalFile);

    // A bad file leaves the calibration as it was and says why; so does a failed choice.
    nextChoice = {writeFile("words.txt", "frequency magnitude\nnone here\n"), std::nullopt};
    v.calFileImport().setChannelID(extra(0).id);
    QCoreApplication::processEvents();
    EXPECT_EQ(importerRuns, 4);
    // The file could be read but has no line with two numbers, so the text comes from the parser
    // and reaches the user through the engine's status.
    EXPECT_EQ(engine->status().errorMessage(),
        std::optional<std::string>("The calibration file contained no valid frequency/magnitude data points."));
    EXPECT_FALSE(extra(0).calibration && extra(0).calibration->micCalFile);
    // No path but a text: the failure happened while choosing the file, and the text is passed on
    // word for word, replacing the earlier message.
    nextChoice = {std::nullopt, QStringLiteral("It can\u2019t be read.")};
    v.calFileImport().setChannelID(extra(0).id);
    QCoreApplication::processEvents();
    EXPECT_EQ(engine->status().errorMessage(), std::optional<std::string>("It can\u2019t be read."));
    EXPECT_FALSE(v.calFileImport().isPending());
}

TEST_F(AudioTab, CompletionWithoutAPendingChannelIsIgnored)
{
    auto& v = makeView();
    nextChoice = {writeFile("mic.cal", "\"Sens Factor =-1.25dB\"\n1000 0\n"), std::nullopt};
    // Called directly with nobody waiting. The good file in nextChoice would show up in the main
    // input's calibration if it were loaded, but the chooser is not even run.
    v.presentCalFileImporter();
    EXPECT_EQ(importerRuns, 0);
    EXPECT_FALSE(engine->settings().calibration().micCalFile);
}

TEST_F(AudioTab, SystemOutputNoteFollowsTheOutputWithoutPolling)
{
    // A reading is ready before the view exists, so the missing value below shows that the engine
    // does not ask for it until somebody reads System Output.
    devices->outputReading = SystemOutputReading{};
    auto& v = makeView();
    // Nobody reads System Output: nothing is listened to.
    EXPECT_FALSE(devices->outputListener);
    EXPECT_EQ(engine->gains().systemOutputReading(), std::nullopt);
    engine->settings().selectedDeviceUID.set(std::string(systemOutputUID));
    // Selecting System Output is what registers the listener. It is asserted because the changes
    // below reach the engine through it.
    ASSERT_TRUE(devices->outputListener);
    QLabel* warning = v.mainInputRows()->systemOutputNote()->warning();
    EXPECT_TRUE(warning->isHidden());
    devices->changeOutputReading(SystemOutputReading{true, false});
    // The change is followed by a pass of the event loop before the label is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(warning->isHidden());
    EXPECT_TRUE(warning->text().startsWith("The output is muted"));
    devices->changeOutputReading(SystemOutputReading{false, true});
    QCoreApplication::processEvents();
    EXPECT_TRUE(warning->text().startsWith("Part of the output volume"));
    devices->changeOutputReading(SystemOutputReading{});
    QCoreApplication::processEvents();
    EXPECT_TRUE(warning->isHidden());
    // Leaving System Output ends the listening.
    engine->settings().selectedDeviceUID.set(std::nullopt);
    EXPECT_FALSE(devices->outputListener);
    EXPECT_EQ(engine->gains().systemOutputReading(), std::nullopt);
}

// A picker keeps its choice, focused or not (it keeps the focus after a choice made with the
// mouse): the wheel over it scrolls the form.
TEST_F(AudioTab, TheWheelScrollsTheFormInsteadOfTurningAPickerFocusedOrNot)
{
    auto& v = makeView();
    engine->settings().selectedDeviceUID.set(std::string("interface"));
    // Lower than the form, so there is something to scroll; otherwise the scroll bar could not
    // move and the last check in the loop would fail.
    v.resize(520, 300);
    v.show();
    v.activateWindow();
    QScrollBar* bar = v.scrollArea()->verticalScrollBar();
    QComboBox* device = v.mainInputRows()->devicePicker()->comboBox();
    const int before = device->currentIndex();
    // The round without focus comes first, because the picker keeps the focus once it has been
    // given.
    for (bool focused : {false, true}) {
        SCOPED_TRACE(focused ? "focused" : "not focused");
        if (focused)
            device->setFocus(Qt::MouseFocusReason);
        // Back to the top, so that the second round measures its own scrolling and not what the
        // first one left.
        bar->setValue(0);
        // An angle of -120 is one notch of the wheel towards the user. On a plain QComboBox it
        // would select the next row; here it has to move the form down.
        QWheelEvent wheel(QPointF(5, 5), device->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(device, &wheel);
        EXPECT_EQ(device->currentIndex(), before);
        // The setting is checked as well as the row, since a picker that turned and was then put
        // back could still have written a device.
        EXPECT_EQ(engine->settings().selectedDeviceUID(), std::optional<std::string>("interface"));
        EXPECT_GT(bar->value(), 0);
    }
    // StrongFocus accepts the Tab key and a click but not the wheel, so scrolling across a picker
    // does not give it the focus either.
    EXPECT_EQ(device->focusPolicy(), Qt::StrongFocus);
}

TEST_F(AudioTab, TheSettingsWindowOpensOnTheAudioTab)
{
    PreferencesWindow window(*engine, engine->profiles(), {});
    ASSERT_GE(window.tabs()->count(), 2);
    EXPECT_EQ(window.tabs()->tabText(0), "Audio");
    EXPECT_EQ(window.tabs()->currentIndex(), 0);
    // The tab's own widget has to be the audio view itself; a wrapper around it, such as an outer
    // scroll area, would make the cast give null.
    EXPECT_TRUE(qobject_cast<AudioSettingsView*>(window.tabs()->widget(0)));
}

} // namespace
} // namespace tonvista
