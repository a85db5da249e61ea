// The raster kit the graphs write their pixels with: source-over blending against Qt's
// raster engine and against the one-pixel-at-a-time forms (opaque, clear and partial
// alpha, rows of every length around the four-pixel steps), a span cut at the row's
// edges, rows picked by thresholds, lines kept inside their area, and a pixel target that gives the same picture
// whether it writes into the painter's own image or into an image of its own.

#include "kit/raster/LineRaster.h"
#include "kit/raster/PixelTarget.h"
#include "kit/raster/Pixels.h"
#include "kit/raster/Rows.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tonvista::raster {
namespace {

// Premultiplied pixels of every kind: clear, opaque, and partial alpha with channels at
// and below their alpha.
std::vector<Pixel> mixedPixels(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<Pixel> pixels(n);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned kind = random() % 4;
        const int alpha = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<int>(random() % 256);
        const auto channel = [&] { return alpha == 0 ? 0 : static_cast<int>(random() % (alpha + 1)); };
        pixels[i] = qRgba(channel(), channel(), channel(), alpha);
    }
    return pixels;
}

// `src` drawn over `dst` by Qt's raster engine.
std::vector<Pixel> qtOver(const std::vector<Pixel>& dst, const std::vector<Pixel>& src)
{
    const int n = static_cast<int>(dst.size());
    QImage under(n, 1, QImage::Format_ARGB32_Premultiplied);
    QImage over(n, 1, QImage::Format_ARGB32_Premultiplied);
    std::copy(dst.begin(), dst.end(), reinterpret_cast<Pixel*>(under.scanLine(0)));
    std::copy(src.begin(), src.end(), reinterpret_cast<Pixel*>(over.scanLine(0)));
    QPainter painter(&under);
    painter.drawImage(0, 0, over);
    painter.end();
    const auto* row = reinterpret_cast<const Pixel*>(under.constScanLine(0));
    return {row, row + n};
}

TEST(RasterPixels, SourceOverOfOneColour)
{
    struct Case {
        const char* name;
        Pixel src;
        Pixel dst;
        Pixel expected;
    };
    const Case cases[] = {
        {"opaque replaces", 0xff102030u, 0xffa0b0c0u, 0xff102030u},
        {"clear keeps", 0x00000000u, 0x80402010u, 0x80402010u},
        {"half over white", 0x80800000u, 0xffffffffu, 0xffff7f7fu},
        {"half over clear", 0x80800000u, 0x00000000u, 0x80800000u},
        {"faint over half", 0x10100000u, 0x80008000u, 0x88107800u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sourceOver(c.src, c.dst), c.expected);
        EXPECT_EQ(qtOver({c.dst}, {c.src}).front(), c.expected);
        Pixel pixel = c.dst;
        blendOver(pixel, c.src);
        EXPECT_EQ(pixel, c.expected);
    }
}

TEST(RasterPixels, InkUnderFillMatchesTheScalarForm)
{
    // Every pair of the ink's and the fill's alpha, with channels at random and at their
    // ends (the largest sums): about one and a half million pixels, six million channels.
    std::mt19937 random(17);
    const auto channelsWith = [&](std::uint32_t alpha, int kind) {
        const std::uint32_t rgb = kind == 0 ? 0u : kind == 1 ? 0xffffffu : random() & 0xffffffu;
        return (alpha << 24) | rgb;
    };
    for (std::uint32_t inkAlpha = 0; inkAlpha < 256; ++inkAlpha) {
        for (std::uint32_t fillAlpha = 0; fillAlpha < 256; ++fillAlpha) {
            for (int k = 0; k < 24; ++k) {
                const int kind = k < 2 ? k : 2;
                const Pixel shown = k < 2 ? channelsWith(255, kind) : static_cast<Pixel>(random());
                const Pixel ink = channelsWith(inkAlpha, kind);
                const Pixel fill = channelsWith(fillAlpha, kind);
                const Pixel fast = inkUnderFill(shown, ink, fill);
                const Pixel plain = scalar::inkUnderFill(shown, ink, fill);
                if (fast != plain) {
                    ADD_FAILURE() << std::hex << "shown " << shown << " ink " << ink << " fill " << fill << ": " << fast
                                  << " instead of " << plain;
                    return;
                }
            }
        }
    }
    // Clear ink leaves what is shown; under a clear fill the ink is drawn over it.
    EXPECT_EQ(inkUnderFill(0xff123456u, 0u, 0x80402010u), 0xff123456u);
    EXPECT_EQ(inkUnderFill(0xff123456u, 0xff336699u, 0u), 0xff336699u);
    EXPECT_EQ(inkUnderFill(0xff000000u, 0x80800000u, 0u), 0xff800000u);
}

