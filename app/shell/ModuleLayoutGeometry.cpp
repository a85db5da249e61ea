/*
 * Works out where a module's parts go, as arithmetic on sizes with no state kept between calls.
 * The module's height is cut into full-width rows from top to bottom, and the graph area can then
 * be divided between two panels. The split fraction is the RTA's share whichever panel comes
 * first: it is turned into the first panel's share for the geometry, and a drag turns the result
 * back.
 */
#include "shell/ModuleLayoutGeometry.h"

#include <algorithm>
#include <cmath>

namespace tonvista {

double firstPanelFraction(double splitFraction, GraphOrder order)
{
    return order == GraphOrder::rtaFirst ? splitFraction : 1.0 - splitFraction;
}

GraphAreaContent graphAreaContent(bool showsRTA, bool showsSpectrogram, PanelLayout panelLayout)
{
    // Visibility is settled first, so panelLayout counts only when both graphs are shown.
    if (!showsRTA && !showsSpectrogram)
        return GraphAreaContent::none;
    if (!showsSpectrogram)
        return GraphAreaContent::rtaAlone;
    if (!showsRTA)
        return GraphAreaContent::spectrogramAlone;
    switch (panelLayout) {
    case PanelLayout::rtaOnly:
        return GraphAreaContent::rtaMaximized;
    case PanelLayout::spectrogramOnly:
        return GraphAreaContent::spectrogramMaximized;
    case PanelLayout::both:
        break;
    }
    return GraphAreaContent::both;
}

GraphSplitGeometry graphSplitGeometry(QSize area, GraphOrientation orientation, double firstFraction)
{
    const bool stacked = orientation == GraphOrientation::stacked;
    const int length = stacked ? area.height() : area.width();
    const int breadth = stacked ? area.width() : area.height();
    const int minimum = stacked ? minFirstPanelHeight : minFirstPanelWidth;
    // An infinite or NaN fraction counts as 0, since lround has no usable result for it; the
    // minimum below then sets the size.
    const double wanted = std::isfinite(firstFraction) ? static_cast<double>(length) * firstFraction : 0.0;
    // The minimum comes before the cap, so in a short area the cap wins and the first panel may
    // shrink below its minimum, down to 0.
    int first = static_cast<int>(std::lround(std::max(wanted, static_cast<double>(minimum))));
    // Past the end of the area (a stored split above 1) the handle stays in reach.
    first = std::min(first, std::max(0, length - splitHandleThickness - dividerThickness));
    const int handleAt = first;
    const int dividerAt = handleAt + splitHandleThickness;
    const int secondAt = dividerAt + dividerThickness;
    const int second = std::max(0, length - secondAt);

    const auto span
        = [&](int at, int extent) { return stacked ? QRect(0, at, breadth, extent) : QRect(at, 0, extent, breadth); };
    return {span(0, first), span(handleAt, splitHandleThickness), span(dividerAt, dividerThickness),
        span(secondAt, second)};
}

ModuleRows moduleRows(QSize size, const ModuleRowsInputs& in)
{
    ModuleRows rows;
    const int width = size.width();
    int y = 0;
    const auto take = [&](int height) {
        // A request is cut to the height left: with 20 of 100 pixels left, asking for 50 gives 20,
        // and later rows get 0.
        const int h = std::max(0, std::min(height, size.height() - y));
        const QRect r(0, y, width, h);
        y += h;
        return r;
    };
    if (in.showsSPLMeter) {
        rows.splMeter = take(in.splMeterHeight);
        rows.splDivider = take(dividerThickness);
    }
    const bool above = in.levelHistoryPosition == LevelHistoryPosition::aboveGraphs;
    if (in.showsLevelHistory && above) {
        // Without graphs the history takes all the height left except the divider's, which would
        // otherwise be cut to 0.
        const int bottomReserve = in.showsGraphArea ? 0 : dividerThickness;
        rows.levelHistory = take(in.showsGraphArea ? levelHistoryStripHeight : size.height() - y - bottomReserve);
        rows.levelHistoryDivider = take(dividerThickness);
    }
    if (in.showsGraphArea) {
        // A history below the graphs is taken after them, so its height is set aside here.
        const int reserve = in.showsLevelHistory && !above ? levelHistoryStripHeight + dividerThickness : 0;
        rows.graphArea = take(std::max(0, size.height() - y - reserve));
    }
    if (in.showsLevelHistory && !above) {
        rows.levelHistoryDivider = take(dividerThickness);
        rows.levelHistory = take(in.showsGraphArea ? levelHistoryStripHeight : size.height() - y);
    }
    return rows;
}

std::optional<double> draggedSplitFraction(
    double startFirstFraction, double delta, double containerExtent, GraphOrder order)
{
    // Negated so that a NaN extent is refused too.
    if (!(containerExtent > 0.0))
        return std::nullopt;
    // From 0.6, a drag of 50 in an extent of 500 gives 0.7; with the RTA second, its share is 0.3.
    const double p = startFirstFraction + delta / containerExtent;
    double s = order == GraphOrder::rtaFirst ? p : 1.0 - p;
    if (s <= 0.15)
        s = 0.15;
    if (s > 0.85)
        s = 0.85;
    return s;
}

} // namespace tonvista
