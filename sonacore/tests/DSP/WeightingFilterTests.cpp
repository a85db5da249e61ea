// A, C and Z weighting filters against IEC 61672-1:2013: the nominal responses computed from
// the standard's analog formulas (Annex E) and the class 1 acceptance limits of its Table 3.

#include "sonacore/DSP/WeightingFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using namespace sonacore;

namespace {

// IEC 61672-1:2013 Annex E: the pole frequencies follow from fr = 1 kHz, fL = 10^1.5 Hz,
// fH = 10^3.9 Hz, D² = 1/2 and fA = 10^2.45 Hz (equations E.3 to E.8).
struct AnalogPoles {
    double f1, f2, f3, f4;
};

AnalogPoles iecPoles()
{
    const double fr = 1000.0, fL = std::pow(10.0, 1.5), fH = std::pow(10.0, 3.9), fA = std::pow(10.0, 2.45);
    const double d = std::sqrt(0.5);
    const double c = fL * fL * fH * fH;
    const double b = (1.0 / (1.0 - d)) * (fr * fr + fL * fL * fH * fH / (fr * fr) - d * (fL * fL + fH * fH));
    const double root = std::sqrt(b * b - 4.0 * c);
    return {std::sqrt((-b - root) / 2.0), (3.0 - std::sqrt(5.0)) / 2.0 * fA, (3.0 + std::sqrt(5.0)) / 2.0 * fA,
        std::sqrt((-b + root) / 2.0)};
}

// Equations E.1 and E.2 of IEC 61672-1, normalised to 0 dB at 1 kHz (the constants A1000 and
// C1000 of the standard are these values rounded).
double analogC(double f)
{
    const auto p = iecPoles();
    auto raw = [&](double x) {
        return 20.0 * std::log10(p.f4 * p.f4 * x * x / ((x * x + p.f1 * p.f1) * (x * x + p.f4 * p.f4)));
    };
    return raw(f) - raw(1000.0);
}

double analogA(double f)
{
    const auto p = iecPoles();
    auto raw = [&](double x) {
        const double x2 = x * x;
        return 20.0
            * std::log10(p.f4 * p.f4 * x2 * x2
                / ((x2 + p.f1 * p.f1) * std::sqrt(x2 + p.f2 * p.f2) * std::sqrt(x2 + p.f3 * p.f3)
                    * (x2 + p.f4 * p.f4)));
    };
    return raw(f) - raw(1000.0);
}

// IEC 61672-1:2013 Table 3: nominal frequency, the standard's A and C weightings (rounded to
// 0.1 dB), and the class 1 acceptance limits (upper, lower; -inf where there is none).
struct Table3Row {
    double nominalHz, aDB, cDB, upperDB, lowerDB;
};
constexpr double noLimit = -std::numeric_limits<double>::infinity();
constexpr Table3Row table3[] = {
    {10, -70.4, -14.3, 3.0, noLimit},
    {12.5, -63.4, -11.2, 2.5, noLimit},
    {16, -56.7, -8.5, 2.0, -4.0},
    {20, -50.5, -6.2, 2.0, -2.0},
    {25, -44.7, -4.4, 2.0, -1.5},
    {31.5, -39.4, -3.0, 1.5, -1.5},
    {40, -34.6, -2.0, 1.0, -1.0},
    {50, -30.2, -1.3, 1.0, -1.0},
    {63, -26.2, -0.8, 1.0, -1.0},
    {80, -22.5, -0.5, 1.0, -1.0},
    {100, -19.1, -0.3, 1.0, -1.0},
    {125, -16.1, -0.2, 1.0, -1.0},
    {160, -13.4, -0.1, 1.0, -1.0},
    {200, -10.9, 0.0, 1.0, -1.0},
    {250, -8.6, 0.0, 1.0, -1.0},
    {315, -6.6, 0.0, 1.0, -1.0},
    {400, -4.8, 0.0, 1.0, -1.0},
    {500, -3.2, 0.0, 1.0, -1.0},
    {630, -1.9, 0.0, 1.0, -1.0},
    {800, -0.8, 0.0, 1.0, -1.0},
    {1000, 0.0, 0.0, 0.7, -0.7},
    {1250, 0.6, 0.0, 1.0, -1.0},
    {1600, 1.0, -0.1, 1.0, -1.0},
    {2000, 1.2, -0.2, 1.0, -1.0},
    {2500, 1.3, -0.3, 1.0, -1.0},
    {3150, 1.2, -0.5, 1.0, -1.0},
    {4000, 1.0, -0.8, 1.0, -1.0},
    {5000, 0.5, -1.3, 1.5, -1.5},
    {6300, -0.1, -2.0, 1.5, -2.0},
    {8000, -1.1, -3.0, 1.5, -2.5},
    {10000, -2.5, -4.4, 2.0, -3.0},
    {12500, -4.3, -6.2, 2.0, -5.0},
    {16000, -6.6, -8.5, 2.5, -16.0},
    {20000, -9.3, -11.2, 3.0, noLimit},
};

// The exact base-ten frequency behind a nominal one-third-octave frequency: 1 kHz · 10^(k/10).
double exactFrequency(double nominalHz)
{
    return 1000.0 * std::pow(10.0, std::round(10.0 * std::log10(nominalHz / 1000.0)) / 10.0);
}

// The standard's curve, normalised to 0 dB at 1 kHz.
double nominalDB(Weighting w, double f)
{
    return w == Weighting::a ? analogA(f) : analogC(f);
}

// The highest frequency a stream carries, as a fraction of its rate: converters' anti-alias
// filters pass up to about 0.4535 of it (20 kHz at 44.1 kHz, 10 kHz at 22.05 kHz). The rows
// of Table 3 above it lie in the filters' transition to the Nyquist frequency (16 kHz at
// 32 kHz, 8 kHz at 16 kHz), where no rate can hold them.
constexpr double carriedFraction = 0.454;

// Rates from the lowest one the weighting serves (4 kHz, a band up to 1.6 kHz) up.
constexpr double weightingRates[] = {4000, 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 96000, 192000};

// The RMS gain in dB of `filter` for a unit sine of `frequency` once settled, over a whole
// number of its periods (to within a sample), fed in blocks of 256.
double steadySineGainDB(WeightingFilter& filter, double frequency, double fs)
{
    const auto settle = static_cast<std::size_t>(0.3 * fs);
    const double cycles = std::max(20.0, std::ceil(0.2 * frequency));
    const auto measure = static_cast<std::size_t>(std::lround(cycles * fs / frequency));
    std::vector<double> block(256);
    double sum = 0.0;
    for (std::size_t start = 0; start < settle + measure; start += block.size()) {
        const std::size_t n = std::min(block.size(), settle + measure - start);
        for (std::size_t i = 0; i < n; ++i)
            block[i] = std::sin(2 * std::numbers::pi * frequency * static_cast<double>(start + i) / fs);
        const auto span = std::span(block).first(n);
        filter.processBlock(span, span);
        for (std::size_t i = 0; i < n; ++i)
            if (start + i >= settle)
                sum += block[i] * block[i];
    }
    return 10.0 * std::log10(2.0 * sum / static_cast<double>(measure));
}

} // namespace

