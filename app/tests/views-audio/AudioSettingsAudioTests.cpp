// The Audio tab against the private sound server (tools/audio-server.sh): the pickers over
// the server's real sources (virtual sources of one, two and eight channels, null sinks'
// monitors), System Output's note following the output's mute from the server's sink
// events, and "Restart Now" reopening a running main input on its new source.

#include "../engine-audio/CaptureTestSupport.h"
#include "../views/ViewTestSupport.h"

#include "engine/Identifiers.h"
#include "engine/live/LiveMeterData.h"
#include "kit/ElidedLabel.h"
#include "preferences/audio/AudioSettingsView.h"
#include "preferences/audio/ChannelSection.h"
#include "preferences/audio/ChannelSettingsSections.h"
#include "preferences/audio/MainInputRows.h"
#include "preferences/audio/SourcePickers.h"
#include "preferences/form/SettingsForm.h"
#include "preferences/form/SharedSettingsState.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

using namespace capturetest;

QStringList comboItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Picks the entry standing for `uid` as the user would.
void pick(DeviceSourcePicker& picker, const std::optional<std::string>& uid)
{
    const int index = deviceSourceIndex(picker.entries(), uid);
    ASSERT_GE(index, 0) << uid.value_or("(default)");
    picker.comboBox()->setCurrentIndex(index);
    emit picker.comboBox()->activated(index);
}

class AudioTabAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveServer())
            GTEST_SKIP() << "no private sound server (run through tools/test.sh)";
        testing::application();
        ChannelSettingsExpansion::shared().reset();
        ASSERT_TRUE(dir_.isValid());
        const std::string monitor = env("TONVISTA_TEST_SINK") + ".monitor";
        // Virtual sources of one, two and eight channels over the test sink's monitor.
        load("module-remap-source source_name=tv_a28_one master=" + monitor
            + " channels=1 master_channel_map=front-left channel_map=mono"
              " source_properties=device.description=Tonvista_One");
        load("module-remap-source source_name=tv_a28_two master=" + monitor
            + " channels=2 source_properties=device.description=Tonvista_Two");
        load("module-remap-source source_name=tv_a28_eight master=" + monitor
            + " channels=8 master_channel_map=front-left,front-right,front-left,front-right,front-left,front-right,"
              "front-left,front-right channel_map=aux0,aux1,aux2,aux3,aux4,aux5,aux6,aux7"
              " source_properties=device.description=Tonvista_Eight");
        engine_ = std::make_unique<MeterEngine>(
            std::make_unique<Persistence>(dir_.filePath("store.conf")), std::make_unique<PulseDeviceProvider>());
        setMicrophoneAuthorization(*engine_, sonacore::MicrophoneAuthorization::authorized);
        engine_->gains().refreshDevices();
    }

    void TearDown() override
    {
        view_.reset();
        if (engine_)
            engine_->measurement().stop();
        QCoreApplication::processEvents();
        engine_.reset();
        QCoreApplication::processEvents();
        for (auto it = modules_.rbegin(); it != modules_.rend(); ++it)
            pactl("unload-module " + *it);
        if (haveServer())
            pactl("set-sink-mute " + env("TONVISTA_TEST_SINK") + " 0");
        ChannelSettingsExpansion::shared().reset();
    }

    void load(const std::string& args)
    {
        std::string index = capture("pactl load-module " + args);
        while (!index.empty() && (index.back() == '\n' || index.back() == ' '))
            index.pop_back();
        ASSERT_FALSE(index.empty()) << args;
        modules_.push_back(index);
    }

    AudioSettingsView& makeView()
    {
        AudioSettingsView::Hooks hooks;
        hooks.chooseCalFile = [](QWidget*) { return AudioSettingsView::CalFileChoice{}; };
        hooks.openWindow = [](const QString&, const std::optional<QUuid>&) -> QWidget* { return nullptr; };
        view_ = std::make_unique<AudioSettingsView>(*engine_, hooks);
        view_->resize(520, 480);
        return *view_;
    }

    QTemporaryDir dir_;
    std::vector<std::string> modules_;
    std::unique_ptr<MeterEngine> engine_;
    std::unique_ptr<AudioSettingsView> view_;
};

