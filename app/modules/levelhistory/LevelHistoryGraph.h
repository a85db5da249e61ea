#pragma once
// The level-history graph of one channel: one min–max column per pixel of plot width,
// coloured by the channel's traffic light, over a level grid and a time axis, with the
// running maximum and minimum marked by triangles, other channels' histories and the
// momentary loudness as lines, and the hover readout. Painting is one function of
// (painter, size, inputs), shared by the live panel and the report pages; it reads the
// history only through the recorder's queries, so its work is bounded by the plot width
// and not by the session's length. The maths beside it are free functions
// (LevelHistoryGeometry.h). The painting's parts: the plot's grid, labels, columns and lines
// (LevelHistoryPlot.h), what is drawn over them (LevelHistoryOnTop.h), the fonts and texts
// they share (LevelHistoryText.h), and the kept picture (LevelHistoryGraphPicture.cpp).

#include "kit/raster/PixelTarget.h"
#include "modules/levelhistory/LevelHistoryGeometry.h"
#include "sonacore/Metrics/MeasuringRange.h"
#include "sonacore/Metrics/RGBAColor.h"
#include "sonacore/Metrics/SPLHistoryRecorder.h"
#include "sonacore/Metrics/TrafficLightConfig.h"

#include <QImage>
#include <QRectF>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <vector>

class QPainter;

namespace tonvista {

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
    // Drawn over the columns, under the extreme markers.
    std::vector<LevelHistoryMark> marks;
    // The floor of the measuring range in display units: what a reading under range reads
    // as below ("< -140.0").
    double floorDB = sonacore::measuringRange::floorDBFS;
    // Drawn live: the whole session's span then grows in steps of up to a 16th of it, so
    // that the column grid holds between steps (a report shows exactly the session).
    bool live = false;
};

// ---- Hover readout

// The hover readout's text for pointer x over the plot, or none when it shows nothing. A
// column under range reads "< " and `floorDB`.
std::optional<QString> levelHistoryHoverText(double x, const QRectF& plot, const LevelHistoryTimeRange& range,
    const LevelColumns& primary, const LevelColumns& secondary, const sonacore::SPLHistoryRecorder* recorder,
    const QString& unitLabel, double floorDB = sonacore::measuringRange::floorDBFS);

// Where the hover readout's text of `text` size goes for the line at x: right of the line
// while x lies at least 160 pt from the plot's right edge, else left of it; a side where the
// text and its plate (5 pt beside it) would leave the plot gives way to the other where they
// fit; with room on neither side, the text stands as far inside the plot as it can.
QRectF levelHistoryReadoutBeside(double x, const QRectF& plot, const QSizeF& text);
// The same, lowered below whatever of `keepClear` (the extreme markers) its plate would
// cover, as far as the plot has the room; at the top, covering them, where it has not.
QRectF levelHistoryReadoutRect(
    double x, const QRectF& plot, const QSizeF& text, const std::vector<QRectF>& keepClear = {});
// The hover readout's plate around its text.
QRectF levelHistoryReadoutPlate(const QRectF& text);

// ---- Painting

// The message over an empty history.
inline constexpr const char* levelHistoryEmptyMessage = "Press Start to record level history";

// Draws the whole graph into (0, 0, size): background, grid and axes, columns, the
// secondary and overlay lines, the extreme markers, the hover readout, and the message
// while the history is empty.
void paintLevelHistory(QPainter& painter, const QSize& size, const LevelHistoryGraphInputs& inputs);

namespace levelhistory {
struct Frame; // what one drawing shows (LevelHistoryPlot.h)
} // namespace levelhistory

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
    // What an update draws again: the whole, or the columns from `changedFrom` on whose values
    // may have changed (of those, [firstChange, lastChange] did), the kept ones moved left
    // by `shift`.
    struct Change {
        bool whole = false;
        int shift = 0;
        int changedFrom = 0;
        int firstChange = 0;
        int lastChange = -1;
    };
    // An update in steps: what changed since the picture was drawn, the columns' values (the
    // kept ones moved along, the new and changed ones asked for; a list that appeared or
    // went makes it whole), and the drawing: the whole picture, or the changed columns and,
    // when the grid moved, the time labels.
    Change changeSince(const QSize& size, const LevelHistoryColumnGrid& grid, const std::vector<RecorderMark>& marks,
        const std::vector<QRgb>& theme, const LevelHistoryGraphInputs& in) const;
    void keepColumns(levelhistory::Frame& f, const LevelHistoryGraphInputs& in, Change& change);
    void drawWhole(const QSize& size, const levelhistory::Frame& f, const LevelHistoryGraphInputs& in);
    void drawChangedColumns(const levelhistory::Frame& f, const LevelHistoryGraphInputs& in, const Change& change);
    void drawTimeLabels(const QSize& size, const levelhistory::Frame& f, const LevelHistoryGraphInputs& in, int shift);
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
