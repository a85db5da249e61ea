#include "sonacore/AudioIO/SystemAudioTapSource.h"

#include "PulseCapture.h"

namespace sonacore {

using detail::PulseCapture;
using detail::PulseFailure;

struct SystemAudioTapSource::Receiver final : PulseCapture::Client {
    explicit Receiver(SystemAudioTapSource& source) : source(source) {}

    void ready(double sampleRate, int) override
    {
        source.sampleRate_ = sampleRate;
        source.activeFailureHandler_ = source.onStartFailure_;
    }

    void deliver(const float* const* channels, int channelCount, std::ptrdiff_t frames) override
    {
        if (source.onAudioBuffer_ && frames > 0)
            source.onAudioBuffer_(channels, channelCount, frames);
    }

    void failed(int serverError) override
    {
        if (source.activeFailureHandler_)
            source.activeFailureHandler_(AudioIOError::systemAudioTapFailed(serverError));
    }

    SystemAudioTapSource& source;
};

SystemAudioTapSource::SystemAudioTapSource()
    : receiver_(std::make_unique<Receiver>(*this)), capture_(std::make_unique<PulseCapture>())
{
}

SystemAudioTapSource::~SystemAudioTapSource() { stop(); }

void SystemAudioTapSource::setOnAudioBuffer(AudioBufferCallback callback)
{
    capture_->exclusive([&] { onAudioBuffer_ = std::move(callback); });
}

void SystemAudioTapSource::start()
{
    PulseCapture::Request request;
    request.systemOutput = true;
    request.streamName = streamName;
    request.threadName = threadName;
    request.fragmentFrames = 256;
    try {
        capture_->start(request, receiver_.get());
    } catch (const PulseFailure& failure) {
        throw AudioIOError::systemAudioTapFailed(failure.code);
    }
}

void SystemAudioTapSource::stop() noexcept { capture_->stop(); }

} // namespace sonacore
