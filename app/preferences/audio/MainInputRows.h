#pragma once
// The main input's source rows in the Audio tab: the device, "Refresh Devices", and for a
// device with two or more inputs the input picker, its caption (only with the picker: System
// Output read as its fixed pair has none) and the stereo rows; under System Output its note. A choice is written straight into the engine's main-input
// settings; refresh() mirrors them back (emitting nothing). Main thread only.

#include <QWidget>

class QLabel;
class QPushButton;

namespace tonvista {

class DeviceSourcePicker;
class InputChannelPicker;
class EngineSettings;
class InputGainTracker;
class MeterEngine;
class StereoPairRows;
class SystemOutputNote;

class MainInputRows final : public QWidget {
    Q_OBJECT

public:
    // Reads the engine; writes the main input's settings and refreshes the device list.
    MainInputRows(
        const MeterEngine& engine, EngineSettings& settings, InputGainTracker& gains, QWidget* parent = nullptr);
    void refresh();

    DeviceSourcePicker* devicePicker() const noexcept { return device_; }
    QPushButton* refreshButton() const noexcept { return refresh_; }
    QWidget* inputRows() const noexcept { return inputs_; }
    InputChannelPicker* inputPicker() const noexcept { return input_; }
    QLabel* inputCaption() const noexcept { return inputCaption_; }
    StereoPairRows* stereoRows() const noexcept { return stereo_; }
    SystemOutputNote* systemOutputNote() const noexcept { return note_; }

private:
    const MeterEngine& engine_;
    EngineSettings& settings_;
    InputGainTracker& gains_;
    DeviceSourcePicker* device_;
    QPushButton* refresh_;
    QWidget* inputs_;
    InputChannelPicker* input_;
    QLabel* inputCaption_;
    StereoPairRows* stereo_;
    SystemOutputNote* note_;
};

} // namespace tonvista
