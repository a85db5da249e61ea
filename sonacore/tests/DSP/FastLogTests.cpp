// The polynomial logarithm behind displayed spectrum levels, against std::log10 in double
// precision over every float exponent, and the floor it shares with the exact path.

#include "sonacore/DSP/FastLog.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace sonacore;

namespace {

constexpr double floorMagnitude = 1e-9; // the analysis pass's magnitude floor: -180 dB
constexpr double documentedErrorDB = 1e-4;

// Positive normal floats from FLT_MIN to FLT_MAX, a few thousand mantissas per octave
// (a prime stride through the bit patterns, so every mantissa region is visited).
std::vector<float> normalFloats()
{
    std::vector<float> values;
    const auto first = std::bit_cast<std::uint32_t>(FLT_MIN);
    const auto last = std::bit_cast<std::uint32_t>(FLT_MAX);
    for (std::uint64_t bits = first; bits <= last; bits += 1201)
        values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    values.push_back(FLT_MAX);
    for (float x : {1.0f, 2.0f, 0.5f, 0.70710677f, 0.70710683f, 1.4142134f, 1.4142137f, 1e-9f, 1e6f})
        values.push_back(x);
    return values;
}

} // namespace

TEST(FastLog, Log2WithinItsBoundOverEveryFloatExponent)
{
    double worst = 0.0;
    for (float x : normalFloats()) {
        const double exact = std::log2(static_cast<double>(x));
        // 2e-7 from the polynomial, plus half a float ulp of the result.
        const double bound = 2e-7 + std::fabs(exact) * FLT_EPSILON;
        const double error = std::fabs(static_cast<double>(FastLog::log2(x)) - exact);
        worst = std::max(worst, error / bound);
        ASSERT_LE(error, bound) << x;
    }
    EXPECT_GT(worst, 0.0);
}

TEST(FastLog, AmplitudeLevelsWithinTheDocumentedErrorOfLog10)
{
    // Above the floor: 20 log10 of the magnitude, to well under the 0.001 dB that a shown
    // level can carry; the power is the square in double precision.
    const std::vector<float> magnitudes = normalFloats();
    std::vector<double> levels(magnitudes.size());
    std::vector<double> power(magnitudes.size());
    FastLog::amplitudeToPowerAndDB(magnitudes, FLT_MIN, power, levels);
    std::vector<double> levelsOnly(magnitudes.size());
    FastLog::amplitudeToDB(magnitudes, FLT_MIN, levelsOnly);
    for (std::size_t i = 0; i < magnitudes.size(); ++i) {
        const double m = magnitudes[i];
        if (m <= FLT_MIN)
            continue; // the floor itself, below
        ASSERT_NEAR(levels[i], 20.0 * std::log10(m), documentedErrorDB) << m;
        ASSERT_EQ(power[i], m * m) << m;
        ASSERT_EQ(levelsOnly[i], levels[i]) << m;
    }
}

TEST(FastLog, EdgeInputsReadAsStdLog10OfTheFlooredMagnitude)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const float finf = std::numeric_limits<float>::infinity();
    struct Case {
        float magnitude;
        double levelDB; // NaN: expect NaN
        double power;
    };
    const float justAboveFloor = std::nextafter(1e-9f, 1.0f);
    const Case cases[] = {
        {0.0f, -180.0, 1e-18},
        {-0.0f, -180.0, 1e-18},
        {1e-40f, -180.0, 1e-18},         // denormal
        {FLT_MIN / 2.0f, -180.0, 1e-18}, // denormal
        {FLT_MIN, -180.0, 1e-18},        // normal, still below the floor
        {-1.0f, -180.0, 1e-18},
        {-finf, -180.0, 1e-18},
        {1e-9f, -180.0, 1e-18}, // the float nearest the floor lies below it
        {justAboveFloor, 20.0 * std::log10(static_cast<double>(justAboveFloor)),
            static_cast<double>(justAboveFloor) * justAboveFloor},
        {1.0f, 0.0, 1.0},
        {0.5f, 20.0 * std::log10(0.5), 0.25},
        {finf, inf, inf},
        {std::numeric_limits<float>::quiet_NaN(), nan, nan},
        {FLT_MAX, 20.0 * std::log10(static_cast<double>(FLT_MAX)), static_cast<double>(FLT_MAX) * FLT_MAX},
    };
    // Each case alone and in every lane of a group of four, then in the scalar tail.
    for (const Case& c : cases) {
        for (std::size_t count : {1u, 4u, 5u, 7u, 8u, 9u}) {
            for (std::size_t at = 0; at < count; ++at) {
                std::vector<float> magnitudes(count, 0.25f);
                magnitudes[at] = c.magnitude;
                std::vector<double> levels(count, 1.0), power(count, 1.0);
                FastLog::amplitudeToPowerAndDB(magnitudes, floorMagnitude, power, levels);
                if (std::isnan(c.levelDB)) {
                    EXPECT_TRUE(std::isnan(levels[at]) && std::isnan(power[at])) << count << " " << at;
                } else if (c.levelDB == -180.0 || std::isinf(c.levelDB) || c.levelDB == 0.0) {
                    EXPECT_EQ(levels[at], c.levelDB) << c.magnitude << " " << count << " " << at;
                } else {
                    EXPECT_NEAR(levels[at], c.levelDB, documentedErrorDB) << c.magnitude;
                }
                if (!std::isnan(c.power)) {
                    EXPECT_EQ(power[at], c.power) << c.magnitude << " " << count << " " << at;
                }
                for (std::size_t j = 0; j < count; ++j) {
                    if (j != at) {
                        EXPECT_NEAR(levels[j], 20.0 * std::log10(0.25), documentedErrorDB);
                    }
                }
            }
        }
    }
}

