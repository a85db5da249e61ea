#include "sonacore/DSP/PeakPicker.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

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

// Prefix sums of p over bins from...to (inclusive): prefix[from] = 0,
// prefix[i + 1] = p[from] + ... + p[i]. Range sums inside from...to are differences.
// The running sum advances by pairs of bins, so that its chain of dependent additions is
// half as long; the odd entries branch off it.
void prefixSums(const std::vector<double>& p, std::int64_t from, std::int64_t to, std::vector<double>& prefix)
{
    const double* const in = p.data();
    double* const P = prefix.data();
    double sum = 0.0;
    P[from] = 0.0;
    std::int64_t i = from;
    for (; i + 1 <= to; i += 2) {
        P[i + 1] = sum + in[i];
        sum += in[i] + in[i + 1];
        P[i + 2] = sum;
    }
    for (; i <= to; ++i) {
        sum += in[i];
        P[i + 1] = sum;
    }
}

// Mean power of the window of half-width W around bin i, without the guard region of
// half-width G around it; the plain window mean when the guard covers the whole window.
// Both windows are clipped at the ends of the spectrum (n bins); W and G are at most n.
// `prefix` holds the prefix sums of the powers, so the cost does not depend on W.
inline double boxAveragePower(
    const std::vector<double>& prefix, std::int64_t n, std::int64_t i, std::int64_t windowBins, std::int64_t guardBins)
{
    const std::int64_t outerLo = std::max<std::int64_t>(i - windowBins, 0);
    const std::int64_t outerHi = std::min<std::int64_t>(i + windowBins, n - 1);
    const std::int64_t innerLo = std::max<std::int64_t>(i - guardBins, 0);
    const std::int64_t innerHi = std::min<std::int64_t>(i + guardBins, n - 1);
    const auto kOut = static_cast<double>(outerHi - outerLo + 1);
    const auto kIn = static_cast<double>(innerHi - innerLo + 1);
    const double sOut = prefix[static_cast<std::size_t>(outerHi + 1)] - prefix[static_cast<std::size_t>(outerLo)];
    const double sIn = prefix[static_cast<std::size_t>(innerHi + 1)] - prefix[static_cast<std::size_t>(innerLo)];
    return kOut - kIn >= 1.0 ? (sOut - sIn) / (kOut - kIn) : sOut / kOut;
}

// What one search works with, worked out from the layout and the configuration: the
// spectrum's size n, the floor's window and guard half-widths W and G, the searched bins
// lo...hi, the bins around them that the floor needs, and the thresholds. Indices are those
// of the spectrum.
struct Search {
    std::int64_t n = 0;
    std::int64_t W = 0;
    std::int64_t G = 0;
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    std::int64_t first = 0;      // first bin whose power can matter
    std::int64_t last = 0;       // last bin whose power can matter
    std::int64_t floorFirst = 0; // first bin whose floor can matter
    std::int64_t floorLast = 0;  // last bin whose floor can matter
    double df = 0.0;
    double prominenceRatio = 0.0;
    double pr = 0.0;       // prominence threshold in dB
    double minLevel = 0.0; // least level of a peak bin in dB
};

inline Search searchOf(const BinLayout& layout, const Configuration& configuration, std::size_t bins)
{
    Search s;
    const auto n = static_cast<std::int64_t>(bins);
    const std::int64_t W = layout.windowBins;
    const std::int64_t lo = layout.firstBin;
    const std::int64_t hi = layout.lastBin;
    s.n = n;
    s.df = layout.binWidthHz;
    s.W = W;
    s.G = layout.guardBins;
    s.lo = lo;
    s.hi = hi;

    // Only bins within two windows of the search range can matter: the floor at a searched
    // bin averages the window around it, and whether a bin of that window is left out
    // depends on the window around that bin in turn. Indices stay those of the spectrum.
    s.first = std::max<std::int64_t>(lo - 2 * W, 0);
    s.last = std::min<std::int64_t>(hi + 2 * W, n - 1);
    s.floorFirst = std::max<std::int64_t>(lo - W, 0);
    s.floorLast = std::min<std::int64_t>(hi + W, n - 1);

    s.prominenceRatio = layout.prominenceRatio;
    s.pr = configuration.prominenceThresholdDB;
    s.minLevel = configuration.minPeakLevelDB;
    return s;
}

