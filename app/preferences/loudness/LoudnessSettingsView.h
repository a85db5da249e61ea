#pragma once
// The settings window's "Loudness" tab: the loudness target (a built-in preset or custom
// values stepped in half units), the loudness readout's headline value and which channels
// measure loudness. Every change is written into the engine, which stores it.

#include "engine/settings/LoudnessTarget.h"

#include <QString>
#include <QUuid>
#include <QWidget>

#include <array>
#include <map>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace tonvista {

class ChannelRegistry;
class EngineSettings;
class Stepper;

// The preset picker's last entry.
inline const QString customTargetName = QStringLiteral("Custom");

// The preset picker's selection: the name of the preset the target equals in all four
// fields, else "Custom".
QString loudnessPresetSelection(const LoudnessTarget& target);
// The target after choosing `name` in the preset picker: the first preset of that name, or
// for "Custom" the current values named "Custom"; unchanged for a name that is neither.
LoudnessTarget chosenLoudnessTarget(const LoudnessTarget& current, const QString& name);

// One stepper row of the target's numbers.
struct LoudnessStepperRow {
    QString title;
    double LoudnessTarget::*field;
    double lowest;
    double highest;
    double step;
    QString unit;
    QString prefix;
};
// "Target", "Tolerance" and "True peak ceiling", in that order.
const std::array<LoudnessStepperRow, 3>& loudnessStepperRows();
// The prefix, the value as "%g" and the unit: "±1 LU", "-23 LUFS", "0 dBTP".
QString loudnessStepperText(const LoudnessStepperRow& row, double value);
// The target with the row's field set to `value` held to the row's range (lower bound
// first), named "Custom".
LoudnessTarget steppedLoudnessTarget(const LoudnessTarget& current, const LoudnessStepperRow& row, double value);

// The readout section's caption.
QString loudnessReadoutCaption();

class LoudnessSettingsView final : public QWidget {
    Q_OBJECT

public:
    LoudnessSettingsView(EngineSettings& settings, ChannelRegistry& channels, QWidget* parent = nullptr);

    QComboBox* presetPicker() const noexcept { return preset_; }
    Stepper* stepper(std::size_t row) const { return steppers_.at(row); }
    QLabel* stepperValue(std::size_t row) const { return values_.at(row); }
    QComboBox* headlinePicker() const noexcept { return headline_; }
    QCheckBox* mainInputSwitch() const noexcept { return mainSwitch_; }
    // The extra channels' switches in the engine's order.
    std::vector<QCheckBox*> channelSwitches() const;
    QCheckBox* channelSwitch(const QUuid& id) const;

private:
    void refresh();
    void refreshChannels();

    EngineSettings& settings_;
    ChannelRegistry& channels_;
    QComboBox* preset_;
    std::array<Stepper*, 3> steppers_{};
    std::array<QLabel*, 3> values_{};
    QComboBox* headline_;
    QCheckBox* mainSwitch_;
    QVBoxLayout* channelsLayout_;
    std::map<QUuid, QCheckBox*> channelSwitches_;
    std::vector<QUuid> channelOrder_;
};

} // namespace tonvista
