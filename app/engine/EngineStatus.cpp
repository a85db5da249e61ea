/*
 * Stores the engine's status values and announces changes through one signal, changed(), which
 * carries no hint of which value moved. The error message and the two flags announce on every
 * call, the five notices only when the value differs.
 */
#include "engine/EngineStatus.h"

namespace tonvista {

// Each setter writes, then announces.

void EngineStatus::setErrorMessage(std::optional<std::string> value)
{
    // Not compared first: the same message set twice emits changed() twice.
    errorMessage_ = std::move(value);
    emit changed();
}

void EngineStatus::setMicrophonePermissionDenied(bool value)
{
    microphonePermissionDenied_ = value;
    emit changed();
}

void EngineStatus::setChannelSourcesChangedWhileRunning(bool value)
{
    channelSourcesChangedWhileRunning_ = value;
    emit changed();
}

void EngineStatus::setSessionContinuedNotice(std::optional<std::string> value)
{
    // Two empty optionals compare equal, so clearing an already clear notice emits nothing.
    if (value == sessionContinuedNotice_)
        return;
    sessionContinuedNotice_ = std::move(value);
    emit changed();
}

void EngineStatus::setLostInputsNotice(std::optional<LostInputsNotice> value)
{
    if (value == lostInputsNotice_)
        return;
    lostInputsNotice_ = std::move(value);
    emit changed();
}

void EngineStatus::setDefaultInputNotice(std::optional<std::string> value)
{
    if (value == defaultInputNotice_)
        return;
    defaultInputNotice_ = std::move(value);
    emit changed();
}

void EngineStatus::setFallBackNotice(std::optional<std::string> value)
{
    if (value == fallBackNotice_)
        return;
    fallBackNotice_ = std::move(value);
    emit changed();
}

void EngineStatus::setCalibrationDeviceNotice(std::optional<std::string> value)
{
    if (value == calibrationDeviceNotice_)
        return;
    calibrationDeviceNotice_ = std::move(value);
    // Emitted after the store, so a directly connected slot reads the new notice.
    emit changed();
}

} // namespace tonvista
