#pragma once
// The level-history graph of one channel: one min–max column per pixel of plot width,
// coloured by the channel's traffic light, over a level grid and a time axis, with the
// running maximum and minimum marked by triangles, other channels' histories and the
// momentary loudness as lines, and the hover readout. Painting is one function of
// (painter, size, inputs), shared by the live panel and the report pages; it reads the
// history only through the recorder's queries, so its work is bounded by the plot width
// and not by the session's length. The maths beside it are free functions.

#include "kit/raster/PixelTarget.h"
#include "sonacore/Metrics/MeasuringRange.h"
#include "sonacore/Metrics/RGBAColor.h"
#include "sonacore/Metrics/SPLHistoryRecorder.h"
#include "sonacore/Metrics/TrafficLightConfig.h"

#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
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

// Another channel's history, drawn as a line in its colour over the graph.
struct LevelHistoryOverlay {
    QUuid id;
    const sonacore::SPLHistoryRecorder* recorder = nullptr;
    int metricIndex = 0;
    sonacore::RGBAColor color;
    double displayOffsetDB = 0.0; // subtracted from its recorded levels
};

// A moment of the session marked across the graph with a short label: where the
// calibration changed, the label naming the one in effect from then.
struct LevelHistoryMark {
    double elapsed = 0.0;
    QString label;
    bool operator==(const LevelHistoryMark&) const = default;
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
    // Drawn over the columns, under the extreme markers.
    std::vector<LevelHistoryMark> marks;
    // The floor of the measuring range in display units: what a reading under range reads
    // as below ("< -140.0").
    double floorDB = sonacore::measuringRange::floorDBFS;
    // Drawn live: the whole session's span then grows in steps of up to a 16th of it, so
    // that the column grid holds between steps (a report shows exactly the session).
    bool live = false;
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
double levelHistoryY(double levelDB, const LevelRange& range, const QRectF& plot);
double levelHistoryX(double seconds, const LevelHistoryTimeRange& range, const QRectF& plot);
// Where the labels of `marks` stand at the top of `plot`, in the same order: right of the
// mark's line (left of it near the plot's right edge), a row lower where it would meet a
// label before it, in up to levelHistoryMarkRows rows; none for a mark outside `range` or
// one that finds no row with room (its line is drawn all the same).
inline constexpr int levelHistoryMarkRows = 3;
std::vector<std::optional<QRectF>> levelHistoryMarkLabels(
    const std::vector<LevelHistoryMark>& marks, const LevelHistoryTimeRange& range, const QRectF& plot);

// ---- Levels and time

// The recorder's columns of `metric` over `range`, less `offsetDB`; empty for a missing
// recorder or metric.
LevelColumns levelHistoryColumns(const sonacore::SPLHistoryRecorder* recorder, int metric,
    const LevelHistoryTimeRange& range, int columns, double offsetDB);
// The recorder's columns [first, first + count) of `grid`, less `offsetDB`.
LevelColumns levelHistoryGridColumns(const sonacore::SPLHistoryRecorder* recorder, int metric,
    const LevelHistoryColumnGrid& grid, int first, int count, double offsetDB);
// The level range of the present columns of every list: 3 dB of room, whole tens, at
// least 20 dB; a fixed range wins; with no value 30…110 for dB SPL, else −80…0. Time under
// the measuring range adds nothing to it (the measured levels keep their range).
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
// The same with its sign always written: "+94.0", "-1.0", "+0.0".
QString levelHistorySignedLevelText(double value);

// A recorded level in display units as the graph and the reports write it: one decimal, or
// "< " and the floor `floorDB` for a reading under range.
QString levelHistoryReadingText(double value, double floorDB);

// The hover readout's text for pointer x over the plot, or none when it shows nothing. A
// column under range reads "< " and `floorDB`.
std::optional<QString> levelHistoryHoverText(double x, const QRectF& plot, const LevelHistoryTimeRange& range,
    const LevelColumns& primary, const LevelColumns& secondary, const sonacore::SPLHistoryRecorder* recorder,
    const QString& unitLabel, double floorDB = sonacore::measuringRange::floorDBFS);

// Where the hover readout's text of `text` size goes for the line at x: right of the line
// while x lies at least 160 pt from the plot's right edge, else left of it; a side where the
// text and its plate (5 pt beside it) would leave the plot gives way to the other where they
// fit; with room on neither side, the text stands as far inside the plot as it can.
QRectF levelHistoryReadoutRect(double x, const QRectF& plot, const QSizeF& text);
// The hover readout's plate around its text.
QRectF levelHistoryReadoutPlate(const QRectF& text);

// ---- Painting

// The message over an empty history.
inline constexpr const char* levelHistoryEmptyMessage = "Press Start to record level history";

// Draws the whole graph into (0, 0, size): background, grid and axes, columns, the
// secondary and overlay lines, the extreme markers, the hover readout, and the message
// while the history is empty.
void paintLevelHistory(QPainter& painter, const QSize& size, const LevelHistoryGraphInputs& inputs);

// The graph drawn frame after frame through a kept picture of everything but the extreme
// markers, the hover readout and the empty message, which are drawn over it each time.
// Each paint draws into the picture only what changed since the last one: the columns
// whose values changed (asked for from the bucket that was open then on) and as far
// around them as their lines reach, the columns the view moved in (the plot's pixels are
// kept as a ring, so that a move by whole columns moves none of them), and the time
// axis's labels when they moved. Only where the picture changed, and where the markers
// and readout changed what they show or moved, is repainted on screen; when the plot moved
// by whole columns, a widget may move the plot's pixels on screen along with it
// (takeScroll()) and then repaint only what that leaves to draw. Anything else that
// changes the picture draws it whole: the size, the inputs (metric, offsets, unit, traffic
// light, overlays, level range setting), a custom window moved or zoomed, the level range
// the columns give, a new session, a recorder whose buckets merged. The result equals
// paintLevelHistory() pixel for pixel; a painter that does not draw on the device's pixels
// at scale 1 (a high-density screen, a PDF page) is painted whole by it. Main thread only.
class LevelHistoryGraphPicture {
public:
    // Brings the picture up to date with `inputs` at `size` (drawing what changed into it)
    // without painting; false when the size leaves no room for a picture, and paint() then
    // draws the graph whole.
    bool update(const QSize& size, const LevelHistoryGraphInputs& inputs);
    // The plot's pixels moved on screen: `area` (the plot's pixel rows and columns) by `dx`
    // pixels (negative: to the left), as QWidget::scroll() moves a widget's pixels.
    struct Scroll {
        QRect area;
        int dx = 0;
    };
    // How far the plot moved by whole columns since the last call, when the screen can
    // follow: a widget that moves its pixels of the area that far (and repaints
    // takeChanged() after) shows the picture without copying the plot again. Taken before
    // takeChanged(); once that is taken, or when a paint() brought the picture up to date,
    // the move is repainted instead (takeChanged() holds the whole area then).
    std::optional<Scroll> takeScroll();
    // What changed on screen since the last call: the parts of the picture drawn since,
    // and where the markers, hover readout and message were and are now. A widget repaints
    // that much after update() (and after moving its pixels by takeScroll()).
    QRegion takeChanged();
    // Updates the picture and draws it, and over it the markers, hover readout and message;
    // of the picture only `exposed` when given (a widget's paint event region).
    void paint(QPainter& painter, const QSize& size, const LevelHistoryGraphInputs& inputs,
        const QRegion& exposed = QRegion());
    // The next paint draws the picture whole.
    void invalidate() noexcept { valid_ = false; }

