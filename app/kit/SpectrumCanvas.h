#pragma once
// The spectrum view drawn for the screen: the same picture as paintSpectrumView() to the
// eye, kept in an image between repaints and redrawn there cheaply on every new frame of
// spectra. What changes only with the size, the scale and the settings (the backdrop, the
// grid, the floor and ceiling lines; the target curve, the ring marker and the labels) is
// drawn once into cached layers, and the backdrop once more under the trace's fill
// gradient (once, and twice for the line's fill under a bar). A frame then takes each
// pixel from the backdrop layer its fills call for, rasterizes each trace column by column
// (one run per pixel column from the highest to the lowest point of the smoothed trace
// there, so a narrow peak keeps its height), and lays the labels' layer over it. Bars at
// least 3 pixels wide have their edges on whole pixels. Rows below and above everything
// this frame and the last one drew are kept as they are; without the pointer, so are the
// rows of each tile of 16 columns that neither frame's layers reach there.
// In three parts: the kept picture and what a frame redraws (SpectrumCanvas.cpp), where the
// traces and bars fall (SpectrumCanvasGeometry.cpp) and their ink (SpectrumCanvasStrokes.cpp).

#include "kit/SpectrumView.h"

#include <QFont>
#include <QImage>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class QPainter;

namespace tonvista {

// The layers of paintSpectrumView(), for painters that keep them apart: under the spectra
// (backdrop, grid, floor and ceiling lines), over them (target curve, ring marker, labels)
// and the hover readout on top.
void paintSpectrumBackLayer(QPainter& painter, QSize size, const SpectrumViewInputs& inputs);
void paintSpectrumFrontLayer(QPainter& painter, QSize size, const SpectrumViewInputs& inputs);
void paintSpectrumHover(QPainter& painter, QSize size, const SpectrumViewInputs& inputs);
// The plate of the hover readout (none without a pointer).
QRectF spectrumHoverLabelRect(QSize size, const SpectrumViewInputs& inputs);

class SpectrumCanvas {
public:
    // The whole view for these inputs, in an image of `size` (device pixel ratio 1) that
    // stays valid until the next call.
    const QImage& render(QSize size, const SpectrumViewInputs& inputs);

    // The picture of the last render.
    const QImage& picture() const { return image_; }
    // The rows the last render changed are [redrawnFrom(), redrawnRows()); the rows above
    // and below are as before.
    int redrawnRows() const { return redrawnRows_; }
    int redrawnFrom() const { return redrawnFrom_; }
    // The same as a few rectangles that do not overlap (the columns' rows where a frame
    // redraws tiles of columns apart).
    const std::vector<QRect>& redrawnRects() const { return redrawnRects_; }

    // How often each cached layer was drawn anew (for tests).
    int backLayerBuilds() const { return backBuilds_; }
    int frontLayerBuilds() const { return frontBuilds_; }

    // A band's edges on the frequency axis.
    struct BandEdges {
        double x0;
        double x1;
    };

    // The pixel span of one column of a trace, in rows (fractional); the fill under a line
    // starts at `fillTop`.
    struct Column {
        float top = 0.0f;
        float bottom = -1.0f;
        int fillTop = 0;
        bool hasFill = false;
        bool dense = false; // more than one bin lies in the column
        bool empty() const { return bottom < top; }
    };

private:
    struct BackKey {
        QSize size;
        RTAScale scale = RTAScale::dbfs;
        std::optional<double> floorDB;
        std::optional<double> ceilingDB;
        bool operator==(const BackKey&) const = default;
    };
    struct FrontKey {
        BackKey back;
        const sonacore::TargetCurve* curve = nullptr;
        double curveLevelDB = 0.0;
        std::optional<double> ringHz;
        QFont font;                       // the labels' (the application's font)
        std::optional<QSizeF> cornerCard; // the labels keep clear of it
        bool operator==(const FrontKey&) const = default;
    };
    struct Run {
        int y;
        int x0;
        int x1;
    };

    // What a frame draws: whether the line spectra are shown (not the bands alone), whether
    // a line trace and the bars are drawn and the bars' edges lie on whole pixels, and which
    // of traces_ holds each trace (overlayTraces_ those of the overlays).
    struct FrameTraces {
        bool line = false;
        bool lineShown = false;
        bool barsShown = false;
        bool snapped = false;
        std::size_t count = 0; // the traces kept in traces_
        std::optional<std::size_t> lineTrace;
        std::optional<std::size_t> peakTrace;
    };
    // The rows a frame redraws down to, and whether it redraws tiles apart.
    struct Redraw {
        int to = 0;
        bool tiled = false;
    };
    // A frame in steps: every trace's columns, how far each column's and tile's layers
    // reach, what is redrawn (from that and the kept picture's reach; `same`: nothing else
    // changed since the last frame), and the drawing.
    FrameTraces traceFrame(const SpectrumViewInputs& in);
    void reachLayers(const SpectrumViewInputs& in, const FrameTraces& traces);
    Redraw chooseRedraw(const SpectrumViewInputs& in, bool same);
    void drawFrame(const SpectrumViewInputs& in, const FrameTraces& traces, const Redraw& redraw);

