#pragma once
// Space on a control that has the keyboard focus presses that control, also in a window
// that takes Space as its own shortcut (the main window's Start/Stop): the control claims
// the key before the window's shortcut sees it. A control that takes no focus from a click
// (Qt::TabFocus) leaves Space to the window after the user clicked it.

class QWidget;

namespace tonvista {

void claimSpaceWhileFocused(QWidget& control);

} // namespace tonvista