TEST_F(AudioTabAudio, PickersOverTheServersSources)
{
    auto& v = makeView();
    MainInputRows* rows = v.mainInputRows();
    const QStringList entries = comboItems(rows->devicePicker()->comboBox());
    EXPECT_EQ(entries.value(0), "Default Input");
    EXPECT_EQ(entries.value(1), "System Output (what this computer is playing)");
    for (const char* name : {"Tonvista_One", "Tonvista_Two", "Tonvista_Eight"})
        EXPECT_TRUE(entries.contains(name)) << name << " in " << entries.join(", ").toStdString();

    // Eight inputs: "Channel" with Input 1 … Input 8; stereo: "Left channel" and a right picker.
    pick(*rows->devicePicker(), std::string("tv_a28_eight"));
    EXPECT_EQ(engine_->settings().selectedDeviceUID(), std::optional<std::string>("tv_a28_eight"));
    ASSERT_FALSE(rows->inputRows()->isHidden());
    EXPECT_EQ(rows->inputPicker()->title(), "Channel");
    EXPECT_EQ(comboItems(rows->inputPicker()->comboBox()),
        QStringList({"Input 1", "Input 2", "Input 3", "Input 4", "Input 5", "Input 6", "Input 7", "Input 8"}));
    emit rows->inputPicker()->comboBox()->activated(5);
    EXPECT_EQ(engine_->settings().selectedChannelIndex(), 5);
    rows->stereoRows()->stereoToggle()->click();
    EXPECT_TRUE(engine_->settings().mainInputIsStereo());
    EXPECT_EQ(rows->inputPicker()->title(), "Left channel");
    EXPECT_FALSE(rows->stereoRows()->rightRow()->isHidden());
    EXPECT_EQ(comboItems(rows->stereoRows()->rightPicker()).size(), 8);
    emit rows->stereoRows()->rightPicker()->activated(6);
    EXPECT_EQ(engine_->settings().mainInputRightChannelIndex(), 6);
    EXPECT_EQ(v.mainSummary()->fullText().toStdString(), "Tonvista_Eight (inputs 6+7, stereo)");

    // Two inputs, then one: the input rows go.
    pick(*rows->devicePicker(), std::string("tv_a28_two"));
    EXPECT_EQ(engine_->settings().selectedChannelIndex(), 0); // input 6 is gone
    EXPECT_EQ(comboItems(rows->inputPicker()->comboBox()), QStringList({"Input 1", "Input 2"}));
    pick(*rows->devicePicker(), std::string("tv_a28_one"));
    EXPECT_TRUE(rows->inputRows()->isHidden());
    EXPECT_EQ(v.mainSummary()->fullText().toStdString(), "Tonvista_One");

    // System Output: a fixed stereo pair; stereo off shows "Side" with Left and Right.
    pick(*rows->devicePicker(), std::string(systemOutputUID));
    EXPECT_TRUE(engine_->settings().mainInputIsStereo());
    EXPECT_TRUE(rows->inputPicker()->isHidden());
    EXPECT_FALSE(rows->systemOutputNote()->isHidden());
    rows->stereoRows()->stereoToggle()->click();
    EXPECT_EQ(rows->inputPicker()->title(), "Side");
    EXPECT_EQ(comboItems(rows->inputPicker()->comboBox()), QStringList({"Left", "Right"}));

    // A stored device that has gone.
    engine_->settings().selectedDeviceUID.set(std::string("tv_a28_gone"));
    EXPECT_EQ(rows->devicePicker()->comboBox()->currentText(), "Unavailable Device");
    EXPECT_EQ(v.mainSummary()->fullText().left(18), "Unavailable Device");

    // An extra channel on System Output: stereo, no input pickers, no Calibration section.
    engine_->channels().addChannel();
    ChannelSection* s = v.channelSections().value(0);
    ASSERT_TRUE(s);
    pick(*s->devicePicker(), std::string("tv_a28_eight"));
    engine_->channels().setDigitalSource(false, s->channelID());
    EXPECT_FALSE(s->calibrationSection()->isHidden());
    pick(*s->devicePicker(), std::string(systemOutputUID));
    EXPECT_TRUE(engine_->settings().extraChannels().at(0).isStereo);
    EXPECT_EQ(s->summaryLabel()->fullText().toStdString(), "System Output (stereo)");
    EXPECT_TRUE(s->inputPicker()->isHidden());
    EXPECT_TRUE(s->calibrationSection()->isHidden());
}

