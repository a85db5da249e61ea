#include "history/LevelHistoryGraph.h"

#include "panels/ChannelColorDot.h"
#include "widgets/SpectrumGeometry.h"
#include "widgets/Theme.h"
#include "widgets/UiFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace tonvista {

namespace {

constexpr double minimumSpanSeconds = 10.0;

QFont monoFont(int pixels, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// Text whose anchor point sits at `anchor`: `h` is the anchor's horizontal place in the
// text (0 leading, 0.5 centre, 1 trailing), `v` its vertical place (0 top, 0.5 centre).
void drawAnchoredText(QPainter& p, const QString& text, const QPointF& anchor, double h, double v)
{
    const QFontMetricsF metrics(p.font());
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    const QRectF box(anchor.x() - h * size.width(), anchor.y() - v * size.height(), size.width(), size.height());
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void drawGrid(QPainter& p, const QRectF& plot, const LevelHistoryTimeRange& time, const LevelRange& levels,
    const QString& unitLabel)
{
    const QFont font = monoFont(9, QFont::Medium);
    p.setFont(font);
    const QPen gridPen(Theme::gridLine(), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);

    const double step = levelHistoryLevelStep(levels);
    for (double v = levels.low; v <= levels.high + 0.001; v += step) {
        const double y = levelHistoryY(v, levels, plot);
        p.setPen(gridPen);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(Theme::axisText());
        drawAnchoredText(p, QString::number(static_cast<long long>(v)), QPointF(plot.left() - 4.0, y), 1.0, 0.5);
    }
    p.setPen(Theme::axisText());
    drawAnchoredText(p, unitLabel, QPointF(plot.left() - 4.0, plot.bottom() + 3.0), 1.0, 0.0);

    const double span = time.to - time.from;
    const double s = levelHistoryTimeStep(span, plot.width());
    for (double t = s * std::ceil(time.from / s); t <= time.to + 0.001; t += s) {
        const double x = levelHistoryX(t, time, plot);
        p.setPen(gridPen);
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(Theme::axisText());
        const double h = x > plot.right() - 20.0 ? 1.0 : x < plot.left() + 20.0 ? 0.0 : 0.5;
        drawAnchoredText(p, levelHistoryTimeLabel(t), QPointF(x, plot.bottom() + 3.0), h, 0.0);
    }
}

// Premultiplied `color` at `opacity` drawn over premultiplied `under` (source over).
QRgb over(QRgb under, const QColor& color, double opacity)
{
    const double a = color.alphaF() * opacity;
    const auto mix = [a](int u, double c) { return static_cast<int>(std::lround(c * 255.0 * a + u * (1.0 - a))); };
    return qRgba(mix(qRed(under), color.redF()), mix(qGreen(under), color.greenF()), mix(qBlue(under), color.blueF()),
        mix(qAlpha(under), 1.0));
}

// The columns are one point wide and as tall as the plot: filled rectangle by rectangle
// they cost a scanline span per pixel row each. They are written into an image of the
// plot instead (one pixel per column, the device's pixels in height) and drawn at once.
void drawColumns(QPainter& p, const QRectF& plot, const LevelColumns& columns, const LevelRange& levels,
    const LevelHistoryGraphInputs& in)
{
    if (columns.empty())
        return;
    const double scale = p.device() ? std::max(p.device()->devicePixelRatioF(), 1.0) : 1.0;
    // The plot and one point under it, where the band of a column at the bottom edge lies.
    const QRectF area(plot.left(), plot.top(), plot.width(), plot.height() + 1.0);
    const int rows = std::max(static_cast<int>(std::lround(area.height() * scale)), 1);
    QImage image(static_cast<int>(columns.size()), rows, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Pixel rows of a y in the plot: the rectangle [top, bottom) covers the rows whose
    // centres it holds, as an aliased fill does.
    const auto row = [&](double y) {
        return std::clamp(static_cast<int>(std::lround((y - plot.top()) * scale)), 0, rows);
    };
    const std::size_t n = columns.size();
    std::vector<int> tops(n, rows); // rows above `tops` are clear: an absent column is clear
    std::vector<int> bandEnds(n, 0);
    std::vector<QRgb> faints(n), bandsOverFaint(n), bandsAlone(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!columns[i])
            continue;
        const double yMax = levelHistoryY(columns[i]->max, levels, plot);
        const double yMin = levelHistoryY(columns[i]->min, levels, plot);
        // Graded by the column's recorded maximum.
        const QColor color
            = qColor(in.trafficLight.color(columns[i]->max + in.displayOffsetDB - in.trafficLightOffsetDB));
        tops[i] = row(yMax);
        bandEnds[i] = std::min(std::max(row(yMax + std::max(yMin - yMax, 1.0)), tops[i] + 1), rows);
        faints[i] = over(qRgba(0, 0, 0, 0), color, 0.18);
        bandsOverFaint[i] = over(faints[i], color, 0.9);
        bandsAlone[i] = over(qRgba(0, 0, 0, 0), color, 0.9);
    }
    // Row by row, so that the writes run along the image's memory.
    const int faintEnd = row(plot.bottom());
    for (int r = 0; r < rows; ++r) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
        const bool inFaint = r < faintEnd;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (r < tops[i])
                continue;
            if (r < bandEnds[i])
                line[i] = inFaint ? bandsOverFaint[i] : bandsAlone[i];
            else if (inFaint)
                line[i] = faints[i];
        }
    }
    p.drawImage(area, image);
}

// A line through the columns' maxima, broken where a column has no value. A line wider
// than a hairline is drawn as hairlines (the raster engine's fast anti-aliased line, about
// twenty times cheaper than a wide stroke here) laid side by side, each segment offset
// along its own normal, so that together they cover the width: for 1.5 pt, two hairlines
// half a point apart.
void drawLine(QPainter& p, const QRectF& plot, const LevelColumns& columns, const LevelRange& levels,
    const QColor& color, double width)
{
    if (columns.empty())
        return;
    const double w = plot.width() / static_cast<double>(columns.size());
    std::vector<QLineF> segments;
    segments.reserve(columns.size());
    std::optional<QPointF> previous;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i]) {
            previous.reset();
            continue;
        }
        const QPointF point(plot.left() + w * (static_cast<double>(i) + 0.5), levelHistoryY(columns[i]->max, levels, plot));
        if (previous)
            segments.emplace_back(*previous, point);
        previous = point;
    }
    QPen pen(color, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    pen.setMiterLimit(10.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen);
    const int strands = std::max(static_cast<int>(std::lround(width * 2.0)) - 1, 1); // 1 pt: 1, 1.5 pt: 2
    if (strands == 1) {
        p.drawLines(segments.data(), static_cast<int>(segments.size()));
        return;
    }
    std::vector<QLineF> offset(segments.size());
    for (int k = 0; k < strands; ++k) {
        // Strand centres spread evenly so that their outer edges lie width / 2 from the line.
        const double shift = (static_cast<double>(k) / (strands - 1) - 0.5) * (width - 1.0);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const QPointF d = segments[i].p2() - segments[i].p1();
            const double length = std::hypot(d.x(), d.y());
            const QPointF normal = length > 0.0 ? QPointF(-d.y() / length, d.x() / length) : QPointF(0.0, 1.0);
            offset[i] = segments[i].translated(normal * shift);
        }
        p.drawLines(offset.data(), static_cast<int>(offset.size()));
    }
}

