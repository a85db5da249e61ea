/*
 * Supplies the built-in loudness targets, converts a target to a JSON object and back, and hashes
 * the same four fields that equality compares. A new field needs its key in both toJson and
 * fromJson to survive a round trip.
 */
#include "engine/settings/LoudnessTarget.h"

#include "engine/settings/StoredCoding.h"

namespace tonvista {

const std::vector<LoudnessTarget>& LoudnessTarget::presets()
{
    // Built on the first call, then shared by reference. Rows follow the field order: the first is
    // −23 LUFS give or take 1 LU, so −24 to −22, with a −1 dBTP ceiling.
    static const std::vector<LoudnessTarget> targets{
        {"EBU R128 (\u221223 LUFS)", -23.0, 1.0, -1.0},
        {"ATSC A/85 (\u221224 LKFS)", -24.0, 2.0, -2.0},
        {"Streaming (\u221214 LUFS)", -14.0, 1.0, -1.0},
        {"Podcast (\u221216 LUFS)", -16.0, 1.0, -1.0},
    };
    return targets;
}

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
    // Mixing in the shifted seed makes order count, so equal numbers in swapped fields generally
    // hash differently.
    for (const std::size_t h :
        {number(target.targetLUFS), number(target.toleranceLU), number(target.truePeakCeilingDBTP)})
        seed ^= h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    return seed;
}
