// The RTA panel against the real engine: the channel it shows and the overlays drawn over
// it, its demand, its toolbar (picker and overlay menu, averaging, options, maximize) and
// the options popover.

#include "ViewEngineFixture.h"
#include "bindings/ChannelDemand.h"
#include "bindings/ChannelMenus.h"
#include "kit/AnchoredPopover.h"
#include "kit/FirstFitContainer.h"
#include "kit/PanelMaximizeToggleButton.h"
#include "kit/PopoverPresentationState.h"
#include "modules/rta/LiveSpectrumView.h"
#include "modules/rta/RTAOptionsView.h"
#include "modules/rta/RTAPanelView.h"

#include <QComboBox>
#include <QToolButton>

using namespace tonvista;

namespace {

// Each test starts with the main input and two extra channels, `a` and `b`, so it can tell the
// shown channel, an overlay and a third channel apart.
class RTAPanelTest : public tonvista::testing::ViewEngineFixture {
protected:
    // The base fixture comes first, then the engine, because addChannel() reads and writes the
    // engine's settings.
    void SetUp() override
    {
        ViewEngineFixture::SetUp();
        makeEngine();
        a = addChannel("A");
        b = addChannel("B");
    }

    // The channel list is stored as one value, so the present list is copied, extended and set
    // back whole. Setting the new channel alone would drop "A" when "B" is added.
    QUuid addChannel(const std::string& name)
    {
        ChannelConfig config;
        config.id = QUuid::createUuid();
        config.name = name;
        std::vector<ChannelConfig> channels = engine->settings().extraChannels();
        channels.push_back(config);
        engine->settings().extraChannels.set(channels);
        return config.id;
    }
    void setEnabled(const QUuid& id, bool on)
    {
        engine->channels().updateExtraChannel(id, [&](ChannelConfig& c) { c.isEnabled = on; });
    }
    // The ids keep the order of registered(), and the tests compare that order too: the shown
    // channel first, then its overlays. Demands of other kinds are left out.
    std::vector<QUuid> demanded(const RTAPanelView& panel)
    {
        std::vector<QUuid> ids;
        for (const auto& [id, demand] : panel.demand().registration().registered())
            if (demand == ChannelDemand::rta)
                ids.push_back(id);
        return ids;
    }

    QUuid a;
    QUuid b;
};

TEST_F(RTAPanelTest, ChannelAndOverlaysFollowTheEngine)
{
    struct Case {
        const char* what;
        // Unset for a panel that follows the stored choice; otherwise the one channel the panel is
        // bound to, which wins over `stored`.
        std::optional<QUuid> fixed;
        QUuid stored;
        std::vector<QUuid> overlays;
        bool bEnabled;
        QUuid channel;
        std::vector<QUuid> drawn;
    };
    // This id is never added to the engine, so looking it up finds no channel.
    const QUuid removed = QUuid::createUuid();
    // In the first row {b, a, b} loses `a`, the shown channel, and gives {b, b}. In the third the
    // stored id names nothing, so the main input is shown and {main, a} shrinks to {a}.
    const Case cases[] = {
        {"stored order, repeats kept, the shown channel left out", std::nullopt, a, {b, a, b}, true, a, {b, b}},
        {"a disabled overlay is skipped", std::nullopt, a, {b, UUID::main}, false, a, {UUID::main}},
        {"a removed choice shows the main input, without it as overlay", std::nullopt, removed, {UUID::main, a}, true,
            UUID::main, {a}},
        {"a fixed channel: as it is, never overlaid", b, a, {a, UUID::main}, true, b, {}},
        {"a fixed unknown channel", removed, a, {a}, true, removed, {}},
    };
    // The rows share one engine, so each sets all its inputs again; otherwise `b`, disabled by the
    // second row, would stay off for the later ones.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine->settings().rtaChannelID.set(c.stored);
        engine->settings().rtaOverlayChannelIDs.set(c.overlays);
        setEnabled(b, c.bEnabled);
        // The overlays are asked for with the channel found here, not the stored one, since it is
        // the channel really shown that must be left out.
        const QUuid channel = rtaPanelChannelID(*engine, c.fixed);
        EXPECT_EQ(channel, c.channel);
        EXPECT_EQ(rtaPanelOverlayIDs(*engine, channel, c.fixed), c.drawn);
        // The fallback is worked out on reading, so the stored choice must survive it unchanged.
        EXPECT_EQ(engine->settings().rtaChannelID(), c.stored) << "nothing is written back";
        EXPECT_EQ(engine->settings().rtaOverlayChannelIDs(), c.overlays);
    }
}

TEST_F(RTAPanelTest, FollowsTheChoicesAndDemandsWhatItShows)
{
    // Set before the panel exists, so the panel has to pick the overlay up when it is built. No
    // channel is chosen yet, which shows the main input.
    engine->settings().rtaOverlayChannelIDs.set({b});
    RTAPanelView panel(*engine);
    panel.resize(900, 400);
    EXPECT_TRUE(demanded(panel).empty()) << "no demand before it is shown";
    panel.show();
    EXPECT_EQ(demanded(panel), std::vector<QUuid>({UUID::main, b}));
    // Counts over the whole engine, so the panel's registration must have reached it.
    EXPECT_EQ(engine->demands().count(ChannelDemand::rta, b), 1);
    EXPECT_EQ(panel.liveSpectrum().channelID(), UUID::main);

    // One write to the setting must reach the spectrum, the overlay menu, the options and the
    // demand, without a call on the panel.
    engine->settings().rtaChannelID.set(a);
    EXPECT_EQ(panel.channelID(), a);
    EXPECT_EQ(panel.liveSpectrum().channelID(), a);
    EXPECT_EQ(panel.liveSpectrum().overlayIDs(), std::vector<QUuid>({b}));
    EXPECT_EQ(panel.overlayMenu()->baseChannelID(), a);
    EXPECT_EQ(panel.options()->channelID(), a);
    EXPECT_EQ(demanded(panel), std::vector<QUuid>({a, b}));
    // Moving to `a` must also release the main input, or it would stay demanded with nothing
    // showing it.
    EXPECT_EQ(engine->demands().count(ChannelDemand::rta, UUID::main), 0);

    // `b` stays in the stored overlays; being disabled is enough to end its demand.
    setEnabled(b, false);
    EXPECT_EQ(demanded(panel), std::vector<QUuid>({a}));
    panel.hide();
    EXPECT_EQ(engine->demands().count(ChannelDemand::rta, a), 0);
}

