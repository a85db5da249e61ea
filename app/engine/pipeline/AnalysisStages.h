#pragma once
// The two stages of a channel's analysis pass, each with its own analyzer, scratch and
// state. The RTA stage turns the newest samples into band levels and a line spectrum with
// their smoothing and peak holds, and feeds the feedback detector; the spectrogram stage
// turns the whole block into a smoothed spectrum, a display row and the rows that pacing
// asks for.
//
// prepare() makes the analyzers and sizes every scratch buffer and rate table for one
// capture rate and FFT size; afterwards process() allocates nothing once the first passes
// have sized the state lists. reset() forgets what the stage has accumulated over passes
// (the rest of its state: analyzers, tables and gains, stays). A stage belongs to one
// channel's analysis pass and is not thread-safe.

#include "engine/AnalysisSizes.h"
#include "engine/BandTable.h"
#include "engine/SpectrumMath.h"
#include "engine/pipeline/ChannelFrame.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/DSP/FFTAnalyzer.h"
#include "sonacore/DSP/OctaveBandAnalyzer.h"
#include "sonacore/DSP/OctaveFraction.h"
#include "sonacore/DSP/RingOutDetector.h"
#include "sonacore/DSP/TimeWeighting.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tonvista {

class RtaStage final {
public:
    using Clock = std::chrono::steady_clock;

    // Peak holds start here and fall at peakHoldDecayPerSecond.
    static constexpr double peakHoldFloorDB = SpectrumMath::levelFloorDB;
    static constexpr double peakHoldDecayPerSecond = 6.0;
    // The Hann window's noise bandwidth of 1.5 bins, taken out of the band levels so that
    // the band powers of any signal add up to its mean square: 10 * log10(1.5) dB.
    static constexpr double hannNoiseBandwidthDB = 1.7609125905568124;

    // What one pass asks of the stage besides the samples.
    struct Pass {
        double elapsedSeconds; // since the previous pass
        Clock::time_point now; // the pass's time, for the feedback detector
        sonacore::TimeWeighting weighting;
        bool octaveNormalized;
        bool ringOutEnabled;
    };

    // The analyzer of `fftSize` points, the feedback detector with `ringOut` (whose
    // sensitivity is `sensitivity`), the scratch and the octave normalisation tables.
    void prepare(double sampleRate, int fftSize, sonacore::FFTAnalyzer::WindowType window,
        const sonacore::RingOutDetector::Configuration& ringOut, sonacore::RingOutDetector::Sensitivity sensitivity);
    bool prepared() const { return analyzer_ != nullptr; }

    // Forgets the smoothing and both peak holds.
    void reset();
    void restartSmoothing();
    void clearPeakHolds();
    // Bands of `fraction`: a change makes their analyzer, empties the band holds and
    // restarts the smoothing. True when the fraction changed.
    bool setOctaveFraction(sonacore::OctaveFraction fraction);
    // The detector follows this pass's switch (on only while the RTA is computed) and
    // sensitivity: a new sensitivity, or a switch turned off, drops its tracks.
    void followRingOut(bool runs, sonacore::RingOutDetector::Sensitivity sensitivity);
    // The correction gains of `calibration`.
    void setCalibration(const sonacore::CalibrationProfile& calibration);
    bool hasCalibration() const { return !correctionGains_.empty(); }
    // The detector's peak threshold for a calibrated or uncalibrated scale; `restart` drops
    // its tracks.
    void setRingOutScale(bool calibrated, bool restart);

    // `left` and, for a stereo pair, `right` (empty for none) hold at least fftSize
    // samples; the newest fftSize are analysed.
    void process(std::span<const float> left, std::span<const float> right, const Pass& pass, ChannelFrame::RTA& out);

    const sonacore::RingOutDetector* ringOutDetector() const { return detector_.get(); }
    int fftSize() const { return fftSize_; }
    std::size_t memoryBytes() const;

private:
    friend class ChannelProcessorProbe; // white-box access for the unit tests

