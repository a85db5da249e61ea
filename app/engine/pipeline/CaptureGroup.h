#pragma once
// One capture source (one device, or System Output) and the processors fed by its input
// channels. Creating a group installs its routing as the source's buffer callback; the start
// path's stop clears the callback.
//
// The callback holds the routing table (and through it the processors) by shared_ptr, not
// the group: a buffer that is being routed while the group is dropped on the main thread
// still reaches live processors.

#include "engine/pipeline/ChannelProcessor.h"

#include "sonacore/AudioIO/MultiChannelAudioSource.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonvista {

class CaptureGroup final {
public:
    struct Subscriber {
        std::shared_ptr<ChannelProcessor> processor;
        int channelIndex = 0;                 // the source channel of the left (or only) side
        std::optional<int> rightChannelIndex; // the right side of a stereo pair; none for mono
    };

    // deviceUID: none = the default input. Subscribers in start order.
    CaptureGroup(std::optional<std::string> deviceUID, std::shared_ptr<sonacore::MultiChannelAudioSource> source,
        std::vector<Subscriber> subscribers);
    CaptureGroup(const CaptureGroup&) = delete;
    CaptureGroup& operator=(const CaptureGroup&) = delete;

    const std::optional<std::string>& deviceUID() const { return deviceUID_; }
    const std::shared_ptr<sonacore::MultiChannelAudioSource>& source() const { return source_; }
    const std::vector<Subscriber>& subscribers() const { return *subscribers_; }
    // Keeps the subscribers `keeps` accepts, in their order, while the source runs on: once
    // this returns, no buffer reaches the others' processors. Main thread.
    void keepSubscribers(const std::function<bool(const Subscriber&)>& keeps);

    // Hands one captured buffer to every subscriber in order: the channels at its indices,
    // each clamped to the buffer's channels (below 0 gives channel 0, beyond the last gives
    // the last). Nothing for a buffer without channels. A buffer whose level is not settled
    // (the source's unsettled buffers) goes to the processors' ingestUnsettled. Capture
    // thread.
    static void route(const std::vector<Subscriber>& subscribers, const float* const* channels, int channelCount,
        std::ptrdiff_t frameCount, bool unsettled = false);

private:
    // The source's buffer callbacks over the current routing table.
    void installRouting();

    std::optional<std::string> deviceUID_;
    std::shared_ptr<sonacore::MultiChannelAudioSource> source_;
    std::shared_ptr<const std::vector<Subscriber>> subscribers_;
};

} // namespace tonvista
