#include "kit/SpectrumView.h"

#include "kit/GraphNote.h"
#include "kit/SpectrumCanvas.h"
#include "kit/SpectrumGeometry.h"
#include "kit/Theme.h"
#include "kit/WindowSight.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tonvista {

namespace {

using spectrum::bandTopLine;
using spectrum::linePoints;
using spectrum::xForFrequency;
using spectrum::yForLevel;

QPen plainPen(const QColor& color, double width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

QPen roundPen(const QColor& color, double width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A dash pattern in points (Qt measures dashes in pen widths).
QPen dashedPen(const QColor& color, double width, double on, double off)
{
    QPen pen = plainPen(color, width);
    pen.setMiterLimit(10.0);
    pen.setDashPattern({on / width, off / width});
    return pen;
}

// Label sizes are in pixels, like the rest of the view's geometry (the grid labels stand
// 10 pixels above the bottom edge and must fit there).
QFont labelFont(int pixels, bool monospaced = false)
{
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setPixelSize(pixels);
    font.setWeight(QFont::Medium);
    return font;
}

// The smoothed trace, thinned to what the pixels show.
QPolygonF smoothedTrace(const std::vector<QPointF>& points)
{
    return spectrum::columnDecimated(spectrum::smoothedPolyline(points));
}

QBrush fillBrush(const QColor& trace, double height)
{
    QLinearGradient gradient(0.0, 0.0, 0.0, height);
    gradient.setStops(Theme::spectrumFillGradient(trace));
    return gradient;
}

// The hover readout's text and its plate at pointer x in a view `width` wide.
std::pair<QString, QRectF> hoverLabelPlate(double width, const SpectrumViewInputs& in, double x)
{
    const spectrum::HoverSource source{in.viewMode, in.lineSpectrumDB, in.sampleRate, in.fftSize, in.bands,
        in.bandLevelsDB, in.levelOffsetDB, in.scale, in.floorDB};
    QString text = spectrum::hoverLabel(source, spectrum::frequencyForX(x, width));
    const QSizeF textSize = QFontMetricsF(labelFont(11, true)).size(Qt::TextSingleLine, text);
    QRectF box(0, 0, textSize.width() + 12.0, textSize.height() + 6.0);
    box.moveCenter(QPointF(spectrum::hoverLabelCenterX(x, width, box.width()), 14.0));
    if (in.topNote) {
        const QRectF note(GraphNote::placement(QSize(static_cast<int>(width), 0), *in.topNote));
        if (box.intersects(note))
            box.moveTop(note.bottom() + 4.0);
    }
    return {std::move(text), box};
}

// The spectrogram's floor and ceiling, where they lie inside the range.
template <class Draw>
void forFloorAndCeiling(const SpectrumViewInputs& in, Draw draw)
{
    const std::pair<std::optional<double>, const char*> marks[]
        = {{in.spectrogramFloorDB, "FLOOR"}, {in.spectrogramCeilingDB, "CEILING"}};
    for (const auto& [level, name] : marks) {
        if (level && spectrum::isInsideLevelRange(*level, in.scale))
            draw(*level, QString::fromLatin1(name));
    }
}

QFont gridLabelFont()
{
    return labelFont(9);
}

struct PlacedLabel {
    QString text;
    spectrum::LabelAnchor anchor;
    QSizeF textSize;
    bool isGrid = true;
};

// Every label in order of precedence (the frequencies, the floor and ceiling, then the
// levels, the axis's ends first), without those that would collide with one before them; a
// level label between the ends goes just above or below its line before it goes.
std::vector<PlacedLabel> placedLabels(QSize viewSize, const SpectrumViewInputs& in, const QFont& font)
{
    std::vector<PlacedLabel> labels;
    const QFontMetricsF metrics(font);
    const auto add = [&](QString text, const spectrum::LabelAnchor& anchor, bool isGrid) {
        const QSizeF textSize = metrics.boundingRect(QRectF(0, 0, 100, 20), Qt::AlignLeft | Qt::AlignTop, text).size();
        labels.push_back({std::move(text), anchor, textSize, isGrid});
    };
    const QSizeF size(viewSize);
    const std::optional<QRectF> card
        = in.cornerCard ? std::optional(spectrumCornerCardRect(*in.cornerCard, size)) : std::nullopt;
    for (double f : spectrum::frequencyLabelPrecedence)
        add(spectrum::frequencyGridLabel(f), spectrum::frequencyLabelAnchor(f, size), true);
    forFloorAndCeiling(in, [&](double level, const QString& name) {
        add(name, spectrum::floorCeilingLabelAnchor(level, in.scale, size), false);
        // Under the corner card: beside it on its left instead, just above the line as ever.
        PlacedLabel& label = labels.back();
        if (card && spectrum::labelPlate(label.anchor, label.textSize).intersects(*card))
            label.anchor.point.setX(card->left() - 6.0);
    });
    // The ends of the level axis first: the axis always names its range.
    const double textHeight = metrics.height();
    std::vector<std::vector<spectrum::LabelAnchor>> alternatives(labels.size());
    for (double v : spectrum::levelLabelPrecedence(in.scale)) {
        add(spectrum::levelGridLabel(v), spectrum::levelLabelAnchor(v, in.scale, size, textHeight), true);
        alternatives.push_back(spectrum::levelLabelAlternatives(v, in.scale, size, textHeight));
    }
    // Each label in its place, else in the first of its other places that is clear, else not
    // at all. The card comes first: no label is drawn under it.
    std::vector<QRectF> plates;
    if (card)
        plates.push_back(*card);
    std::vector<PlacedLabel> out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        PlacedLabel& label = labels[i];
        std::vector<spectrum::LabelAnchor> places{label.anchor};
        places.insert(places.end(), alternatives[i].begin(), alternatives[i].end());
        for (const spectrum::LabelAnchor& place : places) {
            plates.push_back(spectrum::labelPlate(place, label.textSize));
            if (spectrum::keptLabels(plates, size).back()) {
                label.anchor = place;
                out.push_back(std::move(label));
                break;
            }
            plates.pop_back();
        }
    }
    return out;
}

class Painter {
public:
    Painter(QPainter& painter, QSize size, const SpectrumViewInputs& in) : p_(painter), size_(size), in_(in) { }

    void paint()
    {
        p_.save();
        p_.setRenderHint(QPainter::Antialiasing);
        paintBack();
        const bool line = in_.viewMode != SpectrumViewMode::banded;
        const bool banded = in_.viewMode != SpectrumViewMode::line;
        if (line)
            drawLine(in_.showPeakHold);
        if (banded)
            drawBands(in_.showPeakHold);
        for (const SpectrumOverlay& overlay : in_.overlays)
            drawOverlay(overlay);
        paintFront();
        if (in_.hoverX)
            drawHover(*in_.hoverX);
        p_.restore();
    }

    // What lies under the spectra: the backdrop, the grid and the floor and ceiling lines.
    void paintBack()
    {
        p_.fillRect(QRectF(QPointF(0, 0), size_), Theme::background());
        drawGridLines();
        drawFloorCeilingLines();
    }

    // What lies over the spectra: the target curve, the ring marker and the labels.
    void paintFront()
    {
        if (in_.targetCurve)
            drawTargetCurve(*in_.targetCurve);
        if (in_.activeRingAlert)
            drawVertical(xForFrequency(in_.activeRingAlert->frequencyHz(), w()), plainPen(Theme::ringAlert(), 1.5));
        const std::vector<PlacedLabel> labels = placedLabels(size_, in_, font_);
        drawGridLabels(labels);
        drawFloorCeilingLabels(labels);
    }

    void paintHover()
    {
        if (!in_.hoverX)
            return;
        p_.save();
        p_.setRenderHint(QPainter::Antialiasing);
        drawHover(*in_.hoverX);
        p_.restore();
    }

    void paintLayer(void (Painter::*layer)())
    {
        p_.save();
        p_.setRenderHint(QPainter::Antialiasing);
        (this->*layer)();
        p_.restore();
    }

private:
    double w() const { return size_.width(); }
    double h() const { return size_.height(); }
    double y(double levelDB) const { return yForLevel(levelDB, in_.scale, h()); }

    void drawVertical(double x, const QPen& pen)
    {
        p_.setPen(pen);
        p_.drawLine(QPointF(x, 0.0), QPointF(x, h()));
    }

    void drawHorizontal(double yAt, const QPen& pen)
    {
        p_.setPen(pen);
        p_.drawLine(QPointF(0.0, yAt), QPointF(w(), yAt));
    }

    void drawGridLines()
    {
        for (double f : spectrum::freqGridLines)
            drawVertical(xForFrequency(f, w()), plainPen(Theme::gridLine(), 1.0));
        for (double v : spectrum::gridLevels(in_.scale))
            drawHorizontal(y(v), plainPen(v == 0.0 ? Theme::gridLineStrong() : Theme::gridLine(), 1.0));
    }

    void drawFloorCeilingLines()
    {
        forFloorAndCeiling(in_, [this](double level, const QString&) {
            drawHorizontal(y(level), dashedPen(Theme::withOpacity(Qt::white, 0.4), 1.0, 5.0, 4.0));
        });
    }

    // A trace is stroked as separate segments with square caps: at these widths the caps
    // cover the joins as round joins would, and the rasterizer draws thin segments
    // directly, where a stroked polyline of thousands of points takes many milliseconds.
    void strokeSegments(const QPolygonF& polyline, QPen pen)
    {
        segments_.clear();
        for (qsizetype i = 1; i < polyline.size(); ++i)
            segments_.append(QLineF(polyline[i - 1], polyline[i]));
        if (polyline.size() == 1)
            segments_.append(QLineF(polyline[0], polyline[0]));
        pen.setCapStyle(Qt::SquareCap);
        p_.setPen(pen);
        p_.drawLines(segments_);
    }

    void strokeSmoothed(const std::vector<QPointF>& points, const QPen& pen)
    {
        strokeSegments(smoothedTrace(points), pen);
    }

    void drawLine(bool withPeakHold)
    {
        const QSizeF size(size_);
        const auto points
            = linePoints(in_.lineSpectrumDB, in_.sampleRate, in_.fftSize, in_.levelOffsetDB, in_.scale, size);
        if (points.empty())
            return;
        QPolygonF trace = smoothedTrace(points);
        // The trace's stroke covers the edge of its fill, so the fill needs no anti-aliasing
        // (which costs several times as much on a trace this detailed).
        trace.prepend(QPointF(trace.front().x(), h()));
        trace.append(QPointF(trace.back().x(), h()));
        p_.setRenderHint(QPainter::Antialiasing, false);
        p_.setPen(Qt::NoPen);
        p_.setBrush(fillBrush(in_.traceColor, h()));
        p_.drawPolygon(trace);
        p_.setRenderHint(QPainter::Antialiasing, true);
        // Below the plot the line goes down to the bottom and stops there.
        if (std::none_of(points.begin(), points.end(), [this](const QPointF& p) { return !(p.y() < h()); })) {
            strokeSegments(trace.mid(1, trace.size() - 2), roundPen(in_.traceColor, 1.2));
        } else {
            for (const std::vector<QPointF>& run : spectrum::runsOffTheBottom(points, h()))
                strokeSmoothed(run, roundPen(in_.traceColor, 1.2));
        }
        if (!withPeakHold || in_.linePeakHoldDB.size() != in_.lineSpectrumDB.size())
            return;
        const auto holds
            = linePoints(in_.linePeakHoldDB, in_.sampleRate, in_.fftSize, in_.levelOffsetDB, in_.scale, size);
        for (const std::vector<QPointF>& run : spectrum::runsOffTheBottom(holds, size.height()))
            strokeSmoothed(run, roundPen(in_.peakColor, 1.0));
    }

    // One line per band at its level: band tops, peak holds and overlays' bands.
    void drawBandLines(const std::vector<sonacore::OctaveBand>& bands, const std::vector<double>& levels,
        double offsetDB, const QPen& pen)
    {
        p_.setPen(pen);
        for (std::size_t i = 0; i < bands.size(); ++i) {
            if (spectrum::isAtPlotBottom(levels[i] - offsetDB, in_.scale))
                continue;
            const auto [from, to] = bandTopLine(bands[i], levels[i] - offsetDB, in_.scale, QSizeF(size_));
            p_.drawLine(from, to);
        }
    }

    void drawBands(bool withPeakHold)
    {
        if (in_.bandLevelsDB.empty())
            return;
        const QBrush brush = fillBrush(in_.traceColor, h());
        for (std::size_t i = 0; i < in_.bands.size(); ++i) {
            const double level = in_.bandLevelsDB[i] - in_.levelOffsetDB;
            p_.fillRect(spectrum::bandBarRect(in_.bands[i], level, in_.scale, QSizeF(size_)), brush);
        }
        drawBandLines(in_.bands, in_.bandLevelsDB, in_.levelOffsetDB, plainPen(in_.traceColor, 1.5));
        if (withPeakHold && !in_.bandPeakHoldDB.empty())
            drawBandLines(in_.bands, in_.bandPeakHoldDB, in_.levelOffsetDB, plainPen(in_.peakColor, 2.0));
    }

    void drawOverlay(const SpectrumOverlay& o)
    {
        if (in_.viewMode != SpectrumViewMode::banded) {
            const auto points
                = linePoints(o.lineSpectrumDB, o.sampleRate, in_.fftSize, o.levelOffsetDB, in_.scale, QSizeF(size_));
            for (const std::vector<QPointF>& run : spectrum::runsOffTheBottom(points, h()))
                strokeSmoothed(run, roundPen(o.color, 1.4));
        } else {
            drawBandLines(o.bands, o.bandLevelsDB, o.levelOffsetDB, plainPen(o.color, 2.0));
        }
    }

    void drawTargetCurve(const sonacore::TargetCurve& curve)
    {
        const QPolygonF curvePoints
            = spectrum::targetCurvePoints(curve, in_.targetCurveReferenceDB, in_.scale, QSizeF(size_));
        // Dashed by hand: the rasterizer draws plain segments directly, while a dashed pen
        // on a polyline goes through the general stroker at ten times the cost.
        const std::vector<QLineF> dashes = spectrum::dashSegments(curvePoints, 6.0, 4.0);
        p_.setPen(plainPen(Theme::targetCurve(), 1.5));
        p_.drawLines(dashes.data(), static_cast<int>(dashes.size()));
    }

    void drawLabel(const PlacedLabel& label)
    {
        const QString& text = label.text;
        const spectrum::LabelAnchor& anchor = label.anchor;
        const QSizeF textSize = label.textSize;
        const QRectF plate = spectrum::labelPlate(anchor, textSize);
        p_.setPen(Qt::NoPen);
        p_.setBrush(Theme::withOpacity(Theme::background(), 0.55));
        p_.drawRoundedRect(plate, 2.0, 2.0);
        const QRectF textRect(plate.left() + 2.0, anchor.point.y(), textSize.width(), textSize.height());
        p_.setPen(Theme::primaryText());
        p_.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, text);
    }

    void drawGridLabels(const std::vector<PlacedLabel>& labels)
    {
        p_.setFont(font_);
        for (const PlacedLabel& label : labels)
            if (label.isGrid)
                drawLabel(label);
    }

    void drawFloorCeilingLabels(const std::vector<PlacedLabel>& labels)
    {
        for (const PlacedLabel& label : labels)
            if (!label.isGrid)
                drawLabel(label);
    }

    void drawHover(double x)
    {
        drawVertical(x, plainPen(Theme::gridLineStrong(), 1.0));
        const auto [text, box] = hoverLabelPlate(w(), in_, x);
        const QFont font = labelFont(11, true);
        p_.setPen(Qt::NoPen);
        p_.setBrush(Theme::withOpacity(Theme::panelBackground(), 0.95));
        p_.drawRoundedRect(box, 4.0, 4.0);
        p_.setFont(font);
        p_.setPen(Qt::white);
        p_.drawText(box, Qt::AlignCenter, text);
    }

    QPainter& p_;
    QSize size_;
    const SpectrumViewInputs& in_;
    QFont font_ = gridLabelFont();
    QList<QLineF> segments_;
};

} // namespace

