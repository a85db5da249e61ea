// Display bindings: one field of one channel's display settings read and written through the
// engine, with extra channels following the main input until their first edit or a change
// of the main input's metric, and defaults once the engine is gone.

#include "ViewEngineFixture.h"
#include "bindings/DisplayBinding.h"
#include "engine/ChannelHoldersProbe.h"
#include "engine/live/MeterChannel.h"

#include <cmath>
#include <limits>

using namespace tonvista;

namespace {

// Positive infinity marks a minimum that holds no level: any finite level is lower, so it cannot
// be confused with a level a test has set, such as 60.0.
constexpr double noMinimum = std::numeric_limits<double>::infinity();

// The engine is built by the test body, not by a set-up step, so every helper below needs
// makeEngine or makeEngineWithFollower to have run. Levels go straight into the live meter through
// the probe, with no audio involved.
class DisplayBindingTest : public tonvista::testing::ViewEngineFixture {
protected:
    // The engine with one extra channel that follows the main input.
    MeterEngine& makeEngineWithFollower()
    {
        MeterEngine& e = makeEngine();
        ChannelConfig follower;
        // Only the id is given. The display settings stay an empty optional, and that emptiness is
        // what makes the channel follow the main input.
        follower.id = followerID;
        e.settings().extraChannels.set({follower});
        return e;
    }

    // Needs an extra channel in the list, since at(0) has nothing to return from an empty one.
    const ChannelConfig& followerConfig() { return engine->settings().extraChannels().at(0); }

    // Plants a recognisable level, so a later read tells a reset (infinity) from an untouched
    // meter (the same number). The id must belong to a channel of the engine, as the result of the
    // lookup is dereferenced.
    void setMinimum(const QUuid& id, double levelDB)
    {
        ChannelHoldersProbe::meterChannel(engine->holders(), id)->live().update().setMinSPLValueDB(levelDB);
    }
    double minimum(const QUuid& id)
    {
        return ChannelHoldersProbe::meterChannel(engine->holders(), id)->live().minSPLValueDB();
    }

