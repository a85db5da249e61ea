#pragma once
// An extra channel's input gain rows and calibration rows in its Audio tab group (the group
// puts them into its "Input Gain" and "Calibration" sections). The gain goes through the
// engine (its "Max" sets the top of the gain range in dB); the known level is the one the
// main input and every channel share. Both read the channel's current record from the engine
// and update themselves in place on the engine's signals; a channel that has left the
// engine's list keeps showing its last record, and edits of it change nothing.

#include "preferences/audio/AudioTabParts.h"

#include "engine/settings/ChannelConfig.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace tonvista {

class InputGainTracker;
class InputLevelMeterView;
class SteppedSlider;

class ChannelInputGainRows final : public QWidget {
    Q_OBJECT

public:
    // Reads the engine; writes the channel's input gain.
    ChannelInputGainRows(
        const MeterEngine& engine, InputGainTracker& gains, const QUuid& channel, QWidget* parent = nullptr);

    QWidget* gainRow() const noexcept { return gainRow_; }
    SteppedSlider* gainSlider() const noexcept { return slider_; }
    QLabel* gainValue() const noexcept { return value_; }
    QPushButton* maxButton() const noexcept { return maxButton_; }
    QLabel* sharedNote() const noexcept { return sharedNote_; }
    InputLevelMeterView* levelMeter() const noexcept { return meter_; }

    void refresh();

private:
    const MeterEngine& engine_;
    InputGainTracker& gains_;
    QUuid channel_;
    ChannelConfig config_;
    QWidget* gainRow_;
    SteppedSlider* slider_;
    QLabel* value_;
    QPushButton* maxButton_;
    QLabel* sharedNote_;
    InputLevelMeterView* meter_;
};

class ChannelCalibrationRows final : public QWidget {
    Q_OBJECT

public:
    ChannelCalibrationRows(
        MeterEngine& engine, const QUuid& channel, ChannelCalFileImportState& calFileImport, QWidget* parent = nullptr);

    QLabel* status() const noexcept { return status_; }
    SteppedSlider* knownSPLSlider() const noexcept { return knownSlider_; }
    QLabel* knownSPLValue() const noexcept { return knownValue_; }
    QPushButton* calibrate() const noexcept { return calibrate_; }
    QPushButton* loadCalFile() const noexcept { return load_; }
    QPushButton* removeCalFile() const noexcept { return remove_; }
    QPushButton* clearReference() const noexcept { return clear_; }

    void refresh();

private:
    MeterEngine& engine_;
    QUuid channel_;
    ChannelCalFileImportState& calFileImport_;
    ChannelConfig config_;
    QLabel* status_;
    QLabel* setAsideNote_;
    SteppedSlider* knownSlider_;
    QLabel* knownValue_;
    QPushButton* calibrate_;
    QPushButton* load_;
    QPushButton* remove_;
    QPushButton* clear_;
};

// The engine's current record of an extra channel; none when it is not in the list.
std::optional<ChannelConfig> currentChannelConfig(const MeterEngine& engine, const QUuid& channel);

} // namespace tonvista