TEST(RasterPixels, PremultipliedColours)
{
    EXPECT_EQ(premultiplied(QColor(255, 0, 0, 128)), 0x80800000u);
    EXPECT_EQ(premultiplied(QColor(10, 20, 30)), 0xff0a141eu);
    EXPECT_EQ(premultipliedExact(QColor(255, 0, 0, 128)), 0x80800000u);
    EXPECT_EQ(premultipliedExact(QColor(0, 0, 0, 0)), 0u);
    // At opacity 1 over a clear pixel the exact form of source over is the premultiplied colour.
    EXPECT_EQ(overExact(0u, QColor(51, 140, 255, 200), 1.0), premultipliedExact(QColor(51, 140, 255, 200)));
    EXPECT_EQ(overExact(0xff000000u, QColor(255, 255, 255), 0.5), 0xff808080u);
    EXPECT_EQ(opaque(1, 2, 3), 0xff010203u);
    EXPECT_EQ(coverageAlpha(-1.0), 0u);
    EXPECT_EQ(coverageAlpha(0.5), 128u);
    EXPECT_EQ(coverageAlpha(2.0), 255u);
}

TEST(RasterRows, BlendRowMatchesTheRasterEngineAndTheScalarForm)
{
    // Lengths around the four-pixel steps, rows starting off a 16-byte boundary too.
    for (std::size_t n = 0; n <= 13; ++n) {
        for (std::size_t offset = 0; offset < 2; ++offset) {
            SCOPED_TRACE(::testing::Message() << "n " << n << " offset " << offset);
            const std::vector<Pixel> src = mixedPixels(n + offset, static_cast<unsigned>(7 * n + offset));
            const std::vector<Pixel> dst = mixedPixels(n + offset, static_cast<unsigned>(100 + n));
            std::vector<Pixel> simd = dst;
            std::vector<Pixel> plain = dst;
            blendRow(simd.data() + offset, src.data() + offset, n);
            scalar::blendRow(plain.data() + offset, src.data() + offset, n);
            EXPECT_EQ(simd, plain);
            std::vector<Pixel> expected = qtOver(dst, src);
            std::copy(dst.begin(), dst.begin() + static_cast<std::ptrdiff_t>(offset), expected.begin());
            EXPECT_EQ(simd, expected);
        }
    }
}

TEST(RasterRows, BlendRowOfUniformRows)
{
    // Four pixels at a time take the clear and the opaque paths: a clear row changes
    // nothing, an opaque one replaces the row.
    const std::vector<Pixel> dst = mixedPixels(9, 1);
    std::vector<Pixel> row = dst;
    blendRow(row.data(), std::vector<Pixel>(9, 0u).data(), 9);
    EXPECT_EQ(row, dst);
    blendRow(row.data(), std::vector<Pixel>(9, 0xff336699u).data(), 9);
    EXPECT_EQ(row, std::vector<Pixel>(9, 0xff336699u));
}

TEST(RasterRows, BlendBelowTopsMatchesTheScalarForm)
{
    const int n = 23;
    std::mt19937 random(5);
    std::vector<int> tops(n);
    for (int& top : tops)
        top = static_cast<int>(random() % 8);
    const std::vector<Pixel> dst = mixedPixels(n, 9);
    for (const Pixel color : {0u, 0xff204060u, 0x80402000u, 0x01010101u}) {
        for (int y = 0; y < 9; ++y) {
            for (const auto& [x0, x1] : {std::pair{0, n}, std::pair{3, 17}, std::pair{5, 6}, std::pair{9, 9}}) {
                SCOPED_TRACE(
                    ::testing::Message() << "colour " << color << " y " << y << " [" << x0 << ", " << x1 << ")");
                std::vector<Pixel> simd = dst;
                std::vector<Pixel> plain = dst;
                blendBelowTops(simd.data(), x0, x1, y, tops.data(), color);
                scalar::blendBelowTops(plain.data(), x0, x1, y, tops.data(), color);
                EXPECT_EQ(simd, plain);
                for (int x = 0; x < n; ++x) {
                    const bool covered = x >= x0 && x < x1 && tops[static_cast<std::size_t>(x)] <= y;
                    const auto i = static_cast<std::size_t>(x);
                    EXPECT_EQ(simd[i], covered ? sourceOver(color, dst[i]) : dst[i]) << "x " << x;
                }
            }
        }
    }
}

