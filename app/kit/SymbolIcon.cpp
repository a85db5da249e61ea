/*
 * Draws pictograms as vector shapes with QPainter and hands them out as icons. Callers either
 * paint straight into a box with paintSymbol() or take a QIcon whose engine calls paintSymbol()
 * for whatever size Qt asks, so both ways end in the same draw() switch. paintSymbol() first maps
 * a 24-unit grid onto the box, which is why the coordinates and line widths in draw() are grid
 * units, not pixels. A constant table ties each symbol to its dotted name and serves the lookup in
 * both directions. Nothing is cached or shared between calls except these constants.
 */
#include "kit/SymbolIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace tonvista {

namespace {

// Every symbol is drawn on a 24 × 24 grid, scaled to the box it is given.
constexpr qreal grid = 24.0;
// Default line width in grid units. It scales with the symbol: at a side of 16 pixels it comes to
// 1.9 · 16 / 24, about 1.27 pixels.
constexpr qreal stroke = 1.9;

struct NamedSymbol {
    Symbol symbol;
    const char* name;
};

// Sized by allSymbols, so a row too many does not compile. A row too few does compile: the rest is
// zero-filled, leaving a null name beside the first enumerator. A new symbol therefore needs its
// enumerator, its entry in allSymbols, a row here and a case in draw(). The order of the rows is
// free, since lookups compare values and never index.
constexpr std::array<NamedSymbol, allSymbols.size()> names{{
    {Symbol::playCircleFill, "play.circle.fill"},
    {Symbol::stopCircleFill, "stop.circle.fill"},
    {Symbol::playCircle, "play.circle"},
    {Symbol::pauseCircle, "pause.circle"},
    {Symbol::squareStack3dUp, "square.stack.3d.up"},
    {Symbol::personCropCircle, "person.crop.circle"},
    {Symbol::ellipsisCircle, "ellipsis.circle"},
    {Symbol::rectangle3Group, "rectangle.3.group"},
    {Symbol::square3Layers3d, "square.3.layers.3d"},
    {Symbol::arrowUpLeftAndArrowDownRight, "arrow.up.left.and.arrow.down.right"},
    {Symbol::arrowDownRightAndArrowUpLeft, "arrow.down.right.and.arrow.up.left"},
    {Symbol::sliderHorizontal3, "slider.horizontal.3"},
    {Symbol::chevronDown, "chevron.down"},
    {Symbol::arrowUturnBackward, "arrow.uturn.backward"},
    {Symbol::chevronLeft, "chevron.left"},
    {Symbol::chevronRight, "chevron.right"},
    {Symbol::lightbulb, "lightbulb"},
    {Symbol::macwindow, "macwindow"},
    {Symbol::lockShield, "lock.shield"},
    {Symbol::speedometer, "speedometer"},
    {Symbol::chartBarXaxis, "chart.bar.xaxis"},
    {Symbol::rectangleGrid3x2, "rectangle.grid.3x2"},
    {Symbol::chartXyaxisLine, "chart.xyaxis.line"},
    {Symbol::squareAndArrowUp, "square.and.arrow.up"},
    {Symbol::tuningfork, "tuningfork"},
    {Symbol::sum, "sum"},
    {Symbol::speakerWave3, "speaker.wave.3"},
    {Symbol::exclamationmarkTriangle, "exclamationmark.triangle"},
    {Symbol::circleLefthalfFilled, "circle.lefthalf.filled"},
    {Symbol::hifispeaker2, "hifispeaker.2"},
    {Symbol::cableConnector, "cable.connector"},
    {Symbol::rectangleOnRectangle, "rectangle.on.rectangle"},
    {Symbol::keyboard, "keyboard"},
    {Symbol::wrenchAndScrewdriver, "wrench.and.screwdriver"},
    {Symbol::arrowTriangle2Circlepath, "arrow.triangle.2.circlepath"},
    {Symbol::waveform, "waveform"},
    {Symbol::plusCircle, "plus.circle"},
    {Symbol::minusCircle, "minus.circle"},
    {Symbol::trash, "trash"},
}};

// Lets the shapes below be written as plain brace lists of coordinates where QPainter and
// QPainterPath expect a QPolygonF.
QPolygonF points(std::initializer_list<QPointF> list)
{
    return QPolygonF(QList<QPointF>(list));
}

// Clears the brush as well as setting the pen. QPainter would otherwise fill ellipses, rectangles
// and even open paths with whatever brush the previous step left behind.
void strokePen(QPainter& p, const QColor& color, qreal width = stroke)
{
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

// Without a pen the shape covers exactly its own geometry; an outline would widen it by half the
// line width on each side.
void fillOnly(QPainter& p, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
}

// The outline circle of the ".circle" symbols.
void ring(QPainter& p, const QColor& color)
{
    // This pen stays set after the call, and plusCircle and minusCircle draw their bars with it.
    // Symbols that go on with a filled figure call fillOnly() first.
    strokePen(p, color);
    p.drawEllipse(QPointF(12, 12), 10, 10);
}

// A disc with `hole` cut out (the ".fill" symbols leave their figure transparent).
void discWithHole(QPainter& p, const QColor& color, const QPainterPath& hole)
{
    QPainterPath disc;
    // Radius 11 matches the outer edge of ring(), whose radius of 10 plus half the 1.9 stroke
    // gives 10.95, so filled and outlined circles look equally large.
    disc.addEllipse(QPointF(12, 12), 11, 11);
    fillOnly(p, color);
    // The hole is removed from the shape itself instead of being painted over, so whatever lies
    // behind the icon shows through.
    p.drawPath(disc.subtracted(hole));
}

// The flat rhombus of the 3-D stack symbols, its top corner at y.
QPolygonF rhombus(qreal y)
{
    return points({{12, y}, {21, y + 4.5}, {12, y + 9}, {3, y + 4.5}});
}
// The lower edges of a layer whose rhombus would start at y.
QPolygonF lowerEdges(qreal y)
{
    // Uses the same corners as rhombus(y) without the top one, so a layer beneath another shows
    // only the edge that sticks out. With y = 7 it runs from (3, 11.5) through (12, 16) to (21,
    // 11.5).
    return points({{3, y + 4.5}, {12, y + 9}, {21, y + 4.5}});
}

// Expects a painter already scaled to the grid, with y growing downwards, and leaves its pen and
// brush changed; paintSymbol() does the scaling and restores the state. Arc and pie angles are in
// sixteenths of a degree, hence the factors of 16, counted counter-clockwise from three o'clock.
// The switch has no default, so compilers can warn about an enumerator without a case; such a
// value would draw nothing.
void draw(QPainter& p, Symbol symbol, const QColor& color)
{
    switch (symbol) {
    case Symbol::playCircleFill: {
        QPainterPath triangle;
        // The corners average to x = 12.2, close to the disc's centre, so the triangle looks
        // centred although its bounding box sits to the right.
        triangle.addPolygon(points({{9.5, 7}, {17.5, 12}, {9.5, 17}}));
        triangle.closeSubpath();
        discWithHole(p, color, triangle);
        break;
    }
    case Symbol::stopCircleFill: {
        QPainterPath square;
        square.addRoundedRect(QRectF(8, 8, 8, 8), 1.5, 1.5);
        discWithHole(p, color, square);
        break;
    }
    case Symbol::playCircle:
        ring(p, color);
        fillOnly(p, color);
        p.drawPolygon(points({{10, 7.8}, {16.6, 12}, {10, 16.2}}));
        break;
    case Symbol::pauseCircle:
        ring(p, color);
        fillOnly(p, color);
        // The bars span 8.4 to 11 and 13 to 15.6, which is symmetric about x = 12.
        p.drawRoundedRect(QRectF(8.4, 7.5, 2.6, 9), 0.8, 0.8);
        p.drawRoundedRect(QRectF(13, 7.5, 2.6, 9), 0.8, 0.8);
        break;
    case Symbol::ellipsisCircle:
        ring(p, color);
        fillOnly(p, color);
        for (qreal x : {7.2, 12.0, 16.8})
            p.drawEllipse(QPointF(x, 12), 1.6, 1.6);
        break;
    case Symbol::personCropCircle: {
        ring(p, color);
        strokePen(p, color);
        p.drawEllipse(QPointF(12, 9.6), 3.4, 3.4);
        QPainterPath shoulders;
        shoulders.moveTo(5.8, 18.6);
        shoulders.cubicTo(7.2, 15.8, 9.4, 14.8, 12, 14.8);
        shoulders.cubicTo(14.6, 14.8, 16.8, 15.8, 18.2, 18.6);
        p.drawPath(shoulders);
        break;
    }
    case Symbol::rectangle3Group:
        strokePen(p, color, 1.7);
        p.drawRoundedRect(QRectF(2.5, 5, 9, 14), 1.8, 1.8);
        p.drawRoundedRect(QRectF(14, 5, 7.5, 5.8), 1.6, 1.6);
        p.drawRoundedRect(QRectF(14, 13.2, 7.5, 5.8), 1.6, 1.6);
        break;
    case Symbol::square3Layers3d:
        strokePen(p, color, 1.7);
        // Each layer lies 4.5 units below the one above, half a rhombus height: 2.5, 7, 11.5. The
        // lowest corner then reaches 20.5.
        p.drawPolygon(rhombus(2.5));
        p.drawPolyline(lowerEdges(7));
        p.drawPolyline(lowerEdges(11.5));
        break;
    case Symbol::squareStack3dUp:
        strokePen(p, color, 1.7);
        // The brush fills the top rhombus while the pen keeps its rounded outline. That solid top
        // is what sets this symbol apart from square3Layers3d.
        p.setBrush(color);
        p.drawPolygon(rhombus(2.5));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(lowerEdges(7));
        p.drawPolyline(lowerEdges(11.5));
        break;
    case Symbol::arrowUpLeftAndArrowDownRight:
        strokePen(p, color, 2.0);
        // One diagonal runs through the centre with a head at each end. The opposite symbol below
        // uses two separate lines, whose heads stop at 10.5 and 13.5 and face each other across a
        // gap.
        p.drawLine(QPointF(5, 5), QPointF(19, 19));
        p.drawPolyline(points({{5, 11.5}, {5, 5}, {11.5, 5}}));
        p.drawPolyline(points({{12.5, 19}, {19, 19}, {19, 12.5}}));
        break;
    case Symbol::arrowDownRightAndArrowUpLeft:
        strokePen(p, color, 2.0);
        p.drawLine(QPointF(4, 4), QPointF(10.5, 10.5));
        p.drawPolyline(points({{10.5, 4.5}, {10.5, 10.5}, {4.5, 10.5}}));
        p.drawLine(QPointF(20, 20), QPointF(13.5, 13.5));
        p.drawPolyline(points({{13.5, 19.5}, {13.5, 13.5}, {19.5, 13.5}}));
        break;
    case Symbol::sliderHorizontal3: {
        strokePen(p, color, 1.8);
        struct Row {
            qreal y;
            qreal knobX;
        };
        for (Row row : {Row{6, 15.5}, Row{12, 8.5}, Row{18, 13}}) {
            p.drawLine(QPointF(3, row.y), QPointF(21, row.y));
            p.setBrush(color);
            p.drawEllipse(QPointF(row.knobX, row.y), 2.4, 2.4);
            p.setBrush(Qt::NoBrush);
        }
        break;
    }
    case Symbol::chevronDown:
        strokePen(p, color, 2.4);
        p.drawPolyline(points({{5, 9}, {12, 16}, {19, 9}}));
        break;
    case Symbol::arrowUturnBackward: {
        // A hook from the lower right up and round to the left, its head pointing left.
        strokePen(p, color, 2.0);
        QPainterPath hook(QPointF(19, 19));
        hook.lineTo(19, 13);
        hook.cubicTo(19, 9.5, 16.5, 8, 13.5, 8);
        hook.lineTo(5, 8);
        p.drawPath(hook);
        p.drawPolyline(points({{9.5, 3.5}, {5, 8}, {9.5, 12.5}}));
        break;
    }
    case Symbol::chevronLeft:
        strokePen(p, color, 2.4);
        p.drawPolyline(points({{15, 5}, {8, 12}, {15, 19}}));
        break;
    case Symbol::chevronRight:
        strokePen(p, color, 2.4);
        p.drawPolyline(points({{9, 5}, {16, 12}, {9, 19}}));
        break;
    case Symbol::lightbulb: {
        strokePen(p, color, 1.8);
        QPainterPath bulb;
        bulb.moveTo(9.2, 16.2);
        bulb.cubicTo(9.2, 14, 6, 12.6, 6, 9.5);
        bulb.cubicTo(6, 6, 8.7, 3.5, 12, 3.5);
        bulb.cubicTo(15.3, 3.5, 18, 6, 18, 9.5);
        bulb.cubicTo(18, 12.6, 14.8, 14, 14.8, 16.2);
        bulb.closeSubpath();
        p.drawPath(bulb);
        p.drawLine(QPointF(9.5, 18.8), QPointF(14.5, 18.8));
        p.drawLine(QPointF(10.5, 21.2), QPointF(13.5, 21.2));
        break;
    }
    case Symbol::macwindow:
        strokePen(p, color, 1.7);
        p.drawRoundedRect(QRectF(2.5, 4, 19, 16), 2.5, 2.5);
        p.drawLine(QPointF(2.5, 8.8), QPointF(21.5, 8.8));
        fillOnly(p, color);
        for (qreal x : {5.4, 7.8, 10.2})
            p.drawEllipse(QPointF(x, 6.4), 0.85, 0.85);
        break;
    case Symbol::lockShield: {
        strokePen(p, color, 1.7);
        QPainterPath shield;
        shield.moveTo(12, 2.5);
        shield.lineTo(20, 5.5);
        shield.lineTo(20, 11.5);
        shield.cubicTo(20, 16.5, 16.5, 19.8, 12, 21.5);
        shield.cubicTo(7.5, 19.8, 4, 16.5, 4, 11.5);
        shield.lineTo(4, 5.5);
        shield.closeSubpath();
        p.drawPath(shield);
        strokePen(p, color, 1.4);
        // The upper half of the ellipse, whose ends lie at its middle height, 7.8 + 2.7 = 10.5.
        // The two short lines carry it on to 11.2, just inside the body that starts at 11, so no
        // gap shows.
        p.drawArc(QRectF(10.2, 7.8, 3.6, 5.4), 0, 180 * 16);
        p.drawLine(QPointF(10.2, 10.5), QPointF(10.2, 11.2));
        p.drawLine(QPointF(13.8, 10.5), QPointF(13.8, 11.2));
        fillOnly(p, color);
        p.drawRoundedRect(QRectF(9, 11, 6, 4.8), 0.8, 0.8);
        break;
    }
    case Symbol::speedometer:
        strokePen(p, color, 1.8);
        // Runs from -20° to 200° and leaves the bottom open. The rectangle's centre is (12, 13),
        // the point where the needle and its hub sit.
        p.drawArc(QRectF(3, 4, 18, 18), -20 * 16, 220 * 16);
        p.drawLine(QPointF(12, 13), QPointF(16.3, 8));
        fillOnly(p, color);
        p.drawEllipse(QPointF(12, 13), 1.8, 1.8);
        break;
    case Symbol::chartBarXaxis:
        strokePen(p, color, 1.7);
        p.drawLine(QPointF(2.5, 21.2), QPointF(21.5, 21.2));
        fillOnly(p, color);
        p.drawRoundedRect(QRectF(4.5, 11, 3.4, 8), 0.8, 0.8);
        p.drawRoundedRect(QRectF(10.3, 5, 3.4, 14), 0.8, 0.8);
        p.drawRoundedRect(QRectF(16.1, 14, 3.4, 5), 0.8, 0.8);
        break;
    case Symbol::rectangleGrid3x2:
        strokePen(p, color, 1.6);
        p.drawRoundedRect(QRectF(2.5, 5, 19, 14), 2, 2);
        // The 19-unit width divided by three is 6.33, which puts the dividers at 8.83 and 15.17.
        p.drawLine(QPointF(8.83, 5), QPointF(8.83, 19));
        p.drawLine(QPointF(15.17, 5), QPointF(15.17, 19));
        p.drawLine(QPointF(2.5, 12), QPointF(21.5, 12));
        break;
    case Symbol::chartXyaxisLine:
        strokePen(p, color, 1.7);
        p.drawPolyline(points({{3, 3}, {3, 21}, {21.5, 21}}));
        p.drawPolyline(points({{5.5, 16.5}, {9.5, 11}, {13.5, 14.5}, {20, 6}}));
        break;
    case Symbol::squareAndArrowUp:
        strokePen(p, color, 1.8);
        // The box's top edge is left open between 8.5 and 15.5 so that the arrow's shaft passes
        // through without crossing a line.
        p.drawPolyline(points({{8.5, 9.5}, {5, 9.5}, {5, 21}, {19, 21}, {19, 9.5}, {15.5, 9.5}}));
        p.drawLine(QPointF(12, 3), QPointF(12, 15));
        p.drawPolyline(points({{8.5, 6.5}, {12, 3}, {15.5, 6.5}}));
        break;
    case Symbol::tuningfork: {
        strokePen(p, color, 1.9);
        QPainterPath fork;
        fork.moveTo(8, 2.5);
        fork.lineTo(8, 10);
        fork.cubicTo(8, 15, 16, 15, 16, 10);
        fork.lineTo(16, 2.5);
        p.drawPath(fork);
        // The curve's lowest point is (10 + 3 · 15 + 3 · 15 + 10) / 8 = 13.75, so the handle
        // starts right on it.
        p.drawLine(QPointF(12, 13.8), QPointF(12, 21.5));
        break;
    }
    case Symbol::sum:
        // Sets its own pen because strokePen() would round the corners; the mitre join keeps them
        // pointed.
        p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(points({{18, 5.5}, {18, 4}, {6, 4}, {12.5, 12}, {6, 20}, {18, 20}, {18, 18.5}}));
        break;
    case Symbol::speakerWave3:
        fillOnly(p, color);
        p.drawPolygon(points({{2.5, 9}, {6.5, 9}, {11.5, 4.5}, {11.5, 19.5}, {6.5, 15}, {2.5, 15}}));
        strokePen(p, color, 1.6);
        for (qreal r : {3.0, 6.0, 9.0})
            p.drawArc(QRectF(12 - r, 12 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
        break;
    case Symbol::exclamationmarkTriangle:
        strokePen(p, color, 1.8);
        p.drawPolygon(points({{12, 3}, {21.5, 20}, {2.5, 20}}));
        p.drawLine(QPointF(12, 9), QPointF(12, 14));
        fillOnly(p, color);
        p.drawEllipse(QPointF(12, 17), 1.1, 1.1);
        break;
    case Symbol::circleLefthalfFilled:
        ring(p, color);
        fillOnly(p, color);
        // Starts at twelve o'clock and sweeps 180° counter-clockwise, which covers the left half.
        // The rectangle encloses the same circle of radius 10 that ring() outlines.
        p.drawPie(QRectF(2, 2, 20, 20), 90 * 16, 180 * 16);
        break;
    case Symbol::hifispeaker2:
        for (qreal x : {2.5, 13.0}) {
            // Must be set again for each box, because the small filled circle of the previous pass
            // leaves the painter with no pen.
            strokePen(p, color, 1.6);
            p.drawRoundedRect(QRectF(x, 3.5, 8.5, 17), 1.8, 1.8);
            p.drawEllipse(QPointF(x + 4.25, 14.5), 2.6, 2.6);
            fillOnly(p, color);
            p.drawEllipse(QPointF(x + 4.25, 7.6), 1.2, 1.2);
        }
        break;
    case Symbol::cableConnector:
        strokePen(p, color, 1.8);
        p.drawRoundedRect(QRectF(7, 8, 10, 9), 1.6, 1.6);
        p.drawLine(QPointF(10, 3.5), QPointF(10, 8));
        p.drawLine(QPointF(14, 3.5), QPointF(14, 8));
        p.drawLine(QPointF(12, 17), QPointF(12, 21.5));
        break;
    case Symbol::rectangleOnRectangle:
        strokePen(p, color, 1.7);
        // The rear outline stops where it meets the front rectangle, at its top edge y = 9.5 and
        // its right edge x = 17. The front one is not filled, so a complete rear outline would
        // show through it.
        p.drawPolyline(points({{7, 9.5}, {7, 3.5}, {21.5, 3.5}, {21.5, 14.5}, {17, 14.5}}));
        p.drawRoundedRect(QRectF(2.5, 9.5, 14.5, 11), 2, 2);
        break;
    case Symbol::keyboard:
        strokePen(p, color, 1.6);
        p.drawRoundedRect(QRectF(2, 6, 20, 12.5), 2, 2);
        fillOnly(p, color);
        for (qreal y : {8.6, 11.6})
            for (qreal x : {4.8, 8.3, 11.2, 14.1, 17.6})
                p.drawRect(QRectF(x, y, 1.8, 1.8));
        p.drawRect(QRectF(7.5, 14.7, 9, 1.8));
        break;
    case Symbol::wrenchAndScrewdriver:
        strokePen(p, color, 2.2);
        p.drawLine(QPointF(18.5, 18.5), QPointF(9.6, 9.6));
        strokePen(p, color, 1.8);
        // Sweeps 270° from nine o'clock to twelve, leaving the upper left quarter open as the jaw.
        p.drawArc(QRectF(3.5, 3.5, 8, 8), 180 * 16, 270 * 16);
        p.setPen(QPen(color, 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(4.5, 19.5), QPointF(8, 16));
        strokePen(p, color, 1.5);
        p.drawLine(QPointF(8, 16), QPointF(17, 7));
        p.drawLine(QPointF(17, 7), QPointF(19, 5));
        break;
    case Symbol::arrowTriangle2Circlepath:
        strokePen(p, color, 1.8);
        // Each arc spans 150° and they leave 30° gaps. Drawn counter-clockwise they end at (4, 12)
        // and (20, 12), where the heads below point down on the left and up on the right.
        p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 150 * 16);
        p.drawArc(QRectF(4, 4, 16, 16), 210 * 16, 150 * 16);
        p.drawPolyline(points({{1.5, 9.5}, {4, 12.5}, {6.5, 9.5}}));
        p.drawPolyline(points({{17.5, 14.5}, {20, 11.5}, {22.5, 14.5}}));
        break;
    case Symbol::waveform: {
        strokePen(p, color, 1.8);
        constexpr qreal heights[] = {4, 9, 15, 7, 18, 11, 5, 13, 8, 3};
        // The bound must match the number of heights. Bars stand 2 units apart from x = 3 to 21
        // and are centred on y = 12; the tallest, 18, reaches from 3 to 21.
        for (int i = 0; i < 10; ++i) {
            const qreal x = 3 + i * 2.0;
            p.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
        }
        break;
    }
    case Symbol::plusCircle:
        ring(p, color);
        p.drawLine(QPointF(12, 7), QPointF(12, 17));
        p.drawLine(QPointF(7, 12), QPointF(17, 12));
        break;
    case Symbol::minusCircle:
        ring(p, color);
        p.drawLine(QPointF(7, 12), QPointF(17, 12));
        break;
    case Symbol::trash:
        strokePen(p, color, 1.7);
        p.drawLine(QPointF(3.5, 6), QPointF(20.5, 6));
        p.drawPolyline(points({{9, 6}, {9, 3.5}, {15, 3.5}, {15, 6}}));
        p.drawPolyline(points({{5.5, 6}, {6.8, 21}, {17.2, 21}, {18.5, 6}}));
        p.drawLine(QPointF(10, 9.5), QPointF(10, 17.5));
        p.drawLine(QPointF(14, 9.5), QPointF(14, 17.5));
        break;
    }
}

// Holds only the symbol and its colour and draws on each request, so no size is preferred over
// another. The on/off state is ignored, and of the modes only Disabled changes the picture.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(Symbol symbol, const QColor& color) : symbol_(symbol), color_(color) { }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor c = color_;
        // Scales the colour's own alpha instead of replacing it: an alpha of 0.5 becomes 0.2.
        // scaledPixmap() repeats the rule, so change both together.
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.4f);
        paintSymbol(*painter, rect, symbol_, c);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Qt hands over the size in device pixels and the ratio they are meant for; the
    // symbol is drawn at that many pixels, not scaled from a smaller picture.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QPixmap pixmap(size);
        // Set before the painter is opened, so that it works in logical units. A 48 × 48 pixmap at
        // ratio 2 is painted as a 24 × 24 box, with two device pixels to each unit.
        pixmap.setDevicePixelRatio(scale);
        // A new QPixmap has undefined contents, and the symbol covers only part of it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        const QRectF logical(0, 0, size.width() / scale, size.height() / scale);
        QColor c = color_;
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.4f);
        paintSymbol(painter, logical, symbol_, c);
        return pixmap;
    }

