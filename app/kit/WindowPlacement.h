#pragma once
// Where a window the application opens goes: wholly on one screen, the screen of the window
// it opens from (or of the pointer), centred over that window or over the screen, and no
// larger than the screen's free area; a window of a kind that may be open several times at
// once (channel windows) steps down and right from the last one opened instead, so that it
// never lies exactly over it. A window that comes back where it was left goes onto the
// screen it was on, or onto one that is there when that one has gone, and no larger than
// that screen's free area. The geometry is a pure function of frame rectangles;
// placeNewWindow(), placeAfterWindow() and placeAsLeft() apply it to a window before it is
// first shown. Main thread only.

#include <QList>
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

// How far a cascaded window steps right and down from the last one: the last one's title bar
// and left edge stay in sight.
inline constexpr int cascadeStep = 32;

// The frame of a new window of frame size `frameSize` opened after the window framed
// `lastFrame`: `cascadeStep` right and down from it. On an axis where that would leave
// `available` the frame starts again at the area's start (left or top edge); then it is kept
// on the screen.
QRect cascadedWindowFrame(QSize frameSize, QRect available, QRect lastFrame);

// The frame of a window left at `frame`: on the free area (of `availableAreas`) it overlaps
// most, or on `fallback` when it overlaps none (its screen has gone), kept on it.
QRect restoredWindowFrame(QRect frame, const QList<QRect>& availableAreas, QRect fallback);

// Places `window` (not yet shown) as it was left: its frame's top-left corner at `framePos`,
// its size `size` and, when known, its frame's size `frameSize`, on the screen that
// restoredWindowFrame() chooses (the primary screen when the window's has gone), no larger
// than that screen's free area and never below the window's minimum size.
void placeAsLeft(QWidget* window, QPoint framePos, QSize size, std::optional<QSize> frameSize = std::nullopt);

// The largest size `window` can take inside its screen's free area with its frame around it
// (its own once shown, else the one it is expected to get): a window whose minimum is held
// to this always fits whole on its screen. Empty without a screen.
QSize roomOnScreen(const QWidget* window);

// Once `window` has been shown and its window manager has framed it, moves and shrinks it
// (never below its minimum size) so that the whole frame lies on its screen: before the
// first show its frame could only be guessed.
void keepWholeOnceFramed(QWidget& window);

// Places `window` (not yet shown) on the screen of `anchor` (by default the active window),
// or of the pointer when there is none, shrinking it to the screen's free area (never below
// its minimum size). A window already shown is only moved back onto its screen.
void placeNewWindow(QWidget* window, const QWidget* anchor = nullptr);
// Places `window` (not yet shown) on the screen of `last`, a shown window of its kind,
// cascaded from it; as placeNewWindow() without one.
void placeAfterWindow(QWidget* window, const QWidget* last);

} // namespace tonvista