    double sampleRate_ = 48000.0;
    int fftSize_ = analysis::rtaFFTSize;
    std::unique_ptr<sonacore::FFTAnalyzer> analyzer_;
    std::unique_ptr<sonacore::OctaveBandAnalyzer> octaveAnalyzer_;
    std::optional<sonacore::OctaveFraction> octaveFraction_;
    std::shared_ptr<const BandTable> bandTable_; // the analyzer's bands, handed on with each frame
    std::unique_ptr<sonacore::RingOutDetector> detector_;
    std::optional<sonacore::RingOutDetector::Sensitivity> sensitivity_;
    bool ringOutWasRunning_ = false;

    std::vector<float> correctionGains_;
    std::vector<double> bandSmoothedPower_;
    double bandSmoothedWeight_ = 0.0;
    std::vector<double> lineSmoothedPower_;
    double lineSmoothedWeight_ = 0.0;
    std::vector<double> bandPeakHolds_;
    std::vector<double> linePeakHolds_;

    // The octave normalisation of each bin in dB and as a power factor (made at prepare).
    std::vector<double> normalizationDB_;
    std::vector<double> normalizationGain_;

    // Scratch, sized at prepare (the bands' at each fraction change).
    std::vector<float> magnitudes_;
    std::vector<float> magnitudesRight_;
    std::vector<double> lineLevels_;
    std::vector<double> linePower_;
    std::vector<double> shownLine_;
    std::vector<double> shownLinePower_;
    std::vector<double> bands_;
};

class SpectrogramStage final {
public:
    // The analyzer of `fftSize` points, the scratch, the octave normalisation and where each
    // display cell falls among the bins.
    void prepare(double sampleRate, int fftSize, sonacore::FFTAnalyzer::WindowType window);
    bool prepared() const { return analyzer_ != nullptr; }

    // Forgets the smoothing and the row pacing's debt (a spectrogram no longer shown).
    void reset();
    // Starts the smoothing again from the next pass, whose row is not blended with the
    // last one either.
    void restartSmoothing();
    void restartPacing();
    // The correction gains of `calibration`.
    void setCalibration(const sonacore::CalibrationProfile& calibration);

    // `left` and, for a stereo pair, `right` (empty for none) hold at least fftSize
    // samples; the newest fftSize are analysed. `rows` gets the new rows of this pass
    // (its storage reused).
    void process(std::span<const float> left, std::span<const float> right, double elapsedSeconds,
        bool octaveNormalized, std::vector<std::vector<float>>& rows);
    // Row pacing: 60 rows a second whatever the pass rate. `row` is this pass's row; `out`
    // gets none, it, or a row between the previous one and it followed by it.
    void paceRows(std::span<const float> row, double elapsedSeconds, std::vector<std::vector<float>>& out);
    double rowDebt() const { return rowDebt_; }

    int fftSize() const { return fftSize_; }
    std::size_t memoryBytes() const;

private:
    friend class ChannelProcessorProbe; // white-box access for the unit tests

    double sampleRate_ = 48000.0;
    int fftSize_ = analysis::spectrogramFFTSize;
    std::unique_ptr<sonacore::FFTAnalyzer> analyzer_;
    std::vector<float> correctionGains_;
    std::vector<double> smoothedLevels_;
    double rowDebt_ = 0.0;
    std::vector<float> previousRow_;
    bool hasPreviousRow_ = false;

    // Made at prepare: the octave normalisation of each bin in dB, and where each display
    // cell falls among the bins.
    std::vector<double> normalizationDB_;
    SpectrumMath::RowInterpolation rowInterpolation_;

    // Scratch, sized at prepare.
    std::vector<float> magnitudes_;
    std::vector<float> magnitudesRight_;
    std::vector<double> levels_;
    std::vector<float> row_;
};

} // namespace tonvista
