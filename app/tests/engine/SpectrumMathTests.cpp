// The engine's static spectrum functions, against closed-form values.

#include "engine/SpectrumMath.h"

#include "sonacore/DSP/FFTAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

using namespace tonvista;
using sonacore::TimeWeighting;

TEST(SpectrumMath, OctaveNormalizationTiltsThreeDecibelsPerOctaveAboutOneKilohertz)
{
    // Bins of a 4800-point FFT at 48 kHz are 10 Hz apart: bin 10 = 100 Hz, 100 = 1 kHz,
    // 1000 = 10 kHz.
    const std::vector<double> flat(1001, -60.0);
    const auto tilted = SpectrumMath::octaveNormalized(flat, 4800, 48000.0);
    ASSERT_EQ(tilted.size(), flat.size());
    EXPECT_DOUBLE_EQ(tilted[0], -60.0); // DC has no octave
    EXPECT_NEAR(tilted[10], -70.0, 1e-12);
    EXPECT_NEAR(tilted[100], -60.0, 1e-12);
    EXPECT_NEAR(tilted[1000], -50.0, 1e-12);
    EXPECT_NEAR(tilted[200] - tilted[100], 10.0 * std::log10(2.0), 1e-12);
}

TEST(SpectrumMath, SmoothingFollowsEachTimeWeighting)
{
    const double dt = 1.0 / 60.0;
    struct Case {
        TimeWeighting weighting;
        double expectedPower; // state after a first pass at power 1 and a second at power 2
    };
    const Case cases[] = {
        {TimeWeighting::fast, 1.0 + (1.0 - std::exp(-dt / 0.125))}, // 12.5 % of the way per pass
        {TimeWeighting::slow, 1.0 + (1.0 - std::exp(-dt / 1.0))},
        {TimeWeighting::infinite, 1.5}, // mean of two equal intervals
        {TimeWeighting::none, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(sonacore::rawValue(c.weighting)));
        std::vector<double> state;
        double weight = 0.0;
        const std::vector<double> first{0.0, -300.0};
        // A fresh state returns the new levels unchanged (no floor) and takes dt as weight.
        EXPECT_EQ(SpectrumMath::smoothedLevelsDB(first, state, weight, c.weighting, dt), first);
        EXPECT_DOUBLE_EQ(weight, dt);
        const std::vector<double> second{10.0 * std::log10(2.0), -300.0};
        const auto out = SpectrumMath::smoothedLevelsDB(second, state, weight, c.weighting, dt);
        EXPECT_NEAR(state[0], c.expectedPower, 1e-12);
        EXPECT_NEAR(out[0], 10.0 * std::log10(c.expectedPower), 1e-9);
        EXPECT_DOUBLE_EQ(out[1], -120.0); // floored after the first pass
        if (c.weighting == TimeWeighting::infinite) {
            EXPECT_DOUBLE_EQ(weight, 2.0 * dt);
        }
    }
    // The fast step is 1 - exp(-0.1333...) = 12.48 % at 60 passes a second.
    EXPECT_NEAR(1.0 - std::exp(-(1.0 / 60.0) / 0.125), 0.1248, 1e-4);
}

TEST(SpectrumMath, SmoothingRestartsWhenTheListLengthChanges)
{
    std::vector<double> state{1.0, 1.0, 1.0};
    double weight = 5.0;
    const std::vector<double> levels{-20.0, -30.0};
    EXPECT_EQ(SpectrumMath::smoothedLevelsDB(levels, state, weight, TimeWeighting::slow, 0.25), levels);
    EXPECT_EQ(state.size(), 2u);
    EXPECT_DOUBLE_EQ(weight, 0.25);
}

TEST(SpectrumMath, LogSpacedFrequencies)
{
    EXPECT_EQ(SpectrumMath::logSpacedFrequencies(1, 20.0, 20000.0), std::vector<double>{20.0});
    EXPECT_EQ(SpectrumMath::logSpacedFrequencies(0, 20.0, 20000.0), std::vector<double>{20.0});
    const auto three = SpectrumMath::logSpacedFrequencies(3, 10.0, 1000.0);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_NEAR(three[1], 100.0, 1e-9);
    const auto& axis = SpectrumMath::spectrogramFrequencies();
    ASSERT_EQ(axis.size(), 1024u);
    EXPECT_NEAR(axis.front(), 20.0, 1e-9);
    EXPECT_NEAR(axis.back(), 20000.0, 1e-9);
    EXPECT_NEAR(axis[1] / axis[0], std::pow(1000.0, 1.0 / 1023.0), 1e-12);
}

