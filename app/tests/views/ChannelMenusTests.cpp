// The channel picker and the RTA and level-history overlay menus against the real engine:
// what they offer, their check marks, labels and unit marks, and what choosing an item
// writes and stores.

#include "../engine/EngineFixture.h"
#include "ViewTestSupport.h"
#include "bindings/ChannelColorDot.h"
#include "bindings/ChannelMenus.h"
#include "kit/BorderlessMenuButton.h"
#include "kit/GraphNote.h"
#include "kit/SpectrumCanvas.h"
#include "kit/Theme.h"
#include "modules/levelhistory/LevelHistoryLive.h"
#include "modules/levelhistory/LevelHistoryMenus.h"
#include "modules/levelhistory/LevelHistoryPanelView.h"
#include "modules/rta/LiveSpectrumView.h"
#include "modules/rta/RTAPanelView.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

// The items as the menu makes them when it opens.
QList<QAction*> openedItems(QMenu* menu)
{
    // Emitting the signal by hand runs the menu's own filling code without popping it up, so no
    // test waits on a visible popup. Tests call this again after a change, since a refill may
    // replace the actions.
    emit menu->aboutToShow();
    return menu->actions();
}

// Separators become "---" so that one list comparison covers their position too. Texts are raw,
// with the ampersands Qt uses for mnemonics still in them.
QStringList texts(const QList<QAction*>& items)
{
    QStringList result;
    for (const QAction* item : items)
        result << (item->isSeparator() ? QStringLiteral("---") : item->text());
    return result;
}

// The result is in menu order, whatever order the items were chosen in.
QStringList checked(const QList<QAction*>& items)
{
    QStringList result;
    for (const QAction* item : items)
        if (item->isChecked())
            result << item->text();
    return result;
}

// Compares the raw text, so a mnemonic has to be spelled out, as in "&Clear Overlays"; with equal
// texts the first item wins. A miss is recorded with ADD_FAILURE, because the fatal FAIL cannot be
// used in a function that returns a value.
QAction* item(const QList<QAction*>& items, const QString& text)
{
    for (QAction* action : items)
        if (action->text() == text)
            return action;
    ADD_FAILURE() << "no item " << text.toStdString();
    return nullptr;
}

// Gives the menu tests an engine that starts with the main input as its one active channel, plus
// helpers to add and disable extra channels, bind a picker to the RTA selection, and read stored
// overlays back.
class ChannelMenusTest : public test::EngineFixture {
protected:
    void SetUp() override
    {
        testing::application();
        EngineFixture::SetUp();
        makeEngine();
    }

    // Adds an extra channel named `name` and returns its identifier.
    QUuid addChannel(const std::string& name)
    {
        engine->channels().addChannel();
        // The new channel is the last extra one, so its identifier is read from the back of the
        // list before the name is written under it.
        const QUuid id = engine->settings().extraChannels().back().id;
        engine->channels().updateExtraChannel(id, [&](ChannelConfig& c) { c.name = name; });
        return id;
    }

    void setEnabled(const QUuid& id, bool on)
    {
        engine->channels().updateExtraChannel(id, [&](ChannelConfig& c) { c.isEnabled = on; });
    }

    ValueBinding<QUuid> rtaChannel()
    {
        // Both functions go straight to the setting, so a picker and a test that sets rtaChannelID
        // see one value. They capture the fixture, which outlives the pickers made inside a test.
        return {[this] { return engine->settings().rtaChannelID(); },
            [this](const QUuid& id) { engine->settings().rtaChannelID.set(id); }};
    }

    // The overlay list as the next launch reads it.
    std::vector<QUuid> storedOverlays()
    {
        // A second engine on the relaunched folder sees what was stored, not what the first engine
        // holds in memory. The list is returned by value because `next` is destroyed on return.
        MeterEngine next(std::make_unique<Persistence>(folder.relaunch(path)),
            std::make_unique<test::FakeDevices>(typicalDevices()));
        return next.settings().rtaOverlayChannelIDs();
    }
};

