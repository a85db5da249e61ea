#pragma once
// What the view tests share: the application object, images of a fixed size at device pixel
// ratio 1, and colour probes that allow for anti-aliased coverage.

#include <QApplication>
#include <QColor>
#include <QImage>

#include <cmath>
#include <cstdlib>

namespace tonvista::testing {

inline QApplication& application()
{
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QApplication::instance());
    if (!app)
        app = new QApplication(argc, argv);
    return *app;
}

inline QImage blankImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    image.fill(Qt::black);
    return image;
}

// `over` blended onto `under` at `coverage` (0 … 1), as 8-bit channels.
inline QColor blend(const QColor& under, const QColor& over, double coverage)
{
    const auto mix = [coverage](int a, int b) { return static_cast<int>(std::lround(a + coverage * (b - a))); };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()), mix(under.blue(), over.blue()));
}

// Every channel within `tolerance` of the expected colour.
inline bool near(const QColor& actual, const QColor& expected, int tolerance = 2)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// How far `actual` has gone from `under` towards `over` (the red channel, which differs),
// or -1 when it is not a mixture of the two within `tolerance`.
inline double coverageOf(const QColor& actual, const QColor& under, const QColor& over, int tolerance = 3)
{
    const int span = over.red() - under.red();
    if (span == 0)
        return -1.0;
    const double a = static_cast<double>(actual.red() - under.red()) / span;
    return near(actual, blend(under, over, a), tolerance) ? a : -1.0;
}

} // namespace tonvista::testing
