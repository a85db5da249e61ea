#pragma once
// A capture source that delivers every channel of its device.
//
// Callback contract, kept by every source:
//  1. The owner sets the callback before start() and leaves it unchanged while the source
//     runs (a change while running is safe, but waits for a delivery in progress).
//  2. One call per captured buffer, on the source's capture thread; buffers are small (the
//     sources ask for 256 frames) and arrive continuously while the source runs.
//  3. The pointers are valid only for the duration of the call; copy what you keep.
//  4. The channel count is at least 1; the frame count is whatever the buffer holds
//     (at least 1).
//  5. sampleRate() is set by start() before the first delivery.
//  6. stop() may be called on a source that never started or already stopped; it returns
//     once no callback can run any more and leaves the source restartable.

#include <cstddef>
#include <functional>

namespace sonacore {

// (channel pointers, channel count, frame count): one pointer per channel, each to
// `frameCount` 32-bit float samples, never interleaved.
using AudioBufferCallback
    = std::function<void(const float* const* channels, int channelCount, std::ptrdiff_t frameCount)>;

class MultiChannelAudioSource {
public:
    virtual ~MultiChannelAudioSource() = default;

    // Hz; 0 until start() has succeeded.
    virtual double sampleRate() const = 0;
    virtual const AudioBufferCallback& onAudioBuffer() const = 0;
    virtual void setOnAudioBuffer(AudioBufferCallback callback) = 0;
    // Buffers whose level is not settled: captured while a change of the source's volume
    // reached the capture (System Output: of the output's volume it divides out), so that
    // they may carry the old volume or the new one. Each such buffer goes here instead of to
    // onAudioBuffer, in stream order with it; without this callback (and from a source that
    // cannot tell) they go to onAudioBuffer. Set like onAudioBuffer.
    virtual void setOnUnsettledBuffer(AudioBufferCallback) { }
    // Seconds a delivered sample is at least older than its delivery: the audio the source
    // holds back before it hands it on (0 when it holds none back).
    virtual double deliveryDelaySeconds() const { return 0.0; }
    // Throws AudioIOError.
    virtual void start() = 0;
    virtual void stop() noexcept = 0;
};

} // namespace sonacore
