#pragma once
// "System Output": what this computer plays, captured from the monitor of the sound
// server's default output (sink), in stereo.
//
// The level is measured before the output volume: where the monitor carries the mix
// after the sink's software volume (a sink without hardware volume, as on PulseAudio and
// PipeWire), every channel is divided by that volume while the sink is not muted, so the
// user's volume setting does not change the reading. The output is not muted by
// capturing it.

#include "sonacore/AudioIO/AudioIOError.h"
#include "sonacore/AudioIO/MultiChannelAudioSource.h"

#include <functional>
#include <memory>

namespace sonacore {

namespace detail {
class CaptureEndpoint;
}

class SystemAudioTapSource final : public MultiChannelAudioSource {
public:
    // The channels delivered.
    static constexpr int channelCount = 2;
    // Stream name shown in the desktop's sound settings; also the capture thread's name.
    static constexpr const char* streamName = "Tonvista System Output";
    static constexpr const char* threadName = "tonvista.system-output-tap";

    SystemAudioTapSource();
    // Stops capture: freeing a running source is safe.
    ~SystemAudioTapSource() override;
    SystemAudioTapSource(const SystemAudioTapSource&) = delete;
    SystemAudioTapSource& operator=(const SystemAudioTapSource&) = delete;

    double sampleRate() const override;
    const AudioBufferCallback& onAudioBuffer() const override;
    void setOnAudioBuffer(AudioBufferCallback callback) override;
    void setOnUnsettledBuffer(AudioBufferCallback callback) override;
    double deliveryDelaySeconds() const override;
    // Told, on the capture thread and at most once per start, with systemAudioTapFailed
    // when capture fails after start() returned (the output vanished, the server went
    // away). Taken at start().
    const std::function<void(const AudioIOError&)>& onStartFailure() const noexcept;
    void setOnStartFailure(std::function<void(const AudioIOError&)> callback);

    // Stops what runs, then records the default sink's monitor; returns once the stream
    // runs, with sampleRate() set. Throws systemAudioTapFailed with the server's error (no
    // default output: "No such entity"). A failed start leaves nothing open.
    void start() override;
    // Synchronous: returns once no callback can run any more. Harmless when idle; called
    // from a delivery it ends the stream without waiting on itself.
    void stop() noexcept override;

private:
    std::unique_ptr<detail::CaptureEndpoint> endpoint_;
};

} // namespace sonacore
