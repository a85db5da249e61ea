#pragma once
// Finds the tonal peaks of one magnitude spectrum: bins that stand out from a local noise
// floor by a set prominence, refined to a fraction of a bin by a parabola through the
// peak bin and its neighbours (in dB), the most prominent kept, returned in ascending
// frequency. Also measures a peak's -3 dB bandwidth. The front end of the ring-out
// detector, called once per analysed frame.
//
// A spectrum comes in the two forms the analysis keeps: spectrumDB holds n levels in dB and
// spectrumPower the same n bins as linear power (spectrumPower[i] = 10^(spectrumDB[i] / 10),
// within rounding or the error of a fast logarithm). The floor is estimated on the powers,
// every test and the interpolation work on the levels, so no bin is raised back from dB.
// Bin i stands for i x binWidth, binWidth = sampleRate / fftSize. Cost: linear in n (the
// box averages use prefix sums, so the noise-floor window width costs nothing) plus
// sorting the peaks found; no exponential, one logarithm per prominent local maximum.
//
// Nothing here throws. A configuration that cannot be used (a frequency that is not a
// finite number of bins, a negative maxPeaks) finds no peaks.

#include "sonacore/DSP/TonalPeak.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sonacore::PeakPicker {

struct Configuration {
    Configuration(double minFrequencyHz, double maxFrequencyHz, double prominenceThresholdDB, double minPeakLevelDB,
        double noiseFloorWindowHz, double noiseFloorGuardHz, int maxPeaks)
        : minFrequencyHz(minFrequencyHz)
        , maxFrequencyHz(maxFrequencyHz)
        , prominenceThresholdDB(prominenceThresholdDB)
        , minPeakLevelDB(minPeakLevelDB)
        , noiseFloorWindowHz(noiseFloorWindowHz)
        , noiseFloorGuardHz(noiseFloorGuardHz)
        , maxPeaks(maxPeaks)
    {
    }

    double minFrequencyHz;        // lowest frequency searched
    double maxFrequencyHz;        // highest frequency searched
    double prominenceThresholdDB; // least height above the local floor; bins above it are left out of the floor
    double minPeakLevelDB;        // least absolute level of the peak bin
    double noiseFloorWindowHz;    // half-width of the noise-floor averaging window
    double noiseFloorGuardHz;     // half-width of the guard region the average leaves out
    int maxPeaks;                 // most peaks returned; negative finds none

    bool operator==(const Configuration&) const = default;
};

// Where the search runs in a spectrum of a given size, rate and configuration: bin counts
// worked out once and kept by the workspace while those stay the same.
struct BinLayout {
    bool usable = false;         // false: nothing to search (too few bins, empty range, ...)
    std::int64_t windowBins = 0; // W: half-width of the floor window
    std::int64_t guardBins = 0;  // G: half-width of the guard region
    std::int64_t firstBin = 0;   // lo: first searched bin
    std::int64_t lastBin = 0;    // hi: last searched bin
    double binWidthHz = 0.0;
    double prominenceRatio = 0.0; // 10^(prominenceThresholdDB / 10)
};

// Buffers reused from frame to frame, so that picking allocates nothing once they have
// grown to the spectrum's size, and the bin layout of the last (size, rate, configuration).
// One per caller; not shared between threads.
class Workspace {
public:
    Workspace() = default;
    // Grows the buffers for spectra of up to `bins` levels (set-up, to avoid growing later).
    void reserve(std::size_t bins);

private:
    friend std::span<const TonalPeak> findPeaks(
        std::span<const double>, std::span<const double>, double, int, const Configuration&, Workspace&);
    const BinLayout& layout(std::size_t bins, double sampleRate, int fftSize, const Configuration& configuration);

    std::vector<double> power_; // bin powers without the prominent bins
    std::vector<double> prefix_;
    std::vector<std::int64_t> candidates_;
    std::vector<TonalPeak> peaks_;
    // The layout and what it was worked out for.
    BinLayout layout_;
    std::size_t layoutBins_ = 0;
    double layoutSampleRate_ = 0.0;
    int layoutFFTSize_ = 0;
    std::optional<Configuration> layoutConfiguration_;
};

// The peaks of the spectrum, ascending by frequency, at most configuration.maxPeaks.
// spectrumDB and spectrumPower are one spectrum (see above); spans of different lengths
// find no peaks.
std::vector<TonalPeak> findPeaks(std::span<const double> spectrumDB, std::span<const double> spectrumPower,
    double sampleRate, int fftSize, const Configuration& configuration);

// The same, into `workspace`: the result stays valid until the workspace is used again.
std::span<const TonalPeak> findPeaks(std::span<const double> spectrumDB, std::span<const double> spectrumPower,
    double sampleRate, int fftSize, const Configuration& configuration, Workspace& workspace);

// The -3 dB bandwidth in Hz of the peak at peakBin whose level is peakLevelDB: the
// distance between the points left and right of it where the spectrum (interpolated
// linearly in dB between bins) falls to peakLevelDB - 3. std::nullopt when either side
// does not fall that far within maxSearchBins bins or before the spectrum's end.
std::optional<double> measureBandwidth(
    std::span<const double> spectrumDB, int peakBin, double peakLevelDB, double binWidthHz, int maxSearchBins) noexcept;

} // namespace sonacore::PeakPicker