// Prefix sums of the powers, taken into `power` on the way. A power that is not a
// finite number (a broken frame) counts as none: one infinity in the prefix sums
// would otherwise poison every floor above it.
inline void takeFinitePowers(
    std::span<const double> spectrumPower, const Search& s, std::vector<double>& power, std::vector<double>& prefix)
{
    const std::int64_t first = s.first;
    const std::int64_t last = s.last;
    const double* const in = spectrumPower.data();
    double* const q = power.data();
    double* const P = prefix.data();
    const auto finite = [](double p) { return std::fabs(p) <= std::numeric_limits<double>::max() ? p : 0.0; };
    double sum = 0.0;
    P[first] = 0.0;
    std::int64_t i = first;
    for (; i + 1 <= last; i += 2) { // by pairs, as prefixSums()
        const double a = finite(in[i]);
        const double b = finite(in[i + 1]);
        q[i] = a;
        q[i + 1] = b;
        P[i + 1] = sum + a;
        sum += a + b;
        P[i + 2] = sum;
    }
    for (; i <= last; ++i) {
        const double a = finite(in[i]);
        q[i] = a;
        sum += a;
        P[i + 1] = sum;
    }
}

// First floor estimate F1; the bins that stand out from it by more than the prominence
// are removed (0 in `power`, still counted in the window) so that a strong tone does
// not raise the floor around it.
inline void removeProminentBins(const Search& s, std::vector<double>& power, const std::vector<double>& prefix)
{
    const std::int64_t n = s.n;
    const std::int64_t W = s.W;
    const std::int64_t G = s.G;
    const std::int64_t floorFirst = s.floorFirst;
    const std::int64_t floorLast = s.floorLast;
    const double prominenceRatio = s.prominenceRatio;
    const auto removeProminent = [&](std::int64_t i) {
        const auto u = static_cast<std::size_t>(i);
        if (power[u] > prominenceRatio * boxAveragePower(prefix, n, i, W, G))
            power[u] = 0.0;
    };
    // Where neither window is clipped at an end of the spectrum, the counts are the same
    // for every bin.
    const std::int64_t interiorFirst = std::max(floorFirst, W);
    const std::int64_t interiorLast = std::min(floorLast, n - 1 - W);
    if (G < W && interiorFirst <= interiorLast) {
        for (std::int64_t i = floorFirst; i < interiorFirst; ++i)
            removeProminent(i);
        // Here q > ratio * (sum / count) becomes q > (ratio / count) * sum: no division
        // per bin, and two bins at a time where SSE2 is available.
        const double* P = prefix.data();
        double* q = power.data();
        const double perSum = prominenceRatio / static_cast<double>(2 * (W - G));
        std::int64_t i = interiorFirst;
#if defined(__SSE2__)
        const __m128d perSum2 = _mm_set1_pd(perSum);
        for (; i + 1 <= interiorLast; i += 2) {
            const __m128d outer = _mm_sub_pd(_mm_loadu_pd(P + i + W + 1), _mm_loadu_pd(P + i - W));
            const __m128d inner = _mm_sub_pd(_mm_loadu_pd(P + i + G + 1), _mm_loadu_pd(P + i - G));
            const __m128d v = _mm_loadu_pd(q + i);
            const __m128d prominent = _mm_cmpgt_pd(v, _mm_mul_pd(perSum2, _mm_sub_pd(outer, inner)));
            _mm_storeu_pd(q + i, _mm_andnot_pd(prominent, v));
        }
#endif
        for (; i <= interiorLast; ++i) {
            const double sum = (P[i + W + 1] - P[i - W]) - (P[i + G + 1] - P[i - G]);
            q[i] = q[i] > perSum * sum ? 0.0 : q[i];
        }
        for (std::int64_t i = interiorLast + 1; i <= floorLast; ++i)
            removeProminent(i);
    } else {
        for (std::int64_t i = floorFirst; i <= floorLast; ++i)
            removeProminent(i);
    }
}

