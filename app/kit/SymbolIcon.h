#pragma once
// The small pictograms of toolbars and panel buttons, drawn by us with QPainter at whatever
// size and pixel ratio they are asked for, so they stay sharp on every screen. Each one also
// has a dotted name, such as "play.circle.fill", by which it can be looked up.

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>

class QPainter;

namespace tonvista {

enum class Symbol {
    playCircleFill,               // "play.circle.fill": start measuring
    stopCircleFill,               // "stop.circle.fill": stop measuring
    playCircle,                   // "play.circle": resume
    pauseCircle,                  // "pause.circle": pause
    squareStack3dUp,              // "square.stack.3d.up": extra channels menu
    personCropCircle,             // "person.crop.circle": profiles menu
    ellipsisCircle,               // "ellipsis.circle": compact Reset Peak Hold menu
    rectangle3Group,              // "rectangle.3.group": layout menus
    square3Layers3d,              // "square.3.layers.3d": RTA overlay menu
    arrowUpLeftAndArrowDownRight, // "arrow.up.left.and.arrow.down.right": expand a panel
    arrowDownRightAndArrowUpLeft, // "arrow.down.right.and.arrow.up.left": restore the split
    sliderHorizontal3,            // "slider.horizontal.3": options and adjustments buttons
    chevronDown,                  // "chevron.down": the indicator of borderless menu buttons
    arrowUturnBackward,           // "arrow.uturn.backward": back to a preset (level history)
    // The help's page buttons, tips and topics.
    chevronLeft,              // "chevron.left": previous page
    chevronRight,             // "chevron.right": next page
    lightbulb,                // "lightbulb": a tip
    macwindow,                // "macwindow": the main window
    lockShield,               // "lock.shield": permissions
    speedometer,              // "speedometer": the SPL meter
    chartBarXaxis,            // "chart.bar.xaxis": the real-time analyzer
    rectangleGrid3x2,         // "rectangle.grid.3x2": the spectrogram
    chartXyaxisLine,          // "chart.xyaxis.line": the level history
    squareAndArrowUp,         // "square.and.arrow.up": exporting
    tuningfork,               // "tuningfork": calibration
    sum,                      // "sum": Leq
    speakerWave3,             // "speaker.wave.3": loudness
    exclamationmarkTriangle,  // "exclamationmark.triangle": ring-out alerts
    circleLefthalfFilled,     // "circle.lefthalf.filled": traffic light
    hifispeaker2,             // "hifispeaker.2": stereo pairs
    cableConnector,           // "cable.connector": digital feeds
    rectangleOnRectangle,     // "rectangle.on.rectangle": channel windows
    keyboard,                 // "keyboard": keyboard shortcuts
    wrenchAndScrewdriver,     // "wrench.and.screwdriver": troubleshooting
    arrowTriangle2Circlepath, // "arrow.triangle.2.circlepath": updates
    // The settings window's tabs and list editors.
    waveform,    // "waveform": the Leq tab
    plusCircle,  // "plus.circle": add a row
    minusCircle, // "minus.circle": remove a row
    trash,       // "trash": delete a saved item
};

inline constexpr std::array allSymbols{
    Symbol::playCircleFill,
    Symbol::stopCircleFill,
    Symbol::playCircle,
    Symbol::pauseCircle,
    Symbol::squareStack3dUp,
    Symbol::personCropCircle,
    Symbol::ellipsisCircle,
    Symbol::rectangle3Group,
    Symbol::square3Layers3d,
    Symbol::arrowUpLeftAndArrowDownRight,
    Symbol::arrowDownRightAndArrowUpLeft,
    Symbol::sliderHorizontal3,
    Symbol::chevronDown,
    Symbol::chevronLeft,
    Symbol::chevronRight,
    Symbol::lightbulb,
    Symbol::macwindow,
    Symbol::lockShield,
    Symbol::speedometer,
    Symbol::chartBarXaxis,
    Symbol::rectangleGrid3x2,
    Symbol::chartXyaxisLine,
    Symbol::squareAndArrowUp,
    Symbol::tuningfork,
    Symbol::sum,
    Symbol::speakerWave3,
    Symbol::exclamationmarkTriangle,
    Symbol::circleLefthalfFilled,
    Symbol::hifispeaker2,
    Symbol::cableConnector,
    Symbol::rectangleOnRectangle,
    Symbol::keyboard,
    Symbol::wrenchAndScrewdriver,
    Symbol::arrowTriangle2Circlepath,
    Symbol::arrowUturnBackward,
    Symbol::waveform,
    Symbol::plusCircle,
    Symbol::minusCircle,
    Symbol::trash,
};

// The symbol's dotted name, e.g. "slider.horizontal.3".
QString symbolName(Symbol symbol);
// The symbol of that name, none for a name we do not draw.
std::optional<Symbol> symbolNamed(const QString& name);

// Draws `symbol` in `color` (its alpha as opacity) into the square centred in `box`.
// Filled symbols leave their inner figure transparent. Sets its own pen, brush and render
// hints and restores the painter's state afterwards.
void paintSymbol(QPainter& painter, const QRectF& box, Symbol symbol, const QColor& color);

// An icon drawing `symbol` in `color` at every requested size and device pixel ratio (drawn
// afresh at the physical size, never scaled from another). Disabled mode draws it at 0.4 of
// the colour's opacity.
QIcon symbolIcon(Symbol symbol, const QColor& color);

// The side in pixels of a symbol that goes with text of `fontPoints` (1 point = 1 pixel):
// the symbol stands a little taller than the font's capitals, as platform symbols do.
int symbolPixelSize(qreal fontPoints);

} // namespace tonvista