TEST(RasterRows, FillSpanIsCutAtTheRowsEdges)
{
    constexpr int width = 10;
    constexpr int guard = 3; // pixels either side of the row that must stay as they are
    const Pixel color = 0x80402010u;
    struct Case {
        int x0;
        int x1;
        int from; // the pixels expected to change
        int to;
    };
    const Case cases[] = {
        {2, 7, 2, 7},                     // inside
        {-3, 4, 0, 4},                    // cut at the left edge
        {6, 14, 6, width},                // cut at the right edge
        {-5, 20, 0, width},               // wider than the row
        {4, 4, 4, 4},                     // empty
        {7, 3, 7, 7},                     // reversed: empty
        {-6, -1, 0, 0},                   // wholly left of the row
        {width, width + 4, width, width}, // wholly right of it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "[" << c.x0 << ", " << c.x1 << ")");
        std::vector<Pixel> line(width + 2 * guard, 0xff808080u);
        fillSpan(line.data() + guard, width, c.x0, c.x1, color);
        for (int x = -guard; x < width + guard; ++x) {
            const bool inside = x >= c.from && x < c.to;
            EXPECT_EQ(line[static_cast<std::size_t>(x + guard)], inside ? sourceOver(color, 0xff808080u) : 0xff808080u)
                << "x " << x;
        }
    }
    std::vector<Pixel> line(width, 0xff808080u);
    fillSpan(line.data(), width, 0, width, 0u);
    EXPECT_EQ(line, std::vector<Pixel>(width, 0xff808080u));
}

TEST(RasterRows, FillSpanBlendsEachPixelAsBlendOverDoes)
{
    // Spans of every length up to a few groups of four, at every offset, over mixed pixels.
    for (const Pixel color : mixedPixels(8, 5)) {
        for (int x0 = 0; x0 < 4; ++x0) {
            for (int x1 = x0; x1 <= 19; ++x1) {
                SCOPED_TRACE(::testing::Message() << std::hex << color << std::dec << " [" << x0 << ", " << x1 << ")");
                std::vector<Pixel> line = mixedPixels(19, static_cast<unsigned>(x1));
                std::vector<Pixel> expected = line;
                for (int x = x0; x < x1; ++x) {
                    if (color != 0)
                        blendOver(expected[static_cast<std::size_t>(x)], color);
                }
                fillSpan(line.data(), 19, x0, x1, color);
                EXPECT_EQ(line, expected);
            }
        }
    }
}

TEST(RasterRows, PickRowMatchesTheScalarForm)
{
    const std::size_t n = 21;
    std::mt19937 random(11);
    std::vector<int> first(n);
    std::vector<int> second(n);
    const std::vector<Pixel> none = mixedPixels(n, 1);
    const std::vector<Pixel> one = mixedPixels(n, 2);
    const std::vector<Pixel> both = mixedPixels(n, 3);
    for (int round = 0; round < 3; ++round) {
        // Round 0: thresholds everywhere; 1: all alike, so four at a time come from one row.
        for (std::size_t i = 0; i < n; ++i) {
            first[i] = round == 1 ? 3 : static_cast<int>(random() % 6);
            second[i] = round == 1 ? 5 : static_cast<int>(random() % 6);
        }
        for (int y = 0; y < 7; ++y) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " y " << y);
            std::vector<Pixel> simd(n);
            std::vector<Pixel> plain(n);
            pickRow(simd.data(), n, y, first.data(), second.data(), none.data(), one.data(), both.data());
            scalar::pickRow(plain.data(), n, y, first.data(), second.data(), none.data(), one.data(), both.data());
            EXPECT_EQ(simd, plain);
            for (std::size_t i = 0; i < n; ++i) {
                const int k = (first[i] <= y) + (second[i] <= y);
                EXPECT_EQ(simd[i], k == 0 ? none[i] : k == 1 ? one[i] : both[i]) << "x " << i;
            }
        }
    }
}

