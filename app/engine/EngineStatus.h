#pragma once
// The main window's alert and its notices of the inputs (never stored): the parts that meet
// a failure, a lost input or a source change while running raise them here, the main window
// and the settings window show them. Main thread only; changed() comes after each change.

#include <QObject>

#include <optional>
#include <string>

namespace tonvista {

// The notice while inputs lost while measuring are waited for: what is waited for and since
// when, and below it the sound server's word on each loss.
struct LostInputsNotice {
    std::string text;
    std::string detail;
    bool operator==(const LostInputsNotice&) const = default;
};

class EngineStatus final : public QObject {
    Q_OBJECT

public:
    explicit EngineStatus(QObject* parent = nullptr) : QObject(parent) { }

    // The error alert; none = no alert. A later success does not clear it.
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> value);
    bool microphonePermissionDenied() const noexcept { return microphonePermissionDenied_; }
    void setMicrophonePermissionDenied(bool value);
    // A running channel's source changed: capture must restart to use it (the settings window
    // and the main window tell it in these words).
    static constexpr const char* restartNoticeText
        = "Device or input changes take effect after a restart. The session goes on across it.";
    bool channelSourcesChangedWhileRunning() const noexcept { return channelSourcesChangedWhileRunning_; }
    void setChannelSourcesChangedWhileRunning(bool value);
    // After a restart that went on with the session: when, and the inputs measured since
    // ("Restarted at 5:02 of the session, now measuring “USB Mic, input 1”. …"); none after
    // a Start or Stop.
    const std::optional<std::string>& sessionContinuedNotice() const noexcept { return sessionContinuedNotice_; }
    void setSessionContinuedNotice(std::optional<std::string> value);
    // While the measurement waits for inputs it lost (InputReconnection); none otherwise. A
    // notice beside the work, not an alert: every control keeps working while it stands.
    const std::optional<LostInputsNotice>& lostInputsNotice() const noexcept { return lostInputsNotice_; }
    void setLostInputsNotice(std::optional<LostInputsNotice> value);

    // A channel on the default input measures the device that was the default when its
    // capture opened; another made the default meanwhile is told here ("The default input is
    // now “Built-in Microphone”: …"), with "Restart Now". None when there is nothing to tell.
    const std::optional<std::string>& defaultInputNotice() const noexcept { return defaultInputNotice_; }
    void setDefaultInputNotice(std::optional<std::string> value);
    // The channels whose missing device the default input stands in for, and the device
    // measured in its place; none when every channel measures its own device.
    const std::optional<std::string>& fallBackNotice() const noexcept { return fallBackNotice_; }
    void setFallBackNotice(std::optional<std::string> value);
    // One line per channel whose calibration was made on another device than the one it
    // measures ("Main Input: calibrated for “USB Mic”; measuring “Webcam”, read in dBFS.").
    const std::optional<std::string>& calibrationDeviceNotice() const noexcept { return calibrationDeviceNotice_; }
    void setCalibrationDeviceNotice(std::optional<std::string> value);

signals:
    // After each change of the alert, the permission flag or the notices.
    void changed();

private:
    std::optional<std::string> errorMessage_;
    bool microphonePermissionDenied_ = false;
    bool channelSourcesChangedWhileRunning_ = false;
    std::optional<std::string> sessionContinuedNotice_;
    std::optional<LostInputsNotice> lostInputsNotice_;
    std::optional<std::string> defaultInputNotice_;
    std::optional<std::string> fallBackNotice_;
    std::optional<std::string> calibrationDeviceNotice_;
};

} // namespace tonvista
