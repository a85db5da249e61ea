// The ring-out banner: its texts, its two strengths and its fades, on a clock the test steps.

#include "kit/RingOutBanner.h"
#include "kit/SpectrumGeometry.h"
#include "kit/Theme.h"

#include "ViewTestSupport.h"

#include "sonacore/DSP/MusicalNoteNaming.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

using namespace std::chrono_literals;

sonacore::RingAlert alertAt(double hz, double cents = 0.0)
{
    const sonacore::MusicalNote nearest = *sonacore::MusicalNoteNaming::nearestNote(hz);
    return {sonacore::Uuid{}, hz, sonacore::MusicalNote(nearest.name(), nearest.midiNumber(), cents, hz), -6.0, 8.0,
        12.0, {}};
}

TEST(RingOutBanner, ShowsTheFrequencyAndTheNote)
{
    EXPECT_EQ(spectrum::ringFrequencyLabel(alertAt(1000.0).frequencyHz()), "1.00kHz");
    EXPECT_EQ(spectrum::ringNoteLabel(alertAt(440.0, -0.4).note()), QString::fromUtf8("A4+0¢"));
    // The card holds its longer line with 14 points either side.
    testing::application();
    const QSizeF size = ringOutBannerSize(alertAt(2481.6));
    EXPECT_GT(size.width(), 28.0 + QFontMetricsF(QFont()).horizontalAdvance("2.48kHz"));
    EXPECT_GT(size.height(), 16.0 + 22.0);
}

TEST(RingOutBanner, FullStrengthWhileLiveDimmedWhileHeld)
{
    const sonacore::RingAlert alert = alertAt(2481.6);
    EXPECT_EQ(ringOutBannerOpacity({alert, true}), 1.0);
    EXPECT_EQ(ringOutBannerOpacity({alert, false}), 0.6);
    EXPECT_EQ(ringOutBannerOpacity({std::nullopt, true}), 0.0);

    // Drawn over black: the raised background at 0.95, scaled by the banner's opacity.
    testing::application();
    for (double opacity : {1.0, 0.6}) {
        const QSizeF size = ringOutBannerSize(alert);
        QImage image = testing::blankImage(int(size.width()) + 1, int(size.height()) + 1);
        {
            QPainter painter(&image);
            painter.setOpacity(opacity);
            paintRingOutBanner(painter, size, alert);
        }
        const QColor inside = image.pixelColor(4, int(size.height() / 2)); // in the padding, clear of the text
        EXPECT_TRUE(testing::near(inside, testing::blend(Qt::black, Theme::panelBackground(), 0.95 * opacity), 1))
            << opacity << " " << inside.name().toStdString();
    }
}

TEST(RingOutBanner, FadesInAndOutOnItsClock)
{
    testing::application();
    std::chrono::steady_clock::time_point now{1h};
    QWidget parent;
    parent.resize(600, 300);
    parent.show(); // resize events reach only a shown parent
    RingOutBannerView banner(&parent, [&now] { return now; });
    EXPECT_FALSE(banner.shownAlert());
    EXPECT_EQ(banner.currentOpacity(), 0.0);

    banner.setInputs({alertAt(1000.0), true});
    EXPECT_EQ(banner.currentOpacity(), 0.0);
    EXPECT_FALSE(banner.isHidden());
    EXPECT_EQ(banner.geometry().topRight(), QPoint(600 - 10 - 1, 10));
    now += RingOutBannerView::fadeDuration / 2;
    EXPECT_NEAR(banner.currentOpacity(), 0.5, 1e-9);
    now += RingOutBannerView::fadeDuration;
    EXPECT_EQ(banner.currentOpacity(), 1.0);

    // The live alert ends, the held one stays dimmed.
    banner.setInputs({alertAt(1000.0), false});
    now += RingOutBannerView::fadeDuration;
    EXPECT_EQ(banner.currentOpacity(), 0.6);

    // The held alert goes: the card fades out with its last alert, then is gone.
    banner.setInputs({std::nullopt, false});
    EXPECT_EQ(banner.currentOpacity(), 0.6);
    ASSERT_TRUE(banner.shownAlert());
    now += RingOutBannerView::fadeDuration;
    EXPECT_EQ(banner.currentOpacity(), 0.0);
    banner.setInputs({std::nullopt, false});
    EXPECT_FALSE(banner.shownAlert());
    EXPECT_TRUE(banner.isHidden());

    // It follows its parent's right edge.
    banner.setInputs({alertAt(500.0), true});
    parent.resize(800, 300);
    EXPECT_EQ(banner.geometry().right(), 800 - 10 - 1);
}

} // namespace
} // namespace tonvista
