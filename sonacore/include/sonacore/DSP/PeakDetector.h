#pragma once
// Largest absolute sample of the last second (a sliding maximum in ten segments).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sonacore {

// The window is split into ten segments held in a ring; the reading is the largest of the
// ten segment maxima, so a peak is held for nine to ten segment lengths after it occurred
// (0.9 to 1.0 s with the default window). No locks, no allocation.
class PeakDetector {
public:
    static constexpr double defaultWindowSeconds = 1.0;
    static constexpr std::size_t segmentCount = 10;

    // sampleRate × windowSeconds should be finite; a segment is the nearest whole number of
    // samples to a tenth of the window, at least one.
    PeakDetector(double sampleRate, double windowSeconds = defaultWindowSeconds);

    std::int64_t segmentLength() const { return segmentLength_; }
    const std::array<double, segmentCount>& segmentMaxima() const { return segmentMaxima_; }

    void processBlock(std::span<const double> samples);

    // 20·log10 of the largest segment maximum, floored at 1e-12 (-240 dB).
    double peakDB() const;
    double largestMaximum() const;

    // Every segment maximum to 0, back to the first segment.
    void reset();
    // Every segment maximum times `factor` (a positive amplitude ratio): the same samples on
    // another scale; the window goes on.
    void scaleMaxima(double factor)
    {
        for (double& maximum : segmentMaxima_)
            maximum *= factor;
    }

private:
    std::int64_t segmentLength_;
    std::array<double, segmentCount> segmentMaxima_{};
    std::size_t currentSegment_ = 0;
    std::int64_t samplesInCurrentSegment_ = 0;
};

} // namespace sonacore
