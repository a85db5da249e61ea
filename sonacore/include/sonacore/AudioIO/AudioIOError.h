#pragma once
// The one error of audio input: eight cases, each with the text shown to the user.
//
// Statuses are the sound server's error codes (libpulse's PA_ERR_*, written as signed
// decimals together with the server's own text for the code).

#include <cstdint>
#include <exception>
#include <string>

namespace sonacore {

class AudioIOError : public std::exception {
public:
    enum class Kind {
        deviceEnumerationFailed,
        failedToSetDevice,
        engineStartFailed,
        systemAudioTapFailed,
        deviceHasNoInputChannels,
        noInputAvailable,
        microphoneAccessDenied,
        systemAudioUnavailable,
    };

    static AudioIOError deviceEnumerationFailed(std::int32_t status);
    static AudioIOError failedToSetDevice(std::int32_t status);
    // `underlyingDescription` is the description of the error that stopped the engine.
    static AudioIOError engineStartFailed(std::string underlyingDescription);
    // The engine stopped on a sound-server error code.
    static AudioIOError engineStartFailed(std::int32_t serverError);
    static AudioIOError systemAudioTapFailed(std::int32_t status);
    static AudioIOError deviceHasNoInputChannels();
    static AudioIOError noInputAvailable();
    static AudioIOError microphoneAccessDenied();
    static AudioIOError systemAudioUnavailable();

    Kind kind() const noexcept { return kind_; }
    // The status of the cases that carry one, the server's error code of an
    // engineStartFailed made from one; 0 otherwise.
    std::int32_t status() const noexcept { return status_; }
    // The underlying error's description (engineStartFailed only; empty otherwise).
    const std::string& underlyingDescription() const noexcept { return underlying_; }
    // Whether the error tells that the input is not there (no such source or output: a device
    // unplugged, a source removed, no default input), rather than that it failed to open.
    bool isInputMissing() const noexcept;
    // The user-facing description.
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const noexcept { return description_; }

    // "sound server error <code>: <the server's text for it>".
    static std::string soundServerStatusText(std::int32_t code);
    // The server's own text for a code alone ("Connection terminated").
    static std::string soundServerReason(std::int32_t code);

private:
    AudioIOError(Kind kind, std::int32_t status, std::string underlying);

    Kind kind_;
    std::int32_t status_;
    std::string underlying_;
    std::string description_;
};

} // namespace sonacore
