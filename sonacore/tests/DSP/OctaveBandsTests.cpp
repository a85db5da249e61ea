/*
 * Builds tables of fractional-octave bands around 1 kHz and sums FFT bin powers into them,
 * checking both against closed-form values. The fraction sets the number of bands per octave, the
 * table supplies centres, edges and labels, and the analyzer turns magnitudes into one dB level
 * per band, in table order. The table tests come first because the analyzer tests index levels by
 * table position. An analyzer's size and sample rate must match those of the spectrum it is given,
 * since together they fix the bin width.
 */
#include "sonacore/DSP/FFTAnalyzer.h"
#include "sonacore/DSP/OctaveBandAnalyzer.h"
#include "sonacore/DSP/OctaveBands.h"
#include "sonacore/DSP/OctaveFraction.h"
#include "sonacore/JsonCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace sonacore;

namespace {

std::vector<double> centres(const std::vector<OctaveBand>& bands)
{
    std::vector<double> result;
    for (const auto& band : bands)
        result.push_back(band.centerFrequencyHz);
    return result;
}

std::vector<std::string> labels(const std::vector<OctaveBand>& bands)
{
    std::vector<std::string> result;
    for (const auto& band : bands)
        result.push_back(band.label);
    return result;
}

// 1000 * 2^(k / perOctave) for k = first .. last.
std::vector<double> exactCentres(int perOctave, int first, int last)
{
    std::vector<double> result;
    for (int k = first; k <= last; ++k)
        result.push_back(1000.0 * std::pow(2.0, static_cast<double>(k) / perOctave));
    return result;
}

// The size assertion leaves this helper before a mismatched index is read, but the calling test
// carries on. The tolerance is relative, so low and high centres are held to the same precision.
void expectNear(const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], expected[i] * 1e-12) << i;
}

// Undoes the dB conversion so that band levels can be added as powers. A band at the -240 dB floor
// contributes just 1e-24.
double powerSum(const std::vector<double>& levelsDB)
{
    double sum = 0.0;
    for (double level : levelsDB)
        sum += std::pow(10.0, level / 10.0);
    return sum;
}

} // namespace

TEST(OctaveFraction, RawValuesLabelsAndDecoding)
{
    const std::vector<std::pair<OctaveFraction, int>> expected{{OctaveFraction::oneOctave, 1},
        {OctaveFraction::thirdOctave, 3}, {OctaveFraction::sixthOctave, 6}, {OctaveFraction::twelfthOctave, 12},
        {OctaveFraction::twentyFourthOctave, 24}, {OctaveFraction::fortyEighthOctave, 48}};
    const auto& cases = allCases<OctaveFraction>();
    // Fails when a fraction is added without extending the expected list, and keeps the indexing
    // below in range.
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i], expected[i].first);
        EXPECT_EQ(rawValue(cases[i]), expected[i].second);
        EXPECT_EQ(fromRaw<OctaveFraction>(expected[i].second), expected[i].first);
        EXPECT_EQ(json::toOctaveFraction(Json(expected[i].second), "octaveFraction"), expected[i].first);
    }
    EXPECT_EQ(label(OctaveFraction::oneOctave), "1/1 Octave");
    EXPECT_EQ(label(OctaveFraction::thirdOctave), "1/3 Octave");
    EXPECT_EQ(label(OctaveFraction::fortyEighthOctave), "1/48 Octave");

    for (int raw : {0, 2, 4, -3, 96})
        EXPECT_EQ(fromRaw<OctaveFraction>(raw), std::nullopt) << raw;
    // A whole number stored as floating point is accepted; 3.5 below is not.
    EXPECT_EQ(json::toOctaveFraction(Json(12.0), "octaveFraction"), OctaveFraction::twelfthOctave);
    // A boolean must not slip through as 1, which would otherwise be a valid raw value, and a
    // one-element array is not unwrapped.
    for (const Json& bad : {Json(5), Json(3.5), Json("3"), Json(true), Json(nullptr), Json::array({3})})
        EXPECT_THROW(json::toOctaveFraction(bad, "octaveFraction"), DecodeError) << bad.dump();
}

