#include "engine/settings/LoudnessTarget.h"

#include "engine/settings/StoredCoding.h"

namespace tonvista {

using sonacore::Json;
namespace json = sonacore::json;

Json LoudnessTarget::toJson() const
{
    Json object = Json::object();
    object["name"] = name;
    object["targetLUFS"] = json::finite(targetLUFS, "targetLUFS");
    object["toleranceLU"] = json::finite(toleranceLU, "toleranceLU");
    object["truePeakCeilingDBTP"] = json::finite(truePeakCeilingDBTP, "truePeakCeilingDBTP");
    return object;
}

LoudnessTarget LoudnessTarget::fromJson(const Json& object)
{
    LoudnessTarget target;
    target.name = json::requireString(object, "name");
    target.targetLUFS = requireFiniteDouble(object, "targetLUFS");
    target.toleranceLU = requireFiniteDouble(object, "toleranceLU");
    target.truePeakCeilingDBTP = requireFiniteDouble(object, "truePeakCeilingDBTP");
    return target;
}

} // namespace tonvista

std::size_t std::hash<tonvista::LoudnessTarget>::operator()(const tonvista::LoudnessTarget& target) const noexcept
{
    // +0.0 for -0.0, which compares equal.
    const auto number = [](double d) { return std::hash<double>{}(d == 0.0 ? 0.0 : d); };
    std::size_t seed = std::hash<std::string>{}(target.name);
    for (const std::size_t h :
        {number(target.targetLUFS), number(target.toleranceLU), number(target.truePeakCeilingDBTP)})
        seed ^= h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    return seed;
}
