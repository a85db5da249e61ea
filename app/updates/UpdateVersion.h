#pragma once
// Version numbers as the update feed and the build write them: one to four decimal
// components joined by dots ("1.3", "1.3.1", "2.0.0.7"), each at most nine digits. Missing
// trailing components count as zero, so "1.3" and "1.3.0" are the same version. Anything
// else (letters, signs, blanks, empty components, a leading "v") is not a version.

#include <QString>

#include <compare>
#include <optional>
#include <vector>

namespace tonvista {

// The components of `text`, or none when it is not a version.
std::optional<std::vector<int>> parseVersion(const QString& text);

// How `a` orders against `b`; none when either is not a version.
std::optional<std::strong_ordering> compareVersions(const QString& a, const QString& b);

} // namespace tonvista
