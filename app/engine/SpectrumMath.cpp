/*
 * Tilts, averages and maps lists of decibel levels for the analysis pass and the views. The
 * functions that return a list size a vector and call their buffer-writing counterpart, so the
 * arithmetic for each sits in one place. Nothing about an average is kept here: the caller owns
 * the state and the weight and hands the same pair back on each pass. Spectrogram rows find their
 * bins through cellSource and read them through cellLevel, whether directly or by way of a stored
 * map, which is why both routes give the same row. A map has to be filled for a bin count before a
 * row is read through it.
 */
#include "engine/SpectrumMath.h"

#include "sonacore/DSP/FastLog.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tonvista {

namespace {

// 10^(level / 10) and 10 * log10(power) through exp and log, which cost less than pow and
// log10 on the analysis path.
constexpr double nepersPerDecibelPower = 0.23025850929940457; // ln(10) / 10
constexpr double decibelsPerNeperPower = 4.3429448190325175;  // 10 / ln(10)
// -30 dB gives exp(-6.9078) = 0.001.
inline double powerOf(double levelDB)
{
    return std::exp(levelDB * nepersPerDecibelPower);
}
// Needs a power above 0, since the logarithm of 0 is minus infinity; the caller clamps to the
// floor first.
inline double levelOf(double power)
{
    return decibelsPerNeperPower * std::log(power);
}

} // namespace

std::vector<double> SpectrumMath::octaveNormalized(std::span<const double> levels, int fftSize, double sampleRate)
{
    std::vector<double> result(levels.begin(), levels.end());
    octaveNormalize(result, fftSize, sampleRate);
    return result;
}

void SpectrumMath::octaveNormalize(std::span<double> levels, int fftSize, double sampleRate)
{
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const double f = sampleRate * static_cast<double>(i) / static_cast<double>(fftSize);
        // Bin 0 is skipped because its logarithm would be minus infinity. At 48000 Hz and size
        // 4800 a bin is 10 Hz wide, so bin 200 (2000 Hz) gains 3.01 dB and bin 50 (500 Hz) loses
        // 3.01 dB.
        if (f > 0.0) {
            levels[i] += 10.0 * std::log10(f / 1000.0);
        }
    }
}

void SpectrumMath::octaveNormalizationDB(int fftSize, double sampleRate, std::span<double> offsetsDB)
{
    for (std::size_t i = 0; i < offsetsDB.size(); ++i) {
        const double f = sampleRate * static_cast<double>(i) / static_cast<double>(fftSize);
        // Has to stay the same expression as in octaveNormalize: a reordered product or quotient
        // could round differently, and the two would no longer agree to the last bit.
        offsetsDB[i] = f > 0.0 ? 10.0 * std::log10(f / 1000.0) : 0.0;
    }
}

std::vector<double> SpectrumMath::smoothedLevelsDB(std::span<const double> newLevelsDB, std::vector<double>& state,
    double& totalWeight, sonacore::TimeWeighting timeWeighting, double elapsedSeconds)
{
    std::vector<double> out(newLevelsDB.size());
    smoothedLevelsDB(newLevelsDB, state, totalWeight, timeWeighting, elapsedSeconds, out);
    return out;
}