void paintSpectrumView(QPainter& painter, QSize size, const SpectrumViewInputs& inputs)
{
    Painter(painter, size, inputs).paint();
}

void paintSpectrumBackLayer(QPainter& painter, QSize size, const SpectrumViewInputs& inputs)
{
    Painter(painter, size, inputs).paintLayer(&Painter::paintBack);
}

void paintSpectrumFrontLayer(QPainter& painter, QSize size, const SpectrumViewInputs& inputs)
{
    Painter(painter, size, inputs).paintLayer(&Painter::paintFront);
}

void paintSpectrumHover(QPainter& painter, QSize size, const SpectrumViewInputs& inputs)
{
    Painter(painter, size, inputs).paintHover();
}

QRectF spectrumCornerCardRect(QSizeF card, QSizeF size)
{
    return {
        size.width() - spectrumCornerCardInset - card.width(), spectrumCornerCardInset, card.width(), card.height()};
}

std::vector<SpectrumLabel> spectrumLabels(QSize size, const SpectrumViewInputs& inputs)
{
    std::vector<SpectrumLabel> out;
    for (const PlacedLabel& label : placedLabels(size, inputs, gridLabelFont()))
        out.push_back({label.text, spectrum::labelPlate(label.anchor, label.textSize)});
    return out;
}

