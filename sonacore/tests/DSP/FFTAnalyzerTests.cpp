#include "sonacore/DSP/FFTAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using sonacore::FFTAnalyzer;
using Window = FFTAnalyzer::WindowType;

namespace {

// amplitude * cos(2 pi * cycles * n / count + phase), computed in double precision.
std::vector<float> cosine(int count, double cycles, double amplitude = 1.0, double phase = 0.0)
{
    std::vector<float> x(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n)
        x[static_cast<std::size_t>(n)]
            = static_cast<float>(amplitude * std::cos(2.0 * std::numbers::pi * cycles * n / count + phase));
    return x;
}

double largestOutside(const std::vector<float>& m, std::size_t from, std::size_t to)
{
    double largest = 0.0;
    for (std::size_t k = 0; k < m.size(); ++k) {
        if (k < from || k > to)
            largest = std::max(largest, static_cast<double>(m[k]));
    }
    return largest;
}

} // namespace

TEST(FFTAnalyzer, CreatesOnlyPowerOfTwoSizes)
{
    for (int size : {0, 3, 1000, -8, 6, 12})
        EXPECT_EQ(FFTAnalyzer::create(size, Window::hann), nullptr) << size;
    for (int size : {1, 2, 4096, 8192}) {
        for (Window window : {Window::hann, Window::blackmanHarris}) {
            const auto analyzer = FFTAnalyzer::create(size, window);
            ASSERT_NE(analyzer, nullptr) << size;
            EXPECT_EQ(analyzer->fftSize(), size);
            EXPECT_EQ(1 << analyzer->log2n(), size);
            EXPECT_EQ(analyzer->binCount(), static_cast<std::size_t>(size / 2));
            EXPECT_EQ(analyzer->window().size(), static_cast<std::size_t>(size));
        }
    }
}

TEST(FFTAnalyzer, HannSineCentredOnABinReadsItsAmplitude)
{
    const auto analyzer = FFTAnalyzer::create(4096, Window::hann);
    ASSERT_NE(analyzer, nullptr);
    for (double phase : {0.0, 0.7, -2.1}) {
        const auto m = analyzer->magnitudeSpectrum(cosine(4096, 100.0, 1.0, phase));
        ASSERT_EQ(m.size(), 2048u);
        EXPECT_NEAR(m[100], 1.0, 1e-5);
        EXPECT_NEAR(m[99], 0.5, 1e-5);
        EXPECT_NEAR(m[101], 0.5, 1e-5);
        EXPECT_LT(largestOutside(m, 99, 101), 1e-5);
    }
    // Amplitude scales linearly.
    const auto m = analyzer->magnitudeSpectrum(cosine(4096, 1000.0, 0.01));
    EXPECT_NEAR(m[1000], 0.01, 1e-7);
}

TEST(FFTAnalyzer, HannSineMidwayBetweenBinsShowsTheScallopingLoss)
{
    // Hann's response half a bin off centre is sinc(1/2) / (1 - 1/4) = 8 / (3 pi) of the
    // peak (the familiar 1.42 dB scalloping loss).
    const auto analyzer = FFTAnalyzer::create(8192, Window::hann);
    ASSERT_NE(analyzer, nullptr);
    const auto m = analyzer->magnitudeSpectrum(cosine(8192, 700.5));
    const double expected = 8.0 / (3.0 * std::numbers::pi);
    EXPECT_NEAR(m[700], expected, 1e-4);
    EXPECT_NEAR(m[701], expected, 1e-4);
    EXPECT_NEAR(20.0 * std::log10(m[700]), -1.4236, 1e-3);
}

TEST(FFTAnalyzer, ConstantReadsTwiceItsValueAtDC)
{
    const auto analyzer = FFTAnalyzer::create(4096, Window::hann);
    ASSERT_NE(analyzer, nullptr);
    const float c = 0.25f;
    const auto m = analyzer->magnitudeSpectrum(std::vector<float>(4096, c));
    // DC is not halved; the Hann window's own first harmonic reaches bin 1 at half the
    // window's mean, i.e. c after the scaling.
    EXPECT_NEAR(m[0], 2.0 * c, 1e-6);
    EXPECT_NEAR(m[1], c, 1e-6);
    EXPECT_LT(largestOutside(m, 0, 1), 1e-6);

    const auto zeros = analyzer->magnitudeSpectrum(std::vector<float>(4096, 0.0f));
    EXPECT_EQ(zeros, std::vector<float>(2048, 0.0f));
}

TEST(FFTAnalyzer, MatchesADirectFourierTransform)
{
    // Every bin, DC and the packing of the real transform included, against
    // |sum w[n] x[n] e^(-2 pi i k n / N)| * 2 / sum(w) evaluated in double precision.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int size : {2, 4, 8, 64, 1024}) {
        for (Window window : {Window::hann, Window::blackmanHarris}) {
            const auto analyzer = FFTAnalyzer::create(size, window);
            ASSERT_NE(analyzer, nullptr);
            std::vector<float> x(static_cast<std::size_t>(size));
            for (float& v : x)
                v = uniform(random);
            const auto w = analyzer->window();
            double sum = 0.0;
            for (float v : w)
                sum += v;
            const auto m = analyzer->magnitudeSpectrum(x);
            ASSERT_EQ(m.size(), static_cast<std::size_t>(size / 2));
            for (int k = 0; k < size / 2; ++k) {
                std::complex<double> X = 0.0;
                for (int n = 0; n < size; ++n)
                    X += static_cast<double>(w[static_cast<std::size_t>(n)]) * x[static_cast<std::size_t>(n)]
                        * std::polar(1.0, -2.0 * std::numbers::pi * k * n / size);
                EXPECT_NEAR(m[static_cast<std::size_t>(k)], std::abs(X) * 2.0 / sum, 2e-5 * std::sqrt(size))
                    << "size " << size << " bin " << k;
            }
        }
    }
}

