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
inline double powerOf(double levelDB)
{
    return std::exp(levelDB * nepersPerDecibelPower);
}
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
        if (f > 0.0) {
            levels[i] += 10.0 * std::log10(f / 1000.0);
        }
    }
}

void SpectrumMath::octaveNormalizationDB(int fftSize, double sampleRate, std::span<double> offsetsDB)
{
    for (std::size_t i = 0; i < offsetsDB.size(); ++i) {
        const double f = sampleRate * static_cast<double>(i) / static_cast<double>(fftSize);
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
    const std::size_t n = std::min(newLevelsDB.size(), out.size());
    const double dt = elapsedSeconds;
    if (state.size() != newLevelsDB.size()) {
        state.resize(newLevelsDB.size());
        for (std::size_t i = 0; i < newLevelsDB.size(); ++i) {
            state[i] = powerOf(newLevelsDB[i]);
        }
        totalWeight = dt;
        std::copy_n(newLevelsDB.begin(), n, out.begin());
        return;
    }
    switch (timeWeighting) {
    case sonacore::TimeWeighting::fast:
    case sonacore::TimeWeighting::slow: {
        const double tau = timeWeighting == sonacore::TimeWeighting::fast ? 0.125 : 1.0;
        const double a = std::exp(-dt / tau);
        for (std::size_t i = 0; i < state.size(); ++i) {
            state[i] += (1.0 - a) * (powerOf(newLevelsDB[i]) - state[i]);
        }
        break;
    }
    case sonacore::TimeWeighting::infinite: {
        const double w = totalWeight;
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
        out[i] = levelOf(std::max(state[i], 1e-12));
    }
}

void SpectrumMath::smoothedLevelsDB(std::span<const double> newLevelsDB, std::span<const double> newPower,
    std::vector<double>& state, double& totalWeight, sonacore::TimeWeighting timeWeighting, double elapsedSeconds,
    std::span<double> out)
{
    constexpr double floorPower = 1e-12;
    constexpr double floorDB = -120.0;
    const std::size_t n = std::min(newLevelsDB.size(), out.size());
    const std::size_t count = std::min(newLevelsDB.size(), newPower.size());
    const double dt = elapsedSeconds;
    if (state.size() != newLevelsDB.size()) {
        state.assign(newPower.begin(), newPower.begin() + static_cast<std::ptrdiff_t>(count));
        state.resize(newLevelsDB.size(), 0.0);
        totalWeight = dt;
        std::copy_n(newLevelsDB.begin(), n, out.begin());
        return;
    }
    switch (timeWeighting) {
    case sonacore::TimeWeighting::fast:
    case sonacore::TimeWeighting::slow: {
        const double tau = timeWeighting == sonacore::TimeWeighting::fast ? 0.125 : 1.0;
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
    sonacore::FastLog::powerToDB(std::span<const double>(state).first(n), floorPower, out.first(n));
}

std::vector<double> SpectrumMath::logSpacedFrequencies(int count, double minHz, double maxHz)
{
    if (count < 2) {
        return {minHz};
    }
    std::vector<double> result(static_cast<std::size_t>(count));
    const double lo = std::log10(minHz);
    const double span = std::log10(maxHz) - lo;
    for (int i = 0; i < count; ++i) {
        result[static_cast<std::size_t>(i)] = std::pow(10.0, lo + span * i / (count - 1));
    }
    return result;
}

const std::vector<double>& SpectrumMath::spectrogramFrequencies()
{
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

void SpectrumMath::spectrogramRow(std::span<const double> levelsDB, std::span<const double> frequencies,
    double sampleRate, int fftSize, std::span<float> out)
{
    const std::size_t n = std::min(frequencies.size(), out.size());
    const std::size_t count = levelsDB.size();
    for (std::size_t c = 0; c < n; ++c) {
        if (count == 0) {
            out[c] = -160.0f;
            continue;
        }
        const double p = frequencies[c] * static_cast<double>(fftSize) / sampleRate;
        const double fl = std::floor(p);
        double level;
        if (!(fl >= 0.0)) { // below bin 0, or not a number
            level = levelsDB[0];
        } else if (fl < static_cast<double>(count - 1)) {
            const auto i = static_cast<std::size_t>(fl);
            level = levelsDB[i] + (p - fl) * (levelsDB[i + 1] - levelsDB[i]);
        } else {
            level = levelsDB[count - 1];
        }
        out[c] = static_cast<float>(level);
    }
}

void SpectrumMath::spectrogramRowInterpolation(
    std::span<const double> frequencies, double sampleRate, int fftSize, std::size_t binCount, RowInterpolation& map)
{
    const std::size_t cells = frequencies.size();
    map.binCount = binCount;
    map.lower.resize(cells);
    map.upper.resize(cells);
    map.fraction.resize(cells);
    for (std::size_t c = 0; c < cells; ++c) {
        std::size_t lower = 0;
        std::size_t upper = 0;
        double fraction = 0.0;
        if (binCount > 0) {
            // As spectrogramRow works it out per row.
            const double p = frequencies[c] * static_cast<double>(fftSize) / sampleRate;
            const double fl = std::floor(p);
            if (!(fl >= 0.0)) { // below bin 0, or not a number
                lower = upper = 0;
            } else if (fl < static_cast<double>(binCount - 1)) {
                lower = static_cast<std::size_t>(fl);
                upper = lower + 1;
                fraction = p - fl;
            } else {
                lower = upper = binCount - 1;
            }
        }
        map.lower[c] = lower;
        map.upper[c] = upper;
        map.fraction[c] = fraction;
    }
}

void SpectrumMath::spectrogramRow(std::span<const double> levelsDB, const RowInterpolation& map, std::span<float> out)
{
    const std::size_t n = std::min({map.lower.size(), map.upper.size(), map.fraction.size(), out.size()});
    if (levelsDB.empty() || levelsDB.size() != map.binCount) {
        std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), -160.0f);
        return;
    }
    const double* const levels = levelsDB.data();
    for (std::size_t c = 0; c < n; ++c) {
        const std::size_t lower = map.lower[c];
        const std::size_t upper = map.upper[c];
        const double lo = levels[lower];
        out[c] = static_cast<float>(upper == lower ? lo : lo + map.fraction[c] * (levels[upper] - lo));
    }
}

} // namespace tonvista
