// Arbitrary spectra (NaN, infinities, huge levels) and settings into the peak picker and
// the ring-out detector: nothing may crash, hang or read out of bounds, and every alert
// stays within its configured limits.

#include "sonacore/DSP/PeakPicker.h"
#include "sonacore/DSP/RingOutDetector.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace sonacore;

namespace {

struct Reader {
    const std::uint8_t* data;
    std::size_t size;

    double number()
    {
        double value = 0.0;
        if (size >= sizeof value) {
            std::memcpy(&value, data, sizeof value);
            data += sizeof value;
            size -= sizeof value;
        } else {
            size = 0; // a short tail ends the input
        }
        return value;
    }
    int integer()
    {
        std::int32_t value = 0;
        if (size >= sizeof value) {
            std::memcpy(&value, data, sizeof value);
            data += sizeof value;
            size -= sizeof value;
        } else {
            size = 0;
        }
        return value;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in{data, size};
    const double sampleRate = in.number();
    const int fftSize = in.integer();
    PeakPicker::Configuration picker(
        in.number(), in.number(), in.number(), in.number(), in.number(), in.number(), in.integer() % 64);
    auto configuration = RingOutDetector::Configuration::of(RingOutDetector::Sensitivity::high, picker);
    configuration.harmonicPartnerLimit = in.integer() % 4;
    configuration.maxHarmonicNumber = in.integer() % 16;
    configuration.bandwidthMaxSearchBins = in.integer() % 100;

    // The rest: frames of up to 512 levels, each frame preceded by its time step.
    RingOutDetector detector(sampleRate, fftSize, configuration);
    auto t = RingOutDetector::TimePoint{};
    std::vector<double> spectrum;
    std::vector<double> power;
    while (in.size > 0) {
        const double step = in.number();
        if (std::isfinite(step) && std::fabs(step) < 1e6)
            t += std::chrono::nanoseconds(static_cast<std::int64_t>(step * 1e9));
        spectrum.clear();
        for (int i = 0; i < 512 && in.size >= sizeof(double); ++i)
            spectrum.push_back(in.number());
        // The powers as 10^(dB / 10), and now and then of another length.
        power.resize(spectrum.size());
        for (std::size_t i = 0; i < spectrum.size(); ++i)
            power[i] = std::pow(10.0, spectrum[i] / 10.0);
        if (!power.empty() && (in.integer() & 15) == 0)
            power.pop_back();
        PeakPicker::findPeaks(spectrum, power, sampleRate, fftSize, picker);
        if (!spectrum.empty())
            PeakPicker::measureBandwidth(spectrum, in.integer() % 600, in.number(), in.number(), in.integer() % 64);
        for (const auto& alert : detector.update(spectrum, power, t)) {
            if (!(alert.suggestedQ() <= configuration.maxQ || configuration.maxQ < configuration.minQ))
                std::abort();
        }
    }
    return 0;
}
