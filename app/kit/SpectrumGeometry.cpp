/*
 * Maps frequencies and levels to places on a spectrum plot, and builds the traces, bars, hover
 * readings and labels drawn there. Everything placed by frequency goes through xForFrequency(), a
 * logarithmic axis, and everything placed by level through yForLevel(), a linear one, so bars,
 * traces and labels line up. The points of linePoints() fit runsOffTheBottom() and
 * smoothedPolyline(), whose polygon fits columnDecimated() and dashSegments(). linePoints() and
 * hoverLevelDB() subtract the level offset themselves, while yForLevel() and the bar functions
 * take the level as it is to be drawn. Results depend on the arguments and fixed constants alone,
 * so no call has to come before another.
 */
#include "kit/SpectrumGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonvista::spectrum {

namespace {

const double logMin = std::log10(minHz);
const double logSpan = std::log10(maxHz) - std::log10(minHz);

} // namespace

// Frequencies below minHz land on x = 0, which also keeps zero and negative values out of the
// logarithm. Nothing limits the upper end: a frequency above maxHz falls to the right of width.
double xForFrequency(double frequencyHz, double width)
{
    return width * (std::log10(std::max(frequencyHz, minHz)) - logMin) / logSpan;
}

// The inverse of xForFrequency() inside the plot. An x outside [0, width] is not clamped and gives
// a frequency beyond the axis; a plot without width gives minHz instead of a division by zero.
double frequencyForX(double x, double width)
{
    if (width <= 0.0)
        return minHz;
    return std::pow(10.0, logMin + (x / width) * logSpan);
}

LevelRange levelRange(RTAScale scale)
{
    return scale == RTAScale::spl ? LevelRange{0.0, 140.0} : LevelRange{-140.0, 0.0};
}

double yForLevel(double levelDB, RTAScale scale, double height)
{
    const LevelRange range = levelRange(scale);
    // std::clamp keeps a NaN; a level that is not a number draws at the bottom like no level.
    const double clamped = std::isnan(levelDB) ? range.minDB : std::clamp(levelDB, range.minDB, range.maxDB);
    // y grows downward, so the range's lowest level is at height and its highest at 0: with spl
    // and a height of 280, 70 dB falls at 280 - 280 * 70 / 140 = 140.
    return height - height * (clamped - range.minDB) / (range.maxDB - range.minDB);
}

std::vector<double> gridLevels(RTAScale scale)
{
    const LevelRange range = levelRange(scale);
    std::vector<double> levels;
    // Both ends are included, and whole multiples of 20 add up exactly in a double, so the last
    // step meets maxDB and callers may compare these levels with the range's ends by ==.
    for (double v = range.minDB; v <= range.maxDB; v += 20.0)
        levels.push_back(v);
    return levels;
}

bool isInsideLevelRange(double levelDB, RTAScale scale)
{
    const LevelRange range = levelRange(scale);
    return levelDB > range.minDB && levelDB < range.maxDB;
}

bool isAtPlotBottom(double levelDB, RTAScale scale)
{
    // Negated rather than written as <=, so that a NaN counts as the bottom, where yForLevel()
    // draws it.
    return !(levelDB > levelRange(scale).minDB);
}

QRectF bandBarRect(const sonacore::OctaveBand& band, double levelDB, RTAScale scale, QSizeF size)
{
    const double x0 = xForFrequency(band.lowerEdgeHz, size.width());
    const double x1 = xForFrequency(band.upperEdgeHz, size.width());
    const double y = yForLevel(levelDB, scale, size.height());
    // Half a point comes off each side, leaving one point between bars that share an edge: edges
    // at 10 and 16 give a bar from 10.5 to 15.5. A very narrow band still gets a bar one point
    // wide.
    return {x0 + 0.5, y, std::max(x1 - x0 - 1.0, 1.0), size.height() - y};
}

std::pair<QPointF, QPointF> bandTopLine(const sonacore::OctaveBand& band, double levelDB, RTAScale scale, QSizeF size)
{
    const double y = yForLevel(levelDB, scale, size.height());
    return {{xForFrequency(band.lowerEdgeHz, size.width()) + 0.5, y},
        {xForFrequency(band.upperEdgeHz, size.width()) - 0.5, y}};
}

std::vector<QPointF> linePoints(
    std::span<const double> levelsDB, double sampleRate, int fftSize, double offsetDB, RTAScale scale, QSizeF size)
{
    std::vector<QPointF> points;
    if (levelsDB.empty() || fftSize <= 0)
        return points;
    points.reserve(levelsDB.size());
    for (std::size_t i = 0; i < levelsDB.size(); ++i) {
        // Bin i stands for i * sampleRate / fftSize Hz. This rises with i, so the first bin above
        // maxHz ends the loop, while those below minHz are skipped, not piled up at x = 0.
        const double f = sampleRate * static_cast<double>(i) / fftSize;
        if (f < minHz)
            continue;
        if (f > maxHz)
            break;
        points.emplace_back(xForFrequency(f, size.width()), yForLevel(levelsDB[i] - offsetDB, scale, size.height()));
    }
    return points;
}