    // Accepts any size as it is, since the drawing has no fixed sizes to fall back to.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new SymbolIconEngine(symbol_, color_); }
    QString key() const override { return QStringLiteral("tonvista-symbol"); }
    QString iconName() override { return symbolName(symbol_); }
    bool isNull() override { return false; }

private:
    Symbol symbol_;
    QColor color_;
};

} // namespace

// Searches the table from the front; a value without a row gives a null string.
QString symbolName(Symbol symbol)
{
    for (const NamedSymbol& n : names)
        if (n.symbol == symbol)
            return QString::fromLatin1(n.name);
    return {};
}

// Needs an exact match, including case: "Trash" finds nothing.
std::optional<Symbol> symbolNamed(const QString& name)
{
    for (const NamedSymbol& n : names)
        if (name == QLatin1String(n.name))
            return n.symbol;
    return std::nullopt;
}

void paintSymbol(QPainter& painter, const QRectF& box, Symbol symbol, const QColor& color)
{
    const qreal side = std::min(box.width(), box.height());
    // An empty or inverted box draws nothing; going on would give a zero or negative scale.
    if (side <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Moves to the corner of the centred square before scaling, so the offset stays in the box's
    // units. For a 32 × 20 box at the origin the side is 20 and the offset (6, 0); the grid's
    // centre 12 then lands at 6 + 12 · 20 / 24 = 16, the middle of the box.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / grid, side / grid);
    draw(painter, symbol, color);
    painter.restore();
}

QIcon symbolIcon(Symbol symbol, const QColor& color)
{
    // The QIcon takes ownership of the engine, so nothing here deletes it.
    return QIcon(new SymbolIconEngine(symbol, color));
}

int symbolPixelSize(qreal fontPoints)
{
    // Rounds to the nearest whole pixel: 13 points give 15.6 and so 16, 11 points give 13.2 and so
    // 13.
    return qRound(fontPoints * 1.2);
}

} // namespace tonvista
