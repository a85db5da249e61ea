/*
 * Builds the error values for audio input failures, with the readable sentence composed once, at
 * construction. The static factories pass a kind, a status and sometimes an underlying text to the
 * constructor, which has describe() turn them into the stored description. Server codes become
 * text through serverText(), which the descriptions and the public status helpers share.
 * isInputMissing() judges by kind and status alone, so rewording a sentence cannot change its
 * answer.
 */
#include "sonacore/AudioIO/AudioIOError.h"

#include <pulse/def.h>
#include <pulse/error.h>

#include <utility>

namespace sonacore {

namespace {

// Quotes the status or the underlying text only for the kinds whose sentence needs it; the other
// kinds ignore both. A value that matches no case leaves the switch and yields an empty string.
std::string describe(AudioIOError::Kind kind, std::int32_t status, const std::string& underlying)
{
    using Kind = AudioIOError::Kind;
    switch (kind) {
    case Kind::deviceEnumerationFailed:
        return "Failed to enumerate audio devices (" + AudioIOError::soundServerStatusText(status) + ").";
    case Kind::failedToSetDevice:
        return "Failed to select the audio input device (" + AudioIOError::soundServerStatusText(status) + ").";
    case Kind::engineStartFailed:
        return "Failed to start the audio engine: " + underlying;
    case Kind::systemAudioTapFailed:
        return "Couldn't capture this computer's output (" + AudioIOError::soundServerStatusText(status)
            + "). Check your desktop's sound settings.";
    case Kind::deviceHasNoInputChannels:
        return "The selected device has no input channels.";
    case Kind::noInputAvailable:
        return "No audio input device is available.";
    case Kind::microphoneAccessDenied:
        return "Tonvista isn't allowed to use the microphone. Open your desktop's sound settings, allow "
               "Tonvista to use the microphone, then relaunch the app.";
    case Kind::systemAudioUnavailable:
        return "Measuring this computer's own output (System Output) needs a sound server with a default "
               "output (PipeWire or PulseAudio).";
    }
    return {};
}

std::string serverText(std::int32_t code)
{
    // pa_strerror takes a negative code as its positive counterpart; we do not.
    const char* text = code >= 0 && code < PA_ERR_MAX ? pa_strerror(code) : nullptr;
    // A code outside 0 to PA_ERR_MAX - 1 and a null from pa_strerror both end here, so callers get
    // printable text for whatever number they pass.
    return text ? text : "Unknown error code";
}

} // namespace

AudioIOError::AudioIOError(Kind kind, std::int32_t status, std::string underlying)
    : kind_(kind)
    , status_(status)
    , underlying_(std::move(underlying))
    , description_(describe(kind_, status_, underlying_))
{
}

bool AudioIOError::isInputMissing() const noexcept
{
    switch (kind_) {
    case Kind::noInputAvailable:
        return true;
    case Kind::failedToSetDevice:
    case Kind::engineStartFailed:
    case Kind::systemAudioTapFailed:
        // These kinds cover many causes, so only the server's "no such entity" code counts as a
        // missing input; a timeout, for instance, gives false. An engineStartFailed made from text
        // carries status 0 and gives false too.
        return status_ == PA_ERR_NOENTITY;
    case Kind::deviceEnumerationFailed:
    case Kind::deviceHasNoInputChannels:
    case Kind::microphoneAccessDenied:
    case Kind::systemAudioUnavailable:
        return false;
    }
    return false;
}

std::string AudioIOError::soundServerStatusText(std::int32_t code)
{
    return "sound server error " + std::to_string(code) + ": " + serverText(code);
}

std::string AudioIOError::soundServerReason(std::int32_t code)
{
    return serverText(code);
}

AudioIOError AudioIOError::deviceEnumerationFailed(std::int32_t status)
{
    return {Kind::deviceEnumerationFailed, status, {}};
}

AudioIOError AudioIOError::failedToSetDevice(std::int32_t status)
{
    return {Kind::failedToSetDevice, status, {}};
}

AudioIOError AudioIOError::engineStartFailed(std::string underlyingDescription)
{
    return {Kind::engineStartFailed, 0, std::move(underlyingDescription)};
}

AudioIOError AudioIOError::engineStartFailed(std::int32_t serverError)
{
    // The code is stored as the status for isInputMissing() and also spelled out in the text,
    // since describe() quotes only the underlying text for this kind.
    return {Kind::engineStartFailed, serverError,
        serverText(serverError) + " (sound server error " + std::to_string(serverError) + ")"};
}

AudioIOError AudioIOError::systemAudioTapFailed(std::int32_t status)
{
    return {Kind::systemAudioTapFailed, status, {}};
}

AudioIOError AudioIOError::deviceHasNoInputChannels()
{
    return {Kind::deviceHasNoInputChannels, 0, {}};
}
AudioIOError AudioIOError::noInputAvailable()
{
    return {Kind::noInputAvailable, 0, {}};
}
AudioIOError AudioIOError::microphoneAccessDenied()
{
    return {Kind::microphoneAccessDenied, 0, {}};
}
AudioIOError AudioIOError::systemAudioUnavailable()
{
    return {Kind::systemAudioUnavailable, 0, {}};
}

} // namespace sonacore
