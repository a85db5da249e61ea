#pragma once
// Where the spectrum view puts things: the logarithmic frequency axis from 20 Hz to 20 kHz,
// the level axis of each scale, band bars, line points, the hover readout, the grid labels
// and the target curve's path. Pure functions of their arguments, in points, with the origin
// at the top-left corner and y growing downwards.

#include "engine/SpectrumMath.h"
#include "engine/settings/EngineEnums.h"

#include "sonacore/DSP/MusicalNote.h"
#include "sonacore/DSP/OctaveBand.h"
#include "sonacore/TargetCurves/TargetCurve.h"

#include <QLineF>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace tonvista::spectrum {

inline constexpr double minHz = 20.0;
inline constexpr double maxHz = 20000.0;
// The FFT length behind the line spectra the view is given.
inline constexpr int lineFftSize = 4096;
// The vertical grid lines, which are also the frequency labels.
inline constexpr double freqGridLines[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
// The same frequencies in the order in which their labels claim a place where not all fit:
// the two ends of the axis, the decades, then the others from the left.
inline constexpr double frequencyLabelPrecedence[] = {20, 20000, 100, 1000, 10000, 50, 200, 500, 2000, 5000};

// ---- Axes

// x of a frequency in a view `width` wide; below 20 Hz at 0, above 20 kHz past the right edge.
double xForFrequency(double frequencyHz, double width);
// The frequency at x (not clamped); 20 Hz when the width is not positive.
double frequencyForX(double x, double width);

struct LevelRange {
    double minDB = 0.0;
    double maxDB = 0.0;
};
// 0 … 140 dB on the SPL scale, −140 … 0 dB on the dBFS scale.
LevelRange levelRange(RTAScale scale);
// y of a level in a view `height` high, clamped to the range: negative infinity at the bottom.
double yForLevel(double levelDB, RTAScale scale, double height);
// The grid levels, bottom to top, every 20 dB of the range.
std::vector<double> gridLevels(RTAScale scale);
// A floor or ceiling mark is drawn only strictly inside the range.
bool isInsideLevelRange(double levelDB, RTAScale scale);
// Whether a level lies at or under the range's bottom, or is no number (no level: silence
// at the analysis floor). A band's top, hold or overlay line there would only run along the
// plot's bottom edge, marking nothing, and is not drawn.
bool isAtPlotBottom(double levelDB, RTAScale scale);

// ---- Spectrum shapes

// The bar of one band: from half a point right of its lower edge to its level, at least
// 1 point wide, down to the bottom of the view.
QRectF bandBarRect(const sonacore::OctaveBand& band, double levelDB, RTAScale scale, QSizeF size);
// The top edge of a band's bar (also a peak hold or an overlay's band line): its ends.
std::pair<QPointF, QPointF> bandTopLine(const sonacore::OctaveBand& band, double levelDB, RTAScale scale, QSizeF size);
// One point per bin of a line spectrum between 20 Hz and 20 kHz (bin i at
// sampleRate · i / fftSize), each level less `offsetDB`.
std::vector<QPointF> linePoints(
    std::span<const double> levelsDB, double sampleRate, int fftSize, double offsetDB, RTAScale scale, QSizeF size);
// The runs of a line's points that leave the bottom of a view `height` high: a point at the
// bottom between two others there is left out, so a peak-hold line goes down to the bottom
// where its holds have fallen through and stops there, instead of running along it.
std::vector<std::vector<QPointF>> runsOffTheBottom(const std::vector<QPointF>& points, double height);

// The smoothed trace through `points` as a polyline: from the first point, a quadratic
// curve through the midpoint of each pair of neighbours with the earlier point as its
// control point, and a straight line to the last point. Each curve is cut into as few
// straight pieces as keep it within a tenth of a point of the true curve.
QPolygonF smoothedPolyline(const std::vector<QPointF>& points);

// The polyline thinned where it is denser than the pixels: of each run of vertices within
// one pixel column it keeps the first, the highest, the lowest and the last, in their
// order, which draws the same pixels.
QPolygonF columnDecimated(const QPolygonF& polyline);

// The dashes of a dash pattern (`on` points drawn, `off` points left out, starting with a
// dash at the first point) along a polyline, as straight pieces; a dash that turns a
// corner is two pieces.
std::vector<QLineF> dashSegments(const QPolygonF& polyline, double on, double off);

// ---- Target curve

// The target curve's path in a view of `size`: the curve sampled at 201 frequencies spread
// evenly over the logarithmic axis, with its 0 dB drawn at `referenceDB` on the scale's
// level axis. The reference is the level the user set, as it stands: neither the band
// count, the line spectrum's bin width nor the channel's level offset moves it.
QPolygonF targetCurvePoints(const sonacore::TargetCurve& curve, double referenceDB, RTAScale scale, QSizeF size);

// ---- Hover readout

// The level of the view's channel at a frequency: the line bin under it when the line is
// shown and holds that bin, else the band whose range holds it (lower edge included, upper
// edge not); none when neither has a level there.
struct HoverSource {
    SpectrumViewMode viewMode = SpectrumViewMode::both;
    std::span<const double> lineSpectrumDB;
    double sampleRate = 48000.0;
    int fftSize = lineFftSize;
    std::span<const sonacore::OctaveBand> bands;
    std::span<const double> bandLevelsDB;
    double levelOffsetDB = 0.0;
    RTAScale scale = RTAScale::dbfs;
    // The analysis floor in the levels' own units (before the offset).
    double floorDB = SpectrumMath::levelFloorDB;
};
std::optional<double> hoverLevelDB(const HoverSource& source, double frequencyHz);
// "632 Hz  -42.3 dBFS", "1.50 kHz  85.0 dB", or the frequency alone without a level. A level
// at the floor or below it reads as under it: "1.50 kHz  < -120.0 dBFS".
QString hoverLabel(const HoverSource& source, double frequencyHz);
// The centre x of the hover label `labelWidth` wide: at the pointer, but 55 points (or half
// the label, when that is more) clear of either edge where the view allows.
double hoverLabelCenterX(double pointerX, double width, double labelWidth = 0.0);

// ---- Labels

// "20", "500", "1k", "20k".
QString frequencyGridLabel(double frequencyHz);
// "+20", "0", "-40".
QString levelGridLabel(double levelDB);

// Where a label goes: its anchor and whether the anchor is its top-right corner.
struct LabelAnchor {
    QPointF point;
    bool trailing = false;
    bool operator==(const LabelAnchor&) const = default;
};
LabelAnchor frequencyLabelAnchor(double frequencyHz, QSizeF size);
// A level label 6 points above its line, the top one just below the view's top edge and the
// bottom one 20 points up, and higher where its plate for a text `textHeight` high would
// reach the frequency labels' plates: the two share the lower left corner.
LabelAnchor levelLabelAnchor(double levelDB, RTAScale scale, QSizeF size, double textHeight = 0.0);
// Where else a level label between the ends may stand where its place meets another label:
// just above its line, or just below it (none for the ends).
std::vector<LabelAnchor> levelLabelAlternatives(double levelDB, RTAScale scale, QSizeF size, double textHeight);
// The levels of the grid labels in order of precedence: the two ends of the axis, then the
// others from the top.
std::vector<double> levelLabelPrecedence(RTAScale scale);
// The "FLOOR" and "CEILING" labels, right-aligned just above their line.
LabelAnchor floorCeilingLabelAnchor(double levelDB, RTAScale scale, QSizeF size);
// The plate behind a label of measured size `text`.
QRectF labelPlate(const LabelAnchor& anchor, QSizeF text);
// Which of the labels' plates, given in order of precedence, are drawn: each whose centre
// lies inside the view and that is clear of every plate drawn before it. A label that would
// collide is left out rather than drawn over another.
std::vector<bool> keptLabels(std::span<const QRectF> plates, QSizeF size);

// ---- Numbers and the ring-out banner's texts

// `value` with `decimals` decimals in the C locale, never "-0" ("-0.0" reads "0.0").
QString formatFixed(double value, int decimals);
// "2.48kHz", "1000Hz".
QString ringFrequencyLabel(double frequencyHz);
// "A4+12¢", "A4-8¢", "A4+0¢".
QString ringNoteLabel(const sonacore::MusicalNote& note);

} // namespace tonvista::spectrum
