#pragma once
// One input device of the sound server (a server source, monitors of outputs included).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace sonacore {

struct AudioInputDevice {
    // The server's index of the source: valid while the server runs, never stored.
    std::uint32_t id = 0;
    // The source's name, persistent across restarts; the decimal id when it has none.
    std::string uid;
    // The source's description; "Unknown Device" when it has none.
    std::string name;
    // Input channels, at least 1 in a listed device.
    int channelCount = 0;
    // The monitor of the server's default output when the list was read: what the
    // application reads as System Output, so pickers show it under that name alone.
    bool monitorsDefaultOutput = false;

    bool operator==(const AudioInputDevice&) const = default;
};

} // namespace sonacore

template <>
struct std::hash<sonacore::AudioInputDevice> {
    std::size_t operator()(const sonacore::AudioInputDevice& d) const noexcept
    {
        std::size_t h = std::hash<std::uint32_t>{}(d.id);
        auto combine = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        combine(std::hash<std::string>{}(d.uid));
        combine(std::hash<std::string>{}(d.name));
        combine(std::hash<int>{}(d.channelCount));
        combine(std::hash<bool>{}(d.monitorsDefaultOutput));
        return h;
    }
};
