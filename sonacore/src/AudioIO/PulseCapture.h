#pragma once
// One record stream on the sound server, on its own threaded main loop: the capture
// engine shared by the input-device source and the System Output source.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sonacore::detail {

// Why a start failed, with the server's error code.
struct PulseFailure {
    enum class Stage {
        connect,  // the server could not be reached
        access,   // the server refused this client access
        noSource, // no such source, no default source or no default output
        stream,   // the record stream failed
    };
    Stage stage;
    int code;
};

// Volume changes. The server tells of a change of the recorded source's volume (or of the
// output's, for System Output) while audio of the old volume may still be on its way, and
// audio of the new volume may already have arrived: on PulseAudio the new volume was seen to
// start 0 to 250 frames after the notice (at 48 kHz, 256-frame fragments), on PipeWire 512
// frames before it to 260 after. So the newest holdBackSeconds of audio are held back before
// delivery; a notice whose answer shows a new volume (or mute) marks the audio from
// holdBackSeconds before it to settleSeconds after it as unsettled, and the System Output
// compensation takes its new gain with the first frame of that stretch. A mute change turns
// the audio to zeros or back from them with a hard edge, seen 0 to 256 frames after the
// notice on both servers; where the edge comes later, the stretch around the edge itself is
// marked as well. Held-back audio goes out when no audio follows for a while (a stalled
// source), so nothing waits for long.
class PulseCapture {
public:
    static constexpr double holdBackSeconds = 0.04;
    static constexpr double settleSeconds = 0.04;

    // Receives the audio and the failure, on the capture thread.
    class Client {
    public:
        // The stream is ready; called inside start(), before any delivery.
        virtual void ready(double sampleRate, int channelCount) = 0;
        // At least one frame; the pointers are valid for the call only.
        virtual void deliver(const float* const* channels, int channelCount, std::ptrdiff_t frames) = 0;
        // The same for audio whose level is not settled: it may carry the volume from
        // before or after a change of the source's volume (System Output: of the output's
        // volume, which the capture divides out), around where the change reached the
        // stream. In stream order with deliver(); never both for the same frames.
        virtual void deliverUnsettled(const float* const* channels, int channelCount, std::ptrdiff_t frames) = 0;
        // Capture failed after start() returned; called at most once per start.
        virtual void failed(int serverError) = 0;

    protected:
        ~Client() = default;
    };

    struct Request {
        // The source to record; absent: the server's default source.
        std::optional<std::string> sourceName;
        // Record the default sink's monitor in stereo instead, compensated by the sink's
        // software volume while it is not muted.
        bool systemOutput = false;
        const char* streamName = "Tonvista";
        const char* threadName = "tonvista.capture";
        int fragmentFrames = 256;
    };

    PulseCapture();
    ~PulseCapture();
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    // Returns once the stream runs. Throws PulseFailure; then nothing is left open.
    void start(const Request& request, Client* client);
    // Synchronous from any other thread; from the capture thread it ends the stream at
    // once and leaves the rest for the next start(), stop() or the destructor.
    void stop() noexcept;

    double sampleRate() const noexcept;
    int channelCount() const noexcept;

    // The source the last successful start() recorded (System Output: the monitor, with
    // no description), its index as the server numbered it then.
    struct OpenedSource {
        std::uint32_t index = 0;
        std::string name;
        std::string description;
    };
    const OpenedSource& openedSource() const noexcept;

    // Runs `fn` so that it never overlaps a delivery.
    template <class F>
    void exclusive(F&& fn)
    {
        const bool locked = lock();
        fn();
        if (locked)
            unlock();
    }

    struct State;

private:
    bool lock() noexcept;
    void unlock() noexcept;

    std::unique_ptr<State> state_;
    OpenedSource opened_;
};

} // namespace sonacore::detail
