#pragma once
// One channel's observable display state: what the SPL meter, input meter, RTA,
// spectrogram, ring-out banner and level history show for that channel.
//
// The fields are plain properties that do not signal one by one: every writer calls
// announceChange() once before a group of writes (one frame, one reset), and views redraw
// on changed(). A frame's many fields thus change under one announcement and a view sees
// a consistent frame on its next redraw. Main thread only.

#include "engine/live/InputClipState.h"
#include "engine/live/SpectrogramHistory.h"

#include "sonacore/DSP/RingAlert.h"
#include "sonacore/Metrics/LoudnessReadings.h"
#include "sonacore/Metrics/RGBAColor.h"

#include <QObject>

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace tonvista {

class LiveMeterData final : public QObject {
    Q_OBJECT

public:
    // Two minutes of rows at 60 rows a second.
    static constexpr std::size_t spectrogramHistoryCap = 7200;
    // Floor of the input level meter, dBFS.
    static constexpr double inputMeterFloorDBFS = -60.0;

    explicit LiveMeterData(QObject* parent = nullptr);

    // Sends changed() once; call it before each group of writes.
    void announceChange() { emit changed(); }

    // Smoothed RTA band levels, dB.
    const std::vector<double>& bandLevelsDB() const { return bandLevelsDB_; }
    void setBandLevelsDB(std::span<const double> v) { bandLevelsDB_.assign(v.begin(), v.end()); }
    // RTA band peak holds, dB.
    const std::vector<double>& bandPeakHoldDB() const { return bandPeakHoldDB_; }
    void setBandPeakHoldDB(std::span<const double> v) { bandPeakHoldDB_.assign(v.begin(), v.end()); }
    // Smoothed RTA line spectrum, dB.
    const std::vector<double>& lineSpectrumDB() const { return lineSpectrumDB_; }
    void setLineSpectrumDB(std::span<const double> v) { lineSpectrumDB_.assign(v.begin(), v.end()); }
    // Line peak holds, dB.
    const std::vector<double>& linePeakHoldDB() const { return linePeakHoldDB_; }
    void setLinePeakHoldDB(std::span<const double> v) { linePeakHoldDB_.assign(v.begin(), v.end()); }

    // Current value of the channel's displayed metric (SPL, Peak, Leq or a loudness value).
    double currentSPLValueDB() const { return currentSPLValueDB_; }
    void setCurrentSPLValueDB(double v) { currentSPLValueDB_ = v; }
    // Smallest and largest valid current value since the last reset.
    double minSPLValueDB() const { return minSPLValueDB_; }
    void setMinSPLValueDB(double v) { minSPLValueDB_ = v; }
    double maxSPLValueDB() const { return maxSPLValueDB_; }
    void setMaxSPLValueDB(double v) { maxSPLValueDB_ = v; }
    // Grading colour of the current value.
    const sonacore::RGBAColor& trafficLightColor() const { return trafficLightColor_; }
    void setTrafficLightColor(const sonacore::RGBAColor& v) { trafficLightColor_ = v; }
    // Progress 0...1 of the channel's Leq integration.
    double leqElapsedFraction() const { return leqElapsedFraction_; }
    void setLeqElapsedFraction(double v) { leqElapsedFraction_ = v; }
    // Left and right values of a stereo channel's displayed metric; empty for mono.
    const std::vector<double>& sideSPLValuesDB() const { return sideSPLValuesDB_; }
    void setSideSPLValuesDB(std::span<const double> v) { sideSPLValuesDB_.assign(v.begin(), v.end()); }
    // Loudness readings while the channel measures loudness.
    const std::optional<sonacore::LoudnessReadings>& loudness() const { return loudness_; }
    void setLoudness(const std::optional<sonacore::LoudnessReadings>& v) { loudness_ = v; }

    InputClipState inputClipState() const { return inputClipState_; }
    void setInputClipState(InputClipState v) { inputClipState_ = v; }
    // Input level meter (sample peak with fall) and its hold mark, dBFS.
    double inputPeakDBFS() const { return inputPeakDBFS_; }
    void setInputPeakDBFS(double v) { inputPeakDBFS_ = v; }
    double inputPeakHoldDBFS() const { return inputPeakHoldDBFS_; }
    void setInputPeakHoldDBFS(double v) { inputPeakHoldDBFS_ = v; }

    // The ring-out detector's live alert, and the last alert held for 3 s after it ends.
    const std::optional<sonacore::RingAlert>& currentRingAlert() const { return currentRingAlert_; }
    void setCurrentRingAlert(const std::optional<sonacore::RingAlert>& v) { currentRingAlert_ = v; }
    const std::optional<sonacore::RingAlert>& heldRingAlert() const { return heldRingAlert_; }
    void setHeldRingAlert(const std::optional<sonacore::RingAlert>& v) { heldRingAlert_ = v; }

    // Spectrogram rows, oldest first, at most spectrogramHistoryCap.
    const SpectrogramHistory& spectrogramHistory() const { return spectrogramHistory_; }
    // Appends rows (oldest first), dropping the oldest beyond the cap, and counts them in
    // spectrogramRowsAdded.
    void appendSpectrogramRows(std::span<const std::vector<float>> rows);
    // Empties the history, keeping its storage (start of a measurement).
    void clearSpectrogramHistory() { spectrogramHistory_.clear(); }
    // Rows ever appended; only grows, also past the cap.
    long long spectrogramRowsAdded() const { return spectrogramRowsAdded_; }

    // Raised each time the level history records a point, and when it is cleared at start.
    long long levelHistoryRevision() const { return levelHistoryRevision_; }
    void setLevelHistoryRevision(long long v) { levelHistoryRevision_ = v; }

signals:
    void changed();

private:
    std::vector<double> bandLevelsDB_;
    std::vector<double> bandPeakHoldDB_;
    std::vector<double> lineSpectrumDB_;
    std::vector<double> linePeakHoldDB_;
    double currentSPLValueDB_ = -std::numeric_limits<double>::infinity();
    double minSPLValueDB_ = std::numeric_limits<double>::infinity();
    double maxSPLValueDB_ = -std::numeric_limits<double>::infinity();
    sonacore::RGBAColor trafficLightColor_;
    double leqElapsedFraction_ = 0.0;
    std::vector<double> sideSPLValuesDB_;
    std::optional<sonacore::LoudnessReadings> loudness_;
    InputClipState inputClipState_ = InputClipState::none;
    double inputPeakDBFS_ = inputMeterFloorDBFS;
    double inputPeakHoldDBFS_ = inputMeterFloorDBFS;
    std::optional<sonacore::RingAlert> currentRingAlert_;
    std::optional<sonacore::RingAlert> heldRingAlert_;
    SpectrogramHistory spectrogramHistory_{spectrogramHistoryCap};
    long long spectrogramRowsAdded_ = 0;
    long long levelHistoryRevision_ = 0;
};

} // namespace tonvista
