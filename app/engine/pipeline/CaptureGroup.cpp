/*
 * Fans one source's captured buffers out to the processors subscribed to its channels. A
 * subscriber table is immutable once built: the constructor and keepSubscribers make one, and
 * installRouting gives both source callbacks a shared reference to it. Settled and unsettled
 * buffers share the path through route and part only at the processor's entry point.
 */
#include "engine/pipeline/CaptureGroup.h"

#include <algorithm>

namespace tonvista {

CaptureGroup::CaptureGroup(std::optional<std::string> deviceUID,
    std::shared_ptr<sonacore::MultiChannelAudioSource> source, std::vector<Subscriber> subscribers)
    : deviceUID_(std::move(deviceUID))
    , source_(std::move(source))
    , subscribers_(std::make_shared<const std::vector<Subscriber>>(std::move(subscribers)))
{
    installRouting();
}

void CaptureGroup::installRouting()
{
    if (!source_)
        return;
    // The source swaps a callback between two deliveries, never during one.
    source_->setOnAudioBuffer([table = subscribers_](const float* const* channels, int channelCount,
                                  std::ptrdiff_t frameCount) { route(*table, channels, channelCount, frameCount); });
    source_->setOnUnsettledBuffer(
        [table = subscribers_](const float* const* channels, int channelCount, std::ptrdiff_t frameCount) {
            route(*table, channels, channelCount, frameCount, true);
        });
}

void CaptureGroup::keepSubscribers(const std::function<bool(const Subscriber&)>& keeps)
{
    std::vector<Subscriber> kept;
    for (const Subscriber& s : *subscribers_) {
        if (keeps(s))
            kept.push_back(s);
    }
    // Equal sizes mean nothing was rejected, so the installed callbacks can stay.
    if (kept.size() == subscribers_->size())
        return;
    // A new table replaces the old one, which a callback may still be reading on the capture
    // thread.
    subscribers_ = std::make_shared<const std::vector<Subscriber>>(std::move(kept));
    installRouting();
}

void CaptureGroup::route(const std::vector<Subscriber>& subscribers, const float* const* channels, int channelCount,
    std::ptrdiff_t frameCount, bool unsettled)
{
    // With no channels, clamp could yield index 0 or -1, both outside the buffer.
    if (channelCount < 1 || !channels) {
        return;
    }
    const auto clamp = [channelCount](int i) { return i <= 0 ? 0 : std::min(i, channelCount - 1); };
    for (const auto& s : subscribers) {
        if (!s.processor) {
            continue;
        }
        const float* left = channels[clamp(s.channelIndex)];
        // On a one-channel buffer a pair with indices 0 and 1 gets channel 0 on both sides; null
        // marks mono.
        const float* right = s.rightChannelIndex ? channels[clamp(*s.rightChannelIndex)] : nullptr;
        if (unsettled) {
            s.processor->ingestUnsettled(left, right, frameCount);
        } else {
            s.processor->ingest(left, right, frameCount);
        }
    }
}

} // namespace tonvista
