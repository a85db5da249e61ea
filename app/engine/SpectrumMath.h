#pragma once
// The spectrum functions of the analysis pass and the views: octave normalisation, RTA
// smoothing, the spectrogram's logarithmic frequency axis and the mapping of line levels
// onto it.
//
// Each list-returning function has an overload that writes into a caller's buffer and
// allocates nothing; the analysis pass uses those. None of them throws.

#include "sonacore/DSP/TimeWeighting.h"

#include <cstddef>
#include <span>
#include <vector>

namespace tonvista {

struct SpectrumMath {
    // The smoothed spectra's floor: a band or bin at it reads "at or below" this level, not
    // this level (digital silence sits here).
    static constexpr double levelFloorDB = -120.0;
    // Whether a smoothed level sits at `floorDB` or below it. The smoothing hands the floor
    // back through a logarithm (10·log10 of 1e-12, or the fast one within 1e-4 dB), a hair
    // off the constant, so a thousandth of a dB above it counts as at it.
    static constexpr bool isAtFloor(double levelDB, double floorDB = levelFloorDB)
    {
        return !(levelDB > floorDB + 1e-3);
    }

    // Tilts a line spectrum by +3 dB per octave about 1 kHz: bin i (at fs * i / N) gains
    // 10 * log10(f / 1000) dB; bin 0 stays. Pink noise then reads flat.
    static std::vector<double> octaveNormalized(std::span<const double> levels, int fftSize, double sampleRate);
    static void octaveNormalize(std::span<double> levels, int fftSize, double sampleRate);
    // The tilt itself, one offset per entry of `offsetsDB` (0 for bin 0): adding offset i to
    // level i is octaveNormalize to the last bit. Depends on the size and rate only, so the
    // analysis pass makes it once per rate.
    static void octaveNormalizationDB(int fftSize, double sampleRate, std::span<double> offsetsDB);

    // Averages level lists in the power domain. `state` holds the averaged powers and
    // `totalWeight` the averaged seconds (infinite averaging); both are updated. A state of
    // another length restarts the average: it takes the new powers, the weight becomes
    // elapsedSeconds and the new levels come back unchanged. Otherwise fast and slow are
    // exponential averages (time constants 0.125 s and 1 s), infinite is the time-weighted
    // mean of every pass, none takes the new powers. The result is floored at -120 dB.
    static std::vector<double> smoothedLevelsDB(std::span<const double> newLevelsDB, std::vector<double>& state,
        double& totalWeight, sonacore::TimeWeighting timeWeighting, double elapsedSeconds);
    // The same into `out`, of newLevelsDB's length. Allocates only when `state` must grow.
    static void smoothedLevelsDB(std::span<const double> newLevelsDB, std::vector<double>& state, double& totalWeight,
        sonacore::TimeWeighting timeWeighting, double elapsedSeconds, std::span<double> out);

    // The same averaging given the new levels' powers beside them (newPower[i] =
    // 10^(newLevelsDB[i] / 10), as the analysis pass has them from the magnitudes): no
    // exponential per entry, and the averaged powers come back in dB through
    // sonacore::FastLog (within 1e-4 dB: levels for display, not for figures compared to a
    // hundredth of a dB). With averaging none the new levels come back floored at -120 dB,
    // without a logarithm. Same state, weight and restart as above; allocates only when
    // `state` must grow.
    static void smoothedLevelsDB(std::span<const double> newLevelsDB, std::span<const double> newPower,
        std::vector<double>& state, double& totalWeight, sonacore::TimeWeighting timeWeighting, double elapsedSeconds,
        std::span<double> out);

    // `count` frequencies spaced evenly on a logarithmic axis from minHz to maxHz, both
    // included; [minHz] for a count below 2.
    static std::vector<double> logSpacedFrequencies(int count, double minHz, double maxHz);

    // The spectrogram's cell frequencies: 1024 from 20 Hz to 20 kHz. Built once.
    static const std::vector<double>& spectrogramFrequencies();

    // One spectrogram row, one cell per frequency. A cell's band reaches halfway (on the
    // logarithmic axis) to its neighbours' frequencies; the first and last cells reach as far
    // outwards as inwards. Where that band is wider than one bin, the cell is the strongest
    // level of the bins whose frequencies fall into it (a steady tone between two cells keeps
    // its level, however many bins a cell covers); elsewhere it is the level at the cell's
    // frequency, interpolated linearly between the two bins around it (the first bin below
    // bin 0, the last above the last bin). -160 dB per cell when there are no levels.
    static std::vector<float> spectrogramRow(
        std::span<const double> levelsDB, std::span<const double> frequencies, double sampleRate, int fftSize);
    // The same into `out`, of frequencies' length.
    static void spectrogramRow(std::span<const double> levelsDB, std::span<const double> frequencies, double sampleRate,
        int fftSize, std::span<float> out);

    // Where each cell of a row falls among `binCount` levels: a cell with strongest[c] set
    // reads the highest of levels[lower[c]] … levels[upper[c]] (both included); any other
    // reads levels[lower[c]] + fraction[c] * (levels[upper[c]] - levels[lower[c]]), or
    // levels[lower[c]] itself where upper = lower (below bin 0 and past the last bin). Made
    // once per (frequencies, rate, size); a row from it is spectrogramRow's row to the last
    // bit.
    struct RowInterpolation {
        std::size_t binCount = 0;
        std::vector<std::size_t> lower;
        std::vector<std::size_t> upper;
        std::vector<double> fraction;
        std::vector<unsigned char> strongest;
    };
    // Fills `map` for these cells and binCount levels; allocates only when it must grow.
    static void spectrogramRowInterpolation(std::span<const double> frequencies, double sampleRate, int fftSize,
        std::size_t binCount, RowInterpolation& map);
    // One row through a map made for levelsDB's length; every cell -160 dB (the row of no
    // levels) when the map was made for another length. Writes min(cells, out.size()) cells.
    static void spectrogramRow(std::span<const double> levelsDB, const RowInterpolation& map, std::span<float> out);
};

} // namespace tonvista
