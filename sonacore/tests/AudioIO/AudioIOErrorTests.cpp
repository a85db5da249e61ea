/*
 * Pins down the text and the classification of audio input errors. A table pairs errors built by
 * the factory functions with their expected kind, message and missing-input flag, and one loop
 * checks every row. A second test covers the status code, the underlying description and catching
 * the error as a std::exception.
 */
#include "sonacore/AudioIO/AudioIOError.h"

#include <gtest/gtest.h>

#include <pulse/def.h>

using sonacore::AudioIOError;

// The text of each case, and whether it tells of an input that is not there (a source
// removed, nothing to capture) rather than one that failed.
TEST(AudioIOError, DescriptionsNameTheServerErrorAndPointToTheDesktopSettings)
{
    struct Case {
        AudioIOError error;
        AudioIOError::Kind kind;
        const char* text;
        // Defaults to false, so just the rows for an absent input have to spell it out.
        bool inputMissing = false;
    };
    // PA_ERR_NOENTITY must set the missing-input flag whether selecting, starting or capturing
    // failed, while the other codes here leave it false. noInputAvailable is flagged without being
    // given a code. Codes that PulseAudio does not define, such as -1, must still print their
    // number beside a generic text.
    const Case cases[] = {
        {AudioIOError::deviceEnumerationFailed(PA_ERR_CONNECTIONREFUSED), AudioIOError::Kind::deviceEnumerationFailed,
            "Failed to enumerate audio devices (sound server error 6: Connection refused)."},
        {AudioIOError::failedToSetDevice(-1), AudioIOError::Kind::failedToSetDevice,
            "Failed to select the audio input device (sound server error -1: Unknown error code)."},
        {AudioIOError::failedToSetDevice(PA_ERR_NOENTITY), AudioIOError::Kind::failedToSetDevice,
            "Failed to select the audio input device (sound server error 5: No such entity).", true},
        {AudioIOError::engineStartFailed(PA_ERR_CONNECTIONTERMINATED), AudioIOError::Kind::engineStartFailed,
            "Failed to start the audio engine: Connection terminated (sound server error 11)"},
        {AudioIOError::engineStartFailed(PA_ERR_NOENTITY), AudioIOError::Kind::engineStartFailed,
            "Failed to start the audio engine: No such entity (sound server error 5)", true},
        {AudioIOError::engineStartFailed(std::string("The stream broke.")), AudioIOError::Kind::engineStartFailed,
            "Failed to start the audio engine: The stream broke."},
        {AudioIOError::systemAudioTapFailed(PA_ERR_NOENTITY), AudioIOError::Kind::systemAudioTapFailed,
            "Couldn't capture this computer's output (sound server error 5: No such entity). Check your desktop's "
            "sound settings.",
            true},
        {AudioIOError::systemAudioTapFailed(1970171760), AudioIOError::Kind::systemAudioTapFailed,
            "Couldn't capture this computer's output (sound server error 1970171760: Unknown error code). Check your "
            "desktop's sound settings."},
        {AudioIOError::deviceHasNoInputChannels(), AudioIOError::Kind::deviceHasNoInputChannels,
            "The selected device has no input channels."},
        {AudioIOError::noInputAvailable(), AudioIOError::Kind::noInputAvailable, "No audio input device is available.",
            true},
        {AudioIOError::microphoneAccessDenied(), AudioIOError::Kind::microphoneAccessDenied,
            "Tonvista isn't allowed to use the microphone. Open your desktop's sound settings, allow Tonvista to use "
            "the microphone, then relaunch the app."},
        {AudioIOError::systemAudioUnavailable(), AudioIOError::Kind::systemAudioUnavailable,
            "Measuring this computer's own output (System Output) needs a sound server with a default output "
            "(PipeWire or PulseAudio)."},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(c.error.what(), c.text);
        // The streamed text tells which row failed, which a bare true/false mismatch would not.
        EXPECT_EQ(c.error.isInputMissing(), c.inputMissing) << c.text;
    }
}

TEST(AudioIOError, CarriesItsStatusAndIsAnException)
{
    EXPECT_EQ(AudioIOError::failedToSetDevice(-1).status(), -1);
    // An error made without a server code reports 0.
    EXPECT_EQ(AudioIOError::noInputAvailable().status(), 0);
    EXPECT_EQ(AudioIOError::engineStartFailed(std::string("x")).underlyingDescription(), "x");
    try {
        // Caught below through the base class, so the text arrives by way of the virtual what().
        // If the error did not derive from std::exception, it would escape the handler and fail
        // the test.
        throw AudioIOError::systemAudioTapFailed(PA_ERR_ACCESS);
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("sound server error 1: Access denied"), std::string::npos);
    }
}
