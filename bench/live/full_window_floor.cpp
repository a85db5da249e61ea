// The floor any full-window painter at 60 Hz pays: a plain top-level widget of a given size
// that repaints its whole area from a prepared image every 16 ms. tools/live-cpu.sh runs it
// beside the application on the same X server and reports the application's CPU time as a
// multiple of this program's.
//
//   full_window_floor WIDTH HEIGHT [TITLE] [timer-only]
//
// With "timer-only" the window is shown but never repainted: the timer fires every 16 ms and
// does nothing (what waking sixty times a second costs, without painting).

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class FloorWindow final : public QWidget {
public:
    FloorWindow(QSize size, bool paints)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(size);
        timer_.setTimerType(Qt::PreciseTimer);
        if (paints)
            connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        else
            connect(&timer_, &QTimer::timeout, this, [] {});
        timer_.start(16);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qreal dpr = devicePixelRatioF();
        const QSize pixels = (QSizeF(size()) * dpr).toSize();
        if (image_.size() != pixels) {
            // A prepared picture: a gradient, so nothing about it is uniform.
            image_ = QImage(pixels, QImage::Format_RGB32);
            for (int y = 0; y < image_.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
                for (int x = 0; x < image_.width(); ++x)
                    line[x] = qRgb(x * 255 / std::max(1, image_.width()), y * 255 / std::max(1, image_.height()), 64);
            }
            image_.setDevicePixelRatio(dpr);
        }
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), image_);
    }

private:
    QTimer timer_;
    QImage image_;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: full_window_floor WIDTH HEIGHT [TITLE] [timer-only]\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        std::fprintf(stderr, "full_window_floor: a size of 1 to 16384 pixels each way\n");
        return 2;
    }
    const bool timerOnly = argc > 4 && std::strcmp(argv[4], "timer-only") == 0;
    if (argc > 4 && !timerOnly) {
        std::fprintf(stderr, "full_window_floor: the fourth argument is \"timer-only\" or nothing\n");
        return 2;
    }
    FloorWindow window(QSize(width, height), !timerOnly);
    window.setWindowTitle(QString::fromLocal8Bit(argc > 3 ? argv[3] : "Full-window floor"));
    window.show();
    return QApplication::exec();
}
