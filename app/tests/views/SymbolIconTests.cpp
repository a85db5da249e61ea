// The painted symbols: their names, and probes of their pictures away from the edges.

#include "ViewTestSupport.h"
#include "kit/SymbolIcon.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

using testing::application;

// Checks the painted symbols without any window, by drawing them into pictures and reading single
// pixels back. painted() gives the probe test a bare picture of one symbol, while the icon test
// goes through symbolIcon() and QIcon, so it also covers scaling and the disabled look. The name
// test draws nothing and only goes from name to symbol and back. The two drawing tests call
// application() first, because a QPixmap cannot be made without an application object.
QImage painted(Symbol symbol, int side, const QColor& color)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    // A new QImage holds undefined pixels. Clearing it means that the alpha found later comes from
    // paintSymbol alone.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The symbol's rectangle is the whole picture, so at side 24 one grid unit is one pixel and
    // probe coordinates can be read straight off the grid.
    paintSymbol(painter, QRectF(0, 0, side, side), symbol, color);
    return image;
}

TEST(SymbolIcon, EveryNameTheViewsUseIsDrawnAndNamesAreUnique)
{
    const QStringList used{"play.circle.fill", "stop.circle.fill", "play.circle", "pause.circle", "square.stack.3d.up",
        "person.crop.circle", "ellipsis.circle", "rectangle.3.group", "square.3.layers.3d",
        "arrow.up.left.and.arrow.down.right", "arrow.down.right.and.arrow.up.left", "slider.horizontal.3",
        "chevron.down", "chevron.left", "chevron.right", "lightbulb", "macwindow", "lock.shield", "speedometer",
        "chart.bar.xaxis", "rectangle.grid.3x2", "chart.xyaxis.line", "square.and.arrow.up", "tuningfork", "sum",
        "speaker.wave.3", "exclamationmark.triangle", "circle.lefthalf.filled", "hifispeaker.2", "cable.connector",
        "rectangle.on.rectangle", "keyboard", "wrench.and.screwdriver", "arrow.triangle.2.circlepath",
        "arrow.uturn.backward", "waveform", "plus.circle", "minus.circle", "trash"};
    for (const QString& name : used) {
        const std::optional<Symbol> symbol = symbolNamed(name);
        ASSERT_TRUE(symbol.has_value()) << name.toStdString();
        // The way back must give the same name, so two names leading to one symbol would fail here
        // for at least one of them.
        EXPECT_EQ(symbolName(*symbol), name);
    }
    // With the round trip above, equal counts mean that a symbol added to the kit without a name
    // in this list makes the test fail.
    EXPECT_EQ(used.size(), qsizetype(allSymbols.size()));
    // An unknown name yields no symbol instead of a default one, and so does an empty name.
    EXPECT_FALSE(symbolNamed("gearshape").has_value());
    EXPECT_FALSE(symbolNamed("").has_value());
}

// Pixels on a 24 × 24 picture (the symbols' own grid), each inside a stroke or fill (ink;
// a 1.9-wide ring covers no pixel whole) or well away from every edge (clear). Where two symbols look alike, the probes
// tell them apart: a filled symbol's figure is cut out, an outline one's is drawn.
struct Probe {
    Symbol symbol;
    QPoint pixel;
    bool ink;
};