TEST(WeightingFilter, PoleFrequenciesAreThoseOfTheStandard)
{
    const auto p = iecPoles();
    EXPECT_NEAR(WeightingFilter::f1, p.f1, 1e-5);
    EXPECT_NEAR(WeightingFilter::f2, p.f2, 1e-4);
    EXPECT_NEAR(WeightingFilter::f3, p.f3, 1e-4);
    EXPECT_NEAR(WeightingFilter::f4, p.f4, 1e-3);
}

TEST(WeightingFilter, AnalogReferenceReproducesTable3)
{
    // Guards the reference itself: the standard's formulas at the exact frequencies give its
    // tabulated weightings to the 0.1 dB they are printed with.
    for (const auto& row : table3) {
        const double f = exactFrequency(row.nominalHz);
        EXPECT_NEAR(analogA(f), row.aDB, 0.05 + 1e-9) << row.nominalHz << " Hz";
        EXPECT_NEAR(analogC(f), row.cDB, 0.05 + 1e-9) << row.nominalHz << " Hz";
    }
}

TEST(WeightingFilter, AAndCMeetClass1AcceptanceLimitsAtEveryRate)
{
    // Every row of Table 3 that the rate carries. From 44.1 kHz on this is the bilinear
    // design itself; below, the whole oversampled path.
    for (double fs : weightingRates) {
        for (auto w : {Weighting::a, Weighting::c}) {
            const WeightingFilter filter(w, fs);
            for (const auto& row : table3) {
                const double f = exactFrequency(row.nominalHz);
                if (f > carriedFraction * fs)
                    break;
                const double deviation = filter.responseDB(f, fs) - nominalDB(w, f);
                EXPECT_LE(deviation, row.upperDB) << rawValue(w) << " at " << row.nominalHz << " Hz, " << fs
                                                  << " Hz: " << deviation - row.upperDB << " dB above the upper limit";
                EXPECT_GE(deviation, row.lowerDB) << rawValue(w) << " at " << row.nominalHz << " Hz, " << fs
                                                  << " Hz: " << row.lowerDB - deviation << " dB below the lower limit";
            }
        }
    }
}

