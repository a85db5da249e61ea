/*
 * Draws a fixed set of symbols as vector shapes and wraps them as icons. symbolIcon() gives Qt an
 * engine holding a symbol and a colour; when Qt asks for a picture, the engine calls
 * paintSymbol(), which fits a square into the box, scales the grid to it and has draw() make the
 * shapes. One table translates between symbols and their names in both directions.
 */
#include "widgets/SymbolIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace tonvista {

namespace {

// Every symbol is drawn on a 24 × 24 grid, scaled to the box it is given.
constexpr qreal grid = 24.0;
// The default pen width in grid units, so it grows with the symbol: in a 48-pixel box it comes out
// 3.8 pixels wide.
constexpr qreal stroke = 1.9;

struct NamedSymbol {
    Symbol symbol;
    const char* name;
};

// A new symbol needs a row here as well. With fewer rows than allSymbols has entries, the slots
// left over get a null name; with more, this doesn't compile.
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
    {Symbol::squareAndArrowUp, "square.and.arrow.up"},
}};

QPolygonF points(std::initializer_list<QPointF> list) { return QPolygonF(QList<QPointF>(list)); }

// Sets up outlines with round ends and corners. The brush is cleared too, because a fill set for
// an earlier shape would otherwise colour the inside of the next one.
void strokePen(QPainter& p, const QColor& color, qreal width = stroke)
{
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

// Without a pen the shape keeps its exact size; an outline would add half its width all round.
void fillOnly(QPainter& p, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
}

// The outline circle of the ".circle" symbols.
void ring(QPainter& p, const QColor& color)
{
    strokePen(p, color);
    p.drawEllipse(QPointF(12, 12), 10, 10);
}

// A disc with `hole` cut out (the ".fill" symbols leave their figure transparent).
void discWithHole(QPainter& p, const QColor& color, const QPainterPath& hole)
{
    QPainterPath disc;
    // The radius of 11 nearly matches the outer edge of ring(), which is 10 plus half of the 1.9
    // stroke, so filled and outlined symbols look equally large.
    disc.addEllipse(QPointF(12, 12), 11, 11);
    fillOnly(p, color);
    p.drawPath(disc.subtracted(hole));
}

// The flat rhombus of the 3-D stack symbols, its top corner at y.
QPolygonF rhombus(qreal y) { return points({{12, y}, {21, y + 4.5}, {12, y + 9}, {3, y + 4.5}}); }
// The lower edges of a layer whose rhombus would start at y.
QPolygonF lowerEdges(qreal y) { return points({{3, y + 4.5}, {12, y + 9}, {21, y + 4.5}}); }

void draw(QPainter& p, Symbol symbol, const QColor& color)
{
    switch (symbol) {
    case Symbol::playCircleFill: {
        QPainterPath triangle;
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
        // ring() leaves the pen set and the brush empty, so the inner figure has to switch to a
        // fill.
        fillOnly(p, color);
        p.drawPolygon(points({{10, 7.8}, {16.6, 12}, {10, 16.2}}));
        break;
    case Symbol::pauseCircle:
        ring(p, color);
        fillOnly(p, color);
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
        // The layers lie 4.5 units apart, half a rhombus height, with their bottom corners at
        // 11.5, 16 and 20.5. Just the lower edges of the two below are drawn, as the layer above
        // would hide the rest.
        p.drawPolygon(rhombus(2.5));
        p.drawPolyline(lowerEdges(7));
        p.drawPolyline(lowerEdges(11.5));
        break;
    case Symbol::squareStack3dUp:
        strokePen(p, color, 1.7);
        // Filling the top layer is what sets this symbol apart from the one before.
        p.setBrush(color);
        p.drawPolygon(rhombus(2.5));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(lowerEdges(7));
        p.drawPolyline(lowerEdges(11.5));
        break;
    case Symbol::arrowUpLeftAndArrowDownRight:
        strokePen(p, color, 2.0);
        p.drawLine(QPointF(5, 5), QPointF(19, 19));
        p.drawPolyline(points({{5, 11.5}, {5, 5}, {11.5, 5}}));
        p.drawPolyline(points({{12.5, 19}, {19, 19}, {19, 12.5}}));
        break;
    case Symbol::arrowDownRightAndArrowUpLeft:
        strokePen(p, color, 2.0);
        // Both arrows point inwards, and their tips at 10.5 and 13.5 leave a gap of 3 units around
        // the centre.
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
        // The knob is drawn after its line so that it covers it, and the brush is set for the knob
        // alone.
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
    case Symbol::squareAndArrowUp:
        // An open box with an arrow rising out of it.
        strokePen(p, color, 1.8);
        p.drawPolyline(points({{8, 10}, {5, 10}, {5, 21}, {19, 21}, {19, 10}, {16, 10}}));
        p.drawLine(QPointF(12, 15), QPointF(12, 2.5));
        p.drawPolyline(points({{8, 6.5}, {12, 2.5}, {16, 6.5}}));
        break;
    }
}

// Keeps a symbol and its colour and draws them afresh at the size asked for. Disabled icons are
// drawn fainter; the other modes, and on or off, look the same.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(Symbol symbol, const QColor& color) : symbol_(symbol), color_(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor c = color_;
        // Scales the colour's own alpha, so a half transparent colour goes from 0.5 to 0.2 and not
        // to a fixed value.
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.4f);
        paintSymbol(*painter, rect, symbol_, c);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // At a ratio of 1 the size in pixels is also the logical size.
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Qt hands over the size in device pixels and the ratio they are meant for; the
    // symbol is drawn at that many pixels, not scaled from a smaller picture.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QPixmap pixmap(size);
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap's contents are undefined, so it is cleared before the symbol is drawn.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // With the ratio set, the painter works in logical units: 48 × 48 pixels at a ratio of 2
        // are a box of 24 × 24.
        const QRectF logical(0, 0, size.width() / scale, size.height() / scale);
        QColor c = color_;
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.4f);
        paintSymbol(painter, logical, symbol_, c);
        return pixmap;
    }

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

// Gives a null string for a value that has no row in the table.
QString symbolName(Symbol symbol)
{
    for (const NamedSymbol& n : names)
        if (n.symbol == symbol)
            return QString::fromLatin1(n.name);
    return {};
}

// The name must match exactly, including case; anything else gives none.
std::optional<Symbol> symbolNamed(const QString& name)
{
    for (const NamedSymbol& n : names)
        if (name == QLatin1String(n.name))
            return n.symbol;
    return std::nullopt;
}

void paintSymbol(QPainter& painter, const QRectF& box, Symbol symbol, const QColor& color)
{
    // The symbol keeps its proportions by using the shorter side, and a box without area draws
    // nothing.
    const qreal side = std::min(box.width(), box.height());
    if (side <= 0)
        return;
    // The caller's transform, pen, brush and render hints are put back by restore(), so several
    // symbols can be drawn with one painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Moving comes before scaling, so the offset is in the caller's units. In a 40 × 24 box at the
    // origin the side is 24, and the symbol starts at x = 8.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / grid, side / grid);
    draw(painter, symbol, color);
    painter.restore();
}

// The icon takes ownership of the engine and deletes it.
QIcon symbolIcon(Symbol symbol, const QColor& color) { return QIcon(new SymbolIconEngine(symbol, color)); }

// A symbol is a little larger than the text beside it: 10 points give 12, and 13 points give 15.6,
// rounded to 16.
int symbolPixelSize(qreal fontPoints) { return qRound(fontPoints * 1.2); }

} // namespace tonvista
