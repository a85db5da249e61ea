#pragma once
// The four sections of the Audio tab that the main input and every extra channel share,
// each given only a channel identifier and working through the engine's per-channel
// operations:
//   ChannelSignalSection        "Signal": microphone or digital feed of the device the
//                               channel's settings name (a device changed while measuring
//                               shows at once, with a note that the restart measures it),
//                               the readout unit and what it means
//   ChannelDisplaySection       "Display": colour, RTA view, band resolution, peak hold,
//                               octave-normalised display, target curve
//   ChannelRingOutSection       "Ring-Out": alerts and their sensitivity
//   ChannelWindowLayoutSection  "Channel Window": the channel window's modules and
//                               arrangement, opening it, resetting its layout, and a footer
// They keep no settings: refresh() mirrors the engine's values into the controls (which
// emits nothing) and each control writes only the user's own change. Main thread only.

#include "bindings/ReadoutUnit.h"
#include "kit/OpenWindowAction.h"
#include "preferences/form/SettingsForm.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/Metrics/RGBAColor.h"

#include <QUuid>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace tonvista {

class ChannelDisplays;
class EngineSettings;
class MeterEngine;
class ReadoutUnitPicker;
class SegmentedPicker;
class TargetCurveControls;

// The unit caption of the Signal section (without " Also switchable in the SPL meter's
// toolbar."): `calibration` is the channel's calibration in effect, none for a channel the
// engine does not know.
QString unitCaption(ReadoutUnit unit, bool digital, const sonacore::CalibrationProfile* calibration);
// The Signal section's source caption.
QString sourceCaption(bool digital);
// The Signal section's note while a running channel's new source waits for the restart;
// `measured` describes what the channel reads until then.
QString restartSourceNote(const QString& measured);

class ChannelSignalSection final : public FormSection {
    Q_OBJECT

public:
    ChannelSignalSection(MeterEngine& engine, const QUuid& channelID, QWidget* parent = nullptr);
    void refresh();

    QWidget* systemOutputRow() const noexcept { return systemOutputRow_; }
    SegmentedPicker* sourcePicker() const noexcept { return sourcePicker_; }
    QWidget* sourcePickerRow() const noexcept { return sourcePickerRow_; }
    QLabel* sourceCaptionLabel() const noexcept { return sourceCaption_; }
    QLabel* restartNoteLabel() const noexcept { return restartNote_; }
    ReadoutUnitPicker* unitPicker() const noexcept { return unitPicker_; }
    QLabel* unitCaptionLabel() const noexcept { return unitCaption_; }

private:
    MeterEngine& engine_;
    QUuid channelID_;
    QWidget* systemOutputRow_;
    QWidget* sourcePickerRow_;
    SegmentedPicker* sourcePicker_;
    QLabel* sourceCaption_;
    QLabel* restartNote_;
    ReadoutUnitPicker* unitPicker_;
    QLabel* unitCaption_;
};

class ChannelDisplaySection final : public FormSection {
    Q_OBJECT

public:
    // `colorRead` and `colorWrite` are the caller's binding of the channel's colour.
    ChannelDisplaySection(MeterEngine& engine, const QUuid& channelID, std::function<sonacore::RGBAColor()> colorRead,
        std::function<void(const sonacore::RGBAColor&)> colorWrite, QWidget* parent = nullptr);
    void refresh();

    ColorWell* colorWell() const noexcept { return color_; }
    QComboBox* viewModePicker() const noexcept { return viewMode_; }
    QComboBox* resolutionPicker() const noexcept { return resolution_; }
    QCheckBox* peakHoldToggle() const noexcept { return peakHold_; }
    QWidget* peakHoldColorRow() const noexcept { return peakHoldColorRow_; }
    QCheckBox* octaveNormalizedToggle() const noexcept { return normalized_; }
    TargetCurveControls* targetCurveControls() const noexcept { return target_; }

private:
    MeterEngine& engine_;
    QUuid channelID_;
    std::function<sonacore::RGBAColor()> colorRead_;
    std::function<sonacore::RGBAColor()> peakHoldColorRead_;
    ColorWell* color_;
    QComboBox* viewMode_;
    QComboBox* resolution_;
    QCheckBox* peakHold_;
    QWidget* peakHoldColorRow_;
    ColorWell* peakHoldColor_;
    QCheckBox* normalized_;
    TargetCurveControls* target_;
};

class ChannelRingOutSection final : public FormSection {
    Q_OBJECT

public:
    ChannelRingOutSection(MeterEngine& engine, const QUuid& channelID, QWidget* parent = nullptr);
    void refresh();

    QCheckBox* alertsToggle() const noexcept { return alerts_; }
    QComboBox* sensitivityPicker() const noexcept { return sensitivity_; }
    QWidget* sensitivityColumn() const noexcept { return column_; }

private:
    MeterEngine& engine_;
    QUuid channelID_;
    QCheckBox* alerts_;
    QWidget* column_;
    QComboBox* sensitivity_;
};

class ChannelWindowLayoutSection final : public FormSection {
    Q_OBJECT

public:
    // `footer` (none: nothing) ends the row of buttons; `openWindow` opens the channel window.
    // Writes the channel's window layout through the displays.
    ChannelWindowLayoutSection(ChannelDisplays& displays, OpenWindowAction openWindow, const QUuid& channelID,
        QWidget* footer, QWidget* parent = nullptr);
    void refresh();

    QCheckBox* moduleToggle(int index) const { return modules_.at(static_cast<std::size_t>(index)); }
    QComboBox* orientationPicker() const noexcept { return orientation_; }
    QComboBox* orderPicker() const noexcept { return order_; }
    QComboBox* historyPositionPicker() const noexcept { return position_; }
    QPushButton* openButton() const noexcept { return open_; }
    QPushButton* resetButton() const noexcept { return reset_; }

private:
    ChannelDisplays& displays_;
    OpenWindowAction openWindow_;
    QUuid channelID_;
    std::array<QCheckBox*, 4> modules_{};
    QComboBox* orientation_;
    QComboBox* order_;
    QComboBox* position_;
    QPushButton* open_;
    QPushButton* reset_;
};

} // namespace tonvista