void drawExtremeMarkers(QPainter& p, const QRectF& plot, const LevelHistoryTimeRange& time, const LevelRange& levels,
    const LevelHistoryGraphInputs& in)
{
    if (!in.recorder)
        return;
    const sonacore::SPLHistoryRecorder::Extremes extremes = in.recorder->extremes(in.metricIndex);
    p.setFont(monoFont(9, QFont::Medium));
    const auto mark = [&](const std::optional<sonacore::LevelHistoryExtreme>& extreme, bool isMax) {
        if (!extreme || extreme->elapsed < time.from || extreme->elapsed > time.to)
            return;
        const double x = levelHistoryX(extreme->elapsed, time, plot);
        const double level = extreme->levelDB - in.displayOffsetDB;
        const double y = levelHistoryY(level, levels, plot);
        const double tip = isMax ? y - 2.0 : y + 2.0;
        const double base = isMax ? y - 10.0 : y + 10.0;
        const QPolygonF triangle({QPointF(x, tip), QPointF(x - 5.0, base), QPointF(x + 5.0, base)});
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::primaryText());
        p.drawPolygon(triangle);
        p.setPen(Theme::axisText());
        const QString label = QStringLiteral("%1 %2").arg(isMax ? "MAX" : "MIN", levelHistoryLevelText(level));
        const double labelY = isMax ? y - 6.0 : y + 6.0;
        if (x <= plot.right() - 60.0)
            drawAnchoredText(p, label, QPointF(x + 8.0, labelY), 0.0, 0.5);
        else
            drawAnchoredText(p, label, QPointF(x - 8.0, labelY), 1.0, 0.5);
    };
    mark(extremes.max, true);
    mark(extremes.min, false);
}

