#include "sonacore/DSP/KWeightingFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using sonacore::KWeightingFilter;

namespace {

// Steady-state gain in dB of the filter for a sine of the given frequency, measured by
// running the sine through it (two seconds to settle, one second measured).
double gainDB(double sampleRate, double frequency)
{
    KWeightingFilter filter(sampleRate);
    const auto settle = static_cast<int>(2 * sampleRate);
    const auto measure = static_cast<int>(sampleRate);
    double in = 0, out = 0;
    for (int n = 0; n < settle + measure; ++n) {
        const double x = std::sin(2 * std::numbers::pi * frequency * n / sampleRate);
        const double y = filter.process(x);
        if (n >= settle) {
            in += x * x;
            out += y * y;
        }
    }
    return 10 * std::log10(out / in);
}

} // namespace

TEST(KWeightingFilter, At48kHzMatchesTheTableOfBS1770)
{
    // ITU-R BS.1770-4, Tables 1 and 2 (48 kHz).
    const KWeightingFilter filter(48000);
    EXPECT_NEAR(filter.shelf().b0, 1.53512485958697, 1e-8);
    EXPECT_NEAR(filter.shelf().b1, -2.69169618940638, 1e-8);
    EXPECT_NEAR(filter.shelf().b2, 1.19839281085285, 1e-8);
    EXPECT_NEAR(filter.shelf().a1, -1.69065929318241, 1e-8);
    EXPECT_NEAR(filter.shelf().a2, 0.73248077421585, 1e-8);
    EXPECT_EQ(filter.highPass().b0, 1.0);
    EXPECT_EQ(filter.highPass().b1, -2.0);
    EXPECT_EQ(filter.highPass().b2, 1.0);
    EXPECT_NEAR(filter.highPass().a1, -1.99004745483398, 1e-8);
    EXPECT_NEAR(filter.highPass().a2, 0.99007225036621, 1e-8);
}

TEST(KWeightingFilter, ResponseIsTheSameAtEveryRate)
{
    struct Point {
        double frequency, expectedDB, tolerance;
    };
    // The K-weighting curve of BS.1770 (Figure 1/2): +0.691 dB at 997 Hz is the origin of
    // the −0.691 offset of the loudness formula.
    // (+0.691 dB is exact at 48 kHz, for which the prototype was fitted; other rates warp
    // the shelf very slightly.)
    EXPECT_NEAR(gainDB(48000, 997), 0.691, 0.002);
    const Point points[] = {{997, 0.691, 0.02}, {10000, 4.04, 0.05}, {40, -5.57, 0.05}, {20, -13.3, 0.1}};
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (const auto& p : points)
            EXPECT_NEAR(gainDB(rate, p.frequency), p.expectedDB, p.tolerance)
                << rate << " Hz, " << p.frequency << " Hz";
    }
}

TEST(KWeightingFilter, ConstantInputDecaysToZero)
{
    KWeightingFilter filter(48000);
    double y = 1;
    for (int n = 0; n < 48000 * 2; ++n)
        y = filter.process(1.0);
    EXPECT_LT(std::abs(y), 1e-6);
}

TEST(KWeightingFilter, SumOfSquaresCarriesStateAcrossBlocks)
{
    std::vector<float> x(1000);
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<float>(
            std::sin(0.05 * static_cast<double>(n)) + 0.3 * std::cos(1.7 * static_cast<double>(n)));

    KWeightingFilter reference(44100);
    double expected = 0;
    for (const float v : x) {
        const double y = reference.process(v);
        expected += y * y;
    }

    KWeightingFilter split(44100);
    EXPECT_EQ(split.sumOfSquares({}), 0.0);
    const double total = split.sumOfSquares(std::span(x).first(333)) + split.sumOfSquares({})
        + split.sumOfSquares(std::span(x).subspan(333));
    EXPECT_NEAR(total, expected, 1e-9 * expected);

    // A running sum over blocks is exactly the one-block sum.
    KWeightingFilter running(44100);
    double sum = 0;
    running.accumulateSquares(std::span(x).first(1), sum);
    running.accumulateSquares(std::span(x).subspan(1, 600), sum);
    running.accumulateSquares(std::span(x).subspan(601), sum);
    KWeightingFilter whole(44100);
    EXPECT_EQ(sum, whole.sumOfSquares(x));

    split.reset();
    whole.reset();
    EXPECT_EQ(split.sumOfSquares(x), whole.sumOfSquares(x));
}
