#pragma once
// Where a window the application opens goes: wholly on one screen, the screen of the window
// it opens from (or of the pointer), centred over that window or over the screen, and no
// larger than the screen's free area. The geometry is a pure function of frame rectangles;
// placeNewWindow() applies it to a window before it is first shown. Main thread only.

#include <QMargins>
#include <QRect>

#include <optional>

class QWidget;

namespace tonvista {

// `frame` moved (and, when larger, shrunk) so that it lies wholly inside `available`; a
// frame that already does is returned unchanged.
QRect keptOnScreen(QRect frame, QRect available);

// The frame of a new window of frame size `frameSize`: centred over `anchorFrame` when given,
// else over `available`, then kept on the screen.
QRect newWindowFrame(QSize frameSize, QRect available, std::optional<QRect> anchorFrame);

// Places `window` (not yet shown) on the screen of `anchor` (by default the active window),
// or of the pointer when there is none, shrinking it to the screen's free area (never below
// its minimum size). A window already shown is only moved back onto its screen.
void placeNewWindow(QWidget* window, const QWidget* anchor = nullptr);

} // namespace tonvista