TEST_F(ChannelMenusTest, PickerIsAbsentBelowTwoActiveChannels)
{
    ChannelPickerMenu picker(*engine, rtaChannel());
    EXPECT_TRUE(picker.button()->isHidden());
    // The empty size hint asks a layout for no room while the picker is hidden.
    EXPECT_EQ(picker.sizeHint(), QSize(0, 0));

    // The picker already exists at this point, so the checks below show that it follows channel
    // changes without being made again.
    const QUuid a = addChannel("Drums");
    EXPECT_FALSE(picker.button()->isHidden());
    EXPECT_EQ(texts(openedItems(picker.menu())), QStringList({"Main Input", "Drums"}));
    // Each item carries its channel's identifier as data, so a choice does not depend on the name
    // shown.
    EXPECT_EQ(openedItems(picker.menu()).at(1)->data().toUuid(), a);
    EXPECT_EQ(picker.button()->toolTip(), "<p>Channel shown here: Main Input</p>");

    setEnabled(a, false);
    EXPECT_TRUE(picker.button()->isHidden());
}

TEST_F(ChannelMenusTest, PickerMarksAndLabelsTheResolvedChannel)
{
    const QUuid a = addChannel("Drums");
    const QUuid b = addChannel("Vocals");
    ChannelPickerMenu picker(*engine, rtaChannel());

    // One stored selection and what the picker should make of it; the mark and the label come from
    // the resolved channel, which can differ from the stored one.
    struct Case {
        const char* what;
        QUuid selection;
        QStringList checkedItems;
        QString label;
    };
    // A fresh identifier that no channel has, which is how a selection looks once its channel has
    // been removed.
    const QUuid removed = QUuid::createUuid();
    const Case cases[] = {
        {"main input", UUID::main, {"Main Input"}, "Main Input"},
        {"an extra channel", b, {"Vocals"}, "Vocals"},
        {"a removed channel falls back to the main input", removed, {"Main Input"}, "Main Input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine->settings().rtaChannelID.set(c.selection);
        EXPECT_EQ(checked(openedItems(picker.menu())), c.checkedItems);
        EXPECT_EQ(picker.button()->text(), c.label);
        EXPECT_EQ(engine->settings().rtaChannelID(), c.selection) << "the selection is never corrected";
    }

    // A disabled channel measures nothing: the modules set to it show the main input, as
    // for a removed one, with the picker still there; enabled again, it is shown again.
    engine->settings().rtaChannelID.set(a);
    engine->settings().splMeterChannelID.set(a);
    // Three channels were active, so two remain, "Main Input" and "Vocals". That is still enough
    // for the picker to stay visible.
    setEnabled(a, false);
    EXPECT_FALSE(picker.button()->isHidden());
    EXPECT_EQ(texts(openedItems(picker.menu())), QStringList({"Main Input", "Vocals"}));
    EXPECT_EQ(checked(openedItems(picker.menu())), QStringList({"Main Input"}));
    EXPECT_EQ(picker.button()->text(), "Main Input");
    EXPECT_EQ(rtaPanelChannelID(*engine, std::nullopt), UUID::main);
    EXPECT_EQ(engine->channels().levelHistoryChannelID(), UUID::main); // following the SPL meter
    LevelHistoryChannelMenu history(*engine);
    EXPECT_EQ(history.button()->text(), "Main Input");
    // Now the history is set to the disabled channel itself instead of following the SPL meter,
    // and it has to fall back in the same way.
    engine->settings().levelHistoryChannelID.set(a);
    EXPECT_EQ(checked(openedItems(history.menu())), QStringList({"Main Input"}));
    // The fallback affects only what is shown. Because the stored choice survives, enabling the
    // channel again brings "Drums" back without a new pick.
    EXPECT_EQ(engine->settings().rtaChannelID(), a);
    setEnabled(a, true);
    EXPECT_EQ(picker.button()->text(), "Drums");
    EXPECT_EQ(rtaPanelChannelID(*engine, std::nullopt), a);
    EXPECT_EQ(engine->channels().levelHistoryChannelID(), a);
}

TEST_F(ChannelMenusTest, PickingAChannelWritesTheSelection)
{
    const QUuid a = addChannel("Drums");
    ChannelPickerMenu picker(*engine, rtaChannel());

    item(openedItems(picker.menu()), "Drums")->trigger();
    EXPECT_EQ(engine->settings().rtaChannelID(), a);
    EXPECT_EQ(picker.button()->text(), "Drums");
    EXPECT_EQ(checked(openedItems(picker.menu())), QStringList({"Drums"}));

    // The marked item changes nothing, not even a write of the same value.
    int writes = 0;
    // This picker reads the real setting, but its setter only counts. The selection therefore
    // stays at "Drums" throughout: choosing that item must not call the setter, and choosing "Main
    // Input" must call it exactly once.
    ChannelPickerMenu counting(
        *engine, {[this] { return engine->settings().rtaChannelID(); }, [&writes](const QUuid&) { ++writes; }});
    item(openedItems(counting.menu()), "Drums")->trigger();
    EXPECT_EQ(writes, 0);
    item(openedItems(counting.menu()), "Main Input")->trigger();
    EXPECT_EQ(writes, 1);
}

TEST_F(ChannelMenusTest, ChannelNamesAreShownAsTheyAre)
{
    // The name needs two kinds of escaping. Menu and button texts double the ampersand, since Qt
    // takes a single one for a mnemonic, while the tooltip is rich text and needs HTML entities,
    // or "<b>" would be read as a tag.
    const QUuid a = addChannel("R&D <b>");
    engine->settings().rtaChannelID.set(a);
    ChannelPickerMenu picker(*engine, rtaChannel());
    RTAOverlayMenu overlays(*engine, UUID::main);

    EXPECT_EQ(texts(openedItems(picker.menu())).at(1), "R&&D <b>");
    EXPECT_EQ(openedItems(picker.menu()).at(1)->iconText(), "R&D <b>") << "as the item shows it";
    EXPECT_EQ(picker.button()->text(), "R&&D <b>");
    EXPECT_EQ(picker.button()->shownText(), "R&D <b>");
    EXPECT_EQ(picker.button()->toolTip(), "<p>Channel shown here: R&amp;D &lt;b&gt;</p>");
    EXPECT_EQ(texts(openedItems(overlays.menu())), QStringList({"R&&D <b>"}));
    // Every ampersand is doubled, including those that already stand in a pair, so two become
    // four.
    EXPECT_EQ(menuItemText("A && B"), "A &&&& B");
}

TEST_F(ChannelMenusTest, OverlayMenuOffersTheOtherActiveChannels)
{
    // Made while the main input is the only channel, so there is nothing to overlay; the same menu
    // must show its button once others are added.
    RTAOverlayMenu alone(*engine, UUID::main);
    EXPECT_TRUE(alone.button()->isHidden());

    const QUuid a = addChannel("A");
    const QUuid b = addChannel("B");
    const QUuid c = addChannel("C");
    setEnabled(c, false);
    EXPECT_FALSE(alone.button()->isHidden());

    // Of the four channels, the base A and the disabled C are left out, which leaves two items.
    RTAOverlayMenu menu(*engine, a);
    EXPECT_EQ(texts(openedItems(menu.menu())), QStringList({"Main Input", "B"}));
    EXPECT_EQ(openedItems(menu.menu()).at(1)->data().toUuid(), b);
    EXPECT_EQ(menu.button()->toolTip(), "Overlay other channels on this RTA");
    EXPECT_EQ(menu.button()->symbol(), Symbol::square3Layers3d);
    EXPECT_EQ(menu.button()->labelColor(), Theme::axisText());

    // Changing the base swaps the items: A can be overlaid again and B, now the base, drops out.
    menu.setBaseChannelID(b);
    EXPECT_EQ(texts(openedItems(menu.menu())), QStringList({"Main Input", "A"}));
}

TEST_F(ChannelMenusTest, OverlayTogglesMoveToTheEndAndAreStored)
{
    const QUuid a = addChannel("A");
    const QUuid b = addChannel("B");
    RTAOverlayMenu menu(*engine, a);
    // Opens the menu anew for every choice, so each trigger acts on items that match the current
    // list.
    const auto choose = [&](const char* text) { item(openedItems(menu.menu()), text)->trigger(); };
    // A reference to the setting itself, so each overlays() call reads the value of that moment.
    const auto& overlays = engine->settings().rtaOverlayChannelIDs;

    choose("B");
    choose("Main Input");
    // The setting keeps the order of choosing, B before the main input, while the check marks in
    // the next comparison follow the menu's order.
    EXPECT_EQ(overlays(), std::vector<QUuid>({b, UUID::main}));
    EXPECT_EQ(checked(openedItems(menu.menu())), QStringList({"Main Input", "B"}));
    EXPECT_EQ(texts(openedItems(menu.menu())), QStringList({"Main Input", "B", "---", "&Clear Overlays"}));
    EXPECT_EQ(menu.button()->labelColor(), Theme::accent());

    // Off and on again does not restore the old place: [B, main] becomes [main], then [main, B].
    // Each step is also compared with what a relaunch would read.
    choose("B");
    EXPECT_EQ(overlays(), std::vector<QUuid>({UUID::main}));
    EXPECT_EQ(storedOverlays(), std::vector<QUuid>({UUID::main}));
    choose("B");
    EXPECT_EQ(overlays(), std::vector<QUuid>({UUID::main, b}));
    EXPECT_EQ(storedOverlays(), std::vector<QUuid>({UUID::main, b}));

    // Switching off removes every occurrence.
    engine->settings().rtaOverlayChannelIDs.set({b, UUID::main, b});
    // The list holds B at both ends, so removing only the first match would leave [main, B] and
    // the overlay still on.
    choose("B");
    EXPECT_EQ(overlays(), std::vector<QUuid>({UUID::main}));

    choose("&Clear Overlays");
    EXPECT_TRUE(overlays().empty());
    EXPECT_TRUE(storedOverlays().empty());
    EXPECT_EQ(texts(openedItems(menu.menu())), QStringList({"Main Input", "B"}));
    EXPECT_EQ(menu.button()->labelColor(), Theme::axisText());
}

TEST_F(ChannelMenusTest, OverlaysWithoutAnItemKeepClearOffered)
{
    const QUuid a = addChannel("A");
    RTAOverlayMenu menu(*engine, a);
    // One identifier belongs to no channel and the other is the base itself, so neither gets an
    // item. The list is still not empty, and without the clear item the user could not get rid of
    // these entries from this menu.
    engine->settings().rtaOverlayChannelIDs.set({QUuid::createUuid(), a});

    const QList<QAction*> items = openedItems(menu.menu());
    EXPECT_EQ(texts(items), QStringList({"Main Input", "---", "&Clear Overlays"}));
    EXPECT_TRUE(checked(items).isEmpty());
    // Nothing of the list is drawn: the button is not accented.
    EXPECT_EQ(menu.button()->labelColor(), Theme::axisText());
    item(items, "&Clear Overlays")->trigger();
    EXPECT_TRUE(storedOverlays().empty());
}

TEST_F(ChannelMenusTest, ColorDotFillsAnEightPointCircle)
{
    ChannelColorDot dot({1.0, 0.0, 0.0, 0.5});
    EXPECT_EQ(dot.sizeHint(), QSize(8, 8));
    // The widget is made larger than its hint to show that the dot keeps its 8 points and sits in
    // the middle. With a radius of 4 around (8, 8), the pixel at (8, 2) is already outside.
    dot.resize(16, 16);
    QImage image = testing::blankImage(16, 16);
    // DrawChildren alone leaves out the widget's window background, so pixels the dot does not
    // cover keep the image's colour.
    dot.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Red at half opacity over black gives 0.5 * 255, about 128.
    EXPECT_TRUE(testing::near(image.pixelColor(8, 8), QColor(128, 0, 0)));
    EXPECT_TRUE(testing::near(image.pixelColor(1, 1), Qt::black));
    EXPECT_TRUE(testing::near(image.pixelColor(8, 2), Qt::black)) << "outside the dot";
}

// One pairing of the main input, as the panel's channel, with the extra channel B as overlay. An
// empty hint marks a pair that can be drawn, and the test derives both the expected tooltip and
// the expected button colour from it.
struct UnitPairing {
    const char* what;
    bool levelHistory; // else the RTA
    bool mainCalibrated;
    bool mainShowsDBFS;
    bool mainLoudness;
    bool otherCalibrated;
    bool otherLoudness;
    const char* itemText;
    const char* hint; // the tooltip of an item of another unit
};

// An overlay of another unit: its item names the unit and says what would draw it; the layers
// button is accented only while an overlay is drawn.
TEST_F(ChannelMenusTest, AnOverlayOfAnotherUnitSaysWhyItIsNotDrawn)
{
    sonacore::CalibrationProfile calibrated("Measurement mic", 94.0);
    calibrated.reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {});
    // The two graphs follow different rules. The RTA refuses only a dBFS overlay on a dB SPL
    // panel; a calibrated overlay on a dBFS panel is drawn. The level history needs equal units,
    // so that same pair is refused there. In the history loudness takes precedence over
    // calibration: a main input with both set reads in LUFS and accepts a LUFS overlay.
    const UnitPairing cases[] = {
        {"RTA in dB SPL, uncalibrated overlay", false, true, false, false, false, false, "B (other unit: dBFS)",
            "Calibrating B, or reading this panel in dBFS, would draw it here."},
        {"RTA in dB SPL, calibrated overlay", false, true, false, false, true, false, "B", ""},
        {"RTA of a calibrated channel read in dBFS, uncalibrated overlay", false, true, true, false, false, false, "B",
            ""},
        {"RTA in dBFS, calibrated overlay", false, false, false, false, true, false, "B", ""},
        {"history in dB SPL, uncalibrated overlay", true, true, false, false, false, false, "B (other unit: dBFS)",
            "Calibrating B, or reading this panel in dBFS, would draw it here."},
        {"history in dBFS, loudness overlay", true, false, false, false, false, true, "B (other unit: LUFS)",
            "Reading B in dBFS, or reading this panel in LUFS, would draw it here."},
        {"history in LUFS, calibrated overlay", true, false, false, true, true, false, "B (other unit: dB SPL)",
            "Reading B in LUFS, or reading this panel in dB SPL, would draw it here."},
        {"history in dBFS, calibrated overlay", true, false, false, false, true, false, "B (other unit: dB SPL)",
            "Reading B in dBFS, or calibrating this panel's channel, would draw it here."},
        {"history in LUFS, loudness overlay", true, true, false, true, false, true, "B", ""},
        {"history in dBFS, uncalibrated overlay", true, false, false, false, false, false, "B", ""},
    };
    const QUuid b = addChannel("B");
    // Both channels are made non-digital, B inside the loop, so that only calibration, loudness
    // and the dBFS switch differ between the rows.
    engine->settings().mainInputIsDigital.set(false);
    for (const UnitPairing& c : cases) {
        SCOPED_TRACE(c.what);
        // The main input always has a profile, so its uncalibrated state is a profile without a
        // reference. For the extra channel below, it is the absence of a profile.
        engine->settings().calibration.set(c.mainCalibrated ? calibrated : sonacore::CalibrationProfile("None", 94.0));
        engine->settings().mainInputMeasuresLoudness.set(c.mainLoudness);
        engine->displays().updateDisplay(UUID::main, [&](ChannelDisplaySettings& d) { d.showsDBFS = c.mainShowsDBFS; });
        engine->channels().updateExtraChannel(b, [&](ChannelConfig& config) {
            config.isDigital = false;
            config.calibration = c.otherCalibrated ? std::optional(calibrated) : std::nullopt;
            config.measuresLoudness = c.otherLoudness;
        });
        // All rows share one engine, so both overlay lists are emptied here; a row that failed
        // halfway could otherwise leave its overlay on for the next one.
        engine->settings().rtaOverlayChannelIDs.set({});
        engine->settings().levelHistoryOverlayChannelIDs.set({});
        // Held through the common base class, so the same checks run on either menu.
        std::unique_ptr<ChannelOverlayMenu> menu;
        if (c.levelHistory)
            menu = std::make_unique<LevelHistoryOverlayMenu>(*engine, UUID::main);
        else
            menu = std::make_unique<RTAOverlayMenu>(*engine, UUID::main);
        // Fatal, because the lookups below search for exactly this text and would have no item to
        // trigger.
        ASSERT_EQ(texts(openedItems(menu->menu())), QStringList({c.itemText}));
        // An action without a tooltip of its own reports its text, so a drawable overlay is
        // expected to return just "B".
        EXPECT_EQ(item(openedItems(menu->menu()), c.itemText)->toolTip(),
            *c.hint ? QString::fromUtf8(c.hint) : QString::fromUtf8(c.itemText));
        // QMenu does not show the tooltips of its items by default, so without this switch the
        // hint would never appear.
        EXPECT_TRUE(menu->menu()->toolTipsVisible());
        EXPECT_EQ(menu->button()->labelColor(), Theme::axisText());
        // The marked item still switches the overlay on and off; the button lights up only
        // for an overlay that is drawn.
        item(openedItems(menu->menu()), c.itemText)->trigger();
        // The mark shows that the overlay is in the list, whether or not it can be drawn; the
        // colour checked next tells the two apart.
        EXPECT_EQ(checked(openedItems(menu->menu())), QStringList({c.itemText}));
        EXPECT_EQ(menu->button()->labelColor(), *c.hint ? Theme::axisText() : Theme::accent());
        item(openedItems(menu->menu()), c.itemText)->trigger();
        EXPECT_TRUE(checked(openedItems(menu->menu())).isEmpty());
        EXPECT_EQ(menu->button()->labelColor(), Theme::axisText());
    }
}

