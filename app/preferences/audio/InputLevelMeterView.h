#pragma once
// The small live meter of a channel's input level in dBFS that the settings window shows
// under a channel's input gain: a bar from -60 to 0 dBFS in green, yellow and red zones, a
// peak-hold marker, the held peak as a number ("CLIP" while the input clips) and a scale
// under the bar. It shows what the engine writes into the channel's live data on each tick,
// only while measuring runs and is not paused; it computes nothing about the signal.

#include "engine/live/InputClipState.h"

#include <QColor>
#include <QMetaObject>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class QPainter;

namespace tonvista {

class LiveMeterData;
class MeterEngine;

// ---- What the meter shows (pure)

// The bar's fraction for a level in dBFS: (L + 60) / 60, limited to 0...1; 0 for NaN.
double inputLevelFraction(double levelDBFS);

struct InputLevelMeterInputs {
    bool isMetering = false;
    double levelFraction = 0.0;  // the falling input peak
    double holdFraction = 0.0;   // the peak hold; 0 draws no marker
    QString readout;             // "—", "CLIP", "< -60" or the held level as "%.1f"
    bool readoutIsAlert = false; // drawn in the alert colour (an active clip)

    bool operator==(const InputLevelMeterInputs&) const = default;
};

// What the meter shows for the engine's run state and a channel's live values.
InputLevelMeterInputs inputLevelMeterInputs(
    bool isRunning, bool isPaused, double peakDBFS, double holdDBFS, InputClipState clip);

// The scale's levels, dBFS, and their labels' text (ASCII hyphen-minus).
inline constexpr std::array<int, 9> inputLevelScaleMarks{-60, -48, -36, -24, -18, -12, -6, -3, 0};
QString inputLevelScaleLabel(int levelDBFS);

// The zone colours of the bar, from the leading edge.
QColor inputLevelGreen();
QColor inputLevelYellow();
QColor inputLevelRed();

// Paints the bar into `rect`: the track, the zones up to the level fraction, the hold marker.
void paintInputLevelBar(QPainter& painter, const QRectF& rect, double levelFraction, double holdFraction);
// Paints the scale labels into `rect` (10 points high), each centred at its fraction.
void paintInputLevelScale(QPainter& painter, const QRectF& rect);

// ---- The view

class InputLevelMeterView final : public QWidget {
    Q_OBJECT

public:
    // The meter of `channel` (UUID::main for the main input).
    InputLevelMeterView(const MeterEngine& engine, const QUuid& channel, QWidget* parent = nullptr);
    ~InputLevelMeterView() override;

    const InputLevelMeterInputs& inputs() const noexcept { return inputs_; }
    QLabel* readoutLabel() const noexcept { return readout_; }
    QLabel* hintLabel() const noexcept { return hint_; }
    QWidget* bar() const noexcept { return bar_; }

private:
    void refresh();

    const MeterEngine& engine_;
    std::shared_ptr<const LiveMeterData> live_;
    InputLevelMeterInputs inputs_;
    QWidget* bar_;
    QLabel* readout_;
    QLabel* hint_;
};

} // namespace tonvista