TEST(OctaveBands, OneOctaveFrom20HzTo20kHz)
{
    const auto bands = OctaveBands::standardBands(OctaveFraction::oneOctave, 20.0, 20000.0);
    // k = -5 is 1000 / 32 = 31.25 Hz and k = 4 is 16 kHz.
    expectNear(centres(bands), exactCentres(1, -5, 4));
    // The second centre is 62.5 Hz and must read 63; rounding a half to even would print 62.
    EXPECT_EQ(
        labels(bands), (std::vector<std::string>{"31", "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"}));
    ASSERT_FALSE(bands.empty());
    // Edges lie half a band from the centre on a log scale: 31.25 / sqrt(2) = 22.097 and 31.25 *
    // sqrt(2) = 44.194.
    EXPECT_NEAR(bands[0].lowerEdgeHz, 22.097, 5e-4);
    EXPECT_NEAR(bands[0].upperEdgeHz, 44.194, 5e-4);
}

TEST(OctaveBands, BandCountsFrom20HzTo20kHz)
{
    // The counts include centres slightly outside the limits. At 1/24 octave, 239 centres lie
    // strictly between 20 Hz and 20 kHz, yet the table holds 243.
    const std::vector<std::pair<OctaveFraction, std::size_t>> counts{{OctaveFraction::oneOctave, 10},
        {OctaveFraction::thirdOctave, 31}, {OctaveFraction::sixthOctave, 61}, {OctaveFraction::twelfthOctave, 121},
        {OctaveFraction::twentyFourthOctave, 243}, {OctaveFraction::fortyEighthOctave, 485}};
    for (const auto& [fraction, count] : counts)
        EXPECT_EQ(OctaveBands::standardBands(fraction, 20.0, 20000.0).size(), count) << rawValue(fraction);
}

TEST(OctaveBands, ThirdOctaveTableAndLabels)
{
    const auto bands = OctaveBands::standardBands(OctaveFraction::thirdOctave, 20.0, 20000.0);
    // 31 bands, with k = -17 at index 0, so the 1 kHz band is at index 17. Both end centres,
    // 19.686 Hz and 20158.7 Hz, fall just outside the requested limits and are still listed.
    expectNear(centres(bands), exactCentres(3, -17, 13));
    ASSERT_EQ(bands.size(), 31u);
    EXPECT_NEAR(bands.front().centerFrequencyHz, 19.686, 1e-3);
    EXPECT_EQ(bands.front().label, "20");
    EXPECT_NEAR(bands.back().centerFrequencyHz, 20158.7, 0.1);
    EXPECT_EQ(bands.back().label, "20.2k");
    // Labels follow the exact centres: 2^(-1/3) kHz = 793.7 Hz, 2^(7/3) kHz = 5039.7 Hz.
    const auto text = labels(bands);
    // Whole kilohertz print without a decimal, while others keep one even if it is zero: 5039.7 Hz
    // reads 5.0k, but exactly 8000 Hz reads 8k.
    const std::vector<std::pair<int, std::string>> expected{{-1, "794"}, {0, "1k"}, {1, "1.3k"}, {2, "1.6k"}, {3, "2k"},
        {4, "2.5k"}, {7, "5.0k"}, {9, "8k"}, {11, "12.7k"}};
    for (const auto& [k, label] : expected)
        EXPECT_EQ(text[static_cast<std::size_t>(k + 17)], label) << k;
}