void drawHover(QPainter& p, const QRectF& plot, const LevelHistoryTimeRange& time, const LevelColumns& primary,
    const LevelColumns& secondary, const LevelHistoryGraphInputs& in)
{
    if (!in.hoverX)
        return;
    const std::optional<QString> text
        = levelHistoryHoverText(*in.hoverX, plot, time, primary, secondary, in.recorder, in.unitLabel);
    if (!text)
        return;
    const double x = *in.hoverX;
    p.setPen(QPen(withOpacity(Theme::primaryText(), 0.6), 1.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));

    p.setFont(monoFont(11, QFont::Medium));
    const QFontMetricsF metrics(p.font());
    const QRectF measured = metrics.boundingRect(QRectF(0, 0, 400, 30), Qt::AlignLeft | Qt::AlignTop, *text);
    const QSizeF size(std::min(measured.width(), 400.0), std::min(measured.height(), 30.0));
    const QRectF box = x <= plot.right() - 160.0 ? QRectF(QPointF(x + 6.0, plot.top()), size)
                                                 : QRectF(QPointF(x - 6.0 - size.width(), plot.top()), size);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(Theme::panelBackground(), 0.95));
    p.drawRoundedRect(box.adjusted(-5.0, -3.0, 5.0, 3.0), 4.0, 4.0);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, *text);
}

} // namespace

QRectF levelHistoryPlotRect(const QSizeF& size)
{
    return QRectF(levelHistoryLeftGutter, levelHistoryTopInset,
        std::max(size.width() - levelHistoryLeftGutter - 8.0, 1.0),
        std::max(size.height() - levelHistoryTopInset - levelHistoryBottomGutter, 1.0));
}

LevelHistoryTimeRange levelHistoryVisibleRange(double duration, std::optional<double> presetWindow,
    const std::optional<LevelHistoryCustomWindow>& custom)
{
    if (custom) {
        const double s = custom->span;
        const double to = (!custom->end || *custom->end > duration) ? std::max(duration, s) : std::max(*custom->end, s);
        return {to - s, to};
    }
    if (presetWindow) {
        const double to = std::max(duration, *presetWindow);
        return {to - *presetWindow, to};
    }
    return {0.0, std::max(duration, minimumSpanSeconds)};
}

double levelHistoryY(double levelDB, const LevelRange& range, const QRectF& plot)
{
    const double clamped = std::min(std::max(levelDB, range.low), range.high);
    return plot.bottom() - plot.height() * ((clamped - range.low) / (range.high - range.low));
}

double levelHistoryX(double seconds, const LevelHistoryTimeRange& range, const QRectF& plot)
{
    return plot.left() + ((seconds - range.from) / (range.to - range.from)) * plot.width();
}

LevelColumns levelHistoryColumns(const sonacore::SPLHistoryRecorder* recorder, int metric,
    const LevelHistoryTimeRange& range, int columns, double offsetDB)
{
    LevelColumns out;
    if (!recorder)
        return out;
    const auto envelope = recorder->envelope(metric, range.from, range.to, columns);
    out.reserve(envelope.size());
    for (const auto& entry : envelope) {
        if (entry)
            out.push_back(LevelColumn{static_cast<double>(entry->min) - offsetDB, static_cast<double>(entry->max) - offsetDB});
        else
            out.push_back(std::nullopt);
    }
    return out;
}

LevelRange levelHistoryYRange(const std::vector<const LevelColumns*>& lists, const std::optional<LevelRange>& fixed,
    const QString& unitLabel)
{
    if (fixed)
        return *fixed;
    bool any = false;
    double smallest = 0.0;
    double largest = 0.0;
    for (const LevelColumns* list : lists) {
        if (!list)
            continue;
        for (const auto& column : *list) {
            if (!column)
                continue;
            smallest = any ? std::min(smallest, column->min) : column->min;
            largest = any ? std::max(largest, column->max) : column->max;
            any = true;
        }
    }
    if (!any)
        return unitLabel == QLatin1String("dB") ? LevelRange{30.0, 110.0} : LevelRange{-80.0, 0.0};
    double lo = std::floor((smallest - 3.0) / 10.0) * 10.0;
    double hi = std::ceil((largest + 3.0) / 10.0) * 10.0;
    if (hi - lo < 20.0) {
        lo = std::floor(((lo + hi) * 0.5) / 10.0) * 10.0 - 10.0;
        hi = lo + 20.0;
    }
    return {lo, hi};
}

double levelHistoryLevelStep(const LevelRange& range)
{
    return range.high - range.low > 80.0 ? 20.0 : 10.0;
}

double levelHistoryTimeStep(double span, double width)
{
    static constexpr std::array<double, 17> steps{
        1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200};
    const double maxLabels = std::max(width / 80.0, 1.0);
    for (double s : steps) {
        if (span / s <= maxLabels)
            return s;
    }
    return 86400.0;
}

