// The views' demand decides what the display tick computes: a channel no view demands
// measures its SPL but computes no spectrum and no spectrogram rows until a view asks.

#include "CaptureTestSupport.h"

#include "engine/live/LiveMeterData.h"
#include "engine/live/MeterChannel.h"

using namespace tonvista;
using namespace tonvista::capturetest;
using sonacore::SPLMetric;
using sonacore::TimeWeighting;
using sonacore::Weighting;

namespace {

class DemandCapture : public CaptureFixture { };

TEST_F(DemandCapture, AnUndemandedChannelComputesNoSpectrumWhileItsSPLRuns)
{
    PipeWriter tone(sine(toneHz, toneAmplitude));
    ASSERT_TRUE(tone.ok());
    engine().settings().mainInputIsDigital.set(true);
    ASSERT_TRUE(startAndWait()) << engine().status().errorMessage().value_or("");
    const LiveMeterData& live = engine().holders().mainChannel()->live();

    ASSERT_TRUE(runUntil([&] { return std::isfinite(live.currentSPLValueDB()); }));
    runFor(500ms); // some thirty display ticks
    EXPECT_TRUE(std::isfinite(mainValue(SPLMetric::spl(Weighting::z, TimeWeighting::fast))));
    EXPECT_TRUE(live.lineSpectrumDB().empty());
    EXPECT_EQ(live.spectrogramRowsAdded(), 0);

    engine().demands().add(ChannelDemand::rta, UUID::main);
    EXPECT_TRUE(runUntil([&] { return !live.lineSpectrumDB().empty(); })) << "a demanded RTA is computed";
    EXPECT_EQ(live.spectrogramRowsAdded(), 0);
    engine().demands().add(ChannelDemand::spectrogram, UUID::main);
    EXPECT_TRUE(runUntil([&] { return live.spectrogramRowsAdded() > 0; })) << "a demanded spectrogram is computed";

    // Withdrawn again: no further rows.
    engine().demands().remove(ChannelDemand::spectrogram, UUID::main);
    runFor(300ms); // a pass in flight when the demand went may still bring rows
    const long long rows = live.spectrogramRowsAdded();
    runFor(300ms);
    EXPECT_EQ(live.spectrogramRowsAdded(), rows);
    engine().measurement().stop();
}

} // namespace