void SpectrumMath::smoothedLevelsDB(std::span<const double> newLevelsDB, std::vector<double>& state,
    double& totalWeight, sonacore::TimeWeighting timeWeighting, double elapsedSeconds, std::span<double> out)
{
    // A shorter `out` limits only what is written back; the state is still updated for every new
    // level.
    const std::size_t n = std::min(newLevelsDB.size(), out.size());
    const double dt = elapsedSeconds;
    // The first pass comes through here too, with an empty state. The time weighting plays no part
    // in a restart, and the levels handed back are not floored.
    if (state.size() != newLevelsDB.size()) {
        state.resize(newLevelsDB.size());
        for (std::size_t i = 0; i < newLevelsDB.size(); ++i) {
            state[i] = powerOf(newLevelsDB[i]);
        }
        // The pass just taken counts towards the mean, so a second infinite pass of equal length
        // gets a weight of one half.
        totalWeight = dt;
        std::copy_n(newLevelsDB.begin(), n, out.begin());
        return;
    }
    switch (timeWeighting) {
    case sonacore::TimeWeighting::fast:
    case sonacore::TimeWeighting::slow: {
        const double tau = timeWeighting == sonacore::TimeWeighting::fast ? 0.125 : 1.0;
        // The share of the old power that stays. Fast with dt = 0.125 keeps exp(-1) = 0.368 and
        // moves 63.2% of the way to the new power; dt = 0 keeps everything.
        const double a = std::exp(-dt / tau);
        for (std::size_t i = 0; i < state.size(); ++i) {
            state[i] += (1.0 - a) * (powerOf(newLevelsDB[i]) - state[i]);
        }
        break;
    }
    case sonacore::TimeWeighting::infinite: {
        const double w = totalWeight;
        // With w = 0.3 s, dt = 0.1 s, a state of 1 and a new power of 5, the mean becomes (0.3 +
        // 0.5) / 0.4 = 2. Apart from a restart, only this case changes totalWeight.
        const double total = w + dt;
        for (std::size_t i = 0; i < state.size(); ++i) {
            const double power = powerOf(newLevelsDB[i]);
            // A zero total (dt 0 on the first passes) keeps the state instead of dividing by 0.
            state[i] = total > 0.0 ? (w * state[i] + dt * power) / total : state[i];
        }
        totalWeight = total;
        break;
    }
    case sonacore::TimeWeighting::none:
        for (std::size_t i = 0; i < state.size(); ++i) {
            state[i] = powerOf(newLevelsDB[i]);
        }
        break;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The clamp keeps a power of 0 out of the logarithm. It applies to the output alone, so
        // the state goes on averaging the true powers.
        out[i] = levelOf(std::max(state[i], 1e-12));
    }
}

void SpectrumMath::smoothedLevelsDB(std::span<const double> newLevelsDB, std::span<const double> newPower,
    std::vector<double>& state, double& totalWeight, sonacore::TimeWeighting timeWeighting, double elapsedSeconds,
    std::span<double> out)
{
    // The same floor in two units: 10 * log10(1e-12) = -120. Changing one without the other would
    // make the result jump when the averaging is switched to or from none.
    constexpr double floorPower = 1e-12;
    constexpr double floorDB = levelFloorDB;
    const std::size_t n = std::min(newLevelsDB.size(), out.size());
    // Entries without a matching power are left alone by the averages below, and start at 0 after
    // a restart.
    const std::size_t count = std::min(newLevelsDB.size(), newPower.size());
    const double dt = elapsedSeconds;
    if (state.size() != newLevelsDB.size()) {
        state.assign(newPower.begin(), newPower.begin() + static_cast<std::ptrdiff_t>(count));
        // The state must end up as long as the levels, even when fewer powers came in; otherwise
        // the next pass would see a different length and restart again.
        state.resize(newLevelsDB.size(), 0.0);
        totalWeight = dt;
        std::copy_n(newLevelsDB.begin(), n, out.begin());
        return;
    }
    switch (timeWeighting) {
    case sonacore::TimeWeighting::fast:
    case sonacore::TimeWeighting::slow: {
        const double tau = timeWeighting == sonacore::TimeWeighting::fast ? 0.125 : 1.0;
        // Here `a` is the share of the new power, the complement of `a` in the overload without
        // powers. Slow with dt = 0.1 gives 1 - exp(-0.1) = 0.095.
        const double a = 1.0 - std::exp(-dt / tau);
        for (std::size_t i = 0; i < count; ++i) {
            state[i] += a * (newPower[i] - state[i]);
        }
        break;
    }
    case sonacore::TimeWeighting::infinite: {
        const double w = totalWeight;
        const double total = w + dt;
        // A zero total (dt 0 on the first passes) keeps the state instead of dividing by 0.
        if (total > 0.0) {
            for (std::size_t i = 0; i < count; ++i) {
                state[i] = (w * state[i] + dt * newPower[i]) / total;
            }
        }
        totalWeight = total;
        break;
    }
    case sonacore::TimeWeighting::none:
        // The state is the new powers; their levels are the new levels themselves.
        std::copy_n(newPower.begin(), count, state.begin());
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = std::max(newLevelsDB[i], floorDB);
        }
        return;
    }
    // Past the restart check the state is as long as newLevelsDB, so taking its first n entries
    // stays in range.
    sonacore::FastLog::powerToDB(std::span<const double>(state).first(n), floorPower, out.first(n));
}

