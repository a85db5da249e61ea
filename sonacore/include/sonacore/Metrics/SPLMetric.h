#pragma once
// The name of one reading of a channel: a time-weighted level, a one-second peak, an Leq
// or a loudness reading. The level history, the readouts and the reports select readings
// by it. Never stored in a file.

#include "sonacore/DSP/TimeWeighting.h"
#include "sonacore/DSP/Weighting.h"
#include "sonacore/Metrics/LoudnessMetric.h"

#include <cstddef>
#include <functional>
#include <string>

namespace sonacore {

struct SPLMetric {
    enum class Kind { spl = 0, peak = 1, leq = 2, loudness = 3 };

    Kind kind = Kind::spl;
    // Meaningful only for the kinds that carry them; the others hold their defaults so
    // that equality and hashing take exactly the case and its associated values.
    Weighting weighting = Weighting::a;
    TimeWeighting timeWeighting = TimeWeighting::fast;
    std::string id;
    LoudnessMetric loudnessMetric = LoudnessMetric::momentary;

    static SPLMetric spl(Weighting w, TimeWeighting tw) { return {Kind::spl, w, tw, {}, {}}; }
    static SPLMetric peak(Weighting w) { return {Kind::peak, w, {}, {}, {}}; }
    static SPLMetric leq(std::string leqID) { return {Kind::leq, {}, {}, std::move(leqID), {}}; }
    static SPLMetric loudness(LoudnessMetric m) { return {Kind::loudness, {}, {}, {}, m}; }

    bool operator==(const SPLMetric&) const = default;
};

// Seconds a metric's reading needs, after its detector started again from silence (a new
// meter, or the time-weighted detectors after a stretch without samples), before it reads
// a steady signal to within a few hundredths of a dB: Fast and Slow rise with their time
// constants (to within 0.03 dB after five of them), a peak holds the weighting filters'
// start for its one-second window, the loudness windows fill. Until then a reading is the
// detector's rise, not a level the signal had.
inline double restartSettleSeconds(const SPLMetric& metric) noexcept
{
    switch (metric.kind) {
    case SPLMetric::Kind::spl:
        switch (metric.timeWeighting) {
        case TimeWeighting::fast:
            return 1.0;
        case TimeWeighting::slow:
            return 5.0;
        case TimeWeighting::infinite:
        case TimeWeighting::none:
            return 0.5;
        }
        return 5.0;
    case SPLMetric::Kind::peak:
        return 1.0;
    case SPLMetric::Kind::leq:
        return 0.5;
    case SPLMetric::Kind::loudness:
        return metric.loudnessMetric == LoudnessMetric::shortTerm ? 3.0 : 0.5;
    }
    return 5.0;
}

} // namespace sonacore

template <>
struct std::hash<sonacore::SPLMetric> {
    std::size_t operator()(const sonacore::SPLMetric& m) const noexcept
    {
        using sonacore::SPLMetric;
        std::size_t h = std::hash<int>{}(static_cast<int>(m.kind));
        auto combine = [&h](std::string_view s) {
            h ^= std::hash<std::string_view>{}(s) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        };
        switch (m.kind) {
        case SPLMetric::Kind::spl:
            combine(sonacore::rawValue(m.weighting));
            combine(sonacore::rawValue(m.timeWeighting));
            break;
        case SPLMetric::Kind::peak:
            combine(sonacore::rawValue(m.weighting));
            break;
        case SPLMetric::Kind::leq:
            combine(m.id);
            break;
        case SPLMetric::Kind::loudness:
            combine(sonacore::rawValue(m.loudnessMetric));
            break;
        }
        return h;
    }
};
