/*
 * Turns pointer gestures into a time window on the level history. Zoom, pinch, scroll and drag
 * each derive a start and span from the visible range and end in show(), which limits them and
 * stores a custom window, or none, through setCustom(), where changed() is emitted.
 */
#include "modules/levelhistory/LevelHistoryViewport.h"

#include <algorithm>
#include <cmath>

namespace tonvista {

void LevelHistoryViewport::setCustom(const std::optional<LevelHistoryCustomWindow>& custom)
{
    if (custom == custom_)
        return;
    custom_ = custom;
    emit changed();
}

bool LevelHistoryViewport::show(double from, double span, double duration)
{
    const double total = std::max(duration, minimumSpanSeconds);
    const double s = std::min(std::max(span, minimumSpanSeconds), total);
    // With under 10 s of history the total is still 10, so any span covers it; a NaN start or span
    // also clears the window.
    if (!std::isfinite(from) || !std::isfinite(s) || s >= total - 0.000001) {
        setCustom(std::nullopt);
        return true;
    }
    const double start = std::max(std::min(from, duration - s), 0.0);
    const double end = start + s;
    // With 600 s recorded, a 100 s window ending at 598 or later is stored without an end.
    if (end >= duration - 0.02 * s)
        setCustom(LevelHistoryCustomWindow{s, std::nullopt}); // at the live edge: follow it
    else
        setCustom(LevelHistoryCustomWindow{s, end});
    return false;
}

namespace {

double plotFraction(const QRectF& plot, double x)
{
    return std::clamp((x - plot.left()) / plot.width(), 0.0, 1.0);
}

} // namespace

bool zoomLevelHistory(const LevelHistoryPointerContext& c, double factor, double x)
{
    const double f = plotFraction(c.plot, x);
    const LevelHistoryTimeRange r = c.viewport->range(c.duration, c.presetWindow);
    const double under = r.from + f * (r.to - r.from);
    const double span = factor * (r.to - r.from);
    // Halving 100–200 s around mid-plot keeps 150 under the pointer: the start becomes 125, the
    // span 50.
    return c.viewport->show(under - f * span, span, c.duration);
}

bool pinchLevelHistory(const LevelHistoryPointerContext& c, double magnification, double x)
{
    if (magnification <= -1.0)
        return false; // no finite span
    return zoomLevelHistory(c, 1.0 / (magnification + 1.0), x);
}

bool scrollLevelHistory(const LevelHistoryPointerContext& c, double dx, double dy, double x, bool precise)
{
    if (std::abs(dx) > std::abs(dy)) {
        const double d = precise ? dx : 10.0 * dx;
        const LevelHistoryTimeRange r = c.viewport->range(c.duration, c.presetWindow);
        c.viewport->show(r.from - (r.to - r.from) * d / c.plot.width(), r.to - r.from, c.duration);
        return false; // panning never changes the preset
    }
    if (dy == 0.0)
        return false;
    return zoomLevelHistory(c, std::pow(0.87, precise ? dy / 30.0 : dy), x);
}

void dragLevelHistory(const LevelHistoryPointerContext& c, double translationX)
{
    // translationX counts from the drag's start, so applying it to the current range would add
    // earlier movement again at each call.
    if (!c.viewport->dragStartRange())
        c.viewport->setDragStartRange(c.viewport->range(c.duration, c.presetWindow));
    const LevelHistoryTimeRange r = *c.viewport->dragStartRange();
    c.viewport->show(r.from - (r.to - r.from) * translationX / c.plot.width(), r.to - r.from, c.duration);
}

} // namespace tonvista
