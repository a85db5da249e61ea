#pragma once
// Shared helpers of the ring-out detector tests: the engine's settings, frame times on a
// synthetic monotonic time line, closed-form spectra, and white-box access to tracks.

#include "sonacore/DSP/RingOutDetector.h"

#include "sonacore/DSP/MusicalNoteNaming.h"
#include <chrono>
#include <cmath>
#include <span>
#include <vector>

namespace sonacore {

class RingOutDetectorProbe {
public:
    explicit RingOutDetectorProbe(RingOutDetector& detector) : d_(detector) { }

    struct TrackView {
        RingOutDetector::TimePoint firstSeenDate, lastUpdateDate;
        double emaLevelDB, emaFrequencyHz, runningMaxEmaLevelDB;
        bool hasAlerted;
        std::vector<RingOutDetector::TimePoint> historyDates;
    };

    std::size_t trackCount() const { return d_.tracks_.size(); }
    TrackView track(std::size_t i) const
    {
        const auto& t = d_.tracks_.at(i);
        TrackView view{t.firstSeenDate, t.lastUpdateDate, t.emaLevelDB, t.emaFrequencyHz, t.runningMaxEmaLevelDB,
            t.hasAlerted, {}};
        for (std::size_t k = 0; k < t.history.size(); ++k)
            view.historyDates.push_back(t.history[k].date);
        return view;
    }
    std::optional<RingAlert> makeAlert(std::span<const double> spectrumDB, const TonalPeak& peak, double frequencyHz)
    {
        return d_.makeAlert(spectrumDB, peak, frequencyHz, RingOutDetector::TimePoint{});
    }

private:
    RingOutDetector& d_;
};

namespace ringout_test {

constexpr double sampleRate = 48000.0;
constexpr int fftSize = 4096;
constexpr double binWidth = sampleRate / fftSize; // 11.71875 Hz
constexpr double frameRate = 60.0;

// The meter engine's peak-picker settings for an uncalibrated channel.
inline PeakPicker::Configuration enginePeakPicker()
{
    return PeakPicker::Configuration(80.0, 16000.0, 6.0, -60.0, 100.0, 12.0, 24);
}

inline RingOutDetector::Configuration engineConfiguration(
    RingOutDetector::Sensitivity sensitivity = RingOutDetector::Sensitivity::normal)
{
    return RingOutDetector::Configuration::of(sensitivity, enginePeakPicker());
}

// A time line of its own, as a steady clock would give it (the absolute origin is arbitrary).
inline RingOutDetector::TimePoint at(double seconds)
{
    return RingOutDetector::TimePoint{} + std::chrono::hours(1000)
        + std::chrono::nanoseconds(std::llround(seconds * 1e9));
}
inline RingOutDetector::TimePoint frame(int k)
{
    return at(k / frameRate);
}

// One frame of a spectrum given in dB, with the powers beside it as the analysis pass
// hands them to the detector.
inline std::span<const RingAlert> feed(
    RingOutDetector& detector, std::span<const double> levelsDB, RingOutDetector::TimePoint t)
{
    static thread_local std::vector<double> power;
    power.resize(levelsDB.size());
    for (std::size_t i = 0; i < levelsDB.size(); ++i)
        power[i] = std::pow(10.0, levelsDB[i] / 10.0);
    return detector.update(levelsDB, power, t);
}

inline double secondsBetween(RingOutDetector::TimePoint a, RingOutDetector::TimePoint b)
{
    return std::chrono::duration<double>(b - a).count();
}

// A line spectrum of fftSize / 2 bins on a flat 0 dB floor, with tones drawn as three-bin
// parabolas in dB, so the peak picker recovers each tone's position and level exactly.
struct Spectrum {
    std::vector<double> levels = std::vector<double>(fftSize / 2, 0.0);

    // A tone at fractional bin `position` whose top is `levelDB`; the neighbours lie
    // 6 dB x (1 + offset^2)-ish below, always above half the picker's prominence.
    Spectrum& tone(double position, double levelDB)
    {
        const int centre = static_cast<int>(std::lround(position));
        for (int i = centre - 1; i <= centre + 1; ++i)
            levels[static_cast<std::size_t>(i)] = levelDB - 6.0 * (i - position) * (i - position);
        return *this;
    }
    Spectrum& toneHz(double frequencyHz, double levelDB) { return tone(frequencyHz / binWidth, levelDB); }
};

} // namespace ringout_test
} // namespace sonacore
