// The theme's gradient and the section label.

#include "kit/Theme.h"

#include "ViewTestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

using testing::application;

// Checks two pieces of the theme by their properties, without drawing them. The gradient is read
// stop by stop for a half-transparent trace colour, and the section label is built from several
// texts and asked for its text, colour and font.
TEST(Theme, SpectrumFillGradientScalesTheTraceOpacityAndEndsNearBlack)
{
    QColor half = Theme::accent();
    half.setAlphaF(0.5f);
    const QGradientStops stops = Theme::spectrumFillGradient(half);
    ASSERT_EQ(stops.size(), 3);
    EXPECT_DOUBLE_EQ(stops[0].first, 0.0);
    // The trace's 0.5 times 0.85 gives 0.425 here; at the middle stop 0.5 times 0.65 gives 0.325.
    EXPECT_NEAR(stops[0].second.alphaF(), 0.425, 1e-3);
    EXPECT_DOUBLE_EQ(stops[1].first, 0.8);
    EXPECT_NEAR(stops[1].second.alphaF(), 0.325, 1e-3);
    EXPECT_EQ(stops[1].second.rgb(), half.rgb());
    // The last stop is the same whatever the trace colour.
    EXPECT_DOUBLE_EQ(stops[2].first, 1.0);
    EXPECT_EQ(stops[2].second, Theme::spectrumFillGradient(Theme::ringAlert())[2].second);
    EXPECT_NEAR(stops[2].second.alphaF(), 0.9, 1e-3);
}

TEST(Theme, SectionLabelShowsCapitalsInTheAxisColour)
{
    application();
    struct Case {
        QString text;
        QString shown;
    };
    // Only letters change: digits, the slash and the ampersand stay, and an empty text stays
    // empty.
    for (const Case& c : {Case{"Calibration", "CALIBRATION"}, Case{"1/3 Oct & dB", "1/3 OCT & DB"}, Case{"", ""}}) {
        SectionLabel label(c.text);
        EXPECT_EQ(label.text(), c.shown);
        EXPECT_EQ(label.textFormat(), Qt::PlainText);
        EXPECT_EQ(label.palette().color(QPalette::WindowText), Theme::axisText());
        EXPECT_EQ(label.font().pixelSize(), 11);
        EXPECT_EQ(label.font().weight(), QFont::DemiBold);
    }
}

} // namespace
} // namespace tonvista
