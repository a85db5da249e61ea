#include "sonacore/DSP/FastLog.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace sonacore::FastLog {

namespace {

// x = 2^e * m with m in [sqrt(1/2), sqrt(2)): subtracting the bits of sqrt(1/2) before the
// shift puts the exponent's step at the mantissa sqrt(2), so |m - 1| stays small.
constexpr std::uint32_t sqrtHalfBits = 0x3f3504f3u; // 0.70710677f

// log2(m) = (2 / ln 2) * atanh(t), t = (m - 1) / (m + 1), |t| <= 0.1716: the odd series
// up to t^7 leaves t^9 / 9 * 2 / ln 2 < 2e-8.
constexpr float c1 = 2.8853900817779268f; // 2 / ln 2
constexpr float c3 = c1 / 3.0f;
constexpr float c5 = c1 / 5.0f;
constexpr float c7 = c1 / 7.0f;

// 20 * log10(2): decibels per octave of amplitude; half that per octave of power.
constexpr double decibelsPerOctave = 6.020599913279624;
constexpr double decibelsPerOctaveOfPower = 3.010299956639812;

// The exponent and the mantissa's log2, kept apart so that the caller may add them in
// double precision.
struct Log2Parts {
    std::int32_t exponent;
    float mantissaLog2;
};

inline Log2Parts log2Parts(float x) noexcept
{
    const auto bits = std::bit_cast<std::uint32_t>(x);
    const auto shifted = static_cast<std::int32_t>(bits - sqrtHalfBits);
    const std::int32_t e = shifted >> 23; // arithmetic: negative exponents stay negative
    const float m = std::bit_cast<float>(bits - (static_cast<std::uint32_t>(e) << 23));
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float p = ((c7 * t2 + c5) * t2 + c3) * t2 + c1;
    return {e, t * p};
}

// The floor as the largest float not above it: for every float m, m > floorBelow exactly
// when m > floor in double precision, so the float comparison floors the same bins.
float floatNotAbove(double floor) noexcept
{
    auto f = static_cast<float>(floor);
    if (static_cast<double>(f) > floor)
        f = std::nextafter(f, 0.0f);
    return f;
}

struct Floor {
    explicit Floor(double floorMagnitude) noexcept
        : magnitude(std::max(floorMagnitude, static_cast<double>(FLT_MIN)))
        , below(floatNotAbove(magnitude))
        , levelDB(20.0 * std::log10(magnitude))
        , power(magnitude * magnitude)
    {
    }
    double magnitude;
    float below;
    double levelDB;
    double power;
};

// One bin, as std::max and std::log10 would treat it (NaN stays NaN, infinity infinite).
inline void scalarBin(float m, const Floor& floor, double& levelDB, double& power) noexcept
{
    if (std::isnan(m)) {
        levelDB = power = std::numeric_limits<double>::quiet_NaN();
    } else if (!(m > floor.below)) {
        levelDB = floor.levelDB;
        power = floor.power;
    } else if (std::isinf(m)) {
        levelDB = power = std::numeric_limits<double>::infinity();
    } else {
        const Log2Parts parts = log2Parts(m);
        levelDB = decibelsPerOctave * (static_cast<double>(parts.exponent) + static_cast<double>(parts.mantissaLog2));
        const auto d = static_cast<double>(m);
        power = d * d;
    }
}

#if defined(__SSE2__)
// log2 of four positive normal floats as e + fraction, the vector form of log2Parts.
inline __m128 log2Parts4(__m128 m, __m128i& e) noexcept
{
    const __m128i bits = _mm_castps_si128(m);
    e = _mm_srai_epi32(_mm_sub_epi32(bits, _mm_set1_epi32(static_cast<int>(sqrtHalfBits))), 23);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 mant = _mm_castsi128_ps(_mm_sub_epi32(bits, _mm_slli_epi32(e, 23)));
    const __m128 t = _mm_div_ps(_mm_sub_ps(mant, one), _mm_add_ps(mant, one));
    const __m128 t2 = _mm_mul_ps(t, t);
    __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(c7), t2), _mm_set1_ps(c5));
    p = _mm_add_ps(_mm_mul_ps(p, t2), _mm_set1_ps(c3));
    p = _mm_add_ps(_mm_mul_ps(p, t2), _mm_set1_ps(c1));
    return _mm_mul_ps(t, p);
}
#endif

