#pragma once
// One measured channel while capture runs (one input channel, or both channels of a stereo
// pair).
//
// Capture thread: ingest() keeps the newest samples for the analysis pass, tracks the sample
// peak since the last pass, and feeds one SPL metric engine per input channel and, when the
// channel measures loudness, a loudness meter. Main thread: the meter readings (value(),
// values(), sideValues()), the loudness switch, pause and resume. Analysis queue: analyze(),
// one pass at a time, which turns the newest 8192 samples into a ChannelFrame.
//
// bufferLock_ guards the sample buffers, the peak, the pause flag and the references to the
// metric engines and the loudness meter, and is held only to copy, append or swap: the
// engines and the meter are called after it is released (they guard themselves). They are
// held by shared_ptr, so an engine or meter replaced on the main thread stays alive until a
// capture callback that took it has finished with it.
//
// The analysis fields (analyzers, detector, smoothing and hold state, correction gains) are
// set up by the start path before capture begins and afterwards touched only by analyze().
// Neither ingest() nor analyze() allocates once set up (the sample buffers are reserved to
// their bound when the engines are installed, the analysis scratch when the analyzers are),
// apart from the first pass's state lists; neither throws.

#include "engine/pipeline/AnalysisSettings.h"
#include "engine/pipeline/ChannelAnalysisRequest.h"
#include "engine/pipeline/ChannelFrame.h"
#include "engine/SpectrumMath.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/DSP/FFTAnalyzer.h"
#include "sonacore/DSP/OctaveBandAnalyzer.h"
#include "sonacore/DSP/OctaveFraction.h"
#include "sonacore/DSP/RingOutDetector.h"
#include "sonacore/Metrics/LoudnessMeter.h"
#include "sonacore/Metrics/SPLMetric.h"
#include "sonacore/Metrics/SPLMetricEngine.h"

#include <QUuid>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace tonvista {

class ChannelProcessor final {
public:
    using Clock = std::chrono::steady_clock;
    // The monotonic clock of every interval of the analysis pass; tests pass their own.
    using NowFunction = std::function<Clock::time_point()>;

    // A sample buffer that grows past this many samples is cut back at once to the newest
    // bufferKeepSamples, so a buffer that no pass drains stays bounded.
    static constexpr std::size_t bufferLimitSamples = 65536;
    static constexpr std::size_t bufferKeepSamples = 16384;
    // Samples one analysis pass takes; the RTA uses the newest rtaFFTSize of them.
    static constexpr std::size_t analysisBlockSamples = 8192;
    static constexpr int rtaFFTSize = 4096;
    static constexpr int spectrogramFFTSize = 8192;
    // Peak holds start here and fall at peakHoldDecayPerSecond.
    static constexpr double peakHoldFloorDB = -120.0;
    static constexpr double peakHoldDecayPerSecond = 6.0;
    // The analyzer reads a sine's amplitude; the SPL meter its RMS value, 3.01 dB lower.
    static constexpr double rmsScale = 0.70710678118654752;
    // The Hann window's noise bandwidth of 1.5 bins, taken out of the band levels so that
    // the band powers of any signal add up to its mean square: 10 * log10(1.5) dB.
    static constexpr double hannNoiseBandwidthDB = 1.7609125905568124;

    ChannelProcessor(QUuid id, bool isStereo, NowFunction now = &Clock::now);
    ChannelProcessor(const ChannelProcessor&) = delete;
    ChannelProcessor& operator=(const ChannelProcessor&) = delete;

    const QUuid& id() const { return id_; }
    bool isStereo() const { return isStereo_; }
    // Capture rate in Hz (set by the start path from the source; 48000 until then).
    double sampleRate() const { return sampleRate_; }
    void setSampleRate(double sampleRate) { sampleRate_ = sampleRate; }

    // --- Set-up by the start path, before capture delivers (not thread-safe) ---
    // The 4096-point RTA analyzer and the 8192-point spectrogram analyzer.
    void setAnalyzers(std::unique_ptr<sonacore::FFTAnalyzer> rta, std::unique_ptr<sonacore::FFTAnalyzer> spectrogram);
    // The feedback detector and the sensitivity already applied to its configuration.
    void setRingOutDetector(std::unique_ptr<sonacore::RingOutDetector> detector,
                            sonacore::RingOutDetector::Sensitivity sensitivity);
    const sonacore::RingOutDetector* ringOutDetector() const { return ringOutDetector_.get(); }

    // --- Under the lock, any thread ---
    // Empties both sample buffers (storage kept and reserved to their bound) and installs
    // the metric engines: one for mono, two (left, right) for a stereo pair.
    void installMetricEngines(std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> engines);
    std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> metricEngines() const;
    std::shared_ptr<sonacore::LoudnessMeter> loudnessMeter() const;
    // Creates or drops the loudness meter; nothing before the engines are installed (a
    // processor that has not been started gets no meter).
    void setMeasuresLoudness(bool on);
    // Pause: every incoming buffer is discarded while set.
    void setDropsIncomingAudio(bool drops);
    bool dropsIncomingAudio() const;
    // Resume: takes buffers again, from empty sample buffers and a zero peak.
    void resumeIngest();
    std::size_t accumulatedCount() const;
    std::size_t accumulatedRightCount() const;
    float peakSinceLastTick() const;

    // Capture thread: `frames` samples of the left (or only) channel and, for a stereo
    // pair, of the right channel (right may be null). A mono processor ignores `right`.
    void ingest(const float* left, const float* right, std::ptrdiff_t frames);