TEST(FFTAnalyzer, WindowsFollowTheirDefinitions)
{
    const auto hann = FFTAnalyzer::create(8, Window::hann);
    const auto bh = FFTAnalyzer::create(8, Window::blackmanHarris);
    ASSERT_NE(hann, nullptr);
    ASSERT_NE(bh, nullptr);
    // Periodic Hann: zero at n = 0, one at n = N/2, sum N/2.
    const std::vector<float> expectedHann{0.0f, 0.1464466f, 0.5f, 0.8535534f, 1.0f, 0.8535534f, 0.5f, 0.1464466f};
    for (std::size_t n = 0; n < 8; ++n)
        EXPECT_NEAR(hann->window()[n], expectedHann[n], 1e-7);
    EXPECT_FLOAT_EQ(hann->windowNormalization(), 0.5f);
    // Symmetric four-term Blackman-Harris: ends at a0 - a1 + a2 - a3 = 0.00006.
    const auto w = bh->window();
    EXPECT_NEAR(w[0], 0.00006, 1e-7);
    for (std::size_t n = 0; n < 8; ++n)
        EXPECT_FLOAT_EQ(w[n], w[7 - n]);
    // Size 1: Hann is 0 (no positive sum: normalisation 1); size 2 Blackman-Harris spans
    // a full cycle (denominator 1), both ends at 0.00006.
    EXPECT_FLOAT_EQ(FFTAnalyzer::create(1, Window::hann)->windowNormalization(), 1.0f);
    const auto bh2 = FFTAnalyzer::create(2, Window::blackmanHarris);
    EXPECT_NEAR(bh2->window()[1], 0.00006, 1e-7);
}

TEST(FFTAnalyzer, BlackmanHarrisKeepsLeakageBelowMinus92dB)
{
    const auto analyzer = FFTAnalyzer::create(4096, Window::blackmanHarris);
    ASSERT_NE(analyzer, nullptr);
    const auto m = analyzer->magnitudeSpectrum(cosine(4096, 300.0));
    EXPECT_NEAR(m[300], 1.0, 1e-3);
    // Main lobe +-4 bins; every sidelobe at least 92 dB down.
    EXPECT_LT(largestOutside(m, 296, 304), std::pow(10.0, -92.0 / 20.0));
}

TEST(FFTAnalyzer, BinFrequency)
{
    const auto analyzer = FFTAnalyzer::create(4096, Window::hann);
    EXPECT_DOUBLE_EQ(analyzer->binFrequency(1, 48000.0), 11.71875);
    EXPECT_DOUBLE_EQ(analyzer->binFrequency(2048, 48000.0), 24000.0);
    EXPECT_DOUBLE_EQ(FFTAnalyzer::create(8192, Window::hann)->binFrequency(100, 44100.0), 538.330078125);
}

TEST(FFTAnalyzer, RefusesFramesOfAnotherLength)
{
    const auto analyzer = FFTAnalyzer::create(64, Window::hann);
    ASSERT_NE(analyzer, nullptr);
    std::vector<float> out(32, -1.0f);
    for (std::size_t length : {0u, 63u, 65u, 128u}) {
        const std::vector<float> frame(length, 0.5f);
        EXPECT_TRUE(analyzer->magnitudeSpectrum(frame).empty()) << length;
        EXPECT_FALSE(analyzer->magnitudeSpectrum(frame, out)) << length;
    }
    EXPECT_FALSE(analyzer->magnitudeSpectrum(std::vector<float>(64, 0.5f), std::span(out).first(31)));
    EXPECT_EQ(out, std::vector<float>(32, -1.0f));
    EXPECT_TRUE(analyzer->magnitudeSpectrum(std::vector<float>(64, 0.5f), out));

    // A single-point analyzer has no bins.
    const auto single = FFTAnalyzer::create(1, Window::hann);
    ASSERT_NE(single, nullptr);
    EXPECT_TRUE(single->magnitudeSpectrum(std::vector<float>{1.0f}).empty());
    EXPECT_FALSE(single->magnitudeSpectrum(std::vector<float>{1.0f}, out));
}

TEST(FFTAnalyzer, FramesAreIndependent)
{
    // Work buffers are overwritten on every call: the second frame's result does not
    // depend on the first.
    const auto analyzer = FFTAnalyzer::create(1024, Window::blackmanHarris);
    const auto fresh = FFTAnalyzer::create(1024, Window::blackmanHarris);
    analyzer->magnitudeSpectrum(cosine(1024, 33.0, 0.9));
    const auto signal = cosine(1024, 200.25, 0.3);
    EXPECT_EQ(analyzer->magnitudeSpectrum(signal), fresh->magnitudeSpectrum(signal));
}
