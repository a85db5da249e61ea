#pragma once
// What every capture source shares: its record stream, the callbacks its owner sets, and
// the hand-over of the stream's deliveries and failure to those callbacks on the capture
// thread. The sources add what is their own: the request they open and how a failed start
// reads to the user.
//
// Threading: the setters run on the owner's thread. setOnAudioBuffer and setOnAudioBlock
// wait for a delivery in progress; the block channel is an atomic; the failure callback
// is taken at start(), so changing it affects the next start only. Deliveries neither
// allocate nor lock.

#include "sonacore/AudioIO/AudioIOError.h"
#include "sonacore/AudioIO/AudioInputSource.h"
#include "sonacore/AudioIO/MultiChannelAudioSource.h"

#include "PulseCapture.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace sonacore::detail {

using StartFailureCallback = std::function<void(const AudioIOError&)>;

class CaptureEndpoint final : private PulseCapture::Client {
public:
    // The error a stream that fails after start() returned is reported as.
    using LostStreamError = AudioIOError (*)(std::int32_t serverError);

    explicit CaptureEndpoint(LostStreamError lostStreamError) noexcept : lostStreamError_(lostStreamError) { }
    // Stops capture.
    ~CaptureEndpoint();
    CaptureEndpoint(const CaptureEndpoint&) = delete;
    CaptureEndpoint& operator=(const CaptureEndpoint&) = delete;

    // Hz; 0 until a start has succeeded, then the last started stream's rate.
    double sampleRate() const noexcept { return sampleRate_; }
    // The source the last successful start recorded, and its channel count.
    const PulseCapture::OpenedSource& openedSource() const noexcept { return capture_.openedSource(); }
    int channelCount() const noexcept { return capture_.channelCount(); }

    // Every channel of each buffer.
    const AudioBufferCallback& onAudioBuffer() const noexcept { return onAudioBuffer_; }
    void setOnAudioBuffer(AudioBufferCallback callback);
    // Buffers whose level is not settled (PulseCapture's volume changes); onAudioBuffer's
    // when empty.
    void setOnUnsettledBuffer(AudioBufferCallback callback);
    // One channel of each buffer (blockChannel(), clamped to the stream's channels), only
    // while onAudioBuffer is empty.
    const AudioBlockCallback& onAudioBlock() const noexcept { return onAudioBlock_; }
    void setOnAudioBlock(AudioBlockCallback callback);
    int blockChannel() const noexcept { return blockChannel_.load(std::memory_order_relaxed); }
    void setBlockChannel(int index) noexcept { blockChannel_.store(index, std::memory_order_relaxed); }

    // Told, on the capture thread and at most once per start, lostStreamError(code) when
    // the stream fails after start() returned.
    const StartFailureCallback& onStartFailure() const noexcept { return onStartFailure_; }
    void setOnStartFailure(StartFailureCallback callback) { onStartFailure_ = std::move(callback); }

    // Returns once the stream runs, with sampleRate() set. Throws PulseFailure; then
    // nothing is left open.
    void start(const PulseCapture::Request& request);
    // Synchronous from any thread but the capture thread; from a delivery it ends the
    // stream without waiting on itself.
    void stop() noexcept;

private:
    void ready(double sampleRate, int channelCount) override;
    void deliver(const float* const* channels, int channelCount, std::ptrdiff_t frames) override;
    void deliverUnsettled(const float* const* channels, int channelCount, std::ptrdiff_t frames) override;
    void failed(int serverError) override;

    const LostStreamError lostStreamError_;
    double sampleRate_ = 0;
    AudioBufferCallback onAudioBuffer_;
    AudioBufferCallback onUnsettledBuffer_;
    AudioBlockCallback onAudioBlock_;
    std::atomic<int> blockChannel_{0};
    StartFailureCallback onStartFailure_;
    // The failure callback of the running stream, taken at its start.
    StartFailureCallback activeFailureHandler_;
    // Last: destroyed first, so that no callback runs on the members above once they go.
    PulseCapture capture_;
};

} // namespace sonacore::detail
