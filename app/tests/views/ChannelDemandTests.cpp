// Channel demand with the real engine: each view on screen holds one count per listed
// channel, withdrawn when it is hidden or destroyed; a minimised window keeps its counts.

#include "../engine/EngineFixture.h"
#include "ViewTestSupport.h"
#include "bindings/ChannelDemand.h"

#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace tonvista {
namespace {

// Checks how many counts the engine's demand table holds for a channel while plain widgets are
// shown, hidden, minimised, given other channels and destroyed. Most tests attach a demand to a
// widget with demandsChannels, change the widget's visibility, and read the table back through
// count(), which looks up one pair of demand kind and channel. The last test leaves widgets out
// and drives a ChannelDemandRegistration directly. The identifiers a and b are random and are
// never added to the engine as channels, so the counts come from what the tests register.
class ChannelDemandTest : public test::EngineFixture {
protected:
    void SetUp() override
    {
        // Comes first because Qt requires an application object before any QWidget is constructed.
        testing::application();
        EngineFixture::SetUp();
        makeEngine();
    }

    int count(ChannelDemand demand, const QUuid& id) const { return engine->demands().count(demand, id); }

    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
};

TEST_F(ChannelDemandTest, TwoViewsOnOneChannelEachHoldACount)
{
    // Held by pointer so that the test can destroy this view while it is still shown; the second
    // one lives to the end of the scope.
    auto first = std::make_unique<QWidget>();
    QWidget second;
    demandsChannels(*first, *engine, {a}, ChannelDemand::rta);
    demandsChannels(second, *engine, {a}, ChannelDemand::rta);
    EXPECT_EQ(count(ChannelDemand::rta, a), 0) << "nothing is registered before the views are shown";

    first->show();
    second.show();
    EXPECT_EQ(count(ChannelDemand::rta, a), 2);
    EXPECT_EQ(count(ChannelDemand::spectrogram, a), 0);

    first.reset(); // destroyed while shown
    EXPECT_EQ(count(ChannelDemand::rta, a), 1);
    // A channel stays demanded as long as one count is left: 2 - 1 = 1 here, and only hiding the
    // second view brings it to 0.
    EXPECT_TRUE(engine->demands().isDemanded(ChannelDemand::rta, a));

    second.hide();
    EXPECT_EQ(count(ChannelDemand::rta, a), 0);
    EXPECT_FALSE(engine->demands().isDemanded(ChannelDemand::rta, a));

    second.show(); // shown again, registered again
    EXPECT_EQ(count(ChannelDemand::rta, a), 1);
}

TEST_F(ChannelDemandTest, ARepeatedChannelIsCountedEachTime)
{
    // An RTA over channel A with overlays [B, A].
    auto view = std::make_unique<QWidget>();
    ChannelDemandModifier* modifier = demandsChannels(*view, *engine, {a, b, a}, ChannelDemand::rta);
    view->show();
    EXPECT_EQ(count(ChannelDemand::rta, a), 2);
    EXPECT_EQ(count(ChannelDemand::rta, b), 1);
    // The registration keeps the repeat as an entry of its own, so withdrawing takes two counts
    // off a and one off b.
    EXPECT_EQ(modifier->registration().registered().size(), 3u);

    view.reset();
    EXPECT_EQ(count(ChannelDemand::rta, a), 0);
    EXPECT_EQ(count(ChannelDemand::rta, b), 0);
}

TEST_F(ChannelDemandTest, SwitchingChannelsMovesTheCount)
{
    // This view stays shown throughout and holds one count on a, so every expected value for a
    // below is 1 plus what the second view adds.
    QWidget other;
    demandsChannels(other, *engine, {a}, ChannelDemand::spectrogram);
    other.show();

    QWidget view;
    ChannelDemandModifier* modifier = demandsChannels(view, *engine, {a}, ChannelDemand::spectrogram);
    view.show();
    EXPECT_EQ(count(ChannelDemand::spectrogram, a), 2);

    modifier->setIds({b});
    EXPECT_EQ(count(ChannelDemand::spectrogram, a), 1) << "the other view's count stays";
    EXPECT_EQ(count(ChannelDemand::spectrogram, b), 1);

    // A change while hidden registers nothing until the view is shown again.
    view.hide();
    modifier->setIds({a, b});
    EXPECT_EQ(count(ChannelDemand::spectrogram, a), 1);
    EXPECT_EQ(count(ChannelDemand::spectrogram, b), 0);
    view.show();
    EXPECT_EQ(count(ChannelDemand::spectrogram, a), 2);
    EXPECT_EQ(count(ChannelDemand::spectrogram, b), 1);

    // An empty list on a shown view withdraws everything it held: a goes from 2 to 1 and b from 1
    // to 0.
    modifier->setIds({});
    EXPECT_EQ(count(ChannelDemand::spectrogram, a), 1);
    EXPECT_EQ(count(ChannelDemand::spectrogram, b), 0);
}

TEST_F(ChannelDemandTest, AMinimisedWindowKeepsItsDemandAndAHiddenOneDoesNot)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* panel = new QWidget(&window);
    layout->addWidget(panel);
    // The demand sits on the child, not on the window, so the counts below follow the visibility
    // the panel gets from its window.
    demandsChannels(*panel, *engine, {a}, ChannelDemand::rta);

    window.show();
    EXPECT_EQ(count(ChannelDemand::rta, a), 1);
    window.showMinimized();
    // Fatal, because the next count would prove nothing if the window had not really been
    // minimised.
    ASSERT_TRUE(window.isMinimized());
    EXPECT_EQ(count(ChannelDemand::rta, a), 1);
    window.showNormal();
    EXPECT_EQ(count(ChannelDemand::rta, a), 1);

    window.hide();
    EXPECT_EQ(count(ChannelDemand::rta, a), 0);
    window.show();
    EXPECT_EQ(count(ChannelDemand::rta, a), 1);
}

TEST_F(ChannelDemandTest, AViewAttachedWhileShownRegistersAtOnce)
{
    QWidget view;
    view.show();
    demandsChannels(view, *engine, {b}, ChannelDemand::rta);
    EXPECT_EQ(count(ChannelDemand::rta, b), 1);
}

TEST_F(ChannelDemandTest, AViewThatOutlivesTheEngineWithdrawsNothing)
{
    QWidget view;
    ChannelDemandModifier* modifier = demandsChannels(view, *engine, {a}, ChannelDemand::rta);
    view.show();
    // The engine goes while the view still holds its count. Hiding the view afterwards must cope
    // with the table being gone and still leave the registration empty.
    engine.reset();
    view.hide();
    EXPECT_TRUE(modifier->registration().registered().empty());
}

TEST_F(ChannelDemandTest, ClearWithdrawsOnlyWhatTheRegistrationAdded)
{
    engine->demands().add(ChannelDemand::rta, a); // someone else's count
    ChannelDemandRegistration registration;
    // The list names a twice, so the count becomes 1 + 2 = 3. Moving to b takes back just those
    // two, and the second clear() further down finds nothing left to withdraw.
    registration.update(*engine, {a, a}, ChannelDemand::rta);
    EXPECT_EQ(count(ChannelDemand::rta, a), 3);
    registration.update(*engine, {b}, ChannelDemand::rta);
    EXPECT_EQ(count(ChannelDemand::rta, a), 1);
    EXPECT_EQ(count(ChannelDemand::rta, b), 1);
    registration.clear();
    registration.clear();
    EXPECT_EQ(count(ChannelDemand::rta, a), 1);
    EXPECT_EQ(count(ChannelDemand::rta, b), 0);
}

} // namespace
} // namespace tonvista
