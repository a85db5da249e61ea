#pragma once
// Which modules a channel window shows and how they are arranged. A channel without a stored
// layout uses the default-constructed one (every module, the main window's arrangement,
// both graphs, an even split). The engine keeps one per channel (the main input's included)
// in a std::map<QUuid, ChannelWindowLayout>, stored as one JSON object keyed by the
// identifiers' upper-case text (JsonCoder in StoredCoding.h).

#include "engine/settings/EngineEnums.h"

#include "sonacore/JsonFwd.h"

#include <optional>

namespace tonvista {

struct ChannelWindowLayout {
    bool showsSPLMeter = true;
    bool showsRTA = true;
    bool showsSpectrogram = true;
    bool showsLevelHistory = true;
    // None: follow the main window's setting of the same name, read each time the window is drawn.
    std::optional<GraphOrientation> graphOrientation;
    std::optional<GraphOrder> graphOrder;
    std::optional<LevelHistoryPosition> levelHistoryPosition;
    PanelLayout panelLayout = PanelLayout::both;
    // The RTA panel's share of the graph area. Not limited here; the resize drag keeps it
    // within 0.15...0.85.
    double splitFraction = 0.5;

    bool operator==(const ChannelWindowLayout&) const = default;

    // How many of the four modules are shown (0 to 4).
    int visibleModuleCount() const;

    // Every key is written except the arrangement fields that are none (null is never
    // written). Throws sonacore::EncodeError when splitFraction is not finite.
    sonacore::Json toJson() const;
    // Every key is optional (a missing or null key takes the default); other keys are ignored.
    // A present key of the wrong type or an unknown enumeration text throws sonacore::DecodeError.
    static ChannelWindowLayout fromJson(const sonacore::Json& json);
};

} // namespace tonvista
