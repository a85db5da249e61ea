#include "sonacore/DSP/PeakPicker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sonacore::PeakPicker {

namespace {

// Largest magnitude accepted before a double is rounded to a 64-bit bin count.
constexpr double maxBinCount = 9.0e18;

// Rounds half away from zero to a bin count; std::nullopt when not finite or too large.
std::optional<std::int64_t> roundedBins(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > maxBinCount)
        return std::nullopt;
    return static_cast<std::int64_t>(std::round(value));
}

// Prefix sums of p: prefix[0] = 0, prefix[i + 1] = p[0] + ... + p[i].
void prefixSums(std::span<const double> p, std::vector<double>& prefix)
{
    prefix.resize(p.size() + 1);
    double sum = 0.0;
    prefix[0] = 0.0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        sum += p[i];
        prefix[i + 1] = sum;
    }
}

// Mean power of the window of half-width W around each bin, without the guard region of
// half-width G around it; the plain window mean when the guard covers the whole window.
// Both windows are clipped at the ends of the spectrum. W and G are at most n.
void boxAveragePower(std::span<const double> p, std::int64_t windowBins, std::int64_t guardBins,
                     std::vector<double>& prefix, std::vector<double>& out)
{
    const auto n = static_cast<std::int64_t>(p.size());
    out.resize(p.size());
    if (n == 0)
        return;
    prefixSums(p, prefix);
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t outerLo = std::max<std::int64_t>(i - windowBins, 0);
        const std::int64_t outerHi = std::min<std::int64_t>(i + windowBins, n - 1);
        const std::int64_t innerLo = std::max<std::int64_t>(i - guardBins, 0);
        const std::int64_t innerHi = std::min<std::int64_t>(i + guardBins, n - 1);
        const auto kOut = static_cast<double>(outerHi - outerLo + 1);
        const auto kIn = static_cast<double>(innerHi - innerLo + 1);
        const double sOut = prefix[static_cast<std::size_t>(outerHi + 1)] - prefix[static_cast<std::size_t>(outerLo)];
        const double sIn = prefix[static_cast<std::size_t>(innerHi + 1)] - prefix[static_cast<std::size_t>(innerLo)];
        out[static_cast<std::size_t>(i)] = kOut - kIn >= 1.0 ? (sOut - sIn) / (kOut - kIn) : sOut / kOut;
    }
}

} // namespace

void Workspace::reserve(std::size_t bins)
{
    power_.reserve(bins);
    prefix_.reserve(bins + 1);
    floor_.reserve(bins);
    peaks_.reserve(bins / 2 + 1);
}

