// The panels of channel windows: each window's SPL meter, RTA, spectrogram and level history
// show the window's channel and nothing else, in every arrangement of the window's Layout
// menu, while the main window's panels switch channel, across a relaunch and for a channel
// added while measuring. Every channel carries readings of its own, so a panel bound to the
// wrong channel reads the wrong values.

#include "ShellTestSupport.h"

#include "bindings/ChannelMenus.h"
#include "engine/BandTable.h"
#include "engine/ChannelHoldersProbe.h"
#include "engine/ChannelRegistry.h"
#include "engine/live/MeterChannel.h"
#include "engine/settings/ChannelConfig.h"
#include "kit/BorderlessMenuButton.h"
#include "kit/MenuText.h"
#include "kit/SpectrumView.h"
#include "modules/levelhistory/LevelHistoryGraphView.h"
#include "modules/levelhistory/LevelHistoryPanelView.h"
#include "modules/rta/LiveSpectrumView.h"
#include "modules/rta/RTAPanelView.h"
#include "modules/spectrogram/SpectrogramPanelView.h"
#include "modules/spectrogram/SpectrogramView.h"
#include "modules/splmeter/MetricControlBar.h"
#include "modules/splmeter/SPLMeterPanelView.h"
#include "modules/splmeter/SPLReadoutView.h"
#include "windows/ChannelWindow.h"
#include "windows/ChannelWindowLayoutControls.h"
#include "windows/ModuleLayoutView.h"

