#pragma once
// One extra channel's group in the Audio tab: a collapsible header (colour dot, name, a
// one-line summary of its source) and, while expanded, its name, on/off switch, device,
// input and stereo pairing, then its Signal, Input Gain, Calibration, Display, Ring-Out and
// Channel Window sections, the last ending with "Remove Channel".
//
// The group is made once per channel and kept while the engine republishes: refresh()
// mirrors the channel's current record into the same widgets, so a field being typed in
// keeps its focus and a picker being used stays open. Every control writes straight into
// the engine's record of this channel; an edit of a channel that has left the list is
// dropped. Main thread only.

#include "engine/settings/ChannelConfig.h"
#include "kit/OpenWindowAction.h"

#include <QUuid>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tonvista {

class ChannelCalFileImportState;
class ChannelColorDot;
class ChannelDisplaySection;
class ChannelRingOutSection;
class ChannelSignalSection;
class ChannelWindowLayoutSection;
class CollapsibleGroupHeader;
class DeviceSourcePicker;
class FormSection;
class InputChannelPicker;
class MeterEngine;
class ElidedLabel;
class StereoPairRows;
class SystemOutputNote;

// The header's summary: the engine's description of the channel's source, after "Off — "
// while it is disabled; empty for a channel the engine does not know.
QString channelSummary(MeterEngine& engine, const ChannelConfig& config);

class ChannelSection final : public QWidget {
    Q_OBJECT

public:
    ChannelSection(MeterEngine& engine, const ChannelConfig& config, ChannelCalFileImportState& calFileImport,
        OpenWindowAction openWindow, QWidget* parent = nullptr);

    const QUuid& channelID() const noexcept { return config_.id; }
    // Takes the engine's current record of the channel (kept as it was when it has left).
    void refresh();

    CollapsibleGroupHeader* header() const noexcept { return header_; }
    QLabel* nameLabel() const noexcept { return nameLabel_; }
    ElidedLabel* summaryLabel() const noexcept { return summary_; }
    QWidget* sourceRows() const noexcept { return sourceRows_; }
    QLineEdit* nameField() const noexcept { return nameField_; }
    QCheckBox* enabledToggle() const noexcept { return enabled_; }
    DeviceSourcePicker* devicePicker() const noexcept { return device_; }
    SystemOutputNote* systemOutputNote() const noexcept { return note_; }
    QWidget* inputRows() const noexcept { return inputs_; }
    InputChannelPicker* inputPicker() const noexcept { return input_; }
    StereoPairRows* stereoRows() const noexcept { return stereo_; }
    QWidget* body() const noexcept { return body_; }
    ChannelSignalSection* signalSection() const noexcept { return signal_; }
    FormSection* inputGainSection() const noexcept { return inputGain_; }
    FormSection* calibrationSection() const noexcept { return calibration_; }
    ChannelDisplaySection* displaySection() const noexcept { return display_; }
    ChannelRingOutSection* ringOutSection() const noexcept { return ringOut_; }
    ChannelWindowLayoutSection* windowSection() const noexcept { return window_; }
    QPushButton* removeButton() const noexcept { return remove_; }

private:
    void edit(const std::function<void(ChannelConfig&)>& change);

    MeterEngine& engine_;
    ChannelConfig config_;
    CollapsibleGroupHeader* header_;
    ChannelColorDot* dot_;
    QLabel* nameLabel_;
    ElidedLabel* summary_;
    QWidget* sourceRows_;
    QLineEdit* nameField_;
    QCheckBox* enabled_;
    DeviceSourcePicker* device_;
    SystemOutputNote* note_;
    QWidget* inputs_;
    InputChannelPicker* input_;
    StereoPairRows* stereo_;
    QWidget* body_;
    ChannelSignalSection* signal_;
    FormSection* inputGain_;
    FormSection* calibration_;
    ChannelDisplaySection* display_;
    ChannelRingOutSection* ringOut_;
    QPushButton* remove_;
    ChannelWindowLayoutSection* window_;
};

} // namespace tonvista
