#pragma once
// The real-time spectrum of one channel: the logarithmic frequency axis, the level axis in
// dB SPL or dBFS, the grid and its labels, the spectrogram's floor and ceiling marks, the
// spectrum as a filled line, as band bars or both, the peak holds, other channels' traces,
// the target curve, the marker of a live ring-out alert and the hover readout. A drawing
// of the inputs it is given: paintSpectrumView() draws them anywhere (screen, images,
// benchmarks); SpectrumView shows them and tracks the pointer.

#include "engine/SpectrumMath.h"
#include "engine/settings/EngineEnums.h"

#include "sonacore/DSP/OctaveBand.h"
#include "sonacore/DSP/RingAlert.h"
#include "sonacore/TargetCurves/TargetCurve.h"

#include <QColor>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace tonvista {

class SpectrumCanvas;

// Another channel's trace laid over the spectrum, in its own bands and sample rate.
struct SpectrumOverlay {
    QUuid id;
    QColor color;
    std::vector<double> lineSpectrumDB;      // per bin of the view's FFT size
    std::vector<double> bandLevelsDB;        // one per band of `bands`
    std::vector<sonacore::OctaveBand> bands; // the table the band levels were measured in
    double sampleRate = 48000.0;
    double levelOffsetDB = 0.0; // subtracted from the overlay's levels
};

// The band lists hold one level per band of `bands` (the table they were measured in, as
// the live data hand them out), or none.
struct SpectrumViewInputs {
    std::vector<sonacore::OctaveBand> bands; // the table the band levels were measured in
    std::vector<double> bandLevelsDB;        // one per band, or none
    std::vector<double> bandPeakHoldDB;      // one per band, or none
    std::vector<double> lineSpectrumDB;      // bin i at sampleRate · i / fftSize
    std::vector<double> linePeakHoldDB;      // one per bin
    double sampleRate = 48000.0;
    int fftSize = 4096;
    SpectrumViewMode viewMode = SpectrumViewMode::both;
    QColor traceColor;
    QColor peakColor;
    bool showPeakHold = true;
    std::optional<double> spectrogramFloorDB;
    std::optional<double> spectrogramCeilingDB;
    RTAScale scale = RTAScale::dbfs;
    double levelOffsetDB = 0.0; // subtracted from every level of the channel
    // The analysis floor in the levels' own units: a level at or below it is under it.
    double floorDB = SpectrumMath::levelFloorDB;
    // The curve lives as long as the built-in curves (the whole run).
    const sonacore::TargetCurve* targetCurve = nullptr;
    double targetCurveReferenceDB = 0.0; // level at which the curve's 0 dB is drawn
    std::optional<sonacore::RingAlert> activeRingAlert;
    std::vector<SpectrumOverlay> overlays; // drawn in this order
    // The size of a card laid over the top-right corner, `spectrumCornerCardInset` in from the
    // top and right edges (the ring-out banner): the labels keep clear of it, the floor and
    // ceiling labels standing left of it.
    std::optional<QSizeF> cornerCard;
    // The size of a note laid over the middle of the top edge (GraphNote): the hover readout
    // goes below it where it would meet it.
    std::optional<QSize> topNote;
    // The pointer's x while it is over the view; its readout is computed when drawing.
    std::optional<double> hoverX;
};

// Draws the whole view into a rectangle of `size` at the painter's origin.
void paintSpectrumView(QPainter& painter, QSize size, const SpectrumViewInputs& inputs);

inline constexpr double spectrumCornerCardInset = 10.0;
// Where the corner card of `card` size lies in a view of `size`.
QRectF spectrumCornerCardRect(QSizeF card, QSizeF size);

// A label the view draws: its text and the plate behind it.
struct SpectrumLabel {
    QString text;
    QRectF plate;
};
// The grid, floor and ceiling labels drawn at `size`: the frequency labels first, the ends
// before the others, then the floor and ceiling and the levels, the ends again first; a
// label that would overlap one placed before it is left out (a level label between the
// ends tries just above and just below its line first).
std::vector<SpectrumLabel> spectrumLabels(QSize size, const SpectrumViewInputs& inputs);

class SpectrumView final : public QWidget {
    Q_OBJECT

public:
    explicit SpectrumView(QWidget* parent = nullptr);
    ~SpectrumView() override;

    const SpectrumViewInputs& inputs() const { return inputs_; }
    // Takes new inputs, keeping the pointer's position, and repaints.
    void setInputs(SpectrumViewInputs inputs);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHoverX(std::optional<double> x);
    bool drawsKeptPicture() const;
    // Redraws the kept picture for the new inputs and asks to show the rows that changed.
    void refresh();

    SpectrumViewInputs inputs_;
    // The picture kept between repaints, with its cached layers.
    std::unique_ptr<SpectrumCanvas> canvas_;
    bool pictureCurrent_ = false; // the kept picture shows inputs_ at the widget's size
};

} // namespace tonvista