// A source that comes and goes while the tab is open: the main input's and an extra
// channel's pickers follow the server by themselves, without "Refresh Devices".
TEST_F(AudioTabAudio, TheDevicePickersFollowTheServerWithoutRefreshDevices)
{
    auto& v = makeView();
    engine_->channels().addChannel();
    ChannelSection* s = v.channelSections().value(0);
    ASSERT_TRUE(s);
    const auto offeredEverywhere = [&](const QString& name) {
        return comboItems(v.mainInputRows()->devicePicker()->comboBox()).contains(name)
            && comboItems(s->devicePicker()->comboBox()).contains(name);
    };
    const auto offeredNowhere = [&](const QString& name) {
        return !comboItems(v.mainInputRows()->devicePicker()->comboBox()).contains(name)
            && !comboItems(s->devicePicker()->comboBox()).contains(name);
    };
    EXPECT_TRUE(offeredNowhere("Tonvista_Late"));
    load("module-remap-source source_name=tv_a28_late master=" + env("TONVISTA_TEST_SINK")
        + ".monitor source_properties=device.description=Tonvista_Late");
    EXPECT_TRUE(runUntil([&] { return offeredEverywhere("Tonvista_Late"); }, 5000ms));
    ASSERT_TRUE(pactl("unload-module " + modules_.back()));
    modules_.pop_back();
    EXPECT_TRUE(runUntil([&] { return offeredNowhere("Tonvista_Late"); }, 5000ms));
}

// Two outputs: the default one's monitor is offered once, as System Output, the other's
// under its own name; the list follows a new default output at its next reading, and a
// channel that stored the default output's monitor by name keeps it.
TEST_F(AudioTabAudio, TheDefaultOutputsMonitorIsOfferedOnceAsSystemOutput)
{
    const std::string sink = env("TONVISTA_TEST_SINK");
    load("module-null-sink sink_name=tv_a28_second rate=48000 channels=2 format=float32le"
         " sink_properties=device.description=Second_Output");
    struct Restore {
        std::string sink;
        ~Restore() { pactl("set-default-sink " + sink); }
    } restore{sink};
    // Listed once the server has made the sink's monitor.
    ASSERT_TRUE(runUntil([&] {
        engine_->gains().refreshDevices();
        const auto& devices = engine_->gains().availableDevices();
        return std::any_of(
            devices.begin(), devices.end(), [](const auto& d) { return d.uid == "tv_a28_second.monitor"; });
    }));
    auto& v = makeView();
    DeviceSourcePicker* picker = v.mainInputRows()->devicePicker();
    const QString systemOutput = "System Output (what this computer is playing)";
    const auto offered = [&](const std::string& uid) { return deviceSourceIndex(picker->entries(), uid) >= 0; };
    const auto labelOf = [&](const std::string& uid) {
        const int at = deviceSourceIndex(picker->entries(), uid);
        return at >= 0 ? picker->entries()[static_cast<std::size_t>(at)].label : QString();
    };
    EXPECT_EQ(comboItems(picker->comboBox()).count(systemOutput), 1);
    EXPECT_FALSE(offered(sink + ".monitor"));
    EXPECT_EQ(labelOf("tv_a28_second.monitor"), "Monitor of Second_Output");

    // The second output becomes the default: the lists swap at the next reading.
    ASSERT_TRUE(pactl("set-default-sink tv_a28_second"));
    ASSERT_TRUE(runUntil([&] {
        engine_->gains().refreshDevices();
        return !offered("tv_a28_second.monitor");
    }));
    EXPECT_TRUE(offered(sink + ".monitor"));
    EXPECT_EQ(comboItems(picker->comboBox()).count(systemOutput), 1);
    ASSERT_TRUE(pactl("set-default-sink " + sink));
    ASSERT_TRUE(runUntil([&] {
        engine_->gains().refreshDevices();
        return !offered(sink + ".monitor");
    }));

    // Stored by name before: listed and chosen under its own name, and measured as before.
    engine_->settings().selectedDeviceUID.set(sink + ".monitor");
    EXPECT_TRUE(offered(sink + ".monitor"));
    EXPECT_EQ(picker->comboBox()->currentIndex(), deviceSourceIndex(picker->entries(), sink + ".monitor"));
    EXPECT_NE(picker->comboBox()->currentText(), "Unavailable Device");
    EXPECT_NE(v.mainSummary()->fullText().left(18), "Unavailable Device");
}

