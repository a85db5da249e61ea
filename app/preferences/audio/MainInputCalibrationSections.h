#pragma once
// The main input's gain and calibration in the Audio tab. The tab places it twice: with
// part inputGain, the "Input Gain" section (the device's gain slider, or its volume, or the
// note that it cannot be set; the shared-gain note, the SPL compensation, the input level
// meter and a caption); with part calibration, the "Mic Calibration File" and "Reference
// Tone Calibration (optional, more precise)" sections, or nothing while the main input is a
// digital feed.
//
// It keeps no state: it reads the engine and updates itself in place whenever the engine,
// its gains, the measurement or the shared known level change. The gain and volume are set
// through the device layer's setters directly, then read back (refreshInputVolume).

#include "preferences/audio/AudioTabParts.h"
#include "preferences/audio/GainCalibrationText.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tonvista {

class InputLevelMeterView;
class SteppedSlider;

class MainInputCalibrationSections final : public QWidget {
    Q_OBJECT

public:
    using Part = MainInputCalibrationPart;

    MainInputCalibrationSections(
        MeterEngine& engine, ChannelCalFileImportState& calFileImport, Part part, QWidget* parent = nullptr);

    Part part() const noexcept { return part_; }

    // The input gain part's rows (tests look at them).
    struct GainRows {
        QWidget* gainRow = nullptr;
        SteppedSlider* gainSlider = nullptr;
        QLabel* gainValue = nullptr;
        QPushButton* maxButton = nullptr;
        QLabel* sharedNote = nullptr;
        QWidget* volumeRow = nullptr;
        QLabel* volumeLabel = nullptr;
        QLabel* volumeValue = nullptr;
        QPushButton* setToMaximum = nullptr;
        QWidget* notAdjustableRow = nullptr;
        QWidget* compensationRow = nullptr;
        QLabel* compensationValue = nullptr;
        QLabel* recalibrateNote = nullptr;
        InputLevelMeterView* levelMeter = nullptr;
        QLabel* caption = nullptr;
    };
    // The calibration part's rows.
    struct CalibrationRows {
        QLabel* fileStatus = nullptr;
        QWidget* fileDeviceRow = nullptr;
        QLabel* fileDeviceValue = nullptr;
        // Shown while the calibration was made on another device than the one measured.
        QLabel* setAsideNote = nullptr;
        QWidget* sensFactorRow = nullptr;
        QLabel* sensFactorValue = nullptr;
        QWidget* referenceSPLRow = nullptr;
        SteppedSlider* referenceSPLSlider = nullptr;
        QLabel* referenceSPLValue = nullptr;
        QPushButton* removeCalFile = nullptr;
        QPushButton* loadCalFile = nullptr;
        QLabel* referenceStatus = nullptr;
        QWidget* offsetRow = nullptr;
        QLabel* offsetValue = nullptr;
        QWidget* deviceRow = nullptr;
        QLabel* deviceValue = nullptr;
        QPushButton* clearReference = nullptr;
        SteppedSlider* knownSPLSlider = nullptr;
        QLabel* knownSPLValue = nullptr;
        QPushButton* calibrate = nullptr;
    };
    const GainRows& gainRows() const noexcept { return gain_; }
    const CalibrationRows& calibrationRows() const noexcept { return cal_; }

    // Re-reads the engine (done on each of its signals).
    void refresh();

private:
    void buildInputGain();
    void buildCalibration();
    void refreshInputGain();
    void refreshCalibration();
    bool isDigital() const;
    void setGainDB(double dB);
    void setVolumeToMaximum();
    void setPresent(bool present);

    MeterEngine& engine_;
    ChannelCalFileImportState& calFileImport_;
    Part part_;
    GainRows gain_;
    CalibrationRows cal_;
};

} // namespace tonvista
