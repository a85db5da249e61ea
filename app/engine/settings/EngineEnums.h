#pragma once
// The engine's display and layout choices. The stored ones have String raw values that are
// at the same time the text shown in pickers and menus and the stored form (a JSON string in
// the settings store and in profiles); decoding a text that is no case's raw value fails.
// RTAScale and ChannelDemand exist at run time only.

#include "sonacore/Enum.h"

#include <optional>

namespace tonvista {

// How a channel's RTA is drawn.
enum class SpectrumViewMode { banded, line, both };

// What the SPL meter shows.
enum class MetricMode { spl, peak, leq };

// What the graph area of a window holds.
enum class PanelLayout { both, rtaOnly, spectrogramOnly };

// The time span of the level-history graph.
enum class LevelHistoryZoom { session, last1Min, last5Min, last15Min };

// Where a module is shown.
enum class ModulePlacement { mainWindow, separateWindow, hidden };

// RTA and spectrogram one above the other or next to each other.
enum class GraphOrientation { stacked, sideBySide };

// Which graph comes first.
enum class GraphOrder { rtaFirst, spectrogramFirst };

// The level history above or below the graphs.
enum class LevelHistoryPosition { aboveGraphs, belowGraphs };

// The level scale of a channel's RTA and spectrogram (run time only).
enum class RTAScale { spl, dbfs };

// Work a view needs from a channel (run time only).
enum class ChannelDemand { rta, spectrogram };

// The window length of a zoom in seconds; std::nullopt for `session` (the whole session).
constexpr std::optional<double> windowSeconds(LevelHistoryZoom zoom)
{
    switch (zoom) {
    case LevelHistoryZoom::session:
        return std::nullopt;
    case LevelHistoryZoom::last1Min:
        return 60.0;
    case LevelHistoryZoom::last5Min:
        return 300.0;
    case LevelHistoryZoom::last15Min:
        return 900.0;
    }
    return std::nullopt;
}

} // namespace tonvista

namespace sonacore {

template <>
struct EnumTraits<tonvista::SpectrumViewMode> {
    using E = tonvista::SpectrumViewMode;
    static constexpr std::array cases{E::banded, E::line, E::both};
    static constexpr std::array<std::string_view, 3> raw{"Banded", "Line", "Both"};
};

template <>
struct EnumTraits<tonvista::MetricMode> {
    using E = tonvista::MetricMode;
    static constexpr std::array cases{E::spl, E::peak, E::leq};
    static constexpr std::array<std::string_view, 3> raw{"SPL", "Peak", "Leq"};
};

template <>
struct EnumTraits<tonvista::PanelLayout> {
    using E = tonvista::PanelLayout;
    static constexpr std::array cases{E::both, E::rtaOnly, E::spectrogramOnly};
    static constexpr std::array<std::string_view, 3> raw{"Both", "RTA Only", "Spectrogram Only"};
};

template <>
struct EnumTraits<tonvista::LevelHistoryZoom> {
    using E = tonvista::LevelHistoryZoom;
    static constexpr std::array cases{E::session, E::last1Min, E::last5Min, E::last15Min};
    static constexpr std::array<std::string_view, 4> raw{"Session", "Last 1 min", "Last 5 min", "Last 15 min"};
};

template <>
struct EnumTraits<tonvista::ModulePlacement> {
    using E = tonvista::ModulePlacement;
    static constexpr std::array cases{E::mainWindow, E::separateWindow, E::hidden};
    static constexpr std::array<std::string_view, 3> raw{"Main Window", "Separate Window", "Hidden"};
};

template <>
struct EnumTraits<tonvista::GraphOrientation> {
    using E = tonvista::GraphOrientation;
    static constexpr std::array cases{E::stacked, E::sideBySide};
    static constexpr std::array<std::string_view, 2> raw{"Stacked", "Side by Side"};
};

template <>
struct EnumTraits<tonvista::GraphOrder> {
    using E = tonvista::GraphOrder;
    static constexpr std::array cases{E::rtaFirst, E::spectrogramFirst};
    static constexpr std::array<std::string_view, 2> raw{"RTA First", "Spectrogram First"};
};

template <>
struct EnumTraits<tonvista::LevelHistoryPosition> {
    using E = tonvista::LevelHistoryPosition;
    static constexpr std::array cases{E::aboveGraphs, E::belowGraphs};
    static constexpr std::array<std::string_view, 2> raw{"Above Graphs", "Below Graphs"};
};

} // namespace sonacore
