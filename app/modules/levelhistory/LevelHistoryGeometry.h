#pragma once
// The level-history graph's maths: the value types it is drawn from (a time range, a level
// range, a custom window, the columns' levels, the marked moments, the column grid), where
// things go (the plot, the visible range, the column grid, x and y, the marks' labels), the
// level range and the grid steps, the columns read from a recorder, and the texts of times
// and levels. Pure functions of their arguments, in points, origin at the top-left corner.

#include "sonacore/Metrics/SPLHistoryRecorder.h"

#include <QDateTime>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace tonvista {

// A visible stretch of history, seconds since the session start.
struct LevelHistoryTimeRange {
    double from = 0.0;
    double to = 0.0;
    bool operator==(const LevelHistoryTimeRange&) const = default;
};

// A level range, in display units.
struct LevelRange {
    double low = 0.0;
    double high = 0.0;
    bool operator==(const LevelRange&) const = default;
};

// A custom window reached by zooming and panning: `span` seconds ending at `end`, or at
// the live edge (following the recording) when there is no end.
struct LevelHistoryCustomWindow {
    double span = 0.0;
    std::optional<double> end;
    bool operator==(const LevelHistoryCustomWindow&) const = default;
};

// One column's lowest and highest level, in display units. A column that holds time under
// the measuring range is `underRange`, its min negative infinity (below the plot), and its
// max too when it holds nothing else: drawn as a strip at the plot's bottom, no level.
struct LevelColumn {
    double min = 0.0;
    double max = 0.0;
    bool underRange = false;
    bool operator==(const LevelColumn&) const = default;
};
using LevelColumns = std::vector<std::optional<LevelColumn>>;

// A moment of the session marked across the graph with a short label: where the
// calibration changed, the label naming the one in effect from then.
struct LevelHistoryMark {
    double elapsed = 0.0;
    QString label;
    bool operator==(const LevelHistoryMark&) const = default;
};

// The columns one drawing shows: `columns` columns of `columnSeconds` over `range`. On a
// grid fixed to the session's time (a `firstColumn`), column k covers
// [(firstColumn + k) × columnSeconds, (firstColumn + k + 1) × columnSeconds), so that a
// column keeps its value and its pixels when the view moves by whole columns; without
// one, the columns are the equal slices of `range`.
struct LevelHistoryColumnGrid {
    LevelHistoryTimeRange range;
    int columns = 1;
    double columnSeconds = 1.0;
    std::optional<std::int64_t> firstColumn;
    bool operator==(const LevelHistoryColumnGrid&) const = default;
};

// ---- Geometry

inline constexpr double levelHistoryLeftGutter = 40.0;
inline constexpr double levelHistoryBottomGutter = 16.0;
inline constexpr double levelHistoryTopInset = 14.0;
// Time under the measuring range: a strip this high at the plot's bottom.
inline constexpr double levelHistoryUnderRangeStripPoints = 4.0;

// The plot inside a graph of `size`: the margins hold the labels; at least 1 × 1.
QRectF levelHistoryPlotRect(const QSizeF& size);
// The visible range for the recorder's `duration`, the preset's window and a custom window:
// the whole session (at least 10 s), the preset's last seconds (its first while less is
// recorded), or the custom span ending at its end (at the live edge when it has none or
// its end lies beyond the duration).
LevelHistoryTimeRange levelHistoryVisibleRange(
    double duration, std::optional<double> presetWindow, const std::optional<LevelHistoryCustomWindow>& custom);
// The columns drawn for that range over `columns` columns. A window that follows the live
// edge (a preset's, or a custom one without an end before the duration) lies on the grid
// fixed to the session's time and ends with the column that holds `duration`; while less
// than the window is recorded it starts at 0. The whole session starts at 0 on its own
// grid, ending at the visible range's end or, `live`, at `duration` rounded up to a
// multiple of a power of two seconds between a 32nd and a 16th of it, or of one to two
// columns when that is more (never below 10 s). A custom
// window that ends before the duration is sliced as it stands.
LevelHistoryColumnGrid levelHistoryColumnGrid(double duration, std::optional<double> presetWindow,
    const std::optional<LevelHistoryCustomWindow>& custom, int columns, bool live);
// y of a level, held to the plot's edges; x of a time.
// (Inline: the columns' loops call them per column.)
inline double levelHistoryY(double levelDB, const LevelRange& range, const QRectF& plot)
{
    const double clamped = std::min(std::max(levelDB, range.low), range.high);
    return plot.bottom() - plot.height() * ((clamped - range.low) / (range.high - range.low));
}

inline double levelHistoryX(double seconds, const LevelHistoryTimeRange& range, const QRectF& plot)
{
    return plot.left() + ((seconds - range.from) / (range.to - range.from)) * plot.width();
}

