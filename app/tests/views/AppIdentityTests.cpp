// How the desktop knows the application: the desktop entry's name, which the installed
// entry carries (tools/check-install.sh checks the installed files), and the icon every
// window carries, the about window's round logo at each size of the icon theme.

#include "ViewTestSupport.h"

#include "windows/AppIdentity.h"

#include <QGuiApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

TEST(AppIdentity, WindowsCarryTheLogoAtEachIconSizeAndTheEntryName)
{
    testing::application();
    applyApplicationIdentity();
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("org.tonvista.Tonvista"));

    QWidget window;
    const QIcon icon = window.windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int side : {16, 22, 24, 32, 48, 64, 128}) {
        SCOPED_TRACE(side);
        EXPECT_TRUE(icon.availableSizes().contains(QSize(side, side)));
        const QImage image = icon.pixmap(QSize(side, side), 1.0).toImage();
        ASSERT_EQ(image.size(), QSize(side, side));
        // Round: the corners are clear, the middle is the logo's.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(side / 2, side / 2)), 255);
    }
}

} // namespace
} // namespace tonvista
