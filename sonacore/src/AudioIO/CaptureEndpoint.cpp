/*
 * Passes the deliveries and the failure of a PulseCapture on to the callbacks its owner set. A
 * start leads to ready(), which fixes the rate and the failure handler for that stream; buffers
 * then go to the whole-buffer callback or, without one, to the single-channel callback.
 */
#include "CaptureEndpoint.h"

#include <algorithm>

namespace sonacore::detail {

CaptureEndpoint::~CaptureEndpoint()
{
    capture_.stop();
}

void CaptureEndpoint::setOnAudioBuffer(AudioBufferCallback callback)
{
    capture_.exclusive([&] { onAudioBuffer_ = std::move(callback); });
}

void CaptureEndpoint::setOnUnsettledBuffer(AudioBufferCallback callback)
{
    capture_.exclusive([&] { onUnsettledBuffer_ = std::move(callback); });
}

void CaptureEndpoint::setOnAudioBlock(AudioBlockCallback callback)
{
    capture_.exclusive([&] { onAudioBlock_ = std::move(callback); });
}

void CaptureEndpoint::start(const PulseCapture::Request& request)
{
    capture_.start(request, this);
}

void CaptureEndpoint::stop() noexcept
{
    capture_.stop();
}

void CaptureEndpoint::ready(double sampleRate, int)
{
    sampleRate_ = sampleRate;
    activeFailureHandler_ = onStartFailure_;
}

void CaptureEndpoint::deliver(const float* const* channels, int channelCount, std::ptrdiff_t frames)
{
    if (onAudioBuffer_) {
        onAudioBuffer_(channels, channelCount, frames);
    } else if (onAudioBlock_) {
        // Clamped to 0 up to channelCount - 1: with 2 channels, block channel 5 reads channel 1
        // and -3 reads channel 0.
        const int index = std::min(channelCount - 1, std::max(blockChannel(), 0));
        onAudioBlock_(channels[index], frames);
    }
}

void CaptureEndpoint::deliverUnsettled(const float* const* channels, int channelCount, std::ptrdiff_t frames)
{
    // Without onAudioBuffer_ the unsettled callback is passed over, so the single-channel callback
    // gets these frames too.
    if (onUnsettledBuffer_ && onAudioBuffer_)
        onUnsettledBuffer_(channels, channelCount, frames);
    else
        deliver(channels, channelCount, frames);
}

void CaptureEndpoint::failed(int serverError)
{
    if (activeFailureHandler_)
        activeFailureHandler_(lostStreamError_(serverError));
}

} // namespace sonacore::detail