TEST(WeightingFilter, SteadySineGainMeetsClass1AtEveryRate)
{
    // What the running filter does to a sine, rate by rate: within the class 1 limits of the
    // standard's curve, and the response it reports.
    const double frequencies[] = {31.5, 125, 1000, 2000, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
    for (double fs : {8000.0, 11025.0, 16000.0, 22050.0, 24000.0, 32000.0, 44100.0, 48000.0, 96000.0}) {
        for (auto w : {Weighting::a, Weighting::c}) {
            for (double nominal : frequencies) {
                const double f = exactFrequency(nominal);
                if (f > carriedFraction * fs)
                    break;
                WeightingFilter filter(w, fs);
                const double measured = steadySineGainDB(filter, f, fs);
                const auto& row = *std::find_if(
                    std::begin(table3), std::end(table3), [&](const Table3Row& r) { return r.nominalHz == nominal; });
                const double deviation = measured - nominalDB(w, f);
                SCOPED_TRACE(testing::Message() << rawValue(w) << " at " << nominal << " Hz, " << fs << " Hz");
                EXPECT_LE(deviation, row.upperDB);
                EXPECT_GE(deviation, row.lowerDB);
                EXPECT_NEAR(measured, filter.responseDB(f, fs), 0.02);
                if (nominal == 1000) {
                    EXPECT_NEAR(measured, 0.0, 0.02);
                }
            }
        }
    }
}

TEST(WeightingFilter, OversampledBelow44point1kHzOnly)
{
    // From 44.1 kHz on the filter is the plain bilinear design, sample for sample.
    for (double fs : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0})
        for (auto w : allCases<Weighting>())
            EXPECT_EQ(WeightingFilter(w, fs).oversampling(), 1u) << rawValue(w) << " " << fs;
    struct Case {
        double fs;
        std::size_t factor;
    };
    for (const Case c : {Case{44099, 2}, Case{32000, 2}, Case{24000, 2}, Case{22050, 2}, Case{16000, 3}, Case{11025, 4},
             Case{8000, 6}, Case{4000, 12}, Case{2001, 23}, Case{2000, 1}, Case{1000, 1}}) {
        EXPECT_EQ(WeightingFilter(Weighting::a, c.fs).oversampling(), c.factor) << c.fs;
        EXPECT_EQ(WeightingFilter(Weighting::c, c.fs).oversampling(), c.factor) << c.fs;
        EXPECT_EQ(WeightingFilter(Weighting::z, c.fs).oversampling(), 1u) << c.fs;
    }
    for (double fs : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(WeightingFilter(Weighting::a, fs).oversampling(), 1u) << fs;
}

TEST(WeightingFilter, BilinearDesignAt48kHz)
{
    // The digital design's own response (pre-warped poles, not the analog curve).
    struct Case {
        Weighting weighting;
        double frequency, expectedDB;
    };
    const Case cases[] = {{Weighting::a, 100, -19.17}, {Weighting::a, 10000, -1.90}, {Weighting::c, 31.5, -3.05},
        {Weighting::c, 10000, -3.82}};
    for (const auto& c : cases)
        EXPECT_NEAR(WeightingFilter(c.weighting, 48000).responseDB(c.frequency, 48000), c.expectedDB, 0.005)
            << rawValue(c.weighting) << " " << c.frequency;
}

TEST(WeightingFilter, UnityAt1kHzAtEveryRate)
{
    for (double fs : {8000.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (auto w : allCases<Weighting>())
            EXPECT_NEAR(WeightingFilter(w, fs).responseDB(1000, fs), 0.0, 1e-9) << rawValue(w) << " " << fs;
    EXPECT_EQ(WeightingFilter(Weighting::z, 48000).sections().size(), 0u);
    EXPECT_EQ(WeightingFilter(Weighting::z, 48000).responseDB(50, 48000), 0.0);
}

TEST(WeightingFilter, SineThroughProcessMatchesResponse)
{
    // The running filter realises the response it reports: the RMS of a settled sine over a
    // whole number of periods.
    const double fs = 48000;
    struct Case {
        Weighting weighting;
        double frequency;
    };
    for (const Case c : {Case{Weighting::a, 31.5}, Case{Weighting::a, 1000}, Case{Weighting::a, 10000},
             Case{Weighting::c, 31.5}, Case{Weighting::c, 12000}}) {
        WeightingFilter filter(c.weighting, fs);
        double sum = 0;
        const int settle = 96000, measure = 96000; // 2 s each: whole periods of every frequency
        for (int i = 0; i < settle + measure; ++i) {
            const double y = filter.process(std::sin(2 * std::numbers::pi * c.frequency * i / fs));
            if (i >= settle)
                sum += y * y;
        }
        const double measuredDB = 20 * std::log10(std::sqrt(2 * sum / measure));
        EXPECT_NEAR(measuredDB, filter.responseDB(c.frequency, fs), 0.01)
            << rawValue(c.weighting) << " " << c.frequency;
    }
}

TEST(WeightingFilter, BlockPathIsIdenticalToSampleBySample)
{
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<double> signal(5000);
    for (auto& x : signal)
        x = noise(random);
    // 44.1 and 48 kHz run the sections alone, 32 and 8 kHz oversampled.
    for (double fs : {44100.0, 48000.0, 32000.0, 8000.0}) {
        for (auto w : allCases<Weighting>()) {
            WeightingFilter bySample(w, fs), byBlock(w, fs);
            std::vector<double> expected, actual(signal.size());
            for (double x : signal)
                expected.push_back(bySample.process(x));
            std::size_t start = 0;
            for (std::size_t n : {1u, 7u, 256u, 2047u, 5000u}) { // ragged blocks, the last one in place
                n = std::min(n, signal.size() - start);
                std::copy_n(signal.begin() + static_cast<std::ptrdiff_t>(start), n,
                    actual.begin() + static_cast<std::ptrdiff_t>(start));
                auto block = std::span(actual).subspan(start, n);
                byBlock.processBlock(block, block);
                start += n;
            }
            EXPECT_EQ(actual, expected) << rawValue(w) << " " << fs;
            EXPECT_EQ(byBlock.sections(), bySample.sections()) << rawValue(w) << " " << fs;
        }

        // A and C side by side in one pass (one interpolation for both when oversampled),
        // then each alone again: their states went on as one.
        WeightingFilter a(Weighting::a, fs), c(Weighting::c, fs), aAlone(Weighting::a, fs), cAlone(Weighting::c, fs);
        std::vector<double> outA(signal.size()), outC(signal.size()), expectedA, expectedC;
        for (double x : signal) {
            expectedA.push_back(aAlone.process(x));
            expectedC.push_back(cAlone.process(x));
        }
        for (std::size_t start = 0; start < signal.size(); start += 700) {
            const std::size_t n = std::min<std::size_t>(700, signal.size() - start);
            const auto in = std::span(signal).subspan(start, n);
            const auto inA = std::span(outA).subspan(start, n), inC = std::span(outC).subspan(start, n);
            if (start / 700 % 3 == 2) {
                a.processBlock(in, inA);
                c.processBlock(in, inC);
            } else {
                WeightingFilter::processBlockPair(a, c, in, inA, inC);
            }
        }
        EXPECT_EQ(outA, expectedA) << fs;
        EXPECT_EQ(outC, expectedC) << fs;
        EXPECT_EQ(a.sections(), aAlone.sections()) << fs;
        EXPECT_EQ(c.sections(), cAlone.sections()) << fs;
    }
}

TEST(WeightingFilter, SilenceBringsTheStateToZero)
{
    // Recursive sections left to decay in digital silence would end in subnormal values that
    // round-to-nearest holds for ever (and that cost a hundred times more per operation).
    std::vector<double> burst(4800), zeros(256, 0.0), out(4800);
    for (std::size_t i = 0; i < burst.size(); ++i)
        burst[i] = std::sin(0.3 * static_cast<double>(i));
    for (double fs : {96000.0, 16000.0}) { // the sections alone, and oversampled three times
        WeightingFilter a(Weighting::a, fs), c(Weighting::c, fs), aPaired(Weighting::a, fs), cPaired(Weighting::c, fs);
        for (auto* f : {&a, &c})
            f->processBlock(burst, out);
        WeightingFilter::processBlockPair(aPaired, cPaired, burst, out, std::span(out).first(4800));
        std::vector<double> outC(256);
        for (int block = 0; block < 30 * static_cast<int>(fs) / 256; ++block) { // 30 s
            for (auto* f : {&a, &c})
                f->processBlock(zeros, std::span(out).first(256));
            WeightingFilter::processBlockPair(aPaired, cPaired, zeros, std::span(out).first(256), outC);
        }
        for (const auto* f : {&a, &c, &aPaired, &cPaired})
            for (const auto& s : f->sections()) {
                EXPECT_EQ(s.x1, 0.0) << fs;
                EXPECT_EQ(s.y1, 0.0) << fs;
            }
    }
}

TEST(WeightingFilter, DCDecaysThroughAAndCAndPassesZ)
{
    // Oversampled too: every phase of the interpolator sums to 1, so a constant stays one.
    for (double fs : {48000.0, 32000.0, 11025.0}) {
        for (auto w : allCases<Weighting>()) {
            WeightingFilter filter(w, fs);
            std::vector<double> block(256);
            for (int i = 0; i < 5 * static_cast<int>(fs); i += 256) {
                std::fill(block.begin(), block.end(), 1.0);
                filter.processBlock(block, block);
            }
            if (w == Weighting::z)
                EXPECT_EQ(block.back(), 1.0);
            else
                EXPECT_LT(std::fabs(block.back()), 1e-6) << rawValue(w) << " " << fs;
        }
    }
}

TEST(WeightingFilter, SameDesignSameOutputAndResetClearsState)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> signal(3000);
    for (auto& x : signal)
        x = noise(random);
    for (auto w : allCases<Weighting>()) {
        WeightingFilter first(w, 48000), second(w, 48000);
        std::vector<double> a, b, afterReset;
        for (double x : signal) {
            a.push_back(first.process(x));
            b.push_back(second.process(x));
        }
        EXPECT_EQ(a, b) << rawValue(w);
        const double gain = first.gain();
        first.reset();
        EXPECT_EQ(first.gain(), gain);
        for (double x : signal)
            afterReset.push_back(first.process(x));
        EXPECT_EQ(afterReset, a) << rawValue(w);
    }
}

TEST(WeightingFilter, StableAtEveryRate)
{
    // Oversampled, down to the lowest rate that is (2001 Hz, 23 times), the filter must stay
    // stable: every pole inside the unit circle, bounded output, DC decays.
    for (double fs : {2001.0, 8000.0, 16000.0, 22050.0, 24000.0}) {
        for (auto w : {Weighting::a, Weighting::c}) {
            WeightingFilter filter(w, fs);
            for (const auto& s : filter.sections())
                EXPECT_LT(std::fabs(s.a1), 1.0) << rawValue(w) << " " << fs;
            std::mt19937 random(9);
            std::uniform_real_distribution<double> noise(-1.0, 1.0);
            double largest = 0;
            for (int i = 0; i < static_cast<int>(fs) * 2; ++i)
                largest = std::max(largest, std::fabs(filter.process(noise(random))));
            EXPECT_LT(largest, 10.0) << rawValue(w) << " " << fs;
            double y = 0;
            for (int i = 0; i < static_cast<int>(fs) * 5; ++i)
                y = filter.process(1.0);
            EXPECT_LT(std::fabs(y), 1e-6) << rawValue(w) << " " << fs;
        }
    }
}
