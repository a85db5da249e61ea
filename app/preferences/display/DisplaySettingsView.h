#pragma once
// The settings window's "Display" tab: two switches of the SPL meter module, the editor of
// the spectrogram's colour ramp (one row per stop: colour, position, the level where it
// applies on the main input's scale, remove) and the ramp's named presets. Every edit is
// written into the engine, which stores it. The rows follow the engine's list in place,
// keyed by the stop's identifier (or the preset's name), so the slider being dragged and the
// field being typed in keep their drag and focus while the list is republished.

#include "engine/settings/EngineEnums.h"
#include "engine/settings/SpectrogramColorPreset.h"
#include "engine/settings/SpectrogramColorStop.h"
#include "engine/settings/SpectrogramRanges.h"

#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace tonvista {

class ColorWell;
class MeterEngine;
class SettingsForm;
class TextFieldStore;

// The stops sorted by position, ascending; equal positions keep their stored order.
std::vector<SpectrogramColorStop> sortedStops(const std::vector<SpectrogramColorStop>& stops);
// The level of a ramp position on a scale: floor + p × (ceiling − floor), rounded to whole
// dB (halves away from zero), with "dBFS" on the dBFS scale and "dB" otherwise ("70 dB",
// "-61 dBFS"); "—" for a level that is not finite.
QString dbLabel(double position, const SpectrogramRanges& ranges, RTAScale scale);
// The list with one more stop at its end: white at 0.5 with fewer than two stops, else in
// the middle of the widest gap between neighbouring positions (the first of equal gaps),
// coloured as the ramp is there, opaque.
std::vector<SpectrogramColorStop> withAddedColorStop(const std::vector<SpectrogramColorStop>& stops);

// The slider's whole range stands for positions 0 … 1.
inline constexpr int stopSliderSteps = 10000;

class DisplaySettingsView final : public QWidget {
    Q_OBJECT

public:
    DisplaySettingsView(MeterEngine& engine, TextFieldStore& text, QWidget* parent = nullptr);

    // The level text of a position on the main input's spectrogram scale.
    QString dbLabel(double position) const;
    // Adds a stop as withAddedColorStop does and assigns the list.
    void addColorStop();

    // One stop's row.
    struct StopRow {
        QWidget* row = nullptr;
        ColorWell* color = nullptr;
        QSlider* position = nullptr;
        QLabel* level = nullptr;
        QToolButton* remove = nullptr;
    };
    // One preset's row.
    struct PresetRow {
        QWidget* row = nullptr;
        QLabel* name = nullptr;
        QPushButton* apply = nullptr;
        QToolButton* remove = nullptr;
    };

    QCheckBox* clockSwitch() const noexcept { return clock_; }
    QCheckBox* levelBarSwitch() const noexcept { return levelBar_; }
    // The stop rows in the order shown (position order).
    std::vector<StopRow> stopRows() const;
    const StopRow* stopRow(const QUuid& id) const;
    QPushButton* addColorButton() const noexcept { return addColor_; }
    QPushButton* resetButton() const noexcept { return reset_; }
    std::vector<PresetRow> presetRows() const;
    QLabel* noPresetsCaption() const noexcept { return noPresets_; }
    QLineEdit* presetNameField() const noexcept { return presetName_; }
    QPushButton* savePresetButton() const noexcept { return savePreset_; }

private:
    void refresh();
    void refreshStops();
    void refreshPresets();
    void refreshPresetName();
    StopRow makeStopRow(const QUuid& id);
    PresetRow makePresetRow(const QString& name);
    // Edits the first stop with `id` in the engine's list and assigns the list; nothing when
    // the stop is gone.
    void editStop(const QUuid& id, const std::function<void(SpectrogramColorStop&)>& edit);

    MeterEngine& engine_;
    TextFieldStore& text_;
    SettingsForm* form_;
    QCheckBox* clock_;
    QCheckBox* levelBar_;
    QVBoxLayout* stopsLayout_;
    std::map<QUuid, StopRow> stopRows_;
    std::vector<QUuid> stopOrder_;
    QPushButton* addColor_;
    QPushButton* reset_;
    QVBoxLayout* presetsLayout_;
    std::map<QString, PresetRow> presetRows_;
    std::vector<QString> presetOrder_;
    QLabel* noPresets_;
    QLineEdit* presetName_;
    QPushButton* savePreset_;
};

} // namespace tonvista
