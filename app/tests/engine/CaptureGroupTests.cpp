// Capture group: routing of a source's channels to its processors.

#include "engine/pipeline/CaptureGroup.h"

#include "PipelineTestSupport.h"

#include <gtest/gtest.h>

using namespace tonvista;
using namespace tonvista::pipeline_test;

namespace {

// A source that delivers only when the test says so.
class ScriptedSource final : public sonacore::MultiChannelAudioSource {
public:
    double sampleRate() const override { return 48000.0; }
    const sonacore::AudioBufferCallback& onAudioBuffer() const override { return callback_; }
    void setOnAudioBuffer(sonacore::AudioBufferCallback callback) override { callback_ = std::move(callback); }
    void start() override { }
    void stop() noexcept override { }

    // Passes one raw pointer per channel, in order, to the installed callback. The frame count
    // comes from the first channel alone, so every channel must be at least that long. The
    // pointers refer to the caller's vectors and the local array, so they hold only during this
    // call.
    void deliver(const std::vector<std::vector<float>>& channels)
    {
        std::vector<const float*> pointers;
        for (const auto& c : channels) {
            pointers.push_back(c.data());
        }
        if (callback_) {
            // With no channels the count is 0, as there is no channels[0] to measure.
            callback_(pointers.data(), static_cast<int>(pointers.size()),
                channels.empty() ? 0 : static_cast<std::ptrdiff_t>(channels[0].size()));
        }
    }

private:
    sonacore::AudioBufferCallback callback_;
};

} // namespace

TEST(CaptureGroup, RoutesClampedChannelsToEachSubscriber)
{
    ManualClock clock;
    auto source = std::make_shared<ScriptedSource>();
    auto beyond = makeProcessor(false, noCalibration(), clock.function()); // index 5 -> channel 1
    auto below = makeProcessor(false, noCalibration(), clock.function());  // index -1 -> channel 0
    auto pair = makeProcessor(true, noCalibration(), clock.function());    // 1 and 0, swapped
    auto group = std::make_unique<CaptureGroup>(std::nullopt, source,
        std::vector<CaptureGroup::Subscriber>{{beyond, 5, std::nullopt}, {below, -1, std::nullopt}, {pair, 1, 0}});
    // Building the group is what installs the callback; without it deliver() would do nothing.
    ASSERT_TRUE(source->onAudioBuffer());
    EXPECT_EQ(group->subscribers().size(), 3u);

    // Each channel has its own constant level, so a reading tells which one arrived: index 5
    // clamps to 1 and reads 0.5, index -1 clamps to 0 and reads 0.25.
    source->deliver({std::vector<float>(256, 0.25f), std::vector<float>(256, 0.5f)});
    EXPECT_FLOAT_EQ(beyond->peakSinceLastTick(), 0.5f);
    EXPECT_FLOAT_EQ(below->peakSinceLastTick(), 0.25f);
    EXPECT_FLOAT_EQ(pair->peakSinceLastTick(), 0.5f);
    EXPECT_EQ(pair->accumulatedRightCount(), 256u);
    // The second side took channel 0: 20 log10 0.25 is about -12.04 dB, where channel 1 would give
    // -6.02.
    EXPECT_NEAR(pair->sideValues(sonacore::SPLMetric::peak(sonacore::Weighting::z))->at(1), db(0.25), 0.01);

    // A buffer without channels reaches no one.
    source->deliver({});
    EXPECT_EQ(below->accumulatedCount(), 256u);

    // The callback keeps the processors alive after the group is gone.
    group.reset();
    // Drops the test's own reference, so the next delivery reaches a processor the test no longer
    // holds.
    below.reset();
    source->deliver({std::vector<float>(128, 0.1f)});
    // 256 frames from the first delivery, none from the empty one, 128 from the last.
    EXPECT_EQ(beyond->accumulatedCount(), 384u);
}
