/*
 * Computes the rectangles and sizes of a window's module rows and of the split inside its graph
 * area. rowsGivingWay settles how high the meter and the strip may be, moduleRows takes such
 * heights and hands out the rows from the top, and graphSplitGeometry divides a graph area between
 * two panels. firstPanelFraction turns the stored split into the first panel's share, and
 * draggedSplitFraction turns a dragged share back into a split. Nothing is kept between calls.
 */
#include "windows/ModuleLayoutGeometry.h"

#include <algorithm>
#include <cmath>

namespace tonvista {

double firstPanelFraction(double splitFraction, GraphOrder order)
{
    return order == GraphOrder::rtaFirst ? splitFraction : 1.0 - splitFraction;
}

// The hidden modules are checked before the panel layout, so a maximize choice left over for a
// hidden panel has no effect: `rtaOnly` with only the spectrogram shown gives spectrogramAlone.
GraphAreaContent graphAreaContent(bool showsRTA, bool showsSpectrogram, PanelLayout panelLayout)
{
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

// Works in length (along the split) and breadth (across it), so one calculation serves both
// orientations. A stacked area 600 high with fraction 0.5 and no minimums passed gives a first
// panel of 300, the handle at 300, the divider at 309 and the second panel from 310, 290 high.
GraphSplitGeometry graphSplitGeometry(
    QSize area, GraphOrientation orientation, double firstFraction, int firstMinimum, int secondMinimum)
{
    const bool stacked = orientation == GraphOrientation::stacked;
    const int length = stacked ? area.height() : area.width();
    const int breadth = stacked ? area.width() : area.height();
    const int minimum = std::max(stacked ? minFirstPanelHeight : minFirstPanelWidth, firstMinimum);
    const int second = std::max(0, secondMinimum);
    // An infinite or NaN fraction counts as 0, which leaves the first panel at its minimum.
    const double wanted = std::isfinite(firstFraction) ? static_cast<double>(length) * firstFraction : 0.0;
    int first = static_cast<int>(std::lround(std::max(wanted, static_cast<double>(minimum))));
    // Past the end of the area (a stored split above 1) the handle stays in reach, and the
    // second panel keeps its own minimum.
    const int panels = std::max(0, length - splitHandleThickness - dividerThickness);
    first = std::min(first, panels - second);
    // The line above may have made `first` small or even negative. With a length of 100 and
    // minimums of 60 and 120, 90 remain for the panels and `first` is -30; the shares become 90 x
    // 60 / 180 = 30 and 60. The product is taken in long long so that it cannot overflow an int.
    if (first < minimum) // too short for both: each gets its share of what there is
        first = minimum + second > 0 ? static_cast<int>(static_cast<long long>(panels) * minimum / (minimum + second))
                                     : 0;
    first = std::clamp(first, 0, panels);
    const int handleAt = first;
    const int dividerAt = handleAt + splitHandleThickness;
    const int secondAt = dividerAt + dividerThickness;
    const int secondLength = std::max(0, length - secondAt);

    const auto span
        = [&](int at, int extent) { return stacked ? QRect(0, at, breadth, extent) : QRect(at, 0, extent, breadth); };
    return {span(0, first), span(handleAt, splitHandleThickness), span(dividerAt, dividerThickness),
        span(secondAt, secondLength)};
}

QSize moduleLayoutMinimumSize(const ModuleMinimums& in)
{
    int width = 0;
    int height = 0;
    // Rows stand on top of each other, so heights add up while the widest row sets the width.
    const auto row = [&](QSize minimum, int extraHeight) {
        width = std::max(width, minimum.width());
        height += minimum.height() + extraHeight;
    };
    const bool graphs = in.graphArea != GraphAreaContent::none;
    if (in.showsSPLMeter)
        row(in.splMeter, in.showsLevelHistory || graphs ? dividerThickness : 0);
    // Beside graphs the strip is never given more than 170, so a larger minimum must not count in
    // full; without graphs the history fills the rest and its whole minimum counts.
    if (in.showsLevelHistory)
        row(graphs ? QSize(in.levelHistory.width(), std::min(levelHistoryStripHeight, in.levelHistory.height()))
                   : in.levelHistory,
            dividerThickness);
    switch (in.graphArea) {
    case GraphAreaContent::none:
        break;
    case GraphAreaContent::rtaAlone:
    case GraphAreaContent::rtaMaximized:
        row(in.rta, 0);
        break;
    case GraphAreaContent::spectrogramAlone:
    case GraphAreaContent::spectrogramMaximized:
        row(in.spectrogram, 0);
        break;
    // Along the split the panels' lengths add up, with 10 for handle and divider; across it the
    // larger one counts. Stacked minimum heights of 120 and 100 give 230.
    case GraphAreaContent::both: {
        const int between = splitHandleThickness + dividerThickness;
        if (in.orientation == GraphOrientation::stacked) {
            // Either panel may come first: the first one's length is at least 60.
            const int first = std::max(minFirstPanelHeight, std::max(in.rta.height(), in.spectrogram.height()));
            const int other = std::min(in.rta.height(), in.spectrogram.height());
            row(QSize(std::max(in.rta.width(), in.spectrogram.width()), first + other + between), 0);
        } else {
            const int first = std::max(minFirstPanelWidth, std::max(in.rta.width(), in.spectrogram.width()));
            const int other = std::min(in.rta.width(), in.spectrogram.width());
            row(QSize(first + other + between, std::max(in.rta.height(), in.spectrogram.height())), 0);
        }
        break;
    }
    }
    return {width, height};
}

// Rows are taken in their order on screen, each starting where the last ended. At a height of 700
// with a meter of 120, graphs and a strip of 170 below, the meter ends at 120, the graphs take 121
// to 529, the divider 529 and the strip 530 to 700.
ModuleRows moduleRows(QSize size, const ModuleRowsInputs& in)
{
    ModuleRows rows;
    const int width = size.width();
    // The stack stands at the top; the meter's divider parts it from what comes below, so
    // the meter alone has none.
    int y = 0;
    // Cuts a row to what is left, so rows never pass the bottom edge and the later ones shrink to
    // nothing first.
    const auto take = [&](int height) {
        const int h = std::max(0, std::min(height, size.height() - y));
        const QRect r(0, y, width, h);
        y += h;
        return r;
    };
    if (in.showsSPLMeter) {
        rows.splMeter = take(in.splMeterHeight);
        if (in.showsLevelHistory || in.showsGraphArea)
            rows.splDivider = take(dividerThickness);
    }
    const bool above = in.levelHistoryPosition == LevelHistoryPosition::aboveGraphs;
    if (in.showsLevelHistory && above) {
        // Without graphs the history would take all that is left, so one unit is held back for the
        // divider under it.
        const int bottomReserve = in.showsGraphArea ? 0 : dividerThickness;
        rows.levelHistory = take(in.showsGraphArea ? in.stripHeight : size.height() - y - bottomReserve);
        rows.levelHistoryDivider = take(dividerThickness);
    }
    if (in.showsGraphArea) {
        // The graphs are placed before a strip below them, so its height and divider must be set
        // aside here or the graphs would use them up.
        const int reserve = in.showsLevelHistory && !above ? in.stripHeight + dividerThickness : 0;
        rows.graphArea = take(std::max(0, size.height() - y - reserve));
    }
    if (in.showsLevelHistory && !above) {
        rows.levelHistoryDivider = take(dividerThickness);
        rows.levelHistory = take(in.showsGraphArea ? in.stripHeight : size.height() - y);
    }
    return rows;
}

// At a height of 500 with a meter of 150 (30 of it labels), a graph minimum of 210, a history
// minimum of 80 and two dividers, the strip gets 138. At 430 only 68 would be left, so the labels
// go, the meter shrinks to 120 and the strip gets 98.
RowsGivingWay rowsGivingWay(int height, const GiveWayInputs& in)
{
    RowsGivingWay rows;
    rows.splMeterHeight = in.showsSPLMeter ? in.splMeterHeight : 0;
    if (!in.showsGraphArea)
        return rows;
    const int dividers = (in.showsSPLMeter ? dividerThickness : 0) + (in.showsLevelHistory ? dividerThickness : 0);
    // The cap at 170 also keeps the lower bound of the later std::clamp from passing its upper
    // one, which would be undefined. Without a history the floor is 0, so labels go only when the
    // graphs miss their minimum.
    const int floor = in.showsLevelHistory ? std::clamp(in.levelHistoryMinimum, 0, levelHistoryStripHeight) : 0;
    // The room the strip has beside the graph area at its minimum.
    const auto room = [&] { return height - dividers - in.graphAreaMinimum - rows.splMeterHeight; };
    if (in.showsSPLMeter && in.droppableLabels > 0 && room() < floor) {
        rows.dropsLabels = true;
        rows.splMeterHeight = std::max(0, rows.splMeterHeight - in.droppableLabels);
    }
    // room() reads the meter's height anew, so space freed by dropped labels goes to the strip. If
    // the room is still below the floor, the strip keeps the floor and the graph area pays for it.
    if (in.showsLevelHistory)
        rows.stripHeight = std::clamp(room(), floor, levelHistoryStripHeight);
    return rows;
}

std::optional<double> draggedSplitFraction(
    double startFirstFraction, double delta, double containerExtent, GraphOrder order)
{
    // Written as a negation so that a NaN extent is refused along with zero and negative ones.
    if (!(containerExtent > 0.0))
        return std::nullopt;
    // The start is the first panel's share when the drag began and `delta` the whole way since
    // then. From 0.4, a drag of 100 in an extent of 500 gives 0.6, stored as 0.6 with the RTA
    // first and as 0.4 otherwise.
    const double p = startFirstFraction + delta / containerExtent;
    double s = order == GraphOrder::rtaFirst ? p : 1.0 - p;
    // The limits apply to the stored split; being symmetric, they leave either panel at least 15
    // percent in both orders.
    if (s <= 0.15)
        s = 0.15;
    if (s > 0.85)
        s = 0.85;
    return s;
}

} // namespace tonvista
