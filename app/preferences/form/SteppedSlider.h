#pragma once
// A horizontal slider over a range of doubles in fixed steps (a gain from -120 to 0 dB in
// 1 dB steps, a known level from 40 to 140 dB in 0.5 dB steps). It mirrors a value it does
// not own: showValue() moves it without a signal, and valueEdited() comes only from the
// user's own moves, so a value outside the range (a stored 140 dB shown at 130) is never
// written back by the slider's clamping.

#include <QSlider>

namespace tonvista {

// The slider's positions for a range and step: positions 0...count, count = the number of
// whole steps in the range, limited to 0...maxSteps. Ranges or steps that are not finite,
// empty or reversed give 0 positions.
struct SliderSteps {
    static constexpr int maxSteps = 100000;

    double minimum = 0.0;
    double step = 1.0;
    int count = 0;

    static SliderSteps make(double minimum, double maximum, double step);
    // The position nearest to `value` (clamped to the range; NaN gives position 0).
    int position(double value) const;
    double value(int position) const;

    bool operator==(const SliderSteps&) const = default;
};

class SteppedSlider final : public QSlider {
    Q_OBJECT

public:
    explicit SteppedSlider(QWidget* parent = nullptr);

    void setRange(double minimum, double maximum, double step);
    const SliderSteps& steps() const noexcept { return steps_; }
    // Shows `value` without announcing it.
    void showValue(double value);
    // The value at the slider's position.
    double steppedValue() const { return steps_.value(value()); }

signals:
    // The user moved the slider (drag, click, keys, wheel) to `value`.
    void valueEdited(double value);

private:
    SliderSteps steps_;
};

} // namespace tonvista
