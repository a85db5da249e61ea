#pragma once
// Infinity and NaN for the tests' tables of levels and ranges, defined once: the files of a
// test program are compiled together in unity batches.

#include <limits>

namespace tonvista::testvalues {

inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();

} // namespace tonvista::testvalues
