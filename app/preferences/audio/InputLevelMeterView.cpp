/*
 * Draws a live level meter in two steps: a pure function turns the run state and the channel's
 * levels into one InputLevelMeterInputs value, and the paint functions draw from the fractions in
 * it. The view owns that value and its bar reads it by reference, so refresh has to store a new
 * value before it asks for a repaint. Changes of the live data and of the measurement both lead to
 * refresh, which stops early when nothing visible changed. Bar and scale use the same
 * level-to-fraction mapping, which keeps labels and levels aligned.
 */
#include "preferences/audio/InputLevelMeterView.h"

#include "engine/MeterEngine.h"
#include "engine/live/LiveMeterData.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"

#include <QGridLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tonvista {

namespace {

// Floor plus span puts the right end at 0 dBFS. The "< -60" text, the scale marks and the zone
// borders are written out for these two values and have to change with them.
constexpr double floorDBFS = -60.0;
constexpr double spanDB = 60.0;
// Zone borders as fractions of the bar: -12 dBFS and -3 dBFS.
constexpr double yellowFrom = 0.8;
// Both borders follow from (L + 60) / 60: 48 / 60 = 0.8 and 57 / 60 = 0.95.
constexpr double redFrom = 0.95;
constexpr double barHeight = 12.0;
constexpr double scaleHeight = 10.0;
constexpr double cornerRadius = 2.0;
constexpr double holdMarkerWidth = 2.0;
constexpr int readoutWidth = 70;
constexpr int rowSpacing = 10;

QFont scaleFont()
{
    return uiFont(9);
}

QString formatOneDecimal(double value)
{
    // Rounding comes first, so -0.04 is caught as well as a true negative zero; with a fixed
    // single decimal there is just one string to look for.
    QString text = QString::number(value, 'f', 1);
    if (text == QStringLiteral("-0.0"))
        text = QStringLiteral("0.0");
    return text;
}

QPainterPath barShape(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}

// The bar, painted from the view's inputs.
class LevelBar final : public QWidget {
public:
    explicit LevelBar(const InputLevelMeterInputs& inputs, QWidget* parent) : QWidget(parent), inputs_(inputs)
    {
        setFixedHeight(static_cast<int>(barHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(60);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintInputLevelBar(painter, QRectF(rect()), inputs_.levelFraction, inputs_.holdFraction);
    }

private:
    // Refers to the view's own member, so the bar needs no setter: the view assigns the member and
    // calls update(), and the next paint reads it. The referenced object must stay at its address
    // while the bar can paint.
    const InputLevelMeterInputs& inputs_;
};

// The scale: spans the whole row so that the end labels are not cut off, and places its
// labels over the bar's horizontal extent.
class LevelScale final : public QWidget {
public:
    LevelScale(const QWidget& bar, QWidget* parent) : QWidget(parent), bar_(bar)
    {
        setFixedHeight(static_cast<int>(scaleHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Bar and scale are siblings, so the bar's geometry is in their parent's coordinates and
        // has to be mapped into the scale's own. It is read at paint time because the layout sets
        // it only after construction.
        const QRect barRect(mapFromParent(bar_.geometry().topLeft()), bar_.size());
        paintInputLevelScale(painter, QRectF(barRect.x(), 0, barRect.width(), scaleHeight));
    }

private:
    const QWidget& bar_;
};

} // namespace

double inputLevelFraction(double levelDBFS)
{
    // NaN would pass through std::clamp, as its comparisons with NaN are false, and reach the
    // painter.
    if (std::isnan(levelDBFS))
        return 0.0;
    // -30 dBFS gives 0.5; minus infinity ends at 0 and +6 dBFS at 1.
    return std::clamp((levelDBFS - floorDBFS) / spanDB, 0.0, 1.0);
}

InputLevelMeterInputs inputLevelMeterInputs(
    bool isRunning, bool isPaused, double peakDBFS, double holdDBFS, InputClipState clip)
{
    InputLevelMeterInputs inputs;
    inputs.isMetering = isRunning && !isPaused;
    // The fractions keep their defaults of 0, so a stopped or paused meter shows an empty bar
    // without a marker, whatever levels the live data still holds.
    if (!inputs.isMetering) {
        inputs.readout = QStringLiteral("\u2014");
        return inputs;
    }
    inputs.levelFraction = inputLevelFraction(peakDBFS);
    inputs.holdFraction = inputLevelFraction(holdDBFS);
    // Tested before the number, so an active clip hides the held level; in other clip states the
    // number is shown in the normal colour.
    if (clip == InputClipState::active) {
        inputs.readout = QStringLiteral("CLIP");
        inputs.readoutIsAlert = true;
    } else if (!(holdDBFS > floorDBFS)) { // at or below the floor, NaN included
        inputs.readout = QStringLiteral("< -60");
    } else {
        // -5.96 reads "-6.0". A level just above the floor, such as -59.98, reads "-60.0" and not
        // "< -60".
        inputs.readout = formatOneDecimal(holdDBFS);
    }
    return inputs;
}

QString inputLevelScaleLabel(int levelDBFS)
{
    return QString::number(levelDBFS); // "-12": an ASCII hyphen-minus
}

QColor inputLevelGreen()
{
    return Theme::systemGreen();
}

QColor inputLevelYellow()
{
    return QColor(255, 214, 10);
}

QColor inputLevelRed()
{
    return Theme::systemRed();
}

void paintInputLevelBar(QPainter& painter, const QRectF& rect, double levelFraction, double holdFraction)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = barShape(rect);
    // The rounded clip is set before anything is filled, so that the square zone rectangles and
    // the marker are cut at the corners.
    painter.setClipPath(shape);
    painter.fillPath(shape, Theme::controlBackground());

    const double w = rect.width();
    const double visible = std::clamp(levelFraction, 0.0, 1.0) * w;
    if (visible > 0.0) {
        painter.save();
        // Each zone is filled at full width and this clip cuts them at the level: on a bar 200
        // wide, a fraction of 0.9 shows 180, green up to 160 and yellow from there. Intersecting
        // keeps the rounded clip, which a plain replacement would drop.
        painter.setClipRect(QRectF(rect.x(), rect.y(), visible, rect.height()), Qt::IntersectClip);
        painter.fillRect(QRectF(rect.x(), rect.y(), yellowFrom * w, rect.height()), inputLevelGreen());
        painter.fillRect(
            QRectF(rect.x() + yellowFrom * w, rect.y(), (redFrom - yellowFrom) * w, rect.height()), inputLevelYellow());
        painter.fillRect(QRectF(rect.x() + redFrom * w, rect.y(), (1.0 - redFrom) * w, rect.height()), inputLevelRed());
        // Lifts the level clip again, since the hold marker often lies to the right of the level.
        painter.restore();
    }
    if (holdFraction > 0.0) {
        // The marker's right edge sits at the held level: 0.5 on a width of 200 covers 98 to 100.
        // The lower limit keeps it inside the bar for fractions below 0.01 at that width.
        const double x = std::max(std::min(holdFraction, 1.0) * w - holdMarkerWidth, 0.0);
        painter.fillRect(QRectF(rect.x() + x, rect.y(), holdMarkerWidth, rect.height()), Theme::primaryText());
    }
    painter.restore();
}

void paintInputLevelScale(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setFont(scaleFont());
    painter.setPen(Theme::axisText());
    const QFontMetricsF metrics(painter.font());
    for (int mark : inputLevelScaleMarks) {
        const QString text = inputLevelScaleLabel(mark);
        const double width = metrics.horizontalAdvance(text);
        // Centres the text on its mark, so the first and last labels reach half their width beyond
        // the rectangle. The caller's widget needs room there, which is why LevelScale spans the
        // row.
        const double x = rect.x() + inputLevelFraction(mark) * rect.width() - width / 2.0;
        // Centred vertically 5 points from the top: the text's box around that line.
        const double height = metrics.height();
        painter.drawText(QRectF(x, rect.y() + 5.0 - height / 2.0, width, height), Qt::AlignCenter, text);
    }
    painter.restore();
}

InputLevelMeterView::InputLevelMeterView(const MeterEngine& engine, const QUuid& channel, QWidget* parent)
    : QWidget(parent), engine_(engine), live_(engine.holders().liveData(channel))
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(rowSpacing);
    grid->setVerticalSpacing(4);

    auto* label = new QLabel(QStringLiteral("Input level"), this);
    grid->addWidget(label, 0, 0, Qt::AlignVCenter);
    bar_ = new LevelBar(inputs_, this);
    grid->addWidget(bar_, 0, 1, Qt::AlignVCenter);
    readout_ = new QLabel(this);
    readout_->setTextFormat(Qt::PlainText);
    readout_->setFixedWidth(readoutWidth);
    readout_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(readout_, 0, 2, Qt::AlignVCenter);
    grid->setColumnStretch(1, 1);

    // The scale lines up under the bar; it spans the row so that its end labels show whole.
    grid->addWidget(new LevelScale(*bar_, this), 1, 0, 1, 3);

    hint_ = new QLabel(QStringLiteral("Start metering to see the input level."), this);
    hint_->setTextFormat(Qt::PlainText);
    hint_->setFont(uiFont(11));
    QPalette hintPalette = hint_->palette();
    hintPalette.setColor(QPalette::WindowText, Theme::axisText());
    hint_->setPalette(hintPalette);
    grid->addWidget(hint_, 2, 0, 1, 3);

    // Both signals are needed: levels arrive through the live data, while a pause has to empty the
    // bar even if no new level follows it.
    connect(live_.get(), &LiveMeterData::changed, this, &InputLevelMeterView::refresh);
    connect(&engine_.measurement(), &Measurement::changed, this, &InputLevelMeterView::refresh);
    refresh();
}

InputLevelMeterView::~InputLevelMeterView() = default;

void InputLevelMeterView::refresh()
{
    const InputLevelMeterInputs next = inputLevelMeterInputs(engine_.measurement().isRunning(),
        engine_.measurement().isPaused(), live_->inputPeakDBFS(), live_->inputPeakHoldDBFS(), live_->inputClipState());
    // inputLevelMeterInputs gives no empty readout, so an empty label means nothing has been shown
    // yet and the label, colour and hint still need their first setting.
    const bool first = readout_->text().isEmpty();
    // Ticks that leave the picture unchanged end here, without touching palettes or repainting.
    if (next == inputs_ && !first)
        return;
    inputs_ = next;
    readout_->setText(inputs_.readout);
    // Starts from the label's own palette so that only the text colour changes.
    QPalette palette = readout_->palette();
    palette.setColor(QPalette::WindowText, inputs_.readoutIsAlert ? Theme::ringAlert() : Theme::axisText());
    readout_->setPalette(palette);
    hint_->setVisible(!inputs_.isMetering);
    bar_->update();
}

} // namespace tonvista
