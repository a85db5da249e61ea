#pragma once
// Whether a window is seen, so that what is not seen paints nothing. A window is seen while
// it is shown, not minimised and exposed by the window system, unless it was told it is not
// (setWindowSeen: minimised, or covered whole by other windows); then its paints are held
// back until it is seen again, when one paint catches up with everything that changed.
// Views that prepare pictures outside their paint (a kept canvas) ask isSeen() first and
// leave the work to the paint that catches up.

#include <QRect>

#include <span>

class QWidget;

namespace tonvista {

// A window stacked above another one, in the screen's coordinates.
struct StackedWindow {
    QRect geometry;
    bool viewable = true; // mapped and shown (an unmapped window covers nothing)

    bool operator==(const StackedWindow&) const = default;
};

// Whether the viewable windows in `above` together cover every pixel of `window`. An empty
// `window` is not covered (there is nothing to judge it by).
bool isCoveredWhole(const QRect& window, std::span<const StackedWindow> above);

// Whether `widget` is on screen: visible, its window neither minimised nor unexposed nor
// marked not seen.
bool isSeen(const QWidget& widget);

// Whether a view that keeps its picture at the device's pixels brings it up to date as new
// data arrives and repaints only what changed: it is seen, on a screen of one device pixel
// per point. Otherwise it repaints whole, and its next paint catches up.
bool updatesKeptPictureInPlace(const QWidget& view);

// Marks `window` (a top-level) seen or not. While not seen it paints nothing (its widgets'
// updates add up); seen again, it paints what changed, once. No change, no effect.
void setWindowSeen(QWidget& window, bool seen);

} // namespace tonvista