TEST(RasterLines, HairlinesLightTheNearestPixelsAndStayInsideTheirArea)
{
    // An area of 16 × 8 pixels inside a 20 × 12 image: the border must stay as it is.
    constexpr int border = 2;
    QImage image(20, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(0xff000000u);
    PixelArea area = pixelArea(image);
    area.bits += border * area.stride + border * 4;
    area.width = 16;
    area.height = 8;
    LineRaster line(area, QColor(Qt::white), 1.0);
    // Along a row centre: that row whole. On a row edge: the rows either side by half each,
    // white at 128 / 256 over black. Both run far past the area's ends.
    line.draw(QPointF(-5.0, 2.5), QPointF(30.0, 2.5), true);
    line.draw(QPointF(-5.0, 6.0), QPointF(30.0, 6.0), true);
    // Down a column edge, past the top and the bottom.
    line.draw(QPointF(12.0, -10.0), QPointF(12.0, 30.0), true);
    const Pixel half = 0xff7f7f7fu;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int ax = x - border;
            const int ay = y - border;
            Pixel expected = 0xff000000u;
            if (ax >= 0 && ax < area.width && ay >= 0 && ay < area.height) {
                if (ay == 2)
                    expected = 0xffffffffu;
                else if (ay == 5 || ay == 6)
                    expected = half;
                if (ax == 11 || ax == 12)
                    expected = expected == 0xff000000u ? half : sourceOver(scaledBy256(0xffffffffu, 128), expected);
            }
            EXPECT_EQ(image.pixel(x, y), expected) << "x " << x << " y " << y;
        }
    }
}

// A layer of partly transparent pixels written through a pixel target of the rectangle
// (20, 10, 50 × 30): blended into the painter's own pixels when the target is direct,
// copied into its image otherwise (which finish() draws over).
QImage drawnThrough(QImage::Format format, qreal ratio, bool direct, bool clip, bool* wasDirect)
{
    const QSize size(100, 60);
    QImage image(size * ratio, format);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(30, 60, 90));
    QPainter painter(&image);
    painter.fillRect(QRectF(0, 0, 50, 60), QColor(200, 100, 0, 120));
    if (clip)
        painter.setClipRect(QRect(0, 0, 40, 60));
    const QSize pixels(50, 30);
    PixelTarget target(painter, QRectF(QPointF(20, 10), QSizeF(pixels)), pixels, direct);
    *wasDirect = target.isDirect();
    const PixelArea& area = target.area();
    EXPECT_EQ(area.width, 50);
    EXPECT_EQ(area.height, 30);
    for (int r = 0; r < area.height; ++r) {
        const std::vector<Pixel> layer = mixedPixels(static_cast<std::size_t>(area.width), static_cast<unsigned>(r));
        if (target.isDirect())
            blendRow(area.row(r), layer.data(), layer.size());
        else
            std::copy(layer.begin(), layer.end(), area.row(r));
    }
    target.finish(painter);
    painter.end();
    return image;
}

TEST(RasterPixelTarget, DirectAndFallbackGiveTheSamePicture)
{
    struct Case {
        const char* name;
        QImage::Format format;
        bool expectDirect;
    };
    const Case cases[] = {
        {"premultiplied image", QImage::Format_ARGB32_Premultiplied, true},
        {"window-like image", QImage::Format_RGB32, true},
        {"straight-alpha image", QImage::Format_ARGB32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool direct = false;
        bool fallback = true;
        const QImage a = drawnThrough(c.format, 1.0, true, false, &direct);
        const QImage b = drawnThrough(c.format, 1.0, false, false, &fallback);
        EXPECT_EQ(direct, c.expectDirect);
        EXPECT_FALSE(fallback);
        EXPECT_EQ(a, b);
    }
}

TEST(RasterPixelTarget, FallsBackWhereTheDevicePixelsCannotBeWritten)
{
    bool direct = true;
    // A clip cutting into the rectangle, and a device at another scale.
    drawnThrough(QImage::Format_ARGB32_Premultiplied, 1.0, true, true, &direct);
    EXPECT_FALSE(direct);
    drawnThrough(QImage::Format_ARGB32_Premultiplied, 2.0, true, false, &direct);
    EXPECT_FALSE(direct);
    // A rectangle reaching past the image.
    QImage image(30, 30, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    PixelTarget target(painter, QRectF(20, 20, 20, 20), QSize(20, 20), true);
    EXPECT_FALSE(target.isDirect());
    EXPECT_EQ(target.area().width, 20);
}

} // namespace
} // namespace tonvista::raster