std::span<const TonalPeak> findPeaks(std::span<const double> spectrumDB, double sampleRate, int fftSize,
                                     const Configuration& configuration, Workspace& workspace)
{
    auto& peaks = workspace.peaks_;
    peaks.clear();
    const auto n = static_cast<std::int64_t>(spectrumDB.size());
    const double df = sampleRate / static_cast<double>(fftSize);
    if (!(df > 0.0) || !std::isfinite(df) || n < 5 || configuration.maxPeaks < 0)
        return {};

    const auto windowHz = roundedBins(configuration.noiseFloorWindowHz / df);
    const auto guardHz = roundedBins(configuration.noiseFloorGuardHz / df);
    const auto minBin = roundedBins(configuration.minFrequencyHz / df);
    const auto maxBin = roundedBins(configuration.maxFrequencyHz / df);
    if (!windowHz || !guardHz || !minBin || !maxBin)
        return {};
    // A window or guard wider than the spectrum reaches its ends either way.
    const std::int64_t W = std::min(std::max<std::int64_t>(*windowHz, 1), n);
    const std::int64_t G = std::min(std::max<std::int64_t>(*guardHz, 0), n);
    const std::int64_t lo = std::max<std::int64_t>(*minBin, 2);
    const std::int64_t hi = std::min<std::int64_t>(*maxBin, n - 3);
    if (lo >= hi)
        return {};

    auto& power = workspace.power_;
    auto& floor = workspace.floor_;
    power.resize(spectrumDB.size());
    for (std::size_t i = 0; i < spectrumDB.size(); ++i) {
        // A level that is not a finite number (a broken frame) adds no power: one infinity
        // in the prefix sums would otherwise poison every floor above it.
        const double p = std::pow(10.0, spectrumDB[i] / 10.0);
        power[i] = std::isfinite(p) ? p : 0.0;
    }

    // First floor estimate, then again without the bins that stand out from it, so that a
    // strong tone does not raise its own floor. A removed bin still counts in the window
    // (it adds 0 to the sum and 1 to the count).
    boxAveragePower(power, W, G, workspace.prefix_, floor);
    const double prominenceRatio = std::pow(10.0, configuration.prominenceThresholdDB / 10.0);
    for (std::size_t i = 0; i < power.size(); ++i) {
        if (power[i] > prominenceRatio * floor[i])
            power[i] = 0.0;
    }
    boxAveragePower(power, W, G, workspace.prefix_, floor);
    for (double& f : floor)
        f = 10.0 * std::log10(std::max(f, 1e-12));

    const double pr = configuration.prominenceThresholdDB;
    for (std::int64_t i = lo; i <= hi; ++i) {
        const auto u = static_cast<std::size_t>(i);
        const double a = spectrumDB[u - 1];
        const double L = spectrumDB[u];
        const double b = spectrumDB[u + 1];
        const double fl = floor[u];
        // Strictly above the left neighbour and at least the right one (on a two-bin plateau
        // the left bin wins); both neighbours well above the floor, which rejects one-bin
        // spikes that no windowed tone produces.
        if (!(a < L && b <= L && L >= configuration.minPeakLevelDB && L - fl >= pr && a >= fl + pr / 2.0 &&
              b >= fl + pr / 2.0))
            continue;
        const double den = a - 2.0 * L + b;
        double position = static_cast<double>(i);
        double level = L;
        if (den != 0.0) {
            const double d = 0.5 * (a - b) / den;
            position += d;
            level = L - 0.25 * (a - b) * d;
        }
        const TonalPeak peak{position * df, level, fl, static_cast<int>(i)};
        if (std::isnan(peak.prominenceDB()) || std::isnan(peak.frequencyHz))
            continue; // only a spectrum holding infinities gets here
        peaks.push_back(peak);
    }

    // The most prominent first; of equal prominence the lower bin (the order of finding),
    // which makes the order total, so an unstable sort gives the stable result and
    // allocates no temporary buffer.
    const auto keep = std::min(peaks.size(), static_cast<std::size_t>(configuration.maxPeaks));
    std::partial_sort(peaks.begin(), peaks.begin() + static_cast<std::ptrdiff_t>(keep), peaks.end(),
                      [](const TonalPeak& x, const TonalPeak& y) {
                          if (x.prominenceDB() != y.prominenceDB())
                              return x.prominenceDB() > y.prominenceDB();
                          return x.binIndex < y.binIndex;
                      });
    peaks.resize(keep);
    std::sort(peaks.begin(), peaks.end(), [](const TonalPeak& x, const TonalPeak& y) {
        if (x.frequencyHz != y.frequencyHz)
            return x.frequencyHz < y.frequencyHz;
        return x.binIndex < y.binIndex;
    });
    return peaks;
}

std::vector<TonalPeak> findPeaks(std::span<const double> spectrumDB, double sampleRate, int fftSize,
                                 const Configuration& configuration)
{
    Workspace workspace;
    const auto peaks = findPeaks(spectrumDB, sampleRate, fftSize, configuration, workspace);
    return {peaks.begin(), peaks.end()};
}

std::optional<double> measureBandwidth(std::span<const double> spectrumDB, int peakBin, double peakLevelDB,
                                       double binWidthHz, int maxSearchBins) noexcept
{
    const auto n = static_cast<std::int64_t>(spectrumDB.size());
    const std::int64_t p = peakBin;
    if (p < 0 || p >= n || !(binWidthHz > 0.0) || maxSearchBins < 1)
        return std::nullopt;
    const auto S = [&](std::int64_t i) { return spectrumDB[static_cast<std::size_t>(i)]; };
    const double T = peakLevelDB - 3.0;

    std::optional<double> left;
    for (std::int64_t j = p, steps = 0; steps < maxSearchBins; --j, ++steps) {
        if (j - 1 < 0)
            return std::nullopt;
        if (S(j - 1) <= T) {
            left = S(j) == S(j - 1) ? static_cast<double>(j - 1)
                                    : static_cast<double>(j) - (S(j) - T) / (S(j) - S(j - 1));
            break;
        }
    }
    std::optional<double> right;
    for (std::int64_t k = p, steps = 0; steps < maxSearchBins; ++k, ++steps) {
        if (k + 1 >= n)
            return std::nullopt;
        if (S(k + 1) <= T) {
            right = S(k) == S(k + 1) ? static_cast<double>(k + 1)
                                     : static_cast<double>(k) + (S(k) - T) / (S(k) - S(k + 1));
            break;
        }
    }
    if (!left || !right || !(*right > *left))
        return std::nullopt;
    return binWidthHz * (*right - *left);
}

} // namespace sonacore::PeakPicker
