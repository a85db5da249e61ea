#pragma once
// Amplitude spectrum of one frame of audio: window, real FFT (FFTW, single precision),
// magnitudes scaled so that a sine of amplitude A centred on a bin reads A in that bin.
//
// Bin k of an N-point analyzer is |X[k]| * 2 / sum(window) for k = 0 .. N/2 - 1, centred
// on k * sampleRate / N; bin 0 holds the DC term alone (a constant c reads 2c), the
// Nyquist term is dropped. With the Hann window a sine centred on bin k also reads A/2
// in bins k - 1 and k + 1.
//
// The FFTW plan, the window and the work buffers are made once in create(); the
// span overload of magnitudeSpectrum() allocates nothing and may run on the analysis
// path. One analyzer serves one caller at a time (the work buffers are its own);
// analyzers may be created and destroyed on any number of threads at once.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace sonacore {

class FFTAnalyzer {
public:
    enum class WindowType { hann, blackmanHarris };

    // An analyzer for frames of fftSize samples, or nullptr when fftSize is less than 1,
    // not a power of two, or FFTW cannot plan the transform (or memory runs out).
    static std::unique_ptr<FFTAnalyzer> create(int fftSize, WindowType windowType);

    ~FFTAnalyzer();
    FFTAnalyzer(const FFTAnalyzer&) = delete;
    FFTAnalyzer& operator=(const FFTAnalyzer&) = delete;

    int fftSize() const { return fftSize_; }
    unsigned log2n() const { return log2n_; }
    // Number of magnitudes per frame: fftSize / 2.
    std::size_t binCount() const { return static_cast<std::size_t>(fftSize_) / 2; }
    std::span<const float> window() const { return window_; }
    // 2 / sum(window) when the sum is positive, otherwise 1.
    float windowNormalization() const { return windowNormalization_; }

    // The fftSize / 2 magnitudes of a frame of exactly fftSize samples. A frame of any
    // other length, or an analyzer of size 1 (no bins), gives an empty list.
    std::vector<float> magnitudeSpectrum(std::span<const float> samples);

    // The same into a caller's buffer of at least binCount() floats; allocates nothing.
    // Returns false, leaving `magnitudes` untouched, when the frame is not exactly
    // fftSize samples, the buffer is too short or the analyzer has no bins.
    bool magnitudeSpectrum(std::span<const float> samples, std::span<float> magnitudes);

    // Centre frequency of a bin in hertz: sampleRate * bin / fftSize.
    double binFrequency(int bin, double sampleRate) const
    {
        return sampleRate * static_cast<double>(bin) / static_cast<double>(fftSize_);
    }

private:
    struct Buffers;

    FFTAnalyzer(int fftSize, unsigned log2n, std::vector<float> window, std::unique_ptr<Buffers> buffers);

    // Four-term Blackman-Harris window (symmetric, denominator count - 1).
    static std::vector<float> blackmanHarrisWindow(int count);
    // Periodic Hann window: 0.5 * (1 - cos(2 pi n / count)).
    static std::vector<float> hannWindow(int count);

    int fftSize_;
    unsigned log2n_;
    std::vector<float> window_;
    float windowNormalization_;
    std::unique_ptr<Buffers> buffers_; // FFTW plan and its aligned work buffers
};

} // namespace sonacore