#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace tonvista {
namespace {

using testing::settle;

class ChannelWindowPanelsTest : public testing::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        makeEngine();
        channels = {UUID::main, addChannel(), addChannel()};
        for (std::size_t k = 0; k < channels.size(); ++k)
            publish(channels[k], static_cast<int>(k));
    }

    QUuid addChannel()
    {
        engine->channels().addChannel();
        return engine->settings().extraChannels().back().id;
    }

    // Channel k reads 60 + 7.25 k dB with its band peak at band 5 + 3 k, and has a history
    // revision of its own.
    void publish(const QUuid& id, int k)
    {
        const auto table = sharedBandTable(engine->displays().display(id).octaveFraction);
        std::vector<double> bands(table->size(), -80.0);
        bands.at(5 + 3 * k) = -20.0 - k;
        LiveMeterData::Update live = ChannelHoldersProbe::meterChannel(engine->holders(), id)->live().update();
        live.setCurrentSPLValueDB(60.0 + 7.25 * k);
        live.setBandLevels(table, bands, bands);
        live.setLevelHistoryRevision(100 + k);
    }

    // Every panel of `w`'s module layout shows `id`, reads `id`'s values, and offers no
    // channel choice and no overlay.
    void expectPanelsFixedTo(ChannelWindow* w, const QUuid& id, const std::string& context)
    {
        SCOPED_TRACE(context);
        ModuleLayoutView* layout = w->moduleLayout();
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->fixedChannelID(), id);
        const std::shared_ptr<const LiveMeterData> live = engine->holders().liveData(id);

        auto* spl = qobject_cast<SPLMeterPanelView*>(layout->splMeterPanel());
        ASSERT_NE(spl, nullptr);
        EXPECT_EQ(spl->channelID(), id);
        EXPECT_EQ(spl->controlBar()->channelID(), id);
        EXPECT_EQ(spl->controlBar()->channelPicker(), nullptr);
        EXPECT_EQ(spl->liveReadout()->channelID(), id);
        EXPECT_DOUBLE_EQ(spl->liveReadout()->splReadout()->inputs().valueDB,
            live->currentSPLValueDB() - engine->channelView(id).splReadoutDisplayOffsetDB());
        EXPECT_TRUE(spl->clock()->isHidden());

        auto* rta = qobject_cast<RTAPanelView*>(layout->rtaPanel());
        ASSERT_NE(rta, nullptr);
        EXPECT_EQ(rta->channelID(), id);
        EXPECT_EQ(rta->channelPicker(), nullptr);
        EXPECT_EQ(rta->overlayMenu(), nullptr);
        EXPECT_TRUE(rta->overlayIDs().empty());
        EXPECT_EQ(rta->liveSpectrum().channelID(), id);
        EXPECT_EQ(rta->liveSpectrum().spectrumView().inputs().bandLevelsDB, live->bandLevelsDB());
        EXPECT_TRUE(rta->liveSpectrum().spectrumView().inputs().overlays.empty());

        auto* spectrogram = qobject_cast<SpectrogramPanelView*>(layout->spectrogramPanel());
        ASSERT_NE(spectrogram, nullptr);
        EXPECT_EQ(spectrogram->channelID(), id);
        EXPECT_EQ(spectrogram->channelPicker(), nullptr);
        EXPECT_EQ(spectrogram->view().inputs().channel, id);
        EXPECT_EQ(spectrogram->view().inputs().history, &live->spectrogramHistory());

        auto* history = qobject_cast<LevelHistoryPanelView*>(layout->levelHistoryPanel());
        ASSERT_NE(history, nullptr);
        EXPECT_EQ(history->shownChannelID(), id);
        EXPECT_EQ(history->channelMenu(), nullptr);
        EXPECT_EQ(history->overlayMenu(), nullptr);
        EXPECT_TRUE(history->overlayIDs().empty());
        EXPECT_TRUE(history->exportButton().isHidden());
        EXPECT_EQ(history->graph().inputs().recorder,
            &ChannelHoldersProbe::meterChannel(engine->holders(), id)->levelHistory());
        EXPECT_TRUE(history->graph().inputs().overlays.empty());
    }

    // Every shown panel of the main window shows the channel given for its module.
    void expectMainPanels(MainWindow& main, const QUuid& spl, const QUuid& rta, const QUuid& spectrogram,
        const QUuid& history, const std::string& context)
    {
        SCOPED_TRACE(context);
        ModuleLayoutView* layout = main.moduleLayout();
        EXPECT_EQ(layout->fixedChannelID(), std::nullopt);
        auto* splPanel = qobject_cast<SPLMeterPanelView*>(layout->splMeterPanel());
        ASSERT_NE(splPanel, nullptr);
        EXPECT_EQ(splPanel->liveReadout()->channelID(), spl);
        EXPECT_NE(splPanel->controlBar()->channelPicker(), nullptr);
        auto* rtaPanel = qobject_cast<RTAPanelView*>(layout->rtaPanel());
        ASSERT_NE(rtaPanel, nullptr);
        EXPECT_EQ(rtaPanel->channelID(), rta);
        EXPECT_NE(rtaPanel->channelPicker(), nullptr);
        EXPECT_NE(rtaPanel->overlayMenu(), nullptr);
        EXPECT_EQ(qobject_cast<SpectrogramPanelView*>(layout->spectrogramPanel())->channelID(), spectrogram);
        EXPECT_EQ(qobject_cast<LevelHistoryPanelView*>(layout->levelHistoryPanel())->shownChannelID(), history);
    }

    std::vector<QUuid> channels;
};

