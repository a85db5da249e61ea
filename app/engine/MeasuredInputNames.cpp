#include "engine/MeasuredInputNames.h"

#include <utility>

namespace tonvista {

sonacore::AudioInputDevice MeasuredInputNames::keep(sonacore::AudioInputDevice device)
{
    device.name = names_.try_emplace(device.uid, device.name).first->second;
    return device;
}

std::optional<std::string> MeasuredInputNames::find(const std::string& uid) const
{
    const auto name = names_.find(uid);
    if (name == names_.end())
        return std::nullopt;
    return name->second;
}

} // namespace tonvista