// An overlay the graph cannot draw is noted on it, naming the channel and its unit, in the
// RTA and in the level history; once it can be drawn the note goes.
TEST_F(ChannelMenusTest, AnOverlayThatIsNotDrawnIsNotedOnTheGraph)
{
    sonacore::CalibrationProfile calibrated("Measurement mic", 94.0);
    calibrated.reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {});
    // With these settings the main input reads in dB SPL, while B, which has no calibration, reads
    // in dBFS. That is the one pairing both graphs refuse.
    engine->settings().mainInputIsDigital.set(false);
    engine->settings().calibration.set(calibrated);
    const QUuid b = addChannel("B");
    engine->channels().updateExtraChannel(b, [&](ChannelConfig& config) { config.isDigital = false; });
    // Stored in the setting because the history panel below is given only the engine, whereas the
    // spectrum view receives its overlays as an argument.
    engine->settings().levelHistoryOverlayChannelIDs.set({b});
    const QStringList note{QStringLiteral("B not drawn: its levels are in dBFS")};

    EXPECT_EQ(undrawnSpectrumOverlayNotes(*engine, UUID::main, {b}), note);
    // The overlay named in the note must also be missing from the graph's inputs, so that it is
    // either drawn or noted, never both. The level history is checked in the same way.
    EXPECT_TRUE(liveSpectrumInputs(*engine, UUID::main, *engine->holders().liveData(UUID::main), {b}).overlays.empty());
    EXPECT_EQ(undrawnLevelHistoryOverlayNotes(*engine, UUID::main, {b}), note);
    EXPECT_TRUE(liveLevelHistoryInputs(*engine, UUID::main, {b}).overlays.empty());
    // The reverse in the level history: a dBFS panel under a dB SPL overlay.
    EXPECT_EQ(undrawnLevelHistoryOverlayNotes(*engine, b, {UUID::main}),
        QStringList{QStringLiteral("Main Input not drawn: its levels are in dB SPL")});

    LiveSpectrumView spectrum(*engine, UUID::main, {b});
    spectrum.resize(600, 300);
    spectrum.show();
    LevelHistoryPanelView history(*engine);
    history.resize(700, 300);
    history.show();
    // Lets pending layout and paint events run, so that the visibility and geometry read below are
    // settled.
    QApplication::processEvents();
    for (GraphNote* shown : {&spectrum.note(), &history.overlayNote()}) {
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->text(), note.front());
        EXPECT_TRUE(shown->parentWidget()->rect().contains(shown->geometry()));
        // Wider than the bare text, so the note keeps some margin around it and nothing is cut
        // off.
        EXPECT_GT(shown->width(), shown->fontMetrics().horizontalAdvance(note.front()));
    }
    // The RTA's hover readout under the note goes below it; one beside it stays at the top.
    SpectrumViewInputs hovered = spectrum.spectrumView().inputs();
    // The hover position is set on a copy of the view's inputs, so the view on screen stays as it
    // is while the label's place is worked out.
    const QRectF noteRect(spectrum.note().geometry());
    // The middle of the note is the worst case: a readout at its usual height would cover the
    // text, so it has to start below the note's bottom edge.
    hovered.hoverX = noteRect.center().x();
    const QRectF readout = spectrumHoverLabelRect(spectrum.spectrumView().size(), hovered);
    EXPECT_FALSE(readout.intersects(noteRect));
    EXPECT_GT(readout.top(), noteRect.bottom());
    // Close to the left edge, well clear of the centred note, the readout returns to its usual
    // height with its centre at y = 14.
    hovered.hoverX = 20.0;
    EXPECT_EQ(spectrumHoverLabelRect(spectrum.spectrumView().size(), hovered).center().y(), 14.0);

    // Calibrating B gives both channels the same unit, so the overlay becomes drawable and both
    // notes must go. The spectrum is rebuilt explicitly, while the history panel gets no such call
    // and has to follow the change by itself.
    engine->channels().updateExtraChannel(b, [&](ChannelConfig& config) { config.calibration = calibrated; });
    spectrum.rebuild();
    QApplication::processEvents();
    EXPECT_FALSE(spectrum.note().isVisible());
    EXPECT_FALSE(history.overlayNote().isVisible());
    EXPECT_TRUE(undrawnSpectrumOverlayNotes(*engine, UUID::main, {b}).isEmpty());
    // The counterpart of the empty list checked earlier: the same call with the same arguments now
    // yields the overlay.
    EXPECT_EQ(liveLevelHistoryInputs(*engine, UUID::main, {b}).overlays.size(), 1u);

    // Notes keep to a narrow graph.
    EXPECT_EQ(GraphNote::placement({100, 80}, {160, 20}), QRect(0, 8, 100, 20));
    // Centred when there is room: (600 - 160) / 2 = 220. In the graph 100 wide, the note of 160 is
    // narrowed to 100 and starts at 0. Both stay 8 from the top.
    EXPECT_EQ(GraphNote::placement({600, 300}, {160, 20}), QRect(220, 8, 160, 20));
}

} // namespace
} // namespace tonvista
