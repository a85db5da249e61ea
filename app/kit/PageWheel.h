#pragma once
// The mouse wheel over a setting's control in a scrolling page or a popover: pickers, spin
// boxes, sliders and segmented controls never take it, focused or not; the page around them
// scrolls instead (in a popover that does not scroll, the wheel does nothing). Scrolling past
// a control never changes a setting; the keyboard and the mouse's buttons work as before.
// Controls elsewhere (a toolbar, a graph) keep their own wheel. Main thread only.

class QObject;
class QWidget;

namespace tonvista {

// Installs the application-wide guard once; later calls do nothing. Needs the application
// object.
void passWheelToPages();

// The control that would take a wheel event sent to `target` (the target itself or the
// control it is part of, such as a spin box's text field), or null when none would, or when
// the control is not on a scrolling page or in a popover.
QWidget* wheelGuardedControl(QObject* target);

} // namespace tonvista
