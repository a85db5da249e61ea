// What the settings tabs share: the typed text fields that outlive the tabs, the collapsed
// channel groups, the pending calibration-file import, the colour conversion both ways and
// the clickable group header.

#include "ViewTestSupport.h"
#include "engine/Identifiers.h"
#include "kit/ElidedLabel.h"
#include "preferences/form/SharedSettingsState.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tonvista;
using tonvista::testing::application;

namespace {

TEST(TextFieldStore, OneInstanceStartingAtNinetyFourAndEmpty)
{
    application();
    TextFieldStore& store = TextFieldStore::shared();
    store.reset();
    EXPECT_EQ(&store, &TextFieldStore::shared());
    EXPECT_EQ(store.knownSPL(), 94.0);
    EXPECT_TRUE(store.newSpectrogramPresetName().isEmpty());

    QSignalSpy known(&store, &TextFieldStore::knownSPLChanged);
    QSignalSpy name(&store, &TextFieldStore::newSpectrogramPresetNameChanged);
    store.setKnownSPL(114.0);
    store.setKnownSPL(114.0); // unchanged: nothing to redraw
    store.setNewSpectrogramPresetName(QStringLiteral("Night"));
    EXPECT_EQ(known.count(), 1);
    EXPECT_EQ(name.count(), 1);
    // What another view of the store reads.
    EXPECT_EQ(TextFieldStore::shared().knownSPL(), 114.0);
    EXPECT_EQ(TextFieldStore::shared().newSpectrogramPresetName(), QStringLiteral("Night"));
    store.reset();
    EXPECT_EQ(store.knownSPL(), 94.0);
    EXPECT_TRUE(store.newSpectrogramPresetName().isEmpty());
}

TEST(ChannelSettingsExpansion, GroupsStartExpandedAndToggleBothWays)
{
    application();
    ChannelSettingsExpansion& expansion = ChannelSettingsExpansion::shared();
    expansion.reset();
    const QUuid extra = QUuid::createUuid();
    EXPECT_TRUE(expansion.isExpanded(UUID::main));
    EXPECT_TRUE(expansion.isExpanded(extra));

    QSignalSpy changed(&expansion, &ChannelSettingsExpansion::collapsedChanged);
    expansion.toggle(extra);
    EXPECT_FALSE(expansion.isExpanded(extra));
    EXPECT_TRUE(expansion.isExpanded(UUID::main)); // one group at a time
    expansion.toggle(UUID::main);
    expansion.toggle(extra);
    EXPECT_EQ(expansion.collapsed(), QSet<QUuid>{UUID::main});
    expansion.toggle(UUID::main);
    EXPECT_TRUE(expansion.collapsed().isEmpty()); // twice is as before
    EXPECT_EQ(changed.count(), 4);
}

TEST(ChannelCalFileImportState, IdleThenPendingThenIdle)
{
    ChannelCalFileImportState state;
    QSignalSpy changed(&state, &ChannelCalFileImportState::channelIDChanged);
    EXPECT_FALSE(state.isPending());
    state.setChannelID(UUID::main);
    ASSERT_TRUE(state.channelID());
    EXPECT_EQ(*state.channelID(), UUID::main);
    state.setChannelID(std::nullopt);
    EXPECT_FALSE(state.isPending());
    EXPECT_EQ(changed.count(), 2);
}

// A picked colour is stored with its RGB components and the stored record is shown again
// through sRGB: the record survives the round trip within QColor's 16-bit steps.
TEST(SettingsColor, PickedColourIsStoredAndShownBack)
{
    struct Case {
        QColor picked;
        sonacore::RGBAColor stored;
    };
    const Case cases[] = {
        {QColor::fromRgbF(0.25f, 0.5f, 0.75f, 1.0f), {0.25, 0.5, 0.75, 1.0}},
        {QColor::fromRgbF(1.0f, 0.0f, 0.0f, 0.5f), {1.0, 0.0, 0.0, 0.5}},
        // A colour of another model is converted to RGB first.
        {QColor::fromHsvF(0.0f, 1.0f, 1.0f), {1.0, 0.0, 0.0, 1.0}},
        {QColor::fromCmykF(0.0f, 1.0f, 1.0f, 0.0f), {1.0, 0.0, 0.0, 1.0}},
    };
    for (const Case& c : cases) {
        const sonacore::RGBAColor stored = rgbaColor(c.picked);
        EXPECT_NEAR(stored.red, c.stored.red, 1e-4);
        EXPECT_NEAR(stored.green, c.stored.green, 1e-4);
        EXPECT_NEAR(stored.blue, c.stored.blue, 1e-4);
        EXPECT_NEAR(stored.alpha, c.stored.alpha, 1e-4);
        const QColor shown = qColor(stored);
        EXPECT_EQ(shown.spec(), QColor::Rgb);
        EXPECT_NEAR(shown.alphaF(), c.stored.alpha, 1e-4);
        EXPECT_TRUE(isSameDialogColor(rgbaColor(shown), stored));
    }
}

// The painted chevron's extent in the header's chevron frame: taller than wide while it
// points right, wider than tall while it points down.
QRect chevronInk(CollapsibleGroupHeader& header)
{
    QImage image(header.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    image.fill(Qt::black);
    header.render(&image, {}, {}, QWidget::DrawChildren);
    QRect ink;
    const QRect frame = header.chevronRect().adjusted(2, 2, -1, -2); // inside any focus ring
    for (int y = frame.top(); y <= frame.bottom(); ++y)
        for (int x = frame.left(); x <= frame.right(); ++x)
            if (qGray(image.pixel(x, y)) > 60)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

TEST(CollapsibleGroupHeader, ClickTogglesAndTheChevronTurns)
{
    application();
    ChannelSettingsExpansion& expansion = ChannelSettingsExpansion::shared();
    expansion.reset();
    const QUuid id = QUuid::createUuid();
    auto* summary = new ElidedLabel(nullptr, Qt::ElideMiddle);
    summary->setFullText(QStringLiteral("Built-in Microphone: Input 1 and Input 2 (stereo)"));
    CollapsibleGroupHeader header(
        expansion.isExpanded(id), [&] { expansion.toggle(id); }, new QLabel(QStringLiteral("Main Input")), summary);
    header.resize(320, 24);
    header.show();
    QTest::qWait(1);
    EXPECT_EQ(header.toolTip(), QStringLiteral("Collapse"));
    const QRect down = chevronInk(header);

    // Empty space between the title and the summary is part of the button.
    QTest::mouseClick(&header, Qt::LeftButton, {}, QPoint(header.width() / 2, header.height() / 2));
    EXPECT_FALSE(expansion.isExpanded(id));
    header.setExpanded(expansion.isExpanded(id));
    EXPECT_EQ(header.toolTip(), QStringLiteral("Expand"));
    const QRect right = chevronInk(header);

    // A click on the title reaches the header too.
    QTest::mouseClick(&header, Qt::LeftButton, {}, header.title()->geometry().center());
    EXPECT_TRUE(expansion.isExpanded(id));

    ASSERT_FALSE(down.isEmpty());
    ASSERT_FALSE(right.isEmpty());
    EXPECT_GT(down.width(), down.height());
    EXPECT_GT(right.height(), right.width());

    // The focus ring runs around the header's edge: the summary's last character stays
    // clear of it.
    EXPECT_LE(summary->geometry().right(), header.width() - 1 - CollapsibleGroupHeader::focusRingInset);

    // The summary keeps one line, shortened in the middle.
    EXPECT_FALSE(summary->text().contains(QLatin1Char('\n')));
    summary->resize(90, summary->height());
    EXPECT_TRUE(summary->text().contains(QChar(0x2026)));
    EXPECT_TRUE(summary->text().startsWith(QStringLiteral("Bu")));
    EXPECT_TRUE(summary->text().endsWith(QStringLiteral(")")));
    expansion.reset();
}

} // namespace
