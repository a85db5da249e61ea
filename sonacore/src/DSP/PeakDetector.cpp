#include "sonacore/DSP/PeakDetector.h"

#include <algorithm>
#include <cmath>

namespace sonacore {

namespace {

std::int64_t segmentLengthFor(double sampleRate, double windowSeconds)
{
    const double samples = sampleRate * windowSeconds / static_cast<double>(PeakDetector::segmentCount);
    // Negative, NaN or tiny windows give one-sample segments; the upper bound keeps the
    // conversion defined (2^53 samples is far beyond any real window).
    if (!(samples >= 1.0))
        return 1;
    if (samples >= 9007199254740992.0)
        return std::int64_t{9007199254740992};
    return std::max<std::int64_t>(1, std::llround(samples));
}

} // namespace

PeakDetector::PeakDetector(double sampleRate, double windowSeconds)
    : segmentLength_(segmentLengthFor(sampleRate, windowSeconds))
{
}

void PeakDetector::processBlock(std::span<const double> samples)
{
    std::size_t i = 0;
    const std::size_t n = samples.size();
    while (i < n) {
        // The run of samples that belongs to the current segment.
        const auto room = static_cast<std::uint64_t>(segmentLength_ - samplesInCurrentSegment_);
        const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(room, n - i));
        // Four partial maxima keep the comparisons independent; a maximum does not depend on
        // the order of comparison, and NaN never compares greater, as in a sample-wise scan.
        double m0 = segmentMaxima_[currentSegment_], m1 = 0.0, m2 = 0.0, m3 = 0.0;
        std::size_t k = 0;
        for (; k + 4 <= run; k += 4) {
            const double v0 = std::fabs(samples[i + k]), v1 = std::fabs(samples[i + k + 1]);
            const double v2 = std::fabs(samples[i + k + 2]), v3 = std::fabs(samples[i + k + 3]);
            m0 = v0 > m0 ? v0 : m0;
            m1 = v1 > m1 ? v1 : m1;
            m2 = v2 > m2 ? v2 : m2;
            m3 = v3 > m3 ? v3 : m3;
        }
        for (; k < run; ++k) {
            const double v = std::fabs(samples[i + k]);
            m0 = v > m0 ? v : m0;
        }
        m0 = m1 > m0 ? m1 : m0;
        m2 = m3 > m2 ? m3 : m2;
        segmentMaxima_[currentSegment_] = m2 > m0 ? m2 : m0;

        i += run;
        samplesInCurrentSegment_ += static_cast<std::int64_t>(run);
        if (samplesInCurrentSegment_ >= segmentLength_) {
            currentSegment_ = (currentSegment_ + 1) % segmentCount;
            segmentMaxima_[currentSegment_] = 0.0;
            samplesInCurrentSegment_ = 0;
        }
    }
}

double PeakDetector::largestMaximum() const
{
    double m = 0.0;
    for (double v : segmentMaxima_)
        m = v > m ? v : m;
    return m;
}

double PeakDetector::peakDB() const
{
    return 20.0 * std::log10(std::max(largestMaximum(), 1e-12));
}

void PeakDetector::reset()
{
    segmentMaxima_.fill(0.0);
    currentSegment_ = 0;
    samplesInCurrentSegment_ = 0;
}

} // namespace sonacore
