#pragma once
// What the level-history graph draws over its plot, frame after frame over the kept
// picture: the marked moments (a dashed line and a label), the extreme markers and their
// labels, the hover line and its readout, and the message over an empty history; and where
// each of them may draw.

#include "modules/levelhistory/LevelHistoryGraph.h"

#include <QRectF>
#include <QRegion>
#include <QSize>

#include <vector>

class QPainter;

namespace tonvista::levelhistory {

// The markers, the hover readout and the empty message, over the rest; with `painted`
// (what the painter's clip lets through, when that is many rectangles), each marker, the
// hover line and its readout under a clip of their own where they lie wholly in it.
void drawOnTop(QPainter& painter, const QSize& size, const QRectF& plot, const LevelHistoryTimeRange& range,
    const LevelRange& levels, const LevelColumns& primary, const LevelColumns& secondary,
    const LevelHistoryGraphInputs& in, bool onPixels, const QRegion* painted = nullptr);

// Where drawOnTop() may draw: around each extreme marker in the range (its triangle and
// label on either side), the hover line and its readout, and everything while the history
// is empty (the message).
QRegion onTopArea(const QSize& size, const QRectF& plot, const LevelHistoryTimeRange& range, const LevelRange& levels,
    const LevelHistoryGraphInputs& in);

// Where the extreme markers' labels stand, the maximum's first: beside its triangle, and a
// minimum's that would meet the maximum's on the other side of its own, or above it.
std::vector<QRectF> extremeMarkerLabels(const QRectF& plot, const LevelHistoryTimeRange& range,
    const LevelRange& levels, const LevelHistoryGraphInputs& in);

} // namespace tonvista::levelhistory
