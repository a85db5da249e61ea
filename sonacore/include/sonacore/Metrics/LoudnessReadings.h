/*
 * Plain snapshot of a meter's results that can be read by field name or, through the subscript
 * operator, by metric.
 */
#pragma once
// All seven readings of a loudness meter; negative infinity means "no value".

#include "sonacore/Metrics/LoudnessMetric.h"

#include <limits>

namespace sonacore {

struct LoudnessReadings {
    // Orders below every finite reading, so a maximum that starts here gives way to the first
    // finite value.
    static constexpr double noValue = -std::numeric_limits<double>::infinity();

    double momentary = noValue;
    double shortTerm = noValue;
    double integrated = noValue;
    double range = noValue;
    double truePeakMax = noValue;
    double momentaryMax = noValue;
    double shortTermMax = noValue;

    double operator[](LoudnessMetric metric) const
    {
        switch (metric) {
        case LoudnessMetric::momentary:
            return momentary;
        case LoudnessMetric::shortTerm:
            return shortTerm;
        case LoudnessMetric::integrated:
            return integrated;
        case LoudnessMetric::range:
            return range;
        case LoudnessMetric::truePeakMax:
            return truePeakMax;
        case LoudnessMetric::momentaryMax:
            return momentaryMax;
        case LoudnessMetric::shortTermMax:
            return shortTermMax;
        }
        // Reached only by a value outside the enumerators, such as a cast integer; the switch has
        // no default, so compilers can warn about an unhandled metric.
        return noValue;
    }

    // Two unset fields compare equal, as negative infinity equals itself; a NaN in either makes
    // the readings differ.
    bool operator==(const LoudnessReadings&) const = default;
};

} // namespace sonacore