    QUuid followerID = QUuid::createUuid();
};

// Writes `value` through a fresh binding and checks that the binding and the engine read it.
template <typename T>
void expectRoundTrip(MeterEngine& e, const QUuid& id, T ChannelDisplaySettings::*field, const T& value)
{
    // Writing the current value would pass even if set did nothing. A failed assertion leaves only
    // this helper; the calling test goes on with its next field.
    ASSERT_NE(e.displays().display(id).*field, value) << "pick a value other than the current one";
    displayBinding(e, id, field).set(value);
    // Read through a second binding, so the value must have come from the engine and not from the
    // object that wrote it.
    EXPECT_EQ(displayBinding(e, id, field).get(), value);
    EXPECT_EQ(e.displays().display(id).*field, value);
}

TEST_F(DisplayBindingTest, EveryBoundFieldReadsAndWritesTheEngineSettings)
{
    MeterEngine& e = makeEngine();
    const QUuid main = UUID::main;
    // Each write stays in place for the next ones, so the comparison after the relaunch covers all
    // nine changes together.
    expectRoundTrip(e, main, &ChannelDisplaySettings::ringOutSensitivity, sonacore::RingOutDetector::Sensitivity::high);
    expectRoundTrip(e, main, &ChannelDisplaySettings::showsPeakHold, false);
    expectRoundTrip(e, main, &ChannelDisplaySettings::octaveNormalized, false);
    expectRoundTrip(e, main, &ChannelDisplaySettings::octaveFraction, sonacore::OctaveFraction::sixthOctave);
    expectRoundTrip(e, main, &ChannelDisplaySettings::viewMode, SpectrumViewMode::line);
    expectRoundTrip(e, main, &ChannelDisplaySettings::metricMode, MetricMode::peak);
    expectRoundTrip(e, main, &ChannelDisplaySettings::targetCurveName, std::optional<std::string>());
    expectRoundTrip(e, main, &ChannelDisplaySettings::targetCurveReferenceDB, 79.5);
    expectRoundTrip(e, main, &ChannelDisplaySettings::targetCurveReferenceDBFS, -18.0);

    // Stored at once: the next launch reads the same settings.
    MeterEngine relaunched(
        std::make_unique<Persistence>(folder.relaunch(path)), std::make_unique<test::FakeDevices>(typicalDevices()));
    EXPECT_EQ(relaunched.displays().display(main), e.displays().display(main));
}

TEST_F(DisplayBindingTest, AnExtraChannelFollowsTheMainInputUntilItsFirstEdit)
{
    MeterEngine& e = makeEngineWithFollower();
    // Both bindings are made before any write and kept, which shows that get looks the settings up
    // at each call.
    const auto followerFraction = displayBinding(e, followerID, &ChannelDisplaySettings::octaveFraction);
    const auto mainFraction = displayBinding(e, UUID::main, &ChannelDisplaySettings::octaveFraction);

    mainFraction.set(sonacore::OctaveFraction::twelfthOctave);
    EXPECT_EQ(followerFraction.get(), sonacore::OctaveFraction::twelfthOctave);
    // Following is a matter of reading: the main input's write put no copy into the follower.
    EXPECT_FALSE(followerConfig().display.has_value());

    // The first edit: a copy of the main input's settings with the one field changed.
    ChannelDisplaySettings expected = e.displays().display(UUID::main);
    expected.showsPeakHold = false;
    displayBinding(e, followerID, &ChannelDisplaySettings::showsPeakHold).set(false);
    // An empty optional is unequal to any settings, so this also proves that the copy was stored.
    EXPECT_EQ(followerConfig().display, expected);
    EXPECT_TRUE(e.displays().display(UUID::main).showsPeakHold); // the main input is untouched

    mainFraction.set(sonacore::OctaveFraction::thirdOctave);
    // Editing the peak hold detached the whole set of settings, not just that field: the fraction
    // stays at the twelfth it was copied with.
    EXPECT_EQ(followerFraction.get(), sonacore::OctaveFraction::twelfthOctave);
}

TEST_F(DisplayBindingTest, AMainMetricChangeFreezesFollowersAndResetsTheMainMinimum)
{
    MeterEngine& e = makeEngineWithFollower();
    setMinimum(UUID::main, 60.0);
    // Taken before the change, because the follower must be given the old settings, with the old
    // metric, as its own copy.
    const ChannelDisplaySettings before = e.displays().display(UUID::main);

    displayBinding(e, UUID::main, &ChannelDisplaySettings::metricMode).set(MetricMode::peak);
    EXPECT_EQ(displayBinding(e, UUID::main, &ChannelDisplaySettings::metricMode).get(), MetricMode::peak);
    EXPECT_EQ(displayBinding(e, followerID, &ChannelDisplaySettings::metricMode).get(), MetricMode::spl);
    EXPECT_EQ(followerConfig().display, before);
    EXPECT_EQ(minimum(UUID::main), noMinimum);
}

TEST_F(DisplayBindingTest, ChoosingTheSelectedValueStoresAndResetsNothing)
{
    MeterEngine& e = makeEngineWithFollower();
    setMinimum(UUID::main, 60.0);
    setMinimum(followerID, 50.0);
    const QStringList keysBefore = stored()->allKeys();

    // Both channels already read spl, the main input by itself and the follower through it. A
    // write that went through would show as a stored copy or as a lost minimum.
    for (const QUuid& id : {UUID::main, followerID})
        displayBinding(e, id, &ChannelDisplaySettings::metricMode).set(MetricMode::spl);
    EXPECT_EQ(stored()->allKeys(), keysBefore);
    EXPECT_FALSE(followerConfig().display.has_value());
    EXPECT_EQ(minimum(UUID::main), 60.0);
    EXPECT_EQ(minimum(followerID), 50.0);
}

TEST_F(DisplayBindingTest, AnUnknownChannelReadsTheMainInputAndStoresNothing)
{
    MeterEngine& e = makeEngine();
    displayBinding(e, UUID::main, &ChannelDisplaySettings::viewMode).set(SpectrumViewMode::banded);
    const QStringList keysBefore = stored()->allKeys();
    const auto unknown = displayBinding(e, QUuid::createUuid(), &ChannelDisplaySettings::viewMode);
    EXPECT_EQ(unknown.get(), SpectrumViewMode::banded);
    unknown.set(SpectrumViewMode::line);
    // Only the read falls back to the main input; the write must not land there.
    EXPECT_EQ(e.displays().display(UUID::main).viewMode, SpectrumViewMode::banded);
    EXPECT_EQ(stored()->allKeys(), keysBefore);
}

TEST_F(DisplayBindingTest, ABindingOutlivingTheEngineReadsDefaultsAndDropsWrites)
{
    MeterEngine& e = makeEngine();
    const auto metric = displayBinding(e, UUID::main, &ChannelDisplaySettings::metricMode);
    const auto reference = displayBinding(e, UUID::main, &ChannelDisplaySettings::targetCurveReferenceDB);
    // Both values differ from the defaults (leq against spl, 80 against 85), so the reads below
    // cannot pass on a remembered value.
    metric.set(MetricMode::leq);
    reference.set(80.0);
    ASSERT_EQ(metric.get(), MetricMode::leq);

    // From here the reference e dangles; only the bindings may be used.
    engine.reset();
    EXPECT_EQ(metric.get(), MetricMode::spl);
    EXPECT_EQ(reference.get(), 85.0);
    metric.set(MetricMode::peak);
    reference.set(70.0);
    // Still the defaults after the writes: a binding keeps no value of its own.
    EXPECT_EQ(metric.get(), MetricMode::spl);
    EXPECT_EQ(reference.get(), 85.0);
}

} // namespace
