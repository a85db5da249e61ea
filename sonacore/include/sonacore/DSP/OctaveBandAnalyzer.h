#pragma once
// Band levels of an FFT magnitude spectrum: each bin's power is shared among the bands
// in proportion to the part of its width (sampleRate / fftSize, centred on the bin) that
// falls inside each band, and a band's level is 10 * log10 of its summed power.
//
// With the scaling of FFTAnalyzer (a centred sine of amplitude A reads A) a Hann-windowed
// sine of amplitude 1 inside one band reads 10 * log10(1.5) dB: the bin and its two
// neighbours at 0.5. A band that no bin reaches reads -240 dB.
//
// Immutable after construction: one analyzer may serve any number of threads at once.
// The construction works out, once, which share of which bin each band receives (one
// pass over the bins with a forward-only band index); a frame then costs one multiply-add
// per share, about the number of bins plus the number of bands, and one logarithm per band.

#include "sonacore/DSP/OctaveBand.h"

#include <cstddef>
#include <span>
#include <vector>

namespace sonacore {

class OctaveBandAnalyzer {
public:
    // `bands` ascending by centre frequency (as OctaveBands::standardBands gives them).
    OctaveBandAnalyzer(std::vector<OctaveBand> bands, int fftSize, double sampleRate);

    const std::vector<OctaveBand>& bands() const { return bands_; }
    int fftSize() const { return fftSize_; }
    double sampleRate() const { return sampleRate_; }

    // One level in dB per band, in band order. `magnitudes` are linear bin magnitudes of an
    // fftSize-point FFT at sampleRate, bin i centred on i * sampleRate / fftSize; any count.
    std::vector<double> bandLevels(std::span<const float> magnitudes) const;

    // The same into a caller's buffer of exactly bands().size() levels; allocates nothing.
    // Returns false, leaving `levels` untouched, when the buffer has another size.
    bool bandLevels(std::span<const float> magnitudes, std::span<double> levels) const;

private:
    // Part of bin `bin`'s power that falls into a band: overlap / bin width.
    struct Share {
        std::size_t bin;
        double weight;
    };

    // Calls visit(bin, band, weight) for every bin of `binCount` and every band it overlaps,
    // in order of bins and, within a bin, of bands.
    template <class Visit>
    void forEachShare(std::size_t binCount, Visit&& visit) const;

    std::vector<OctaveBand> bands_;
    int fftSize_;
    double sampleRate_;
    // The shares of the fftSize / 2 bins of a spectrum, grouped by band: those of band b
    // are shares_[shareStart_[b] .. shareStart_[b + 1]). Empty when not built (see .cpp).
    std::vector<Share> shares_;
    std::vector<std::size_t> shareStart_;
    std::size_t sharedBinCount_ = 0;
};

} // namespace sonacore