TEST(OctaveBands, EdgesTileTheRangeWithoutGaps)
{
    for (OctaveFraction fraction : allCases<OctaveFraction>()) {
        SCOPED_TRACE(rawValue(fraction));
        const auto bands = OctaveBands::standardBands(fraction, 20.0, 20000.0);
        ASSERT_FALSE(bands.empty());
        // The upper-to-lower edge ratio, for example 2^(1/3) = 1.26 for third octaves.
        const double bandRatio = std::pow(2.0, 1.0 / rawValue(fraction));
        for (std::size_t i = 0; i < bands.size(); ++i) {
            const auto& band = bands[i];
            EXPECT_LT(band.lowerEdgeHz, band.centerFrequencyHz);
            EXPECT_LT(band.centerFrequencyHz, band.upperEdgeHz);
            EXPECT_NEAR(band.upperEdgeHz / band.lowerEdgeHz, bandRatio, 1e-12);
            // The centre is the geometric mean of the edges, not the arithmetic one.
            EXPECT_NEAR(
                std::sqrt(band.lowerEdgeHz * band.upperEdgeHz), band.centerFrequencyHz, band.centerFrequencyHz * 1e-12);
            // Neighbouring bands may compute their common edge separately, so it is compared
            // within rounding and not for equality.
            if (i > 0) {
                EXPECT_NEAR(band.lowerEdgeHz, bands[i - 1].upperEdgeHz, band.lowerEdgeHz * 1e-12) << i;
            }
        }
        // Every frequency between the outer edges lies in exactly one band (up to the
        // rounding of a shared edge).
        for (double f = bands.front().lowerEdgeHz * 1.0001; f < bands.back().upperEdgeHz; f *= 1.0007) {
            // The probe step of 0.07 % is far finer than the narrowest band, about 1.45 % wide at
            // 1/48 octave, so some twenty probes fall in each band.
            int inside = 0;
            // Each comparison adds 0 or 1. The lower edge is included and the upper one excluded,
            // so a shared edge isn't counted twice.
            for (const auto& band : bands)
                inside += band.lowerEdgeHz <= f && f < band.upperEdgeHz;
            ASSERT_EQ(inside, 1) << f;
        }
        // Down to 1/3 octave the table spans all of 20 Hz to 20 kHz; a whole octave's
        // first band (centre 31.25 Hz) starts at 22.1 Hz.
        EXPECT_GE(bands.back().upperEdgeHz, 20000.0);
        if (fraction != OctaveFraction::oneOctave) {
            EXPECT_LE(bands.front().lowerEdgeHz, 20.0);
        }
    }
}

TEST(OctaveBands, RangesOnOneSideOf1kHz)
{
    // Above 1 kHz only (upward walk alone) and below only (downward walk alone).
    expectNear(centres(OctaveBands::standardBands(OctaveFraction::thirdOctave, 2000.0, 8000.0)), exactCentres(3, 3, 9));
    // 500 Hz is exactly k = -3, so a centre lying on a limit is included.
    expectNear(centres(OctaveBands::standardBands(OctaveFraction::thirdOctave, 20.0, 500.0)), exactCentres(3, -17, -3));
    // k = 7 is 1498.3 Hz, just under the lower limit but still kept; k = 6 (1414.2 Hz) and k = 9
    // (1681.8 Hz) are too far out.
    expectNear(
        centres(OctaveBands::standardBands(OctaveFraction::twelfthOctave, 1500.0, 1600.0)), exactCentres(12, 7, 8));
    // An inverted range holds no centre.
    EXPECT_TRUE(OctaveBands::standardBands(OctaveFraction::thirdOctave, 10000.0, 100.0).empty());
}

TEST(OctaveBands, ImpossibleLimitsGiveAnEmptyTable)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Negative zero compares equal to zero, so it counts as non-positive. NaN fails every ordered
    // comparison and must be refused on either side.
    const std::vector<std::pair<double, double>> limits{
        {0.0, 20000.0}, {-20.0, 20000.0}, {-0.0, 20000.0}, {nan, 20000.0}, {20.0, nan}, {inf, 20000.0}, {20.0, inf},
        {-inf, 20000.0}, {20.0, -inf}, {20.0, std::numeric_limits<double>::max()}, // the upper limit's margin overflows
    };
    for (OctaveFraction fraction : allCases<OctaveFraction>()) {
        for (const auto& [minHz, maxHz] : limits)
            EXPECT_TRUE(OctaveBands::standardBands(fraction, minHz, maxHz).empty()) << minHz << " " << maxHz;
    }
    // The smallest positive limit still ends.
    EXPECT_FALSE(
        OctaveBands::standardBands(OctaveFraction::oneOctave, std::numeric_limits<double>::denorm_min(), 20000.0)
            .empty());
}

