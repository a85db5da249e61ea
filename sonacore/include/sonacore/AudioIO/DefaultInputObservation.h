#pragma once
// Following the sound server's default input (its default source): which source a capture
// opened without a device name would record from now.

#include "sonacore/AudioIO/InputVolumeObservation.h"

#include <functional>
#include <memory>

namespace sonacore {

// Listens to the server; destroying it ends the listening, and a handler already posted
// does nothing afterwards.
class DefaultInputObservation {
public:
    struct Impl;
    DefaultInputObservation();
    ~DefaultInputObservation();
    DefaultInputObservation(const DefaultInputObservation&) = delete;
    DefaultInputObservation& operator=(const DefaultInputObservation&) = delete;
    // False when the listening could not be set up: nothing will be told. A server that
    // does not answer yet, or goes and comes back, is looked for until it answers.
    bool isListening() const noexcept { return impl_ != nullptr; }

private:
    friend std::unique_ptr<DefaultInputObservation> observeDefaultInput(std::function<void()>, MainThreadPoster);
    std::unique_ptr<Impl> impl_;
};

// `handler` runs through `poster` after each change of the server's default source (another
// source made the default, or the default removed and another chosen). Never fails: an
// observation that could not listen tells nothing.
std::unique_ptr<DefaultInputObservation> observeDefaultInput(std::function<void()> handler, MainThreadPoster poster);

} // namespace sonacore
