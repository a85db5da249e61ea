#pragma once
// Capture from one input device of the sound server (PulseAudio, or PipeWire through
// pipewire-pulse), plus the device list and the input gain and volume of device channels.
//
// Devices are the server's sources: index = device id, name = UID, description = name.
// Gain and volume are the source's per-channel volume. Volume element 0 is the whole
// volume (shared by every channel); element c + 1 is channel c.

#include "sonacore/AudioIO/AudioIOError.h"
#include "sonacore/AudioIO/AudioInputDevice.h"
#include "sonacore/AudioIO/AudioInputSource.h"
#include "sonacore/AudioIO/AudioTransport.h"
#include "sonacore/AudioIO/InputVolumeObservation.h"
#include "sonacore/AudioIO/MicrophoneAuthorization.h"
#include "sonacore/AudioIO/MultiChannelAudioSource.h"
#include "sonacore/Calibration/InputGainState.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sonacore {

namespace detail {
class CaptureEndpoint;
}

class PulseInputEngine final : public AudioInputSource, public MultiChannelAudioSource {
public:
    // Frames per delivery the capture stream asks for (5.33 ms at 48 kHz).
    static constexpr int tapBufferFrames = 256;

    // The gain range reported for every source with decibel volume. The top is the
    // source's normal level (100 %, 0 dB): above it the server only adds software gain,
    // and the top of the range is where a microphone's sensitivity is taken to hold. The
    // bottom is the quietest non-muted setting of a desktop volume slider (1 %, which is
    // -120 dB on the server's cubic volume scale): the server's dB value of 0 % is -inf,
    // which would make every compensated level infinite.
    static constexpr double gainRangeMaxDB = 0.0;
    static constexpr double gainRangeMinDB = -120.0;

    PulseInputEngine();
    // Stops capture: freeing a running source is safe.
    ~PulseInputEngine() override;
    PulseInputEngine(const PulseInputEngine&) = delete;
    PulseInputEngine& operator=(const PulseInputEngine&) = delete;

    // ---- Devices, gain and volume (each call talks to the server; no capture needed)

    // Every source in the server's order, the default output's monitor marked. Throws
    // deviceEnumerationFailed.
    static std::vector<AudioInputDevice> availableInputDevices();
    // 0 when the device is unknown.
    static int inputChannelCount(std::uint32_t deviceID);
    // None when the device is unknown.
    static std::optional<AudioTransport> transportType(std::uint32_t deviceID);
    static std::optional<std::uint32_t> defaultInputDeviceID();
    // 0 to 1: the slider position of the volume, 1 at the normal level (and above).
    static std::optional<float> inputVolumeScalar(std::uint32_t deviceID, int channel);
    // A channel's input gain (current, range maximum and minimum, and whether it is the
    // device's whole volume, shared by all its inputs). Only for sources with decibel
    // volume; the current gain never reads below gainRangeMinDB.
    static std::optional<InputGainState> inputGainDB(std::uint32_t deviceID, int channel);
    // Clamped to the gain range; NaN is refused. True when the server accepted the value.
    static bool setInputGainDB(double dB, std::uint32_t deviceID, const std::vector<int>& channels);
    // Clamped to 0...1; NaN is refused. True when the server accepted the value.
    static bool setInputVolumeScalar(float scalar, std::uint32_t deviceID, const std::vector<int>& channels);
    // `handler` runs through `poster` (on the main thread) after each volume change of an
    // observed element (the whole volume and the given channels). Never fails: elements
    // that cannot be observed are left out.
    static std::unique_ptr<InputVolumeObservation> observeInputVolume(std::uint32_t deviceID,
        const std::vector<int>& channels, std::function<void()> handler, MainThreadPoster poster);

    // ---- Microphone access

    static MicrophoneAuthorization microphoneAuthorizationStatus();
    // Calls `completion` with whether access is granted, on the calling thread.
    static void requestMicrophoneAccess(const std::function<void(bool granted)>& completion);

    // ---- Capture

    // Makes `device` the device start() captures from (by its UID). Without it, capture
    // opens the server's default source as it is at start(). Throws failedToSetDevice when
    // the server is unreachable or has no such source.
    void selectDevice(const AudioInputDevice& device);
    const std::optional<AudioInputDevice>& selectedDevice() const noexcept { return selectedDevice_; }
    // The device the last successful start() opened (the default source it found, without
    // a selected device); none before. Capture stays on it: when it goes away the capture
    // fails rather than follow the server to another source.
    const std::optional<AudioInputDevice>& openedDevice() const noexcept { return openedDevice_; }
    // The channel delivered to onAudioBlock (clamped to the device's channels).
    int selectedChannelIndex() const noexcept;
    void setSelectedChannelIndex(int index) noexcept;

    double sampleRate() const override;
    const AudioBlockCallback& onAudioBlock() const override;
    void setOnAudioBlock(AudioBlockCallback callback) override;
    // Takes precedence over onAudioBlock.
    const AudioBufferCallback& onAudioBuffer() const override;
    void setOnAudioBuffer(AudioBufferCallback callback) override;
    void setOnUnsettledBuffer(AudioBufferCallback callback) override;
    double deliveryDelaySeconds() const override;
    // Told, on the capture thread and at most once per start, when capture fails after
    // start() returned (the device vanished, the server went away). Taken at start().
    const std::function<void(const AudioIOError&)>& onStartFailure() const noexcept;
    void setOnStartFailure(std::function<void(const AudioIOError&)> callback);

    // Connects to the server and opens a record stream in float32 at the device's own rate
    // and channel count; returns once the stream runs, with sampleRate() set. Throws
    // microphoneAccessDenied (the server refused access), noInputAvailable (no such source
    // or no default source), engineStartFailed (any other server error). A failed start
    // leaves nothing open.
    void start() override;
    // Synchronous: returns once no callback can run any more. Harmless when idle.
    void stop() noexcept override;

private:
    std::optional<AudioInputDevice> selectedDevice_;
    std::optional<AudioInputDevice> openedDevice_;
    std::unique_ptr<detail::CaptureEndpoint> endpoint_;
};

} // namespace sonacore
