#include "sonacore/DSP/FFTAnalyzer.h"

#include <fftw3.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cmath>
#include <mutex>
#include <new>
#include <numbers>

namespace sonacore {

namespace {

// FFTW's planner keeps global state: creating or destroying plans on two threads at once
// corrupts it, and processors are equipped in parallel. Executing a plan is thread-safe.
// Every plan of this library is made and destroyed under this lock.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

struct FFTAnalyzer::Buffers {
    float* windowed = nullptr;         // fftSize floats, FFT input
    fftwf_complex* spectrum = nullptr; // fftSize / 2 + 1 complex values, FFT output
    fftwf_plan plan = nullptr;

    Buffers() = default;
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;

    ~Buffers()
    {
        if (plan) {
            std::lock_guard lock(plannerMutex());
            fftwf_destroy_plan(plan);
        }
        fftwf_free(spectrum);
        fftwf_free(windowed);
    }
};

std::unique_ptr<FFTAnalyzer> FFTAnalyzer::create(int fftSize, WindowType windowType)
{
    if (fftSize < 1 || !std::has_single_bit(static_cast<unsigned>(fftSize)))
        return nullptr;
    const auto log2n = static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(fftSize)));

    try {
        std::vector<float> window
            = windowType == WindowType::hann ? hannWindow(fftSize) : blackmanHarrisWindow(fftSize);

        // A single-point analyzer has no bins and never transforms: no plan, no buffers.
        std::unique_ptr<Buffers> buffers;
        if (fftSize >= 2) {
            const auto n = static_cast<std::size_t>(fftSize);
            buffers = std::make_unique<Buffers>();
            buffers->windowed = static_cast<float*>(fftwf_malloc(n * sizeof(float)));
            buffers->spectrum = static_cast<fftwf_complex*>(fftwf_malloc((n / 2 + 1) * sizeof(fftwf_complex)));
            if (!buffers->windowed || !buffers->spectrum)
                return nullptr;
            for (std::size_t i = 0; i < n; ++i)
                buffers->windowed[i] = 0.0f;
            // FFTW_ESTIMATE plans without touching the arrays and in well under a
            // millisecond; measuring would cost ~0.2 s per plan on the start path.
            std::lock_guard lock(plannerMutex());
            buffers->plan = fftwf_plan_dft_r2c_1d(
                fftSize, buffers->windowed, buffers->spectrum, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
            if (!buffers->plan)
                return nullptr;
        }
        return std::unique_ptr<FFTAnalyzer>(new FFTAnalyzer(fftSize, log2n, std::move(window), std::move(buffers)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

FFTAnalyzer::FFTAnalyzer(int fftSize, unsigned log2n, std::vector<float> window, std::unique_ptr<Buffers> buffers)
    : fftSize_(fftSize)
    , log2n_(log2n)
    , window_(std::move(window))
    , windowNormalization_(1.0f)
    , buffers_(std::move(buffers))
{
    // The sum is taken in double precision and rounded once, so that the periodic Hann
    // window's sum is exactly fftSize / 2 and a centred sine reads its amplitude exactly.
    double sum = 0.0;
    for (float w : window_)
        sum += w;
    const auto sumFloat = static_cast<float>(sum);
    if (sumFloat > 0.0f)
        windowNormalization_ = 2.0f / sumFloat;
}

FFTAnalyzer::~FFTAnalyzer() = default;

std::vector<float> FFTAnalyzer::hannWindow(int count)
{
    std::vector<float> w(static_cast<std::size_t>(count > 0 ? count : 0));
    for (std::size_t n = 0; n < w.size(); ++n) {
        const double phase = 2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(count);
        w[n] = static_cast<float>(0.5 * (1.0 - std::cos(phase)));
    }
    return w;
}

std::vector<float> FFTAnalyzer::blackmanHarrisWindow(int count)
{
    std::vector<float> w(static_cast<std::size_t>(count > 0 ? count : 0));
    const double d = count < 3 ? 1.0 : static_cast<double>(count - 1);
    for (std::size_t n = 0; n < w.size(); ++n) {
        const double t = 2.0 * std::numbers::pi * static_cast<double>(n) / d;
        w[n] = static_cast<float>(
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2.0 * t) - 0.01168 * std::cos(3.0 * t));
    }
    return w;
}

std::vector<float> FFTAnalyzer::magnitudeSpectrum(std::span<const float> samples)
{
    std::vector<float> magnitudes;
    if (samples.size() != static_cast<std::size_t>(fftSize_) || !buffers_)
        return magnitudes;
    magnitudes.resize(binCount());
    magnitudeSpectrum(samples, magnitudes);
    return magnitudes;
}

bool FFTAnalyzer::magnitudeSpectrum(std::span<const float> samples, std::span<float> magnitudes)
{
    const auto n = static_cast<std::size_t>(fftSize_);
    const std::size_t bins = n / 2;
    if (!buffers_ || samples.size() != n || magnitudes.size() < bins)
        return false;

    float* const windowed = buffers_->windowed;
    const float* const window = window_.data();
    const float* const in = samples.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4)
        _mm_store_ps(windowed + i, _mm_mul_ps(_mm_loadu_ps(in + i), _mm_loadu_ps(window + i)));
#endif
    for (; i < n; ++i)
        windowed[i] = in[i] * window[i];

    fftwf_execute(buffers_->plan);

    // FFTW's unnormalised forward transform gives X[k] = sum w[n] x[n] e^(-2 pi i k n / N),
    // as interleaved (re, im) pairs. Every magnitude is sqrt(re^2 + im^2) * scale; the same
    // operations with four bins at a time where SSE is available (sqrtps rounds exactly
    // like sqrtss, so the results are identical).
    const float* const x = reinterpret_cast<const float*>(buffers_->spectrum);
    const float scale = windowNormalization_;
    float* const out = magnitudes.data();
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128 scale4 = _mm_set1_ps(scale);
    for (; k + 4 <= bins; k += 4) {
        const __m128 a = _mm_load_ps(x + 2 * k);     // re0 im0 re1 im1
        const __m128 b = _mm_load_ps(x + 2 * k + 4); // re2 im2 re3 im3
        const __m128 aa = _mm_mul_ps(a, a);
        const __m128 bb = _mm_mul_ps(b, b);
        const __m128 re2 = _mm_shuffle_ps(aa, bb, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 im2 = _mm_shuffle_ps(aa, bb, _MM_SHUFFLE(3, 1, 3, 1));
        _mm_storeu_ps(out + k, _mm_mul_ps(_mm_sqrt_ps(_mm_add_ps(re2, im2)), scale4));
    }
#endif
    for (; k < bins; ++k) {
        const float re = x[2 * k];
        const float im = x[2 * k + 1];
        out[k] = std::sqrt(re * re + im * im) * scale;
    }
    out[0] = std::fabs(x[0]) * scale; // DC alone; its imaginary part is zero
    return true;
}

} // namespace sonacore