QRectF spectrumHoverLabelRect(QSize size, const SpectrumViewInputs& inputs)
{
    return inputs.hoverX ? hoverLabelPlate(size.width(), inputs, *inputs.hoverX).second : QRectF();
}

SpectrumView::SpectrumView(QWidget* parent) : QWidget(parent), canvas_(std::make_unique<SpectrumCanvas>())
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Low enough that the main window's graphs give their room to what grows above them;
    // the labels that no longer fit are left out.
    setMinimumSize(240, 96);
}

void SpectrumView::setInputs(SpectrumViewInputs inputs)
{
    inputs.hoverX = inputs_.hoverX;
    inputs_ = std::move(inputs);
    refresh();
}

SpectrumView::~SpectrumView() = default;

bool SpectrumView::drawsKeptPicture() const
{
    return devicePixelRatioF() == 1.0;
}

void SpectrumView::refresh()
{
    // While not on screen, or where the painter scales the plain drawing, the next paint
    // draws.
    if (!updatesKeptPictureInPlace(*this) || size().isEmpty()) {
        pictureCurrent_ = false;
        update();
        return;
    }
    canvas_->render(size(), inputs_);
    pictureCurrent_ = true;
    QRegion changed;
    for (const QRect& r : canvas_->redrawnRects())
        changed += r;
    update(changed);
}

void SpectrumView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // On a screen of device pixel ratio 1 the kept picture is shown as it is (the part the
    // event asks for); elsewhere the painter scales the plain drawing.
    if (!drawsKeptPicture()) {
        paintSpectrumView(painter, size(), inputs_);
        return;
    }
    if (!pictureCurrent_ || canvas_->picture().size() != size()) {
        canvas_->render(size(), inputs_);
        pictureCurrent_ = true;
    }
    for (const QRect& r : event->region()) {
        const QRect area = r & rect();
        painter.drawImage(area.topLeft(), canvas_->picture(), area);
    }
}

void SpectrumView::resizeEvent(QResizeEvent* event)
{
    pictureCurrent_ = false;
    QWidget::resizeEvent(event);
}

void SpectrumView::mouseMoveEvent(QMouseEvent* event)
{
    setHoverX(event->position().x());
}

void SpectrumView::enterEvent(QEnterEvent* event)
{
    setHoverX(event->position().x());
}

void SpectrumView::leaveEvent(QEvent*)
{
    setHoverX(std::nullopt);
}

void SpectrumView::setHoverX(std::optional<double> x)
{
    inputs_.hoverX = x;
    refresh();
}

} // namespace tonvista
