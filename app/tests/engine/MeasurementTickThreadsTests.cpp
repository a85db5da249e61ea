// Ticks under load: capture threads feed four channels' processors while the main thread
// ticks, publishes and resets.
//
// MeterEngineTickLoad runs whole ticks, the passes on the analysis queue's pool. The
// distribution's Qt is not built with ThreadSanitizer (its pool's hand-offs are invisible
// to it), so MeterEngineTickThreads, run under ThreadSanitizer, keeps Qt out of the threaded
// part: a plain thread runs the passes while the main thread publishes and resets.

#include "EngineFixture.h"
#include "PipelineTestSupport.h"
#include "TickTestSupport.h"
#include "engine/ChannelHoldersProbe.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace tonvista {
namespace {

using Access = TickDriver;

class MeterEngineTickLoad : public test::EngineFixture { };
class MeterEngineTickThreads : public test::EngineFixture { };

TEST_F(MeterEngineTickLoad, TicksPublishWhileCaptureFeedsEveryChannel)
{
    makeEngine();
    std::vector<ChannelConfig> extras(3);
    for (auto& c : extras)
        c.id = QUuid::createUuid();
    extras[1].isStereo = true;
    engine->settings().extraChannels.set(extras);

    std::vector<std::shared_ptr<ChannelProcessor>> processors;
    for (const ChannelInfo& info : engine->channels().activeChannelInfos()) {
        auto p = pipeline_test::makeProcessor(
            info.rightChannelIndex.has_value(), info.calibration, &ChannelProcessor::Clock::now);
        // A full analysis block from the start: every pass has samples however the capture
        // threads are scheduled.
        const auto block = pipeline_test::sine(1000.0, 0.25, analysis::blockSamples);
        p->ingest(block.data(), block.data(), static_cast<std::ptrdiff_t>(block.size()));
        ChannelHoldersProbe::meterChannel(engine->holders(), info.id)->setProcessor(p);
        engine->demands().add(ChannelDemand::rta, info.id);
        engine->demands().add(ChannelDemand::spectrogram, info.id);
        processors.push_back(p);
    }
    ASSERT_EQ(processors.size(), 4u);
    Access::beginRun(*engine, Measurement::Clock::now());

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
    QObject::connect(
        &engine->holders().mainChannel()->live(), &LiveMeterData::changed, &counter, [&published] { ++published; });
    for (int i = 0; i < 120; ++i) {
        Access::tick(*engine);
        Access::tick(*engine); // skipped while the first is in flight
        if (i % 40 == 20) {
            engine->holders().resetMinMax();
            engine->measurement().resetPeakHold();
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
    for (const ChannelInfo& info : engine->channels().activeChannelInfos()) {
        const LiveMeterData& live = ChannelHoldersProbe::meterChannel(engine->holders(), info.id)->live();
        EXPECT_TRUE(std::isfinite(live.currentSPLValueDB()));
        EXPECT_FALSE(live.bandLevelsDB().empty());
        EXPECT_GT(live.spectrogramRowsAdded(), 0);
    }
}

TEST_F(MeterEngineTickThreads, PublishAndResetsWhileCaptureAndPassesRun)
{
    makeEngine();
    std::vector<ChannelConfig> extras(2);
    for (auto& c : extras)
        c.id = QUuid::createUuid();
    extras[0].isStereo = true;
    extras[1].measuresLoudness = true;
    engine->settings().extraChannels.set(extras);
    std::vector<std::shared_ptr<MeterChannel>> channels;
    std::vector<ChannelAnalysisRequest> requests;
    for (const ChannelInfo& info : engine->channels().activeChannelInfos()) {
        auto p = pipeline_test::makeProcessor(
            info.rightChannelIndex.has_value(), info.calibration, &ChannelProcessor::Clock::now);
        auto channel = ChannelHoldersProbe::meterChannel(engine->holders(), info.id);
        channel->setProcessor(p);
        channels.push_back(channel);
        requests.push_back(pipeline_test::requestFor(p, info.calibration));
    }
    Access::beginRun(*engine, Measurement::Clock::now());

    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    // Whether each capture thread has ingested yet: a loaded machine may start one late, and
    // a processor without samples has no reading to publish.
    std::vector<std::atomic<bool>> fed(requests.size());
    for (std::size_t k = 0; k < requests.size(); ++k) {
        threads.emplace_back([&done, &fed = fed[k], p = requests[k].processor] {
            const auto left = pipeline_test::sine(1000.0, 0.25, 256);
            const auto right = pipeline_test::sine(500.0, 0.5, 256);
            while (!done.load(std::memory_order_relaxed)) {
                p->ingest(left.data(), right.data(), 256);
                fed.store(true);
                std::this_thread::yield();
            }
        });
    }
    std::atomic<long> passes{0};
    threads.emplace_back([&] { // the analysis queue's part, one pass after another
        AnalysisSettings settings;
        std::vector<ChannelFrame> frames(requests.size());
        while (!done.load(std::memory_order_relaxed)) {
            for (std::size_t i = 0; i < requests.size(); ++i)
                requests[i].processor->analyze(settings, requests[i], frames[i]);
            passes.fetch_add(1, std::memory_order_relaxed);
        }
    });

    const auto start = Measurement::Clock::now();
    for (int i = 0;; ++i) {
        // Read before this round publishes, so that the last round publishes samples of every channel.
        const bool everyChannelFed = std::ranges::all_of(fed, [](const std::atomic<bool>& f) { return f.load(); });
        ChannelFrame frame;
        frame.peak = 0.5f;
        for (const auto& channel : channels)
            Access::publish(*engine, frame, *channel, start + std::chrono::milliseconds(17 * i));
        if (i % 50 == 25) {
            engine->holders().resetMinMax();
            engine->measurement().resetPeakHold();
            engine->channels().setMeasuresLoudness(i % 100 == 25, extras[1].id);
        }
        if (i >= 299 && passes.load() >= 5 && everyChannelFed)
            break;
        std::this_thread::yield();
    }
    done = true;
    for (auto& t : threads)
        t.join();
    for (const auto& channel : channels)
        EXPECT_TRUE(std::isfinite(channel->live().currentSPLValueDB()));
}

} // namespace
} // namespace tonvista
