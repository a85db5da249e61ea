// Ticks under load: capture threads feed four channels' processors while the main thread
// ticks, publishes and resets, the passes running on the analysis queue's pool. Run under
// ThreadSanitizer (suite name ending in "Threads").

#include "EngineFixture.h"
#include "PipelineTestSupport.h"
#include "TickTestSupport.h"

#include <atomic>
#include <thread>

namespace tonvista {
namespace {

using Access = MeterEngineTickTestAccess;

class MeterEngineTickThreads : public test::EngineFixture {};

TEST_F(MeterEngineTickThreads, TicksPublishWhileCaptureFeedsEveryChannel)
{
    makeEngine();
    std::vector<ChannelConfig> extras(3);
    for (auto& c : extras)
        c.id = QUuid::createUuid();
    extras[1].isStereo = true;
    engine->setExtraChannels(extras);

    std::vector<std::shared_ptr<ChannelProcessor>> processors;
    for (const ChannelInfo& info : engine->activeChannelInfos()) {
        auto p = pipeline_test::makeProcessor(info.rightChannelIndex.has_value(), info.calibration,
                                              &ChannelProcessor::Clock::now);
        engine->meterChannel(info.id)->setProcessor(p);
        engine->addDemand(ChannelDemand::rta, info.id);
        engine->addDemand(ChannelDemand::spectrogram, info.id);
        processors.push_back(p);
    }
    ASSERT_EQ(processors.size(), 4u);
    Access::beginRun(*engine, MeterEngine::Clock::now());

    std::atomic<bool> done{false};
    std::vector<std::thread> capture;
    for (const auto& p : processors) {
        capture.emplace_back([&done, p] {
            const auto left = pipeline_test::sine(1000.0, 0.25, 256);
            const auto right = pipeline_test::sine(500.0, 0.5, 256);
            while (!done.load(std::memory_order_relaxed)) {
                p->ingest(left.data(), right.data(), 256);
                std::this_thread::yield();
            }
        });
    }

    int published = 0;
    QObject counter;
    QObject::connect(&engine->mainChannel()->live(), &LiveMeterData::changed, &counter, [&published] { ++published; });
    for (int i = 0; i < 120; ++i) {
        Access::tick(*engine);
        Access::tick(*engine); // skipped while the first is in flight
        if (i % 40 == 20) {
            engine->resetMinMax();
            engine->resetPeakHold();
        }
        Access::finishPasses(*engine);
    }
    // A stop with a pass in flight: its late frames are dropped.
    Access::tick(*engine);
    Access::endRun(*engine);
    done = true;
    for (auto& t : capture)
        t.join();
    Access::finishPasses(*engine);

    EXPECT_GE(published, 120); // every pass published (the resets announce too)
    for (const ChannelInfo& info : engine->activeChannelInfos()) {
        const LiveMeterData& live = engine->meterChannel(info.id)->live();
        EXPECT_TRUE(std::isfinite(live.currentSPLValueDB()));
        EXPECT_FALSE(live.bandLevelsDB().empty());
        EXPECT_GT(live.spectrogramRowsAdded(), 0);
    }
}

} // namespace
} // namespace tonvista
