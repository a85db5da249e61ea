/*
 * Captures the system's output through a CaptureEndpoint, to which the accessors and stop() pass
 * straight through. start() builds a request for the system output rather than a named source, and
 * reports failures as AudioIOError.
 */
#include "sonacore/AudioIO/SystemAudioTapSource.h"

#include "CaptureEndpoint.h"

namespace sonacore {

using detail::CaptureEndpoint;
using detail::PulseCapture;
using detail::PulseFailure;

// The endpoint gets the function that turns a server error code into this source's kind of
// AudioIOError.
SystemAudioTapSource::SystemAudioTapSource()
    : endpoint_(std::make_unique<CaptureEndpoint>(&AudioIOError::systemAudioTapFailed))
{
}

SystemAudioTapSource::~SystemAudioTapSource() = default;

double SystemAudioTapSource::sampleRate() const
{
    return endpoint_->sampleRate();
}

const AudioBufferCallback& SystemAudioTapSource::onAudioBuffer() const
{
    return endpoint_->onAudioBuffer();
}

void SystemAudioTapSource::setOnAudioBuffer(AudioBufferCallback callback)
{
    endpoint_->setOnAudioBuffer(std::move(callback));
}

void SystemAudioTapSource::setOnUnsettledBuffer(AudioBufferCallback callback)
{
    endpoint_->setOnUnsettledBuffer(std::move(callback));
}

double SystemAudioTapSource::deliveryDelaySeconds() const
{
    // A constant of the capture, so it can be asked before start() as well.
    return detail::PulseCapture::holdBackSeconds;
}

const std::function<void(const AudioIOError&)>& SystemAudioTapSource::onStartFailure() const noexcept
{
    return endpoint_->onStartFailure();
}

void SystemAudioTapSource::setOnStartFailure(std::function<void(const AudioIOError&)> callback)
{
    endpoint_->setOnStartFailure(std::move(callback));
}

void SystemAudioTapSource::start()
{
    PulseCapture::Request request;
    // Takes the place of a sourceName, which stays unset here.
    request.systemOutput = true;
    request.streamName = streamName;
    request.threadName = threadName;
    request.fragmentFrames = 256;
    try {
        endpoint_->start(request);
    } catch (const PulseFailure& failure) {
        // The failure's stage is not passed on: refused access and a missing source give the same
        // error as a failed stream, told apart only by the code.
        throw AudioIOError::systemAudioTapFailed(failure.code);
    }
}

void SystemAudioTapSource::stop() noexcept
{
    endpoint_->stop();
}

} // namespace sonacore