TEST(SpectrumMath, SpectrogramRowInterpolatesBetweenBins)
{
    std::vector<double> levels(4096);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        levels[i] = -static_cast<double>(i); // one dB per bin
    }
    // 20 Hz at 48 kHz and N = 8192 lies at bin 3.4133: 41.3 % of the way from bin 3 to 4.
    const std::vector<double> frequencies{20.0, -5.0, 30000.0, 0.0};
    const auto row = SpectrumMath::spectrogramRow(levels, frequencies, 48000.0, 8192);
    ASSERT_EQ(row.size(), 4u);
    EXPECT_NEAR(row[0], -(20.0 * 8192 / 48000.0), 1e-5);
    EXPECT_NEAR(row[0], -3.41333f, 1e-4);
    EXPECT_FLOAT_EQ(row[1], 0.0f);     // below bin 0: the first level
    EXPECT_FLOAT_EQ(row[2], -4095.0f); // beyond the last bin: the last level
    EXPECT_FLOAT_EQ(row[3], 0.0f);
    const auto empty = SpectrumMath::spectrogramRow({}, frequencies, 48000.0, 8192);
    EXPECT_EQ(empty, std::vector<float>(4, -160.0f));
}

TEST(SpectrumMath, NormalizationTableIsTheTiltToTheLastBit)
{
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (const int size : {4096, 8192}) {
            SCOPED_TRACE(rate);
            std::vector<double> levels(static_cast<std::size_t>(size / 2));
            for (std::size_t i = 0; i < levels.size(); ++i)
                levels[i] = -90.0 + 0.37 * static_cast<double>(i % 97);
            std::vector<double> offsets(levels.size(), 99.0);
            SpectrumMath::octaveNormalizationDB(size, rate, offsets);
            EXPECT_EQ(offsets[0], 0.0);
            const auto expected = SpectrumMath::octaveNormalized(levels, size, rate);
            for (std::size_t i = 0; i < levels.size(); ++i)
                ASSERT_EQ(levels[i] + offsets[i], expected[i]) << i;
        }
    }
}

TEST(SpectrumMath, SmoothingFromPowersAgreesWithSmoothingFromLevels)
{
    // Two lists of levels, the second moved per entry; each weighting over several passes
    // from both forms, including entries below the -120 dB floor.
    const std::vector<double> first{-150.0, -125.0, -119.0, -60.0, -3.0, 0.0, 20.0, 94.0, 130.0};
    std::vector<double> second = first;
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] += (i % 2 ? 12.0 : -9.0);
    const auto powers = [](const std::vector<double>& levels) {
        std::vector<double> p;
        for (double l : levels)
            p.push_back(std::pow(10.0, l / 10.0));
        return p;
    };
    for (const auto weighting :
        {TimeWeighting::fast, TimeWeighting::slow, TimeWeighting::infinite, TimeWeighting::none}) {
        SCOPED_TRACE(static_cast<int>(weighting));
        std::vector<double> exactState, fastState;
        double exactWeight = 0.0, fastWeight = 0.0;
        for (int pass = 0; pass < 5; ++pass) {
            const auto& levels = pass % 2 ? second : first;
            const double dt = pass == 2 ? 0.0 : 0.05 * (pass + 1);
            std::vector<double> exact(levels.size()), quick(levels.size(), 7.0);
            SpectrumMath::smoothedLevelsDB(levels, exactState, exactWeight, weighting, dt, exact);
            SpectrumMath::smoothedLevelsDB(levels, powers(levels), fastState, fastWeight, weighting, dt, quick);
            EXPECT_EQ(fastWeight, exactWeight);
            ASSERT_EQ(fastState.size(), exactState.size());
            for (std::size_t i = 0; i < levels.size(); ++i) {
                EXPECT_NEAR(quick[i], exact[i], 1e-4) << pass << " " << i;
                EXPECT_NEAR(fastState[i], exactState[i], 1e-9 * exactState[i]) << pass << " " << i;
            }
        }
    }
}

TEST(SpectrumMath, RowFromTheInterpolationMapIsTheRowToTheLastBit)
{
    // Cells below bin 0, between bins, on a bin and past the last bin.
    std::vector<double> frequencies = SpectrumMath::spectrogramFrequencies();
    frequencies.insert(frequencies.begin(), {0.0, 1.0, -5.0, 5.859375});
    frequencies.push_back(30000.0);
    frequencies.push_back(std::numeric_limits<double>::quiet_NaN());
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (const std::size_t bins : {std::size_t{4096}, std::size_t{5}, std::size_t{1}}) {
            SCOPED_TRACE(rate);
            SCOPED_TRACE(bins);
            std::vector<double> levels(bins);
            for (std::size_t i = 0; i < bins; ++i)
                levels[i] = -100.0 + 0.71 * static_cast<double>(i % 131) - 0.003 * static_cast<double>(i);
            SpectrumMath::RowInterpolation map;
            SpectrumMath::spectrogramRowInterpolation(frequencies, rate, 8192, bins, map);
            std::vector<float> row(frequencies.size(), 1.0f);
            SpectrumMath::spectrogramRow(levels, map, row);
            EXPECT_EQ(row, SpectrumMath::spectrogramRow(levels, frequencies, rate, 8192));

            // Levels of another length than the map's: the row of no levels.
            const std::vector<double> other(bins + 1, -50.0);
            SpectrumMath::spectrogramRow(other, map, row);
            EXPECT_EQ(row, std::vector<float>(frequencies.size(), -160.0f));
        }
    }
}