std::vector<double> SpectrumMath::logSpacedFrequencies(int count, double minHz, double maxHz)
{
    // Also keeps count - 1 from being 0 in the division below.
    if (count < 2) {
        return {minHz};
    }
    std::vector<double> result(static_cast<std::size_t>(count));
    // Both ends must be above 0 Hz for their logarithms to be finite.
    const double lo = std::log10(minHz);
    const double span = std::log10(maxHz) - lo;
    for (int i = 0; i < count; ++i) {
        // Four frequencies from 20 to 20000 Hz have a span of 3 decades and come out as 20, 200,
        // 2000 and 20000.
        result[static_cast<std::size_t>(i)] = std::pow(10.0, lo + span * i / (count - 1));
    }
    return result;
}

const std::vector<double>& SpectrumMath::spectrogramFrequencies()
{
    // A function-local static is initialised on the first call, even when several threads arrive
    // together, and the reference stays good for later calls. Neighbouring cells differ by a
    // factor of 1000^(1/1023), about 1.0068.
    static const std::vector<double> frequencies = logSpacedFrequencies(1024, 20.0, 20000.0);
    return frequencies;
}

std::vector<float> SpectrumMath::spectrogramRow(
    std::span<const double> levelsDB, std::span<const double> frequencies, double sampleRate, int fftSize)
{
    std::vector<float> row(frequencies.size());
    spectrogramRow(levelsDB, frequencies, sampleRate, fftSize, row);
    return row;
}

namespace {

// Where one cell of a spectrogram row reads its level among `binCount` bins.
struct CellSource {
    // Both bounds are inclusive and, for a non-zero bin count, below it.
    std::size_t lower = 0;
    std::size_t upper = 0;
    double fraction = 0.0;
    bool strongest = false; // the highest of bins lower … upper rather than the interpolation
};

// Picks between two readings: the strongest of several bins where the cell's band is wider than a
// bin, and interpolation elsewhere. For no bins it returns index 0, which must not be used to
// read, so callers deal with empty levels themselves.
CellSource cellSource(
    std::span<const double> frequencies, std::size_t c, double sampleRate, int fftSize, std::size_t binCount)
{
    CellSource source;
    if (binCount == 0)
        return source;
    const double binsPerHz = static_cast<double>(fftSize) / sampleRate;
    const std::size_t n = frequencies.size();
    const double f = frequencies[c];
    // A lone frequency has no neighbour to define a band, so it is interpolated.
    if (n > 1) {
        // The band's edges: the geometric means with the neighbours, mirrored at the ends.
        const double below = c > 0 ? frequencies[c - 1] : f * f / frequencies[c + 1];
        const double above = c + 1 < n ? frequencies[c + 1] : f * f / frequencies[c - 1];
        const double lo = std::sqrt(below * f) * binsPerHz;
        const double hi = std::sqrt(f * above) * binsPerHz;
        // Written so that a frequency that is not a number or not positive fails the test.
        if (below > 0.0 && f > 0.0 && above > 0.0 && hi - lo > 1.0) {
            // The bins k with lo <= k < hi, within the levels.
            const double first = std::max(std::ceil(lo), 0.0);
            // The upper edge is exclusive, so a bin exactly on the edge two cells share goes to
            // the higher cell only. For cells at 100, 200 and 400 Hz, 48000 Hz and size 4096, the
            // middle band runs from 12.07 to 24.14 and takes bins 13 to 24.
            const double last = std::min(std::ceil(hi) - 1.0, static_cast<double>(binCount - 1));
            // A band entirely past the last bin leaves first above last and falls through to the
            // code below, which reads the last bin.
            if (first <= last) {
                source.lower = static_cast<std::size_t>(first);
                source.upper = static_cast<std::size_t>(last);
                source.strongest = true;
                return source;
            }
        }
    }
    // The fractional bin position: 1000 Hz at 48000 Hz and size 4096 is 85.33, so bins 85 and 86
    // are mixed with fraction 0.33.
    const double p = f * binsPerHz;
    const double fl = std::floor(p);
    // Negated on purpose of the comparison rules: a value that is not a number fails `fl >= 0.0`
    // and lands here, while a plain `fl < 0.0` would send it on to the last bin.
    if (!(fl >= 0.0)) { // below bin 0, or not a number
        source.lower = source.upper = 0;
    } else if (fl < static_cast<double>(binCount - 1)) {
        source.lower = static_cast<std::size_t>(fl);
        source.upper = source.lower + 1;
        source.fraction = p - fl;
    } else {
        source.lower = source.upper = binCount - 1;
    }
    return source;
}

float cellLevel(const double* levels, std::size_t lower, std::size_t upper, double fraction, bool strongest)
{
    const double lo = levels[lower];
    if (strongest) {
        double best = lo;
        for (std::size_t k = lower + 1; k <= upper; ++k)
            best = std::max(best, levels[k]);
        return static_cast<float>(best);
    }
    // Equal bounds return the level itself; with a level of minus infinity the difference would
    // not be a number.
    return static_cast<float>(upper == lower ? lo : lo + fraction * (levels[upper] - lo));
}

} // namespace