// Local maxima: strictly above the left neighbour and at least the right one (on a
// two-bin plateau the left bin wins), and loud enough. Collected without branching,
// since in noise about a third of the bins qualify at random.
inline std::span<const std::int64_t> localMaxima(
    std::span<const double> spectrumDB, const Search& s, std::vector<std::int64_t>& candidates)
{
    const std::int64_t lo = s.lo;
    const std::int64_t hi = s.hi;
    candidates.resize(static_cast<std::size_t>(hi - lo + 1));
    std::size_t candidateCount = 0;
    const double minLevel = s.minLevel;
    const double* const S = spectrumDB.data();
    std::int64_t* const found = candidates.data();
    std::int64_t i = lo;
#if defined(__SSE2__)
    // Two bins at a time; the comparisons are ordered, false with a NaN as below.
    const __m128d minLevel2 = _mm_set1_pd(minLevel);
    for (; i + 1 <= hi; i += 2) {
        const __m128d L = _mm_loadu_pd(S + i);
        const __m128d rises = _mm_cmplt_pd(_mm_loadu_pd(S + i - 1), L);
        const __m128d falls = _mm_cmple_pd(_mm_loadu_pd(S + i + 1), L);
        const __m128d loud = _mm_cmple_pd(minLevel2, L);
        const int bits = _mm_movemask_pd(_mm_and_pd(_mm_and_pd(rises, falls), loud));
        found[candidateCount] = i;
        candidateCount += static_cast<std::size_t>(bits & 1);
        found[candidateCount] = i + 1;
        candidateCount += static_cast<std::size_t>(bits >> 1);
    }
#endif
    for (; i <= hi; ++i) {
        const double L = S[i];
        found[candidateCount] = i;
        const unsigned risesTo = S[i - 1] < L ? 1u : 0u;
        const unsigned fallsFrom = S[i + 1] <= L ? 1u : 0u;
        const unsigned loudEnough = L >= minLevel ? 1u : 0u;
        candidateCount += risesTo & fallsFrom & loudEnough;
    }
    return {candidates.data(), candidateCount};
}

// The candidates that stand out from the second floor estimate (`prefix`), each placed by
// a parabola through its bin and the two neighbours, appended to `peaks`.
inline void appendProminentPeaks(std::span<const double> spectrumDB, std::span<const double> spectrumPower,
    std::span<const std::int64_t> candidates, const Search& s, const std::vector<double>& prefix,
    std::vector<TonalPeak>& peaks)
{
    const std::int64_t n = s.n;
    const std::int64_t W = s.W;
    const std::int64_t G = s.G;
    const double df = s.df;
    const double prominenceRatio = s.prominenceRatio;
    const double* const linear = spectrumPower.data();
    const double pr = s.pr;
    for (const std::int64_t i : candidates) {
        const auto u = static_cast<std::size_t>(i);
        const double a = spectrumDB[u - 1];
        const double L = spectrumDB[u];
        const double b = spectrumDB[u + 1];
        if (!std::isfinite(L))
            continue;
        const double floorPower = std::max(boxAveragePower(prefix, n, i, W, G), 1e-12);
        // Most local maxima of noise fail the prominence test by far: settle those in the
        // power domain and take the logarithm only for the rest, where the test below
        // decides on the levels. The margin (0.004 dB) covers rounding and the error of a
        // fast logarithm between the two forms of the spectrum.
        if (linear[u] > 0.0 && linear[u] < prominenceRatio * floorPower * (1.0 - 1e-3))
            continue;
        const double fl = 10.0 * std::log10(floorPower);
        // Prominent, and both neighbours well above the floor, which rejects one-bin spikes
        // that no windowed tone produces.
        if (!(L - fl >= pr && a >= fl + pr / 2.0 && b >= fl + pr / 2.0))
            continue;
        const double den = a - 2.0 * L + b;
        double position = static_cast<double>(i);
        double level = L;
        if (den != 0.0) {
            const double d = 0.5 * (a - b) / den;
            position += d;
            level = L - 0.25 * (a - b) * d;
        }
        const TonalPeak peak(position * df, level, fl, static_cast<int>(i));
        if (std::isnan(peak.prominenceDB()) || std::isnan(peak.frequencyHz()))
            continue; // only a spectrum holding infinities gets here
        peaks.push_back(peak);
    }
}

// The most prominent first; of equal prominence the lower bin (the order of finding),
// which makes the order total, so an unstable sort gives the stable result and
// allocates no temporary buffer. The `maxPeaks` kept end in ascending frequency.
inline void keepMostProminent(std::vector<TonalPeak>& peaks, int maxPeaks)
{
    const auto keep = std::min(peaks.size(), static_cast<std::size_t>(maxPeaks));
    std::partial_sort(peaks.begin(), peaks.begin() + static_cast<std::ptrdiff_t>(keep), peaks.end(),
        [](const TonalPeak& x, const TonalPeak& y) {
            if (x.prominenceDB() != y.prominenceDB())
                return x.prominenceDB() > y.prominenceDB();
            return x.binIndex() < y.binIndex();
        });
    peaks.resize(keep);
    std::sort(peaks.begin(), peaks.end(), [](const TonalPeak& x, const TonalPeak& y) {
        if (x.frequencyHz() != y.frequencyHz())
            return x.frequencyHz() < y.frequencyHz();
        return x.binIndex() < y.binIndex();
    });
}

} // namespace