QString levelHistoryTimeLabel(double seconds)
{
    const long long s = std::isfinite(seconds) && seconds > 0.0 ? static_cast<long long>(std::floor(seconds)) : 0;
    const auto two = [](long long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(s / 60).arg(two(s % 60));
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(two((s / 60) % 60)).arg(two(s % 60));
}

std::optional<QDateTime> levelHistoryWallTime(const sonacore::SPLHistoryRecorder& recorder, double elapsed)
{
    if (!recorder.sessionStartDate() || !std::isfinite(elapsed))
        return std::nullopt;
    using namespace std::chrono;
    const auto at = *recorder.sessionStartDate() + duration_cast<system_clock::duration>(duration<double>(elapsed));
    return QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(at.time_since_epoch()).count(), QTimeZone::utc());
}

QString levelHistoryClockText(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QString levelHistoryLevelText(double value)
{
    return spectrum::formatFixed(value, 1);
}

std::optional<QString> levelHistoryHoverText(double x, const QRectF& plot, const LevelHistoryTimeRange& range,
    const LevelColumns& primary, const LevelColumns& secondary, const sonacore::SPLHistoryRecorder* recorder,
    const QString& unitLabel)
{
    if (x < plot.left() || x > plot.right() || primary.empty())
        return std::nullopt;
    const double fraction = (x - plot.left()) / plot.width();
    const double t = range.from + fraction * (range.to - range.from);
    const auto n = static_cast<long long>(primary.size());
    const auto i = static_cast<std::size_t>(std::clamp(static_cast<long long>(fraction * static_cast<double>(n)), 0LL, n - 1));

    QString text = levelHistoryTimeLabel(t);
    if (recorder) {
        if (const auto wall = levelHistoryWallTime(*recorder, t))
            text += QStringLiteral("  (%1)").arg(levelHistoryClockText(*wall));
    }
    if (const auto& column = primary[i]) {
        if (column->max - column->min >= 0.1)
            text += QStringLiteral("  %1\u2013%2 %3")
                        .arg(levelHistoryLevelText(column->min), levelHistoryLevelText(column->max), unitLabel);
        else
            text += QStringLiteral("  %1 %2").arg(levelHistoryLevelText(column->max), unitLabel);
    }
    if (secondary.size() == primary.size() && secondary[i])
        text += QStringLiteral("  M max %1").arg(levelHistoryLevelText(secondary[i]->max));
    return text;
}

void paintLevelHistory(QPainter& painter, const QSize& size, const LevelHistoryGraphInputs& in)
{
    painter.save();
    painter.fillRect(QRect(QPoint(0, 0), size), Theme::background());

    const QRectF plot = levelHistoryPlotRect(QSizeF(size));
    const double duration = in.recorder ? in.recorder->duration() : 0.0;
    const LevelHistoryTimeRange time = levelHistoryVisibleRange(duration, in.windowSeconds, in.custom);
    const int columns = std::max(static_cast<int>(plot.width()), 1);

    const LevelColumns primary = levelHistoryColumns(in.recorder, in.metricIndex, time, columns, in.displayOffsetDB);
    std::vector<LevelColumns> overlays;
    overlays.reserve(in.overlays.size());
    for (const LevelHistoryOverlay& overlay : in.overlays)
        overlays.push_back(levelHistoryColumns(overlay.recorder, overlay.metricIndex, time, columns, overlay.displayOffsetDB));
    const LevelColumns secondary = in.secondaryMetricIndex
        ? levelHistoryColumns(in.recorder, *in.secondaryMetricIndex, time, columns, in.displayOffsetDB)
        : LevelColumns{};

    std::vector<const LevelColumns*> lists{&primary, &secondary};
    for (const LevelColumns& overlay : overlays)
        lists.push_back(&overlay);
    const LevelRange levels = levelHistoryYRange(lists, in.fixedDBRange, in.unitLabel);

    // Grid and columns on whole pixels; lines, markers and text smoothed.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    drawGrid(painter, plot, time, levels, in.unitLabel);
    drawColumns(painter, plot, primary, levels, in);
    painter.setRenderHint(QPainter::Antialiasing, true);
    drawLine(painter, plot, secondary, levels, withOpacity(Theme::primaryText(), 0.75), 1.0);
    for (std::size_t k = 0; k < overlays.size(); ++k)
        drawLine(painter, plot, overlays[k], levels, qColor(in.overlays[k].color), 1.5);
    drawExtremeMarkers(painter, plot, time, levels, in);
    drawHover(painter, plot, time, primary, secondary, in);

    if (!in.recorder || in.recorder->isEmpty()) {
        painter.setFont(uiFont(12));
        painter.setPen(Theme::axisText());
        painter.drawText(QRectF(QPointF(0, 0), QSizeF(size)), Qt::AlignCenter | Qt::TextSingleLine,
            QString::fromLatin1(levelHistoryEmptyMessage));
    }
    painter.restore();
}

} // namespace tonvista
