#pragma once
// The level-history graph of one channel: one min–max column per pixel of plot width,
// coloured by the channel's traffic light, over a level grid and a time axis, with the
// running maximum and minimum marked by triangles, other channels' histories and the
// momentary loudness as lines, and the hover readout. Painting is one function of
// (painter, size, inputs), shared by the live panel and the report pages; it reads the
// history only through the recorder's queries, so its work is bounded by the plot width
// and not by the session's length. The maths beside it are free functions.

#include "sonacore/Metrics/RGBAColor.h"
#include "sonacore/Metrics/SPLHistoryRecorder.h"
#include "sonacore/Metrics/TrafficLightConfig.h"

#include <QDateTime>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

class QPainter;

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

// One column's lowest and highest level, in display units.
struct LevelColumn {
    double min = 0.0;
    double max = 0.0;
    bool operator==(const LevelColumn&) const = default;
};
using LevelColumns = std::vector<std::optional<LevelColumn>>;

// Another channel's history, drawn as a line in its colour over the graph.
struct LevelHistoryOverlay {
    QUuid id;
    const sonacore::SPLHistoryRecorder* recorder = nullptr;
    int metricIndex = 0;
    sonacore::RGBAColor color;
    double displayOffsetDB = 0.0; // subtracted from its recorded levels
};

// What one drawing of the graph shows.
struct LevelHistoryGraphInputs {
    // The channel's history; none draws an empty graph.
    const sonacore::SPLHistoryRecorder* recorder = nullptr;
    int metricIndex = 0;
    // The zoom preset's window, seconds; none = the whole session.
    std::optional<double> windowSeconds;
    // The viewport's custom window, when the user zoomed or panned.
    std::optional<LevelHistoryCustomWindow> custom;
    // Subtracted from every recorded level of the channel before drawing.
    double displayOffsetDB = 0.0;
    // "dB", "dBFS" or "LUFS".
    QString unitLabel = QStringLiteral("dB");
    // Whether the levels are dB SPL (an empty graph then spans 30…110 dB, else −80…0).
    bool readsSPL = true;
    sonacore::TrafficLightConfig trafficLight = sonacore::TrafficLightConfig::defaultConfig();
    // Subtracted from a recorded level before grading.
    double trafficLightOffsetDB = 0.0;
    std::vector<LevelHistoryOverlay> overlays;
    // A second metric of the same recorder drawn as a line (momentary loudness).
    std::optional<int> secondaryMetricIndex;
    // Used instead of the automatic level range.
    std::optional<LevelRange> fixedDBRange;
    // The pointer's x in the graph, while it is over it.
    std::optional<double> hoverX;
};

// ---- Geometry

inline constexpr double levelHistoryLeftGutter = 40.0;
inline constexpr double levelHistoryBottomGutter = 16.0;
inline constexpr double levelHistoryTopInset = 14.0;

// The plot inside a graph of `size`: the margins hold the labels; at least 1 × 1.
QRectF levelHistoryPlotRect(const QSizeF& size);
// The visible range for the recorder's `duration`, the preset's window and a custom window:
// the whole session (at least 10 s), the preset's last seconds (its first while less is
// recorded), or the custom span ending at its end (at the live edge when it has none or
// its end lies beyond the duration).
LevelHistoryTimeRange levelHistoryVisibleRange(
    double duration, std::optional<double> presetWindow, const std::optional<LevelHistoryCustomWindow>& custom);
// y of a level, held to the plot's edges; x of a time.
double levelHistoryY(double levelDB, const LevelRange& range, const QRectF& plot);
double levelHistoryX(double seconds, const LevelHistoryTimeRange& range, const QRectF& plot);

// ---- Levels and time

// The recorder's columns of `metric` over `range`, less `offsetDB`; empty for a missing
// recorder or metric.
LevelColumns levelHistoryColumns(const sonacore::SPLHistoryRecorder* recorder, int metric,
    const LevelHistoryTimeRange& range, int columns, double offsetDB);
// The level range of the present columns of every list: 3 dB of room, whole tens, at
// least 20 dB; a fixed range wins; with no value 30…110 for dB SPL, else −80…0.
LevelRange levelHistoryYRange(
    const std::vector<const LevelColumns*>& lists, const std::optional<LevelRange>& fixed, bool readsSPL);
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

// The hover readout's text for pointer x over the plot, or none when it shows nothing.
std::optional<QString> levelHistoryHoverText(double x, const QRectF& plot, const LevelHistoryTimeRange& range,
    const LevelColumns& primary, const LevelColumns& secondary, const sonacore::SPLHistoryRecorder* recorder,
    const QString& unitLabel);

// ---- Painting

// The message over an empty history.
inline constexpr const char* levelHistoryEmptyMessage = "Press Start to record level history";

// Draws the whole graph into (0, 0, size): background, grid and axes, columns, the
// secondary and overlay lines, the extreme markers, the hover readout, and the message
// while the history is empty.
void paintLevelHistory(QPainter& painter, const QSize& size, const LevelHistoryGraphInputs& inputs);

} // namespace tonvista