template <bool withPower>
void convert(std::span<const float> magnitudes, double floorMagnitude, double* power, double* levelsDB,
    std::size_t count) noexcept
{
    const Floor floor(floorMagnitude);
    const float* const in = magnitudes.data();
    std::size_t i = 0;
    double unusedPower = 0.0;
#if defined(__SSE2__)
    const __m128 largest = _mm_set1_ps(FLT_MAX);
    const __m128 floorBelow = _mm_set1_ps(floor.below);
    const __m128d floorDB = _mm_set1_pd(floor.levelDB);
    const __m128d floorPower = _mm_set1_pd(floor.power);
    const __m128d scale = _mm_set1_pd(decibelsPerOctave);
    const auto blend
        = [](__m128d mask, __m128d a, __m128d b) { return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b)); };
    for (; i + 4 <= count; i += 4) {
        const __m128 m = _mm_loadu_ps(in + i);
        // NaN, infinity and FLT_MAX itself (rare) go the scalar way.
        if (_mm_movemask_ps(_mm_cmpnlt_ps(m, largest)) != 0) {
            for (std::size_t j = i; j < i + 4; ++j)
                scalarBin(in[j], floor, levelsDB[j], withPower ? power[j] : unusedPower);
            continue;
        }
        __m128i e;
        const __m128 fraction = log2Parts4(m, e);

        const __m128 above = _mm_cmpgt_ps(m, floorBelow);
        const __m128d aboveLo = _mm_castps_pd(_mm_unpacklo_ps(above, above));
        const __m128d aboveHi = _mm_castps_pd(_mm_unpackhi_ps(above, above));
        const __m128d dbLo = _mm_mul_pd(scale, _mm_add_pd(_mm_cvtepi32_pd(e), _mm_cvtps_pd(fraction)));
        const __m128d dbHi = _mm_mul_pd(scale,
            _mm_add_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(e, _MM_SHUFFLE(1, 0, 3, 2))),
                _mm_cvtps_pd(_mm_movehl_ps(fraction, fraction))));
        _mm_storeu_pd(levelsDB + i, blend(aboveLo, dbLo, floorDB));
        _mm_storeu_pd(levelsDB + i + 2, blend(aboveHi, dbHi, floorDB));
        if constexpr (withPower) {
            const __m128d mLo = _mm_cvtps_pd(m);
            const __m128d mHi = _mm_cvtps_pd(_mm_movehl_ps(m, m));
            _mm_storeu_pd(power + i, blend(aboveLo, _mm_mul_pd(mLo, mLo), floorPower));
            _mm_storeu_pd(power + i + 2, blend(aboveHi, _mm_mul_pd(mHi, mHi), floorPower));
        }
    }
#endif
    for (; i < count; ++i)
        scalarBin(in[i], floor, levelsDB[i], withPower ? power[i] : unusedPower);
}

// One power, as std::max and std::log10 would treat it; the ordinary case does the vector
// path's arithmetic.
inline double scalarPowerDB(double p, double floorPower, double floorDB) noexcept
{
    if (std::isnan(p))
        return p;
    if (!(p > floorPower))
        return floorDB;
    if (!(p <= static_cast<double>(FLT_MAX)))
        return 10.0 * std::log10(p); // beyond float: infinity, or the exact logarithm
    const Log2Parts parts = log2Parts(static_cast<float>(p));
    return decibelsPerOctaveOfPower * (static_cast<double>(parts.exponent) + static_cast<double>(parts.mantissaLog2));
}

} // namespace

void powerToDB(std::span<const double> power, double floorPower, std::span<double> levelsDB) noexcept
{
    const std::size_t count = std::min(power.size(), levelsDB.size());
    const double floor = std::max(floorPower, static_cast<double>(FLT_MIN));
    const double floorDB = 10.0 * std::log10(floor);
    const double* const in = power.data();
    double* const out = levelsDB.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128d largest = _mm_set1_pd(static_cast<double>(FLT_MAX));
    const __m128d floorPowerV = _mm_set1_pd(floor);
    const __m128d floorDBV = _mm_set1_pd(floorDB);
    const __m128d scale = _mm_set1_pd(decibelsPerOctaveOfPower);
    const auto blend
        = [](__m128d mask, __m128d a, __m128d b) { return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b)); };
    for (; i + 4 <= count; i += 4) {
        const __m128d lo = _mm_loadu_pd(in + i);
        const __m128d hi = _mm_loadu_pd(in + i + 2);
        // NaN and powers beyond float (rare) go the scalar way.
        if (_mm_movemask_pd(_mm_or_pd(_mm_cmpnle_pd(lo, largest), _mm_cmpnle_pd(hi, largest))) != 0) {
            for (std::size_t j = i; j < i + 4; ++j)
                out[j] = scalarPowerDB(in[j], floor, floorDB);
            continue;
        }
        const __m128d aboveLo = _mm_cmpgt_pd(lo, floorPowerV);
        const __m128d aboveHi = _mm_cmpgt_pd(hi, floorPowerV);
        // Floored lanes take the floor before the conversion, so that every lane is a
        // normal float; their result is replaced below.
        const __m128 m
            = _mm_movelh_ps(_mm_cvtpd_ps(_mm_max_pd(lo, floorPowerV)), _mm_cvtpd_ps(_mm_max_pd(hi, floorPowerV)));
        __m128i e;
        const __m128 fraction = log2Parts4(m, e);
        const __m128d dbLo = _mm_mul_pd(scale, _mm_add_pd(_mm_cvtepi32_pd(e), _mm_cvtps_pd(fraction)));
        const __m128d dbHi = _mm_mul_pd(scale,
            _mm_add_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(e, _MM_SHUFFLE(1, 0, 3, 2))),
                _mm_cvtps_pd(_mm_movehl_ps(fraction, fraction))));
        _mm_storeu_pd(out + i, blend(aboveLo, dbLo, floorDBV));
        _mm_storeu_pd(out + i + 2, blend(aboveHi, dbHi, floorDBV));
    }
#endif
    for (; i < count; ++i)
        out[i] = scalarPowerDB(in[i], floor, floorDB);
}

float log2(float x) noexcept
{
    const Log2Parts parts = log2Parts(x);
    return static_cast<float>(parts.exponent) + parts.mantissaLog2;
}

void amplitudeToDB(std::span<const float> magnitudes, double floorMagnitude, std::span<double> levelsDB) noexcept
{
    const std::size_t count = std::min(magnitudes.size(), levelsDB.size());
    convert<false>(magnitudes, floorMagnitude, nullptr, levelsDB.data(), count);
}

void amplitudeToPowerAndDB(std::span<const float> magnitudes, double floorMagnitude, std::span<double> power,
    std::span<double> levelsDB) noexcept
{
    const std::size_t count = std::min({magnitudes.size(), power.size(), levelsDB.size()});
    convert<true>(magnitudes, floorMagnitude, power.data(), levelsDB.data(), count);
}

} // namespace sonacore::FastLog
