#pragma once
// One channel's observable display state: what the SPL meter, input meter, RTA,
// spectrogram, ring-out banner and level history show for that channel.
//
// Views read it through const getters and redraw on its signals; only the engine writes,
// through an Update (LiveMeterData::update()) that spans one group of writes: one published
// frame, one reset. When the group's Update ends, rowsAppended(count) is sent if the group
// appended spectrogram rows, then changed() once, both after every write of the group, so a
// view sees a whole, consistent frame. Updates nest: a group opened while another is open on
// the same data joins it, and the signals wait for the outermost. A group that only moves the
// level history on (levelHistoryUpdate(): a tick without readings that closes buckets of a
// gap) sends levelHistoryChanged() instead of changed(), so that while a channel measures
// nothing only the views of its history draw. Main thread only.

#include "engine/AnalysisSizes.h"
#include "engine/BandTable.h"
#include "engine/SpectrumMath.h"
#include "engine/live/InputClipState.h"
#include "engine/live/SpectrogramHistory.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/DSP/RingAlert.h"
#include "sonacore/Metrics/LoudnessReadings.h"
#include "sonacore/Metrics/RGBAColor.h"

#include <QObject>

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tonvista {

class LiveMeterData final : public QObject {
    Q_OBJECT

public:
    // Two minutes of rows at 60 rows a second.
    static constexpr std::size_t spectrogramHistoryCap = analysis::spectrogramHistoryRows;
    // Floor of the input level meter, dBFS.
    static constexpr double inputMeterFloorDBFS = -60.0;
    // What band levels and peak holds read before anything was measured, dB.
    static constexpr double peakHoldFloorDB = SpectrumMath::levelFloorDB;

    explicit LiveMeterData(QObject* parent = nullptr);

    class Update;
    // Opens a group of writes; the signals follow when the returned Update ends.
    Update update();
    // Opens a group that writes the level history's revision alone: ending on its own it
    // sends levelHistoryChanged() instead of changed(); opened within another group it
    // joins that group.
    Update levelHistoryUpdate();

    // The band table the band levels and peak holds belong to: each list holds one value per
    // band of it (an empty table before the first band levels). Never null.
    const std::shared_ptr<const BandTable>& bandTable() const { return bandTable_; }
    // Smoothed RTA band levels, dB.
    const std::vector<double>& bandLevelsDB() const { return bandLevelsDB_; }
    // RTA band peak holds, dB.
    const std::vector<double>& bandPeakHoldDB() const { return bandPeakHoldDB_; }
    // Smoothed RTA line spectrum, dB; bin i at spectrumSampleRate() · i / the RTA's FFT size.
    const std::vector<double>& lineSpectrumDB() const { return lineSpectrumDB_; }
    // Line peak holds, dB.
    const std::vector<double>& linePeakHoldDB() const { return linePeakHoldDB_; }
    // The capture rate the spectra were analysed at, Hz.
    double spectrumSampleRate() const { return spectrumSampleRate_; }
    // The calibration the spectra and the newest spectrogram rows were analysed with: their
    // levels carry its offset. None before the first analysed frame.
    const std::shared_ptr<const sonacore::CalibrationProfile>& spectrumCalibration() const
    {
        return spectrumCalibration_;
    }

    // Current value of the channel's displayed metric (SPL, Peak, Leq or a loudness value).
    double currentSPLValueDB() const { return currentSPLValueDB_; }
    // Smallest and largest valid current value since the last reset.
    double minSPLValueDB() const { return minSPLValueDB_; }
    double maxSPLValueDB() const { return maxSPLValueDB_; }
    // Grading colour of the current value.
    const sonacore::RGBAColor& trafficLightColor() const { return trafficLightColor_; }
    // Progress 0...1 of the channel's Leq integration.
    double leqElapsedFraction() const { return leqElapsedFraction_; }
    // Left and right values of a stereo channel's displayed metric; empty for mono.
    const std::vector<double>& sideSPLValuesDB() const { return sideSPLValuesDB_; }
    // Loudness readings while the channel measures loudness.
    const std::optional<sonacore::LoudnessReadings>& loudness() const { return loudness_; }

    InputClipState inputClipState() const { return inputClipState_; }
    // Input level meter (sample peak with fall) and its hold mark, dBFS.
    double inputPeakDBFS() const { return inputPeakDBFS_; }
    double inputPeakHoldDBFS() const { return inputPeakHoldDBFS_; }

    // The ring-out detector's live alert, and the last alert held for 3 s after it ends.
    const std::optional<sonacore::RingAlert>& currentRingAlert() const { return currentRingAlert_; }
    const std::optional<sonacore::RingAlert>& heldRingAlert() const { return heldRingAlert_; }

    // Spectrogram rows, oldest first, at most spectrogramHistoryCap.
    const SpectrogramHistory& spectrogramHistory() const { return spectrogramHistory_; }
    // Rows ever appended; only grows, also past the cap.
    long long spectrogramRowsAdded() const { return spectrogramRowsAdded_; }

    // Raised each time the level history records a point, and when it is cleared at start.
    long long levelHistoryRevision() const { return levelHistoryRevision_; }

    // The channel measures nothing now: its source has delivered no samples for a while, or
    // is lost. Its readings then show no value; views say so where they would show live data.
    bool noSignal() const { return noSignal_; }

signals:
    // A group of writes has ended; sent once per group, after its writes.
    void changed();
    // The group that is ending appended `count` rows: the newest `count` rows of
    // spectrogramHistory() (all of it when it holds fewer). Sent before that group's changed().
    void rowsAppended(int count);
    // A group that moved the level history on and wrote nothing else has ended (sent instead
    // of changed(), which a view of the history follows as well).
    void levelHistoryChanged();

private:
    void endUpdate();

    std::shared_ptr<const BandTable> bandTable_;
    std::vector<double> bandLevelsDB_;
    std::vector<double> bandPeakHoldDB_;
    std::vector<double> lineSpectrumDB_;
    std::vector<double> linePeakHoldDB_;
    double spectrumSampleRate_ = 48000.0;
    std::shared_ptr<const sonacore::CalibrationProfile> spectrumCalibration_;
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
    bool noSignal_ = false;
    int openUpdates_ = 0;   // Updates alive on this data (nested groups)
    int rowsThisGroup_ = 0; // spectrogram rows appended since the outermost Update opened
    // Since the outermost Update opened: a group other than a level-history one joined, and
    // the level history's revision was written.
    bool othersThisGroup_ = false;
    bool historyThisGroup_ = false;
};

// The engine's write access to one LiveMeterData for one group of writes. Made by
// LiveMeterData::update(); neither copied nor moved. Reads go through ->.
class LiveMeterData::Update {
public:
    Update(const Update&) = delete;
    Update& operator=(const Update&) = delete;
    ~Update() { live_.endUpdate(); }

    const LiveMeterData* operator->() const { return &live_; }

    // The band levels and peak holds with the table they belong to, one value per band each
    // (a list of another length is cut to the table, or filled up with peakHoldFloorDB);
    // none while the channel has measured nothing (no levels held and none given).
    void setBandLevels(
        std::shared_ptr<const BandTable> table, std::span<const double> levelsDB, std::span<const double> peakHoldDB);
    // The levels, or the peak holds, back to the floor, one per band of the current table
    // (none while the channel has measured nothing).
    void clearBandLevels()
    {
        live_.bandLevelsDB_.assign(live_.bandLevelsDB_.empty() ? 0 : live_.bandTable_->size(), peakHoldFloorDB);
    }
    void clearBandPeakHolds()
    {
        live_.bandPeakHoldDB_.assign(live_.bandLevelsDB_.empty() ? 0 : live_.bandTable_->size(), peakHoldFloorDB);
    }
    void setLineSpectrumDB(std::span<const double> v) { live_.lineSpectrumDB_.assign(v.begin(), v.end()); }
    void setLinePeakHoldDB(std::span<const double> v) { live_.linePeakHoldDB_.assign(v.begin(), v.end()); }
    void setSpectrumSampleRate(double v) { live_.spectrumSampleRate_ = v; }
    // Shared, never copied: only the pointer is kept.
    void setSpectrumCalibration(const std::shared_ptr<const sonacore::CalibrationProfile>& v)
    {
        live_.spectrumCalibration_ = v;
    }
    void setCurrentSPLValueDB(double v) { live_.currentSPLValueDB_ = v; }
    void setMinSPLValueDB(double v) { live_.minSPLValueDB_ = v; }
    void setMaxSPLValueDB(double v) { live_.maxSPLValueDB_ = v; }
    void setTrafficLightColor(const sonacore::RGBAColor& v) { live_.trafficLightColor_ = v; }
    void setLeqElapsedFraction(double v) { live_.leqElapsedFraction_ = v; }
    void setSideSPLValuesDB(std::span<const double> v) { live_.sideSPLValuesDB_.assign(v.begin(), v.end()); }
    void setLoudness(const std::optional<sonacore::LoudnessReadings>& v) { live_.loudness_ = v; }
    void setInputClipState(InputClipState v) { live_.inputClipState_ = v; }
    void setInputPeakDBFS(double v) { live_.inputPeakDBFS_ = v; }
    void setInputPeakHoldDBFS(double v) { live_.inputPeakHoldDBFS_ = v; }
    void setCurrentRingAlert(const std::optional<sonacore::RingAlert>& v) { live_.currentRingAlert_ = v; }
    void setHeldRingAlert(const std::optional<sonacore::RingAlert>& v) { live_.heldRingAlert_ = v; }
    // Appends rows (oldest first) analysed with `calibration`, dropping the oldest beyond the
    // cap; counted in spectrogramRowsAdded and reported by rowsAppended when the group ends.
    void appendSpectrogramRows(std::span<const std::vector<float>> rows,
        const std::shared_ptr<const sonacore::CalibrationProfile>& calibration = {});
    // Empties the history, keeping its storage (start of a measurement).
    void clearSpectrogramHistory() { live_.spectrogramHistory_.clear(); }
    void setLevelHistoryRevision(long long v)
    {
        live_.levelHistoryRevision_ = v;
        live_.historyThisGroup_ = true;
    }
    void setNoSignal(bool v) { live_.noSignal_ = v; }

private:
    friend class LiveMeterData;
    Update(LiveMeterData& live, bool levelHistoryOnly) : live_(live)
    {
        ++live_.openUpdates_;
        live_.othersThisGroup_ = live_.othersThisGroup_ || !levelHistoryOnly;
    }

    LiveMeterData& live_;
};

inline LiveMeterData::Update LiveMeterData::update()
{
    return Update(*this, false);
}

inline LiveMeterData::Update LiveMeterData::levelHistoryUpdate()
{
    return Update(*this, true);
}

} // namespace tonvista
