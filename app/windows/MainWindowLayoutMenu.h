#pragma once
// The main window's "Layout" menu: where each module goes (main window, own window,
// hidden), how the RTA and the spectrogram share the graph area, where the level history
// goes, and the Quick Layouts. It only writes engine settings; the windows follow them. The
// menu is built afresh each time it opens, so its check marks show the current settings.

#include "kit/BorderlessMenuButton.h"

#include <QStringList>

class QMenu;

namespace tonvista {

class MeterEngine;

// The labels of a layout menu's items, each with a letter of its own: the modules' titles,
// "RTA & Spectrogram", "Graph Order", "Level History Position", then `last`. The main
// window's and the channel windows' layout menus share them.
QStringList layoutMenuLabels(const QString& last);

// Fills `menu` with the layout menu's items for the engine's current settings.
void populateLayoutMenu(QMenu& menu, MeterEngine& engine);

// The "Layout" menu button of the main window's toolbar.
BorderlessMenuButton* makeMainWindowLayoutMenu(MeterEngine& engine, QWidget* parent);

} // namespace tonvista