// Cuts the trace wherever two neighbouring points both lie on the bottom, so no line runs along
// the plot's edge. Each bottom point next to a visible one stays, so the trace still falls to the
// edge and rises from it: with height 100, y values 40, 100, 100, 100, 60 give the runs (40, 100)
// and (100, 60).
std::vector<std::vector<QPointF>> runsOffTheBottom(const std::vector<QPointF>& points, double height)
{
    const auto atBottom = [&](std::size_t i) { return !(points[i].y() < height); };
    std::vector<std::vector<QPointF>> runs;
    std::vector<QPointF> run;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0 && atBottom(i - 1) && atBottom(i)) {
            if (run.size() > 1)
                runs.push_back(std::move(run));
            // Empties the run after the move, and drops a lone bottom point that has no segment to
            // draw.
            run.clear();
        }
        run.push_back(points[i]);
    }
    if (run.size() > 1)
        runs.push_back(std::move(run));
    return runs;
}

// Each inner point becomes the control point of a quadratic curve that ends halfway to the next
// point, so the result passes through the first and last points but generally only near the
// others. Consecutive curves meet at those midpoints with a shared direction. Two points come back
// as a straight line.
QPolygonF smoothedPolyline(const std::vector<QPointF>& p)
{
    constexpr double tolerance = 0.1;
    QPolygonF out;
    if (p.empty())
        return out;
    out.reserve(static_cast<qsizetype>(p.size() + p.size() / 4 + 2));
    out.push_back(p.front());
    for (std::size_t i = 1; i + 1 < p.size(); ++i) {
        const QPointF from = out.back();
        const QPointF control = p[i];
        const QPointF to = (p[i] + p[i + 1]) / 2.0;
        // A quadratic strays at most a quarter of |from − 2·control + to| from its chord,
        // and that error falls with the square of the number of pieces.
        const QPointF bend = from - 2.0 * control + to;
        const double error = std::sqrt(bend.x() * bend.x() + bend.y() * bend.y()) / 4.0;
        // A bend of length 4 gives an error of 1, and the root of 1 / 0.1 is about 3.2, so 4
        // pieces. At least one piece is needed to reach the curve's end; the cap of 16 bounds the
        // cost, and past an error of 25.6 the tolerance no longer holds.
        const int pieces = std::clamp(static_cast<int>(std::ceil(std::sqrt(error / tolerance))), 1, 16);
        for (int k = 1; k <= pieces; ++k) {
            const double t = static_cast<double>(k) / pieces;
            const double u = 1.0 - t;
            out.push_back(u * u * from + 2.0 * u * t * control + t * t * to);
        }
    }
    if (p.size() > 1)
        out.push_back(p.back());
    return out;
}

// Reduces each stretch of consecutive points in one pixel column to at most four: its first,
// highest, lowest and last. The vertical extent and the joins to the neighbouring columns are
// unchanged. Heights 5, 7, 2, 6, 9, 4 become 5, 2, 9, 4.
QPolygonF columnDecimated(const QPolygonF& polyline)
{
    QPolygonF out;
    out.reserve(polyline.size());
    const auto column = [](const QPointF& p) { return std::floor(p.x()); };
    for (qsizetype first = 0; first < polyline.size();) {
        qsizetype last = first;
        qsizetype top = first;
        qsizetype bottom = first;
        while (last + 1 < polyline.size() && column(polyline[last + 1]) == column(polyline[first])) {
            ++last;
            if (polyline[last].y() < polyline[top].y())
                top = last;
            if (polyline[last].y() > polyline[bottom].y())
                bottom = last;
        }
        // Ordering the two extremes by index keeps the points in drawing order and puts equal
        // indices side by side, so comparing with the previous entry is enough to drop repeats.
        qsizetype kept[] = {first, std::min(top, bottom), std::max(top, bottom), last};
        for (std::size_t k = 0; k < 4; ++k) {
            if (k == 0 || kept[k] != kept[k - 1])
                out.append(polyline[kept[k]]);
        }
        first = last + 1;
    }
    return out;
}

