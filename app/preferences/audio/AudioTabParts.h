#pragma once
// The parts of the settings window's Audio tab that live in their own files: the main
// input's gain and calibration sections, an extra channel's gain and calibration rows, and
// the live input level meter. The Audio tab places them; each reads and writes the engine.

#include <QUuid>

class QWidget;

namespace tonvista {

class ChannelCalFileImportState;
class InputGainTracker;
class MeterEngine;

// Which half of the main input's gain and calibration sections.
enum class MainInputCalibrationPart { inputGain, calibration };

// The main input's "Input Gain" section, or its two calibration sections (nothing while
// the main input is a digital source).
QWidget* makeMainInputCalibrationSections(
    MeterEngine& engine, ChannelCalFileImportState& calFileImport, MainInputCalibrationPart part, QWidget* parent);

// An extra channel's input gain rows and calibration rows.
QWidget* makeChannelInputGainRows(
    const MeterEngine& engine, InputGainTracker& gains, const QUuid& channel, QWidget* parent);
QWidget* makeChannelCalibrationRows(
    MeterEngine& engine, const QUuid& channel, ChannelCalFileImportState& calFileImport, QWidget* parent);

// The live input level meter of a channel.
QWidget* makeInputLevelMeter(const MeterEngine& engine, const QUuid& channel, QWidget* parent);

} // namespace tonvista