TEST(SymbolIcon, ProbesFindInkWhereTheFigureIsAndNothingElsewhere)
{
    application();
    // Look-alikes are split by pixels where they disagree: at 12,7 the stack is inked and the
    // layers are clear, though both are inked at 12,20. The left and right chevrons swap ink and
    // clear at 8,12 and 15,12.
    const std::initializer_list<Probe> probes{
        {Symbol::playCircleFill, {12, 3}, true},
        {Symbol::playCircleFill, {12, 12}, false},
        {Symbol::playCircleFill, {0, 0}, false},
        {Symbol::stopCircleFill, {4, 12}, true},
        {Symbol::stopCircleFill, {12, 12}, false},
        {Symbol::playCircle, {12, 12}, true},
        {Symbol::playCircle, {6, 12}, false},
        {Symbol::playCircle, {12, 2}, true},
        {Symbol::pauseCircle, {9, 12}, true},
        {Symbol::pauseCircle, {12, 12}, false},
        {Symbol::ellipsisCircle, {12, 12}, true},
        {Symbol::ellipsisCircle, {9, 12}, false},
        {Symbol::personCropCircle, {12, 6}, true},
        {Symbol::personCropCircle, {12, 9}, false},
        {Symbol::rectangle3Group, {2, 12}, true},
        {Symbol::rectangle3Group, {7, 12}, false},
        {Symbol::rectangle3Group, {17, 7}, false},
        {Symbol::rectangle3Group, {21, 7}, true},
        {Symbol::square3Layers3d, {12, 7}, false},
        {Symbol::squareStack3dUp, {12, 7}, true},
        {Symbol::square3Layers3d, {12, 20}, true},
        {Symbol::squareStack3dUp, {12, 20}, true},
        {Symbol::arrowUpLeftAndArrowDownRight, {12, 12}, true},
        {Symbol::arrowUpLeftAndArrowDownRight, {10, 6}, false},
        {Symbol::arrowDownRightAndArrowUpLeft, {16, 8}, false},
        {Symbol::arrowDownRightAndArrowUpLeft, {10, 6}, true},
        {Symbol::sliderHorizontal3, {15, 5}, true},
        {Symbol::sliderHorizontal3, {5, 9}, false},
        {Symbol::chevronDown, {12, 15}, true},
        {Symbol::chevronDown, {12, 10}, false},
        {Symbol::chevronLeft, {8, 12}, true},
        {Symbol::chevronLeft, {15, 12}, false},
        {Symbol::chevronRight, {15, 12}, true},
        {Symbol::chevronRight, {8, 12}, false},
        {Symbol::circleLefthalfFilled, {7, 12}, true},
        {Symbol::circleLefthalfFilled, {16, 12}, false},
        {Symbol::chartBarXaxis, {11, 8}, true},
        {Symbol::chartBarXaxis, {17, 8}, false},
        {Symbol::speakerWave3, {8, 12}, true},
        {Symbol::speakerWave3, {13, 12}, false},
    };
    const QColor red(220, 30, 30);
    for (const Probe& p : probes) {
        const QImage image = painted(p.symbol, 24, red);
        const QColor seen = image.pixelColor(p.pixel);
        const std::string where = symbolName(p.symbol).toStdString() + " at " + std::to_string(p.pixel.x()) + ","
            + std::to_string(p.pixel.y());
        if (p.ink) {
            // 220 of 255 is about 86 % coverage, which allows for some smoothing, while the clear
            // limit of 8 is about 3 %.
            EXPECT_GE(seen.alpha(), 220) << where;
            // The mask leaves out the alpha byte, which has its own bound above, and compares red,
            // green and blue exactly.
            EXPECT_EQ(seen.rgb() & 0xffffff, red.rgb() & 0xffffff) << where;
        } else {
            EXPECT_LE(seen.alpha(), 8) << where;
        }
    }
}

TEST(SymbolIcon, IconIsDrawnAfreshAtTwiceThePixelsAndFadedWhenDisabled)
{
    application();
    const QColor blue(40, 120, 250);
    const QPixmap sharp = symbolIcon(Symbol::playCircleFill, blue).pixmap(QSize(24, 24), 2.0);
    EXPECT_EQ(sharp.size(), QSize(48, 48));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    // The cut-out triangle's left side lies at 9.5 on the symbol's grid: between two pixels
    // at twice the pixels, so a fresh drawing leaves a hard edge there, where a smaller
    // picture scaled up would leave a half-covered blur.
    const QImage image = sharp.toImage();
    // 9.5 on the grid is 19 at twice the pixels. Pixel 18 covers 9.0 to 9.5 and lies in the disc;
    // pixel 19 covers 9.5 to 10.0 and lies in the cut-out. Row 24 is at mid-height.
    EXPECT_GE(image.pixelColor(18, 24).alpha(), 240);
    EXPECT_LE(image.pixelColor(19, 24).alpha(), 8);

    const QIcon icon = symbolIcon(Symbol::stopCircleFill, blue);
    const QImage faded = icon.pixmap(QSize(24, 24), 1.0, QIcon::Disabled).toImage();
    // The pixel 4,12 is one the probes found inked, so its alpha is the fade itself: 0.4 is 102 of
    // 255, give or take about 5.
    EXPECT_NEAR(faded.pixelColor(4, 12).alphaF(), 0.4, 0.02);
    // The same icon in its normal state stays opaque, so the fade belongs to the disabled picture
    // alone.
    EXPECT_EQ(icon.pixmap(QSize(24, 24), 1.0).toImage().pixelColor(4, 12).alpha(), 255);
}

} // namespace
} // namespace tonvista
