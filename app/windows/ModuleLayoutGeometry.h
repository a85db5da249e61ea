#pragma once
// Where the modules of a window go: the SPL meter at its own height on top, the level-history
// strip above or below the graphs, and the graph area with the RTA and the spectrogram split
// by a 9-point handle, or one of them filling it. Pure functions of the layout's inputs and
// the window's size, shared by the main window and the channel windows.

#include "engine/settings/EngineEnums.h"

#include <QRect>
#include <QSize>

#include <optional>

namespace tonvista {

inline constexpr int splitHandleThickness = 9;
inline constexpr int dividerThickness = 1;
inline constexpr int levelHistoryStripHeight = 170;
// The first graph panel is never shorter than this when stacked, nor narrower side by side.
inline constexpr int minFirstPanelHeight = 60;
inline constexpr int minFirstPanelWidth = 80;
// The grip drawn in the middle of the handle, along and across the handle.
inline constexpr int splitGripLength = 36;
inline constexpr int splitGripThickness = 4;

// The share of the panel that comes first: the split itself with "RTA First", else 1 - split.
double firstPanelFraction(double splitFraction, GraphOrder order);

// What the graph area shows.
enum class GraphAreaContent { none, rtaAlone, spectrogramAlone, rtaMaximized, spectrogramMaximized, both };
GraphAreaContent graphAreaContent(bool showsRTA, bool showsSpectrogram, PanelLayout panelLayout);

// The graph area split between two panels, in the area's coordinates. The first panel's
// length is max(length x fraction, minimum) of the whole area, handle and divider included;
// a first panel that would leave no room for the handle (a stored fraction above 1) stops
// where the handle still fits, and the second panel is then empty. The panels' own minimum
// lengths along the split (`firstMinimum`, `secondMinimum`) hold as well: the first panel
// grows to its own, and stops where the second keeps its own. An area too short for both
// shares what it has in proportion to the two minimums.
struct GraphSplitGeometry {
    QRect first;
    QRect handle;
    QRect divider;
    QRect second;
};
GraphSplitGeometry graphSplitGeometry(
    QSize area, GraphOrientation orientation, double firstFraction, int firstMinimum = 0, int secondMinimum = 0);

// The smallest size at which every shown module gets its own minimum size: the rows stacked
// (the SPL meter, the strip beside a graph area at its own minimum, never above 170, the graph
// area with its split), each as wide as its widest part; the graph panels stacked or side by
// side with the handle and divider between them.
struct ModuleMinimums {
    bool showsSPLMeter = false;
    bool showsLevelHistory = false;
    GraphAreaContent graphArea = GraphAreaContent::none;
    GraphOrientation orientation = GraphOrientation::stacked;
    QSize splMeter;
    QSize levelHistory;
    QSize rta;
    QSize spectrogram;
};
QSize moduleLayoutMinimumSize(const ModuleMinimums& in);

// The rows of a window's modules, top to bottom from the top edge; an absent row is an empty
// rectangle. The SPL meter alone has no divider under it.
struct ModuleRows {
    QRect splMeter;
    QRect splDivider;
    QRect levelHistory;
    QRect levelHistoryDivider; // below the strip when above the graphs, above it when below
    QRect graphArea;
};
struct ModuleRowsInputs {
    bool showsSPLMeter = false;
    bool showsLevelHistory = false;
    bool showsGraphArea = false;
    LevelHistoryPosition levelHistoryPosition = LevelHistoryPosition::belowGraphs;
    int splMeterHeight = 0;                    // the SPL meter's own height
    int stripHeight = levelHistoryStripHeight; // the strip's height beside a graph area
};
ModuleRows moduleRows(QSize size, const ModuleRowsInputs& in);

// How a window too short for its modules at their own heights makes room, in this order: the
// graph area goes down to its own minimum; then the level-history strip beside it, from 170
// down to its own minimum; then the SPL meter drops its row of labels (the level bar's scale
// and legend) whole. Below that the graph area shares what is left (graphSplitGeometry).
// Without a graph area nothing gives way here: the strip fills what the meter leaves.
struct GiveWayInputs {
    bool showsSPLMeter = false;
    bool showsLevelHistory = false;
    bool showsGraphArea = false;
    int splMeterHeight = 0;   // with its labels
    int droppableLabels = 0;  // what dropping the meter's labels gives back
    int graphAreaMinimum = 0; // along the height
    int levelHistoryMinimum = 0;
};
struct RowsGivingWay {
    int splMeterHeight = 0; // as shown
    int stripHeight = levelHistoryStripHeight;
    bool dropsLabels = false;

    bool operator==(const RowsGivingWay&) const = default;
};
RowsGivingWay rowsGivingWay(int height, const GiveWayInputs& in);

// The split a drag writes: p = start + delta / extent (delta along the split axis, down or
// right positive), s = p with "RTA First" else 1 - p, brought into 0.15...0.85. None when the
// area has no length (the drag is ignored).
std::optional<double> draggedSplitFraction(
    double startFirstFraction, double delta, double containerExtent, GraphOrder order);

} // namespace tonvista
