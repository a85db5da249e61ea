#pragma once
// The strip of frequency labels under the spectrogram: 20, 50, 100, 200, 500, 1k, 2k, 5k,
// 10k and 20k, each centred under its grid line on the same logarithmic scale, the two end
// labels kept 12 points inside the strip. 16 points high, as wide as it is given; the strip
// has no inset of its own, so with the picture's width every label sits under its line.
// Where the strip is too narrow for all of them, labels are left out rather than printed
// over one another: the two ends claim their place first, then the decades, then the rest.

#include <QRectF>
#include <QString>
#include <QWidget>

#include <span>
#include <vector>

class QPainter;

namespace tonvista {

class SpectrogramFrequencyAxisView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int stripHeight = 16;

    explicit SpectrogramFrequencyAxisView(double minHz = 20.0, double maxHz = 20000.0, QWidget* parent = nullptr);

    // "999", "1k", "20k": whole kilohertz from 1000 Hz up, whole hertz below.
    static QString label(double frequencyHz);
    // The centre x of a label in a strip `width` wide.
    static double labelCenterX(double frequencyHz, double width, double minHz = 20.0, double maxHz = 20000.0);
    // The box of each label of SpectrogramView::freqAxisLines() in a strip `size`, in that
    // order, given the labels' text widths: centred on its place, at its natural width, the
    // strip's height; an empty box for a label left out because it would come closer than
    // `labelGap` to a label placed before it (in the order of
    // spectrum::frequencyLabelPrecedence), or because its centre lies outside the strip.
    static std::vector<QRectF> labelBoxes(
        QSizeF size, std::span<const double> textWidths, double minHz = 20.0, double maxHz = 20000.0);
    // The same with the widths of the labels in the strip's font.
    static std::vector<QRectF> labelBoxes(QSizeF size, double minHz = 20.0, double maxHz = 20000.0);
    static constexpr double labelGap = 4.0;
    // Draws the labels into a strip of `size` at the painter's origin (no background).
    static void paint(QPainter& painter, QSizeF size, double minHz = 20.0, double maxHz = 20000.0);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double minHz_;
    double maxHz_;
};

} // namespace tonvista