void SpectrumMath::spectrogramRow(std::span<const double> levelsDB, std::span<const double> frequencies,
    double sampleRate, int fftSize, std::span<float> out)
{
    const std::size_t n = std::min(frequencies.size(), out.size());
    const std::size_t count = levelsDB.size();
    for (std::size_t c = 0; c < n; ++c) {
        // Checked before cellLevel, which reads levels[lower] unconditionally.
        if (count == 0) {
            out[c] = -160.0f;
            continue;
        }
        const CellSource s = cellSource(frequencies, c, sampleRate, fftSize, count);
        out[c] = cellLevel(levelsDB.data(), s.lower, s.upper, s.fraction, s.strongest);
    }
}

void SpectrumMath::spectrogramRowInterpolation(
    std::span<const double> frequencies, double sampleRate, int fftSize, std::size_t binCount, RowInterpolation& map)
{
    const std::size_t cells = frequencies.size();
    // Kept so that spectrogramRow can tell whether the stored indices fit the levels it is given.
    map.binCount = binCount;
    map.lower.resize(cells);
    map.upper.resize(cells);
    map.fraction.resize(cells);
    map.strongest.resize(cells);
    for (std::size_t c = 0; c < cells; ++c) {
        const CellSource s = cellSource(frequencies, c, sampleRate, fftSize, binCount);
        map.lower[c] = s.lower;
        map.upper[c] = s.upper;
        map.fraction[c] = s.fraction;
        map.strongest[c] = s.strongest ? 1 : 0;
    }
}

void SpectrumMath::spectrogramRow(std::span<const double> levelsDB, const RowInterpolation& map, std::span<float> out)
{
    const std::size_t n
        = std::min({map.lower.size(), map.upper.size(), map.fraction.size(), map.strongest.size(), out.size()});
    // The stored indices reach up to binCount - 1, so shorter levels would be read past their end,
    // and longer ones would have the wrong cells at the top.
    if (levelsDB.empty() || levelsDB.size() != map.binCount) {
        std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), -160.0f);
        return;
    }
    const double* const levels = levelsDB.data();
    for (std::size_t c = 0; c < n; ++c) {
        out[c] = cellLevel(levels, map.lower[c], map.upper[c], map.fraction[c], map.strongest[c] != 0);
    }
}

} // namespace tonvista
