// The shared colour panel: which edit receives the picks, the start colour that is never
// written back, opaque picks, the panel's closing, and a callback that goes on writing to
// the engine after the options that started it are gone.

#include "ViewEngineFixture.h"
#include "modules/rta/ColorPanelEditor.h"
#include "modules/rta/RTAOptionsView.h"

#include <QColorDialog>

using namespace tonvista;

namespace {

class ColorPanelEditorTest : public tonvista::testing::ViewEngineFixture {
protected:
    void SetUp() override
    {
        ViewEngineFixture::SetUp();
        if (QColorDialog* panel = editor().panel())
            panel->close();
    }
    void TearDown() override
    {
        if (QColorDialog* panel = editor().panel())
            panel->close();
        ViewEngineFixture::TearDown();
    }
    static ColorPanelEditor& editor() { return ColorPanelEditor::shared(); }

    // A callback that collects what it receives.
    ColorPanelEditor::Callback collect(std::vector<sonacore::RGBAColor>& into)
    {
        return [&into](const sonacore::RGBAColor& c) { into.push_back(c); };
    }
};

TEST(DialogColor, ComponentsWithinOneStepAreTheStartColour)
{
    const sonacore::RGBAColor start{0.35, 0.95, 0.55, 1.0};
    const sonacore::RGBAColor through = rgbaColor(QColor::fromRgbF(0.35f, 0.95f, 0.55f));
    EXPECT_NE(through, start) << "16-bit components do not hold 0.35";
    EXPECT_TRUE(isSameDialogColor(through, start));
    EXPECT_FALSE(isSameDialogColor({0.35 + 2.0 / 65535.0, 0.95, 0.55, 1.0}, start));
    EXPECT_FALSE(isSameDialogColor({0.35, 0.95, 0.56, 1.0}, start));
    EXPECT_EQ(rgbaColor(QColor(255, 0, 0)), (sonacore::RGBAColor{1.0, 0.0, 0.0, 1.0}));
    EXPECT_EQ(rgbaColor(QColor::fromHsvF(0.0f, 1.0f, 1.0f)), (sonacore::RGBAColor{1.0, 0.0, 0.0, 1.0}));
}

TEST_F(ColorPanelEditorTest, OpensNonModalWithoutButtonsOnTheStartColourAndWritesNothingYet)
{
    std::vector<sonacore::RGBAColor> picks;
    editor().edit({0.35, 0.95, 0.55, 0.5}, collect(picks));
    QColorDialog* panel = editor().panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->isModal());
    EXPECT_TRUE(panel->testOption(QColorDialog::NoButtons));
    EXPECT_FALSE(panel->testOption(QColorDialog::ShowAlphaChannel));
    const QColor shown = panel->currentColor();
    EXPECT_EQ(shown.alpha(), 255) << "opened at full opacity";
    EXPECT_NEAR(shown.redF(), 0.35, 1.0 / 255);
    EXPECT_NEAR(shown.greenF(), 0.95, 1.0 / 255);
    EXPECT_TRUE(picks.empty()) << "setting the start colour is no pick";

    // The panel echoing its start colour is no pick either.
    editor().colorChanged(QColor::fromRgbF(0.35f, 0.95f, 0.55f));
    EXPECT_TRUE(picks.empty());

    // A real pick, through the panel's own signal: opaque.
    panel->setCurrentColor(QColor(0, 0, 255));
    ASSERT_FALSE(picks.empty());
    EXPECT_EQ(picks.back(), (sonacore::RGBAColor{0.0, 0.0, 1.0, 1.0}));
    // Back to the start: the start colour itself, not its 16-bit approximation.
    editor().colorChanged(QColor::fromRgbF(0.35f, 0.95f, 0.55f));
    EXPECT_EQ(picks.back(), (sonacore::RGBAColor{0.35, 0.95, 0.55, 1.0}));
}

TEST_F(ColorPanelEditorTest, TheLatestEditReceivesThePicksUntilThePanelCloses)
{
    std::vector<sonacore::RGBAColor> first;
    std::vector<sonacore::RGBAColor> second;
    editor().edit({1.0, 0.6, 0.2, 1.0}, collect(first));
    editor().edit({0.3, 0.7, 1.0, 1.0}, collect(second));
    editor().colorChanged(QColor(255, 0, 0));
    EXPECT_TRUE(first.empty());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(editor().closeObserverCount(), 1) << "subscribed on the first edit only";

    editor().panel()->close();
    EXPECT_FALSE(editor().isEditing());
    editor().panel()->show(); // shown again by other means
    editor().colorChanged(QColor(0, 255, 0));
    EXPECT_EQ(second.size(), 1u);
    EXPECT_EQ(editor().closeObserverCount(), 1);
}

TEST_F(ColorPanelEditorTest, KeepsWritingTheChannelAfterTheOptionsAreGone)
{
    makeEngine();
    ChannelConfig config;
    config.id = QUuid::createUuid();
    engine->settings().extraChannels.set({config});
    {
        RTAOptionsView options(*engine, config.id);
        options.peakColorRow()->customButton()->click();
        ASSERT_TRUE(editor().isEditing());
        EXPECT_NEAR(editor().panel()->currentColor().redF(), 1.0, 1e-6) << "opened on the channel's peak colour";
    } // the popover closes with its content
    editor().panel()->setCurrentColor(QColor(0, 255, 255));
    EXPECT_EQ(engine->displays().display(config.id).peakHoldColor, (sonacore::RGBAColor{0.0, 1.0, 1.0, 1.0}));

    // A trace colour edit of the main input, whose colour is the first swatch: nothing is
    // written until the user picks, so the first swatch stays ringed.
    {
        RTAOptionsView options(*engine, UUID::main);
        options.colorRow()->customButton()->click();
        editor().colorChanged(editor().panel()->currentColor());
        EXPECT_EQ(engine->settings().rtaColor(), channelSwatches()[0]);
        EXPECT_TRUE(options.colorRow()->swatches()[0]->isMarked());
    }

    // The engine gone: picks are dropped.
    engine.reset();
    editor().colorChanged(QColor(10, 20, 30));
    SUCCEED();
}

} // namespace
