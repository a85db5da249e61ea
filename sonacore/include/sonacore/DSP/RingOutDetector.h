#pragma once
// Watches one channel's line spectrum, frame by frame, for acoustic feedback: a narrow
// tone that stays at one frequency and keeps getting louder. Every tonal peak is followed
// over time as a track; a track that has grown steadily for long enough, at a steady
// frequency, well above its noise floor, and that is not part of a harmonic series (music,
// speech) raises an alert with its frequency, note, and a suggested notch cut and Q.
//
// Use: construct at set-up with the sample rate and FFT size of the spectra, then call
// update() once per analysed frame with the spectrum in dB and in linear power (the two
// forms the analysis keeps; see PeakPicker) and the frame's time from a
// monotonic clock (std::chrono::steady_clock, or any time line the caller keeps: tests pass
// synthetic times), then read currentLiveAlert(). update() never throws, and once its
// buffers have grown to the number of tracks and history a signal needs it allocates
// nothing (buffers are reserved at construction for 60 frames a second).
//
// Not thread-safe: one channel's analysis calls it, one frame at a time.

#include "sonacore/DSP/PeakPicker.h"
#include "sonacore/DSP/RingAlert.h"
#include "sonacore/Enum.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace sonacore {

class RingOutDetector {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // How readily the detector alerts; stored by its raw value ("low", "normal", "high").
    enum class Sensitivity { low, normal, high };

    // The five fields a sensitivity sets. A higher sensitivity alerts sooner (younger
    // tracks, slower growth, smaller rise, less prominence) and tolerates more frequency
    // wobble.
    struct SensitivityValues {
        double minTrackAgeSeconds;
        double minGrowthRateDBPerSecond;
        double minTotalRiseDB;
        double maxFrequencyDeviationCents;
        double minAlertProminenceDB;
    };
    static constexpr SensitivityValues lowSensitivity{.minTrackAgeSeconds = 1.5,
        .minGrowthRateDBPerSecond = 3.0,
        .minTotalRiseDB = 9.0,
        .maxFrequencyDeviationCents = 6.0,
        .minAlertProminenceDB = 15.0};
    static constexpr SensitivityValues normalSensitivity{.minTrackAgeSeconds = 1.0,
        .minGrowthRateDBPerSecond = 2.0,
        .minTotalRiseDB = 6.0,
        .maxFrequencyDeviationCents = 10.0,
        .minAlertProminenceDB = 12.0};
    static constexpr SensitivityValues highSensitivity{.minTrackAgeSeconds = 0.6,
        .minGrowthRateDBPerSecond = 1.0,
        .minTotalRiseDB = 4.0,
        .maxFrequencyDeviationCents = 20.0,
        .minAlertProminenceDB = 9.0};
    static constexpr const SensitivityValues& valuesOf(Sensitivity sensitivity)
    {
        switch (sensitivity) {
        case Sensitivity::low:
            return lowSensitivity;
        case Sensitivity::normal:
            return normalSensitivity;
        case Sensitivity::high:
            return highSensitivity;
        }
        return normalSensitivity;
    }

    // Every field at its default, the sensitivity fields at the normal sensitivity; only the
    // peak picker has none (set it by name: Configuration{.peakPicker = picker}).
    struct Configuration {
        PeakPicker::Configuration peakPicker;            // how each frame's peaks are found
        double trackingToleranceMinBins = 2.0;           // least peak-to-track matching tolerance, bins
        double trackingToleranceSemitoneFraction = 0.25; // matching tolerance, fraction of a semitone
        double emaTimeConstantSeconds = 0.3;             // time constant of a track's smoothed level and frequency
        double historyDurationSeconds = 2.0;             // how far back a track's history reaches
        double maxMissedSeconds = 0.075;                 // a track unmatched for longer is dropped
        // Youngest track that may alert.
        double minTrackAgeSeconds = normalSensitivity.minTrackAgeSeconds;
        // Least growth rate of both slope tests.
        double minGrowthRateDBPerSecond = normalSensitivity.minGrowthRateDBPerSecond;
        // Least rise of the smoothed level over the history.
        double minTotalRiseDB = normalSensitivity.minTotalRiseDB;
        double nearRunningMaxToleranceDB = 0.3;  // how far below its running maximum the level may be
        int bandwidthMaxSearchBins = 50;         // search limit of the -3 dB bandwidth, per side
        double minBandwidthResolutionBins = 3.0; // narrower bandwidths count as unresolved
        double minQ = 0.7;                       // lowest suggested Q
        double maxQ = 30.0;                      // highest suggested Q
        double qResolutionCeiling = 15.0;        // highest Q suggested from an unresolved bandwidth
        double minSuggestedCutDB = 3.0;          // smallest suggested cut, magnitude
        double maxSuggestedCutDB = 12.0;         // largest suggested cut, magnitude
        double recentGrowthWindowSeconds = 0.5;  // window of the recent slope test
        // Allowed frequency wobble of a track.
        double maxFrequencyDeviationCents = normalSensitivity.maxFrequencyDeviationCents;
        double minFrequencyDeviationBins = 0.25; // allowed wobble never below this many bins
        // Least height above the noise floor to alert.
        double minAlertProminenceDB = normalSensitivity.minAlertProminenceDB;
        int harmonicPartnerLimit = 2;          // this many harmonic partners mean a harmonic series; < 1 = off
        int maxHarmonicNumber = 6;             // highest harmonic number considered
        double harmonicRatioTolerance = 0.015; // relative tolerance of a harmonic match