std::vector<QLineF> dashSegments(const QPolygonF& polyline, double on, double off)
{
    std::vector<QLineF> dashes;
    // With both lengths zero the loop below would never advance, so a dash needs a positive
    // length; a gap of zero is allowed.
    if (on <= 0.0 || off < 0.0)
        return dashes;
    bool drawing = true;
    // Carried from edge to edge, so the pattern runs on around corners, and a dash across a corner
    // becomes two segments. With 4 on and 2 off, an edge of length 10 gets dashes at 0 to 4 and 6
    // to 10, and the next edge begins with a gap.
    double left = on; // of the current dash or gap
    for (qsizetype i = 1; i < polyline.size(); ++i) {
        const QLineF edge(polyline[i - 1], polyline[i]);
        const double length = edge.length();
        double at = 0.0;
        while (at < length) {
            const double step = std::min(left, length - at);
            if (drawing && step > 0.0)
                dashes.emplace_back(edge.pointAt(at / length), edge.pointAt((at + step) / length));
            at += step;
            left -= step;
            if (left <= 0.0) {
                drawing = !drawing;
                left = drawing ? on : off;
            }
        }
    }
    return dashes;
}

QPolygonF targetCurvePoints(const sonacore::TargetCurve& curve, double referenceDB, RTAScale scale, QSizeF size)
{
    constexpr int samples = 201;
    QPolygonF points;
    for (int i = 0; i < samples; ++i) {
        // The sample number serves as x on an axis 200 wide, which spaces the samples evenly in
        // log frequency with both ends included. Samples where the curve has no level are left
        // out, so the points on either side become neighbours.
        const double f = frequencyForX(i, samples - 1);
        if (const std::optional<double> level = curve.level(f))
            points.append(
                QPointF(xForFrequency(f, size.width()), yForLevel(*level + referenceDB, scale, size.height())));
    }
    return points;
}

std::optional<double> hoverLevelDB(const HoverSource& source, double frequencyHz)
{
    if (source.viewMode != SpectrumViewMode::banded && !source.lineSpectrumDB.empty() && source.sampleRate > 0.0) {
        // The nearest bin: 1000 Hz with 4096 points at 48000 Hz is 85.33, so bin 85. The range is
        // checked while the value is still a double, before the cast to an index; a bin outside it
        // falls through to the bands.
        const double bin = std::round(frequencyHz * source.fftSize / source.sampleRate);
        if (bin >= 0.0 && bin < static_cast<double>(source.lineSpectrumDB.size()))
            return source.lineSpectrumDB[static_cast<std::size_t>(bin)] - source.levelOffsetDB;
    }
    // The lower edge belongs to a band and the upper does not, so a frequency on a shared edge
    // finds the higher band.
    const auto band = std::find_if(source.bands.begin(), source.bands.end(),
        [frequencyHz](const auto& b) { return b.lowerEdgeHz <= frequencyHz && frequencyHz < b.upperEdgeHz; });
    const auto index = static_cast<std::size_t>(band - source.bands.begin());
    if (band == source.bands.end() || index >= source.bandLevelsDB.size())
        return std::nullopt;
    return source.bandLevelsDB[index] - source.levelOffsetDB;
}

QString hoverLabel(const HoverSource& source, double frequencyHz)
{
    const QString frequency = frequencyHz >= 1000.0 ? formatFixed(frequencyHz / 1000.0, 2) + QStringLiteral(" kHz")
                                                    : formatFixed(frequencyHz, 0) + QStringLiteral(" Hz");
    const std::optional<double> level = hoverLevelDB(source, frequencyHz);
    if (!level)
        return frequency;
    const QString unit = source.scale == RTAScale::dbfs ? QStringLiteral("dBFS") : QStringLiteral("dB");
    // Shifted by the same offset as the level from hoverLevelDB(), so that the two can be
    // compared.
    const double floor = source.floorDB - source.levelOffsetDB;
    if (SpectrumMath::isAtFloor(*level, floor))
        return frequency + QStringLiteral("  < ") + formatFixed(floor, 1) + QLatin1Char(' ') + unit;
    return frequency + QStringLiteral("  ") + formatFixed(*level, 1) + QLatin1Char(' ') + unit;
}

double hoverLabelCenterX(double pointerX, double width, double labelWidth)
{
    // A label wider than 110 points keeps half its width from either edge instead, so that
    // it stays whole inside the view; one wider than the view starts at its left edge.
    const double half = std::max(0.0, labelWidth) / 2.0;
    const double margin = std::max(55.0, half);
    // The outer maximum comes last so that the left edge wins when the limits cross: a label 160
    // wide in a view 100 wide is centred at 80 and starts at 0.
    return std::max(std::min(std::max(pointerX, margin), width - margin), half);
}

// The order of the plates is their priority: a plate is kept if its centre is in the view and it
// meets no plate kept before it. A rejected plate blocks nothing.
std::vector<bool> keptLabels(std::span<const QRectF> plates, QSizeF size)
{
    const QRectF view(QPointF(0.0, 0.0), size);
    std::vector<bool> kept(plates.size(), false);
    for (std::size_t i = 0; i < plates.size(); ++i) {
        if (!view.contains(plates[i].center()))
            continue;
        bool clear = true;
        for (std::size_t j = 0; j < i && clear; ++j)
            clear = !(kept[j] && plates[j].intersects(plates[i]));
        kept[i] = clear;
    }
    return kept;
}