void Workspace::reserve(std::size_t bins)
{
    power_.reserve(bins);
    prefix_.reserve(bins + 1);
    candidates_.reserve(bins);
    peaks_.reserve(bins / 2 + 1);
}

const BinLayout& Workspace::layout(std::size_t bins, double sampleRate, int fftSize, const Configuration& configuration)
{
    if (layoutConfiguration_ && *layoutConfiguration_ == configuration && layoutBins_ == bins
        && layoutSampleRate_ == sampleRate && layoutFFTSize_ == fftSize)
        return layout_;
    layoutConfiguration_ = configuration;
    layoutBins_ = bins;
    layoutSampleRate_ = sampleRate;
    layoutFFTSize_ = fftSize;
    layout_ = BinLayout{};

    const auto n = static_cast<std::int64_t>(bins);
    const double df = sampleRate / static_cast<double>(fftSize);
    if (!(df > 0.0) || !std::isfinite(df) || n < 5 || configuration.maxPeaks < 0)
        return layout_;
    const auto windowHz = roundedBins(configuration.noiseFloorWindowHz / df);
    const auto guardHz = roundedBins(configuration.noiseFloorGuardHz / df);
    const auto minBin = roundedBins(configuration.minFrequencyHz / df);
    const auto maxBin = roundedBins(configuration.maxFrequencyHz / df);
    if (!windowHz || !guardHz || !minBin || !maxBin)
        return layout_;
    BinLayout l;
    // A window or guard wider than the spectrum reaches its ends either way.
    l.windowBins = std::min(std::max<std::int64_t>(*windowHz, 1), n);
    l.guardBins = std::min(std::max<std::int64_t>(*guardHz, 0), n);
    l.firstBin = std::max<std::int64_t>(*minBin, 2);
    l.lastBin = std::min<std::int64_t>(*maxBin, n - 3);
    if (l.firstBin >= l.lastBin)
        return layout_;
    l.binWidthHz = df;
    l.prominenceRatio = std::pow(10.0, configuration.prominenceThresholdDB / 10.0);
    l.usable = true;
    layout_ = l;
    return layout_;
}

std::span<const TonalPeak> findPeaks(std::span<const double> spectrumDB, std::span<const double> spectrumPower,
    double sampleRate, int fftSize, const Configuration& configuration, Workspace& workspace)
{
    auto& peaks = workspace.peaks_;
    peaks.clear();
    if (spectrumDB.size() != spectrumPower.size())
        return {};
    const BinLayout& layout = workspace.layout(spectrumDB.size(), sampleRate, fftSize, configuration);
    if (!layout.usable)
        return {};
    const Search search = searchOf(layout, configuration, spectrumDB.size());

    auto& power = workspace.power_;
    auto& prefix = workspace.prefix_;
    power.resize(spectrumDB.size());
    prefix.resize(spectrumDB.size() + 1);
    takeFinitePowers(spectrumPower, search, power, prefix);
    removeProminentBins(search, power, prefix);
    // Second estimate, taken below only at the local maxima the scan looks at.
    prefixSums(power, search.floorFirst, search.floorLast, prefix);

    const auto candidates = localMaxima(spectrumDB, search, workspace.candidates_);
    appendProminentPeaks(spectrumDB, spectrumPower, candidates, search, prefix, peaks);
    keepMostProminent(peaks, configuration.maxPeaks);
    return peaks;
}

std::vector<TonalPeak> findPeaks(std::span<const double> spectrumDB, std::span<const double> spectrumPower,
    double sampleRate, int fftSize, const Configuration& configuration)
{
    Workspace workspace;
    const auto peaks = findPeaks(spectrumDB, spectrumPower, sampleRate, fftSize, configuration, workspace);
    return {peaks.begin(), peaks.end()};
}

std::optional<double> measureBandwidth(
    std::span<const double> spectrumDB, int peakBin, double peakLevelDB, double binWidthHz, int maxSearchBins) noexcept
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
