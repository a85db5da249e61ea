#pragma once
// Resolution of the RTA's fractional-octave bands: the number of bands per octave.
// Stored as its raw value, a JSON number (1, 3, 6, 12, 24 or 48).

#include "sonacore/JsonFwd.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sonacore {

enum class OctaveFraction {
    oneOctave = 1,
    thirdOctave = 3,
    sixthOctave = 6,
    twelfthOctave = 12,
    twentyFourthOctave = 24,
    fortyEighthOctave = 48,
};

// Bands per octave, the stored form.
constexpr int rawValue(OctaveFraction fraction)
{
    return static_cast<int>(fraction);
}

namespace detail {
inline constexpr std::array octaveFractionCases{OctaveFraction::oneOctave, OctaveFraction::thirdOctave,
    OctaveFraction::sixthOctave, OctaveFraction::twelfthOctave, OctaveFraction::twentyFourthOctave,
    OctaveFraction::fortyEighthOctave};
} // namespace detail

// Every fraction, coarsest first.
template <class E>
requires std::same_as<E, OctaveFraction>
constexpr const auto& allCases()
{
    return detail::octaveFractionCases;
}

// The fraction with exactly this raw value; std::nullopt for any other number.
template <class E>
requires std::same_as<E, OctaveFraction>
constexpr std::optional<E> fromRaw(std::int64_t raw)
{
    for (OctaveFraction fraction : allCases<OctaveFraction>()) {
        if (rawValue(fraction) == raw)
            return fraction;
    }
    return std::nullopt;
}

// "1/1 Octave", "1/3 Octave", ... "1/48 Octave".
std::string label(OctaveFraction fraction);

namespace json {

// A stored fraction: an integral JSON number that is one of the raw values; anything else
// throws DecodeError naming `what`.
OctaveFraction toOctaveFraction(const Json& value, std::string_view what);

} // namespace json

} // namespace sonacore