QString frequencyGridLabel(double frequencyHz)
{
    if (frequencyHz >= 1000.0)
        return QString::number(static_cast<long long>(frequencyHz / 1000.0)) + QLatin1Char('k');
    return QString::number(static_cast<long long>(frequencyHz));
}

QString levelGridLabel(double levelDB)
{
    const auto whole = static_cast<long long>(levelDB);
    return (whole >= 1 ? QStringLiteral("+") : QString()) + QString::number(whole);
}

LabelAnchor frequencyLabelAnchor(double frequencyHz, QSizeF size)
{
    const double x = xForFrequency(frequencyHz, size.width());
    const double top = size.height() - 10.0;
    if (x <= size.width() - 20.0)
        return {{x + 3.0, top}, false};
    return {{x - 3.0, top}, true};
}

LabelAnchor levelLabelAnchor(double levelDB, RTAScale scale, QSizeF size, double textHeight)
{
    const LevelRange range = levelRange(scale);
    const double shift = levelDB == range.minDB ? -20.0 : levelDB == range.maxDB ? 2.0 : -6.0;
    double y = yForLevel(levelDB, scale, size.height()) + shift;
    if (levelDB == range.minDB) {
        // Its plate (a point above and below the text) ends a point above the frequency
        // labels' plates.
        const double frequencyPlateTop = frequencyLabelAnchor(minHz, size).point.y() - 1.0;
        // With height 200 and text 12 high, the frequency plates start at 189, so y moves from 180
        // up to 175 and this label's plate ends at 188.
        y = std::min(y, frequencyPlateTop - 1.0 - (textHeight + 1.0));
    }
    return {{4.0, y}, false};
}

std::vector<LabelAnchor> levelLabelAlternatives(double levelDB, RTAScale scale, QSizeF size, double textHeight)
{
    const LevelRange range = levelRange(scale);
    if (levelDB <= range.minDB || levelDB >= range.maxDB)
        return {};
    // A plate reaches a point above and below its text: it ends a point off the line.
    const double y = yForLevel(levelDB, scale, size.height());
    return {{{4.0, y - 2.0 - textHeight}, false}, {{4.0, y + 2.0}, false}};
}

std::vector<double> levelLabelPrecedence(RTAScale scale)
{
    std::vector<double> levels = gridLevels(scale);
    std::reverse(levels.begin(), levels.end());                      // from the top
    // For spl the order becomes 140, 0, 120, 100 and so on down to 20, so both ends of the scale
    // come before the levels between them.
    std::rotate(levels.begin() + 1, levels.end() - 1, levels.end()); // the bottom second
    return levels;
}

LabelAnchor floorCeilingLabelAnchor(double levelDB, RTAScale scale, QSizeF size)
{
    return {{size.width() - 4.0, yForLevel(levelDB, scale, size.height()) - 15.0}, true};
}

// For a trailing anchor the point marks the text's right end, otherwise its left. The plate adds
// two points at each side and one above and below: trailing text 30 wide at x = 100 gets a plate
// from 68 to 102.
QRectF labelPlate(const LabelAnchor& anchor, QSizeF text)
{
    const double left = anchor.trailing ? anchor.point.x() - text.width() - 2.0 : anchor.point.x() - 2.0;
    return {left, anchor.point.y() - 1.0, text.width() + 4.0, text.height() + 2.0};
}

QString formatFixed(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    // Looks past the first character, which may be a minus sign, so a value rounded to zero loses
    // its sign: -0.04 with one decimal reads 0.0, not -0.0.
    const bool allZero = std::all_of(text.cbegin() + 1, text.cend(), [](QChar c) { return c == u'0' || c == u'.'; });
    if (text.startsWith(u'-') && text.size() > 1 && allZero)
        text.remove(0, 1);
    return text;
}

QString ringFrequencyLabel(double frequencyHz)
{
    if (frequencyHz >= 1000.0)
        return formatFixed(frequencyHz / 1000.0, 2) + QStringLiteral("kHz");
    return formatFixed(frequencyHz, 0) + QStringLiteral("Hz");
}

QString ringNoteLabel(const sonacore::MusicalNote& note)
{
    // Rounded before the sign is chosen, so an offset of -0.3 reads +0¢.
    const auto cents = static_cast<long long>(std::round(note.centsOffset()));
    return QString::fromStdString(note.name()) + (cents >= 0 ? QStringLiteral("+") : QString()) + QString::number(cents)
        + QStringLiteral("¢");
}

} // namespace tonvista::spectrum