    // What the last update drew into the picture, for tests and benchmarks.
    struct Work {
        bool whole = false;     // drawn whole
        int shiftedColumns = 0; // kept columns moved left
        int drawnColumns = 0;   // columns drawn
        bool labels = false;    // the axes' labels drawn again
        bool kept = false;      // drawn through the picture at all
    };
    const Work& lastWork() const noexcept { return work_; }

private:
    // What a recorder was when the picture was drawn.
    struct RecorderMark {
        const sonacore::SPLHistoryRecorder* recorder = nullptr;
        double duration = 0.0;
        double bucketSeconds = 0.0;
        bool empty = true;
        std::optional<sonacore::SPLHistoryRecorder::Date> start;
        bool operator==(const RecorderMark&) const = default;
    };
    static RecorderMark markOf(const sonacore::SPLHistoryRecorder* recorder);
    // What the markers, hover readout and message show, and where: drawn again on screen
    // only when it changes. The area follows from the rest.
    struct OnTop {
        QRegion area;
        QSize size;
        bool empty = true; // the message, over everything
        double displayOffsetDB = 0.0;
        double floorDB = 0.0;
        std::optional<sonacore::LevelHistoryExtreme> max;
        std::optional<sonacore::LevelHistoryExtreme> min;
        std::vector<LevelHistoryMark> marks;
        std::optional<double> hoverX;
        std::optional<LevelColumn> hoverPrimary;
        std::optional<LevelColumn> hoverSecondary;
        LevelHistoryTimeRange range;
        LevelRange levels;
        bool operator==(const OnTop&) const = default;
    };
    // All but the area.
    OnTop onTopOf(const QSize& size, const QRectF& plot, const LevelHistoryGraphInputs& in) const;
    // The level range of `columns` columns of `lists`, as levelHistoryYRange() gives it. The
    // lists are those of the last call moved left by `shift` columns, with new values from
    // column `from` on; `reset` folds every column again.
    LevelRange foldLevels(const std::vector<const LevelColumns*>& lists, int columns, const LevelHistoryGraphInputs& in,
        int from, int shift, bool reset);
    // The lowest and highest value of a stretch of columns.
    struct Fold {
        double lowest;
        double highest;
    };
    std::vector<Fold> folds_;
    int foldOrigin_ = 0;
    int split_ = 0;
    // Adds to what changed on screen where the markers, hover readout and message were and
    // are, when what they show changed.
    void markOnTop(const QSize& size, const QRectF& plot, const LevelHistoryGraphInputs& in);