        // The defaults with the five sensitivity fields of `sensitivity`.
        static Configuration of(Sensitivity sensitivity, PeakPicker::Configuration peakPicker);

        // Overwrites exactly the five sensitivity fields (minTrackAgeSeconds,
        // minGrowthRateDBPerSecond, minTotalRiseDB, maxFrequencyDeviationCents,
        // minAlertProminenceDB) with the values of `sensitivity`.
        void apply(Sensitivity sensitivity);

        bool operator==(const Configuration&) const = default;
    };

    RingOutDetector(double sampleRate, int fftSize, Configuration configuration);
    ~RingOutDetector();
    RingOutDetector(const RingOutDetector&) = delete;
    RingOutDetector& operator=(const RingOutDetector&) = delete;

    // Analyses one frame: spectrumDB[i] is the level in dB at i x sampleRate / fftSize and
    // spectrumPower[i] the same bin's linear power, 10^(spectrumDB[i] / 10) (spans of
    // different lengths find no peaks); frameTime comes from a monotonic clock. Returns the
    // alerts raised for the first time in this frame, ascending in frequency (valid until
    // the next update or reset), and replaces currentLiveAlert with the strongest alert of
    // a matched, alerted track.
    std::span<const RingAlert> update(
        std::span<const double> spectrumDB, std::span<const double> spectrumPower, TimePoint frameTime);

    // Drops every track and the live alert; the configuration stays.
    void reset();

    const std::optional<RingAlert>& currentLiveAlert() const { return currentLiveAlert_; }
    const Configuration& configuration() const { return configuration_; }
    // Takes effect from the next frame; the tracks are kept.
    void setConfiguration(const Configuration& configuration);

private:
    friend class RingOutDetectorProbe; // white-box access for the unit tests

    struct Sample {
        TimePoint date;
        double levelDB;     // the track's smoothed level after this frame
        double rawLevelDB;  // the matched peak's own level
        double frequencyHz; // the matched peak's own frequency
    };

    // A track's history, oldest first: a ring buffer that keeps its storage when emptied.
    class History {
    public:
        std::size_t size() const { return count_; }
        const Sample& operator[](std::size_t i) const { return storage_[slot(i)]; }
        Sample& operator[](std::size_t i) { return storage_[slot(i)]; }
        const Sample& front() const { return (*this)[0]; }
        const Sample& back() const { return (*this)[count_ - 1]; }
        // True while every sample came no earlier than the one before (frame times ascend).
        bool ordered() const { return ordered_; }
        void clear()
        {
            head_ = count_ = 0;
            ordered_ = true;
        }
        void reserve(std::size_t capacity);
        void push_back(const Sample& sample);
        void pop_front()
        {
            head_ = head_ + 1 == storage_.size() ? 0 : head_ + 1;
            --count_;
        }
        // Keeps the first `count` samples.
        void truncate(std::size_t count) { count_ = std::min(count, count_); }

    private:
        std::size_t slot(std::size_t i) const
        {
            const std::size_t s = head_ + i;
            return s >= storage_.size() ? s - storage_.size() : s;
        }
        std::vector<Sample> storage_;
        std::size_t head_ = 0;
        std::size_t count_ = 0;
        bool ordered_ = true;
    };

    struct Track {
        TimePoint firstSeenDate;
        TimePoint lastUpdateDate;
        double emaLevelDB = 0.0;
        double emaFrequencyHz = 0.0;
        History history;
        double runningMaxEmaLevelDB = 0.0;
        bool hasAlerted = false;
        bool matched = false; // matched by a peak in the current frame
    };

    void startTrack(const TonalPeak& peak, TimePoint t);
    void updateTrack(Track& track, const TonalPeak& peak, TimePoint t);
    bool trackSatisfiesGrowth(const Track& track) const;
    bool looksLikeFeedback(const TonalPeak& peak, std::span<const TonalPeak> peaks, double binWidth) const;
    std::optional<RingAlert> makeAlert(
        std::span<const double> spectrumDB, const TonalPeak& peak, double frequencyHz, TimePoint t);
    // Least-squares slope in dB per second of the smoothed (raw = false) or raw levels of
    // the history's samples no more than maxAgeSeconds older than `now`; std::nullopt for
    // fewer than two such samples or no spread in time.
    static std::optional<double> linearRegressionSlopePerSecond(
        const History& history, bool raw, TimePoint now, double maxAgeSeconds);

    // Worked out from the configuration, the rate and the size when they are set, not per frame.
    void deriveConstants();

    Configuration configuration_;
    double sampleRate_;
    int fftSize_;
    double binWidthHz_ = 0.0;         // sampleRate / fftSize
    double semitoneTolerance_ = 0.0;  // 2^(trackingToleranceSemitoneFraction / 12) - 1
    double deviationTolerance_ = 0.0; // 2^(maxFrequencyDeviationCents / 1200) - 1
    std::vector<Track> tracks_;       // live tracks in creation order
    std::vector<Track> spare_;        // dropped tracks, kept for their history storage
    std::size_t historyReserve_;      // samples reserved per track history
    std::optional<RingAlert> currentLiveAlert_;
    std::vector<RingAlert> newAlerts_;
    PeakPicker::Workspace peakWorkspace_;
    std::mt19937_64 idSource_; // seeded once at construction; alert identifiers need no more
};

template <>
struct EnumTraits<RingOutDetector::Sensitivity> {
    static constexpr std::array cases{
        RingOutDetector::Sensitivity::low, RingOutDetector::Sensitivity::normal, RingOutDetector::Sensitivity::high};
    static constexpr std::array<std::string_view, 3> raw{"low", "normal", "high"};
};

} // namespace sonacore