// Chooses the channel named `name` in a picker, as the user does from its menu.
void pick(ChannelPickerMenu* picker, const QString& name)
{
    ASSERT_NE(picker, nullptr);
    emit picker->menu()->aboutToShow();
    for (QAction* a : picker->menu()->actions()) {
        if (a->text() == name) {
            a->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no item " << name.toStdString();
}

struct LayoutCase {
    const char* what;
    std::function<void(ChannelWindowLayout&)> edit;
};

TEST_F(ChannelWindowPanelsTest, EveryPanelShowsItsWindowsChannelInEveryLayout)
{
    const LayoutCase layouts[] = {
        {"all modules", [](ChannelWindowLayout&) {}},
        {"no SPL meter", [](ChannelWindowLayout& l) { l.showsSPLMeter = false; }},
        {"no RTA", [](ChannelWindowLayout& l) { l.showsRTA = false; }},
        {"no spectrogram", [](ChannelWindowLayout& l) { l.showsSpectrogram = false; }},
        {"no level history", [](ChannelWindowLayout& l) { l.showsLevelHistory = false; }},
        {"spectrogram alone",
            [](ChannelWindowLayout& l) { l.showsSPLMeter = l.showsRTA = l.showsLevelHistory = false; }},
        {"level history alone",
            [](ChannelWindowLayout& l) { l.showsSPLMeter = l.showsRTA = l.showsSpectrogram = false; }},
        {"side by side, spectrogram first, history above",
            [](ChannelWindowLayout& l) {
                l.graphOrientation = GraphOrientation::sideBySide;
                l.graphOrder = GraphOrder::spectrogramFirst;
                l.levelHistoryPosition = LevelHistoryPosition::aboveGraphs;
            }},
        {"RTA maximized", [](ChannelWindowLayout& l) { l.panelLayout = PanelLayout::rtaOnly; }},
        {"spectrogram maximized", [](ChannelWindowLayout& l) { l.panelLayout = PanelLayout::spectrogramOnly; }},
    };

    // The main window first picks other channels than the windows': the windows' panels
    // must not take its choice.
    engine->settings().splMeterChannelID.set(channels[2]);
    engine->settings().rtaChannelID.set(channels[1]);
    engine->settings().rtaOverlayChannelIDs.set({channels[0], channels[2]});
    engine->settings().spectrogramChannelID.set(channels[2]);
    engine->settings().levelHistoryChannelID.set(channels[1]);
    engine->settings().levelHistoryOverlayChannelIDs.set({channels[0], channels[2]});

    for (const LayoutCase& c : layouts) {
        for (const QUuid& id : channels) {
            engine->displays().resetWindowLayout(id);
            engine->displays().editWindowLayout(id, c.edit);
        }
        // Opened in this layout, then the layout changed while open (back to the default
        // and into this one again).
        std::vector<ChannelWindow*> windows;
        for (const QUuid& id : channels)
            windows.push_back(openChannelWindow(*engine, context().windows(), id));
        settle();
        for (std::size_t k = 0; k < channels.size(); ++k) {
            expectPanelsFixedTo(windows[k], channels[k], std::string(c.what) + ", opened");
            engine->displays().resetWindowLayout(channels[k]);
            engine->displays().editWindowLayout(channels[k], c.edit);
            expectPanelsFixedTo(windows[k], channels[k], std::string(c.what) + ", edited while open");
        }
        for (ChannelWindow* w : windows)
            w->close();
        settle();
    }

    // "Reset to Main Window Layout" from a window's own Layout menu.
    ChannelWindow* w = openChannelWindow(*engine, context().windows(), channels[1]);
    QMenu menu;
    populateChannelWindowLayoutMenu(menu, *engine, channels[1]);
    for (QAction* a : menu.actions())
        if (shownMenuText(a->text()) == "Reset to Main Window Layout")
            a->trigger();
    EXPECT_EQ(engine->settings().channelWindowLayouts().count(channels[1]), 0u);
    expectPanelsFixedTo(w, channels[1], "after Reset to Main Window Layout");
}

TEST_F(ChannelWindowPanelsTest, MainWindowPickersSwitchOnlyTheMainWindowsPanels)
{
    MainWindow& main = openMainWindow();
    std::vector<ChannelWindow*> windows;
    for (const QUuid& id : channels)
        windows.push_back(openChannelWindow(*engine, context().windows(), id));
    settle();
    expectMainPanels(main, channels[0], channels[0], channels[0], channels[0], "at first");

    ModuleLayoutView* layout = main.moduleLayout();
    pick(qobject_cast<SPLMeterPanelView*>(layout->splMeterPanel())->controlBar()->channelPicker(), "Channel 2");
    pick(qobject_cast<RTAPanelView*>(layout->rtaPanel())->channelPicker(), "Channel 3");
    pick(qobject_cast<SpectrogramPanelView*>(layout->spectrogramPanel())->channelPicker(), "Channel 2");
    engine->settings().levelHistoryChannelID.set(channels[2]);
    engine->settings().rtaOverlayChannelIDs.set({channels[0], channels[1]});
    settle();
    expectMainPanels(main, channels[1], channels[2], channels[1], channels[2], "after picking");
    for (std::size_t k = 0; k < channels.size(); ++k)
        expectPanelsFixedTo(windows[k], channels[k], "after the main window picked");

    // The clock replaces the main window's readout, never a channel window's.
    engine->settings().splReadoutShowsClock.set(true);
    settle();
    EXPECT_FALSE(qobject_cast<SPLMeterPanelView*>(layout->splMeterPanel())->clock()->isHidden());
    for (std::size_t k = 0; k < channels.size(); ++k)
        expectPanelsFixedTo(windows[k], channels[k], "with the clock in the main window");

    // New readings reach each window from its own channel only.
    for (std::size_t k = 0; k < channels.size(); ++k)
        publish(channels[k], static_cast<int>(channels.size() - 1 - k));
    for (std::size_t k = 0; k < channels.size(); ++k)
        expectPanelsFixedTo(windows[k], channels[k], "after new readings");
}

TEST_F(ChannelWindowPanelsTest, ALaterChannelAndARelaunchKeepTheirOwnChannel)
{
    // A channel added while measuring: its window shows it (its holder is empty until the
    // restart installs a processor) and its readings once they come.
    RunState::setRunning(*engine, true);
    const QUuid later = addChannel();
    ChannelWindow* w = openChannelWindow(*engine, context().windows(), later);
    settle();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tonvista \u2014 Channel 4"));
    EXPECT_TRUE(w->statusLabel()->isHidden());
    expectPanelsFixedTo(w, later, "added while measuring");
    publish(later, 3);
    expectPanelsFixedTo(w, later, "added while measuring, with readings");
    RunState::setRunning(*engine, false);
    EXPECT_EQ(w->statusLabel()->text(), "Press Start in the main window");

    // The next launch reads the stored layout; the window it opens is fixed to its channel.
    engine->displays().editWindowLayout(channels[2], [](ChannelWindowLayout& l) {
        l.showsRTA = false;
        l.graphOrder = GraphOrder::spectrogramFirst;
    });
    engine->settings().splMeterChannelID.set(channels[1]);
    for (QWidget* window : windows())
        delete window;
    settle();
    const QString copy = folder.relaunch(path);
    engine = std::make_unique<MeterEngine>(
        std::make_unique<Persistence>(copy), std::make_unique<test::FakeDevices>(typicalDevices()));
    for (std::size_t k = 0; k < channels.size(); ++k)
        publish(channels[k], static_cast<int>(k));
    ChannelWindow* relaunched = openChannelWindow(*engine, context().windows(), channels[2]);
    settle();
    EXPECT_FALSE(relaunched->moduleLayout()->inputs().showsRTA);
    expectPanelsFixedTo(relaunched, channels[2], "after a relaunch");
}

TEST_F(ChannelWindowPanelsTest, AWindowWithoutAChannelBuildsNoPanels)
{
    ChannelWindow none(*engine, context().windows(), std::nullopt);
    EXPECT_TRUE(none.showsRemovedChannel());
    EXPECT_EQ(none.moduleLayout(), nullptr);

    // A removed channel keeps its panels fixed to it behind the notice.
    ChannelWindow* w = openChannelWindow(*engine, context().windows(), channels[1]);
    engine->channels().removeChannel(channels[1]);
    EXPECT_TRUE(w->showsRemovedChannel());
    EXPECT_EQ(w->moduleLayout()->fixedChannelID(), channels[1]);
    EXPECT_EQ(qobject_cast<RTAPanelView*>(w->moduleLayout()->rtaPanel())->channelID(), channels[1]);
}

} // namespace
} // namespace tonvista
