#pragma once
// The target curve of a channel's RTA: TargetCurveControls chooses the curve ("None" or a
// built-in curve) and, while the channel has one, shows TargetCurveReferenceControl, the
// level at which the curve's 0 dB is drawn on the scale the channel is drawn on now (dB SPL
// or dBFS; each scale keeps its own reference). Both read the engine at every change of a
// setting and write through the channel's display binding on the user's changes only: a
// stored reference outside the slider's range is shown as stored and kept until the user
// moves the slider. Main thread only.

#include "engine/settings/ChannelDisplaySettings.h"
#include "engine/settings/EngineEnums.h"

#include <QString>
#include <QUuid>
#include <QWidget>

class QComboBox;
class QLabel;
class QSlider;

namespace tonvista {

class MeterEngine;

// What the reference control edits on a scale: the field, the slider's range and the unit.
struct TargetReferenceScale {
    double ChannelDisplaySettings::*field;
    int minimum;
    int maximum;
    QString unit;
};
TargetReferenceScale targetReferenceScale(RTAScale scale);
// "85 dB SPL", "-20 dBFS": the level truncated toward zero; "—" for a level that is not a
// number.
QString targetReferenceText(double levelDB, const QString& unit);
// The slider position of a stored level: truncated toward zero and held to the range (a
// level that is not a number sits at the bottom).
int targetReferenceSliderPosition(double levelDB, int minimum, int maximum);

class TargetCurveReferenceControl final : public QWidget {
    Q_OBJECT

public:
    TargetCurveReferenceControl(
        MeterEngine& engine, const QUuid& channelID, const QString& label, QWidget* parent = nullptr);

    void setChannelID(const QUuid& id);
    // Reads the channel's scale and reference again.
    void refresh();

    QSlider* slider() const noexcept { return slider_; }
    QLabel* valueLabel() const noexcept { return value_; }
    QLabel* titleLabel() const noexcept { return title_; }

private:
    void sliderMoved(int value);

    MeterEngine& engine_;
    QUuid channelID_;
    QLabel* title_;
    QSlider* slider_;
    QLabel* value_;
};

class TargetCurveControls final : public QWidget {
    Q_OBJECT

public:
    TargetCurveControls(
        MeterEngine& engine, const QUuid& channelID, const QString& referenceLabel, QWidget* parent = nullptr);

    void setChannelID(const QUuid& id);
    void refresh();

    QComboBox* picker() const noexcept { return picker_; }
    TargetCurveReferenceControl* referenceControl() const noexcept { return reference_; }

private:
    void curveChosen(int index);

    MeterEngine& engine_;
    QUuid channelID_;
    QComboBox* picker_;
    TargetCurveReferenceControl* reference_;
};

} // namespace tonvista
