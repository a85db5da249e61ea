#pragma once
// A capture source that delivers one channel. The callback contract is that of
// MultiChannelAudioSource.

#include <cstddef>
#include <functional>

namespace sonacore {

// (samples of one channel, frame count).
using AudioBlockCallback = std::function<void(const float* samples, std::ptrdiff_t frameCount)>;

class AudioInputSource {
public:
    virtual ~AudioInputSource() = default;

    // Hz; 0 until start() has succeeded.
    virtual double sampleRate() const = 0;
    virtual const AudioBlockCallback& onAudioBlock() const = 0;
    virtual void setOnAudioBlock(AudioBlockCallback callback) = 0;
    // Throws AudioIOError.
    virtual void start() = 0;
    virtual void stop() noexcept = 0;
};

} // namespace sonacore
