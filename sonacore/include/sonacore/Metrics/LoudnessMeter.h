#pragma once
// Loudness of one channel or stereo pair after ITU-R BS.1770 and EBU R128: momentary
// (400 ms) and short-term (3 s) loudness and their maxima, gated integrated loudness,
// loudness range (EBU Tech 3342) and the maximum true peak.
//
// Feed raw samples (full scale = 1.0) with process() on one thread (the capture thread);
// read readings() and reset() from another. The meter works in steps of 0.1 s counted
// from its creation, each cut into ten slices of about 10 ms, so results do not depend
// on how the stream is cut into blocks. The momentary value (and its maximum) is
// evaluated at every slice, so a 400 ms burst is wholly inside one window wherever it
// starts; the gating blocks of integrated loudness (400 ms every 0.1 s) and the
// short-term values (3 s every 0.1 s) are taken at step ends only. Integrated loudness
// and range come from 0.1 LU histograms: a fixed cost per reading however long the
// measurement, cached until the next step.
//
// process() never allocates and takes the lock once per completed slice and once per
// block. A meter made without channel weights measures nothing: its readings stay at
// "no value".

#include "sonacore/DSP/KWeightingFilter.h"
#include "sonacore/DSP/TruePeakDetector.h"
#include "sonacore/Metrics/GatingHistogram.h"
#include "sonacore/Metrics/LoudnessMetric.h"
#include "sonacore/Metrics/LoudnessReadings.h"

#include <array>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace sonacore {

class LoudnessMeter {
public:
    // What the meter holds of a whole measurement, apart from its filters, interpolators and
    // windows: the gating blocks of integrated loudness and of loudness range (their
    // histograms, in LUFS), the momentary and short-term maxima (LUFS) and the true-peak
    // maximum (linear). Every block is kept at the loudness it was measured at (the
    // channels' weighted power sum), so the state does not depend on the rate or on the
    // number of channels: a meter made for another input can go on with it.
    struct SessionState {
        GatingHistogram integrated;
        GatingHistogram range;
        double maxMomentary = LoudnessReadings::noValue;
        double maxShortTerm = LoudnessReadings::noValue;
        double truePeakMaxLinear = 0.0;
        bool measured = false; // a sample reached the true-peak detectors
        bool operator==(const SessionState&) const = default;
    };

    // One weight per input channel (1.0 for left, right and centre; 1.41 for surround
    // channels in BS.1770).
    LoudnessMeter(double sampleRate, std::vector<double> channelWeights);

    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // One block: one sample array per input channel, aligned in time. Measures the
    // shortest array's length; arrays beyond the weights are ignored.
    void process(std::span<const std::span<const float>> channels);
    // A block that is not measured (audio whose level is not settled): the K-weighting
    // filters and the true-peak interpolators run through it, so that the next measured
    // block continues what they remember instead of meeting a seam; no reading, maximum
    // or step moves. Same thread and same arrays as process().
    void followUnmeasured(std::span<const std::span<const float>> channels);
    // The samples from the next block on do not continue the ones before (a restart on
    // another input, samples again after a stretch without): the K-weighting filters and
    // the true-peak interpolators forget the old signal and take up the new one where it
    // starts; every reading, maximum and step goes on. Same thread as process().
    void restartInput();

    // All seven readings, taken together under the lock. A reading of something measured
    // that lies below the measuring range (measuringRange::floorLUFS; silence included) is
    // measuringRange::underRangeDB; no value (negative infinity) is left for what was not
    // measured yet: a window not yet filled, no sample since the reset, and an integrated
    // loudness or range that no block passes the gates for.
    LoudnessReadings readings() const;
    double value(LoudnessMetric metric) const { return readings()[metric]; }

    // Restarts integrated loudness, range and the maxima; momentary and short-term
    // continue without a gap (the 3 s window and the filter states are kept). Maxima
    // and histograms then take only windows that start after the reset (to the slice).
    void reset();

    // The session state, taken under the lock.
    SessionState sessionState() const;
    // Goes on with a session measured by another meter (a restart on another input): its
    // gating blocks join this meter's, and each maximum is the larger of both. Windows,
    // filters and interpolators are left as they are: the new input's windows fill from its
    // own samples.
    void continueSession(const SessionState& state);

    double sampleRate() const { return sampleRate_; }
    const std::vector<double>& channelWeights() const { return channelWeights_; }
    int channelCount() const { return static_cast<int>(channelWeights_.size()); }
    // Frames per 0.1 s step (4800 at 48 kHz).
    int stepLength() const { return stepLength_; }

private:
    static constexpr int ringSize = 30;      // 3 s of 0.1 s steps
    static constexpr int momentarySteps = 4; // 400 ms
    static constexpr int slicesPerStep = 10; // momentary evaluated every 10 ms
    static constexpr int momentarySlices = momentarySteps * slicesPerStep;
    static constexpr double absoluteGate = -70.0; // LUFS

    void completeSlice(double sum, int frames, const double* stepEnergy);
    void completeStep(double energy);
    double recentMean(int k) const;
    double unlockedIntegrated() const;
    double unlockedRange() const;

    double sampleRate_;
    std::vector<double> channelWeights_;
    mutable std::mutex lock_;
    int stepLength_ = 1;
    std::vector<KWeightingFilter> filters_;
    std::vector<TruePeakDetector> truePeaks_;

    // The step being filled (capture thread only): per-channel running sums of the
    // K-weighted squares and the frames in the step.
    std::vector<double> stepSums_;
    int stepFrames_ = 0;
    // Slice j of a step ends after sliceEnds_[j] of its frames; the slice being filled
    // and each channel's running sum at the start of it.
    std::array<int, slicesPerStep> sliceEnds_{};
    int slice_ = 0;
    std::vector<double> sliceMarks_;

    // Guarded by lock_.
    double truePeakMaxLinear_ = 0.0;
    bool measuredSinceReset_ = false; // a sample reached the true-peak detectors since the reset
    std::array<double, ringSize> steps_{};
    int stepWrite_ = 0;
    int stepsFilled_ = 0;
    // Ring of the last 40 slices: weighted sums of squares and their frame counts.
    std::array<double, momentarySlices> sliceSums_{};
    std::array<int, momentarySlices> sliceFrames_{};
    int sliceWrite_ = 0;
    int slicesFilled_ = 0;
    long long slicesSinceReset_ = 0; // slices completed since the last reset, the partial one included
    std::optional<double> momentaryEnergy_;
    std::optional<double> shortTermEnergy_;
    double maxMomentary_ = LoudnessReadings::noValue;
    double maxShortTerm_ = LoudnessReadings::noValue;
    GatingHistogram integratedHistogram_;
    GatingHistogram rangeHistogram_;
    mutable std::optional<double> cachedIntegrated_;
    mutable std::optional<double> cachedRange_;
};

} // namespace sonacore
