// Texts laid out once per text and font: drawn from the kept layout exactly as the text
// engine draws them, and a repeated paint of a readout lays nothing out again.

#include "ViewTestSupport.h"

#include "bindings/ReadoutParts.h"
#include "kit/LaidOutText.h"
#include "kit/Theme.h"
#include "modules/splmeter/LevelBarView.h"
#include "modules/splmeter/SPLReadoutView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

using testing::application;
using testing::blankImage;

// Pixels of `a` and `b` that differ.
int differingPixels(const QImage& a, const QImage& b)
{
    // Adds 1 for each unequal pixel, since the comparison yields a bool. The loops run over the
    // size of `a` alone, so both images must have the same size.
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

TEST(LaidOutText, CentredTextDrawsAsTheTextEngineDrawsIt)
{
    // Comes before any font is made: Qt's font classes need the application object.
    application();
    struct Case {
        QFont font;
        QString text;
        QRectF box;
    };
    // The boxes are chosen for where centring and rounding are hard: fractional corners and
    // heights, and a 7 x 9 box that its text overflows on every side, so a layout that clips or
    // pins the text to the box would show.
    const Case cases[] = {
        {Theme::readoutFont(), QStringLiteral("-23.4"), QRectF(10.0, 5.0, 180.0, 70.0)},
        {readoutTextFont(12, QFont::Medium), QStringLiteral("SPL A FAST  (dBFS, uncalibrated)"),
            QRectF(3.5, 20.25, 230.0, 18.0)},
        {readoutTextFont(11, QFont::Medium, true), QStringLiteral("L 72.4   R 71.9"), QRectF(40.0, 11.0, 7.0, 9.0)},
        {readoutTextFont(9, QFont::DemiBold, false, 0.5), QStringLiteral("MAX"), QRectF(0.0, 0.0, 52.0, 13.3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QImage drawn = blankImage(240, 90);
        QImage expected = blankImage(240, 90);
        {
            // The inner scope ends the painter before the image is read; the same holds for the
            // other painters below.
            QPainter painter(&drawn);
            drawCentredText(painter, c.box, c.text, c.font, Theme::axisText());
        }
        {
            QPainter painter(&expected);
            painter.setFont(c.font);
            painter.setPen(Theme::axisText());
            // The reference. TextDontClip lets a text wider than its box spill out evenly on both
            // sides instead of being cut.
            painter.drawText(c.box, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, c.text);
        }
        EXPECT_EQ(differingPixels(drawn, expected), 0);
        // Without this, two blank images would pass as equal.
        EXPECT_NE(differingPixels(drawn, blankImage(240, 90)), 0) << "nothing drawn";
    }
}

TEST(LaidOutText, ARepeatedPaintLaysNothingOutAndANewReadingOnlyItsText)
{
    application();
    SPLReadoutInputs in;
    in.valueDB = 71.3;
    in.metricLabel = QStringLiteral("SPL A Fast");
    in.isCalibrated = true;
    in.minValueDB = 60.2;
    in.maxValueDB = 88.9;
    in.sideValuesDB = {70.1, 71.0};
    in.leqElapsedFraction = 0.4;
    LevelBarInputs bar;
    bar.valueDB = -20.0;
    bar.markerDB = -12.0;
    bar.unitLabel = QStringLiteral("dB SPL");
    bar.legend = QStringLiteral("bar: SPL   line: PEAK");
    QImage image = blankImage(480, 200);
    // Readout and bar share one image, the bar moved down below the readout's 160 rows. The image
    // isn't cleared between paints, because only the number of layouts is compared, never the
    // pixels.
    const auto paint = [&] {
        QPainter painter(&image);
        paintSPLReadout(painter, QSizeF(480, 160), in, QSizeF(90, 20));
        painter.translate(0, 160);
        paintLevelBar(painter, QSizeF(480, 40), bar);
    };
    paint();
    // Taken after the first paint and used as the base, so texts laid out by earlier tests in the
    // same process don't matter.
    const std::uint64_t afterFirst = laidOutTextCount();
    paint();
    EXPECT_EQ(laidOutTextCount(), afterFirst);
    // Two values change but one layout is expected: the bar's value moves its fill and is not
    // written as text. A reading whose layout was already kept would add none, and the count below
    // would fail.
    in.valueDB = 72.6; // a text this test never showed
    bar.valueDB = -19.0;
    paint();
    EXPECT_EQ(laidOutTextCount(), afterFirst + 1);
}

TEST(LevelBar, ARepaintOfTheBarDrawsTheWholeBarAndNothingElse)
{
    application();
    LevelBarInputs in;
    in.valueDB = -27.5;
    in.markerDB = -9.0;
    in.unitLabel = QStringLiteral("LUFS");
    in.legend = QStringLiteral("bar: momentary   line: short-term");
    in.targetBand = std::make_pair(-26.0, -20.0);
    const QSizeF size(400, levelBarHeight());
    QImage whole = blankImage(400, levelBarHeight());
    {
        QPainter painter(&whole);
        paintLevelBar(painter, size, in);
    }
    // Rounded outwards to whole pixels, so that the clip, the requested part and the comparison
    // below all mean the same pixels.
    const QRect track = levelBarTrackRect(size).toAlignedRect();
    QImage barOnly = blankImage(400, levelBarHeight());
    {
        QPainter painter(&barOnly);
        painter.setClipRect(track);
        paintLevelBar(painter, size, in, QRectF(track));
    }
    // The background is read from a blank image rather than written here as a colour, so it
    // follows whatever blankImage fills with.
    const QRgb untouched = blankImage(1, 1).pixel(0, 0);
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
            const QRgb expected = track.contains(x, y) ? whole.pixel(x, y) : untouched;
            // ASSERT stops at the first wrong pixel; EXPECT could report thousands.
            ASSERT_EQ(barOnly.pixel(x, y), expected) << x << "," << y;
        }
    }
    EXPECT_LT(track.bottom(), levelBarHeight() / 2) << "the scale and legend lie below the bar";
}

// The bar's layers are cut to the track's rounded shape by a kept picture of it; they must
// look as the same layers drawn through a clip path of that shape, at the ends (where the
// corners cut them) as well as between, and on a screen of two pixels per point.
TEST(LevelBar, BarLooksAsItsLayersCutByTheRoundedTrack)
{
    application();
    struct Case {
        const char* name;
        double valueDB;
        double markerDB;
        std::optional<std::pair<double, double>> band;
        qreal ratio;
    };
    // Minus infinity stands for a missing value, for the reading and the marker alike.
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases{
        {"no reading", -inf, -inf, std::nullopt, 1.0},
        {"fill and marker between the ends", -31.3, -12.7, std::make_pair(-24.0, -18.0), 1.0},
        {"fill, marker and zone at the top end", 3.0, 0.0, std::make_pair(-2.0, 0.0), 1.0},
        {"zone and marker at the bottom end", -59.9, -59.5, std::make_pair(-60.0, -58.0), 1.0},
        {"two pixels per point", -20.4, -6.2, std::make_pair(-61.0, -59.0), 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelBarInputs in;
        in.valueDB = c.valueDB;
        in.markerDB = c.markerDB;
        in.targetBand = c.band;
        in.color = sonacore::RGBAColor::greenColor();
        const QSizeF size(300, levelBarHeight());
        const QRect track = levelBarTrackRect(size).toAlignedRect();
        const auto image = [&] {
            // The pixel size grows with the ratio while painting stays in points: at ratio 2 the
            // image is 600 pixels wide and still 300 points.
            QImage i = blankImage(static_cast<int>(300 * c.ratio), static_cast<int>(levelBarHeight() * c.ratio));
            i.setDevicePixelRatio(c.ratio);
            return i;
        };
        QImage drawn = image();
        {
            QPainter painter(&drawn);
            // No clip is set here, so the function itself must keep to the track: pixels outside
            // it are compared too.
            paintLevelBar(painter, size, in, QRectF(track));
        }
        QImage expected = image();
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            // Only x is moved, so the reference relies on the track starting at y 0.
            painter.translate(track.left(), 0);
            const QRectF shape(0, 0, track.width(), track.height());
            QPainterPath rounded;
            rounded.addRoundedRect(shape, 2.0, 2.0);
            painter.setClipPath(rounded);
            painter.fillRect(shape, Theme::controlBackground());
            const double w = shape.width();
            // Fill, zone and marker positions come from the level bar's own functions, so this
            // test checks how the layers look, not how decibels map to x. The order matters, as
            // the translucent layers blend with what lies under them.
            if (const double fill = w * levelFraction(in.valueDB, in.lowerDB, in.upperDB); fill > 0.0)
                painter.fillRect(QRectF(0, 0, fill, shape.height()), QColor::fromRgbF(0.2f, 0.8f, 0.3f, 0.9f));
            if (const auto zone = levelBarZone(in.targetBand, in.lowerDB, in.upperDB, w)) {
                QColor zoneFill = Theme::targetCurve();
                zoneFill.setAlphaF(0.18f);
                QColor outline = Theme::targetCurve();
                outline.setAlphaF(0.8f);
                painter.setBrush(zoneFill);
                QPen pen(outline, 1.0);
                // Qt's default bevel join would cut the outline's corners.
                pen.setJoinStyle(Qt::MiterJoin);
                painter.setPen(pen);
                // A pen 1 wide straddles its path, so the rectangle is inset by half: a zone at
                // 100, 20 wide, is drawn from 100.5 to 119.5 and its stroke covers exactly 100 to
                // 120.
                painter.drawRect(QRectF(zone->first + 0.5, 0.5, zone->second - 1.0, shape.height() - 1.0));
            }
            if (const auto marker = levelBarMarkerX(in.markerDB, in.lowerDB, in.upperDB, w))
                painter.fillRect(QRectF(*marker, 0, 2.0, shape.height()), Theme::primaryText());
        }
        // Where the rounded corners cover a pixel in part, the clip lets the background
        // through under each layer in turn, the cut picture once under all of them: those
        // pixels are compared apart, each only against the background and the inside.
        QImage shape = image();
        // Cleared first, so that after the opaque shape is drawn a pixel's alpha is its coverage:
        // 0 outside, 255 inside, between at the corners.
        shape.fill(Qt::transparent);
        {
            QPainter painter(&shape);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawRoundedRect(QRectF(track), 2.0, 2.0);
        }
        int worst = 0;
        int partial = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const int coverage = qAlpha(shape.pixel(x, y));
                const QColor a = drawn.pixelColor(x, y);
                const QColor b = expected.pixelColor(x, y);
                // The largest difference of the three colour channels, on a scale of 0 to 255.
                const int difference = std::max(
                    {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
                if (coverage == 0 || coverage == 255)
                    worst = std::max(worst, difference);
                else
                    ++partial;
            }
        // Leaves room for rounding, as the layers are blended by two different routes.
        EXPECT_LE(worst, 2);
        // Bounds how many pixels the comparison may leave out: three per corner, 12 at ratio 1,
        // and 48 at ratio 2, where each point is 2 x 2 pixels.
        EXPECT_LE(partial, 4 * 3 * c.ratio * c.ratio) << "a few pixels at each corner";
    }
}

} // namespace
} // namespace tonvista