    void updateBack(const SpectrumViewInputs& in, QSize size);
    void updateFront(const SpectrumViewInputs& in, QSize size);
    struct TraceGeometry;
    const TraceGeometry& traceGeometry(double sampleRate, int fftSize, std::size_t bins);
    const std::vector<std::uint32_t>& gradientColumn(const QColor& trace);
    const std::vector<BandEdges>& bandEdges(const std::vector<sonacore::OctaveBand>& bands);
    void traceColumns(std::span<const double> levels, double sampleRate, int fftSize, double offsetDB, RTAScale scale);
    void strokeColumns(const std::vector<Column>& columns, const QColor& color, double penWidth, bool underBars);
    // Each column's run of ink for a pen of `penWidth`, into spanTops_ and spanBottoms_.
    void inkSpans(const std::vector<Column>& columns, double penWidth);
    void updateFills(const QColor& trace, bool twice);
    void barTops(const std::vector<sonacore::OctaveBand>& bands, const std::vector<double>& levels, double offsetDB,
        RTAScale scale);
    // Rows [from, to) of every pixel's fill layer, whole or (`inTiles`) over the rows each
    // tile redraws.
    void composeFills(int from, int to, bool inTiles = false);
    void blendBars(const std::vector<sonacore::OctaveBand>& bands, const std::vector<double>& levels, double offsetDB,
        RTAScale scale);
    void bandLines(const std::vector<sonacore::OctaveBand>& bands, const std::vector<double>& levels, double offsetDB,
        RTAScale scale, const QColor& color, double width);
    void blendRect(double left, double top, double right, double bottom, const QColor& color);
    // The labels' layer over rows [from, to), whole or (`inTiles`) where each tile redraws.
    void compositeFront(int from, int to, bool inTiles = false);
    // Per tile of `tileColumns` columns, the rows a frame's layers reach there.
    struct TileRows {
        int from = 0;
        int to = 0; // exclusive; from >= to: nothing
    };
    static constexpr int tileColumns = 16;
    void collectRedrawnRects(bool tiled);

    QImage image_;
    QImage back_;
    QImage front_;
    // The backdrop under the fill's gradient once (the line's or a bar's) and twice (both).
    QImage filled_;
    QImage filledTwice_;
    struct FillKey {
        BackKey back;
        QRgb trace = 0;
        bool twice = false;
        bool operator==(const FillKey&) const = default;
    };
    std::optional<FillKey> fillKey_;
    const std::vector<std::uint32_t>* gradient_ = nullptr;
    std::optional<BackKey> backKey_;
    std::optional<FrontKey> frontKey_;
    std::vector<Run> frontRuns_;
    int backBuilds_ = 0;
    int frontBuilds_ = 0;

    // One quadratic piece of a trace: its ends' x, and the column it lies in when it lies
    // within one (-1 otherwise), with whether it covers that column's centre.
    struct Piece {
        double fromX = 0.0;
        double toX = 0.0;
        int column = -1;
        bool coversCentre = false;
    };
    // What a trace's shape takes from the axis alone, per width, rate and bin count: the x
    // of each bin from 20 Hz to 20 kHz (the trace's points, from `firstBin` on) and its pieces.
    struct TraceGeometry {
        double sampleRate = 0.0;
        int fftSize = 0;
        int width = 0;
        std::size_t bins = 0;
        std::size_t firstBin = 0;
        std::vector<double> xs;
        std::vector<Piece> pieces;
    };
    std::vector<TraceGeometry> geometries_;
    // Folds the run of pieces from piece k on that lie within one column into it.
    static std::size_t foldColumnRun(const Piece* pieces, std::size_t k, std::size_t pieceCount, const double* y,
        double& fromY, Column* columns, int width);
    struct Gradient {
        QRgb trace = 0;
        int height = 0;
        std::vector<std::uint32_t> rows; // premultiplied, one per row
    };
    std::vector<Gradient> gradients_;
    struct BandXs {
        int width = 0;
        std::vector<std::pair<double, double>> hz; // the table's edges
        std::vector<BandEdges> xs;
    };
    std::vector<BandXs> bandXs_;

    std::size_t tracePoints_ = 0; // points of the last trace
    std::vector<double> ys_;      // their y
    std::vector<Column> columns_;
    std::vector<std::vector<Column>> traces_;               // this frame's traces, kept for their storage
    std::vector<std::optional<std::size_t>> overlayTraces_; // per overlay, its trace
    // What the kept picture shows below the rows the last frame drew: the fills' columns
    // (1: the line's, 2: a bar's) and where the pointer's line crossed it.
    std::vector<std::uint8_t> fillPattern_;
    std::vector<std::uint8_t> keptPattern_;
    int redrawnRows_ = 0;
    int redrawnFrom_ = 0;
    std::vector<QRect> redrawnRects_;
    int keptHeight_ = 0;
    std::optional<double> keptHoverX_; // the pointer's x in the kept picture
    bool fillsRebuilt_ = false;
    std::vector<int> columnFrom_; // the rows this frame's layers reach per column
    std::vector<int> columnTo_;
    std::vector<TileRows> tileReach_;     // what this frame's layers reach per tile
    std::vector<TileRows> keptTileReach_; // what the kept picture's layers reached
    std::vector<TileRows> redrawnTiles_;  // the rows redrawn per tile
    std::vector<int> lineTops_;           // first row of the line's fill per column
    std::vector<int> barTops_;            // first row of a bar per column
    std::vector<int> tops_;
    std::vector<std::uint8_t> weights_;
    std::vector<float> spanTops_;
    std::vector<float> spanBottoms_;
    std::vector<std::uint32_t> solidUnderBar_;
    std::vector<std::pair<int, int>> partial_; // column, top row
};

} // namespace tonvista