TEST_F(RTAPanelTest, AFixedChannelHasNoPickerNoOverlaysAndDemandsItselfAlone)
{
    // Overlays are stored on purpose: the empty list below then comes from the fixed channel, not
    // from a lack of choices.
    engine->settings().rtaOverlayChannelIDs.set({a, UUID::main});
    RTAPanelView panel(*engine, b);
    panel.show();
    EXPECT_EQ(panel.channelPicker(), nullptr);
    EXPECT_EQ(panel.overlayMenu(), nullptr);
    EXPECT_TRUE(panel.liveSpectrum().overlayIDs().empty());
    EXPECT_EQ(demanded(panel), std::vector<QUuid>({b}));
    EXPECT_EQ(panel.maximizeButton(), nullptr) << "no maximize toggle without a layout to toggle";
}

TEST_F(RTAPanelTest, MaximizeToggleWritesTheGivenLayout)
{
    // Declared before the panel because the binding's two functions hold it by reference, and so
    // it must outlive the panel.
    PanelLayout layout = PanelLayout::both;
    RTAPanelView panel(*engine, std::nullopt,
        ValueBinding<PanelLayout>{[&] { return layout; }, [&](const PanelLayout& l) { layout = l; }});
    ASSERT_NE(panel.maximizeButton(), nullptr);
    EXPECT_EQ(panel.maximizeButton()->panel(), PanelLayout::rtaOnly);
    panel.maximizeButton()->click();
    EXPECT_EQ(layout, PanelLayout::rtaOnly);
}

TEST_F(RTAPanelTest, AveragingIsEngineWideAndStepsDownWhenNarrow)
{
    // One panel follows the stored choice and the other is fixed to `a`, so a weighting kept per
    // channel would show up as a difference between them.
    RTAPanelView first(*engine);
    RTAPanelView second(*engine, a);
    QComboBox* picker = first.averagingPicker(0);
    QStringList items;
    for (int i = 0; i < picker->count(); ++i)
        items << picker->itemText(i);
    EXPECT_EQ(items, QStringList({"Fast", "Slow", "Infinite", "None"}));
    EXPECT_EQ(picker->width(), 90);

    // Qt emits activated() only for a choice made by the user, not for setCurrentIndex(), so the
    // test sends it by hand.
    picker->setCurrentIndex(1);
    emit picker->activated(1);
    EXPECT_EQ(engine->settings().rtaTimeWeighting(), sonacore::TimeWeighting::slow);
    // Both pickers of both panels are checked, including those not on show, so that a change of
    // width cannot bring up an old value.
    for (RTAPanelView* panel : {&first, &second})
        for (int alternative : {0, 1})
            EXPECT_EQ(panel->averagingPicker(alternative)->currentText(), "Slow");
    {
        auto store = stored();
        bool found = false;
        // The key is matched by a part of its name, so any prefix or group in front of it does not
        // matter.
        for (const QString& key : store->allKeys())
            found = found || (key.contains("rtaTimeWeighting") && store->value(key).toString().contains("Slow"));
        EXPECT_TRUE(found) << "stored";
    }

    first.resize(1200, 400);
    first.show();
    // Lets pending layout events run before the shown alternative is read; the same is needed
    // after the resize below.
    QApplication::processEvents();
    EXPECT_EQ(first.averaging()->shownAlternative(), first.averaging()->alternatives().at(0)) << "caption and picker";
    first.resize(420, 400);
    QApplication::processEvents();
    EXPECT_EQ(first.averaging()->shownAlternative(), first.averagingPicker(1)) << "the picker alone";
}

TEST_F(RTAPanelTest, OptionsButtonOpensThePopoverForTheShownChannel)
{
    RTAPanelView panel(*engine);
    panel.resize(900, 400);
    panel.show();
    EXPECT_EQ(panel.optionsButton()->toolTip(),
        "RTA options for this channel: color, view, band resolution, peak hold, target curve, ring-out alerts");
    EXPECT_FALSE(panel.optionsPopover().isPresented());
    panel.optionsButton()->click();
    EXPECT_TRUE(panel.optionsPopover().isPresented());
    EXPECT_TRUE(panel.popover()->isVisible());
    // The popover holds the very view that options() returns, so checking that view's channel
    // checks what the popover shows.
    EXPECT_EQ(panel.popover()->content(), panel.options());
    EXPECT_EQ(panel.options()->channelID(), UUID::main);

    // Leaving the screen closes it; it comes back closed.
    panel.hide();
    EXPECT_FALSE(panel.optionsPopover().isPresented());
    panel.show();
    EXPECT_FALSE(panel.popover()->isVisible());
}

} // namespace
