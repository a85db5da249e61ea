#pragma once
// The Audio tab's pickers of where a channel's audio comes from, and the notes beside them:
//   DeviceSourcePicker   "Device": the default input, System Output, every input device
//                        but the default output's monitor (System Output itself, unless a
//                        channel stored it by name), and "Unavailable Device" for a stored
//                        device that is not connected
//   InputChannelPicker   the input (or the side of System Output) a channel reads
//   StereoPairRows       the stereo-pair switch, its caption and the right-input picker
//   SharedInputGainNote  the note of a device with one input gain for all its inputs
//   SystemOutputNote     what System Output measures, with a warning while the output's
//                        mute or volume reaches the reading
// The pickers hold no setting: their owner mirrors the stored values into them (which
// emits nothing) and writes what the user picks, told by their signals. Entries are
// replaced only when they change, so a picker being used stays open while the engine
// republishes. Main thread only.

#include "engine/InputGainTracker.h" // the device record and System Output's state

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;

namespace tonvista {

class MeterEngine;

// One entry of the device picker; a separator stands for nothing.
struct DeviceSourceEntry {
    QString label;
    std::optional<std::string> uid; // none = the default input
    bool separator = false;
    bool operator==(const DeviceSourceEntry&) const = default;
};

// The device picker's entries, in order, for the listed devices and the stored selection.
std::vector<DeviceSourceEntry> deviceSourceEntries(
    const std::vector<sonacore::AudioInputDevice>& devices, const std::optional<std::string>& selection);
// The entry standing for `selection` (its index among the entries); -1 when none does.
int deviceSourceIndex(const std::vector<DeviceSourceEntry>& entries, const std::optional<std::string>& selection);

// The input picker's title: "Side", "Channel" or "Left channel"; empty when no picker is
// shown (System Output read as its fixed stereo pair).
QString inputPickerTitle(const std::optional<std::string>& deviceUID, bool isStereo);
// A row of the input picker: "Left"/"Right" on System Output, else "Input N" (N = index + 1).
QString inputChannelLabel(const std::optional<std::string>& deviceUID, int index);

class DeviceSourcePicker final : public QWidget {
    Q_OBJECT

public:
    explicit DeviceSourcePicker(QWidget* parent = nullptr);

    // Mirrors the device list and the stored selection (emits nothing).
    void setState(const std::vector<sonacore::AudioInputDevice>& devices, const std::optional<std::string>& selection);
    QComboBox* comboBox() const noexcept { return combo_; }
    const std::vector<DeviceSourceEntry>& entries() const noexcept { return entries_; }

signals:
    // The user picked an entry (none = "Default Input").
    void picked(const std::optional<std::string>& uid);

private:
    QComboBox* combo_;
    std::vector<DeviceSourceEntry> entries_;
};

class InputChannelPicker final : public QWidget {
    Q_OBJECT

public:
    explicit InputChannelPicker(QWidget* parent = nullptr);

    // Mirrors the channel's device, input count, input and pairing; hidden while no picker
    // is shown (System Output in stereo).
    void setState(const std::optional<std::string>& deviceUID, int channelCount, int selection, bool isStereo);
    QString title() const;
    QComboBox* comboBox() const noexcept { return combo_; }

signals:
    void picked(int index);

private:
    QLabel* title_;
    QComboBox* combo_;
};

class StereoPairRows final : public QWidget {
    Q_OBJECT

public:
    explicit StereoPairRows(QWidget* parent = nullptr);

    void setState(const std::optional<std::string>& deviceUID, int channelCount, bool isStereo, int rightChannelIndex);
    QCheckBox* stereoToggle() const noexcept { return toggle_; }
    QComboBox* rightPicker() const noexcept { return right_; }
    QWidget* rightRow() const noexcept { return rightRow_; }

signals:
    void stereoToggled(bool on);
    void rightPicked(int index);

private:
    QCheckBox* toggle_;
    QWidget* rightRow_;
    QComboBox* right_;
};

class SharedInputGainNote final : public QLabel {
    Q_OBJECT

public:
    explicit SharedInputGainNote(QWidget* parent = nullptr);
};

// The words of the System Output note, and of its warning for the output's state (empty
// when the reading is not affected).
QString systemOutputNoteText();
QString systemOutputWarningText(const std::optional<sonacore::SystemOutputReading>& reading);

class SystemOutputNote final : public QWidget {
    Q_OBJECT

public:
    // Follows the engine's System Output state as the sound server announces it.
    explicit SystemOutputNote(const MeterEngine& engine, QWidget* parent = nullptr);

    void refresh();
    QLabel* text() const noexcept { return text_; }
    QLabel* warning() const noexcept { return warning_; }

private:
    const MeterEngine& engine_;
    QLabel* text_;
    QLabel* warning_;
};

} // namespace tonvista
