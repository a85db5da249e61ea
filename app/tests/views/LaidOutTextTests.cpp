// Texts laid out once per text and font: drawn from the kept layout exactly as the text
// engine draws them, and a repeated paint of a readout lays nothing out again.

#include "ViewTestSupport.h"

#include "bindings/ReadoutParts.h"
#include "kit/LaidOutText.h"
#include "kit/Theme.h"
#include "modules/splmeter/LevelBarView.h"
#include "modules/splmeter/SPLReadoutView.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

using testing::application;
using testing::blankImage;

// Pixels of `a` and `b` that differ.
int differingPixels(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

TEST(LaidOutText, CentredTextDrawsAsTheTextEngineDrawsIt)
{
    application();
    struct Case {
        QFont font;
        QString text;
        QRectF box;
    };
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
            QPainter painter(&drawn);
            drawCentredText(painter, c.box, c.text, c.font, Theme::axisText());
        }
        {
            QPainter painter(&expected);
            painter.setFont(c.font);
            painter.setPen(Theme::axisText());
            painter.drawText(c.box, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, c.text);
        }
        EXPECT_EQ(differingPixels(drawn, expected), 0);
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
    const auto paint = [&] {
        QPainter painter(&image);
        paintSPLReadout(painter, QSizeF(480, 160), in, QSizeF(90, 20));
        painter.translate(0, 160);
        paintLevelBar(painter, QSizeF(480, 40), bar);
    };
    paint();
    const std::uint64_t afterFirst = laidOutTextCount();
    paint();
    EXPECT_EQ(laidOutTextCount(), afterFirst);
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
    const QRect track = levelBarTrackRect(size).toAlignedRect();
    QImage barOnly = blankImage(400, levelBarHeight());
    {
        QPainter painter(&barOnly);
        painter.setClipRect(track);
        paintLevelBar(painter, size, in, QRectF(track));
    }
    const QRgb untouched = blankImage(1, 1).pixel(0, 0);
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
            const QRgb expected = track.contains(x, y) ? whole.pixel(x, y) : untouched;
            ASSERT_EQ(barOnly.pixel(x, y), expected) << x << "," << y;
        }
    }
    EXPECT_LT(track.bottom(), levelBarHeight() / 2) << "the scale and legend lie below the bar";
}

} // namespace
} // namespace tonvista