    // The current value of one metric; negative infinity when there is none. A stereo
    // channel merges its sides with combine().
    double value(const sonacore::SPLMetric& metric) const;
    // One value per metric, same order.
    std::vector<double> values(std::span<const sonacore::SPLMetric> metrics) const;
    // Left and right values of a stereo channel; none for mono or a loudness metric.
    std::optional<std::vector<double>> sideValues(const sonacore::SPLMetric& metric) const;
    // A stereo pair's two values as one: the larger for a peak, otherwise the power mean
    // (a silent side lowers the reading by 3.01 dB).
    static double combine(const sonacore::SPLMetric& metric, double left, double right);

    // One analysis pass (analysis queue, one at a time).
    ChannelFrame analyze(const AnalysisSettings& settings, const ChannelAnalysisRequest& request);
    // The same into `frame`, reusing its storage: allocates nothing when the frame has
    // held a frame of the same shape before.
    void analyze(const AnalysisSettings& settings, const ChannelAnalysisRequest& request, ChannelFrame& frame);

    // Bytes held by the sample buffers, the analysis scratch and state.
    std::size_t memoryBytes() const;

private:
    friend class ChannelProcessorProbe; // white-box access for the unit tests

    void resetSmoothing();
    // Row pacing: 60 spectrogram rows a second whatever the tick rate.
    void spectrogramRows(std::span<const float> row, double elapsedSeconds, std::vector<std::vector<float>>& out);
    static void applying(std::span<const float> gains, std::span<float> spectrum);
    // Magnitudes of `left`, or per bin sqrt(L^2 + R^2) / sqrt(2) of both sides.
    static void combinedSpectrum(sonacore::FFTAnalyzer& analyzer, std::span<const float> left,
                                 std::span<const float> right, std::span<float> out, std::span<float> scratch);
    void rebuildCorrectionGains(const sonacore::CalibrationProfile& calibration);
    // The tables that depend only on the FFT sizes and the rate, for sampleRate_.
    void rebuildRateTables();
    void followCalibration(const sonacore::CalibrationProfile& calibration);

    const QUuid id_;
    const bool isStereo_;
    double sampleRate_ = 48000.0;
    NowFunction now_;

    // A capture buffer: its samples are those of `storage` from `start` on. The analysis
    // pass drops older samples by moving `start` (no copy under the lock); an append that
    // would pass the reserved bound first moves the kept samples to the front, about once
    // in bufferLimitSamples / (samples per pass) appends.
    struct SampleBuffer {
        std::vector<float> storage;
        std::size_t start = 0;
        std::size_t size() const { return storage.size() - start; }
        void clear()
        {
            storage.clear();
            start = 0;
        }
    };

    mutable std::mutex bufferLock_;
    SampleBuffer accumulated_;      // lock
    SampleBuffer accumulatedRight_; // lock
    float peakSinceLastTick_ = 0.0f;      // lock
    bool dropsIncomingAudio_ = false;     // lock
    std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> configuredMetricEngines_; // lock
    std::shared_ptr<sonacore::LoudnessMeter> configuredLoudnessMeter_;                   // lock

    // Analysis state.
    std::unique_ptr<sonacore::FFTAnalyzer> fftAnalyzer_;
    std::unique_ptr<sonacore::FFTAnalyzer> spectrogramFFTAnalyzer_;
    std::unique_ptr<sonacore::OctaveBandAnalyzer> octaveAnalyzer_;
    std::optional<sonacore::OctaveFraction> octaveFraction_;
    std::unique_ptr<sonacore::RingOutDetector> ringOutDetector_;
    std::optional<sonacore::RingOutDetector::Sensitivity> ringOutSensitivity_;
    std::optional<bool> octaveNormalized_;
    bool ringOutWasEnabled_ = false;
    bool rtaWasWanted_ = false;
    int smoothingGeneration_ = -1;
    int peakHoldGeneration_ = -1;
    int timingGeneration_ = -1;
    int calibrationGeneration_ = -1;
    std::vector<float> correctionGains_;
    std::vector<float> spectrogramCorrectionGains_;
    // The calibration the ring-out threshold was last set for, without its name and its
    // run-time input gain (a gain compensation is no change of calibration there).
    std::optional<sonacore::CalibrationProfile> appliedCalibration_;
    std::optional<Clock::time_point> lastUpdate_;
    std::vector<double> bandSmoothedPower_;
    double bandSmoothedWeight_ = 0.0;
    std::vector<double> lineSmoothedPower_;
    double lineSmoothedWeight_ = 0.0;
    std::vector<double> spectrogramSmoothedPower_;
    double spectrogramRowDebt_ = 0.0;
    std::vector<double> peakHoldValues_;
    std::vector<double> linePeakHoldValues_;
    std::vector<float> previousSpectrogramRow_;
    bool hasPreviousSpectrogramRow_ = false;

    // Made once per rate by rebuildRateTables() (sized at set-up): the octave
    // normalisation of each RTA bin in dB and as a power factor, of each spectrogram bin in
    // dB, and where each spectrogram cell falls among the spectrogram bins.
    double rateTablesRate_ = 0.0; // 0: not made yet
    std::vector<double> rtaNormalizationDB_;
    std::vector<double> rtaNormalizationGain_;
    std::vector<double> spectrogramNormalizationDB_;
    SpectrumMath::RowInterpolation rowInterpolation_;

    // Analysis scratch, sized at set-up.
    std::vector<float> leftBlock_;
    std::vector<float> rightBlock_;
    std::vector<float> magnitudes_;
    std::vector<float> magnitudesRight_;
    std::vector<double> lineLevels_;
    std::vector<double> linePower_;
    std::vector<double> shownLine_;
    std::vector<double> shownLinePower_;
    std::vector<double> bands_;
    std::vector<double> spectrogramLevels_;
    std::vector<float> row_;
};

} // namespace tonvista
