#pragma once
// What the windows ask of every module's panel (the SPL meter, the real-time analyzer, the
// spectrogram and the level history): the panel is a widget the module layout and the module
// windows place, size and show, and it may carry a maximize toggle, which the module layout
// shows only while both graphs share the graph area. The windows make the panels through the
// table of module kinds (windows/ModuleKinds.h) and hold them as ModulePanel.

#include <QWidget>

namespace tonvista {

class PanelMaximizeToggleButton;

class ModulePanel : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // The panel's maximize toggle; nullptr for a panel made without a layout binding and for
    // the modules that have none.
    virtual PanelMaximizeToggleButton* maximizeButton() const { return nullptr; }
    // Shows or hides the maximize toggle, when the panel has one.
    void setMaximizeToggleShown(bool shown);

    // A panel of fixed height may drop a row of labels whole where its window is too short
    // for it (rather than have it cut): the height that dropping gives back (0 when it has
    // none to drop, as now shown), and dropping or showing them again.
    virtual int droppableLabelsHeight() const { return 0; }
    virtual bool labelsDropped() const { return false; }
    virtual void setLabelsDropped(bool) { }

    // A panel of fixed height whose height follows what it shows (the SPL meter's unit and
    // mode): its height at `width` in the tallest of those states, its labels shown, so that
    // a window's minimum taken from it holds whatever the panel comes to show. -1 for a
    // panel without such states.
    virtual int tallestHeightAt(int) const { return -1; }
};

} // namespace tonvista
