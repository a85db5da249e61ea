#pragma once
// What the SPL and loudness readouts share: the number format of levels, the user-facing
// names of metrics, the clip badge, and the text fonts and drawing helpers of the readouts.

#include "engine/live/InputClipState.h"

#include "sonacore/Metrics/MeasuringRange.h"
#include "sonacore/Metrics/SPLMetric.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

namespace tonvista {

// A level with one decimal ("%.1f", C locale, never "-0.0"), "—" when it is not finite
// (no value), or "< " and the floor of the measuring range, `floorDB` in the same unit,
// for a reading under range (sonacore::measuringRange::isUnderRange).
QString formatLevel(double valueDB, double floorDB = sonacore::measuringRange::floorDBFS);

// The user-facing name of a metric: "SPL A Fast", "Peak C", "Leq", "Short-Term", ...
QString displayLabel(const sonacore::SPLMetric& metric);

// The line of a stereo pair's sides, "L 72.4   R 71.9", for exactly two values; empty
// otherwise (a mono channel, or anything else). `floorDB` as for formatLevel.
QString sideValuesLine(const std::vector<double>& sideValuesDB, double floorDB = sonacore::measuringRange::floorDBFS);

// ---- ClipBadge: the input clip indicator

struct ClipBadgeLook {
    QString text;    // "CLIP", or "CLIPPED" when latched
    double opacity;  // none 0 (its place kept), active 1, latched 0.4
    QString toolTip; // none for `none`
};
ClipBadgeLook clipBadgeLook(InputClipState state);

// While measuring is stopped or paused nothing is clipping: an active clip shows as latched.
InputClipState shownClipState(InputClipState state, bool measuring);

// The badge's font (10 points bold, 0.5 points of letter spacing) and its size for a state
// (6 points of padding left and right, 2 above and below the text).
QFont clipBadgeFont();
QSizeF clipBadgeSize(InputClipState state);
// Draws the badge of `state` into `box` (its size from clipBadgeSize), the whole badge at
// its opacity.
void paintClipBadge(QPainter& painter, const QRectF& box, InputClipState state);

// ---- Readout text

// The system font at `points` with a weight; `monospaced` picks the desktop's monospaced
// face (the side values and the loudness readings row).
QFont readoutTextFont(qreal points, QFont::Weight weight, bool monospaced = false, qreal letterSpacing = 0.0);

// How far the big value's text may shrink below its font to stay inside the width
// template's box ("< -140.0" under range is wider than the template).
inline constexpr qreal readoutValueMinimumScale = 0.5;

// `font` scaled so that `text` fits `width`, but to no less than `minimumScale` of its size.
QFont shrunkToFit(const QFont& font, const QString& text, qreal width, qreal minimumScale);

// The text's natural width and height in a font.
QSizeF textSize(const QFont& font, const QString& text);

// Where drawCentredText() draws `text`: its natural box in the font it is drawn in, centred
// in `box`.
QRectF centredTextRect(const QRectF& box, const QString& text, const QFont& font, qreal minimumScale = 1.0);

// Draws `text` on one line centred in `box` (shrunk as shrunkToFit says when it is wider).
void drawCentredText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& color,
    qreal minimumScale = 1.0);

} // namespace tonvista

class QPushButton;
class QWidget;

namespace tonvista {

// A button without border or background showing `text` in the system font 11 pt in the
// axis-text colour (the readouts' reset buttons).
QPushButton* makePlainTextButton(const QString& text, QWidget* parent);

} // namespace tonvista
