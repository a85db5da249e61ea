#pragma once
// The meter engine's static spectrum functions: octave normalisation, RTA smoothing, the
// spectrogram's logarithmic frequency axis and the mapping of line levels onto it.
// MeterEngine derives from SpectrumMath, so these read as MeterEngine's own statics
// (MeterEngine::octaveNormalized, MeterEngine::spectrogramFrequencies ...).
//
// Each list-returning function has an overload that writes into a caller's buffer and
// allocates nothing; the analysis pass uses those. None of them throws.

#include "sonacore/DSP/TimeWeighting.h"

#include <span>
#include <vector>

namespace tonvista {

struct SpectrumMath {
    // Tilts a line spectrum by +3 dB per octave about 1 kHz: bin i (at fs * i / N) gains
    // 10 * log10(f / 1000) dB; bin 0 stays. Pink noise then reads flat.
    static std::vector<double> octaveNormalized(std::span<const double> levels, int fftSize, double sampleRate);
    static void octaveNormalize(std::span<double> levels, int fftSize, double sampleRate);

    // Averages level lists in the power domain. `state` holds the averaged powers and
    // `totalWeight` the averaged seconds (infinite averaging); both are updated. A state of
    // another length restarts the average: it takes the new powers, the weight becomes
    // elapsedSeconds and the new levels come back unchanged. Otherwise fast and slow are
    // exponential averages (time constants 0.125 s and 1 s), infinite is the time-weighted
    // mean of every pass, none takes the new powers. The result is floored at -120 dB.
    static std::vector<double> smoothedLevelsDB(std::span<const double> newLevelsDB, std::vector<double>& state,
                                                double& totalWeight, sonacore::TimeWeighting timeWeighting,
                                                double elapsedSeconds);
    // The same into `out`, of newLevelsDB's length. Allocates only when `state` must grow.
    static void smoothedLevelsDB(std::span<const double> newLevelsDB, std::vector<double>& state,
                                 double& totalWeight, sonacore::TimeWeighting timeWeighting, double elapsedSeconds,
                                 std::span<double> out);

    // `count` frequencies spaced evenly on a logarithmic axis from minHz to maxHz, both
    // included; [minHz] for a count below 2.
    static std::vector<double> logSpacedFrequencies(int count, double minHz, double maxHz);

    // The spectrogram's cell frequencies: 1024 from 20 Hz to 20 kHz. Built once.
    static const std::vector<double>& spectrogramFrequencies();

    // One spectrogram row: per frequency the line level at that frequency, interpolated
    // linearly between the two bins around it (the first bin below bin 0, the last above
    // the last bin); -160 dB per cell when there are no levels.
    static std::vector<float> spectrogramRow(std::span<const double> levelsDB, std::span<const double> frequencies,
                                             double sampleRate, int fftSize);
    // The same into `out`, of frequencies' length.
    static void spectrogramRow(std::span<const double> levelsDB, std::span<const double> frequencies,
                               double sampleRate, int fftSize, std::span<float> out);
};

} // namespace tonvista
