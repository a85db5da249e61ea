#pragma once
// One channel's spectrogram: each line of the picture one spectrogram row, the newest at the
// bottom, frequency rising from 20 Hz on the left to 20 kHz on the right on a logarithmic
// scale, each level painted with the colour ramp between a floor and a ceiling level, thin
// grid lines at 20, 50, 100, 200, 500 Hz, 1, 2, 5, 10 and 20 kHz. Dragging looks back into
// the stored rows (a full height is one screen of rows); a double-click, or a click on the
// status badge in the top-right corner, returns to the live edge.
//
// A drawing of the inputs it is given plus two state objects it owns and keeps across new
// inputs: the scroll state and the raster cache (SpectrogramRaster.h), which, while live,
// paints only the rows added since the last draw, and the picture at the device's pixels
// made from it the same way. Both are rings that no frame moves; the picture is copied to
// the screen unscaled in two parts, its ring's two runs one under the other. It reads no
// engine state. Main thread only.

#include "engine/settings/SpectrogramColorStop.h"
#include "modules/spectrogram/SpectrogramRaster.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QUuid>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

class QPainter;

namespace tonvista {

class SpectrogramHistory;

struct SpectrogramViewInputs {
    // The channel's stored rows, oldest first (owned by its live data, which outlives the
    // view's use of it); none draws no picture.
    const SpectrogramHistory* history = nullptr;
    long long rowsAdded = 0;   // rows ever appended to that history
    int frequencyCount = 1024; // values per row: the raster's width at full resolution
    QUuid channel;             // whose rows these are
    double floorDB = -100.0;   // painted with ramp position 0
    double ceilingDB = -20.0;  // painted with ramp position 1
    // dB added to stored row i (0 the oldest) to bring it onto the floor and ceiling's scale
    // (a row analysed with another calibration than the one shown); none moves no row.
    // `rowShiftRevision` changes whenever it gives other values for rows already stored.
    std::function<double(std::size_t)> rowShiftDB;
    long long rowShiftRevision = 0;
    std::vector<SpectrogramColorStop> colorStops;
    double rowsPerSecond = 60.0;
    double timeSpanSeconds = 2.0;       // shown at a row-height multiplier of 1
    double sliceHeightMultiplier = 1.0; // how many times taller than the default a row is
};

// How far back the user has scrolled: rowOffset rows behind the newest row (0 = live).
class SpectrogramScrollState final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    long long rowOffset() const { return rowOffset_; }
    void setRowOffset(long long offset);
    long long baseOffset() const { return baseOffset_; }
    bool isDragging() const { return isDragging_; }

    // A drag's change: the first one remembers where it started.
    void dragChanged(double translationY, double height, long long rowCount, int visibleRows);
    void dragEnded() { isDragging_ = false; }
    // Back to the live edge.
    void returnToLive();

signals:
    void rowOffsetChanged();

private:
    long long rowOffset_ = 0;
    long long baseOffset_ = 0;
    bool isDragging_ = false;
};

// "LIVE" in green, or "HISTORY · double-click to resume", on a small rounded plate. It
// repaints with the view under it every frame, so its look is drawn once per text, colour
// and size into a kept image, and a repaint copies that image.
class SpectrogramStatusBadge final : public QAbstractButton {
    Q_OBJECT

public:
    explicit SpectrogramStatusBadge(QWidget* parent = nullptr);

    void setLooksBack(bool looksBack);
    bool looksBack() const { return looksBack_; }
    // At the live edge of a channel that measures nothing now: "NO SIGNAL" in orange
    // instead of "LIVE" (looking back still shows "HISTORY").
    void setNoSignal(bool noSignal);
    bool noSignal() const { return noSignal_; }
    static QString textFor(bool looksBack, bool noSignal = false);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void textChanged();
    QColor ink() const;

    bool looksBack_ = false;
    bool noSignal_ = false;
    QImage face_; // the plate and the text at the device's pixels, as below
    QString faceText_;
    QFont faceFont_;
    QColor faceInk_;
};

class SpectrogramView final : public QWidget {
    Q_OBJECT

public:
    explicit SpectrogramView(QWidget* parent = nullptr);

    // The grid frequencies, Hz (also the labels of the frequency strip).
    static std::span<const double> freqAxisLines();
    // The default ramp, its colour at t and its 256-entry table (SpectrogramRaster.h).
    static const std::vector<SpectrogramColorStop>& defaultColorStops();
    static spectrogram::RGB colorForT(double t, std::span<const SpectrogramColorStop> stops);
    static spectrogram::ColorLUT colorLUT(std::span<const SpectrogramColorStop> stops);
    // x of a grid line in a picture `width` wide.
    static double gridLineX(double frequencyHz, double width);

    const SpectrogramViewInputs& inputs() const { return inputs_; }
    // New inputs; the scroll state and raster stay. Repaints.
    void setInputs(SpectrogramViewInputs inputs);
    // The new rows of the same history (every tick); repaints what they change.
    void setRows(const SpectrogramHistory* history, long long rowsAdded);
    // Whether the channel measures nothing now (the badge says so at the live edge).
    void setNoSignal(bool noSignal);

    SpectrogramScrollState& scrollState() { return scrollState_; }
    const spectrogram::SpectrogramRasterCache& raster() const { return raster_; }
    const spectrogram::SpectrogramPicture& picture() const { return picture_; }
    SpectrogramStatusBadge& badge() { return *badge_; }
    int visibleRows() const;

    // The two drawing steps, into a rectangle of `size` at the painter's origin. The raster
    // is as wide in device pixels as the painter's device allows, at most one per frequency;
    // the picture drawn from it has the rectangle's size in device pixels, holds the
    // frequency grid's pixels (those drawFrequencyGrid() paints) and is copied unscaled.
    void drawSpectrogram(QPainter& painter, QSizeF size);
    static void drawFrequencyGrid(QPainter& painter, QSizeF size);
    // Everything the widget paints but the badge, the background included.
    void paintAll(QPainter& painter, QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Brings the raster and the picture up to date for a drawing of `size` at `dpr` device
    // pixels a point; false when there is no picture to draw.
    bool preparePicture(double dpr, QSizeF size);
    // New rows shown by moving the window's pixels along with the picture and repainting
    // what that leaves; false where the whole view is to be repainted instead.
    bool showNewRowsInPlace();
    // After new inputs or rows: an emptied history returns to the live edge.
    void historyChanged();
    // The picture at the painter's origin, unscaled.
    void drawPicture(QPainter& painter) const;
    // The frequency grid drawn into a picture `width` points wide at `dpr` device pixels a
    // point: the pixels drawFrequencyGrid() paints over it.
    static spectrogram::SpectrogramPicture::Grid pictureGrid(double width, double dpr);
    void scrollChanged();
    void placeBadge();
    long long rowCount() const;

    SpectrogramViewInputs inputs_;
    SpectrogramScrollState scrollState_;
    spectrogram::SpectrogramRasterCache raster_;
    spectrogram::SpectrogramPicture picture_;
    spectrogram::SpectrogramPicture::Grid grid_; // for the picture's width below
    QSizeF gridFor_;                             // width, device pixel ratio
    SpectrogramStatusBadge* badge_;
    QPointF pressPoint_;
    bool pressed_ = false;
    bool dragging_ = false;
};

} // namespace tonvista