TEST(OctaveBandAnalyzer, HannSineInsideABandReads1Point76dB)
{
    // 10 * log10(1.5): the centred bin at 1 and both neighbours at 0.5.
    const auto fft = FFTAnalyzer::create(4096, FFTAnalyzer::WindowType::hann);
    ASSERT_NE(fft, nullptr);
    const OctaveBandAnalyzer analyzer(
        OctaveBands::standardBands(OctaveFraction::thirdOctave, 20.0, 20000.0), 4096, 48000.0);
    // Bin 85 (996.1 Hz) and its neighbours lie well inside the 1 kHz band (891-1122 Hz).
    std::vector<float> x(4096);
    // Exactly 85 cycles fit in the 4096 samples, so the Hann window spreads the tone over bins 84
    // to 86 alone, apart from rounding.
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<float>(std::cos(2.0 * std::numbers::pi * 85.0 * static_cast<double>(n) / 4096.0));
    const auto levels = analyzer.bandLevels(fft->magnitudeSpectrum(x));
    ASSERT_EQ(levels.size(), 31u);
    // Index 17 is k = 0, the 1 kHz band. The powers add to 1 + 0.25 + 0.25 = 1.5, or 1.76 dB.
    EXPECT_NEAR(levels[17], 10.0 * std::log10(1.5), 1e-4);
    EXPECT_NEAR(levels[17], 1.76, 5e-3);
    for (std::size_t b = 0; b < levels.size(); ++b) {
        if (b != 17) {
            // The bound is looser than the -240 dB floor because single-precision rounding leaves
            // a small residue in the other bins.
            EXPECT_LT(levels[b], -100.0) << b;
        }
    }
}

TEST(OctaveBandAnalyzer, SharesABinsPowerByOverlap)
{
    // Bin width 10 Hz (100 Hz rate, 10 points). Bin 1 spans 5-15 Hz: 7/10 of it below the
    // edge at 12 Hz. Bin 0 spans -5-5 Hz and counts only its upper half.
    const OctaveBandAnalyzer analyzer({{8.0, 1.0, 12.0, "a"}, {20.0, 12.0, 30.0, "b"}}, 10, 100.0);
    std::vector<float> m(5, 0.0f);
    // Magnitudes are squared before sharing: 2 becomes a power of 4, split into 2.8 (4.47 dB) and
    // 1.2 (0.79 dB).
    m[1] = 2.0f;
    auto levels = analyzer.bandLevels(m);
    EXPECT_NEAR(levels[0], 10.0 * std::log10(4.0 * 0.7), 1e-12);
    EXPECT_NEAR(levels[1], 10.0 * std::log10(4.0 * 0.3), 1e-12);

    // The lower edge is just above zero, so the band loses 1e-10 of the bin's power out of 0.5.
    // That shifts the level by about 9e-10 dB, hence the wider tolerance below.
    const OctaveBandAnalyzer fromZero({{2.0, 1e-9, 5.0, "dc"}}, 10, 100.0);
    EXPECT_NEAR(fromZero.bandLevels(std::vector<float>{1.0f})[0], 10.0 * std::log10(0.5), 1e-9);
}

TEST(OctaveBandAnalyzer, WhiteNoiseBandPowersAddUpToTheBinPowers)
{
    std::mt19937 random(42);
    std::normal_distribution<float> gaussian(0.0f, 0.1f);
    // Doubling the size halves the bin width from 11.7 to 5.9 Hz, so the same bands are summed
    // from different bin layouts.
    for (int size : {4096, 8192}) {
        const auto fft = FFTAnalyzer::create(size, FFTAnalyzer::WindowType::hann);
        std::vector<float> x(static_cast<std::size_t>(size));
        for (float& v : x)
            v = gaussian(random);
        const auto magnitudes = fft->magnitudeSpectrum(x);
        const double df = 48000.0 / size;
        for (OctaveFraction fraction : allCases<OctaveFraction>()) {
            SCOPED_TRACE(std::to_string(size) + " points, 1/" + std::to_string(rawValue(fraction)));
            // At 1/48 octave the bands near 20 Hz are only about 0.3 Hz wide, so a single bin is
            // divided among many of them and its shares must still add up.
            const auto bands = OctaveBands::standardBands(fraction, 20.0, 20000.0);
            const OctaveBandAnalyzer analyzer(bands, size, 48000.0);
            const auto levels = analyzer.bandLevels(magnitudes);
            // Every bin whose centre lies inside the table, at full power.
            double binPower = 0.0;
            for (std::size_t k = 0; k < magnitudes.size(); ++k) {
                const double f = df * static_cast<double>(k);
                // A bin counts here wholly or not at all, by its centre, whereas the analyzer
                // splits it at the edges. The two sums can differ only at the table's outer ends,
                // which the 0.1 dB tolerance allows for.
                if (f >= bands.front().lowerEdgeHz && f < bands.back().upperEdgeHz)
                    binPower += static_cast<double>(magnitudes[k]) * magnitudes[k];
            }
            EXPECT_NEAR(10.0 * std::log10(powerSum(levels)), 10.0 * std::log10(binPower), 0.1);
        }
    }
}

