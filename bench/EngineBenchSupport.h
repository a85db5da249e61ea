#pragma once
// Shared pieces of the benchmark programs that run the application's engine: no devices
// (no sound server is asked) and a display clock the bench moves itself.

#include "engine/Measurement.h"
#include "engine/devices/DeviceProvider.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace bench {

// No sound server: no devices.
class NoDevices final : public tonvista::DeviceProvider {
public:
    std::vector<sonacore::AudioInputDevice> availableInputDevices() override { return {}; }
    std::optional<std::uint32_t> defaultInputDeviceID() override { return std::nullopt; }
    int inputChannelCount(std::uint32_t) override { return 0; }
    std::optional<sonacore::AudioTransport> transportType(std::uint32_t) override { return std::nullopt; }
    std::optional<float> inputVolumeScalar(std::uint32_t, int) override { return std::nullopt; }
    std::optional<sonacore::InputGainState> inputGainDB(std::uint32_t, int) override { return std::nullopt; }
    bool setInputGainDB(double, std::uint32_t, const std::vector<int>&) override { return false; }
    bool setInputVolumeScalar(float, std::uint32_t, const std::vector<int>&) override { return false; }
    std::unique_ptr<tonvista::VolumeObservation> observeInputVolume(
        std::uint32_t, const std::vector<int>&, std::function<void()>) override
    {
        return nullptr;
    }
};

// A clock that moves 1/60 s each time the bench says so.
struct TickClock {
    std::shared_ptr<std::atomic<std::int64_t>> ticks = std::make_shared<std::atomic<std::int64_t>>(0);
    std::function<tonvista::Measurement::Clock::time_point()> function() const
    {
        return [t = ticks] {
            const auto n = t->load(std::memory_order_relaxed);
            return tonvista::Measurement::Clock::time_point(
                std::chrono::duration_cast<tonvista::Measurement::Clock::duration>(
                    std::chrono::duration<double>(1000.0 + static_cast<double>(n) / 60.0)));
        };
    }
    void advance() { ticks->fetch_add(1, std::memory_order_relaxed); }
};

} // namespace bench