    bool valid_ = false;
    QImage image_;
    QImage::Format format_ = QImage::Format_RGB32;
    std::array<QRgb, 3> gridPixels_{}; // the plot's background and grid in the picture
    // The plot's pixels (plotStrip()), kept as a ring so that a move by whole columns moves
    // no pixel: plot column c is ring column (c + origin_) mod its width, plot row r its row
    // r + 1 (under a spare row). Columns drawn again are written straight into it; the
    // picture's own plot pixels serve only to draw the whole in before it goes into the ring.
    QImage ring_;
    int origin_ = 0;
    // The ring's rows as pixels of plot columns from `first` on, plot column `first` at ring
    // column `at` (for the run of columns up to the ring's last column).
    raster::PixelArea ringColumns(int first, int at);
    // Copies the plot's columns [first, end) from the picture into the ring.
    void toRing(int first, int end);
    LevelHistoryGraphInputs key_; // the inputs drawn
    std::vector<QRgb> themeKey_;
    std::vector<RecorderMark> marks_;
    LevelHistoryColumnGrid grid_;
    LevelColumns primary_;
    LevelColumns secondary_;
    std::vector<LevelColumns> overlays_;
    LevelRange levels_;
    QRegion changed_;
    // The plot's move on screen not taken yet (takeScroll()), pixels to the left, and the
    // plot's pixel area it moves.
    int scrolled_ = 0;
    QRect scrollArea_;
    OnTop onTop_;
    Work work_;
};

} // namespace tonvista
