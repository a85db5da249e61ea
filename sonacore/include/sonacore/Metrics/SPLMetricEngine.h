#pragma once
// The sound-level meter of one mono signal: calibrated A, C and Z weighted levels (Fast,
// Slow, Infinite, None), one-second peaks and Leq.

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/DSP/LeqAccumulator.h"
#include "sonacore/DSP/LevelDetector.h"
#include "sonacore/DSP/PeakDetector.h"
#include "sonacore/DSP/TimeWeighting.h"
#include "sonacore/DSP/Weighting.h"
#include "sonacore/DSP/WeightingFilter.h"
#include "sonacore/Metrics/SPLMetric.h"

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sonacore {

// Fed on the capture thread with every block of one channel, read on the main thread. Each
// block is scaled by the calibration's broadband offset (read afresh for every block), run
// through the A, C and Z weighting filters, and each weighted block feeds four level
// detectors (one per time weighting), a one-second peak detector and the Leq accumulators
// configured for that weighting.
//
// Every public operation holds the engine's lock from start to end, so a reader never sees a
// block half applied; the lock is not re-entrant. processBlock allocates nothing: blocks of
// any length go through fixed scratch buffers. Readings are in dB (dB SPL when calibrated,
// dB re a sample value of 1.0 otherwise).
class SPLMetricEngine {
public:
    struct LeqProgress {
        double elapsedFraction;
        bool isComplete;
        bool operator==(const LeqProgress&) const = default;
    };

    // What the engine holds of a whole session, apart from its filters and the detectors
    // that forget (Fast, Slow, None, the peaks): every Leq and the Infinite averages, each as
    // energy over time (the integral of the squared weighted signal, and the seconds it
    // spans), on the scale of `calibration` and `scaleShiftDB` above the session's first.
    // Independent of the sample rate, so that an engine made for another input (another
    // rate, or one side of a pair instead of a mono input) can go on with it.
    struct SessionState {
        struct Leq {
            std::string id;
            Weighting weighting;
            double integrationSeconds;
            double energy;
            double elapsedSeconds;
            bool operator==(const Leq&) const = default;
        };
        CalibrationProfile calibration;
        double scaleShiftDB = 0.0;
        std::vector<Leq> leqs;
        // The Infinite average of each weighting (A, C, Z): energy and seconds.
        std::array<double, 3> infiniteEnergy{};
        std::array<double, 3> infiniteSeconds{};
        bool operator==(const SessionState&) const = default;

        // A stereo pair's two sides as one signal: each Leq and average the power mean of
        // the sides' (what the pair reads, see ChannelProcessor::combine) over the longer
        // of their times. The calibration and shift are the left side's.
        static SessionState merged(const SessionState& left, const SessionState& right);
    };

    SPLMetricEngine(double sampleRate, CalibrationProfile calibration);

    SPLMetricEngine(const SPLMetricEngine&) = delete;
    SPLMetricEngine& operator=(const SPLMetricEngine&) = delete;

    // The key of a level detector: the weighting's raw value, "-", the time weighting's raw
    // value ("A-Fast" … "Z-None").
    static std::string detectorKey(Weighting weighting, TimeWeighting timeWeighting);

    double sampleRate() const { return sampleRate_; }

    // A copy of the profile in force. A new profile applies from the next block. What the
    // meter holds of earlier blocks (the weighting filters' memory, the time-weighted and
    // Infinite averages, the peaks, the Leq) moves with the scale at once, by the new
    // profile's scaleChangeDB() from the old one: every reading reads the same signal on
    // the new scale without a restart, and a compensated gain change (no change of scale)
    // moves nothing, the blocks before it having been read at the gain they had.
    CalibrationProfile calibration() const;
    void setCalibration(CalibrationProfile calibration);
    // dB by which the changes of scale since the engine was made have moved every SPL,
    // peak and Leq reading (0 until the first; a compensated gain change moves the offset
    // but not this).
    double scaleShiftDB() const;
    // A new engine that continues a session begun on another scale (a restart on another
    // input): its readings stand `shiftDB` above the session's first scale, as if the changes
    // of scale since had been made on it. Moves no reading.
    void continueScaleShift(double shiftDB);

    // The session state, taken under the lock.
    SessionState sessionState() const;
    // A new engine that goes on with a session (a restart on another input): takes the
    // state's calibration and scale shift (a later setCalibration moves what it holds to the
    // new scale, as it would a running engine's), its Leqs (replacing the engine's own) and
    // Infinite averages, converted to this engine's rate. Filters, the time-weighted
    // detectors and the peaks are left as they are (silent in a new engine).
    void continueSession(const SessionState& state);

    // A new Leq under `id` (the application uses "user"), replacing and so restarting any
    // Leq of that id.
    void configureLeq(const std::string& id, Weighting weighting, double integrationSeconds);
    // Restarts the Leq of `id`; nothing when there is none.
    void resetLeq(std::string_view id);
    // Every peak detector to silence (the reset of minimum and maximum readings).
    void resetPeakDetectors();
    // Every level and peak detector to silence; filters and Leq accumulators keep running.
    void resetAllDetectors();
    // The Fast, Slow and None level detectors and every peak detector to silence, so that
    // after a stretch without samples they read the new samples alone rather than fall or
    // rise from the last level. The Infinite averages and the Leq keep integrating; the
    // weighting filters start from silence too (the new samples do not continue the old),
    // and the peaks leave out their start as a new engine's do.
    void restartTimeWeightedDetectors();

    // One block of the channel, as captured (full scale 1.0).
    void processBlock(std::span<const float> samples);
    // One block that is not measured (its level is not settled): only the weighting filters
    // run over it, so that their memory follows the signal and the first block measured
    // after it meets no seam (a jump in a tone's phase would ring as a false peak).
    void followUnmeasured(std::span<const float> samples);

    // spl: the detector's level (-240 dB when silent); peak: the largest absolute weighted
    // sample of the last 0.9 to 1.0 s (-240 dB when silent); leq: the Leq of that id
    // (negative infinity before any sample or for an unknown id); loudness: negative infinity
    // (the loudness meter serves it).
    double value(const SPLMetric& metric) const;
    // The readings of a list of metrics in the order asked, under one lock.
    std::vector<double> values(std::span<const SPLMetric> metrics) const;
    // The same into `out` (its first metrics.size() entries; `out` at least that long),
    // without allocating: the capture thread's form.
    void values(std::span<const SPLMetric> metrics, std::span<double> out) const;
    // The same on the scale the engine started with: every SPL, peak and Leq reading at or
    // above floorDB() less scaleShiftDB() (taken under the same lock), one below it under
    // range (measuringRange::underRangeDB), the others as they are. These go on without a
    // step when the scale changes.
    void startScaleValues(std::span<const SPLMetric> metrics, std::span<double> out) const;
    // The floor of the measuring range on the engine's scale: measuringRange::floorDBFS plus
    // the calibration's broadband offset (dB SPL when calibrated), but never below -200 dB,
    // where the detectors' silent floor (-240 dB) lies on every scale.
    double floorDB() const;
    // None when no Leq has `id`.
    std::optional<LeqProgress> leqProgress(std::string_view id) const;

private:
    static constexpr std::size_t weightingCount = 3;
    static constexpr std::size_t timeWeightingCount = 4;
    // Blocks are processed in pieces of at most this many frames (a multiple of four, so that
    // the pieces sum exactly as one block would).
    static constexpr std::size_t chunkFrames = 512;

    struct LeqEntry {
        Weighting weighting;
        std::unique_ptr<LeqAccumulator> accumulator;
    };

    double valueLocked(const SPLMetric& metric) const;

    mutable std::mutex lock_;
    CalibrationProfile calibration_;
    double sampleRate_;
    // Indexed by weighting (A, C, Z) and time weighting (Fast, Slow, Infinite, None).
    std::vector<WeightingFilter> weightingFilters_;
    std::vector<PeakDetector> peakDetectors_;
    std::vector<std::array<LevelDetector, timeWeightingCount>> detectors_;
    std::map<std::string, LeqEntry, std::less<>> leqAccumulators_;
    // The broadband offset in force as an amplitude factor.
    double scale_ = 1.0;
    // See scaleShiftDB().
    double scaleShiftDB_ = 0.0;
    // One chunk (at most chunkFrames) scaled by `scale` into scaled_ and through the
    // weighting filters into weighted_. Under lock_.
    void filterChunk(std::span<const float> in, double scale);
    // For this many frames after the weighting filters start from silence (a new engine, a
    // restart), the A and C peaks leave out what the filters read: their own ring as they
    // meet a signal mid-waveform, tens of dB over a low tone's weighted level at first and
    // under 0.01 dB after 0.1 s, down to 16 Hz (Z has no filter, so none). Followed frames
    // count too.
    std::size_t filterStartFrames_ = 0;
    std::size_t filterStartFramesLeft_ = 0;
    // Scratch for processBlock, sized once.
    std::array<double, chunkFrames> scaled_{};
    std::array<std::array<double, chunkFrames>, weightingCount> weighted_{};
};

} // namespace sonacore
