/*
 * Maps a range of doubles onto the integer positions of a QSlider and back. SliderSteps does the
 * arithmetic; the slider keeps one and converts through it in both directions. Moves made by code
 * run with signals blocked, so valueChanged, and with it valueEdited, comes from the user alone.
 */
#include "preferences/form/SteppedSlider.h"

#include <QSignalBlocker>

#include <cmath>

namespace tonvista {

SliderSteps SliderSteps::make(double minimum, double maximum, double step)
{
    SliderSteps steps;
    if (!(std::isfinite(minimum) && std::isfinite(maximum) && std::isfinite(step) && step > 0.0 && maximum >= minimum))
        return steps;
    steps.minimum = minimum;
    steps.step = step;
    // Checked before the cast: a range of 1e300 steps would not fit an int.
    const double whole = std::floor((maximum - minimum) / step + 1e-9);
    // The 1e-9 added before the floor absorbs rounding: 0.3 / 0.1 comes out just below 3 and would
    // otherwise lose its last step.
    steps.count = whole > maxSteps ? maxSteps : static_cast<int>(whole);
    return steps;
}

int SliderSteps::position(double value) const
{
    if (std::isnan(value))
        return 0;
    // With a minimum of 40 and a step of 0.5, 94 gives position 108, and value(108) gives 94
    // again. The cast comes after both bounds checks, so infinities never reach it.
    const double raw = std::round((value - minimum) / step);
    if (!(raw > 0.0))
        return 0;
    if (raw >= count)
        return count;
    return static_cast<int>(raw);
}

double SliderSteps::value(int position) const
{
    return minimum + step * position;
}

SteppedSlider::SteppedSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setSingleStep(1);
    setPageStep(10);
    // Programmatic moves happen under a signal blocker, so this is the user's move alone.
    connect(this, &QSlider::valueChanged, this, [this](int position) { emit valueEdited(steps_.value(position)); });
}

void SteppedSlider::setRange(double minimum, double maximum, double step)
{
    const SliderSteps next = SliderSteps::make(minimum, maximum, step);
    if (next == steps_)
        return;
    // Read before steps_ changes, since the old position means something else in the new steps.
    const double shown = steppedValue();
    steps_ = next;
    const QSignalBlocker blocker(this);
    QSlider::setRange(0, steps_.count);
    QSlider::setValue(steps_.position(shown));
}

void SteppedSlider::showValue(double value)
{
    const QSignalBlocker blocker(this);
    QSlider::setValue(steps_.position(value));
}

} // namespace tonvista
