#include "sonacore/DSP/OctaveBandAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace sonacore {

namespace {

// Spectra longer than this (FFTs above 131072 points) are shared out bin by bin on every
// call instead of through a table made in advance.
constexpr std::size_t maxTableBins = 65536;

// 10 * log10(x) = (10 / ln 10) * ln(x); glibc's log is markedly faster than its log10.
constexpr double decibelsPerNeperOfPower = 4.342944819032518;

} // namespace

template <class Visit>
void OctaveBandAnalyzer::forEachShare(std::size_t binCount, Visit&& visit) const
{
    const double df = sampleRate_ / static_cast<double>(fftSize_);
    // Without a positive, finite bin width no bin lies above 0 Hz: every band is empty.
    if (!(df > 0.0 && std::isfinite(df)))
        return;
    const std::size_t bandCount = bands_.size();
    std::size_t start = 0;
    for (std::size_t i = 0; i < binCount; ++i) {
        // Bin i spans df * i -/+ df / 2; bin 0's lower half lies below 0 Hz, outside
        // every band, so only its upper half counts.
        const double binLo = df * static_cast<double>(i) - df / 2.0;
        const double binHi = df * static_cast<double>(i) + df / 2.0;
        if (!(binHi > 0.0))
            continue;
        while (start < bandCount && bands_[start].upperEdgeHz <= binLo)
            ++start;
        if (start == bandCount)
            return; // every later bin lies above the last band too
        for (std::size_t b = start; b < bandCount && bands_[b].lowerEdgeHz < binHi; ++b) {
            const double overlap = std::min(bands_[b].upperEdgeHz, binHi) - std::max(binLo, bands_[b].lowerEdgeHz);
            if (overlap > 0.0)
                visit(i, b, overlap / df);
        }
    }
}

OctaveBandAnalyzer::OctaveBandAnalyzer(std::vector<OctaveBand> bands, int fftSize, double sampleRate)
    : bands_(std::move(bands)), fftSize_(fftSize), sampleRate_(sampleRate)
{
    if (fftSize_ < 2 || bands_.empty())
        return;
    const auto binCount = static_cast<std::size_t>(fftSize_) / 2;
    if (binCount > maxTableBins)
        return;
    try {
        // Count the shares of each band, then place them grouped by band, bins ascending.
        std::vector<std::size_t> start(bands_.size() + 1, 0);
        forEachShare(binCount, [&](std::size_t, std::size_t band, double) { ++start[band + 1]; });
        for (std::size_t b = 0; b < bands_.size(); ++b)
            start[b + 1] += start[b];
        std::vector<Share> shares(start.back());
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        forEachShare(binCount, [&](std::size_t bin, std::size_t band, double weight) {
            shares[next[band]++] = {bin, weight};
        });
        shares_ = std::move(shares);
        shareStart_ = std::move(start);
        sharedBinCount_ = binCount;
    } catch (const std::bad_alloc&) {
        shares_.clear();
        shareStart_.clear();
        sharedBinCount_ = 0; // share out on every call instead
    }
}

std::vector<double> OctaveBandAnalyzer::bandLevels(std::span<const float> magnitudes) const
{
    std::vector<double> levels(bands_.size());
    bandLevels(magnitudes, levels);
    return levels;
}

bool OctaveBandAnalyzer::bandLevels(std::span<const float> magnitudes, std::span<double> levels) const
{
    if (levels.size() != bands_.size())
        return false;

    // Band powers: the sum over bins of magnitude^2 * overlap / bin width.
    if (sharedBinCount_ > 0 && magnitudes.size() == sharedBinCount_) {
        const float* const m = magnitudes.data();
        for (std::size_t b = 0; b < levels.size(); ++b) {
            double power = 0.0;
            for (std::size_t s = shareStart_[b]; s < shareStart_[b + 1]; ++s) {
                const double magnitude = m[shares_[s].bin];
                power += magnitude * magnitude * shares_[s].weight;
            }
            levels[b] = power;
        }
    } else {
        std::fill(levels.begin(), levels.end(), 0.0);
        forEachShare(magnitudes.size(), [&](std::size_t bin, std::size_t band, double weight) {
            const double magnitude = magnitudes[bin];
            levels[band] += magnitude * magnitude * weight;
        });
    }

    // 20 * log10(max(sqrt(P), 1e-12)), i.e. 10 * log10(P) floored at -240 dB.
    for (double& level : levels)
        level = level > 1e-24 ? decibelsPerNeperOfPower * std::log(level) : -240.0;
    return true;
}

} // namespace sonacore
