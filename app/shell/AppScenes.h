#pragma once
// The application's windows opened by scene identifier: "main" opens a main window, the
// four module identifiers a module window, and "channel" with a channel identifier the
// channel window (through the opener set for it). Each call opens one more window; keeping
// windows single is the work of their callers and guards.

#include "shell/AppWindows.h"

namespace tonvista {

class MeterEngine;

OpenWindowAction sceneOpener(MeterEngine& engine);

// What opens a channel's window; none until one is set.
void setChannelWindowOpener(std::function<QWidget*(const QUuid& channel)> opener);

} // namespace tonvista
