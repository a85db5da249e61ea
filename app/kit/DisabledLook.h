#pragma once
// Disabled controls are drawn at 0.4 opacity: enabled state and look set together.

class QWidget;

namespace tonvista {

// Enables or disables `widget` and draws it at full or 0.4 opacity.
void showEnabled(QWidget& widget, bool enabled);

} // namespace tonvista
