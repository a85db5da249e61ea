// The channel processor shared by three threads, as in a measurement: a capture thread
// pushing buffers, an analysis thread running passes, and the main thread reading meters,
// pausing, resuming, switching loudness and replacing the metric engines. Run under
// ThreadSanitizer (suite name ending in "Threads"); no QObject is involved.

#include "PipelineTestSupport.h"

#include "engine/pipeline/CaptureGroup.h"

#include "sonacore/Metrics/SPLHistoryRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tonvista;
using namespace tonvista::pipeline_test;
using sonacore::SPLMetric;

namespace {

// A source that only keeps its callback; the test's capture thread delivers.
class HeldSource final : public sonacore::MultiChannelAudioSource {
public:
    double sampleRate() const override { return sampleRate_; }
    const sonacore::AudioBufferCallback& onAudioBuffer() const override { return callback_; }
    void setOnAudioBuffer(sonacore::AudioBufferCallback callback) override { callback_ = std::move(callback); }
    void start() override { }
    void stop() noexcept override { }

private:
    double sampleRate_ = 48000.0;
    sonacore::AudioBufferCallback callback_;
};

} // namespace

TEST(ChannelPipelineThreads, CaptureAnalysisAndMainThreadShareAProcessor)
{
    for (const bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        auto p = makeProcessor(stereo, referenceCalibration(94.0), &ChannelProcessor::Clock::now);
        // Buffers arrive through a capture group's routing callback, as a source delivers
        // them (the capture thread works on its own copy of the callback); the main thread
        // drops the group halfway, which must not free what the callback still routes to.
        auto source = std::make_shared<HeldSource>();
        auto group = std::make_unique<CaptureGroup>(std::nullopt, source,
            std::vector<CaptureGroup::Subscriber>{{p, 0, stereo ? std::optional<int>(1) : std::nullopt}});
        const sonacore::AudioBufferCallback callback = source->onAudioBuffer();
        std::atomic<bool> done{false};
        std::atomic<long> buffers{0};
        std::atomic<long> passes{0};

        std::thread capture([&] {
            const auto left = sine(1000.0, 0.25, 256);
            const auto right = sine(500.0, 0.5, 256);
            const float* channels[2] = {left.data(), right.data()};
            while (!done.load(std::memory_order_relaxed)) {
                callback(channels, 2, 256);
                buffers.fetch_add(1, std::memory_order_relaxed);
            }
        });
        std::thread analysis([&] {
            AnalysisSettings settings;
            auto request = requestFor(p);
            ChannelFrame frame;
            while (!done.load(std::memory_order_relaxed)) {
                request.ringOutEnabled = (passes.load(std::memory_order_relaxed) % 3) != 0;
                p->analyze(settings, request, frame);
                passes.fetch_add(1, std::memory_order_relaxed);
                std::this_thread::yield();
            }
        });

        const std::vector<SPLMetric> metrics = sonacore::SPLHistoryRecorder::standardMetrics("user");
        for (int round = 0; round < 200; ++round) {
            (void)p->value(SPLMetric::spl(sonacore::Weighting::a, sonacore::TimeWeighting::fast));
            (void)p->values(metrics);
            (void)p->sideValues(SPLMetric::peak(sonacore::Weighting::z));
            if (round == 100) {
                group.reset();
                source->setOnAudioBuffer(nullptr);
            }
            switch (round % 5) {
            case 0:
                p->setDropsIncomingAudio(true);
                break;
            case 1:
                p->resumeIngest();
                break;
            case 2:
                p->setMeasuresLoudness(round % 2 == 0);
                break;
            case 3: {
                std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> engines;
                for (int i = 0; i < (stereo ? 2 : 1); ++i) {
                    engines.push_back(
                        std::make_shared<sonacore::SPLMetricEngine>(sampleRate, referenceCalibration(94.0)));
                    engines.back()->configureLeq("user", sonacore::Weighting::a, 1.0);
                }
                p->installMetricEngines(std::move(engines));
                break;
            }
            case 4:
                for (const auto& engine : p->metricEngines()) {
                    engine->resetPeakDetectors();
                }
                break;
            }
            std::this_thread::yield();
        }
        // Let both threads make progress after the last change before stopping them.
        const long seenBuffers = buffers.load();
        const long seenPasses = passes.load();
        while (buffers.load() < seenBuffers + 100 || passes.load() < seenPasses + 5) {
            std::this_thread::yield();
        }
        done = true;
        capture.join();
        analysis.join();
        EXPECT_FALSE(p->dropsIncomingAudio());
        EXPECT_TRUE(std::isfinite(p->value(SPLMetric::spl(sonacore::Weighting::z, sonacore::TimeWeighting::fast))));
    }
}
