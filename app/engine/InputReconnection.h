#pragma once
// The wait for the inputs a running measurement lost, and their return into its session.
//
// A capture source that fails while measuring (its device unplugged, its source removed, the
// sound server gone) does not end the measurement: its channels read nothing and their level
// histories record the time as without signal, while the input is waited for here. Once a
// second, unless an attempt is still on its way, the input is opened again off the main
// thread, as a start opens its devices (the opening is the measurement's, given as a
// function): an attempt that fails is made again at the next second, one that opens brings
// the channels back into the same session (the measurement installs them and ends the wait).
// A server that stays away costs one short attempt a second: without its socket, or with
// the connection refused, the opening fails at once, and a server that hangs ends it at the
// opening's time limit. Stop ends every wait; a restart ends only the waits of channels it
// changes or removes (keepWaitingFor), and the others go on.
//
// While inputs are waited for, a notice (EngineStatus::lostInputsNotice) names each, with the
// time it was lost, and says that the measurement goes on when it is back; below, the sound
// server's word on each loss. It follows each change of the waits and goes with the last one.
// It is no alert: nothing stands in the way of Pause or Stop while an input is away.
//
// Main thread only.

#include "sonacore/AudioIO/AudioInputDevice.h"

#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace tonvista {

class EngineStatus;
struct LostInputsNotice;

// One lost input: the device its capture read, as it was opened, and the channels it fed.
struct LostInput {
    std::optional<std::string> deviceUID;             // none = the default input
    std::optional<sonacore::AudioInputDevice> device; // as listed when it was opened
    std::vector<QUuid> channels;                      // in the order of the active channels
    // The loss in the sound server's words ("Lost the input “USB Mic”: Connection terminated.").
    std::string lossMessage;
};

// The name a lost input goes by in the notice: its device's, else "System Output" or
// "Default Input" (the default input stands in for a device that was not listed), with the
// device it measured ("Default Input (USB Mic)") when that is known.
std::string lostInputName(const LostInput& input);

class InputReconnection final {
public:
    // Opens `input` again as attempt number `attempt`, answering later (or at once) with
    // attemptFailed() or endWait() and that number.
    using OpenFunction = std::function<void(const LostInput& input, int attempt)>;

    // The wall clock the notice tells the time of each loss by.
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    // Between the attempts of one input.
    static constexpr std::chrono::milliseconds retryInterval{1000};

    InputReconnection(EngineStatus& status, OpenFunction open, std::chrono::milliseconds interval = retryInterval,
        WallClock wallClock = &std::chrono::system_clock::now);
    ~InputReconnection();
    InputReconnection(const InputReconnection&) = delete;
    InputReconnection& operator=(const InputReconnection&) = delete;

    // Waits for `input`, lost now; channels of an input already waited for (the same device)
    // join it, which keeps the time of its loss.
    void wait(LostInput input);
    // Attempt `attempt` did not open its input: it is made again at the next second. Nothing
    // for an attempt that is no longer current.
    void attemptFailed(int attempt);
    // Attempt `attempt` opened its input, or found none of its channels measured any more:
    // the wait for it ends and the input is given back. None when the attempt is no longer
    // current (Stop ended the wait): the caller undoes what it opened.
    std::optional<LostInput> endWait(int attempt);
    // Stop: every wait ends, and its notice goes; answers still on their way are no longer
    // current.
    void cancel();
    // A restart: only the channels for which `keeps` holds are waited for further (an input
    // left without channels is no longer waited for), and the attempts on their way are no
    // longer current (they opened what the restart no longer reads): the next second makes
    // new ones.
    void keepWaitingFor(const std::function<bool(const QUuid& id)>& keeps);

    bool isWaiting() const noexcept { return !waiting_.empty(); }
    // Whether channel `id`'s input is waited for.
    bool isWaitingFor(const QUuid& id) const;
    // The notice while inputs are waited for: each input on its own line with the time it was
    // lost (local time), then that the measurement goes on when it is back; the losses as the
    // server told them as its detail. None while nothing is waited for.
    std::optional<LostInputsNotice> notice() const;
    // The number of the last attempt made (0 before the first); attempts are numbered on
    // through every wait.
    int lastAttempt() const noexcept { return lastAttempt_; }

private:
    struct Waiting {
        LostInput input;
        // The attempt on its way; none between attempts.
        std::optional<int> attempt;
        std::chrono::system_clock::time_point since;
    };
    // The timer's second: an attempt for every input without one on its way.
    void attemptAll();
    // Tells the waits as they are now.
    void publish();
    std::vector<Waiting>::iterator findAttempt(int attempt);

    EngineStatus& status_;
    OpenFunction open_;
    WallClock wallClock_;
    std::vector<Waiting> waiting_;
    std::unique_ptr<QTimer> timer_;
    int lastAttempt_ = 0;
};

} // namespace tonvista