// A device picked while measuring shows its own Signal section at once, with the note that
// the restart measures it; "Restart Now" measures it and the note goes.
TEST_F(AudioTabAudio, ADevicePickedWhileMeasuringShowsItsSectionAndTheRestartMeasuresIt)
{
    auto& v = makeView();
    engine_->settings().selectedDeviceUID.set(std::string(systemOutputUID));
    PipeWriter writer(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(writer.ok());
    engine_->measurement().start();
    ASSERT_TRUE(runUntil([&] { return engine_->measurement().isRunning(); }, 10000ms));
    ChannelSignalSection* signal = v.mainSignalSection();
    EXPECT_FALSE(signal->systemOutputRow()->isHidden());

    pick(*v.mainInputRows()->devicePicker(), env("TONVISTA_TEST_PIPE_SOURCE"));
    EXPECT_TRUE(signal->systemOutputRow()->isHidden());
    EXPECT_FALSE(signal->sourcePickerRow()->isHidden());
    EXPECT_FALSE(signal->restartNoteLabel()->isHidden());
    EXPECT_EQ(signal->restartNoteLabel()->text(), restartSourceNote("System Output (stereo)"));
    EXPECT_EQ(v.mainSummary()->fullText(), "System Output (stereo)"); // what is measured until then

    const auto live = engine_->holders().liveData(UUID::main);
    v.restartButton()->click();
    ASSERT_TRUE(runUntil([&] { return engine_->measurement().isRunning() && live->inputPeakDBFS() > -25.0; }, 10000ms))
        << live->inputPeakDBFS();
    EXPECT_TRUE(signal->restartNoteLabel()->isHidden());
    EXPECT_FALSE(signal->sourcePickerRow()->isHidden());
    EXPECT_NE(v.mainSummary()->fullText(), "System Output (stereo)");
}

TEST_F(AudioTabAudio, SystemOutputNoteFollowsTheOutputsMute)
{
    auto& v = makeView();
    engine_->settings().selectedDeviceUID.set(std::string(systemOutputUID));
    QLabel* warning = v.mainInputRows()->systemOutputNote()->warning();
    ASSERT_TRUE(runUntil([&] { return engine_->gains().systemOutputReading().has_value(); }));
    EXPECT_TRUE(warning->isHidden());
    ASSERT_TRUE(pactl("set-sink-mute " + env("TONVISTA_TEST_SINK") + " 1"));
    ASSERT_TRUE(runUntil([&] { return !warning->isHidden(); }));
    EXPECT_TRUE(warning->text().startsWith("The output is muted"));
    ASSERT_TRUE(pactl("set-sink-mute " + env("TONVISTA_TEST_SINK") + " 0"));
    ASSERT_TRUE(runUntil([&] { return warning->isHidden(); }));
}

TEST_F(AudioTabAudio, RestartNowReopensTheMainInputOnItsNewSource)
{
    auto& v = makeView();
    // Running on the silent monitor of the test sink.
    engine_->settings().selectedDeviceUID.set(env("TONVISTA_TEST_SINK") + ".monitor");
    PipeWriter writer(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(writer.ok());
    engine_->measurement().start();
    ASSERT_TRUE(runUntil([&] { return engine_->measurement().isRunning(); }, 10000ms));
    const auto live = engine_->holders().liveData(UUID::main);

    // The tone is on the pipe source: choosing it while running raises the notice only.
    pick(*v.mainInputRows()->devicePicker(), env("TONVISTA_TEST_PIPE_SOURCE"));
    EXPECT_TRUE(engine_->status().channelSourcesChangedWhileRunning());
    EXPECT_FALSE(v.restartNotice()->isHidden());
    runFor(500ms);
    EXPECT_LT(live->inputPeakDBFS(), -50.0); // still the old, silent source

    v.restartButton()->click();
    ASSERT_TRUE(runUntil([&] { return engine_->measurement().isRunning() && live->inputPeakDBFS() > -25.0; }, 10000ms))
        << live->inputPeakDBFS();
    EXPECT_NEAR(live->inputPeakDBFS(), -20.0, 1.0);
    EXPECT_FALSE(engine_->status().channelSourcesChangedWhileRunning());
    EXPECT_TRUE(v.restartNotice()->isHidden());
}

} // namespace
} // namespace tonvista
