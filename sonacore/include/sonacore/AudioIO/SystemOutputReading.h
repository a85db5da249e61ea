#pragma once
// Whether what System Output reads follows the output right now, rather than what the
// applications play: the default output is muted in software (its monitor carries
// silence), or part of its volume stays in software where the capture cannot divide it
// out (a sink with hardware volume whose volume is not at 100 %, a hardware-muted sink
// with a software volume, a volume at 0 %). Read from the sound server's default sink, and
// followed through its sink and server events.

#include "sonacore/AudioIO/InputVolumeObservation.h"

#include <functional>
#include <memory>
#include <optional>

namespace sonacore {

struct SystemOutputReading {
    bool mutedInSoftware = false;
    bool volumeNotDividedOut = false;

    bool affected() const noexcept { return mutedInSoftware || volumeNotDividedOut; }
    bool operator==(const SystemOutputReading&) const = default;
};

// Listens to the default output; destroying it ends the listening, and a handler already
// posted does nothing afterwards.
class SystemOutputObservation {
public:
    struct Impl;
    SystemOutputObservation();
    ~SystemOutputObservation();
    SystemOutputObservation(const SystemOutputObservation&) = delete;
    SystemOutputObservation& operator=(const SystemOutputObservation&) = delete;
    // False when the listening could not be set up: nothing will be told. A server that
    // does not answer yet, or goes and comes back, is looked for until it answers.
    bool isListening() const noexcept { return impl_ != nullptr; }

private:
    friend std::unique_ptr<SystemOutputObservation> observeSystemOutputReading(std::function<void()>, MainThreadPoster);
    std::unique_ptr<Impl> impl_;
};

// The default output's state now; none when there is no default output or the server
// cannot be reached. Talks to the server (a few milliseconds).
std::optional<SystemOutputReading> systemOutputReading();

// `handler` runs through `poster` after each change of systemOutputReading() (a volume or
// mute change of the default output, another default output). Never fails: an
// observation that could not listen tells nothing.
std::unique_ptr<SystemOutputObservation> observeSystemOutputReading(
    std::function<void()> handler, MainThreadPoster poster);

} // namespace sonacore