// Where the labels of `marks` stand at the top of `plot`, in the same order: right of the
// mark's line (left of it near the plot's right edge), on the other side where the plot
// has no room on that one, and inside the plot where neither has (a label wider than the
// plot as wide as it, shortened when drawn); a row lower where it would meet a label
// before it or one of `keepClear` (the extreme markers), in up to levelHistoryMarkRows
// rows; where no row has room for the whole label, in the widest room beside its line
// (shortened when drawn); none for a mark outside `range` or one that finds no room of
// 60 pt (its line is drawn all the same).
inline constexpr int levelHistoryMarkRows = 3;
std::vector<std::optional<QRectF>> levelHistoryMarkLabels(const std::vector<LevelHistoryMark>& marks,
    const LevelHistoryTimeRange& range, const QRectF& plot, const std::vector<QRectF>& keepClear = {});

// ---- Levels and time

// The recorder's columns of `metric` over `range`, less `offsetDB`; empty for a missing
// recorder or metric.
LevelColumns levelHistoryColumns(const sonacore::SPLHistoryRecorder* recorder, int metric,
    const LevelHistoryTimeRange& range, int columns, double offsetDB);
// The recorder's columns [first, first + count) of `grid`, less `offsetDB`.
LevelColumns levelHistoryGridColumns(const sonacore::SPLHistoryRecorder* recorder, int metric,
    const LevelHistoryColumnGrid& grid, int first, int count, double offsetDB);
// The level range of the present columns of every list: 3 dB of room, whole tens, at
// least 20 dB, never under the measuring floor `floorDB` (its whole ten at or above it); a
// fixed range wins; with no value 30…110 for dB SPL, else −80…0. Time under the measuring
// range adds nothing to it (the measured levels keep their range), nor does a fall to it
// but for its top (see levelHistoryRangeParts()).
LevelRange levelHistoryYRange(const std::vector<const LevelColumns*>& lists, const std::optional<LevelRange>& fixed,
    bool readsSPL, double floorDB = -std::numeric_limits<double>::infinity());
// The automatic level range around levels from `smallest` to `largest`, as
// levelHistoryYRange() makes it.
LevelRange levelHistoryRangeAround(
    double smallest, double largest, double floorDB = -std::numeric_limits<double>::infinity());
// The lowest and the highest level a column adds to the level range; none: lowest above
// highest (+inf, −inf).
struct LevelSpan {
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
};
// Whether a fall through columns `i` and `i + 1` of `list` goes on from one to the other:
// both present, the second nowhere above the first (neither its top nor its bottom higher).
bool levelHistoryFallGoesOn(const LevelColumns& list, std::size_t i);
// What the columns of `list` from `first` on add to the level range, one span each. A fall
// to the floor (a run of columns, each going on to the next, that ends in time under range)
// adds only its top, the highest level of its first column: the tail of a detector decaying
// to the floor when the signal stops is no level of the programme. Every other present
// column adds its lowest and highest level. Column `first` starts a fall of its own: the
// caller starts where no fall goes on from the column before.
std::vector<LevelSpan> levelHistoryRangeParts(const LevelColumns& list, std::size_t first);
// The level range while no column has a value: 30…110 for dB SPL, else −80…0.
LevelRange levelHistoryEmptyRange(bool readsSPL);
// The column of `count` spread over `plot` under the pointer at `x`; none off the plot.
std::optional<std::size_t> levelHistoryHoverColumn(double x, const QRectF& plot, std::size_t count);
// The level grid's step: 20 dB for a range wider than 80 dB, else 10.
double levelHistoryLevelStep(const LevelRange& range);
// The time grid's step: the first of 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min,
// 1, 2, 3, 6, 12 h that gives at most one label per 80 px, else a day.
double levelHistoryTimeStep(double span, double width);
// An elapsed time: "4:05" below an hour, "1:00:00" from an hour on (whole seconds, rounded
// down; negative times read 0:00).
QString levelHistoryTimeLabel(double seconds);
// The wall-clock time at `elapsed` seconds of the recorder's session: its start date plus
// the elapsed time; none without a start date.
std::optional<QDateTime> levelHistoryWallTime(const sonacore::SPLHistoryRecorder& recorder, double elapsed);
// A wall-clock time as the readout shows it, in local time: "14:03:07".
QString levelHistoryClockText(const QDateTime& time);
// `value` with one decimal, C locale, never "-0.0".
QString levelHistoryLevelText(double value);
// The same with its sign always written: "+94.0", "-1.0", "+0.0".
QString levelHistorySignedLevelText(double value);
// A recorded level in display units as the graph and the reports write it: one decimal, or
// "< " and the floor `floorDB` for a reading under range.
QString levelHistoryReadingText(double value, double floorDB);

} // namespace tonvista
