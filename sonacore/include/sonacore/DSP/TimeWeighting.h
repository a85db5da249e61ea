#pragma once
// The averaging of a level detector; also the stored RTA averaging choice.

#include "sonacore/Enum.h"

namespace sonacore {

enum class TimeWeighting {
    fast,     // exponential, time constant 0.125 s
    slow,     // exponential, time constant 1.0 s
    infinite, // arithmetic mean of every sample since the last reset
    none,     // mean square of the latest block alone
};

template <>
struct EnumTraits<TimeWeighting> {
    static constexpr std::array cases{
        TimeWeighting::fast, TimeWeighting::slow, TimeWeighting::infinite, TimeWeighting::none};
    static constexpr std::array<std::string_view, 4> raw{"Fast", "Slow", "Infinite", "None"};
};

} // namespace sonacore