TEST(FastLog, LevelOfABinDoesNotDependOnItsPlace)
{
    // The vector and the scalar tail do the same arithmetic: a value reads the same bits
    // wherever it falls.
    const std::vector<float> probe{3.3e-7f, 0.123f, 7.77f, 1.0000001f, 0.9999999f, 123456.7f, 2.5e-9f};
    std::vector<double> reference(1);
    for (float x : probe) {
        FastLog::amplitudeToDB(std::vector<float>{x}, floorMagnitude, reference);
        for (std::size_t count = 2; count <= 11; ++count) {
            for (std::size_t at = 0; at < count; ++at) {
                std::vector<float> magnitudes(count, 0.5f);
                magnitudes[at] = x;
                std::vector<double> levels(count);
                FastLog::amplitudeToDB(magnitudes, floorMagnitude, levels);
                EXPECT_EQ(levels[at], reference[0]) << x << " " << count << " " << at;
            }
        }
    }
}

TEST(FastLog, WritesOnlyAsManyBinsAsTheShortestSpanHolds)
{
    const std::vector<float> magnitudes(6, 1.0f);
    std::vector<double> levels(9, 7.0), power(5, 7.0);
    FastLog::amplitudeToPowerAndDB(magnitudes, floorMagnitude, power, levels);
    EXPECT_EQ(levels, (std::vector<double>{0, 0, 0, 0, 0, 7, 7, 7, 7}));
    EXPECT_EQ(power, (std::vector<double>(5, 1.0)));
}

TEST(FastLog, PowerLevelsWithinTheDocumentedErrorAndFlooredLikeLog10)
{
    // Powers of the whole float range, as doubles, against 10 log10 in double precision.
    const std::vector<float> magnitudes = normalFloats();
    std::vector<double> power(magnitudes.begin(), magnitudes.end());
    std::vector<double> levels(power.size());
    FastLog::powerToDB(power, FLT_MIN, levels);
    for (std::size_t i = 0; i < power.size(); ++i) {
        if (power[i] > FLT_MIN) {
            ASSERT_NEAR(levels[i], 10.0 * std::log10(power[i]), documentedErrorDB) << power[i];
        }
    }

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double floorPower = 1e-12; // the smoothed spectrum's floor: -120 dB
    struct Case {
        double power;
        double levelDB; // NaN: expect NaN
        bool exact;
    };
    const Case cases[] = {
        {0.0, -120.0, true},
        {-1.0, -120.0, true},
        {1e-300, -120.0, true},
        {floorPower, -120.0, true},
        {std::nextafter(floorPower, 1.0), -120.0, false},
        {1.0, 0.0, true},
        {1e14, 140.0, false},
        {1e300, 3000.0, false}, // beyond float: the exact logarithm
        {inf, inf, true},
        {nan, nan, true},
    };
    // Each case in every lane of a group of four and in the scalar tail.
    for (const Case& c : cases) {
        for (std::size_t count : {1u, 4u, 5u, 8u, 9u}) {
            for (std::size_t at = 0; at < count; ++at) {
                std::vector<double> powers(count, 0.01);
                powers[at] = c.power;
                std::vector<double> out(count, 7.0);
                FastLog::powerToDB(powers, floorPower, out);
                if (std::isnan(c.levelDB)) {
                    EXPECT_TRUE(std::isnan(out[at])) << count << " " << at;
                } else if (c.exact) {
                    EXPECT_EQ(out[at], c.levelDB) << c.power << " " << count << " " << at;
                } else {
                    EXPECT_NEAR(out[at], c.levelDB, documentedErrorDB) << c.power << " " << count << " " << at;
                }
                for (std::size_t j = 0; j < count; ++j) {
                    if (j != at) {
                        EXPECT_NEAR(out[j], -20.0, documentedErrorDB);
                    }
                }
            }
        }
    }

    // In place, and no further than the shorter span.
    std::vector<double> inPlace{1.0, 100.0, 0.001, 1e-20, 10.0};
    FastLog::powerToDB(inPlace, floorPower, std::span(inPlace).first(4));
    EXPECT_NEAR(inPlace[1], 20.0, documentedErrorDB);
    EXPECT_NEAR(inPlace[2], -30.0, documentedErrorDB);
    EXPECT_EQ(inPlace[3], -120.0);
    EXPECT_EQ(inPlace[4], 10.0);
}