TEST(OctaveBandAnalyzer, AnyBinCountSharesPowerAlike)
{
    // A spectrum of the analyzer's own length and one with extra bins above the table
    // (which add nothing) give the same levels; a shorter one leaves the upper bands empty.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::vector<float> m(2048);
    for (float& v : m)
        v = uniform(random);
    for (OctaveFraction fraction : {OctaveFraction::oneOctave, OctaveFraction::fortyEighthOctave}) {
        const OctaveBandAnalyzer analyzer(OctaveBands::standardBands(fraction, 20.0, 20000.0), 4096, 48000.0);
        const auto levels = analyzer.bandLevels(m);
        auto longer = m;
        // The added bins start at 2048 * 11.72 Hz = 24 kHz, beyond the last upper edge, which is
        // 22.6 kHz for whole octaves.
        longer.resize(2100, 0.0f);
        const auto fromLonger = analyzer.bandLevels(longer);
        ASSERT_EQ(fromLonger.size(), levels.size());
        for (std::size_t b = 0; b < levels.size(); ++b)
            EXPECT_NEAR(fromLonger[b], levels[b], 1e-9) << b;
        // Up to bin 1023 (about 12 kHz): bands wholly below 11.9 kHz read the same.
        const auto fromShorter = analyzer.bandLevels(std::span(m).first(1024));
        for (std::size_t b = 0; b < levels.size(); ++b) {
            const auto& band = analyzer.bands()[b];
            // The last supplied bin ends near 11994 Hz. A band reaching across that point is
            // partly filled and is checked by neither branch, such as the 16 kHz octave band,
            // which starts at 11.3 kHz.
            if (band.upperEdgeHz < 11900.0) {
                EXPECT_NEAR(fromShorter[b], levels[b], 1e-9) << b;
            } else if (band.lowerEdgeHz > 12000.0) {
                // Compared exactly, because a band that receives no power reads the floor itself
                // and not a computed sum.
                EXPECT_EQ(fromShorter[b], -240.0) << b;
            }
        }
    }
}

TEST(OctaveBandAnalyzer, EmptyInputsAndDegenerateGeometry)
{
    // This table has ten bands, which is where the tens below come from.
    const auto bands = OctaveBands::standardBands(OctaveFraction::oneOctave, 20.0, 20000.0);
    EXPECT_TRUE(OctaveBandAnalyzer({}, 4096, 48000.0).bandLevels(std::vector<float>(2048, 1.0f)).empty());

    const OctaveBandAnalyzer analyzer(bands, 4096, 48000.0);
    // Zero power has no finite logarithm; the reported floor of -240 dB corresponds to a power of
    // 1e-24.
    EXPECT_EQ(analyzer.bandLevels(std::vector<float>(2048, 0.0f)), std::vector<double>(10, -240.0));
    EXPECT_EQ(analyzer.bandLevels(std::vector<float>{}), std::vector<double>(10, -240.0));
    // Fewer bins than the table needs: the bands above the last bin read -240 dB.
    const auto few = analyzer.bandLevels(std::vector<float>(100, 1.0f)); // up to 1.17 kHz
    // Index 4 is the 500 Hz band, fully covered by the hundred bins. Index 7 is the 4 kHz band,
    // which starts at 2.8 kHz and gets nothing.
    EXPECT_GT(few[4], -240.0);
    EXPECT_EQ(few[7], -240.0);

    // No positive bin width: no bin reaches any band.
    for (const auto& [size, rate] : std::vector<std::pair<int, double>>{
             {0, 48000.0}, {4096, 0.0}, {4096, -48000.0}, {-4096, 48000.0}, {4096, std::nan("")}})
        EXPECT_EQ(OctaveBandAnalyzer(bands, size, rate).bandLevels(std::vector<float>(2048, 1.0f)),
            std::vector<double>(10, -240.0));

    // One element short of the ten bands. The call must report failure and leave the buffer as it
    // was, with no partial result written.
    std::vector<double> out(9, 1.0);
    EXPECT_FALSE(analyzer.bandLevels(std::vector<float>(2048, 1.0f), out));
    EXPECT_EQ(out, std::vector<double>(9, 1.0));
}
