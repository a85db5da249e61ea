#pragma once
// A horizontal bar meter with a dB scale under it: a filled bar for the current value, a
// thin marker line for a second value (a held peak, the short-term loudness), an optional
// highlighted target zone, and a legend naming the unit and what bar and line mean. It
// draws what it is given and keeps no state of its own.

#include "sonacore/Metrics/RGBAColor.h"

#include <QString>
#include <QWidget>

#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace tonvista {

class AccessibleDescription;

struct LevelBarInputs {
    double valueDB = -std::numeric_limits<double>::infinity();
    double markerDB = -std::numeric_limits<double>::infinity();
    double lowerDB = -60.0; // left edge; the caller keeps lower < upper, both finite
    double upperDB = 0.0;   // right edge
    sonacore::RGBAColor color{0.2, 0.8, 0.3, 1.0};
    QString unitLabel;
    std::optional<std::pair<double, double>> targetBand; // lo … hi, dB
    QString legend;

    bool operator==(const LevelBarInputs&) const = default;
};

// The fraction 0 … 1 of the bar's width at which a level lies (0 for a level that is not
// finite).
double levelFraction(double valueDB, double lowerDB, double upperDB);
// The scale's ticks: every 20 dB when the span is wider than 60 dB, else every 10 dB, from
// the first multiple of the step at or above lower up to upper.
std::vector<double> levelBarTicks(double lowerDB, double upperDB);
// The marker's left edge in a bar `width` wide: none when the marker is not finite or at
// or below lower; else held within the bar (its 2 points wide line never leaves it).
std::optional<double> levelBarMarkerX(double markerDB, double lowerDB, double upperDB, double width);
// The target zone's left edge and width (at least 2 points); none without a band, or for
// a band whose ends are reversed.
std::optional<std::pair<double, double>> levelBarZone(
    const std::optional<std::pair<double, double>>& band, double lowerDB, double upperDB, double width);
// What assistive technologies read: "73.2 PEAK dB SPL", or "No signal".
QString levelBarAccessibleValue(double valueDB, const QString& unitLabel);

// The width of the bar, scale and legend for an offered width: all of it less 8 points of
// padding each side, up to 460 points.
double levelBarContentWidth(double offeredWidth);
// The view's height: bar 10, scale 10, one legend line, 2 points between rows.
int levelBarHeight();

void paintLevelBar(QPainter& painter, const QSizeF& size, const LevelBarInputs& in);
// The same, drawing only what lies in `area` of the view: the bar alone when `area` lies
// within the bar's row (a repaint for new readings).
void paintLevelBar(QPainter& painter, const QSizeF& size, const LevelBarInputs& in, const QRectF& area);
// The bar's track in a view of `size`: all a change of the readings repaints.
QRectF levelBarTrackRect(const QSizeF& size);

class LevelBarView final : public QWidget {
    Q_OBJECT

public:
    explicit LevelBarView(QWidget* parent = nullptr);

    void setInputs(const LevelBarInputs& inputs);
    const LevelBarInputs& inputs() const noexcept { return inputs_; }

    // Without its scale and legend, the bar alone (where a window is too short for them):
    // the rows of labels are dropped whole, never cut.
    void setShowsLabels(bool shows);
    bool showsLabels() const noexcept { return showsLabels_; }
    // The height the scale and legend take under the bar.
    static int labelsHeight();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LevelBarInputs inputs_;
    bool showsLabels_ = true;
    AccessibleDescription* description_; // child object
};

} // namespace tonvista