namespace {

// The line levels of an 8192-point Hann spectrum of a steady sine at 48 kHz, as the
// spectrogram stage makes them (20 log10 of the magnitudes, floored at 1e-9).
std::vector<double> toneLevels(double frequency)
{
    constexpr int size = 8192;
    std::vector<float> samples(size);
    for (int i = 0; i < size; ++i)
        samples[static_cast<std::size_t>(i)]
            = static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * frequency * i / 48000.0));
    const auto magnitudes
        = sonacore::FFTAnalyzer::create(size, sonacore::FFTAnalyzer::WindowType::hann)->magnitudeSpectrum(samples);
    std::vector<double> levels;
    for (float m : magnitudes)
        levels.push_back(20.0 * std::log10(std::max(static_cast<double>(m), 1e-9)));
    return levels;
}

// The level at `frequency` interpolated between the two bins around it.
double interpolatedLevel(const std::vector<double>& levels, double frequency)
{
    const double p = frequency * 8192.0 / 48000.0;
    const auto i = static_cast<std::size_t>(std::floor(p));
    return levels[i] + (p - std::floor(p)) * (levels[i + 1] - levels[i]);
}

} // namespace

TEST(SpectrumMath, SteadyToneKeepsItsLevelInTheRowWhereverItLies)
{
    // Cells from the bass to the top of the axis. A cell whose band covers more than a bin
    // (from about 870 Hz at 48 kHz) shows the tone's strongest bin exactly; a narrower cell
    // shows the spectrum at its own frequency.
    const auto& axis = SpectrumMath::spectrogramFrequencies();
    for (const std::size_t cell :
        {std::size_t{40}, std::size_t{150}, std::size_t{250}, std::size_t{400}, std::size_t{560}, std::size_t{600},
            std::size_t{700}, std::size_t{845}, std::size_t{931}, std::size_t{1000}, std::size_t{1020}}) {
        const double f0 = axis[cell];
        const double f1 = axis[cell + 1];
        // On the cell, a quarter of the way to the next one and midway (on the log axis).
        for (const double share : {0.0, 0.25, 0.5}) {
            const double tone = f0 * std::pow(f1 / f0, share);
            SCOPED_TRACE(tone);
            const auto levels = toneLevels(tone);
            const auto row = SpectrumMath::spectrogramRow(levels, axis, 48000.0, 8192);
            const auto bin = static_cast<std::size_t>(std::lround(tone * 8192.0 / 48000.0));
            const double peak = *std::max_element(levels.begin() + static_cast<std::ptrdiff_t>(bin) - 2,
                levels.begin() + static_cast<std::ptrdiff_t>(bin) + 3);
            // The tone reads in the cell it lies on, or in one of the two around it.
            const double shown = share == 0.0 ? row[cell] : std::max(row[cell], row[cell + 1]);
            if (f0 > 1000.0) {
                EXPECT_NEAR(shown, peak, 1e-4);
            } else {
                EXPECT_NEAR(shown, interpolatedLevel(levels, tone), 1.0);
            }
            EXPECT_NEAR(shown, peak, share == 0.0 || f0 < 250.0 || f0 > 1000.0 ? 1.0 : 3.1);
            // Nothing spreads far: a cell an octave away stays well below the tone.
            const std::size_t far = cell > 200 ? cell - 150 : cell + 150;
            EXPECT_LT(row[far], peak - 40.0);
        }
    }
}

TEST(SpectrumMath, RowBelowOneBinPerCellIsTheInterpolationBetweenBins)
{
    // Cells narrower than a bin read the line at their own frequency, as ever, at each rate.
    const auto& axis = SpectrumMath::spectrogramFrequencies();
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        std::vector<double> levels(4096);
        for (std::size_t i = 0; i < levels.size(); ++i)
            levels[i] = -100.0 + 0.71 * static_cast<double>(i % 131) - 7.0 * static_cast<double>(i % 3);
        const auto row = SpectrumMath::spectrogramRow(levels, axis, rate, 8192);
        std::size_t interpolated = 0;
        for (std::size_t c = 0; c < axis.size(); ++c) {
            const double binsPerCell = (axis[1] / axis[0] - 1.0) * axis[c] * 8192.0 / rate;
            if (binsPerCell > 0.95)
                break;
            const double p = axis[c] * 8192.0 / rate;
            const auto i = static_cast<std::size_t>(std::floor(p));
            ASSERT_EQ(row[c], static_cast<float>(levels[i] + (p - std::floor(p)) * (levels[i + 1] - levels[i]))) << c;
            ++interpolated;
        }
        EXPECT_GT(interpolated, rate > 90000.0 ? 600u : 500u);
    }
}
