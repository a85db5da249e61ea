#pragma once
// Frequency weighting of a sound level (IEC 61672-1 A and C, or Z for none).

#include "sonacore/Enum.h"

namespace sonacore {

enum class Weighting { a, c, z };

template <>
struct EnumTraits<Weighting> {
    static constexpr std::array cases{Weighting::a, Weighting::c, Weighting::z};
    static constexpr std::array<std::string_view, 3> raw{"A", "C", "Z"};
};

} // namespace sonacore
