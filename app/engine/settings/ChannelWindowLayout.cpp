/*
 * Counts a channel window's visible modules and codes its layout to and from JSON, where an absent
 * arrangement key carries the meaning "follow the main window" and so has to survive a round trip
 * as absent.
 */
#include "engine/settings/ChannelWindowLayout.h"

#include "engine/settings/StoredCoding.h"

namespace tonvista {

using sonacore::Json;
namespace json = sonacore::json;

int ChannelWindowLayout::visibleModuleCount() const
{
    // Each bool converts to 0 or 1, so hiding only the RTA gives 3.
    return int(showsSPLMeter) + int(showsRTA) + int(showsSpectrogram) + int(showsLevelHistory);
}

Json ChannelWindowLayout::toJson() const
{
    Json object = Json::object();
    object["showsSPLMeter"] = showsSPLMeter;
    object["showsRTA"] = showsRTA;
    object["showsSpectrogram"] = showsSpectrogram;
    object["showsLevelHistory"] = showsLevelHistory;
    // Left out when none; writing the main window's current value instead would pin this window to
    // it.
    if (graphOrientation)
        object["graphOrientation"] = json::enumValue(*graphOrientation);
    if (graphOrder)
        object["graphOrder"] = json::enumValue(*graphOrder);
    if (levelHistoryPosition)
        object["levelHistoryPosition"] = json::enumValue(*levelHistoryPosition);
    object["panelLayout"] = json::enumValue(panelLayout);
    object["splitFraction"] = json::finite(splitFraction, "splitFraction");
    return object;
}

ChannelWindowLayout ChannelWindowLayout::fromJson(const Json& object)
{
    ChannelWindowLayout layout;
    layout.showsSPLMeter = json::optionalBool(object, "showsSPLMeter").value_or(true);
    layout.showsRTA = json::optionalBool(object, "showsRTA").value_or(true);
    layout.showsSpectrogram = json::optionalBool(object, "showsSpectrogram").value_or(true);
    layout.showsLevelHistory = json::optionalBool(object, "showsLevelHistory").value_or(true);
    // These three take no fallback, unlike the keys around them: a missing key has to stay none.
    layout.graphOrientation = json::optionalEnum<GraphOrientation>(object, "graphOrientation");
    layout.graphOrder = json::optionalEnum<GraphOrder>(object, "graphOrder");
    layout.levelHistoryPosition = json::optionalEnum<LevelHistoryPosition>(object, "levelHistoryPosition");
    layout.panelLayout = json::optionalEnum<PanelLayout>(object, "panelLayout").value_or(PanelLayout::both);
    // Only finiteness is checked, so 0.9 is kept as stored even though the resize drag stops at
    // 0.85.
    layout.splitFraction = optionalFiniteDouble(object, "splitFraction").value_or(0.5);
    return layout;
}

} // namespace tonvista
